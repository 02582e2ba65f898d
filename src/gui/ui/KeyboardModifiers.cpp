/*
 * Answers two kinds of keyboard question from different sources. The modifier queries test one
 * flag of the state Qt keeps from its input events, while the Caps Lock query asks a replaceable
 * function first and the X server only when none is set.
 */
#include "gui/ui/KeyboardModifiers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <qguiapplication_platform.h>

#if QT_CONFIG(xcb)
// After Qt: Xlib defines macros (None, Bool, Status) that Qt's headers use as names.
#include <X11/XKBlib.h>
#endif

namespace kelvara {
namespace {

bool isModifierDown(Qt::KeyboardModifier modifier)
{
    // The cast also fails for a plain QCoreApplication, and returning here keeps the assertion
    // below from dereferencing a null instance.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "KeyboardModifiers",
               "modifier keys are read on the main thread only");
    return QGuiApplication::keyboardModifiers().testFlag(modifier);
}

std::function<std::optional<bool>()> &capsLockSource()
{
    static std::function<std::optional<bool>()> source;
    return source;
}

std::optional<bool> windowSystemCapsLock()
{
#if QT_CONFIG(xcb)
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    // LockMask is bit value 2: locked modifiers of 0x12 give true, 0x10 gives false.
    return (state.locked_mods & LockMask) != 0;
#else
    return std::nullopt;
#endif
}

} // namespace

std::optional<bool> isCapsLockOn()
{
    // An empty answer from the source is passed on as it is, without falling back to the window
    // system.
    if (const auto &source = capsLockSource())
        return source();
    return windowSystemCapsLock();
}

void setCapsLockSource(std::function<std::optional<bool>()> source)
{
    capsLockSource() = std::move(source);
}

bool mxIsShiftKeyDown() { return isModifierDown(Qt::ShiftModifier); }
bool mxIsOptionKeyDown() { return isModifierDown(Qt::AltModifier); }
bool mxIsCommandKeyDown() { return isModifierDown(Qt::ControlModifier); }

} // namespace kelvara
