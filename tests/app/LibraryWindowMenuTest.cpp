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
#include <QMenu>
#include <QMenuBar>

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
