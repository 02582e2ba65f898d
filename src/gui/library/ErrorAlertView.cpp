/*
 * Asks the user about an error in a blocking alert and turns the pressed button into a choice;
 * install() hands a shared instance to the error queue as its presenter.
 */
#include "gui/library/ErrorAlertView.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/LinkOpener.h"
#include "gui/ui/MVAlert.h"

#include <memory>

namespace kelvara {

ErrorAlertChoice ErrorAlertView::runErrorAlert(const QString &message)
{
    MVAlert alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setText(lc(QStringLiteral("error.alert.title")));
    alert.setInformativeText(message);
    alert.addButtonWithTitle(QStringLiteral("OK"));
    alert.addButtonWithTitle(lc(QStringLiteral("error.alert.help")));
    alert.addButtonWithTitle(lc(QStringLiteral("error.alert.contact_support")));
    // The results follow the order in which the buttons were added above, so reordering those
    // calls would silently swap the choices.
    switch (alert.runModalSheetForWindow(nullptr)) {
    case MVAlert::kAlertSecondButtonReturn:
        return ErrorAlertChoice::help;
    case MVAlert::kAlertThirdButtonReturn:
        return ErrorAlertChoice::contactSupport;
    default:
        return ErrorAlertChoice::dismiss; // "OK", or closed without a button
    }
}

void ErrorAlertView::openLink(const QUrl &url)
{
    openURLString(url.toString(QUrl::FullyEncoded));
}

void ErrorAlertView::install()
{
    ErrorAlertQueue::shared().setPresenter(std::make_shared<ErrorAlertView>());
}

} // namespace kelvara
