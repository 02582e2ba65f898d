/*
 * Presents a tree of nodes to Qt's views as an item model with one column. An index carries its
 * node as internal pointer; index() goes down through the children, while parent() goes up through
 * the node's parent and finds that one's row in m_rows. setContent() fills the tree and the row
 * map together, so they agree as long as the tree's structure stays as it was. Titles, badges and
 * flags are asked of the node each time and not kept here.
 */
#include "core/models/SidebarModel.h"

#include <functional>

namespace kelvara {

SidebarModel::SidebarModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void SidebarModel::setContent(TreeNodes content)
{
    // The reset encloses the whole swap, because indexes the views hold point into the old tree.
    beginResetModel();
    m_content = std::move(content);
    m_rows.clear();
    // parent() follows these links, so they must be set before endResetModel() lets the views ask
    // again.
    for (const std::shared_ptr<MVTreeObject> &node : std::as_const(m_content))
        node->updateParents();
    rememberRows(m_content);
    endResetModel();
}

void SidebarModel::rememberRows(const TreeNodes &nodes)
{
    for (qsizetype row = 0; row < nodes.size(); ++row) {
        // Rows count among siblings: for top-level A and B, where B has a child C, the map holds A
        // 0, B 1 and C 0.
        m_rows.insert(nodes.at(row).get(), int(row));
        rememberRows(nodes.at(row)->children());
    }
}

MVTreeObject *SidebarModel::nodeAt(const QModelIndex &index)
{
    return index.isValid() ? static_cast<MVTreeObject *>(index.internalPointer()) : nullptr;
}

std::shared_ptr<MVTreeObject> SidebarModel::sharedNodeAt(const QModelIndex &index) const
{
    MVTreeObject *node = nodeAt(index);
    // Needs a node owned by a shared pointer, as those in TreeNodes are. The result keeps the node
    // alive even after the next setContent().
    return node ? node->shared_from_this() : nullptr;
}

const TreeNodes &SidebarModel::childrenOf(const MVTreeObject *node) const
{
    return node ? node->children() : m_content;
}

QModelIndex SidebarModel::indexOf(const MVTreeObject *node) const
{
    const auto row = m_rows.constFind(node);
    // A null or unknown node gives the invalid index, which Qt takes for the root. parent() counts
    // on this when a node has no parent.
    if (!node || row == m_rows.cend())
        return {};
    return createIndex(*row, 0, const_cast<MVTreeObject *>(node));
}

void SidebarModel::nodeChanged(const MVTreeObject *node)
{
    const QModelIndex index = indexOf(node);
    if (index.isValid())
        Q_EMIT dataChanged(index, index);
}

void SidebarModel::allNodesChanged()
{
    // One signal per level keeps the ranges valid for every view.
    std::function<void(const QModelIndex &)> changeLevel = [&](const QModelIndex &parent) {
        const int rows = rowCount(parent);
        // Ends the recursion at childless nodes, and keeps a range with last row -1 from being
        // announced.
        if (rows == 0)
            return;
        Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
        for (int row = 0; row < rows; ++row)
            changeLevel(index(row, 0, parent));
    };
    changeLevel({});
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    // An index of another model is refused, since its internal pointer need not be a node.
    if (column != 0 || row < 0 || (parent.isValid() && parent.model() != this))
        return {};
    const TreeNodes &nodes = childrenOf(nodeAt(parent));
    if (row >= nodes.size())
        return {};
    return createIndex(row, 0, nodes.at(row).get());
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    const MVTreeObject *node = nodeAt(child);
    if (!node)
        return {};
    return indexOf(node->parentNode().get());
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children. The invalid root index has column -1 and passes.
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(nodeAt(parent)).size());
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SidebarModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const MVTreeObject *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return node->title();
    case NodeRole:
        return QVariant::fromValue(sharedNodeAt(index));
    case UidRole:
        return node->uid();
    case BadgeRole: {
        const std::optional<QString> badge = node->badge();
        return badge ? QVariant(*badge) : QVariant();
    }
    case ImageRole:
        return node->image();
    case DimmedRole:
        return node->dimmed();
    case SourceGroupRole:
        return node->sourceGroup();
    default:
        return {};
    }
}

bool SidebarModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    MVTreeObject *node = nodeAt(index);
    // Asking flags() here applies the same edit rule as the views see. The type check is strict: a
    // number is refused rather than converted to text.
    if (!node || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)
        || value.typeId() != QMetaType::QString)
        return false;
    node->setTitle(value.toString());
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const MVTreeObject *node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    // Returns before the title check, so a heading cannot be edited even if its node reports an
    // editable title.
    if (node->sourceGroup())
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->editableTitle())
        flags |= Qt::ItemIsEditable;
    if (node->isLeaf())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace kelvara
