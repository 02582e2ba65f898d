/*
 * Shows a swappable tree of nodes in an outline view and keeps selection and expansion in step
 * with it. A user's selection goes from the view's selection model through
 * outlineSelectionDidChange() to setSelectedNode(), which posts the notification, and then to the
 * user defaults. setContent() replaces the nodes; it carries the selection and the expansion over
 * by uid and finds the nodes again with indexForUID(). Drops take a separate path: validateDrop()
 * decides which operation is offered, and acceptDrop() either changes documents through the node
 * or hands the data to the pasteboard reader.
 */
#include "gui/window/MVTreeController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/models/SidebarModel.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "core/library/Library.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVScrollView.h"
#include "gui/window/MVTreeTableCellView.h"

#include <QItemSelectionModel>
#include <QMimeData>
#include <QSettings>
#include <QTimer>

namespace kelvara {

namespace {

const QString kSelectionKey = QStringLiteral("MVOutlineSelection");
const QString kCollapsedPrefix = QStringLiteral("MVOutlineCollapsed-");
const QString kAllUid = QStringLiteral("all");
// The library settings are never where the sidebar starts.
const QString kSettingsUid = QStringLiteral("settings");

} // namespace

MVTreeController::MVTreeController(const std::shared_ptr<Library> &library, QObject *parent, UserDefaults *defaults)
    : QObject(parent)
    , m_library(library)
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
    , m_model(new SidebarModel(this))
{
    const QVariant stored = m_defaults.value(kSelectionKey);
    // A stored value that is not a text counts as none, like an empty one.
    QString uid = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (uid.isEmpty() || uid == kSettingsUid)
        uid = kAllUid;
    // Only noted here, as no content has been set yet; the first setContent() whose tree holds
    // this uid selects it.
    m_nextUIDToBeSelected = uid;

    m_treeView = new MVOutlineView;
    m_treeView->setAccessibleName(lc(QStringLiteral("Sidebar")));
    m_treeView->setModel(m_model);
    m_cells = new MVTreeTableCellView(m_treeView);
    m_treeView->setItemDelegate(m_cells);
    m_scrollView = new MVScrollView(m_treeView);
    connect(m_treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MVTreeController::outlineSelectionDidChange);
    connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex &index) { storeExpanded(index, true); });
    connect(m_treeView, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { storeExpanded(index, false); });
    // Both callbacks capture this controller, which is why the destructor has to replace them with
    // empty ones.
    m_treeView->setDropValidator([this](const QModelIndex &proposed, const QMimeData &data, bool optionHeld) {
        return validateDrop(proposed, data, optionHeld);
    });
    m_treeView->setDropAcceptor([this](const QModelIndex &proposed, const QMimeData &data, bool optionHeld) {
        return acceptDrop(proposed, data, optionHeld);
    });
}

MVTreeController::~MVTreeController()
{
    log.debug(QStringLiteral("#deinit MVTreeController"));
    // Once placed in a layout the view belongs to its parent widget and can outlive the
    // controller, so its callbacks and connections are cut first. If that parent was destroyed
    // earlier, the QPointer is null and nothing is left to do.
    if (m_treeView) {
        m_treeView->setDropValidator({});
        m_treeView->setDropAcceptor({});
        disconnect(m_treeView, nullptr, this, nullptr);
        disconnect(m_treeView->selectionModel(), nullptr, this, nullptr);
        if (!m_treeView->parent())
            delete m_treeView;
    }
}

QWidget *MVTreeController::view()
{
    return m_treeView;
}

const TreeNodes &MVTreeController::content() const
{
    return m_model->content();
}

