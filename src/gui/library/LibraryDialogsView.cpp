/*
 * Asks the user the library's questions and turns the outcomes into plain values. The file
 * choosers and the trash and rescue alerts block until the user is done, so their results are
 * returned directly. The quit question returns at once and replies through a callback, which takes
 * shared state to keep it to a single answer. A dismissed chooser gives no value or an empty list.
 */
#include "gui/library/LibraryDialogsView.h"

#include "core/foundation/text/Localization.h"
#include "gui/library/LibraryOpenDialog.h"
#include "gui/ui/AlertFunctions.h"
#include "gui/ui/LinkOpener.h"
#include "gui/ui/MVAlert.h"

#include <memory>
#include <utility>

namespace kelvara {

std::optional<QUrl> LibraryDialogsView::chooseLibrary(const QUrl &startFolder)
{
    LibraryOpenDialog dialog(startFolder, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenLibrary();
}

QList<QUrl> LibraryDialogsView::chooseFilesToImport(const QUrl &startFolder)
{
    QFileDialog dialog(m_window, QString(), startFolder.toLocalFile());
    // Set before the other properties, as Qt asks, so that file mode, label and filter are applied
    // to the dialog that is really shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, lc(QStringLiteral("Import")));
    dialog.setNameFilter(QStringLiteral("*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.heic *.webp "
                                        "*.html *.htm *.xml *.eml *.emlx"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

bool LibraryDialogsView::confirmEmptyTrash()
{
    const std::unique_ptr<MVAlert> alert =
        MVAlert::alertWithTitle(lc(QStringLiteral("trash.alertTitle")), lc(QStringLiteral("trash.alertMessage")), true);
    alert->setIcon(QMessageBox::Warning);
    // Just the first button empties the trash; any other response counts as a no.
    return alert->runModalSheetForWindow(m_window) == MVAlert::kAlertFirstButtonReturn;
}

void LibraryDialogsView::confirmQuitWhileImporting(std::function<void(bool quit)> answer)
{
    auto *alert = new MVAlert;
    alert->setObjectName(QStringLiteral("quitWhileImporting"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lc(QStringLiteral("l.quitButImport")));
    alert->setInformativeText(lc(QStringLiteral("l.quitButImport.info")));
    alert->addButtonWithTitle(lc(QStringLiteral("l.quitButImport.quit")));
    alert->addButtonWithTitle(lc(QStringLiteral("Cancel")));
    // The window may take the question with it when it closes first: the
    // answer is then no.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    // Both callbacks below share `pending`. The first to run takes the function out and leaves it
    // empty, so after a press of Quit the alert's destruction finds nothing to call and adds no
    // second answer of false.
    const auto reply = [pending](bool quit) {
        if (const std::function<void(bool)> once = std::exchange(*pending, {}))
            once(quit);
    };
    QObject::connect(alert, &QObject::destroyed, [reply] { reply(false); });
    alert->beginSheetModalForWindow(m_window, [reply](int response) {
        reply(response == MVAlert::kAlertFirstButtonReturn);
    });
}

// The package's address is not used: the question reads the same for any library.
bool LibraryDialogsView::offerLibraryRescue(const QUrl &)
{
    MVAlert alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(lc(QStringLiteral("library.rescue.title")));
    alert.setInformativeText(lc(QStringLiteral("library.rescue.message")));
    alert.addButtonWithTitle(lc(QStringLiteral("library.rescue.action")));
    alert.addButtonWithTitle(lc(QStringLiteral("Cancel")));
    return alert.runModalSheetForWindow(m_window) == MVAlert::kAlertFirstButtonReturn;
}

void LibraryDialogsView::showErrorAlert(const QString &message)
{
    mxShowErrorAlert(message);
}

void LibraryDialogsView::openLink(const QUrl &url)
{
    openURLString(url.toString());
}

} // namespace kelvara
