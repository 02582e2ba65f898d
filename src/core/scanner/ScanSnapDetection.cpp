/*
 * Walks the folders of a USB device list, keeps those whose vendor id matches, and turns a match
 * into a model name through a table of product ids or, failing that, the device's own product
 * text. A separate lookup searches the application folders for a companion's desktop entry. The
 * tables are built on first use and then only read.
 */
#include "core/scanner/ScanSnapDetection.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kelvara {

namespace {

constexpr int kScanSnapVendorID = 1221; // 0x04C5
constexpr qint64 kMaximumAttributeSize = 256;

// A file that can't be opened gives nullopt, while an empty one gives an empty string. Trimming
// removes the newline that ends a sysfs attribute.
std::optional<QString> attribute(const QDir &device, const char *name)
{
    QFile file(device.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(kMaximumAttributeSize)).trimmed();
}

std::optional<int> hexAttribute(const QDir &device, const char *name)
{
    const std::optional<QString> text = attribute(device, name);
    bool ok = false;
    // The text "04c5" gives 1221. `ok` stays false when the text is missing or doesn't parse, so
    // both cases end as nullopt.
    const int value = text ? text->toInt(&ok, 16) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

const QMap<int, QString> &ScanSnapDetection::modelsByProductID()
{
    // Keys are decimal, whereas the device files hold hexadecimal: "10fe" is read as 4350.
    static const QMap<int, QString> models{
        {4350, QStringLiteral("ScanSnap S500")},    {4405, QStringLiteral("ScanSnap S500M")},
        {4437, QStringLiteral("ScanSnap S510")},    {4463, QStringLiteral("ScanSnap S510M")},
        {4514, QStringLiteral("ScanSnap S1500")},   {4907, QStringLiteral("ScanSnap iX500")},
        {5107, QStringLiteral("ScanSnap iX500EE")}, {5535, QStringLiteral("ScanSnap iX1500")},
        {5676, QStringLiteral("ScanSnap iX1300")},  {5680, QStringLiteral("ScanSnap iX1400")},
        {5682, QStringLiteral("ScanSnap iX1600")},
    };
    return models;
}

const QStringList &ScanSnapDetection::companionBundleIDs()
{
    static const QStringList ids{QStringLiteral("com.fujitsu.pfu.ScanSnapHome"), QStringLiteral("jp.co.pfu.ScanSnap.V10L10")};
    return ids;
}

std::optional<QString> ScanSnapDetection::detectConnectedScanSnap(const QString &root)
{
    const QDir devices(root);
    for (const QString &name : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir device(devices.filePath(name));
        // An empty optional also differs from the vendor id, so a folder without a readable
        // "idVendor" is skipped here.
        if (hexAttribute(device, "idVendor") != kScanSnapVendorID)
            continue;
        if (const std::optional<int> product = hexAttribute(device, "idProduct"); product && modelsByProductID().contains(*product))
            return modelsByProductID().value(*product);
        // Reached when the product id is unreadable or not in the table. If the text doesn't match
        // either, the loop goes on to the next device.
        const std::optional<QString> productName = attribute(device, "product");
        if (productName && (productName->contains(QLatin1String("scansnap"), Qt::CaseInsensitive)
                            || productName->contains(QLatin1String("fi-"), Qt::CaseInsensitive)))
            return productName;
    }
    return std::nullopt;
}

std::optional<QString> ScanSnapDetection::companionAppPath()
{
    // The order of the ids decides which application wins when several are installed.
    for (const QString &id : companionBundleIDs()) {
        const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QStringLiteral(".desktop"));
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}

} // namespace kelvara
