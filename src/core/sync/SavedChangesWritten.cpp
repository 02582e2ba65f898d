#include "core/sync/SavedChangesWritten.h"

#include "core/foundation/threading/MainThread.h"
#include "core/sync/MxSyncManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kelvara {

void whenSavedChangesWritten(MxSyncManager &manager, std::chrono::milliseconds timeout,
                             std::function<void(Result<void>)> done)
{
    Q_ASSERT_X(isMainThread(), "whenSavedChangesWritten", "called off the main thread");
    // The first answer to reach the main thread settles the race; the timer
    // is the application's child, so it goes on the main thread either way.
    struct Race
    {
        bool settled = false; // main thread only
        std::function<void(Result<void>)> done;
        QPointer<QTimer> timer;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    const auto settle = [](const std::shared_ptr<Race> &state, Result<void> result) {
        if (state->settled)
            return;
        state->settled = true;
        if (state->timer) {
            state->timer->stop();
            state->timer->deleteLater();
        }
        std::function<void(Result<void>)> answer = std::move(state->done);
        answer(std::move(result));
    };

    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    race->timer = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [race, settle, timeout] {
        settle(race, Error::make(QString::fromLatin1(kSavedChangesWrittenErrorDomain),
                                 SavedChangesWrittenError::notInTime,
                                 QStringLiteral("not written within %1 s")
                                     .arg(std::chrono::duration<double>(timeout).count())));
    });
    timer->start(timeout);
    manager.whenLocalChangesWritten([race, settle](Result<void> written) {
        if (!QCoreApplication::instance())
            return; // the program is ending: nobody waits any more
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [race, settle, written] { settle(race, written); }, Qt::QueuedConnection);
    });
}

} // namespace kelvara
