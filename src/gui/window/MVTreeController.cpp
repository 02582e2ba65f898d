#include "gui/window/MVTreeController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/library/Library.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVScrollView.h"
#include "gui/window/MVTreeTableCellView.h"
#include "gui/window/SidebarModel.h"

#include <QItemSelectionModel>
#include <QMimeData>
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
    QString uid = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (uid.isEmpty() || uid == kSettingsUid)
        uid = kAllUid;
    m_nextUIDToBeSelected = uid;

    m_treeView = new MVOutlineView;
    m_treeView->setModel(m_model);
    m_cells = new MVTreeTableCellView(m_treeView);
    m_treeView->setItemDelegate(m_cells);
    m_scrollView = new MVScrollView(m_treeView);
    connect(m_treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MVTreeController::outlineSelectionDidChange);
    connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex &index) { storeExpanded(index, true); });
    connect(m_treeView, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { storeExpanded(index, false); });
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
    const MVTreeObject *selectedObject = selected.isEmpty() ? nullptr : SidebarModel::nodeAt(selected.last());
    const std::optional<QString> previousUid =
        selectedObject && !selectedObject->uid().isEmpty() ? std::optional(selectedObject->uid()) : std::nullopt;
    // The old nodes stay alive until the new selection is announced, so that
    // an equal node is recognised.
    const TreeNodes previous = m_model->content();

    m_model->setContent(nodes);

    const std::optional<QString> uid = m_nextUIDToBeSelected ? m_nextUIDToBeSelected : previousUid;
    const QModelIndex found = uid ? indexForUID(*uid) : QModelIndex();
    if (found.isValid()) {
        log.debug(QStringLiteral("#tree nextUIDToBeSelected ") + *uid);
        m_nextUIDToBeSelected.reset();
        selectIndex(found);
        if (m_nextActivateEditing) {
            QTimer::singleShot(0, this, [this] { startEditingSelectedRow(true); });
        }
        setSelectedNode(m_model->sharedNodeAt(found));
    } else if (m_selectedNode && !m_model->indexOf(m_selectedNode.get()).isValid()) {
        // The selected node is gone: nothing is selected now. The stored
        // selection stays for the next launch.
        setSelectedNode(nullptr);
    }

    restoreExpandedState();
    m_treeView->restoreScrollPosition();
}

std::shared_ptr<MVTreeObject> MVTreeController::nodeForUID(const QString &uid) const
{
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
    const std::shared_ptr<MVTreeObject> previous = std::exchange(m_selectedNode, node);
    if ((!node && !previous) || (node && previous && previous->isEqual(*node))) {
        log.debug(QStringLiteral("#tree selectedNode ignored"));
        return;
    }
    log.debug(QStringLiteral("#tree selectedNode ") + (node ? node->description() : QStringLiteral("nil")));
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
    if (node && !node->uid().isEmpty())
        m_defaults.setValue(kSelectionKey, node->uid());
    else
        m_defaults.remove(kSelectionKey);
}

void MVTreeController::storeExpanded(const QModelIndex &index, bool expanded)
{
    const MVTreeObject *node = SidebarModel::nodeAt(index);
    if (!node || node->uid().isEmpty())
        return;
    const QString key = kCollapsedPrefix + node->uid();
    const QVariant stored = m_defaults.value(key);
    // Restoring the expanded nodes reports each of them again; only a change
    // is written.
    if (stored.isValid() && stored.toBool() == !expanded)
        return;
    m_defaults.setValue(key, !expanded);
}

void MVTreeController::restoreExpandedState()
{
    QSet<QString> uids;
    for (const QString &key : m_defaults.allKeys()) {
        if (!key.startsWith(kCollapsedPrefix))
            continue;
        const QVariant value = m_defaults.value(key);
        if (value.isValid() && !value.toBool())
            uids.insert(key.mid(kCollapsedPrefix.size()));
    }
    for (const std::shared_ptr<MVTreeObject> &root : m_model->content()) {
        if (root->isLeaf())
            continue;
        const QVariant collapsed = m_defaults.value(kCollapsedPrefix + root->uid());
        if (!(collapsed.isValid() && collapsed.toBool()))
            uids.insert(root->uid());
    }
    expandItemsForUIDs(uids);
}

void MVTreeController::expandItemsForUIDs(const QSet<QString> &uids)
{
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
    // Nodes that are no drop target refuse every drop, as does a drop on
    // the top level (between two top-level rows).
    const std::shared_ptr<MVDragDestinationTreeObject> node = dropNode(proposed);
    const std::shared_ptr<Library> library = m_library.lock();
    if (!node || !library || !library->moc())
        return DragOperation::none;
    return node->acceptsDrop(data.formats(), optionHeld);
}

bool MVTreeController::acceptDrop(const QModelIndex &proposed, const QMimeData &data, bool optionHeld)
{
    m_treeView->saveScrollPosition();
    m_treeView->setUpdatesEnabled(false);
    const std::shared_ptr<MVDragDestinationTreeObject> node = dropNode(proposed);
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    const bool performed =
        node && moc && node->performDrop(documentPayloadItems(data.data(PasteboardType::documentV3)), *moc, optionHeld);
    m_treeView->setUpdatesEnabled(true);
    QTimer::singleShot(0, this, [this] {
        if (m_treeView)
            m_treeView->restoreScrollPosition();
    });
    return performed;
}

} // namespace kelvara