void MVTreeController::setContent(const TreeNodes &nodes)
{
    m_treeView->saveScrollPosition();
    const QModelIndexList selected = m_treeView->selectionModel()->selectedRows();
    // The uid is copied before the swap: the old node may be gone afterwards, so this raw pointer
    // must not be used past the model's setContent().
    const MVTreeObject *selectedObject = selected.isEmpty() ? nullptr : SidebarModel::nodeAt(selected.last());
    const std::optional<QString> previousUid =
        selectedObject && !selectedObject->uid().isEmpty() ? std::optional(selectedObject->uid()) : std::nullopt;
    m_model->setContent(nodes);

    // The node asked for first; while it is not in the tree it stays asked
    // for, and the node selected before keeps the selection.
    QModelIndex found = m_nextUIDToBeSelected ? indexForUID(*m_nextUIDToBeSelected) : QModelIndex();
    // Tells a requested node from a kept one: only the requested one ends the request and may open
    // for editing.
    const bool pendingFound = found.isValid();
    if (pendingFound) {
        log.debug(QStringLiteral("#tree nextUIDToBeSelected ") + *m_nextUIDToBeSelected);
        m_nextUIDToBeSelected.reset();
    } else if (previousUid) {
        found = indexForUID(*previousUid);
    }
    if (found.isValid()) {
        selectIndex(found);
        // Deferred to the event loop, so that the expansion and scrolling below are done before
        // the editor opens. With `this` as context the call is dropped if the controller is
        // destroyed first.
        if (pendingFound && m_nextActivateEditing)
            QTimer::singleShot(0, this, [this] { startEditingSelectedRow(true); });
        // The selection signal has usually done this already. It is needed when the outline is
        // hidden or the selection did not change, and is ignored when the node is equal.
        setSelectedNode(m_model->sharedNodeAt(found));
    } else if (m_selectedNode) {
        // The selected node is gone: nothing is selected now. The stored
        // selection stays for the next launch.
        setSelectedNode(nullptr);
    }

    // Expansion comes before the scroll position, because the height of the outline depends on
    // which nodes are open.
    restoreExpandedState();
    m_treeView->restoreScrollPosition();
}

std::shared_ptr<MVTreeObject> MVTreeController::nodeForUID(const QString &uid) const
{
    // Tries a root and then the nodes below it before the next root, so the first match wins if a
    // uid occurs twice.
    for (const std::shared_ptr<MVTreeObject> &root : m_model->content()) {
        if (root->uid() == uid)
            return root;
        if (std::shared_ptr<MVTreeObject> node = root->childNodeByUID(uid))
            return node;
    }
    return nullptr;
}

QModelIndex MVTreeController::indexForUID(const QString &uid) const
{
    return m_model->indexOf(nodeForUID(uid).get());
}

void MVTreeController::setSelectedNode(const std::shared_ptr<MVTreeObject> &node)
{
    // The new object is stored even when it equals the old one: after a content swap
    // m_selectedNode then points into the new tree, though nothing is posted.
    const std::shared_ptr<MVTreeObject> previous = std::exchange(m_selectedNode, node);
    if ((!node && !previous) || (node && previous && previous->isEqual(*node))) {
        log.debug(QStringLiteral("#tree selectedNode ignored"));
        return;
    }
    log.debug(QStringLiteral("#tree selectedNode ") + (node ? node->description() : QStringLiteral("nil")));
    // m_selectedNode is already updated when this goes out, so a receiver that calls
    // selectedNode() gets the new node.
    NotificationCenter::defaultCenter().post(
        mx_didUpdateTreeNodeSelection, this,
        {{QStringLiteral("node"), QVariant::fromValue(node)},
         {QStringLiteral("uid"), node ? QVariant(node->uid()) : QVariant()}});
}

std::shared_ptr<MVTreeObject> MVTreeController::selectionNotificationNode(const Notification &notification)
{
    return notification.userInfo.value(QStringLiteral("node")).value<std::shared_ptr<MVTreeObject>>();
}

void MVTreeController::selectIndex(const QModelIndex &index)
{
    m_treeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                             | QItemSelectionModel::Rows);
}

void MVTreeController::selectNodeWithUID(const QString &uid)
{
    log.debug(QStringLiteral("#tree selectNodeByUID ") + uid);
    const QModelIndex index = indexForUID(uid);
    if (!index.isValid())
        return;
    selectIndex(index);
    m_treeView->scrollTo(index);
}

void MVTreeController::handleSelectTreeNodeWithUID(const QVariant &uid)
{
    if (uid.typeId() != QMetaType::QString)
        return;
    // Without this test a request for the current node would scroll the outline to it.
    if (m_selectedNode && m_selectedNode->uid() == uid.toString())
        return;
    selectNodeWithUID(uid.toString());
}

