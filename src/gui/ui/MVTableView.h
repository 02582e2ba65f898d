#pragma once

#include "gui/ui/MVTableColumn.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QTableView>

#include <functional>



namespace kelvara {

class MVMenuDelegate;

// The application's table: a header menu to show and hide columns, a
// context menu its controller supplies, a mouse press that survives an
// exception thrown inside the item view's press and drag handling, and
// doMoveUp()/doMoveDown(), which step the selection with the arrow keys
// while the user types in a field of the same window, the field keeping the
// keyboard focus. Tab and Shift+Tab leave the table for the window's next
// and previous control; they never move the selection.
//
// Header menu: made once by awakeFromNib() (a table made in code and never
// "loaded" has none), one checkable entry per column in the header's visual
// order, titled with the column's altTitle, else its header title, both
// localised (lc()); an entry shows and hides its column, and its check mark
// follows the column's visibility each time the menu opens.
//
// Context menu: the menu delegate's answer to menuForView() becomes the
// table's menu(); a null answer keeps the menu the table had. clickedRow()
// tells which row the menu was asked for.
//
// Focus tags: the focused field is found by its tag (viewTag(): the focus
// widget or its nearest ancestor with a tag above 0, else 1001), and gets
// the focus back on the next turn of the event loop after the selection
// moved.
//
// The delegate is a QObject deriving from MVMenuDelegate, held weakly. The
// table owns its header menu; menus set with setMenu() or answered by the
// delegate stay their owners'. Main thread only.
class MVTableView : public QTableView
{
    Q_OBJECT

public:
    static constexpr int kDefaultFocusTag = 1001;

    explicit MVTableView(QWidget *parent = nullptr);

    void setMenuDelegate(QObject *delegate) { m_menuDelegate = delegate; }
    MVMenuDelegate *menuDelegate() const;

    MVTableColumn tableColumn(int column) const { return m_columns.value(column); }
    void setTableColumn(int column, const MVTableColumn &description);

    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    QMenu *headerMenu() const { return m_headerMenu; }
    int clickedRow() const { return m_clickedRow; }

    // Once the table, its model and its columns are set up as the
    // interface description has them: makes the header menu when the
    // header is shown.
    void awakeFromNib();

public Q_SLOTS:
    void doMoveUp();
    void doMoveDown();

Q_SIGNALS:
    // A drag of the table's rows has ended with this action (IgnoreAction
    // when nothing was dropped).
    void dragEnded(Qt::DropAction action);

protected:
    virtual void makeHeaderMenu();
    // Before a menu the table looks after opens, and after it closed.
    virtual void menuNeedsUpdate(QMenu *menu);
    virtual void menuDidClose(QMenu *menu);
    // The tag of the focused field (kDefaultFocusTag when nothing tagged has
    // the focus).
    virtual int focusedFieldTag() const;
    virtual void restoreFocusToTag(int tag);

    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // The row the selection steps from: the current row when it is
    // selected, else the last selected row, else -1.
    int selectedRow() const;
    void moveSelection(int step);
    void selectOnlyRow(int row);
    void runCatchingExceptions(const std::function<void()> &handling);

    QPointer<QObject> m_menuDelegate;
    QHash<int, MVTableColumn> m_columns;
    QPointer<QMenu> m_menu;
    QMenu *m_headerMenu = nullptr;
    int m_clickedRow = -1;
};

} // namespace kelvara
