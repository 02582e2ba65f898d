#pragma once

class QWidget;

namespace kelvara {

// Ends all editing in `window` (a widget's own window when given a widget
// inside one), so that a value being typed is committed before the window
// closes or its content is saved.
//
// Qt editors commit when they lose the keyboard focus: a line edit emits
// editingFinished(), a spin box takes its text as its value, and an item
// view's delegate commits its editor's data to the model and closes the
// editor (a persistent editor stays open). So the window takes the focus
// itself, and its focus widget loses it. When the window is not the active
// one, Qt moves no focus and sends no event; the widget that would have the
// focus on activation is then told directly that it lost it, so an editor
// opened there still commits. Afterwards the window itself holds the focus
// (its focus widget), and no editor keeps it.
//
// May be called from any thread: it runs on the main thread through
// mxMainActor() and, off the main thread, blocks until done. Null does
// nothing.
void mxEndEditing(QWidget *window);

} // namespace kelvara