void MVTreeController::outlineSelectionDidChange()
{
    log.debug(QStringLiteral("#tree outlineViewSelectionDidChange"));
    // Only an outline hidden on purpose; one whose window is not shown yet
    // still tracks.
    if (m_treeView->testAttribute(Qt::WA_WState_ExplicitShowHide) && m_treeView->isHidden())
        return;
    const QModelIndexList rows = m_treeView->selectionModel()->selectedRows();
    const std::shared_ptr<MVTreeObject> node = rows.isEmpty() ? nullptr : m_model->sharedNodeAt(rows.last());
    setSelectedNode(node);
    // With nothing selected, or a node without a uid, the key is removed, and the next controller
    // starts at "all".
    if (node && !node->uid().isEmpty())
        m_defaults.setValue(kSelectionKey, node->uid());
    else
        m_defaults.remove(kSelectionKey);
}

void MVTreeController::storeExpanded(const QModelIndex &index, bool expanded)
{
    // Restoring the state reports every node it expands: nothing new to keep.
    if (m_restoringExpansion)
        return;
    const MVTreeObject *node = SidebarModel::nodeAt(index);
    if (!node || node->uid().isEmpty())
        return;
    // Stored inverted: collapsing a node "a" writes true under "MVOutlineCollapsed-a", expanding
    // it writes false. False differs from a missing entry: a missing one leaves a root open, while
    // a stored false is what puts a deeper node into the set to expand.
    m_defaults.setValue(kCollapsedPrefix + node->uid(), !expanded);
}

void MVTreeController::restoreExpandedState()
{
    // One reading of the file for all keys: a rebuild follows every save.
    QHash<QString, bool> collapsed;
    {
        const std::unique_ptr<QSettings> settings = m_defaults.makeSettings();
        for (const QString &key : settings->allKeys()) {
            // Cuts off the 19 characters of the prefix: "MVOutlineCollapsed-all" becomes "all".
            if (key.startsWith(kCollapsedPrefix))
                collapsed.insert(key.mid(kCollapsedPrefix.size()), settings->value(key).toBool());
        }
    }
    QSet<QString> uids;
    for (auto it = collapsed.cbegin(); it != collapsed.cend(); ++it) {
        if (!it.value())
            uids.insert(it.key());
    }
    // Roots are open by default: with a root "a" missing from the hash and a root "b" stored as
    // true, both having children, only "a" is added.
    for (const std::shared_ptr<MVTreeObject> &root : m_model->content()) {
        if (!root->isLeaf() && !collapsed.value(root->uid(), false))
            uids.insert(root->uid());
    }
    // The view emits expanded() from within expand(), so the flag has to cover the whole call;
    // otherwise storeExpanded() would write entries for nodes the user never opened.
    m_restoringExpansion = true;
    expandItemsForUIDs(uids);
    m_restoringExpansion = false;
}

void MVTreeController::expandItemsForUIDs(const QSet<QString> &uids)
{
    // Parents come first. An unknown uid has an invalid index, whose parent is invalid as well, so
    // it is skipped here too.
    for (const QString &uid : uids) {
        const QModelIndex index = indexForUID(uid);
        if (index.parent().isValid())
            m_treeView->expand(index.parent());
    }
    for (const QString &uid : uids) {
        const QModelIndex index = indexForUID(uid);
        if (!index.isValid() || !m_model->hasChildren(index))
            continue;
        m_treeView->expand(index);
        log.debug(QStringLiteral("#tree Expanded item with UID: ") + uid);
    }
}

void MVTreeController::becomeFirstResponderAtRow(int row)
{
    log.debug(QStringLiteral("#tree becomeFirstResponderAtRow %1").arg(row));
    const QModelIndex index = m_treeView->indexOfRow(row);
    if (!index.isValid())
        return;
    selectIndex(index);
    if (m_model->flags(index).testFlag(Qt::ItemIsEditable))
        m_treeView->edit(index);
}

