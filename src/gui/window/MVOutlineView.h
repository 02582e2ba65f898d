#pragma once

#include "core/navigation/MVDragDestinationTreeObject.h"

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <optional>

class QMenu;
class QMimeData;

namespace kelvara {

class MVMenuDelegate;

// The sidebar's outline: a tree view of 20-pixel rows that scrolls by pixel
// inside fixed margins (8 above and below the rows), asks its menu delegate
// for the context menu, keeps a scroll position to restore after its
// content is replaced, tracks the row under the mouse for the cells, and
// hands drops of documents to its controller.
//
// A right click never changes the selection (the menu delegate reads the
// clicked row). Drops: the item a drop proposes is the node under the
// mouse, or, between two rows, their parent (none at the top level); the
// controller's dropValidator says what a drop there would do and its
// dropAcceptor performs it. The Alt key stands for the platform's Option.
//
// Main thread only.
class MVOutlineView : public QTreeView
{
    Q_OBJECT

public:
    using DropValidator =
        std::function<DragOperation(const QModelIndex &proposed, const QMimeData &data, bool optionHeld)>;
    using DropAcceptor = std::function<bool(const QModelIndex &proposed, const QMimeData &data, bool optionHeld)>;

    explicit MVOutlineView(QWidget *parent = nullptr);
    ~MVOutlineView() override;

    // An MVMenuDelegate QObject, observed.
    QObject *menuDelegateObject() const { return m_menuDelegate; }
    void setMenuDelegate(QObject *delegate) { m_menuDelegate = delegate; }

    const std::optional<QPoint> &savedScrollPosition() const { return m_savedScrollPosition; }
    // Remembers the current scroll position (the visible rows' origin).
    void saveScrollPosition();
    // Scrolls back to the saved position, its y limited to what the rows
    // allow now, and forgets it; nothing without one.
    void restoreScrollPosition();

    // The row under the mouse (invalid when it is outside the rows).
    QModelIndex hoveredIndex() const { return m_hoveredIndex; }
    // The row of the last context menu (invalid when it was outside the rows).
    QModelIndex clickedIndex() const { return m_clickedIndex; }

    // The position of an index among the shown rows (-1 when it is not shown),
    // and the index at such a position.
    int rowOfIndex(const QModelIndex &index) const;
    QModelIndex indexOfRow(int row) const;

    void setDropValidator(DropValidator validator) { m_dropValidator = std::move(validator); }
    void setDropAcceptor(DropAcceptor acceptor) { m_dropAcceptor = std::move(acceptor); }
    // The item a drop at `pos` (viewport coordinates) proposes.
    QModelIndex proposedDropIndex(const QPoint &pos) const;
    // The row highlighted as the target of the drag in progress.
    QModelIndex dropTargetIndex() const { return m_dropTarget; }

Q_SIGNALS:
    // The row under the mouse changed (the cells of both rows look again).
    void hoveredIndexChanged(const QModelIndex &current, const QModelIndex &previous);

protected:
    // Rows that cannot be selected (group headings) leave the selection as
    // it is, whether clicked or reached by the keyboard.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    MVMenuDelegate *menuDelegate() const;
    void setHoveredIndex(const QModelIndex &index);
    // Answers a drag at `pos`: accepts it with the validator's operation (as
    // one of the actions the source offers) or refuses it.
    bool validateDrag(QDropEvent *event);
    void setDropTarget(const QModelIndex &index);

    QPointer<QObject> m_menuDelegate;
    std::optional<QPoint> m_savedScrollPosition;
    QPersistentModelIndex m_hoveredIndex;
    QPersistentModelIndex m_clickedIndex;
    QPersistentModelIndex m_dropTarget;
    DropValidator m_dropValidator;
    DropAcceptor m_dropAcceptor;
};

} // namespace kelvara
