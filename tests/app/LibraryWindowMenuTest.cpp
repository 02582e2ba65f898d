// The application's menus in a library window, and the services the launch
// gives the value transformers.
#include "app/ApplicationMenu.h"
#include "app/LaunchTransformerServices.h"

#include "core/foundation/types/ValueTransformerServices.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxView.h"
#include "gui/ui/MxViewControllerBase.h"
#include "gui/window/MVKelvaraWindow.h"
#include "support/Waiting.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// A view of the window that answers "doShowSearch:" and notes it.
class SearchingView : public QWidget, public CommandTarget
{
public:
    using QWidget::QWidget;
    bool answersCommand(Command command) const override { return command == Command::ShowSearch; }
    void performCommand(Command, const QVariant &) override { ++searches; }
    int searches = 0;
};

QAction *menuItem(QMenuBar &bar, const QString &selector, QMenu **menu = nullptr)
{
    for (QAction *title : bar.actions()) {
        for (QAction *item : title->menu()->actions()) {
            if (item->objectName() == selector) {
                if (menu)
                    *menu = title->menu();
                return item;
            }
        }
    }
    return nullptr;
}

TEST(ApplicationMenu, ALibraryWindowsMenusAreValidatedByItsTargetsWhenTheyOpen)
{
    MVKelvaraWindow window;
    int helps = 0;
    ApplicationMenu::fill(window.menuBar(), {{Command::ShowHelp, [&helps] { ++helps; }}}, {},
                          ApplicationMenu::MenuScope::libraryWindow);
    auto *view = new SearchingView(window.mainView());
    window.addSupplementalTarget(view);
    window.show();

    QMenu *edit = nullptr;
    QAction *find = menuItem(*window.menuBar(), QStringLiteral("doShowSearch:"), &edit);
    ASSERT_NE(find, nullptr);
    Q_EMIT edit->aboutToShow();
    const struct {
        const char *selector;
        bool enabled;
        bool visible;
    } cases[] = {
        {"doShowSearch:", true, true},                // the visible view
        {"undo:", false, true},                       // no undo stack
        {"doShowSearchUsingClipboard:", false, true}, // no controller answers
        {"doShowHelp:", true, true},                  // the application's
        {"toggleToolbarShown:", false, false},        // never offered
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        QMenu *menu = nullptr;
        QAction *item = menuItem(*window.menuBar(), QString::fromUtf8(c.selector), &menu);
        ASSERT_NE(item, nullptr);
        Q_EMIT menu->aboutToShow();
        EXPECT_EQ(item->isVisible(), c.visible);
        EXPECT_EQ(item->isEnabled(), c.enabled);
    }
    find->trigger();
    menuItem(*window.menuBar(), QStringLiteral("doShowHelp:"))->trigger();
    EXPECT_EQ(view->searches, 1);
    EXPECT_EQ(helps, 1);

    // Once the view is gone the command has no target left.
    delete view;
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(find->isEnabled());
    find->trigger();
}

// A view of the window that shows documents: it answers the view mode and
// the sort commands, marks the mode it is in and the key it sorts by, and
// notes what it is sent.
class DocumentsView : public QWidget, public CommandTarget
{
public:
    using QWidget::QWidget;
    bool answersCommand(Command command) const override
    {
        return command == Command::UpdateViewMode || selectorOf(command).startsWith(QLatin1String("doSort"));
    }
    void validateCommand(Command command, CommandState &state) const override
    {
        if (command == Command::UpdateViewMode)
            state.checked = state.argument.isValid() && state.argument.toInt() == mode;
        else
            state.checked = selectorOf(command) == sortedBy;
    }
    void performCommand(Command command, const QVariant &argument) override
    {
        sent.append(selectorOf(command) + u' ' + argument.toString());
        if (command == Command::UpdateViewMode)
            mode = argument.toInt();
        else
            sortedBy = selectorOf(command);
    }
    int mode = 0;
    QString sortedBy = QStringLiteral("doSortByDate:");
    QStringList sent;
};

