/*
 * Puts a table view into test windows and checks which row ends up selected, where the focus goes,
 * which menu opens and how the header is drawn. The form tests place a line edit above the table,
 * move the selection through the table's own methods and then wait on the event loop, because
 * focus and popups settle there. The menu tests plug in a delegate that records its calls. One
 * test uses a model that throws during a press and checks that the table still works afterwards.
 */
#include "gui/ui/MVMenuDelegate.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/ViewTags.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "WidgetTesting.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

// Derives each text from the row number: row 0 reads Receipt 1, 111.25 and 2024-01-15, row 1 reads
// Receipt 2, 222.50 and 2024-02-15. The month is a fixed 0 plus that number, so the dates keep
// their shape for up to nine rows. Zero rows still give the three headers.
QStandardItemModel *makeModel(int rows, QObject *parent)
{
    auto *model = new QStandardItemModel(rows, 3, parent);
    model->setHorizontalHeaderLabels({u"Title"_s, u"Amount"_s, u"Date"_s});
    for (int row = 0; row < rows; ++row) {
        model->setItem(row, 0, new QStandardItem(u"Receipt %1"_s.arg(row + 1)));
        model->setItem(row, 1, new QStandardItem(QString::number((row + 1) * 111.25, 'f', 2)));
        model->setItem(row, 2, new QStandardItem(u"2024-0%1-15"_s.arg(row + 1)));
    }
    return model;
}

// Gives -1 when no row is selected. selectedRows() counts only rows selected across all columns,
// and the table must have a model first, or there is no selection model to ask.
int selectedRowOf(const QTableView &table)
{
    const QModelIndexList rows = table.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A form with a search field above the table, as the library window has.
struct TableForm
{
    // The layout sits on `window`, so addWidget() hands both widgets to it and they are destroyed
    // with the form; the two pointers own nothing.
    explicit TableForm(int rows)
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        layout->addWidget(field);
        table = new MVTableView;
        table->setModel(makeModel(rows, table));
        layout->addWidget(table);
        window.resize(420, 260);
    }

    QWidget window;
    QLineEdit *field = nullptr;
    MVTableView *table = nullptr;
};

// Each case starts with the focus in a field that holds uncommitted typing. Each must commit once
// and return the focus, even where the selection stays put or the table is empty.
TEST(MVTableView, ArrowKeysFromAFieldStepTheSelectionCommitAndGiveTheFocusBack)
{
    enum Step { Up, Down };
    const struct {
        const char *name;
        int rows;
        int selected;
        Step step;
        int expected;
    } cases[] = {
        {"down from the first row", 3, 0, Down, 1},
        {"down without a selection selects the first row", 3, -1, Down, 0},
        {"down on the last row stays", 3, 2, Down, 2},
        {"down in an empty table does nothing", 0, -1, Down, -1},
        {"up from the last row", 3, 2, Up, 1},
        {"up on the first row stays", 3, 0, Up, 0},
        {"up without a selection does nothing", 3, -1, Up, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TableForm form(c.rows);
        // The table sends the focus back by this tag; from a field without one it goes to the
        // default tag, as the next test shows.
        setViewTag(form.field, 7);
        ASSERT_TRUE(test::showActive(form.window));
        if (c.selected >= 0)
            form.table->selectRow(c.selected);
        form.field->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return form.field->hasFocus(); }));
        QTest::keyClicks(form.field, u"rent"_s);
        QSignalSpy committed(form.field, &QLineEdit::editingFinished);

        if (c.step == Up)
            form.table->doMoveUp();
        else
            form.table->doMoveDown();

        EXPECT_EQ(selectedRowOf(*form.table), c.expected);
        EXPECT_EQ(committed.count(), 1); // the typed value went to its binding first
        // Right after the move the focus is still away from the field and comes back only once
        // events run, hence a plain check here and a wait below.
        EXPECT_FALSE(form.field->hasFocus());
        EXPECT_TRUE(processEventsUntil([&] { return form.field->hasFocus(); }));
    }
}

TEST(MVTableView, FocusWithoutATagGoesToTheFieldTagged1001)
{
    TableForm form(3);
    auto *untagged = new QLineEdit(&form.window);
    setViewTag(form.field, MVTableView::kDefaultFocusTag);
    ASSERT_TRUE(test::showActive(form.window));
    untagged->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return untagged->hasFocus(); }));

    form.table->doMoveDown();
    EXPECT_EQ(selectedRowOf(*form.table), 0);
    EXPECT_TRUE(processEventsUntil([&] { return form.field->hasFocus(); }));
}

class RecordingMenuDelegate : public QObject, public MVMenuDelegate
{
public:
    QMenu *menuForView(QWidget *, QContextMenuEvent *) override { return answer; }
    void updateMenuVisibility(QMenu *menu) override { updated.append(menu); }
    void didCloseMenu(QMenu *menu) override { closed.append(menu); }

    QMenu *answer = nullptr;
    QList<QMenu *> updated;
    QList<QMenu *> closed;
};

QStringList titlesOf(const QMenu &menu)
{
    QStringList titles;
    for (const QAction *action : menu.actions())
        titles.append(action->text());
    return titles;
}

QList<bool> checkMarksOf(const QMenu &menu)
{
    QList<bool> marks;
    for (const QAction *action : menu.actions())
        marks.append(action->isChecked());
    return marks;
}

