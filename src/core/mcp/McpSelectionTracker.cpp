/*
 * Turns notifications about a document list's selection into the set of uids that allowedUIDs()
 * hands out. Each notification that carries a list goes through update(), which overwrites the
 * counts, the uid lists and the explicit-selection flag together. allowedUIDs() asks the list
 * nothing; it decides from that stored state alone. The counts carry the decision, because the
 * uids are stored only up to the limit.
 */
#include "core/mcp/McpSelectionTracker.h"

#include "core/foundation/threading/Notifications.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/navigation/DocumentListSelection.h"

namespace kelvara {

McpSelectionTracker::McpSelectionTracker()
{
    m_observer.addObserver(QString(mx_didUpdateDocumentsSelection), NotificationCenter::Delivery::Main,
                           [this](const Notification &notification) {
                               if (const DocumentListSelection *list =
                                       DocumentListSelection::fromNotification(notification))
                                   update(*list);
                           });
}

McpSelectionTracker &McpSelectionTracker::shared()
{
    static McpSelectionTracker *tracker = new McpSelectionTracker; // lives until the program ends
    return *tracker;
}

void McpSelectionTracker::update(const DocumentListSelection &list)
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    // A list counts only if its context is the very one the current library uses. For another
    // library's list, or with no library open, the previous report stays in force.
    if (!library || !library->moc() || library->moc().get() != list.listContext())
        return;
    m_hasTrackedController = true;
    // Only what could be allowed is read: a list of 100,000 documents costs
    // its count, not its uids.
    m_selectedCount = list.selectedDocumentCount();
    // One pair of members is filled at a time. With 3 of 200 listed documents selected, the
    // selected count is 3 and the visible count 0; with none selected, the visible count is 200.
    m_isExplicitSelection = m_selectedCount > 0;
    m_selectedUIDs = m_isExplicitSelection && m_selectedCount <= kMaxScopedDocuments ? list.selectedDocumentUIDs()
                                                                                      : QStringList();
    m_visibleCount = m_isExplicitSelection ? 0 : list.listedDocumentCount();
    m_visibleUIDs = m_visibleCount > 0 && m_visibleCount <= kMaxScopedDocuments ? list.listedDocumentUIDs()
                                                                                : QStringList();
}

Result<QStringList> McpSelectionTracker::allowedUIDs() const
{
    if (!m_hasTrackedController)
        return noSelection();
    // The count has to be tested, not the uid list: for 6000 selected documents update() stores
    // the count but an empty list, which would otherwise pass for a valid, empty answer.
    const qsizetype count = m_isExplicitSelection ? m_selectedCount : m_visibleCount;
    if (count == 0)
        return noSelection();
    // The limit itself is still allowed: 5000 documents pass, 5001 give the error.
    if (count > kMaxScopedDocuments)
        return selectionTooLarge(count);
    return m_isExplicitSelection ? m_selectedUIDs : m_visibleUIDs;
}

Error McpSelectionTracker::selectionTooLarge(qsizetype count)
{
    // The count goes into the text as plain digits, for example "contains 6000 receipts, which
    // exceeds the 5000 receipt limit".
    return Error::make(QString::fromLatin1(kMcpScopeErrorDomain), ScopeError::selectionTooLarge,
                       QStringLiteral("The current selection/view contains ") + QString::number(count)
                           + QStringLiteral(" receipts, which exceeds the ") + QString::number(kMaxScopedDocuments)
                           + QStringLiteral(" receipt limit for selection-scoped access. Select fewer receipts or "
                                            "disable the selection scope in Settings > MCP Server."));
}

Error McpSelectionTracker::noSelection()
{
    return Error::make(QString::fromLatin1(kMcpScopeErrorDomain), ScopeError::noSelection,
                       QStringLiteral("No receipts are selected or visible in the app window. Access is limited to "
                                      "the current selection in Settings > MCP Server."));
}

} // namespace kelvara
