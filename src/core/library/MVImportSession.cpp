/*
 * Keeps one process-wide keyboard probe behind a mutex and asks it only on the application's
 * thread; without an application object the answer is false.
 */
#include "core/library/MVImportSession.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvara {

namespace {

std::mutex probeLock;
std::function<bool()> installedProbe; // guarded by probeLock

} // namespace

bool MVImportSession::altModeHeld()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    // Copied under the lock but called outside it, so a probe that itself calls setAltModeProbe()
    // cannot deadlock.
    std::function<bool()> probe;
    {
        std::lock_guard locker(probeLock);
        probe = installedProbe;
    }
    return probe && probe();
}

void MVImportSession::setAltModeProbe(std::function<bool()> probe)
{
    std::lock_guard locker(probeLock);
    installedProbe = std::move(probe);
}

} // namespace kelvara
