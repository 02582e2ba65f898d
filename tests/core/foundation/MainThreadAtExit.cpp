// A worker of the global thread pool asks the main thread for a value after
// the application's event loop has ended. The application's destructor
// waits for the pool, so the worker must be refused rather than wait for a
// main thread that will not answer: the program ends and prints "refused".
#include "core/foundation/threading/MainThread.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

int main(int argc, char **argv)
{
    std::atomic<bool> loopEnded = false;
    {
        QCoreApplication application(argc, argv);
        QThreadPool::globalInstance()->start([&loopEnded] {
            while (!loopEnded.load())
                std::this_thread::yield();
            try {
                kelvara::mxMainActor([] { return 1; });
                std::puts("answered");
            } catch (const std::future_error &) {
                std::puts("refused");
            }
        });
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
        application.exec();
        loopEnded.store(true);
    }
    return 0;
}
