/*
 * Tests the library's window together with its controller: its frame on the first and later runs,
 * the toolbar and search field, the keyboard's way through it, drops, and closing. Most tests
 * build a fresh window and show it; those that need the toolbar also finish the loading, by the
 * startup notification or by a direct call, because there is no toolbar before that. User
 * defaults, the notification centre and the clipboard are shared by the whole process, so what one
 * test leaves there can change the next. Focus and library state settle through the event loop, so
 * the tests wait for them.
 */
#include "gui/window/MVKelvaraWindowController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/MVMainSplitViewController.h"
#include "gui/window/MVSelectedDocumentProviding.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace kelvara {
namespace {

// Asked from the controller, so the tests clear and write the same entry that it reads.
const QString kFrameKey = MVKelvaraWindowController::frameDefaultsKey(MVKelvaraWindowController::defaultFrameAutosaveName());

// Counts the notifications of one name while it lives.
struct NotificationCount
{
    // The handler keeps this object's address, so the object must stay where it was built. The
    // tests read the count right after an action, with no turn of the event loop between, which
    // needs delivery during the post itself.
    explicit NotificationCount(const QString &name)
        : token(NotificationCenter::defaultCenter().addObserver(
              name, nullptr, NotificationCenter::Delivery::Posting, [this](const Notification &notification) {
                  ++count;
                  last = notification;
              }))
    {
    }
    // Without this the centre would go on calling a handler whose object is gone.
    ~NotificationCount() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    Notification last;
    // Declared last, so count and last are initialised before the observer is registered and can
    // be called.
    NotificationToken token;
};

TEST(LibraryWindowController, TheFirstFrameTakesNineTenthsOfTheScreenAtMost2000By1300Centred)
{
    // Each side is nine tenths of the area, cut to the limit, raised to the window's own size and
    // cut to the area again. On the large screen 2560 gives 2304, cut to 2000, and 1415 gives
    // 1273.5. With the larger window 1200 gives 1080, raised to 1100, and 800 gives 720, raised to
    // 760. On the smallest screen 900 is raised to 1100 and then cut to 1000.
    const struct {
        const char *name;
        // The area's origin counts when the frame is centred: for the area at (100, 25), x is 100
        // + (1440 - 1296) / 2 = 172 and y is 25 + (875 - 787.5) / 2 = 68.75.
        QRectF visible;
        QSizeF size;
        QRectF expected;
    } cases[] = {
        {"large screen: the limit of 2000 wide", {0, 0, 2560, 1415}, {1100, 700}, {280, 70.75, 2000, 1273.5}},
        {"laptop screen", {0, 0, 1440, 875}, {1100, 700}, {72, 43.75, 1296, 787.5}},
        {"the window's own size when larger", {0, 0, 1200, 800}, {1100, 760}, {50, 20, 1100, 760}},
        {"never more than the screen", {0, 0, 1000, 600}, {1100, 700}, {0, 0, 1000, 600}},
        {"an area that does not start at the origin", {100, 25, 1440, 875}, {1100, 700}, {172, 68.75, 1296, 787.5}},
        {"a tall screen: the limit of 1300 high", {0, 0, 2000, 2000}, {1100, 700}, {100, 350, 1800, 1300}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MVKelvaraWindowController::firstRunFrame(c.visible, c.size), c.expected);
    }
}

TEST(LibraryWindowController, SizesTheWindowOnTheFirstRunOnlyAndKeepsTheSavedFrame)
{
    // A frame left by another test would make this a later run, and the window would not be sized.
    UserDefaults::standard().remove(kFrameKey);
    {
        test::LogRecorder logs;
        test::LibraryWindow first(QRectF(0, 0, 2560, 1415));
        EXPECT_TRUE(logs.contains(QStringLiteral("#win First run, sized the window to 2000x1273")));
        EXPECT_EQ(first.window->width(), 2000);
        // The frame is 1273.5 high, but a widget has whole pixels. The log line shows the fraction
        // cut off; the check here accepts rounding either way.
        EXPECT_NEAR(first.window->height(), 1273.5, 1);
        // A frame unlike the first run's, so the second window shows whether it was restored or
        // sized anew.
        first.window->setGeometry(40, 50, 900, 600);
        first.controller->saveFrame();
    }
    test::LogRecorder logs;
    test::LibraryWindow second(QRectF(0, 0, 2560, 1415));
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#win First run")), 0);
    EXPECT_EQ(second.window->geometry(), QRect(40, 50, 900, 600));

    // Without an autosave name there is no first run.
    UserDefaults::standard().remove(kFrameKey);
    // The saved frame is gone, so the empty name is all that holds the sizing back; with the name
    // set again, the same call makes the window 2000 wide.
    second.controller->setFrameAutosaveName(QString());
    second.controller->sizeWindowOnFirstRun();
    EXPECT_EQ(second.window->geometry(), QRect(40, 50, 900, 600));
    second.controller->setFrameAutosaveName(MVKelvaraWindowController::defaultFrameAutosaveName());
    second.controller->sizeWindowOnFirstRun();
    EXPECT_EQ(second.window->width(), 2000);
    UserDefaults::standard().remove(kFrameKey);
}

TEST(LibraryWindowController, ASavedFrameIsRestoredInsideTheScreensAvailableArea)
{
    // The area starts at y 25 and ends at x 1280 and y 800. A saved frame is first shrunk to fit,
    // then moved in: 800 by 500 at (900, 600) goes to x = 1280 - 800 = 480 and y = 800 - 500 =
    // 300.
    const QRectF area(0, 25, 1280, 775);
    const struct {
        const char *name;
        // Stored as text in the order x, y, width, height.
        const char *saved;
        QRect expected;
    } cases[] = {
        {"inside: as saved", "40 50 900 600", {40, 50, 900, 600}},
        {"saved at a larger scale: shrunk to the area", "100 80 1920 1200", {0, 25, 1280, 775}},
        {"past the right and bottom edges: moved in", "900 600 800 500", {480, 300, 800, 500}},
        {"above and left of the area: moved in", "-300 -40 800 500", {0, 25, 800, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be written before the window is built, because the frame is restored while the
        // fixture is constructed.
        UserDefaults::standard().setValue(kFrameKey, QString::fromUtf8(c.saved));
        test::LibraryWindow libraryWindow(area);
        EXPECT_EQ(libraryWindow.window->geometry(), c.expected);
    }
    UserDefaults::standard().remove(kFrameKey);
}

TEST(LibraryWindowController, AfterLoadingShowsTheMainViewOnceAndTheToolbarWithItsSearchField)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.showActive();
    EXPECT_EQ(libraryWindow.controller->toolbar(), nullptr);
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync));
    ASSERT_NE(libraryWindow.controller->toolbar(), nullptr);
    MxViewControllerBase *main = libraryWindow.controller->mainView()->viewController();
    ASSERT_NE(main, nullptr);
    // A second announcement must change nothing: the main view keeps the same controller and the
    // window its one toolbar.
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync));
    EXPECT_EQ(libraryWindow.controller->mainView()->viewController(), main);
    EXPECT_EQ(libraryWindow.window->findChildren<QToolBar *>().size(), 1);
    // The toolbar's items follow the library: not ready, no import.
    for (QAction *item : libraryWindow.controller->toolbar()->actions()) {
        if (item->objectName() == QLatin1String("doImportMenu:")) {
            EXPECT_FALSE(item->isEnabled());
        }
    }
    // A QMainWindow's context menu lists this action for its toolbars; while it is invisible, the
    // toolbar cannot be switched off from there.
    EXPECT_FALSE(libraryWindow.controller->toolbar()->toggleViewAction()->isVisible());
    // ... and are validated again when its state changes.
    libraryWindow.library->setLibraryState(LibraryState::initializing);
    libraryWindow.library->setLibraryState(LibraryState::ready);
    // Looks at the items whose object name ends in a colon, as command selectors do, and passes
    // over the others. The wait allows for a validation that comes after setLibraryState has
    // returned.
    EXPECT_TRUE(test::processEventsUntil([&] {
        const QList<QAction *> items = libraryWindow.controller->toolbar()->actions();
        return std::all_of(items.begin(), items.end(),
                           [](QAction *item) { return !item->objectName().endsWith(u':') || item->isEnabled(); });
    }));
    EXPECT_TRUE(libraryWindow.controller->toolbar()->isVisible());
    test::processPostedEvents(); // lays out what changed
    EXPECT_TRUE(test::writeTestImage(*libraryWindow.window, QStringLiteral("library-window-empty")));
}

