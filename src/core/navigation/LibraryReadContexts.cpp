/*
 * Lends pairs of read connections to a library's database and takes them back for reuse. lease()
 * picks a kept pair or opens a new one, starts a read on both and puts a fresh context on top; the
 * lease's destructor ends the reads and returns the pair to a shared list. One lock guards that
 * list and is held only to look through or change it, while databases are opened and closed
 * outside it.
 */
#include "core/navigation/LibraryReadContexts.h"

#include "core/model/Context.h"
#include "core/model/Store.h"

#include <mutex>
#include <vector>

namespace kelvara {

struct LibraryReadContexts::Idle
{
    std::mutex lock;
    std::vector<std::unique_ptr<Connections>> connections; // guarded by lock
};

LibraryReadContexts::Idle &LibraryReadContexts::idle()
{
    static Idle *shared = new Idle; // outlives every worker at exit
    return *shared;
}

bool LibraryReadContexts::serves(const Connections &connections, const Store *libraryStore)
{
    const std::shared_ptr<Store> held = connections.libraryStore.lock();
    // With a null store the question is only whether the pair's own library store still exists and
    // is usable. The pointer held is weak, so a kept pair does not keep that store alive.
    return held && held->isUsable() && (!libraryStore || held.get() == libraryStore);
}

LibraryReadContexts::Lease::Lease(std::unique_ptr<Connections> connections, std::shared_ptr<Context> context)
    : m_connections(std::move(connections)), m_context(std::move(context))
{
}

LibraryReadContexts::Lease::Lease(Lease &&other) noexcept = default;

LibraryReadContexts::Lease::~Lease()
{
    m_context.reset(); // its records go first
    // A moved-from lease has nothing to give back.
    if (!m_connections)
        return;
    // Connections still in a read would show later leases the state of this one's.
    const bool ended = m_connections->store->endSnapshot() && m_connections->reader->endSnapshot();
    if (!ended || !serves(*m_connections, nullptr))
        return;
    Idle &kept = idle();
    const std::lock_guard guard(kept.lock);
    if (kept.connections.size() < size_t(kIdleConnections))
        kept.connections.push_back(std::move(m_connections));
    // Otherwise closed with the lease, after the lock.
}

Result<LibraryReadContexts::Lease> LibraryReadContexts::lease(const std::shared_ptr<Store> &libraryStore,
                                                              const std::shared_ptr<AppWorkspace> &workspace)
{
    if (!libraryStore || !libraryStore->isUsable())
        return Error::make(QString::fromLatin1(kStoreErrorDomain), StoreError::notUsable,
                           QStringLiteral("the library's store has been removed"));
    std::unique_ptr<Connections> connections;
    std::vector<std::unique_ptr<Connections>> outdated; // closed after the lock
    {
        Idle &kept = idle();
        const std::lock_guard guard(kept.lock);
        // Goes through the whole list even after a match, so that pairs of vanished stores are
        // dropped too.
        for (auto it = kept.connections.begin(); it != kept.connections.end();) {
            if (!serves(**it, nullptr)) {
                outdated.push_back(std::move(*it));
                it = kept.connections.erase(it);
            } else if (!connections && serves(**it, libraryStore.get())) {
                connections = std::move(*it);
                it = kept.connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Opened outside the lock, so a slow open holds up no other lease.
    if (!connections) {
        Result<std::shared_ptr<Store>> store = Store::openForReading(libraryStore->path());
        if (!store)
            return store.error();
        Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(libraryStore->path());
        if (!reader)
            return reader.error();
        connections = std::make_unique<Connections>(
            Connections{libraryStore, std::move(store).value(), std::move(reader).value()});
    }
    if (Result<void> begun = connections->store->beginSnapshot(); !begun)
        return begun.error();
    // Both connections must be in a read, or the lease fails and the pair is closed, not put back.
    if (Result<void> begun = connections->reader->beginSnapshot(); !begun) {
        (void)connections->store->endSnapshot();
        return begun.error();
    }
    std::shared_ptr<Context> context = Context::makeRoot(connections->store, Context::ConcurrencyType::privateQueue);
    context->setWorkspace(workspace);
    return Lease(std::move(connections), std::move(context));
}

void LibraryReadContexts::closeIdle()
{
    // Declared before the guard and so destroyed after it, when the lock is free again.
    std::vector<std::unique_ptr<Connections>> closing; // closed after the lock
    Idle &kept = idle();
    const std::lock_guard guard(kept.lock);
    closing.swap(kept.connections);
}

} // namespace kelvara
