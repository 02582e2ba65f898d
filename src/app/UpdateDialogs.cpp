/*
 * Builds the updater's three message boxes on one shared base, makeBox(). Each method adds its
 * buttons and calls open(), which returns at once, so a choice can only reach the updater through
 * a callback. Only the offer has one: its text, its buttons and its answer all depend on how the
 * program was installed.
 */
#include "app/UpdateDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>

namespace kelvara {

namespace {

// The caller adds the buttons and opens the box. No caller has to delete it: WA_DeleteOnClose does
// so when it closes.
QMessageBox *makeBox(QMessageBox::Icon icon, const QString &text, const QString &informative)
{
    auto *box = new QMessageBox(icon, QStringLiteral("Software Update"), text, QMessageBox::NoButton,
                                QApplication::activeWindow());
    box->setObjectName(QStringLiteral("softwareUpdate"));
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

void UpdateDialogs::showUpToDate(const QString &currentVersion)
{
    QMessageBox *box = makeBox(QMessageBox::Information, QStringLiteral("You're up to date!"),
                               QStringLiteral("Kelvara %1 is currently the newest version available.").arg(currentVersion));
    box->addButton(QMessageBox::Ok);
    box->open();
}

QString UpdateDialogs::offerText(const UpdateOffer &offer)
{
    // Both values go in with one arg() call, so a percent sign in the first is not taken for a
    // place marker. Version "2.1" over "2.0" gives "Kelvara 2.1 is now available. You have 2.0."
    const QString available = QStringLiteral("Kelvara %1 is now available. You have %2.")
                                  .arg(offer.item.version.text(), offer.currentVersion);
    // Only a self-contained copy can be replaced by the updater; the other kinds get an
    // explanation in place of a question.
    switch (offer.kind) {
    case InstallKind::selfContained:
        return available + (offer.downloaded ? QStringLiteral(" It has been downloaded and is ready to install.")
                                             : QStringLiteral(" Would you like to install it now?"));
    case InstallKind::packageManaged:
        return available + QStringLiteral(" This copy was installed by your system's package manager: update it through the package manager.");
    case InstallKind::prefix:
        return available + QStringLiteral(" This copy was installed into a shared or own folder, not unpacked from a release: update it the way it was installed.");
    case InstallKind::development:
        return available + QStringLiteral(" This copy runs from a build folder and is not updated.");
    }
    // Reached only for a value outside the cases above; the plain announcement is still correct
    // then.
    return available;
}

void UpdateDialogs::offerUpdate(const UpdateOffer &offer, std::function<void(bool install)> answer)
{
    QMessageBox *box = makeBox(QMessageBox::Information, QStringLiteral("A new version of Kelvara is available!"),
                               offerText(offer));
    // The notes are HTML, but the detailed text of a message box shows plain text. Notes that come
    // out blank add no details section.
    const QString notes = QTextDocumentFragment::fromHtml(offer.item.notes).toPlainText().trimmed();
    if (!notes.isEmpty())
        box->setDetailedText(notes);
    // Stays null for the kinds that cannot install, which the answer below relies on.
    QPushButton *install = nullptr;
    if (offer.kind == InstallKind::selfContained) {
        install = box->addButton(QStringLiteral("Install and Relaunch"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box->setDefaultButton(install);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    // finished() comes however the box is closed, so declining or pressing Escape answers false.
    // With only an OK button `install` is null and the answer is false as well.
    QObject::connect(box, &QMessageBox::finished, box, [box, install, answer = std::move(answer)](int) {
        answer(install && box->clickedButton() == install);
    });
    box->open();
}

void UpdateDialogs::showFailure(const QString &message)
{
    QMessageBox *box = makeBox(QMessageBox::Warning, QStringLiteral("Kelvara could not be updated."), message);
    box->addButton(QMessageBox::Ok);
    box->open();
}

} // namespace kelvara