TEST(MVTableView, HeaderMenuListsColumnsAndTogglesThem)
{
    MVTableView table;
    table.setModel(makeModel(2, &table));
    // A title set for the column wins over the model's header, so the menu lists Gross amount
    // where the model says Amount.
    table.setTableColumn(1, MVTableColumn{QString(), u"Gross amount"_s});
    RecordingMenuDelegate delegate;
    table.setMenuDelegate(&delegate);
    table.setColumnHidden(2, true);
    // Without this call there is no header menu, as the table at the end of the test shows.
    table.awakeFromNib();

    QMenu *menu = table.headerMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titlesOf(*menu), (QStringList{u"Title"_s, u"Gross amount"_s, u"Date"_s}));
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(checkMarksOf(*menu), (QList<bool>{true, true, false}));
    EXPECT_EQ(delegate.updated, QList<QMenu *>{menu});

    // Each action flips its own column: 0 goes from shown to hidden and 2 from hidden to shown, so
    // true, true, false becomes false, true, true.
    menu->actions()[0]->trigger();
    menu->actions()[2]->trigger();
    EXPECT_TRUE(table.isColumnHidden(0));
    EXPECT_FALSE(table.isColumnHidden(2));
    Q_EMIT menu->aboutToShow(); // the marks follow, every time the menu opens
    EXPECT_EQ(checkMarksOf(*menu), (QList<bool>{false, true, true}));
    Q_EMIT menu->aboutToHide();
    EXPECT_EQ(delegate.closed, QList<QMenu *>{menu});

    MVTableView madeInCode;
    madeInCode.setModel(makeModel(2, &madeInCode));
    EXPECT_EQ(madeInCode.headerMenu(), nullptr);
}

TEST(MVTableView, ContextMenuComesFromTheDelegateAndANullAnswerKeepsTheTablesMenu)
{
    TableForm form(3);
    ASSERT_TRUE(test::showActive(form.window));
    QMenu fromInterface, fromDelegate;
    fromInterface.addAction(u"Show in folder"_s);
    fromDelegate.addAction(u"Export"_s);
    RecordingMenuDelegate delegate;
    form.table->setMenu(&fromInterface);
    form.table->setMenuDelegate(&delegate);

    // visualRect() gives viewport coordinates, which suit an event sent to the viewport.
    // sendEvent() delivers before it returns, so menu() and clickedRow() can be checked at once,
    // while the popup itself is awaited through the event loop.
    const auto rightClickRow = [&](int row) {
        const QPoint position = form.table->visualRect(form.table->model()->index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, form.table->viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(form.table->viewport(), &event);
    };

    // `answer` is still null, so the menu set on the table is used, and the delegate is told of
    // its update and closing all the same.
    rightClickRow(1);
    EXPECT_EQ(form.table->menu(), &fromInterface);
    EXPECT_EQ(form.table->clickedRow(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return fromInterface.isVisible(); }));
    fromInterface.close();
    EXPECT_EQ(delegate.closed, QList<QMenu *>{&fromInterface});

    delegate.answer = &fromDelegate;
    rightClickRow(2);
    EXPECT_EQ(form.table->menu(), &fromDelegate);
    EXPECT_EQ(delegate.updated, (QList<QMenu *>{&fromInterface, &fromDelegate}));
    EXPECT_TRUE(processEventsUntil([&] { return fromDelegate.isVisible(); }));
    fromDelegate.close();
}

// A model that fails to find its items while `failing` is set, as a model
// can when a press lands on a record that has just gone away.
class FailingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // A view looks up the item under the mouse through this virtual call, so throwing here raises
    // the exception in the middle of the table's press handling.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        if (failing)
            throw std::runtime_error("record gone");
        return QStandardItemModel::index(row, column, parent);
    }
    bool failing = false;
};

TEST(MVTableView, AnExceptionWhileHandlingAPressIsLoggedAndTheTableStaysUsable)
{
    MVTableView table;
    auto *model = new FailingModel(3, 1, &table);
    table.setModel(model);
    table.resize(300, 200);
    table.show();
    test::LogRecorder recorder;
    // Worked out before the model starts failing, because finding the rectangle needs index() too.
    const QPoint row1 = table.visualRect(model->index(1, 0)).center();

    model->failing = true;
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, row1);
    model->failing = false;
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, row1);
    EXPECT_EQ(recorder.count(MxLogLevel_warning, u"Table mouseDown failed with exception, drag cancelled: "_s), 1);

    // A full click afterwards selects row 1, so the failed press left nothing behind that blocks
    // the next one.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, row1);
    EXPECT_EQ(selectedRowOf(table), 1);
}

TEST(MVTableView, HeaderShowsANamedImageInPlaceOfTheTitle)
{
    MVTableView table;
    table.setModel(makeModel(4, &table));
    table.resize(420, 200);
    table.show();
    const QImage plain = table.horizontalHeader()->grab().toImage();

    table.setTableColumn(0, MVTableColumn{u"no.such.image"_s, QString()});
    // An image name that finds nothing must leave the header pixel for pixel as it was, with the
    // model's title still drawn.
    EXPECT_EQ(table.horizontalHeader()->grab().toImage(), plain);

    table.setTableColumn(2, MVTableColumn{u"document.fill"_s, QString()});
    table.selectRow(1);
    EXPECT_NE(table.horizontalHeader()->grab().toImage(), plain);
    EXPECT_TRUE(test::writeTestImage(table, u"table-view"_s));
}

} // namespace
} // namespace kelvara
