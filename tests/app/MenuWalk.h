#pragma once

// Walking the program's menus with the keyboard as a user does, one key per
// newly active item. The menus log the item they make active ("Menu item
// active: …") when the program's "Debug" default is set.

#include "ProgramHome.h"
#include "VirtualDisplay.h"

#include "support/Waiting.h"

#include <QString>

namespace kelvara::test {

// The item the program's menus last made active; empty before any.
inline QString lastActiveMenuItem(const ProgramHome &home)
{
    static const QString active = QStringLiteral("Menu item active: ");
    const QString log = home.logText();
    const qsizetype at = log.lastIndexOf(active);
    return at < 0 ? QString() : log.mid(at + active.size()).section(u'\n', 0, 0).trimmed();
}

// Presses `key` until the active item starts with `item`, waiting after each
// key for the next item to become active. Empty when it got there, else what
// went wrong.
inline QString walkMenuTo(const ProgramHome &home, const VirtualDisplay &display, const QString &key,
                          const QString &item, int maxSteps = 40)
{
    for (int i = 0; i < maxSteps && !lastActiveMenuItem(home).startsWith(item); ++i) {
        const QString before = lastActiveMenuItem(home);
        const qsizetype shown = home.logText().count(QStringLiteral("Menu item active: "));
        display.keys({key});
        if (!waitUntil([&] { return home.logText().count(QStringLiteral("Menu item active: ")) > shown; }))
            return QStringLiteral("the menu stopped at ") + before;
    }
    if (!lastActiveMenuItem(home).startsWith(item))
        return QStringLiteral("no item ") + item + QStringLiteral(" in the menu");
    return {};
}

// Opens File in `window`: the first menu, at `firstMenuX` in the menu bar,
// opens under the pointer, Right goes on to File. Empty when File is open,
// else what went wrong.
inline QString openFileMenu(const ProgramHome &home, const VirtualDisplay &display, const QString &window,
                            int firstMenuX = 30)
{
    display.focus(window);
    display.click(window, firstMenuX, 10);
    if (!home.waitForLogLine(QStringLiteral("Menu will open")))
        return QStringLiteral("no menu opened");
    display.keys({QStringLiteral("Right")});
    if (!waitUntil([&] { return home.logText().count(QStringLiteral("Menu will open")) >= 2; }))
        return QStringLiteral("the File menu did not open");
    // A menu opened from the keyboard makes its first item active. A walk
    // that began before that line was logged would take it for its own first
    // key's, and end one key short of what it pressed.
    if (!waitUntil([&] {
            const QString log = home.logText();
            return log.indexOf(QStringLiteral("Menu item active: "), log.lastIndexOf(QStringLiteral("Menu will open"))) >= 0;
        }))
        return QStringLiteral("the File menu made no item active");
    return {};
}

} // namespace kelvara::test
