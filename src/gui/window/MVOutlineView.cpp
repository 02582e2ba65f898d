/*
 * Adds hover tracking, a delegated context menu, keyboard movement past unselectable rows, scroll
 * restoring and document drops to a QTreeView. Drag enter, move and drop run through validateDrag,
 * which asks the validator about the index from proposedDropIndex, turns the answer into a Qt
 * action and sets the drop target that paintEvent frames. dropEvent repeats that check before it
 * calls the acceptor. The hovered, clicked and target rows are persistent indexes, so they follow
 * their rows through model changes and turn invalid when those rows are removed.
 */
#include "gui/window/MVOutlineView.h"

#include "core/foundation/types/PasteboardTypes.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "gui/ui/MVMenuDelegate.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kelvara {

namespace {

// The margins of the rows inside the scroll area: top 8, bottom 8.
constexpr int kVerticalInset = 8;

// IgnoreAction doubles as the refusal: validateDrag rejects the drag when it gets it. The last
// return covers a value outside the enumerators.
Qt::DropAction dropActionFor(DragOperation operation)
{
    switch (operation) {
    case DragOperation::none:
        return Qt::IgnoreAction;
    case DragOperation::copy:
        return Qt::CopyAction;
    case DragOperation::link:
        return Qt::LinkAction;
    case DragOperation::deleteOperation:
        // Qt has no delete operation; moving tells the source the same:
        // the documents leave what the drop removes them from.
        return Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

} // namespace

MVOutlineView::MVOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    // Lets the tree compute row positions from one height instead of measuring each row, so the
    // rows must all be equally high.
    setUniformRowHeights(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Without tracking, move events arrive only while a button is held and the hovered row would
    // not follow the mouse.
    setMouseTracking(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    header()->setStretchLastSection(true);
}

MVOutlineView::~MVOutlineView() = default;

// The cast crosses from QObject to the delegate interface. It yields null when no delegate is set,
// when the object was destroyed, or when it does not implement the interface.
MVMenuDelegate *MVOutlineView::menuDelegate() const
{
    return dynamic_cast<MVMenuDelegate *>(m_menuDelegate.data());
}

void MVOutlineView::saveScrollPosition()
{
    m_savedScrollPosition = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void MVOutlineView::restoreScrollPosition()
{
    if (!m_savedScrollPosition)
        return;
    // The scroll ranges follow the rows only once the pending layout ran.
    executeDelayedItemsLayout();
    // Brings the scroll bar's maximum up to date before the clamp reads it. A saved y of 500 with
    // a new maximum of 320 then scrolls to 320.
    updateGeometries();
    const int y = std::clamp(m_savedScrollPosition->y(), 0, std::max(0, verticalScrollBar()->maximum()));
    horizontalScrollBar()->setValue(m_savedScrollPosition->x());
    verticalScrollBar()->setValue(y);
    m_savedScrollPosition.reset();
}

// Counts down the shown rows from the first one, so the cost grows with the row number. With A
// expanded over two children and B after it, B is row 3. A child of a collapsed node is never met
// and gives -1.
int MVOutlineView::rowOfIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    int row = 0;
    for (QModelIndex shown = model() ? model()->index(0, 0) : QModelIndex(); shown.isValid();
         shown = indexBelow(shown), ++row) {
        if (shown == index)
            return row;
    }
    return -1;
}

// The inverse walk of rowOfIndex. Past the last row indexBelow turns invalid, which ends the loop
// and is returned.
QModelIndex MVOutlineView::indexOfRow(int row) const
{
    if (row < 0 || !model())
        return {};
    QModelIndex shown = model()->index(0, 0);
    for (int i = 0; i < row && shown.isValid(); ++i)
        shown = indexBelow(shown);
    return shown;
}

void MVOutlineView::setHoveredIndex(const QModelIndex &index)
{
    if (index == m_hoveredIndex)
        return;
    // Copied before the member is overwritten, since the repaint and the signal need both rows.
    // The member changes first, so slots that call hoveredIndex() see the new row.
    const QModelIndex previous = m_hoveredIndex;
    m_hoveredIndex = index;
    if (previous.isValid())
        update(previous);
    if (index.isValid())
        update(index);
    Q_EMIT hoveredIndexChanged(index, previous);
}

void MVOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    setHoveredIndex(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void MVOutlineView::leaveEvent(QEvent *event)
{
    setHoveredIndex({});
    QTreeView::leaveEvent(event);
}

QItemSelectionModel::SelectionFlags MVOutlineView::selectionCommand(const QModelIndex &index,
                                                                   const QEvent *event) const
{
    // Only valid, unselectable rows are caught here; an invalid index, as from a click beside the
    // rows, keeps the base class's behaviour.
    if (index.isValid() && !index.flags().testFlag(Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

// Lets the base class take the step, then goes on in the same direction past unselectable rows:
// down from row 2 over a heading at 3 lands on 4. When no selectable row follows, the cursor stays
// where it is. Other moves, such as Home or Page Down, are not corrected.
QModelIndex MVOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTreeView::moveCursor(cursorAction, modifiers);
    const bool down = cursorAction == MoveDown || cursorAction == MoveNext;
    const bool up = cursorAction == MoveUp || cursorAction == MovePrevious;
    while ((up || down) && next.isValid() && !next.flags().testFlag(Qt::ItemIsSelectable))
        next = down ? indexBelow(next) : indexAbove(next);
    return next.isValid() ? next : currentIndex();
}

void MVOutlineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept(); // the context menu follows; the selection stays
        return;
    }
    QTreeView::mousePressEvent(event);
}

void MVOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // The scroll area hands the viewport's events on in its coordinates.
    m_clickedIndex = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    // m_clickedIndex is set before this call so that the delegate can read clickedIndex() while it
    // builds the menu.
    MVMenuDelegate *delegate = menuDelegate();
    QMenu *menu = delegate ? delegate->menuForView(this, event) : nullptr;
    if (!menu) {
        event->ignore();
        return;
    }
    // popup() returns at once, so the delegate may be gone by the time the menu hides; the guarded
    // pointer then skips the call. The single-shot connection keeps a menu that is shown
    // repeatedly from reporting one closing several times.
    QPointer<QObject> delegateObject = m_menuDelegate;
    connect(
        menu, &QMenu::aboutToHide, this,
        [delegateObject, menu] {
            if (auto *closing = dynamic_cast<MVMenuDelegate *>(delegateObject.data()))
                closing->didCloseMenu(menu);
        },
        Qt::SingleShotConnection);
    menu->popup(event->globalPos());
    event->accept();
}

QModelIndex MVOutlineView::proposedDropIndex(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    // Near a row's top or bottom edge the drop goes between rows, into their
    // parent, as in QAbstractItemView.
    const QRect rect = visualRect(index);
    // A 20-pixel row gives 20 / 5.5, rounded to 4: offsets 0 to 3 and 16 to 19 propose the parent,
    // 4 to 15 the row itself. For a top-level row the parent is invalid, the same answer as for
    // the empty area.
    const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
    if (pos.y() - rect.top() < margin || rect.bottom() - pos.y() < margin)
        return index.parent();
    return index;
}

void MVOutlineView::setDropTarget(const QModelIndex &index)
{
    if (index == m_dropTarget)
        return;
    m_dropTarget = index;
    // Repaints everything because the old frame must vanish as the new one appears.
    viewport()->update();
}

bool MVOutlineView::validateDrag(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex proposed = proposedDropIndex(pos);
    const bool optionHeld = event->modifiers().testFlag(Qt::AltModifier);
    // Without a validator or mime data the drag is refused.
    const DragOperation operation =
        m_dropValidator && event->mimeData() ? m_dropValidator(proposed, *event->mimeData(), optionHeld)
                                             : DragOperation::none;
    const Qt::DropAction wanted = dropActionFor(operation);
    if (wanted == Qt::IgnoreAction) {
        setDropTarget({});
        event->ignore();
        return false;
    }
    // The source decides which actions it allows; ours where it may.
    event->setDropAction(event->possibleActions().testFlag(wanted) ? wanted : event->proposedAction());
    event->accept();
    // An accepted drop at the top level has an invalid index, so it shows no frame.
    setDropTarget(proposed);
    return true;
}

void MVOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refusing here is final for this visit: Qt sends moves and the drop only to a widget that
    // accepted the enter event.
    if (!PasteboardHelper::containsSupportedType(event->mimeData())) {
        event->ignore();
        return;
    }
    // Taken whatever row it enters over, so that it may move on to one that
    // accepts it.
    validateDrag(event);
    event->accept();
}

void MVOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class is not called, so its own drop indicator and auto-scrolling stay out of play.
    validateDrag(event);
}

void MVOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTarget({});
    event->accept();
}

void MVOutlineView::dropEvent(QDropEvent *event)
{
    const QModelIndex proposed = proposedDropIndex(event->position().toPoint());
    // Checked again because the modifiers may have changed since the last move. It also sets the
    // highlight, so the clearing must come after it.
    const bool valid = validateDrag(event);
    setDropTarget({});
    // A valid result implies mime data, since validateDrag refuses a drag without it.
    if (!valid || !m_dropAcceptor
        || !m_dropAcceptor(proposed, *event->mimeData(), event->modifiers().testFlag(Qt::AltModifier))) {
        event->ignore();
        return;
    }
    event->accept();
}

void MVOutlineView::updateGeometries()
{
    // The base class sets the viewport margins for its header, so the fixed ones must be applied
    // after it.
    QTreeView::updateGeometries();
    const QMargins fixed(0, kVerticalInset, 0, kVerticalInset);
    if (viewportMargins() != fixed)
        setViewportMargins(fixed);
}

void MVOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!m_dropTarget.isValid())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    // Drawn over the finished rows; the inset of 1 keeps the 2-pixel stroke inside the row.
    painter.drawRoundedRect(QRectF(visualRect(m_dropTarget)).adjusted(1, 1, -1, -1), 4, 4);
}

} // namespace kelvara
