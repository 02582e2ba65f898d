#include "core/scanner/ScanBackend.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kelvara {

QString ScanDeviceInfo::persistentID() const
{
    // "genesys:libusb:001:004" and a camera's "usb:001,004": the bus and
    // device numbers change with every plug-in; the backend, vendor and
    // model do not.
    static const QRegularExpression usbAddress(QStringLiteral("(libusb:|:)\\d{3}:\\d{3}$"));
    static const QRegularExpression cameraUsbAddress(QStringLiteral("^usb:\\d{3},\\d{3}$"));
    if (!(isCamera() ? cameraUsbAddress : usbAddress).match(name).hasMatch())
        return name;
    return name.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + displayName();
}

QString ScanDeviceInfo::displayName() const
{
    QString joined = QStringList{vendor, model}.join(QLatin1Char(' ')).trimmed();
    if (joined.isEmpty())
        return name;
    if (isCamera() && name.startsWith(QLatin1String("disk:")))
        joined += QStringLiteral(" (") + QFileInfo(name.mid(5)).fileName() + QLatin1Char(')');
    return joined;
}

} // namespace kelvara
