#include "gui/ui/KeyboardModifiers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace kelvara {
namespace {

bool isModifierDown(Qt::KeyboardModifier modifier)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "KeyboardModifiers",
               "modifier keys are read on the main thread only");
    return QGuiApplication::keyboardModifiers().testFlag(modifier);
}

} // namespace

bool mxIsShiftKeyDown() { return isModifierDown(Qt::ShiftModifier); }
bool mxIsOptionKeyDown() { return isModifierDown(Qt::AltModifier); }
bool mxIsCommandKeyDown() { return isModifierDown(Qt::ControlModifier); }

} // namespace kelvara
