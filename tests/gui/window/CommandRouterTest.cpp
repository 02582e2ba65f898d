/*
 * Checks which object answers a command, whether the command is enabled there, and who performs
 * it. The fixture puts targets with overlapping command sets at different places around a real
 * window, so the object name that comes back shows which place won. Targets write what they
 * perform to one shared log, which tells a refused command from a performed one. The search starts
 * at the focus widget, so a test that depends on it waits for the focus first. The later tests tie
 * undo and redo to a stack of steps and validate a menu's items by their object names.
 */
#include "gui/window/CommandRouter.h"

#include "gui/ui/MxView.h"
#include "support/Waiting.h"
#include "WindowFixture.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::RecordingTarget;
using test::RecordingTargetWidget;

// A shown library window with a focus widget inside an ancestor, two
// supplemental targets of which one is hidden, and the application's target.
struct RoutedWindow
{
    // The command sets overlap: Flag is held by focus, ancestor and application, Share by ancestor
    // and supplemental, so the name found tells which of them was asked first.
    RoutedWindow()
    {
        libraryWindow.controller->setObjectName(QStringLiteral("controller"));
        libraryWindow.controller->libraryCommandTarget()->setObjectName(QStringLiteral("library"));
        MVKelvaraWindow *window = libraryWindow.window;
        window->setObjectName(QStringLiteral("window"));
        ancestor = new RecordingTargetWidget(QStringLiteral("ancestor"),
                                             {Command::Flag, Command::Share}, log, window->mainView());
        focus = new RecordingTargetWidget(QStringLiteral("focus"), {Command::Flag, Command::Undo},
                                          log, ancestor);
        hidden = new RecordingTargetWidget(QStringLiteral("hidden"), {Command::ZoomIn}, log, window->mainView());
        shown = new RecordingTargetWidget(QStringLiteral("supplemental"),
                                          {Command::Share, Command::ZoomIn, Command::MoveUp},
                                          log, window->mainView());
        // The hidden target is added first and takes ZoomIn as well, so a router that ignored
        // visibility would answer with it.
        window->addSupplementalTarget(hidden);
        window->addSupplementalTarget(shown);
        libraryWindow.showActive();
        hidden->hide();
        focus->setFocus();
        CommandRouter::setApplicationTarget(&application);
    }
    // The setter is static, so the pointer would outlast this object; it is taken back before the
    // member it points to is destroyed.
    ~RoutedWindow() { CommandRouter::setApplicationTarget(nullptr); }

    // Declared first, so it is destroyed after the window and the targets that write to it.
    QStringList log;
    test::LibraryWindow libraryWindow;
    RecordingTarget application{QStringLiteral("application"),
                                {Command::Flag, Command::ShowHelp, Command::Import},
                                log};
    // These widgets belong to their Qt parents inside the window; nothing here deletes them.
    RecordingTargetWidget *ancestor = nullptr;
    RecordingTargetWidget *focus = nullptr;
    RecordingTargetWidget *hidden = nullptr;
    RecordingTargetWidget *shown = nullptr;
};

TEST(CommandRouter, AsksFocusAncestorsVisibleTargetsWindowControllerLibraryThenApplication)
{
    RoutedWindow routed;
    ASSERT_TRUE(test::processEventsUntil([&] { return routed.focus->hasFocus(); }));
    // A target can be found and still be disabled: Import stops at the library, which is not
    // ready, although the application takes Import too.
    const struct {
        const char *name;
        Command command;
        const char *target; // the object name; null: no target
        bool enabled;
        bool hidden = false;
    } cases[] = {
        {"the focus widget first", Command::Flag, "focus", true},
        {"then its ancestors", Command::Share, "ancestor", true},
        {"a hidden supplemental target is passed by", Command::ZoomIn, "supplemental", true},
        {"a visible target before the controller", Command::MoveUp, "supplemental", true},
        {"the controller", Command::ShowSearch, "controller", true},
        {"the library, while it is not ready", Command::Import, "library", false},
        {"the library, what needs no ready library", Command::SearchHelp, "library", true},
        {"the application last", Command::ShowHelp, "application", true},
        {"nobody", Command::CreateNote, nullptr, false},
        {"undo without an undo stack, whatever the focus offers", Command::Undo, "focus", false},
        {"the toolbar command is never offered", Command::ToggleToolbarShown, nullptr, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QObject *target = CommandRouter::targetFor(c.command, routed.libraryWindow.window);
        // A missing target and a null expected name both become the empty string, so the row for
        // nobody needs no branch of its own.
        EXPECT_EQ(target ? target->objectName().toStdString() : std::string(), c.target ? c.target : "");
        const CommandState state = CommandRouter::validate(c.command, routed.libraryWindow.window);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.hidden, c.hidden);
    }
    EXPECT_TRUE(MVKelvaraWindow::toolbarCommandHidden());

    // Only enabled commands are performed, by the first target that answers.
    routed.log.clear();
    EXPECT_TRUE(CommandRouter::send(Command::Flag, {}, routed.libraryWindow.window));
    EXPECT_TRUE(CommandRouter::send(Command::ZoomIn, {}, routed.libraryWindow.window));
    EXPECT_FALSE(CommandRouter::send(Command::Import, {}, routed.libraryWindow.window));
    EXPECT_FALSE(CommandRouter::send(Command::Undo, {}, routed.libraryWindow.window));
    // The two refused commands left no entry, so no target was called for them.
    EXPECT_EQ(routed.log, (QStringList{QStringLiteral("focus doFlag:"), QStringLiteral("supplemental zoomIn:")}));

    // A target released without removing itself is simply gone.
    delete routed.shown;
    // The hidden target still takes ZoomIn but is passed by, so nobody is left to answer.
    EXPECT_EQ(CommandRouter::targetFor(Command::ZoomIn, routed.libraryWindow.window), nullptr);
    EXPECT_EQ(routed.libraryWindow.window->supplementalTargets(), QList<QObject *>{routed.hidden});
}

