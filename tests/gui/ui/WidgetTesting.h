#pragma once

// What the widget-kit tests share: a window that really has the keyboard
// focus, on the offscreen platform.

#include "support/Waiting.h"

#include <QApplication>
#include <QWidget>

namespace kelvara::test {

// Shows `window` and makes it the active window, so that focus changes and
// key events reach its widgets; whether it became active.
inline bool showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return processEventsUntil([&window] { return window.isActiveWindow(); });
}

} // namespace kelvara::test
