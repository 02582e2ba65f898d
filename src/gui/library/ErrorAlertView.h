#pragma once

#include "core/library/ErrorPresentation.h"

namespace kelvara {

// The error alert as the user sees it: a critical alert with the title
// "error.alert.title", the error's text below it and the buttons "OK" (the
// default), "error.alert.help" and "error.alert.contact_support" (texts from
// the user's translation table), run modal to the whole application. Links
// open in the desktop's browser.
//
// Main thread only, like every widget.
class ErrorAlertView : public ErrorAlertPresenter
{
public:
    ErrorAlertChoice runErrorAlert(const QString &message) override;
    void openLink(const QUrl &url) override;

    // Makes the program's error alerts use this view.
    static void install();
};

} // namespace kelvara
