#pragma once

#include "core/foundation/types/Result.h"
#include "core/navigation/LibraryReader.h"

#include <memory>

namespace kelvara {

class AppWorkspace;
class Context;
class Store;

// Reading an open library's database off the main thread, as the program's
// readers on workers do (the assistant's read tools, the web views' record
// routes): a lease is a root context of its own over a read-only connection
// of its own (Store::openForReading()), with the library's workspace, and a
// LibraryReader beside it for the searches' SQL. A worker reads through it
// without the library store's lock or the main context's, so the main thread
// never waits for it, nor it for the main thread. WAL lets it read the last
// committed state while the store writes; unsaved changes of the library's
// contexts are not seen (a caller that must see them reads on the main
// thread while the main context has any).
//
// A lease reads one state of the database on each of its two connections:
// the one that connection's first read under the lease finds, so that what
// one request reads agrees (a search's names, matches and page) while the
// store commits meanwhile.
//
// The context is made for the lease and goes with it (records read through
// it are valid until then); the connections are given back and reused by
// later leases of the same database, at most kIdleConnections kept, until
// the library's store is detached or another store takes its place.
//
// Threads: lease() from any thread; a lease is used by one thread at a time
// and may be handed on through a lock.
class LibraryReadContexts
{
public:
    static constexpr int kIdleConnections = 16;

private:
    // The connections of one lease, given back to be reused.
    struct Connections
    {
        std::weak_ptr<Store> libraryStore;
        std::shared_ptr<Store> store;
        std::unique_ptr<LibraryReader> reader;
    };
    // The connections kept for later leases (LibraryReadContexts.cpp).
    struct Idle;
    static Idle &idle();
    // Whether `connections` may serve leases of `libraryStore` again.
    static bool serves(const Connections &connections, const Store *libraryStore);

public:
    class Lease
    {
    public:
        Lease(Lease &&) noexcept;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease(); // gives the connections back

        Context &context() const { return *m_context; }
        const std::shared_ptr<Context> &sharedContext() const { return m_context; }
        LibraryReader &reader() const { return *m_connections->reader; }

    private:
        friend class LibraryReadContexts;
        Lease(std::unique_ptr<Connections> connections, std::shared_ptr<Context> context);

        std::unique_ptr<Connections> m_connections;
        std::shared_ptr<Context> m_context;
    };

    // A lease over the database of `libraryStore` (the library context's
    // store, open and usable); fails when that store is gone or the file
    // cannot be opened for reading.
    static Result<Lease> lease(const std::shared_ptr<Store> &libraryStore,
                               const std::shared_ptr<AppWorkspace> &workspace);

    // Closes every connection kept for later leases.
    static void closeIdle();
};

} // namespace kelvara
