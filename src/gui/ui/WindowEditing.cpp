#include "gui/ui/WindowEditing.h"

#include "core/foundation/threading/MainThread.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

namespace kelvara {

void mxEndEditing(QWidget *window)
{
    if (!window)
        return;
    mxMainActor([window] {
        QWidget *const top = window->window();
        QPointer<QWidget> editor = top->focusWidget();
        if (!editor || editor == top)
            return;

        const bool active = top->isActiveWindow();
        top->setFocus(Qt::OtherFocusReason);
        if (!active) {
            // Nothing had the focus, so Qt told nobody; the editor that
            // would get it back on activation still holds its edit.
            QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(editor, &focusOut);
        } else if (editor && editor->hasFocus()) {
            // The window hands its focus on to a focus proxy that is the
            // editor itself: take the focus from it directly.
            editor->clearFocus();
        }
    });
}

} // namespace kelvara