TEST(ApplicationMenu, TheViewMenuSwitchesTheViewModeAndSortsTheDocuments)
{
    MVKelvaraWindow window;
    ApplicationMenu::fill(window.menuBar(), {}, {}, ApplicationMenu::MenuScope::libraryWindow);
    auto *view = new DocumentsView(window.mainView());
    window.addSupplementalTarget(view);
    window.show();

    QMenu *viewMenu = nullptr;
    ASSERT_NE(menuItem(*window.menuBar(), QStringLiteral("toggleToolbarShown:"), &viewMenu), nullptr);
    Q_EMIT viewMenu->aboutToShow();
    QList<QAction *> modes;
    QMenu *sortMenu = nullptr;
    for (QAction *item : viewMenu->actions()) {
        if (item->objectName() == QLatin1String("doUpdateViewMode:"))
            modes.append(item);
        if (item->objectName() == QLatin1String(ApplicationMenu::kSortMenu))
            sortMenu = item->menu();
    }
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0]->data(), QVariant(0));
    EXPECT_EQ(modes[1]->data(), QVariant(1));
    EXPECT_TRUE(modes[0]->isChecked());
    EXPECT_FALSE(modes[1]->isChecked());
    modes[1]->trigger();
    Q_EMIT viewMenu->aboutToShow();
    EXPECT_FALSE(modes[0]->isChecked());
    EXPECT_TRUE(modes[1]->isChecked());

    ASSERT_NE(sortMenu, nullptr);
    QStringList sortItems;
    for (QAction *item : sortMenu->actions()) {
        if (!item->isSeparator())
            sortItems.append(item->objectName());
    }
    EXPECT_EQ(sortItems, (QStringList{QStringLiteral("doSortByDate:"), QStringLiteral("doSortByPaymentDate:"),
                                      QStringLiteral("doSortByGross:"), QStringLiteral("doSortByCurrency:"),
                                      QStringLiteral("doSortByProvider:"), QStringLiteral("doSortByCategory:"),
                                      QStringLiteral("doSortByUpdated:"), QStringLiteral("doSortAscending:"),
                                      QStringLiteral("doSortDescending:")}));
    Q_EMIT sortMenu->aboutToShow();
    QAction *byDate = menuItem(*window.menuBar(), QStringLiteral("doSortByDate:"));
    QAction *byGross = nullptr;
    for (QAction *item : sortMenu->actions()) {
        if (item->objectName() == QLatin1String("doSortByGross:"))
            byGross = item;
    }
    ASSERT_NE(byGross, nullptr);
    EXPECT_EQ(byDate, nullptr); // in the submenu, not in a menu of the bar
    EXPECT_TRUE(byGross->isEnabled());
    EXPECT_FALSE(byGross->isChecked());
    byGross->trigger();
    Q_EMIT sortMenu->aboutToShow();
    EXPECT_TRUE(byGross->isChecked());
    EXPECT_EQ(view->sent, (QStringList{QStringLiteral("doUpdateViewMode: 1"), QStringLiteral("doSortByGross: ")}));

    // Without a view that shows documents the items are disabled.
    delete view;
    Q_EMIT sortMenu->aboutToShow();
    EXPECT_FALSE(byGross->isEnabled());
}

// Every item of the menus, submenus included.
QList<QAction *> allItems(const QList<QAction *> &actions)
{
    QList<QAction *> items;
    for (QAction *action : actions) {
        if (QMenu *submenu = action->menu())
            items += allItems(submenu->actions());
        else if (!action->isSeparator())
            items.append(action);
    }
    return items;
}

// Shows `window` as the active window with `field` focused, as a user meets it.
void showWithFocusOn(QWidget &window, QWidget &field)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    field.setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field.hasFocus(); }));
}

