#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/types/Result.h"

#include <QStringList>

namespace kelvara {

class DocumentListSelection;

// The error domain of the selection scope.
inline constexpr char kMcpScopeErrorDomain[] = "McpSelectionTracker.ScopeError";

// The documents an assistant may see and change while access is limited to
// the selection: the documents selected in the library window's list, or,
// with none selected, the ones the list shows. It follows
// mx_didUpdateDocumentsSelection of the document list, for the current
// library only, and keeps what the last report said until the next one (the
// listed documents' uids only while they are few enough to be allowed).
//
// Main thread only.
class McpSelectionTracker
{
public:
    enum class ScopeError {
        selectionTooLarge = 1, // more than kMaxScopedDocuments
        noSelection,           // nothing reported yet, or nothing selected or shown
    };
    static constexpr qsizetype kMaxScopedDocuments = 5000;

    // Follows the list from now on (the MCP server makes it when it starts).
    McpSelectionTracker();
    ~McpSelectionTracker() = default;
    Q_DISABLE_COPY_MOVE(McpSelectionTracker)

    // The one instance of the program, made on first use.
    static McpSelectionTracker &shared();

    // Takes the list's selection and listed documents when it lists the
    // current library's; else nothing changes.
    void update(const DocumentListSelection &list);
    // The selected uids, else the shown ones; ScopeError when none or too many.
    Result<QStringList> allowedUIDs() const;

    const QStringList &selectedUIDs() const { return m_selectedUIDs; }
    const QStringList &visibleUIDs() const { return m_visibleUIDs; }
    bool isExplicitSelection() const { return m_isExplicitSelection; }
    bool hasTrackedController() const { return m_hasTrackedController; }

    static Error selectionTooLarge(qsizetype count);
    static Error noSelection();

private:
    QStringList m_selectedUIDs;
    QStringList m_visibleUIDs;
    qsizetype m_selectedCount = 0;
    qsizetype m_visibleCount = 0;
    bool m_isExplicitSelection = false;
    bool m_hasTrackedController = false;
    MxNotificationObserver m_observer{QStringLiteral("mcp-selection")};
};

} // namespace kelvara
