#pragma once

#include <QRect>

class QWidget;

namespace kelvara {

// Where a window opens the first time it shows: on its screen, whatever
// the desktop would do with a window it is left to place (put it at the
// pointer, cascade it). Main thread only.

// `frame` (the window with its frame) made no larger than `available`
// and centred on it.
QRect placedOnScreen(const QRect &frame, const QRect &available);

// Moves and, where it must, shrinks the not yet shown `window` to
// placedOnScreen() of the available area of its screen (the primary screen
// when it has none yet).
void placeNewWindow(QWidget &window);

} // namespace kelvara
