#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QEvent;
class QObject;

namespace kelvara {

// Interface descriptions configure our widgets through user-defined keys:
// in a Qt Designer form they are dynamic properties (for example "minleft"
// = 200 on a split view). Setting a dynamic property sends the widget a
// QEvent::DynamicPropertyChange; a widget that takes such keys answers that
// event by reading the key and its value here and applying them as its
// setValueForUndefinedKey() does. Main thread only.
struct InterfaceKey
{
    QString key;
    QVariant value; // invalid when the property was removed
};

// The key and value of a dynamic-property change sent to `object`, or
// nothing for any other event.
std::optional<InterfaceKey> interfaceKeyOfEvent(const QObject *object, const QEvent *event);

} // namespace kelvara
