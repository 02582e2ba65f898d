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
            mxOnMainAsync(done);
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
