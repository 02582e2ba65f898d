/*
 * Runs the VAT summary as a chain of dialogs, each continued from the callback of the one before:
 * disclaimer, save dialog, and an alert if writing fails. When no disclaimer is due, the chain
 * starts with the documents. They are read only after that point, so the selection at that moment
 * counts, not the one when the command was given. The callbacks hold guarded pointers, because the
 * list or window can go away while a dialog is open.
 */
#include "gui/list/VatSummaryFlow.h"

#include "core/documents/VatHandOff.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/ui/MVAlert.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>

namespace kelvara {
namespace {

void reportWriteFailure(QWidget *window, const Error &error)
{
    log.warning(QStringLiteral("Failed to save the VAT summary: ") + error.message);
    auto *alert = new MVAlert(window);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lc(QStringLiteral("The VAT summary could not be saved.")));
    alert->setInformativeText(error.message);
    alert->addButtonWithTitle(lc(QStringLiteral("OK")));
    alert->beginSheetModalForWindow(window, [](int) {});
}

void saveFigures(const VatReturn &figures, QWidget *window)
{
    auto *dialog = new QFileDialog(window, lc(QStringLiteral("Save VAT Summary")));
    dialog->setObjectName(QStringLiteral("vatSummarySaveDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("*.steuerimport"));
    // Added by the dialog when the user types a name without a suffix.
    dialog->setDefaultSuffix(QStringLiteral("steuerimport"));
    dialog->selectFile(VatReturn::handOffFileName());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> owner(window);
    // The figures are captured by value, since saveFigures() has long returned when the dialog
    // finishes. The dialog is also the context object, so the callback cannot outlive it.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, figures, owner](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty())
            return;
        if (const Result<void> saved = VatHandOff::save(figures, files.first()); !saved.ok())
            reportWriteFailure(owner, saved.error());
    });
    dialog->open();
}

void takeDocuments(MVDocumentArrayController *controller, QWidget *window)
{
    Context *moc = controller ? controller->managedObjectContext() : nullptr;
    // Also reached with a null controller, when the list was deleted while the disclaimer was
    // showing; the flow then ends quietly.
    if (!moc)
        return;
    QList<ObjectID> ids = controller->selectedObjectIDs();
    if (ids.isEmpty())
        ids = controller->arrangedObjectIDs();
    // When no figures come back, no save dialog opens.
    if (const std::optional<VatReturn> figures = VatHandOff::figures(*moc, ids))
        saveFigures(*figures, window);
}

QWidget *disclaimerView(const QString &term)
{
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("disclaimerText"));
    text->setReadOnly(true);
    text->setPlainText(term);
    // Lines wrap at the widget's width, so only vertical scrolling is needed for a long text.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->document()->setDocumentMargin(5);
    text->setMinimumSize(400, 140);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return text;
}

} // namespace

void runVatSummary(MVDocumentArrayController *controller, QWidget *window)
{
    QPointer<MVDocumentArrayController> list(controller);
    QPointer<QWidget> owner(window);
    if (VatHandOff::begin(UserDefaults::standard()) == VatHandOff::Step::takeDocuments) {
        takeDocuments(controller, window);
        return;
    }
    const QString term = lc(QStringLiteral("disclaimer.taxReport"));
    auto *alert = new MVAlert(window);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lc(QStringLiteral("Disclaimer of Liability")));
    // Accept has to be added first, because the callback recognizes it as the first button.
    alert->addButtonWithTitle(lc(QStringLiteral("Accept")));
    alert->addButtonWithTitle(lc(QStringLiteral("Decline")));
    alert->setViewController(disclaimerView(term));
    alert->beginSheetModalForWindow(window, [list, owner, term](int response) {
        const bool accepted = response == MVAlert::kAlertFirstButtonReturn;
        // The text that was shown is passed along with the answer and the time. Any response other
        // than the first button counts as not accepted.
        if (VatHandOff::answerDisclaimer(UserDefaults::standard(), accepted, term, QDateTime::currentDateTime()))
            takeDocuments(list, owner);
    });
}

} // namespace kelvara
