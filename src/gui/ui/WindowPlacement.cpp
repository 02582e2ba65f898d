#include "gui/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kelvara {

QRect placedOnScreen(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame;
    QRect placed(QPoint(), frame.size().boundedTo(available.size()));
    placed.moveCenter(available.center());
    return placed;
}

void placeNewWindow(QWidget &window)
{
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first showing the frame is not known: the platform's
    // decorations are guessed from a shown window's, else none.
    const QRect frame = window.frameGeometry();
    const QMargins decoration(window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
                              frame.right() - window.geometry().right(), frame.bottom() - window.geometry().bottom());
    const QRect placed = placedOnScreen(frame, screen->availableGeometry());
    window.resize(placed.size().shrunkBy(decoration).expandedTo(window.minimumSize()));
    window.move(placed.topLeft());
}

} // namespace kelvara