// A main view's controller whose list has a selection.
class SelectingMainView : public MxViewControllerBase, public MVSelectedDocumentProviding
{
public:
    // Empty while nothing is selected; the test sets the member directly in place of a real list.
    std::optional<QString> selectedDocumentUID() const override { return selected; }
    std::optional<QString> selected;
};

// The scanner asks the library's window for the selected document, to which
// it appends scanned pages: the window answers what its main view's list
// has selected, and nothing before that view shows.
TEST(LibraryWindowController, AnswersTheDocumentSelectedInItsMainView)
{
    test::LibraryWindow libraryWindow;
    LibraryWindowController &window = *libraryWindow.controller;
    EXPECT_EQ(window.selectedDocumentUID(), std::nullopt);
    auto *main = new SelectingMainView;
    libraryWindow.controller->mainView()->setViewController(main);
    // A main view that provides a selection but has none gives the same answer as no main view at
    // all.
    EXPECT_EQ(window.selectedDocumentUID(), std::nullopt);
    main->selected = QStringLiteral("d7");
    EXPECT_EQ(window.selectedDocumentUID(), QStringLiteral("d7"));
    // With the controller taken out, its last selection, d7, must not linger in the window's
    // answer.
    libraryWindow.controller->mainView()->setViewController(nullptr);
    EXPECT_EQ(window.selectedDocumentUID(), std::nullopt);
}

