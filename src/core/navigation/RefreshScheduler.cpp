#include "core/navigation/RefreshScheduler.h"

#include "core/foundation/threading/MainThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvara {

namespace {

class StandardRefreshScheduler final : public RefreshScheduler
{
public:
    void runAfter(std::chrono::milliseconds delay, Action action) override
    {
        mxOnMainAsync([delay, action = std::move(action)] {
            QTimer::singleShot(delay, QCoreApplication::instance(), action);
        });
    }

    void runInBackground(Action work, Action done) override
    {
        // The future is dropped: `done` reports the end on the main thread.
        (void)QtConcurrent::run([work = std::move(work), done = std::move(done)] {
            work();
            // A run that ends after the application has gone (at the end of
            // the process) has nobody left to tell.
            if (QCoreApplication *application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, done, Qt::QueuedConnection);
        });
    }
};

} // namespace

std::shared_ptr<RefreshScheduler> RefreshScheduler::standard()
{
    static const std::shared_ptr<RefreshScheduler> scheduler = std::make_shared<StandardRefreshScheduler>();
    return scheduler;
}

} // namespace kelvara
