/*
 * Turns a dynamic-property event into a key and its value; the event carries only the name, so the
 * value is read from the object, which has already changed.
 */
#include "gui/ui/InterfaceKeys.h"

#include <QDynamicPropertyChangeEvent>
#include <QObject>

namespace kelvara {

std::optional<InterfaceKey> interfaceKeyOfEvent(const QObject *object, const QEvent *event)
{
    if (!object || !event || event->type() != QEvent::DynamicPropertyChange)
        return std::nullopt;
    const QByteArray name = static_cast<const QDynamicPropertyChangeEvent *>(event)->propertyName();
    return InterfaceKey{QString::fromUtf8(name), object->property(name.constData())};
}

} // namespace kelvara