TEST(LibraryWindowController, UnderTheGlassStyleTheSplitLayoutKeepsItsPaneLimitsAndItsDivider)
{
    const QString key = QStringLiteral("MVMainViewController");
    UserDefaults::standard().remove(key);
    forceLiquidGlassUI(true);
    // A failed ASSERT leaves the test early; the destructor still takes the forced style back, so
    // it does not reach the tests that follow.
    struct Restore
    {
        ~Restore() { forceLiquidGlassUI(std::nullopt); }
    } restore;
    // Lives outside the block below, because the second window is compared with it after the first
    // one is gone.
    int movedSidebar = 0;
    {
        test::LibraryWindow libraryWindow;
        libraryWindow.window->resize(1100, 700);
        libraryWindow.showActive();
        NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync));
        auto *split = dynamic_cast<MVMainSplitViewController *>(libraryWindow.controller->mainView()->viewController());
        ASSERT_NE(split, nullptr);
        QSplitter *panes = split->splitter();
        EXPECT_EQ(split->sidebarPane()->minimumWidth(), 200);
        EXPECT_EQ(split->sidebarPane()->maximumWidth(), 400);
        EXPECT_EQ(split->contentPane()->minimumWidth(), 400);
        EXPECT_FALSE(panes->childrenCollapsible());

        // Dragging the divider keeps its place for the next window.
        QSplitterHandle *handle = panes->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(60, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(60, 0));
        // Read back and not computed from the 60 pixels dragged, since the pane's limits of 200
        // and 400 also have a say in the width.
        movedSidebar = panes->sizes().first();
        EXPECT_GT(movedSidebar, 200);
        EXPECT_EQ(UserDefaults::standard().value(key).toList().value(0).toInt(), movedSidebar);

        // Hiding the window takes the split controller out of the targets and showing it puts it
        // back. The second round would reveal an entry that was added twice or not removed.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            libraryWindow.window->hide();
            EXPECT_FALSE(libraryWindow.window->supplementalTargets().contains(split));
            libraryWindow.window->show();
            EXPECT_EQ(libraryWindow.window->supplementalTargets().count(split), 1);
        }
        EXPECT_TRUE(test::writeTestImage(*libraryWindow.window, QStringLiteral("split-layout")));
    }
    test::LibraryWindow again;
    // The same size as the first window, so that the saved widths need no scaling and can be
    // compared exactly.
    again.window->resize(1100, 700);
    again.showActive();
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync));
    auto *split = dynamic_cast<MVMainSplitViewController *>(again.controller->mainView()->viewController());
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->splitter()->sizes().first(), movedSidebar);
    UserDefaults::standard().remove(key);
}

