#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

namespace kelvara {

// Showing the application's own failures to the user: mxPresentError() is
// the one way in. It logs the error and queues an alert with the error's
// text and three choices: dismiss, open the help pages, or open the support
// page with the error's details filled in. The alert itself is drawn by the
// user interface, which installs an ErrorAlertPresenter; without one (the
// command line) the error is only logged.

// An error as the alert shows it.
struct PresentableError
{
    QString domain;
    qint64 code = 0;
    QString description;        // what went wrong, in the user's words
    QString recoverySuggestion; // what to do about it; empty when none
    QString debugText;          // the error as the log writes it

    friend bool operator==(const PresentableError &, const PresentableError &) = default;
};

// A failure thrown in the form the alert will show it (reading and loading
// a library throw it for failures that are no DocumentReadError).
class PresentableErrorException : public std::exception
{
public:
    explicit PresentableErrorException(PresentableError error)
        : m_error(std::move(error)), m_what(m_error.debugText.toUtf8())
    {
    }
    const PresentableError &error() const { return m_error; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    PresentableError m_error;
    QByteArray m_what;
};

// The domain and code of a request the user cancelled, or of a refusal that
// has already been handled and is therefore never shown.
inline constexpr char kCocoaErrorDomain[] = "NSCocoaErrorDomain";
inline constexpr int kUserCancelledErrorCode = 3072;
PresentableError userCancelledError();
bool isUserCancelled(const PresentableError &error);

// The error values of this program as the alert shows them: an Error's
// domain, code and message; the description and recovery suggestion of a
// DocumentReadError (domain "DocumentReadError", code its raw value); the
// domain and code of an BridgedError (BridgedError::description() as its text);
// MxThrowException as domain "MxThrowException", code 1, its message; a
// PresentableErrorException as its error; any other exception as domain
// "std::exception", code 0, its what().
PresentableError presentableError(const Error &error);
PresentableError presentableError(const std::exception &error);

// The alert's text: the description, and when there is a suggestion, two
// line feeds and the suggestion.
QString errorAlertMessage(const PresentableError &error);
// "Domain: <domain>, Code: <code>", a line feed, and the alert's text.
QString errorDetailsText(const PresentableError &error);
// The help pages: "/help?ref=app" on the product web site ("/help-draft"
// in a beta build).
QUrl errorHelpURL();
// The support page with the details as its "error" query item:
// "/support?error=" and the details percent-encoded completely, so that
// "&", "=" and "+" in them arrive as part of the value.
QUrl errorSupportURL(const QString &details);

// `mxPresentError(_:)`: callable from any thread; returns at once. Off the
// main thread it is queued to the main thread first. There it logs the
// warnings "mxPresenError: <debug text>" and "#library Error: <details>" and
// queues the alert (a later turn of the main thread's event loop, never
// inside the caller's call). Alerts are shown one at a time, in the order
// of the calls.
void mxPresentError(const PresentableError &error);
void mxPresentError(const Error &error);
void mxPresentError(const std::exception &error);

// What the user chose in an error alert.
enum class ErrorAlertChoice {
    dismiss,        // "OK", or the alert closed otherwise
    help,           // open the help pages
    contactSupport, // open the support page
};

// The user interface's side of the error alert. Main thread only.
class ErrorAlertPresenter
{
public:
    virtual ~ErrorAlertPresenter() = default;
    // Shows the alert with `message` modally and answers the choice once
    // the user has ended it.
    virtual ErrorAlertChoice runErrorAlert(const QString &message) = 0;
    // Opens a page of the product web site in the user's browser; the
    // outcome is not looked at.
    virtual void openLink(const QUrl &url) = 0;
};

// One queued alert.
struct ErrorAlert
{
    QString message;
    QString details;
};

// The queue of error alerts: one alert at a time, in the order queued; the
// next is shown on a later turn of the event loop after the previous one has
// ended (also when an alert is queued while another runs its modal loop).
// The help choice opens errorHelpURL(), the support choice
// errorSupportURL(details). Without a presenter queued alerts are dropped
// (they were logged).
//
// Process-wide and never destroyed; main thread only (asserted).
class ErrorAlertQueue
{
public:
    static ErrorAlertQueue &shared();

    // Installs the presenter (the user interface does at start); null
    // removes it.
    void setPresenter(std::shared_ptr<ErrorAlertPresenter> presenter);
    void enqueue(ErrorAlert alert);
    // Alerts queued and not yet shown.
    qsizetype pendingCount() const;

private:
    ErrorAlertQueue() = default;
    void scheduleNext();
    void showNext();

    std::shared_ptr<ErrorAlertPresenter> m_presenter;
    QList<ErrorAlert> m_pending;
    bool m_showing = false;   // an alert runs its modal loop
    bool m_scheduled = false; // a showNext() is queued
};

} // namespace kelvara
