#include "core/mcp/McpSelectionTracker.h"

#include "core/foundation/threading/Notifications.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/MVDocumentArrayController.h"

namespace kelvara {

namespace {

// The uids of the records when every one is a document (documents without
// uid skipped); empty when any is not.
QStringList documentUIDs(const QList<Record *> &records)
{
    QStringList uids;
    for (Record *record : records) {
        const auto *document = record_cast<DocumentSchema>(record);
        if (!document)
            return {};
        if (const std::optional<QString> uid = document->uid())
            uids.append(*uid);
    }
    return uids;
}

} // namespace

McpSelectionTracker::McpSelectionTracker()
{
    m_observer.addObserver(QString(mx_didUpdateDocumentsSelection), NotificationCenter::Delivery::Main,
                           [this](const Notification &notification) {
                               if (const MVDocumentArrayController *controller =
                                       MVDocumentArrayController::fromNotification(notification))
                                   update(*controller);
                           });
}

McpSelectionTracker &McpSelectionTracker::shared()
{
    static McpSelectionTracker *tracker = new McpSelectionTracker; // lives until the program ends
    return *tracker;
}

void McpSelectionTracker::update(const MVDocumentArrayController &controller)
{
    const std::shared_ptr<MVDocumentArrayControllerDelegate> delegate = controller.delegate();
    const std::shared_ptr<Library> library = delegate ? delegate->library() : nullptr;
    if (!library || library != CurrentLibrarySlot::current())
        return;
    m_hasTrackedController = true;
    m_selectedUIDs = documentUIDs(controller.selectedObjects());
    m_visibleUIDs = documentUIDs(controller.arrangedObjects());
    m_isExplicitSelection = !m_selectedUIDs.isEmpty();
}

Result<QStringList> McpSelectionTracker::allowedUIDs() const
{
    if (!m_hasTrackedController)
        return noSelection();
    const QStringList &uids = m_isExplicitSelection ? m_selectedUIDs : m_visibleUIDs;
    if (uids.isEmpty())
        return noSelection();
    if (uids.size() > kMaxScopedDocuments)
        return selectionTooLarge(uids.size());
    return uids;
}

Error McpSelectionTracker::selectionTooLarge(qsizetype count)
{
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