TEST(LibraryWindowController, UpAndDownInTheSearchFieldMoveTheVisibleListWhileTheFieldKeepsTheFocus)
{
    test::LibraryWindow libraryWindow;
    QStringList log;
    // Stands in for the document list: it takes the two commands and logs them, so the test sees
    // where the field's arrow keys end up.
    auto *list = new test::RecordingTargetWidget(QStringLiteral("list"),
                                                 {Command::MoveUp, Command::MoveDown}, log,
                                                 libraryWindow.window->mainView());
    libraryWindow.window->addSupplementalTarget(list);
    libraryWindow.controller->finishLoading();
    libraryWindow.showActive();
    QLineEdit *field = libraryWindow.controller->searchField();
    ASSERT_NE(field, nullptr);
    // The command itself brings the focus to the field; the test does not set it by hand.
    EXPECT_TRUE(CommandRouter::send(Command::ShowSearch, {}, libraryWindow.window));
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));

    QTest::keyClicks(field, QStringLiteral("hotel"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(log, (QStringList{QStringLiteral("list doMoveDown:"), QStringLiteral("list doMoveDown:"),
                                QStringLiteral("list doMoveUp:")}));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("hotel"));
    // The cursor still stands behind the five letters of "hotel", so the arrow keys did not move
    // it.
    EXPECT_EQ(field->cursorPosition(), 5);
    EXPECT_EQ(libraryWindow.controller->searchString(), QStringLiteral("hotel"));

    // A search text set elsewhere reaches the field with the library's announcement.
    libraryWindow.controller->commands().setSearchString(QStringLiteral("taxi"));
    NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString));
    EXPECT_EQ(field->text(), QStringLiteral("taxi"));

    // Without a visible list the controller ends the road silently.
    list->hide();
    log.clear();
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(field->hasFocus());
}

// The document list's table, stepped by the window's Up and Down commands.
class SteppingList : public MVTableView, public CommandTarget
{
public:
    using MVTableView::MVTableView;
    // The router asks this before it performs anything, so every other command goes past the list
    // to the next target.
    bool answersCommand(Command command) const override
    {
        return command == Command::MoveUp || command == Command::MoveDown;
    }
    // Whatever is not MoveUp is taken as down, which relies on answersCommand letting just the two
    // through.
    void performCommand(Command command, const QVariant &) override
    {
        if (command == Command::MoveUp)
            doMoveUp();
        else
            doMoveDown();
    }
};

// The list commits what is being typed as it steps, then gives the focus
// back: the search field keeps it, so typing goes on there.
TEST(LibraryWindowController, DownInTheSearchFieldStepsTheListAndTheFieldHasTheFocusAgain)
{
    test::LibraryWindow libraryWindow;
    auto *list = new SteppingList(libraryWindow.window->mainView());
    QStandardItemModel documents(3, 1);
    list->setModel(&documents);
    libraryWindow.window->addSupplementalTarget(list);
    libraryWindow.controller->finishLoading();
    libraryWindow.showActive();
    QLineEdit *field = libraryWindow.controller->searchField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("ferry"));

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);

    EXPECT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    // Nothing is selected at the start, so the first Down selects row 0 and the second row 1.
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{documents.index(1, 0)});
    // The new letters join the old ones, so the field got the focus back without its text
    // selected; a selection would have been replaced by " boat".
    QTest::keyClicks(field, QStringLiteral(" boat"));
    EXPECT_EQ(field->text(), QStringLiteral("ferry boat"));
}

