#pragma once

// Walking the program with the keyboard as a user does, one key per step:
// through its menus, whose active item the program logs ("Menu item
// active: …"), and through the library window's controls, whose focus it
// logs ("Focus: <accessible name> (<class>)"); both are debug lines, logged
// when the program's "Debug" default is set.

#include "ProgramHome.h"
#include "VirtualDisplay.h"

#include "support/Waiting.h"

#include <QString>

namespace kelvara::test {

// What the last log line that starts with `prefix` says after it; empty
// before any.
inline QString lastLogged(const ProgramHome &home, const QString &prefix)
{
    const QString log = home.logText();
    const qsizetype at = log.lastIndexOf(prefix);
    return at < 0 ? QString() : log.mid(at + prefix.size()).section(u'\n', 0, 0).trimmed();
}

// Presses `key` until the last line logged with `prefix` starts with
// `item`, waiting after each key for the next such line. Empty when it got
// there, else what went wrong.
inline QString walkLoggedTo(const ProgramHome &home, const VirtualDisplay &display, const QString &key,
                            const QString &prefix, const QString &item, int maxSteps = 40)
{
    for (int i = 0; i < maxSteps && !lastLogged(home, prefix).startsWith(item); ++i) {
        const QString before = lastLogged(home, prefix);
        const qsizetype shown = home.logText().count(prefix);
        display.keys({key});
        if (!waitUntil([&] { return home.logText().count(prefix) > shown; }))
            return QStringLiteral("the walk stopped at ") + before;
    }
    if (!lastLogged(home, prefix).startsWith(item))
        return QStringLiteral("no ") + item + QStringLiteral(" on the way");
    return {};
}

// The item the program's menus last made active; empty before any.
inline QString lastActiveMenuItem(const ProgramHome &home)
{
    return lastLogged(home, QStringLiteral("Menu item active: "));
}

// Presses `key` until the active item starts with `item`.
inline QString walkMenuTo(const ProgramHome &home, const VirtualDisplay &display, const QString &key,
                          const QString &item, int maxSteps = 40)
{
    return walkLoggedTo(home, display, key, QStringLiteral("Menu item active: "), item, maxSteps);
}

// Presses `key` until the library window's control named `control` has the
// keyboard.
inline QString walkFocusTo(const ProgramHome &home, const VirtualDisplay &display, const QString &key,
                           const QString &control, int maxSteps = 40)
{
    return walkLoggedTo(home, display, key, QStringLiteral("Focus: "), control, maxSteps);
}

// With a menu opening after the `openedBefore` ones the log named ("Menu
// will open"), goes on to File with Right. Empty when File is open, else
// what went wrong.
inline QString goOnToFileMenu(const ProgramHome &home, const VirtualDisplay &display, qsizetype openedBefore = 0)
{
    const QString opens = QStringLiteral("Menu will open");
    if (!waitUntil([&] { return home.logText().count(opens) > openedBefore; }))
        return QStringLiteral("no menu opened");
    display.keys({QStringLiteral("Right")});
    if (!waitUntil([&] { return home.logText().count(opens) >= openedBefore + 2; }))
        return QStringLiteral("the File menu did not open");
    // A menu opened from the keyboard makes its first item active. A walk
    // that began before that line was logged would take it for its own first
    // key's, and end one key short of what it pressed.
    if (!waitUntil([&] {
            const QString log = home.logText();
            return log.indexOf(QStringLiteral("Menu item active: "), log.lastIndexOf(opens)) >= 0;
        }))
        return QStringLiteral("the File menu made no item active");
    return {};
}

// Opens File in `window`: the first menu, at `firstMenuX` in the menu bar,
// opens under the pointer, Right goes on to File. Empty when File is open,
// else what went wrong.
inline QString openFileMenu(const ProgramHome &home, const VirtualDisplay &display, const QString &window,
                            int firstMenuX = 30)
{
    const qsizetype opened = home.logText().count(QStringLiteral("Menu will open"));
    display.focus(window);
    display.click(window, firstMenuX, 10);
    return goOnToFileMenu(home, display, opened);
}

// The same from the keyboard of the window that has it: F10 opens the first
// menu.
inline QString openFileMenuWithKeys(const ProgramHome &home, const VirtualDisplay &display)
{
    const qsizetype opened = home.logText().count(QStringLiteral("Menu will open"));
    display.keys({QStringLiteral("F10")});
    return goOnToFileMenu(home, display, opened);
}

} // namespace kelvara::test
