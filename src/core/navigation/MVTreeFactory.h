#pragma once

#include "core/navigation/MVTreeObject.h"
#include "core/navigation/NodeBadges.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class LibraryReader;
class OpenLibrary;
class Store;

// Turns an open library into the sidebar's top-level nodes, in display
// order: All, Unconfirmed, Not Paid (when payments are shown), Starred,
// Without file, Recent Imports, Trash, Library Settings, the Journal, and
// the Contacts, Categories and Tags groups (each when shown) with one node
// per record and an "unassigned" node. It also keeps the badge counts of the
// nodes (BadgeCounts), which outlive every build.
//
// A build reads the settings through a private child context of the
// library's context and the documents and records through a LibraryReader
// (its own connection to the database), so it shares nothing with the main
// thread and may run on any thread; concurrent builds are independent. It
// sees what the library's database holds (the committed state). The factory
// keeps one reader between its builds and counts.
//
// Threading: generateContent() and countBadges() on any thread, also
// concurrently (`m_readerLock` guards the kept reader); the library and
// clock are set before builds start (main thread).
class MVTreeFactory
{
public:
    MVTreeFactory() = default;
    Q_DISABLE_COPY_MOVE(MVTreeFactory)

    std::weak_ptr<OpenLibrary> library() const { return m_library; }
    void setLibrary(std::weak_ptr<OpenLibrary> library) { m_library = std::move(library); }
    // The clock of "today" (Recent Imports); the system clock by default.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    BadgeCounts &badgeCounts() { return m_badgeCounts; }
    const BadgeCounts &badgeCounts() const { return m_badgeCounts; }

    // The top-level nodes; empty when the library is gone, closing or has no
    // context. Logs "generateContent" at level I.
    TreeNodes generateContent();

    // The number of documents the launcher badge counts (dockBadgePredicate())
    // and countNodeBadges() of the nodes with this factory's counts, read
    // from the library's database; nothing (none) when the library is gone,
    // closing or has no context. Any thread, also beside a build.
    std::optional<qint64> countBadges(const TreeNodes &nodes);

private:
    // A reader of the store's database for one task: the one the last task
    // gave back when it reads the same store, else a new one (nullptr after
    // a logged error). Reusing it keeps its mapped pages mapped.
    std::unique_ptr<LibraryReader> takeReader(const std::shared_ptr<Store> &store);
    void giveBack(std::unique_ptr<LibraryReader> reader, const std::shared_ptr<Store> &store);

    std::weak_ptr<OpenLibrary> m_library;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
    BadgeCounts m_badgeCounts;

    std::mutex m_readerLock;
    std::unique_ptr<LibraryReader> m_reader; // guarded by m_readerLock; idle
    std::weak_ptr<Store> m_readerStore;      // guarded by m_readerLock; what it reads
};

} // namespace kelvara