TEST(ApplicationMenu, EveryShortcutBelongsToOneItemAndImportHasOne)
{
    // Every item of a library window's menus, each of the delegate's
    // commands offered.
    ApplicationMenu::Actions actions;
    for (const CommandInfo &info : allCommands())
        actions.insert(info.command, [] {});
    MVKelvaraWindow window;
    ApplicationMenu::fill(window.menuBar(), actions, {}, ApplicationMenu::MenuScope::libraryWindow);

    QHash<QKeySequence, QString> owners;
    for (QAction *item : allItems(window.menuBar()->actions())) {
        if (item->shortcut().isEmpty())
            continue;
        SCOPED_TRACE(item->objectName().toStdString());
        EXPECT_FALSE(owners.contains(item->shortcut())) << owners.value(item->shortcut()).toStdString();
        owners.insert(item->shortcut(), item->objectName());
    }
    // The keys the window keeps for moving the focus and opening the menus.
    for (const QKeySequence &kept : {QKeySequence(Qt::Key_F10), QKeySequence(Qt::CTRL | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}) {
        SCOPED_TRACE(kept.toString().toStdString());
        EXPECT_FALSE(owners.contains(kept));
    }
    const struct {
        const char *selector;
        QKeySequence shortcut;
    } expected[] = {
        {"doImport:", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"doOpenDocument:", QKeySequence::Open},
        {"doShowSearch:", QKeySequence::Find},
        {"doQuit:", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.selector);
        EXPECT_EQ(owners.key(QString::fromLatin1(e.selector)), e.shortcut);
    }
}

// From the keyboard alone: F10, or Alt pressed and let go by itself, opens the
// first menu; from there the arrow keys walk the menus.
TEST(ApplicationMenu, F10OrAltAloneOpensTheFirstMenu)
{
    enum class Press { f10, altAlone, altWithALetter, shiftF10 };
    const struct {
        const char *name;
        Press press;
        bool opens;
    } cases[] = {
        {"F10", Press::f10, true},
        {"Alt alone", Press::altAlone, true},
        {"Alt with a letter", Press::altWithALetter, false},
        {"Shift+F10", Press::shiftF10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MVKelvaraWindow window;
        ApplicationMenu::fill(window.menuBar(), {{Command::ShowHelp, [] {}}}, {},
                              ApplicationMenu::MenuScope::libraryWindow);
        auto *field = new QLineEdit(window.mainView());
        showWithFocusOn(window, *field);

        switch (c.press) {
        case Press::f10:
            QTest::keyClick(field, Qt::Key_F10);
            break;
        case Press::altAlone:
            QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(field, Qt::Key_Alt, Qt::AltModifier);
            break;
        case Press::altWithALetter:
            QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyClick(field, Qt::Key_B, Qt::AltModifier);
            QTest::keyRelease(field, Qt::Key_Alt, Qt::AltModifier);
            break;
        case Press::shiftF10:
            QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
            break;
        }

        QMenu *first = window.menuBar()->actions().constFirst()->menu();
        if (c.opens) {
            EXPECT_TRUE(test::processEventsUntil([&] { return QApplication::activePopupWidget() == first; }));
            EXPECT_EQ(window.menuBar()->activeAction(), first->menuAction());
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
}

// Walking from menu to menu the bar takes the window's focus; the window,
// active again after the menus (or their command's dialog) closed, hands the
// bar its focus. The keyboard goes back to the control it left; only the
// bar's own keyboard mode (Escape in a menu) keeps it on the bar.
TEST(ApplicationMenu, AfterTheMenusTheKeyboardIsBackWhereItWas)
{
    MVKelvaraWindow window;
    ApplicationMenu::fill(window.menuBar(), {{Command::ShowHelp, [] {}}}, {}, ApplicationMenu::MenuScope::libraryWindow);
    auto *field = new QLineEdit(window.mainView());
    showWithFocusOn(window, *field);

    window.menuBar()->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));

    window.menuBar()->setFocus(Qt::MenuBarFocusReason);
    test::processPostedEvents();
    EXPECT_TRUE(window.menuBar()->hasFocus());
}

// What a menu showed when it last opened is not what the command can do
// later: an item's shortcut works once its command can run, even though
// its menu showed it disabled.
TEST(ApplicationMenu, AShortcutWorksOnceItsCommandCanRunThoughItsMenuShowedItDisabled)
{
    MVKelvaraWindow window;
    ApplicationMenu::fill(window.menuBar(), {}, {}, ApplicationMenu::MenuScope::libraryWindow);
    auto *field = new QLineEdit(window.mainView());
    showWithFocusOn(window, *field);
    QMenu *edit = nullptr;
    QAction *find = menuItem(*window.menuBar(), QStringLiteral("doShowSearch:"), &edit);
    ASSERT_NE(find, nullptr);
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(find->isEnabled()); // no view answers it
    Q_EMIT edit->aboutToHide();

    auto *view = new SearchingView(window.mainView());
    window.addSupplementalTarget(view);
    view->show();
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(view->searches, 1);
}

TEST(LaunchTransformerServices, AnswerFromAnyThreadAndLeaveTheSharedOnesWhenGone)
{
    const QDateTime noon(QDate(2024, 4, 3), QTime(12, 0));
    {
        LaunchTransformerServices launch([noon] { return noon; });
        launch.install();
        const std::shared_ptr<const ValueTransformerServices> services = ValueTransformerServices::shared();
        ASSERT_EQ(services, launch.services());
        // Transformers run on any thread.
        const auto answersRight = [services] {
            return services->currentDate() == QDateTime(QDate(2024, 4, 3), QTime(12, 0)) && !services->isMonthFirst()
                   && services->currency() == QLatin1String("EUR") // no library open
                   && services->findCurrency(QStringLiteral("Total 12,50 \u20AC"), QStringLiteral("USD"))
                          == std::optional<QString>(QStringLiteral("EUR"))
                   && !services->findCurrency(QStringLiteral("Total 12,50"), QStringLiteral("USD"))
                   && services->findDate(QStringLiteral("Datum: 05.03.2024"), false).value_or(QDateTime()).date()
                          == QDate(2024, 3, 5)
                   && services->findDate(QStringLiteral("Date: 05/03/2024"), true).value_or(QDateTime()).date()
                          == QDate(2024, 5, 3)
                   && services->isValidIBAN(QStringLiteral("DE89370400440532013000"))
                   && !services->isValidIBAN(QStringLiteral("DE89370400440532013001"));
        };
        // Once on the main thread first, as in the program, where the text
        // libraries (ICU) have made their tables before any transformer runs.
        EXPECT_TRUE(answersRight());
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] { wrong += answersRight() ? 0 : 1; });
        launch.refresh(); // the main thread reads the library's date order meanwhile
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_FALSE(ValueTransformerServices::shared()->now);
}

} // namespace
} // namespace kelvara
