/*
 * Brings errors of different types into one presentable value, logs it and shows it to the user as
 * an alert. The mxPresentError overloads convert first, move to the main thread if needed, and
 * then hand a message and a details text to the alert queue. The queue shows one alert at a time
 * from the event loop and opens a help or support page if the user chooses so. Its state has no
 * lock, because it is used on the main thread only.
 */
#include "core/library/ErrorPresentation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/types/ExceptionBridge.h"
#include "core/library/DocumentReadError.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetStore.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvara {
namespace {

// An error written the way the log writes error objects.
QString errorObjectText(const QString &domain, qint64 code, const QString &description)
{
    // Domain "std::exception", code 0 and text "bad" give: Error Domain=std::exception Code=0
    // "bad".
    return QStringLiteral("Error Domain=") + domain + QStringLiteral(" Code=") + QString::number(code)
           + QStringLiteral(" \"") + description + u'"';
}

PresentableError fromError(const Error &error)
{
    return PresentableError{error.domain, error.code, error.message, QString(),
                            errorObjectText(error.domain, error.code, error.message)};
}

} // namespace

PresentableError presentableError(const Error &error)
{
    return fromError(error);
}

PresentableError userCancelledError()
{
    return fromError(Error{QString::fromLatin1(kCocoaErrorDomain), kUserCancelledErrorCode,
                           QStringLiteral("The operation was cancelled.")});
}

bool isUserCancelled(const PresentableError &error)
{
    // The domain must match as well, since codes are unique only within their domain.
    // mxPresentError() does not make this test, so a cancellation passed to it is shown like any
    // other error.
    return error.domain == QLatin1String(kCocoaErrorDomain) && error.code == kUserCancelledErrorCode;
}

PresentableError presentableError(const std::exception &error)
{
    // The first matching cast wins, so a type derived from another one tested here has to come
    // before it. This first type already carries a finished value, which is returned unchanged.
    if (const auto *presentable = dynamic_cast<const PresentableErrorException *>(&error))
        return presentable->error();
    if (const auto *read = dynamic_cast<const DocumentReadError *>(&error)) {
        // The debug text is the domain and the case name, such as
        // "DocumentReadError.invalidFormat", and does not depend on the user's language.
        return PresentableError{QString::fromLatin1(DocumentReadError::kDomain), read->code(),
                                read->errorDescription(), read->recoverySuggestion().value_or(QString()),
                                QString::fromLatin1(DocumentReadError::kDomain) + u'.' + QLatin1String(read->what())};
    }
    if (const auto *bridged = dynamic_cast<const BridgedError *>(&error))
        return PresentableError{bridged->domain(), bridged->code(), bridged->description(), QString(),
                                bridged->description()};
    if (const auto *thrown = dynamic_cast<const MxThrowException *>(&error))
        return fromError(throwExceptionError(thrown->message()));
    // Any other exception gets code 0 and its what() text, read as UTF-8.
    const QString what = QString::fromUtf8(error.what());
    return fromError(Error{QStringLiteral("std::exception"), 0, what});
}

QString errorAlertMessage(const PresentableError &error)
{
    // Keeps the message free of trailing blank lines when there is no suggestion.
    if (error.recoverySuggestion.isEmpty())
        return error.description;
    return error.description + QStringLiteral("\n\n") + error.recoverySuggestion;
}

QString errorDetailsText(const PresentableError &error)
{
    // This text goes both to the log and, percent-encoded, into the support link.
    return QStringLiteral("Domain: ") + error.domain + QStringLiteral(", Code: ") + QString::number(error.code)
           + u'\n' + errorAlertMessage(error);
}

QUrl errorHelpURL()
{
    return appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app") : QStringLiteral("/help?ref=app"));
}

QUrl errorSupportURL(const QString &details)
{
    // Everything but the unreserved characters is encoded: a query-safe
    // encoding would pass "&", "=" and "+" through and so cut or change the
    // value on the way.
    return appWebsiteURL(QStringLiteral("/support?error=") + QString::fromLatin1(QUrl::toPercentEncoding(details)));
}

