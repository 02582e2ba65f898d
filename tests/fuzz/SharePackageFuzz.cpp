// Fuzz target: "Info.json" of a share package, as another program writes it.
#include "app/inbound/SharePackage.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QUrl package = QUrl::fromLocalFile(QStringLiteral("/nonexistent/0FUZZ.kelvara-package"));
    if (const std::optional<kelvara::SharePackageInfo> info = kelvara::SharePackage::parse(bytes, package)) {
        for (const kelvara::SharePackageItem &item : info->items) {
            // A file of the package never lies outside its folder "Files".
            if (item.url.isLocalFile() && !item.url.toLocalFile().startsWith(package.toLocalFile() + QStringLiteral("/Files/")))
                __builtin_trap();
            // Anything else is a web address: never a local file, a script
            // or another scheme.
            const QString scheme = item.url.scheme();
            if (!item.url.isLocalFile() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                __builtin_trap();
        }
    }
    return 0;
}
