/*
 * Queues command arguments in one mutex-guarded list for the whole process, made on first use and
 * never destroyed, so a call during exit still finds a live lock.
 */
#include "core/library/PendingScriptImports.h"

#include <mutex>
#include <utility>

namespace kelvara {
namespace {

struct Pending
{
    std::mutex lock;
    QList<QVariantMap> commands; // guarded by lock
};

Pending &pending()
{
    static Pending *const instance = new Pending(); // asked until the process ends
    return *instance;
}

} // namespace

void PendingScriptImports::append(const QVariantMap &arguments)
{
    std::lock_guard locker(pending().lock);
    pending().commands.append(arguments);
}

qsizetype PendingScriptImports::count()
{
    std::lock_guard locker(pending().lock);
    return pending().commands.size();
}

QList<QVariantMap> PendingScriptImports::takeAll()
{
    std::lock_guard locker(pending().lock);
    // Reading and emptying share one lock, so a concurrent append() lands either in this result or
    // in the next.
    return std::exchange(pending().commands, {});
}

} // namespace kelvara
