/*
 * Tells whether the caller is on the application's thread, runs or queues closures for that thread
 * accordingly, and builds the error for a plain message.
 */
#include "core/foundation/threading/MainThread.h"

namespace kelvara {

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void mxOnMainAsync(std::function<void()> action)
{
    // An action run in place here overtakes those still queued from other threads.
    if (isMainThread()) {
        action();
        return;
    }
    Q_ASSERT_X(QCoreApplication::instance(), "mxOnMainAsync", "no QCoreApplication to run the main thread");
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

Error messageError(const QString &message)
{
    return Error{kMessageErrorDomain, kMessageErrorCode, message};
}

} // namespace kelvara