TEST(CommandRouter, UndoAndRedoFollowTheWindowsUndoSteps)
{
    RoutedWindow routed;
    MVUndoManager steps;
    routed.libraryWindow.window->setUndoManager(&steps);
    // The window answers before the application, after the focus widget.
    routed.libraryWindow.window->setFocus();
    // The focus widget takes Undo itself and would be found before the window.
    ASSERT_TRUE(test::processEventsUntil([&] { return !routed.focus->hasFocus(); }));
    EXPECT_FALSE(CommandRouter::validate(Command::Undo, routed.libraryWindow.window).enabled);
    int value = 1;
    // The first function undoes, the second redoes. Registering runs neither: value goes from 1 to
    // 0 with the one undo; had the redo run here, it would end at 1.
    steps.registerStep({QStringLiteral("Count"), [&] { --value; }, [&] { ++value; }});
    EXPECT_TRUE(CommandRouter::validate(Command::Undo, routed.libraryWindow.window).enabled);
    EXPECT_FALSE(CommandRouter::validate(Command::Redo, routed.libraryWindow.window).enabled);
    EXPECT_TRUE(CommandRouter::send(Command::Undo, {}, routed.libraryWindow.window));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(CommandRouter::validate(Command::Redo, routed.libraryWindow.window).enabled);
}

TEST(CommandRouter, AMenuValidatesItsItemsWhenItIsAboutToShow)
{
    RoutedWindow routed;
    QMenu menu(routed.libraryWindow.window);
    // The items' object names are selectors; one names no command.
    const char *const selectors[] = {"doFlag:", "doImport:", "doNothing:", "toggleToolbarShown:", "doCrash:"};
    for (const char *selector : selectors)
        menu.addAction(QString::fromUtf8(selector))->setObjectName(QString::fromUtf8(selector));
    QAction *ownItem = menu.addAction(QStringLiteral("not a command"));
    ownItem->setEnabled(false);
    // Index 4 is doCrash:, the last of the selectors. Validation must not bring back an item that
    // the menu has hidden.
    menu.actions().at(4)->setVisible(false); // hidden by the menu itself
    CommandRouter::validateOnShow(&menu);
    for (QAction *item : menu.actions())
        EXPECT_TRUE(item == ownItem || !item->isVisible() || item->isEnabled()) // not yet validated
            << item->objectName().toStdString();

    // Emitted by hand, so the validation runs without a popup on the screen.
    Q_EMIT menu.aboutToShow();
    const auto item = [&menu](const char *selector) {
        for (QAction *action : menu.actions()) {
            if (action->objectName() == QLatin1String(selector))
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    // Needs no wait for the focus: the application takes Flag too, so some target answers either
    // way.
    EXPECT_TRUE(item("doFlag:")->isEnabled());
    EXPECT_FALSE(item("doImport:")->isEnabled());
    // A selector that names no command is disabled but stays visible, unlike the toolbar command
    // below.
    EXPECT_FALSE(item("doNothing:")->isEnabled());
    EXPECT_FALSE(item("toggleToolbarShown:")->isVisible());
    EXPECT_FALSE(item("doCrash:")->isVisible());
    EXPECT_FALSE(ownItem->isEnabled());
}

} // namespace
} // namespace kelvara
