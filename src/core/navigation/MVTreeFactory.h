#pragma once

#include "core/navigation/MVTreeObject.h"
#include "core/navigation/NodeBadges.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace kelvara {

class Library;

// Turns an open library into the sidebar's top-level nodes, in display
// order: All, Unconfirmed, Not Paid (when payments are shown), Starred,
// Without file, Recent Imports, Trash, Library Settings, the Journal, and
// the Contacts, Categories and Tags groups (each when shown) with one node
// per record and an "unassigned" node. It also keeps the badge counts of the
// nodes (BadgeCounts), which outlive every build.
//
// A build reads the settings through a private child context of the
// library's context and the documents and records through a LibraryReader
// of its own, so it shares nothing with the main thread and may run on any
// thread; concurrent builds are independent. It sees what the library's
// database holds (the committed state).
//
// Threading: generateContent() on any thread, also concurrently; the
// library and clock are set before builds start (main thread).
class MVTreeFactory
{
public:
    MVTreeFactory() = default;
    Q_DISABLE_COPY_MOVE(MVTreeFactory)

    std::weak_ptr<Library> library() const { return m_library; }
    void setLibrary(std::weak_ptr<Library> library) { m_library = std::move(library); }
    // The clock of "today" (Recent Imports); the system clock by default.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    BadgeCounts &badgeCounts() { return m_badgeCounts; }
    const BadgeCounts &badgeCounts() const { return m_badgeCounts; }

    // The top-level nodes; empty when the library is gone, closing or has no
    // context. Logs "generateContent" at level I.
    TreeNodes generateContent() const;

private:
    std::weak_ptr<Library> m_library;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
    BadgeCounts m_badgeCounts;
};

} // namespace kelvara
