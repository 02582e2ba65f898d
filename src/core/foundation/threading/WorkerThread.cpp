#include "core/foundation/threading/WorkerThread.h"

#include <QMetaObject>

#include <future>

namespace kelvara {

WorkerThread::WorkerThread(const QString &name, std::unique_ptr<QObject> worker)
{
    m_thread.setObjectName(name);
    m_worker = worker ? worker.release() : new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

WorkerThread::~WorkerThread()
{
    finish();
}

void WorkerThread::post(std::function<void()> work) const
{
    Q_ASSERT_X(m_worker, "WorkerThread::post", "work posted after the thread finished");
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

void WorkerThread::finish(std::function<void()> last)
{
    if (!m_worker)
        return;
    Q_ASSERT_X(QThread::currentThread() != &m_thread, "WorkerThread::finish", "called on the worker thread");
    // The hand-over is a promise, which the thread checker sees, rather than
    // the thread's end alone: the worker's last writes then happen before
    // whatever this thread does next with what they touched.
    QObject *worker = std::exchange(m_worker, nullptr);
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    QMetaObject::invokeMethod(
        worker,
        [worker, &ended, last = std::move(last)] {
            if (last)
                last();
            delete worker;
            ended.set_value();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    done.wait();
    m_thread.wait();
}

} // namespace kelvara
