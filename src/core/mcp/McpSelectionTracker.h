#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/types/Result.h"

#include <QStringList>

namespace kelvara {

class MVDocumentArrayController;

// The error domain of the selection scope.
inline constexpr char kMcpScopeErrorDomain[] = "McpSelectionTracker.ScopeError";

// The documents an assistant may see and change while access is limited to
// the selection: the documents selected in the library window's list, or,
// with none selected, the ones the list shows. It follows
// mx_didUpdateDocumentsSelection of the document list's array controller,
// for the current library only, and keeps the last lists reported until the
// next report.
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

    // Takes the controller's selection and arranged documents, when its
    // delegate's library is the current library; else nothing changes.
    void update(const MVDocumentArrayController &controller);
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
    bool m_isExplicitSelection = false;
    bool m_hasTrackedController = false;
    MxNotificationObserver m_observer{QStringLiteral("mcp-selection")};
};

} // namespace kelvara
