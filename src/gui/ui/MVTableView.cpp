/*
 * Extends a table view with header images, a header menu for showing and hiding columns,
 * delegate-supplied context menus, row moves that keep the keyboard focus, and its own drag
 * handling. Column descriptions are stored by logical index and read by the header when it paints
 * and by makeHeaderMenu() when it builds the menu. Both menus report to the menu delegate, which
 * is looked up at each use. Model and column descriptions have to be set before awakeFromNib(),
 * because the header menu is built once from them.
 */
#include "gui/ui/MVTableView.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/ExceptionBridge.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/MVMenuDelegate.h"
#include "gui/ui/ViewTags.h"
#include "gui/ui/WindowEditing.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QStyleOptionHeader>
#include <QTimer>

#include <algorithm>

namespace kelvara {

namespace {

constexpr int kHeaderImageSize = 14;
// The dynamic property that ties a header menu action to its logical column; makeHeaderMenu()
// writes it and menuNeedsUpdate() reads it.
const char *const kColumnProperty = "tableColumn";

// The header of an MVTableView: a column with an image shows the image,
// 14 × 14, in place of its title.
class TableHeaderView : public QHeaderView
{
public:
    explicit TableHeaderView(MVTableView *table) : QHeaderView(Qt::Horizontal, table), m_table(table)
    {
        // A newly made QHeaderView has both of these off, unlike the header QTableView creates for
        // itself.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        // The base class fills in the title first, so the early returns below leave an ordinary
        // header.
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const QString imageName = m_table->tableColumn(logicalIndex).imageName;
        if (!hasApplicationImage(imageName))
            return;
        const QImage image =
            applicationImage(imageName, QSize(kHeaderImageSize, kHeaderImageSize), devicePixelRatioF());
        if (image.isNull())
            return;
        option->text.clear();
        option->icon = QIcon(QPixmap::fromImage(image));
        option->iconAlignment = Qt::AlignCenter;
    }

private:
    MVTableView *m_table;
};

} // namespace

void toggleVisible(QTableView *table, int column)
{
    table->setColumnHidden(column, !table->isColumnHidden(column));
}

MVTableView::MVTableView(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new TableHeaderView(this));
    // A row is a record, not a cell to edit: Tab and Shift+Tab go on to the
    // next control of the window, as they do from every other control, and
    // only the arrow keys move the selection.
    setTabKeyNavigation(false);
}

MVMenuDelegate *MVTableView::menuDelegate() const
{
    // Null when no delegate is set, when it has been destroyed, or when the object does not derive
    // from MVMenuDelegate.
    return dynamic_cast<MVMenuDelegate *>(m_menuDelegate.data());
}

void MVTableView::setTableColumn(int column, const MVTableColumn &description)
{
    // Replaces an earlier description of the column. The header is repainted, but an existing
    // header menu keeps the titles it was built with.
    m_columns.insert(column, description);
    horizontalHeader()->viewport()->update();
}

void MVTableView::awakeFromNib()
{
    // A second call does not build another menu or connect the header again.
    if (!horizontalHeader()->isHidden() && !m_headerMenu)
        makeHeaderMenu();
}

void MVTableView::makeHeaderMenu()
{
    QHeaderView *header = horizontalHeader();
    m_headerMenu = new QMenu(QString(), this);
    // The entries follow the visual order at this moment, while each action holds the logical
    // index and so still means the same column after the user has moved columns.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        const QString altTitle = tableColumn(column).altTitle;
        const QString title = !altTitle.isEmpty()
                                  ? altTitle
                                  : (model() ? model()->headerData(column, Qt::Horizontal).toString() : QString());
        QAction *action = m_headerMenu->addAction(lc(title));
        action->setCheckable(true);
        action->setProperty(kColumnProperty, column);
        connect(action, &QAction::triggered, this, [this, column] { toggleVisible(this, column); });
    }
    connect(m_headerMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_headerMenu); });
    connect(m_headerMenu, &QMenu::aboutToHide, this, [this] { menuDidClose(m_headerMenu); });
    // With this policy the header emits customContextMenuRequested() instead of handling the
    // request itself.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint &position) { m_headerMenu->popup(header->mapToGlobal(position)); });
}

void MVTableView::menuNeedsUpdate(QMenu *menu)
{
    if (MVMenuDelegate *delegate = menuDelegate())
        delegate->updateMenuVisibility(menu);
    // Check marks are set from the actual column state at each opening, so columns hidden or shown
    // by other code are right too. Actions without the column property are left alone.
    for (QAction *action : menu->actions()) {
        const QVariant column = action->property(kColumnProperty);
        if (column.isValid())
            action->setChecked(!isColumnHidden(column.toInt()));
    }
}

void MVTableView::menuDidClose(QMenu *menu)
{
    if (MVMenuDelegate *delegate = menuDelegate())
        delegate->didCloseMenu(menu);
}

