#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace kelvara {

class MVOutlineView;
class MVTreeObject;
class SidebarModel;
struct Notification;

// Where the parts of one sidebar row go, in the row's own coordinates
// (origin at the row's left edge after the indentation, 20 high): the icon
// (18 × 18), the title (from x 23, as wide as the row less the right inset),
// the badge and, on hover, the action button in its place.
struct MVTreeCellLayout
{
    int rightInset = 16;
    QRect imageRect;
    QRect titleRect;
    QRect badgeRect;
    QRect actionRect;
    bool badgeVisible = false;
    bool actionVisible = false;
    bool titleEditable = false;
    bool dimmed = false;

    friend bool operator==(const MVTreeCellLayout &, const MVTreeCellLayout &) = default;
};

// The cells of the sidebar outline: each row shows its node's icon (tinted
// in the accent colour), title and badge; a group heading shows its title
// only. The titles of archived records are drawn in the Disabled palette's
// text colour, on a selected row of the focused outline in its highlighted
// text colour. Nodes with an editable title (contacts, categories, tags)
// are edited in place and, while the mouse is over their row, show the
// action button (which opens the tree item popover) where their badge was.
//
// It follows mx_shouldUpdateTreeCell, whoever posts it, on the main thread:
// with a uid (user info "object"), the rows of that node take the title of
// its record in the current library; every row is drawn again.
//
// Main thread only.
class MVTreeTableCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kImageSize = 18;
    static constexpr int kTitleX = 23;
    static constexpr int kTitleHeight = 18;
    static constexpr int kWideInset = 46;
    static constexpr int kNarrowInset = 16;

    explicit MVTreeTableCellView(MVOutlineView *view);
    ~MVTreeTableCellView() override;

    // `inside`: the mouse is over the row.
    static MVTreeCellLayout layout(const MVTreeObject &node, bool inside, const QRect &cell);

    // The action button: opens the popover of a drop-target node (posts
    // mx_showTreeItemPopover with the node, user info "node", "sender" (the
    // outline) and "rect" (the button in the outline's viewport)); nothing
    // for other nodes.
    void doAction(const QModelIndex &index, const QRect &buttonRect);

    // mx_shouldUpdateTreeCell.
    void updateLayout(const Notification &notification);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    bool isInside(const QModelIndex &index) const;
    SidebarModel *sidebarModel() const;

    QPointer<MVOutlineView> m_view;
    MxNotificationObserver m_observers{QStringLiteral("treeCell")};
};

} // namespace kelvara