// Saving (Ctrl+S, or an import that ends while the user types) commits what
// is being typed and leaves the keyboard in the field, where the next keys go.
TEST(LibraryWindowController, EndingTheEditingCommitsAndLeavesTheKeyboardInTheField)
{
    test::LibraryWindow libraryWindow;
    auto *field = new QLineEdit(libraryWindow.window->mainView());
    libraryWindow.showActive();
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("Ferry"));
    // Set up after the typing, so it counts just what endEditing causes. QLineEdit emits
    // editingFinished when it loses the focus, and one signal means one commit although the focus
    // is back at the end.
    QSignalSpy committed(field, &QLineEdit::editingFinished);

    libraryWindow.controller->endEditing();

    EXPECT_EQ(committed.count(), 1);
    EXPECT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    // Goes on behind "Ferry", which shows that the text was neither cleared nor left selected.
    QTest::keyClicks(field, QStringLiteral(" tickets"));
    EXPECT_EQ(field->text(), QStringLiteral("Ferry tickets"));
}

TEST(LibraryWindowController, SearchUsingTheClipboardSelectsAllAndSearchesItsText)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.controller->finishLoading();
    libraryWindow.showActive();
    libraryWindow.controller->setSearchString(QStringLiteral("before"));
    // Observes from here on, after the loading, so that a selection posted while the window was
    // set up is not counted.
    NotificationCount selections{QString(mx_shouldSelectTreeNode)};

    // An empty clipboard still selects the node "all", but must leave the earlier search text
    // alone.
    QGuiApplication::clipboard()->clear();
    libraryWindow.controller->performCommand(Command::ShowSearchUsingClipboard, {});
    EXPECT_EQ(selections.count, 1);
    EXPECT_EQ(selections.last.userInfo.value(QStringLiteral("node")).toString(), QStringLiteral("all"));
    EXPECT_EQ(libraryWindow.controller->searchString(), QStringLiteral("before"));

    QGuiApplication::clipboard()->setText(QStringLiteral("Taxi 12,50"));
    libraryWindow.controller->performCommand(Command::ShowSearchUsingClipboard, {});
    EXPECT_EQ(selections.count, 2);
    EXPECT_EQ(libraryWindow.controller->searchString(), QStringLiteral("Taxi 12,50"));
    EXPECT_EQ(libraryWindow.controller->searchField()->text(), QStringLiteral("Taxi 12,50"));
    EXPECT_TRUE(test::processEventsUntil([&] { return libraryWindow.controller->searchField()->hasFocus(); }));
    // The clipboard outlives the window, and a later test may look at it.
    QGuiApplication::clipboard()->clear();
}

TEST(LibraryWindowController, TheToolbarsImportItemPopsUpTheImportMenuUnderItself)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.controller->finishLoading();
    libraryWindow.showActive();
    // The import item is enabled only with a ready library, and a disabled QAction ignores
    // trigger().
    libraryWindow.library->setLibraryState(LibraryState::initializing);
    libraryWindow.library->setLibraryState(LibraryState::ready);
    ASSERT_TRUE(test::processEventsUntil([&] { return libraryWindow.library->isReady(); }));
    // Leaves nothing to paste, which is why the menu's second item is expected to be disabled.
    QGuiApplication::clipboard()->clear();
    QToolBar *toolbar = libraryWindow.controller->toolbar();
    ASSERT_NE(toolbar, nullptr);
    QAction *importItem = nullptr;
    for (QAction *item : toolbar->actions()) {
        if (item->objectName() == QLatin1String("doImportMenu:"))
            importItem = item;
    }
    ASSERT_NE(importItem, nullptr);
    // The library can be ready before the toolbar has been validated again, so the item gets a
    // wait of its own.
    ASSERT_TRUE(test::processEventsUntil([&] { return importItem->isEnabled(); }));

    importItem->trigger();
    QMenu *menu = nullptr;
    // The menu may open on a later turn of the event loop. It is looked up as the active popup,
    // since the controller hands out no pointer to it here.
    ASSERT_TRUE(test::processEventsUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    const QWidget *button = toolbar->widgetForAction(importItem);
    // The menu's top left corner meets the button's bottom left corner, in screen coordinates.
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
    const struct {
        const char *selector;
        const char *title;
        bool enabled;
    } items[] = {
        {"doImport:", "Import Files...", true},
        {"paste:", "Import Clipboard", false}, // nothing on the clipboard
        {"doOpenImportHelpPage:", "How to Import Documents", true},
    };
    // Checks that the entries are complete and in order, without separators; the loop further down
    // finds each one by its selector and so says nothing about the order.
    QStringList selectors;
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator())
            selectors.append(item->objectName());
    }
    EXPECT_EQ(selectors, (QStringList{QStringLiteral("doImport:"), QStringLiteral("paste:"),
                                      QStringLiteral("doOpenImportHelpPage:")}));
    for (const auto &c : items) {
        SCOPED_TRACE(c.selector);
        for (QAction *item : menu->actions()) {
            if (item->objectName() != QLatin1String(c.selector))
                continue;
            EXPECT_EQ(item->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(item->isEnabled(), c.enabled);
        }
    }
    EXPECT_TRUE(test::writeTestImage(*menu, QStringLiteral("library-window-import-menu")));
    // An open popup would remain the application's active popup and take the input meant for other
    // widgets.
    menu->hide();
}

