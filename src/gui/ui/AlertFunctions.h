#pragma once

#include <QString>

namespace kelvara {

// Modal alerts for the application's own windows, built on MVAlert.
//
// Each alert runs modal to the whole application and the call returns once
// the user has ended it. The plain forms belong to the main thread (asserted).
// The ...FromAnyThread forms may be called from any thread: they run the
// alert on the main thread through mxMainActor() and, off the main thread,
// block the caller until the alert is dismissed, so that caller must hold
// nothing the main thread may be waiting for. Background work (export
// writers, the full copy of a library) uses these.

// Shows `message` with `informativeText` below it, when one is given, and
// the one button "OK".
void mxShowAlert(const QString &message, const QString &informativeText = QString());

// Asks `message`, with `informativeText` below it when one is given, with
// the buttons "OK" and "Cancel" in that order, both in the user's language
// (lc()). True only when "OK" was chosen: "Cancel", Escape and closing the
// alert in any other way answer false.
bool mxConfirm(const QString &message, const QString &informativeText = QString());

// Shows the alert made from the error messageError(message): the error's
// description as the message text and the one button "OK".
void mxShowErrorAlert(const QString &message);

// The error alert of mxShowErrorAlert() without waiting for it: returns at
// once and runs no event loop of its own, for errors that answer requests
// from outside (a script command), which may arrive in any number. At most
// one such alert is on screen: while it is, later calls are folded into it
// (counted in the log line written when it closes) instead of stacking up.
// Main thread only.
void postErrorAlert(const QString &message);

// mxShowAlert() and mxConfirm() from any thread.
void showAlertFromAnyThread(const QString &message, const QString &informativeText = QString());
bool confirmFromAnyThread(const QString &message, const QString &informativeText = QString());

} // namespace kelvara
