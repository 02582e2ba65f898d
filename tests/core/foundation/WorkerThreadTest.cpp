#include "core/foundation/threading/WorkerThread.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kelvara {
namespace {

// A worker that notes, on its own thread, that it is deleted.
class NotingWorker : public QObject
{
public:
    explicit NotingWorker(std::vector<int> &steps) : m_steps(steps) {}
    ~NotingWorker() override { m_steps.push_back(-1); }

private:
    std::vector<int> &m_steps;
};

// Everything posted before the end runs, in order, then the last step, then
// the worker's deletion, all on the worker thread; many rounds, since the
// end races with the thread's start.
TEST(WorkerThread, EndsOnlyAfterTheWorkPostedBeforeIt)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> steps; // written on the worker thread only
        std::atomic<bool> elsewhere = true;
        QThread *const here = QThread::currentThread();
        {
            WorkerThread thread(QStringLiteral("test"), std::make_unique<NotingWorker>(steps));
            for (int piece = 0; piece < 5; ++piece)
                thread.post([&, piece] {
                    steps.push_back(piece);
                    elsewhere = elsewhere && QThread::currentThread() != here;
                });
            if (round % 2)
                thread.finish([&] { steps.push_back(99); });
        }
        const std::vector<int> expected = round % 2 ? std::vector{0, 1, 2, 3, 4, 99, -1} : std::vector{0, 1, 2, 3, 4, -1};
        EXPECT_EQ(steps, expected);
        EXPECT_TRUE(elsewhere);
    }
}

TEST(WorkerThread, FinishingTwiceEndsItOnce)
{
    WorkerThread thread(QStringLiteral("test"));
    int lasts = 0;
    thread.finish([&] { ++lasts; });
    thread.finish([&] { ++lasts; });
    EXPECT_EQ(lasts, 1);
    EXPECT_EQ(thread.worker(), nullptr);
}

} // namespace
} // namespace kelvara