TEST(LibraryWindow, ReadsWhatThePasteboardReaderTakesAndRefusesOtherDrops)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.showActive();
    // Builds the data of one drag from pairs of MIME type and bytes, so a row can offer several
    // formats at once.
    const auto data = [](std::initializer_list<std::pair<const char *, QByteArray>> formats) {
        auto mime = std::make_unique<QMimeData>();
        for (const auto &[type, bytes] : formats)
            mime->setData(QString::fromUtf8(type), bytes);
        return mime;
    };
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> data;
        bool accepted;
        // Data is noted with its type and its bytes in hexadecimal: "%PDF" is 25 50 44 46 and
        // "jpg" is 6a 70 67. The row with two formats expects the PDF alone, though the image was
        // put in first.
        QStringList imported; // the import module's calls
    } cases[] = {
        {"files", data({{"text/uri-list", "file:///tmp/a.pdf\r\nfile:///tmp/b.png\r\n"}}), true,
         {QStringLiteral("files /tmp/a.pdf"), QStringLiteral("files /tmp/b.png")}},
        {"a PDF before an image", data({{"image/png", "png"}, {"application/pdf", "%PDF"}}), true,
         {QStringLiteral("data com.adobe.pdf 25504446")}},
        {"an image", data({{"image/jpeg", "jpg"}}), true, {QStringLiteral("data public.jpeg 6a7067")}},
        {"a web address", data({{"text/uri-list", "https://example.com/a.pdf\r\n"}}), true,
         {QStringLiteral("files https://example.com/a.pdf")}},
        {"text", data({{"text/plain", "hello"}}), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogRecorder logs;
        {
            // One window and one import module serve all rows, so the calls of the row before are
            // cleared, under the lock that guards them.
            std::lock_guard locker(libraryWindow.importModule->lock);
            libraryWindow.importModule->calls.clear();
        }
        const QPoint centre = libraryWindow.window->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(libraryWindow.window, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        // The log line must appear exactly when the drop is refused: a missing line fails a
        // refused row, an extra one fails an accepted row.
        EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Unsupported pasteboard types: (\"")) > 0, !c.accepted);
        if (c.accepted) {
            // The drag offers copying and moving. Answering with a move could lead the source to
            // remove its files.
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }
        // Sent for refused rows too, where the drop must import nothing even though it arrives
        // after a refused enter.
        QDropEvent drop(QPointF(centre), Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(libraryWindow.window, &drop);
        EXPECT_EQ(libraryWindow.importModule->callsNow(), c.imported);
    }
}

