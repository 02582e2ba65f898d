/*
 * Builds an ordered list of command targets from a window's focus, its extra targets and its
 * controllers, and takes menu items and sent commands through it. validate() and send() both find
 * their target with targetFor(), which builds chain() anew at each call, so the answer follows the
 * focus of that moment. validateMenu() asks for a state per item and hands it to apply(), which
 * keeps what it must remember as dynamic properties on the action itself. The one thing held
 * between calls here is the weak pointer to the application's target.
 */
#include "gui/window/CommandRouter.h"

#include "gui/ui/MxViewControllerBase.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVKelvaraWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace kelvara {
namespace {

// Made on first use. Being a QPointer it turns null when the target is destroyed, and chain() then
// leaves it out.
QPointer<QObject> &applicationTargetSlot()
{
    static QPointer<QObject> target;
    return target;
}

CommandTarget *asTarget(QObject *object) { return dynamic_cast<CommandTarget *>(object); }

// The window a menu belongs to: that of the widget it hangs from (a menu
// bar, a button), past its parent menus.
QWidget *windowOfMenu(QMenu *menu)
{
    QWidget *parent = menu->parentWidget();
    // A submenu's parent is a menu too: from submenu to menu to menu bar, the loop stops at the
    // bar, whose window is the answer.
    while (qobject_cast<QMenu *>(parent))
        parent = parent->parentWidget();
    return parent ? parent->window() : QApplication::activeWindow();
}

const char kOwnTitle[] = "kelvaraOwnTitle";
const char kHiddenByTarget[] = "kelvaraHiddenByTarget";

} // namespace

void CommandRouter::setApplicationTarget(QObject *target) { applicationTargetSlot() = target; }

QObject *CommandRouter::applicationTarget() { return applicationTargetSlot().data(); }

QList<QObject *> CommandRouter::chain(QWidget *window, QObject *last)
{
    if (!window)
        window = QApplication::activeWindow();
    QList<QObject *> targets;
    // A target met twice keeps its first, earlier place.
    const auto add = [&targets](QObject *object) {
        if (object && asTarget(object) && !targets.contains(object))
            targets.append(object);
    };
    if (window) {
        // Stops below the window itself, which is added later, after the supplemental targets.
        for (QWidget *widget = window->focusWidget(); widget && widget != window; widget = widget->parentWidget()) {
            add(widget);
            add(MxViewControllerBase::controllerOfView(widget));
        }
    }
    auto *libraryWindow = qobject_cast<MVKelvaraWindow *>(window);
    if (libraryWindow) {
        for (QObject *target : libraryWindow->supplementalTargets()) {
            if (MVKelvaraWindow::isInShownWindow(target))
                add(target);
        }
    }
    add(window);
    if (libraryWindow) {
        QObject *controller = libraryWindow->windowController();
        add(controller);
        if (auto *kelvaraController = qobject_cast<MVKelvaraWindowController *>(controller))
            add(kelvaraController->libraryCommandTarget());
    }
    // `last` stands in for the application's target: with `last` given, that one is not asked.
    add(last ? last : applicationTarget());
    return targets;
}

QObject *CommandRouter::targetFor(Command command, QWidget *window, QObject *last)
{
    for (QObject *target : chain(window, last)) {
        if (asTarget(target)->answersCommand(command))
            return target;
    }
    return nullptr;
}

CommandState CommandRouter::validate(Command command, QWidget *window, QObject *last, const QVariant &argument)
{
    if (!window)
        window = QApplication::activeWindow();
    CommandState state;
    state.argument = argument;
    if (auto *libraryWindow = qobject_cast<MVKelvaraWindow *>(window)) {
        if (libraryWindow->refusesCommand(command, state)) {
            state.enabled = false;
            return state;
        }
    }
    QObject *target = targetFor(command, window, last);
    if (!target) {
        state.enabled = false;
        return state;
    }
    asTarget(target)->validateCommand(command, state);
    return state;
}

bool CommandRouter::send(Command command, const QVariant &argument, QWidget *window, QObject *last)
{
    if (!window)
        window = QApplication::activeWindow();
    if (!validate(command, window, last, argument).enabled)
        return false;
    // Looked up again, since validating ran the target's own code; hence the second null check as
    // well.
    QObject *target = targetFor(command, window, last);
    if (!target)
        return false;
    asTarget(target)->performCommand(command, argument);
    return true;
}

void CommandRouter::apply(const CommandState &state, QAction *action)
{
    // Stored on the first call only. An item "Show" given the title "Hide" keeps "Show" here, so a
    // later state without a title brings "Show" back.
    if (!action->property(kOwnTitle).isValid())
        action->setProperty(kOwnTitle, action->text());
    action->setEnabled(state.enabled);
    action->setCheckable(state.checked.has_value());
    if (state.checked)
        action->setChecked(*state.checked);
    action->setText(state.title.value_or(action->property(kOwnTitle).toString()));
    // Only what a target hid is shown again: items the menu hides itself stay hidden.
    if (state.hidden) {
        // Validated again while hidden, the item is no longer visible, but the mark from the first
        // time stays.
        if (action->isVisible())
            action->setProperty(kHiddenByTarget, true);
        action->setVisible(false);
    } else if (action->property(kHiddenByTarget).toBool()) {
        // An invalid QVariant removes the dynamic property, so the item counts as untouched again.
        action->setProperty(kHiddenByTarget, QVariant());
        action->setVisible(true);
    }
}

void CommandRouter::validateMenu(QMenu *menu, QWidget *window, QObject *last)
{
    for (QAction *action : menu->actions()) {
        const QString selector = action->objectName();
        if (action->isSeparator() || action->menu() || !selector.endsWith(u':'))
            continue;
        // A name that is no command's: no target answers it.
        const std::optional<Command> command = commandFromSelector(selector);
        CommandState state;
        if (command)
            state = validate(*command, window, last, action->data());
        else
            state.enabled = false;
        apply(state, action);
    }
}

// The menu is the context of both connections, so they end with it. `last` is held weakly: once it
// is destroyed, the application's target is asked instead. The window is worked out at each
// showing, not when connecting.
void CommandRouter::validateOnShow(QMenu *menu, QObject *last)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, last = QPointer<QObject>(last)] {
        validateMenu(menu, windowOfMenu(menu), last);
    });
    // What the items showed holds only while the menu is open. A disabled
    // item's shortcut would stay dead after the command can run again; an
    // enabled one reaches send(), which asks the targets then.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction *action : menu->actions()) {
            // The same items validateMenu() goes through; separators, submenus and items without a
            // selector keep their state.
            if (!action->isSeparator() && !action->menu() && action->objectName().endsWith(u':'))
                action->setEnabled(true);
        }
    });
}

} // namespace kelvara