void mxPresentError(const PresentableError &error)
{
    // Without an application object there is no main event loop to queue to, so the call goes on
    // and logs on the calling thread.
    if (QCoreApplication::instance() && !isMainThread()) {
        // The lambda holds its own copy, since the caller's error may be gone by the time it runs.
        // The repeated call is then on the main thread and passes the check above; logging happens
        // only there, so each error is logged once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [error] { mxPresentError(error); }, Qt::QueuedConnection);
        return;
    }
    log.warning(QStringLiteral("mxPresenError: ") + error.debugText);
    const QString details = errorDetailsText(error);
    log.warning(QStringLiteral("#library Error: ") + details);
    if (!QCoreApplication::instance())
        return; // no event loop to show an alert in
    ErrorAlertQueue::shared().enqueue(ErrorAlert{errorAlertMessage(error), details});
}

void mxPresentError(const Error &error)
{
    mxPresentError(presentableError(error));
}

void mxPresentError(const std::exception &error)
{
    // The conversion runs on the calling thread while the exception still exists; only the
    // resulting value crosses threads.
    mxPresentError(presentableError(error));
}

// --- The alert queue -------------------------------------------------------------

ErrorAlertQueue &ErrorAlertQueue::shared()
{
    static ErrorAlertQueue *const queue = new ErrorAlertQueue(); // never destroyed: queued calls may follow
    return *queue;
}

void ErrorAlertQueue::setPresenter(std::shared_ptr<ErrorAlertPresenter> presenter)
{
    Q_ASSERT_X(isMainThread(), "ErrorAlertQueue", "used off the main thread");
    m_presenter = std::move(presenter);
}

void ErrorAlertQueue::enqueue(ErrorAlert alert)
{
    Q_ASSERT_X(isMainThread(), "ErrorAlertQueue", "used off the main thread");
    m_pending.append(std::move(alert));
    // Does nothing if a call is already queued or an alert is showing; the new alert then waits in
    // the list for its turn.
    scheduleNext();
}

qsizetype ErrorAlertQueue::pendingCount() const
{
    return m_pending.size();
}

void ErrorAlertQueue::scheduleNext()
{
    // At most one queued call exists at a time. While an alert is showing none is queued, as
    // showNext() calls this again when it is done.
    if (m_scheduled || m_showing || m_pending.isEmpty() || !QCoreApplication::instance())
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            // Reset before showing, otherwise the scheduleNext() at the end of showNext() would
            // return early and the remaining alerts would wait forever.
            m_scheduled = false;
            showNext();
        },
        Qt::QueuedConnection);
}

void ErrorAlertQueue::showNext()
{
    if (m_showing || m_pending.isEmpty())
        return;
    // A local copy keeps the presenter alive through the alert and the link, even if
    // setPresenter() replaces it meanwhile.
    const std::shared_ptr<ErrorAlertPresenter> presenter = m_presenter;
    if (!presenter) {
        log.debug(QStringLiteral("#library No alert presenter, ") + QString::number(m_pending.size())
                  + QStringLiteral(" error alerts dropped"));
        // The whole list is dropped, not kept for a presenter set later.
        m_pending.clear();
        return;
    }
    const ErrorAlert alert = m_pending.takeFirst();
    // The presenter may run a nested event loop in which further errors are enqueued. This flag
    // keeps them from opening a second alert over the first.
    m_showing = true;
    const ErrorAlertChoice choice = presenter->runErrorAlert(alert.message);
    m_showing = false;
    switch (choice) {
    case ErrorAlertChoice::dismiss:
        break;
    case ErrorAlertChoice::help:
        presenter->openLink(errorHelpURL());
        break;
    case ErrorAlertChoice::contactSupport:
        presenter->openLink(errorSupportURL(alert.details));
        break;
    }
    // The next alert gets a fresh event loop turn instead of a recursive call, so a long list does
    // not deepen the stack.
    scheduleNext();
}

} // namespace kelvara
