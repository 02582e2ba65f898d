#pragma once

#include <functional>

class QWidget;

namespace kelvara {

// Small operations on widgets that the screens share. A widget's subviews
// are its child widgets that are not windows of their own, in the order
// they were added. Main thread only.

// A depth-first search below `view`: its subviews from the last to the
// first; a subview for which `block` answers true is the answer; otherwise
// its own subviews are searched the same way, and when that finds something
// the answer is the subview being visited (the direct child of `view` on
// whose branch the match lies), not the deeper match. Null when nothing
// matches.
QWidget *visitSubviewsAndPerformBlock(QWidget *view, const std::function<bool(QWidget *)> &block);

// Makes `view` the only subview of `container`, filling it and following its
// size. The subviews removed (the last one first) are detached: hidden and
// without parent, so whoever keeps them owns them again. `view` is shown;
// null only removes.
void setContainedView(QWidget *container, QWidget *view);

// The first subview, or null.
QWidget *containedView(const QWidget *container);

// True when the widget's palette is dark: its window colour is darker than
// its text colour.
bool isDarkMode(const QWidget *view);

} // namespace kelvara
