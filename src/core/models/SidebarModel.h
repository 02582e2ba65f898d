#pragma once

#include "core/navigation/MVTreeObject.h"

#include <QAbstractItemModel>
#include <QHash>

#include <memory>

namespace kelvara {

// The item model of the sidebar outline: one column over a tree of sidebar
// nodes. An index's internal pointer is its node; the model keeps the
// content alive, so the pointer stays valid until the next setContent().
//
// Rows: group headings (sourceGroup) can be neither selected nor edited;
// nodes with an editable title (contacts, categories, tags) are editable,
// and an edit sets the node's title (MVTreeObject::setTitle(), which
// announces it). A tree is swapped whole: its structure (the children of
// each node) does not change while it is shown.
//
// Main thread only.
class SidebarModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        NodeRole = Qt::UserRole + 1, // QVariant of std::shared_ptr<MVTreeObject>
        UidRole,                     // QString
        BadgeRole,                   // QString, invalid without a badge
        ImageRole,                   // QString, the icon's name
        DimmedRole,                  // bool
        SourceGroupRole,             // bool
    };

    explicit SidebarModel(QObject *parent = nullptr);

    const TreeNodes &content() const { return m_content; }
    // Resets the model to these top-level nodes and sets their descendants'
    // parents.
    void setContent(TreeNodes content);

    // The node of an index of this model; null for an invalid one.
    static MVTreeObject *nodeAt(const QModelIndex &index);
    std::shared_ptr<MVTreeObject> sharedNodeAt(const QModelIndex &index) const;
    // The index of a node of the current content; invalid for any other.
    QModelIndex indexOf(const MVTreeObject *node) const;
    // The node's row changed its look (title, badge, dimmed flag).
    void nodeChanged(const MVTreeObject *node);
    // Every row changed its look (badges counted again).
    void allNodesChanged();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const TreeNodes &childrenOf(const MVTreeObject *node) const;
    void rememberRows(const TreeNodes &nodes);

    TreeNodes m_content;
    QHash<const MVTreeObject *, int> m_rows; // every node of the content -> its row among its siblings
};

} // namespace kelvara