void MVTableView::contextMenuEvent(QContextMenuEvent *event)
{
    MVMenuDelegate *delegate = menuDelegate();
    if (delegate) {
        // The answer is kept in m_menu, and the table does not take ownership of it.
        if (QMenu *answer = delegate->menuForView(this, event))
            m_menu = answer;
    }
    if (m_menu && delegate)
        delegate->updateMenuVisibility(m_menu);

    // The row is -1 when the request came from below the last row. It is set before the menu
    // opens, so it is current when one of the menu's actions runs.
    m_clickedRow = rowAt(event->pos().y());
    if (!m_menu) {
        // An ignored event goes on to the parent widget, which may offer a menu of its own.
        event->ignore();
        return;
    }
    QMenu *menu = m_menu;
    // The menu is captured by itself because m_menu may have changed by the time it closes. The
    // same menu can be opened many times, so the connection ends after one closing; otherwise
    // didCloseMenu() would run once more for each earlier opening.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); }, Qt::SingleShotConnection);
    menu->popup(event->globalPos());
    event->accept();
}

void MVTableView::mousePressEvent(QMouseEvent *event)
{
    runCatchingExceptions([this, event] { QTableView::mousePressEvent(event); });
}

void MVTableView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts here in Qt, where the platform's press handling starts it.
    runCatchingExceptions([this, event] { QTableView::mouseMoveEvent(event); });
}

void MVTableView::runCatchingExceptions(const std::function<void()> &handling)
{
    // Qt does not support exceptions that leave an event handler, so a BridgedError ends here as a
    // logged warning. As startDrag() runs inside the mouse move handling, errors from the model's
    // mimeData() come this way too.
    try {
        mxTryCatchingException(handling);
    } catch (const BridgedError &error) {
        log.warning(QStringLiteral("Table mouseDown failed with exception, drag cancelled: ") + error.description());
    }
}

void MVTableView::doMoveUp()
{
    moveSelection(-1);
}

void MVTableView::doMoveDown()
{
    moveSelection(1);
}

int MVTableView::focusedFieldTag() const
{
    // The search starts at the window's focus widget, which may lie outside the table, and climbs
    // the parents, so an inner editor without a tag is identified by the tagged field around it.
    for (const QWidget *view = window()->focusWidget(); view; view = view->parentWidget()) {
        if (const int tag = viewTag(view); tag > 0)
            return tag;
    }
    return kDefaultFocusTag;
}

void MVTableView::restoreFocusToTag(int tag)
{
    if (tag < 1)
        return;
    // Deferred to the event loop, after the current changes are done. The field is looked up by
    // tag only then, so one recreated in the meantime is found, and nothing happens if the table
    // has been destroyed.
    QTimer::singleShot(0, this, [this, tag] {
        if (QWidget *field = viewWithTag(window(), tag))
            field->setFocus(Qt::OtherFocusReason);
    });
}

int MVTableView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndex current = currentIndex();
    // The current row counts only if it is selected. Otherwise the highest selected row is taken:
    // with rows 4 and 7 selected and 2 current, the answer is 7. Without a selection it is -1.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return current.row();
    int last = -1;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        last = std::max(last, index.row());
    return last;
}

void MVTableView::moveSelection(int step)
{
    // Focus and row are noted before editing ends, as that may change them; the row count is read
    // afterwards, so that it includes changes made by ending the edit.
    const int tag = focusedFieldTag();
    const int row = selectedRow();
    mxEndEditing(this);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // At the first or last row nothing moves, but the focus is still restored. Without a selection
    // the row is -1: moving up does nothing, moving down selects row 0, and in an empty table -1 <
    // -1 fails.
    if (step < 0 && row > 0)
        selectOnlyRow(row - 1);
    else if (step > 0 && row < rows - 1)
        selectOnlyRow(row + 1);
    restoreFocusToTag(tag);
}

void MVTableView::selectOnlyRow(int row)
{
    if (!selectionModel())
        return;
    selectionModel()->setCurrentIndex(model()->index(row, 0, rootIndex()),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MVTableView::startDrag(Qt::DropActions supportedActions)
{
    if (!model())
        return;
    QModelIndexList indexes;
    for (const QModelIndex &index : selectedIndexes()) {
        // Items the model does not allow to be dragged are left out, and no drag starts if none
        // remain.
        if (model()->flags(index).testFlag(Qt::ItemIsDragEnabled))
            indexes.append(index);
    }
    QMimeData *dragged = indexes.isEmpty() ? nullptr : model()->mimeData(indexes);
    if (!dragged)
        return;
    auto *drag = new QDrag(this);
    // The drag object takes ownership of the data.
    drag->setMimeData(dragged);
    // Returns only when the drag is over, with Qt::IgnoreAction if it was cancelled. Unlike the
    // base class, this does not remove the dragged rows after a move; whoever receives dragEnded()
    // gets the action and can respond to it.
    const Qt::DropAction action = drag->exec(supportedActions, defaultDropAction());
    Q_EMIT dragEnded(action);
}

} // namespace kelvara