void MVTreeController::startEditingSelectedRow(bool logMissing)
{
    // Cleared before anything else, so one request opens at most one editor, even if the row turns
    // out not to be editable.
    m_nextActivateEditing = false;
    log.debug(QStringLiteral("#tree nextActivateEditing ") + (m_selectedNode ? m_selectedNode->uid() : QString()));
    const QModelIndexList rows = m_treeView->selectionModel()->selectedRows();
    const QModelIndex index = rows.isEmpty() ? QModelIndex() : rows.last();
    if (index.isValid() && (m_model->flags(index) & Qt::ItemIsEditable)) {
        m_treeView->scrollTo(index);
        m_treeView->edit(index);
        return;
    }
    if (logMissing)
        log.warning(QStringLiteral("#tree Treeview not found %1").arg(m_treeView->rowOfIndex(index)));
}

void MVTreeController::refreshBadges()
{
    m_model->allNodesChanged();
}

void MVTreeController::doUpdatePlaceholder()
{
    NotificationCenter::defaultCenter().post(mx_didChangeDocumentCount);
}

void MVTreeController::setMenuDelegate(QObject *delegate)
{
    m_treeView->setMenuDelegate(delegate);
}

std::shared_ptr<MVDragDestinationTreeObject> MVTreeController::dropNode(const QModelIndex &proposed) const
{
    return std::dynamic_pointer_cast<MVDragDestinationTreeObject>(m_model->sharedNodeAt(proposed));
}

DragOperation MVTreeController::validateDrop(const QModelIndex &proposed, const QMimeData &data,
                                             bool optionHeld) const
{
    // Documents of this library go onto a node that takes them (nodes that
    // are no drop target refuse them, as does a drop on the top level);
    // anything else the pasteboard reader takes is imported, wherever it is
    // dropped.
    const std::shared_ptr<MVDragDestinationTreeObject> node = dropNode(proposed);
    const std::shared_ptr<Library> library = m_library.lock();
    // The library is held weakly and may be gone by now; without it or its context no drop is
    // taken.
    if (!library || !library->moc())
        return DragOperation::none;
    if (ownsDocuments(data, *library))
        return node ? node->acceptsDrop(data.formats(), optionHeld) : DragOperation::none;
    return PasteboardHelper::containsSupportedType(&data) ? DragOperation::copy : DragOperation::none;
}

bool MVTreeController::ownsDocuments(const QMimeData &data, const Library &library)
{
    if (!data.hasFormat(PasteboardType::documentV3))
        return false;
    const QVariantList items = documentPayloadItems(data.data(PasteboardType::documentV3));
    // One item with this library's uid is enough. An empty payload counts as foreign, and
    // acceptDrop() then gives it to the pasteboard reader.
    return std::any_of(items.cbegin(), items.cend(), [&library](const QVariant &item) {
        return item.toMap().value(QStringLiteral("id")).toString() == library.uid();
    });
}

bool MVTreeController::acceptDrop(const QModelIndex &proposed, const QMimeData &data, bool optionHeld)
{
    const std::shared_ptr<MVDragDestinationTreeObject> node = dropNode(proposed);
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    if (!library || !moc)
        return false;
    // Checked before the node: foreign data is read wherever it is dropped, so a missing node
    // matters only for this library's own documents.
    if (!ownsDocuments(data, *library))
        return PasteboardHelper::shared().read(data, library, std::nullopt, true, QStringLiteral("drag"));
    if (!node)
        return false;
    m_treeView->saveScrollPosition();
    // Keeps the outline from repainting while the documents change; updates must be switched on
    // again before returning.
    m_treeView->setUpdatesEnabled(false);
    const bool performed = node->performDrop(documentPayloadItems(data.data(PasteboardType::documentV3)), *moc, optionHeld);
    m_treeView->setUpdatesEnabled(true);
    // The scroll position is restored on a later pass of the event loop, and the view may have
    // been destroyed by then.
    QTimer::singleShot(0, this, [this] {
        if (m_treeView)
            m_treeView->restoreScrollPosition();
    });
    return performed;
}

MVOutlineView *MVTreeController::treeView() const
{
    return m_treeView;
}

} // namespace kelvara
