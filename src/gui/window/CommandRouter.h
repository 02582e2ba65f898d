#pragma once

#include "gui/ui/CommandTarget.h"

#include <QList>
#include <QString>
#include <QVariant>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace kelvara {

// Sends a command (Command::Confirm) to the first target that
// answers it, and asks that target whether the command is enabled.
//
// The targets of a window, in this order (each at most once):
//   1. the window's focus widget and its ancestors up to the window, each
//      followed by the view controller whose view it is;
//   2. the window's supplemental targets whose view is in a shown window
//      (an MVKelvaraWindow only);
//   3. the window itself;
//   4. its controller, then the library's commands the controller carries
//      (an MVKelvaraWindowController);
//   5. `last` when given, else the application's target.
// A QObject is a target when it also derives from CommandTarget. The window
// may first refuse a command outright (MVKelvaraWindow::refusesCommand()).
//
// A command nobody answers is disabled; sending it does nothing.
//
// Main thread only.
class CommandRouter
{
public:
    CommandRouter() = delete;

    // The application's own target (the application delegate), asked last
    // in every window; held weakly. Null removes it.
    static void setApplicationTarget(QObject *target);
    static QObject *applicationTarget();

    // The targets of `window` (null: the active window), in order.
    static QList<QObject *> chain(QWidget *window, QObject *last = nullptr);
    // The first of them that answers `command`; null when none does.
    static QObject *targetFor(Command command, QWidget *window, QObject *last = nullptr);
    // What the target says of the command carrying `argument`; disabled
    // when no target answers or the window refuses it.
    static CommandState validate(Command command, QWidget *window, QObject *last = nullptr,
                                 const QVariant &argument = {});
    // Performs the command when it is enabled; whether it was performed.
    static bool send(Command command, const QVariant &argument, QWidget *window, QObject *last = nullptr);

    // Gives `action` what `state` says: enabled, check mark, title, visible.
    static void apply(const CommandState &state, QAction *action);
    // Validates every item of `menu` whose object name ends with ':' (the
    // selector of its command), each with its data as the argument; other
    // items are left alone.
    static void validateMenu(QMenu *menu, QWidget *window, QObject *last = nullptr);
    // Makes `menu` validate its items each time it is about to show, and
    // enable them again once it hides: their shortcuts then reach send(),
    // which validates as it sends.
    static void validateOnShow(QMenu *menu, QObject *last = nullptr);
};

} // namespace kelvara
