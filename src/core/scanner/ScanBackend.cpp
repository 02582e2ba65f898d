#include "core/scanner/ScanBackend.h"

#include <QRegularExpression>

namespace kelvara {

QString ScanDeviceInfo::persistentID() const
{
    // "genesys:libusb:001:004": the bus and device numbers change with every
    // plug-in; the backend, vendor and model do not.
    static const QRegularExpression usbAddress(QStringLiteral("(libusb:|:)\\d{3}:\\d{3}$"));
    if (!usbAddress.match(name).hasMatch())
        return name;
    return name.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + displayName();
}

QString ScanDeviceInfo::displayName() const
{
    const QString joined = QStringList{vendor, model}.join(QLatin1Char(' ')).trimmed();
    return joined.isEmpty() ? name : joined;
}

} // namespace kelvara