TEST(LibraryWindow, EachChangeOfTheModifierKeysPostsOnce)
{
    test::LibraryWindow libraryWindow;
    auto *field = new QLineEdit(libraryWindow.window->mainView());
    libraryWindow.showActive();
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    NotificationCount changes{QString(mx_shouldUpdateConfirmButton)};
    QTest::keyPress(field, Qt::Key_Alt);
    EXPECT_EQ(changes.count, 1);
    // Alt down, Shift down, Shift up and Alt up are four changes, so the count goes from 1 to 4
    // over the next three events.
    QTest::keyPress(field, Qt::Key_Shift, Qt::AltModifier);
    QTest::keyRelease(field, Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyRelease(field, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(changes.count, 4);
    QTest::keyClick(field, Qt::Key_A); // not a modifier
    EXPECT_EQ(changes.count, 4);
}

// The keyboard's way through the window: Tab and Shift+Tab go from control
// to control, out of the list as out of any other, and leave the shown
// document selected; Ctrl+Tab and Ctrl+Shift+Tab go from pane to pane
// (sidebar, filter bar, list, detail), entering each at its first control.
TEST(LibraryWindow, TabGoesToTheNextControlAndCtrlTabToTheNextPane)
{
    // Each row gets a window of its own, so that neither focus nor selection carries over from the
    // row before.
    const struct {
        const char *name;
        const char *from;
        // Qt reports Tab pressed with Shift as Key_Backtab with the Shift modifier, so the
        // backward rows use that key.
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *to;
    } cases[] = {
        {"Tab out of the list", "list", Qt::Key_Tab, Qt::NoModifier, "title"},
        {"Shift+Tab out of the list", "list", Qt::Key_Backtab, Qt::ShiftModifier, "features"},
        {"Ctrl+Tab out of the list", "list", Qt::Key_Tab, Qt::ControlModifier, "title"},
        {"Ctrl+Shift+Tab out of the list", "list", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "period"},
        {"Tab within the detail pane", "title", Qt::Key_Tab, Qt::NoModifier, "date"},
        {"Ctrl+Tab past the rest of the detail pane", "title", Qt::Key_Tab, Qt::ControlModifier, "note"},
        {"Ctrl+Tab past the rest of the sidebar", "tree", Qt::Key_Tab, Qt::ControlModifier, "period"},
        {"Ctrl+Tab from the filter bar", "period", Qt::Key_Tab, Qt::ControlModifier, "list"},
        {"Ctrl+Shift+Tab to the sidebar's first control", "period", Qt::Key_Backtab,
         Qt::ControlModifier | Qt::ShiftModifier, "tree"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // sidebar | filter bar above (list | detail | notes)
        test::LibraryWindow libraryWindow;
        // The filter bar is a plain widget above the inner splitter and still counts as a pane of
        // its own, while list, detail and note are panes of the inner splitter. The names given
        // here are what the rows refer to.
        auto *layout = new QVBoxLayout(libraryWindow.window->mainView());
        auto *split = new QSplitter;
        layout->addWidget(split);
        const auto named = [](QWidget *widget, const char *name) {
            widget->setObjectName(QString::fromLatin1(name));
            return widget;
        };
        auto *sidebar = new QWidget;
        auto *sidebarLayout = new QVBoxLayout(sidebar);
        sidebarLayout->addWidget(named(new QLineEdit, "tree"));
        sidebarLayout->addWidget(named(new QLineEdit, "archived"));
        auto *content = new QWidget;
        auto *contentLayout = new QVBoxLayout(content);
        auto *filterBar = new QWidget;
        auto *filterLayout = new QHBoxLayout(filterBar);
        filterLayout->addWidget(named(new QLineEdit, "period"));
        filterLayout->addWidget(named(new QLineEdit, "features"));
        contentLayout->addWidget(filterBar);
        auto *listSplit = new QSplitter;
        contentLayout->addWidget(listSplit);
        // The helper returns a plain QWidget; the cast is sound because the object is created as
        // an MVTableView in the same expression.
        auto *list = static_cast<MVTableView *>(named(new MVTableView, "list"));
        auto *detail = new QWidget;
        auto *detailLayout = new QVBoxLayout(detail);
        detailLayout->addWidget(named(new QLineEdit, "title"));
        detailLayout->addWidget(named(new QLineEdit, "date"));
        listSplit->addWidget(list);
        listSplit->addWidget(detail);
        listSplit->addWidget(named(new QLineEdit, "note"));
        split->addWidget(sidebar);
        split->addWidget(content);
        QStandardItemModel documents(3, 1);
        list->setModel(&documents);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        libraryWindow.showActive();
        // The middle one of three rows is selected, so a key that stepped the list up or down,
        // instead of leaving it, would show in the last check.
        list->selectionModel()->setCurrentIndex(documents.index(1, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto *from = libraryWindow.window->findChild<QWidget *>(QString::fromLatin1(c.from));
        from->setFocus();
        ASSERT_TRUE(test::processEventsUntil([&] { return from->hasFocus(); }));

        QTest::keyClick(from, c.key, c.modifiers);

        auto *expected = libraryWindow.window->findChild<QWidget *>(QString::fromLatin1(c.to));
        // On failure the message names the widget that has the focus instead, or nothing when no
        // widget has it.
        EXPECT_TRUE(test::processEventsUntil([&] { return expected->hasFocus(); }))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
        EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{documents.index(1, 0)});
    }
}

TEST(LibraryWindow, ClosingCommitsTheEditFirstAndLetsGoOfTargetsAndMainView)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.controller->finishLoading();
    auto *field = new QLineEdit(libraryWindow.window->mainView());
    int commits = 0;
    QObject::connect(field, &QLineEdit::editingFinished, field, [&commits] { ++commits; });
    QStringList log;
    // Takes no commands; it is there to be found in the window's targets before closing and
    // missing from them after.
    auto *target = new test::RecordingTargetWidget(QStringLiteral("t"), {}, log, libraryWindow.window->mainView());
    libraryWindow.window->addSupplementalTarget(target);
    libraryWindow.showActive();
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("12,50"));

    libraryWindow.window->close();
    // Typing alone does not emit editingFinished, so the one commit comes from closing the window.
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(libraryWindow.window->supplementalTargets().isEmpty());
    EXPECT_EQ(libraryWindow.window->mainView()->viewController(), nullptr);
}

TEST(LibraryWindow, TheCloseButtonClosesTheLibraryButNotWhileAnImportRuns)
{
    test::LibraryWindow libraryWindow;
    libraryWindow.showActive();
    // Imitates the user's click: a close event marked as spontaneous. The close() call in the test
    // before sends one without the mark, and there the window lets go of its contents at once.
    const auto pressCloseButton = [&libraryWindow] {
        QCloseEvent press;
        // As the window system sends it (sendEvent() would take that back).
        QSpontaneKeyEvent::setSpontaneous(&press);
        qApp->notify(libraryWindow.window, &press);
    };
    // Holds the import operation until the test lets it go, so the first press is certain to meet
    // a running import. A shared future can be copied along with the block, which a plain future
    // cannot.
    std::promise<void> release;
    libraryWindow.importModule->queue.addOperation(
        std::make_shared<BlockOperation>([done = release.get_future().share()] { done.wait(); }));
    test::LogRecorder logs;
    pressCloseButton();
    // The refusal is seen through the log, by its localized text. The window stays and the library
    // has not begun to close.
    EXPECT_TRUE(test::processEventsUntil([&] { return logs.contains(lc(QStringLiteral("l.closeButImport"))); }));
    EXPECT_TRUE(libraryWindow.window->isVisible());
    EXPECT_FALSE(libraryWindow.library->isClosing());

    release.set_value();
    // Waits for the operation to end; otherwise the second press could still find the import
    // running and be refused again.
    libraryWindow.importModule->queue.waitUntilAllOperationsAreFinished();
    // Closing may delete the window, so a guarded pointer is used; at the end a null pointer
    // counts as closed, just as a hidden window does.
    const QPointer<MVKelvaraWindow> window = libraryWindow.window;
    pressCloseButton();
    EXPECT_TRUE(window && window->isVisible()); // the library closes it, on a later turn
    EXPECT_TRUE(test::processEventsUntil([&] { return libraryWindow.library->libraryState() == LibraryState::closed; }));
    EXPECT_TRUE(!window || !window->isVisible());
}

TEST(LibraryWindow, WithoutAControllerTheWindowNamesNoLibrary)
{
    MVKelvaraWindow window;
    test::LogRecorder logs;
    EXPECT_EQ(window.library(), nullptr);
    // The message goes on with the window's address, which differs from run to run, so the text
    // stops at 0x. The count is taken before library() is called again below, where it may warn
    // once more.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("No window controller found for <MVKelvaraWindow: 0x")), 1);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    // A local file is something the reader takes when there is a library, so the refusal here
    // comes from the missing library and not from the data.
    EXPECT_FALSE(PasteboardHelper::shared().read(files, window.library(), std::nullopt, true));
}

} // namespace
} // namespace kelvara
