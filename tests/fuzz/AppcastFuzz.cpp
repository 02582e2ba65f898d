// Fuzz target: the update feed, as the update host (or anyone in between)
// sends it.
#include "core/update/Appcast.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<kelvara::Appcast> appcast = kelvara::Appcast::read(bytes, &error);
    if (!appcast)
        return error.isEmpty() ? (__builtin_trap(), 0) : 0;
    if (appcast->items.size() > kelvara::Appcast::kMaxItems)
        __builtin_trap();
    for (const kelvara::AppcastItem &item : appcast->items) {
        // Only web archives with a full signature are ever offered.
        if (item.signature.size() != 64 || (item.url.scheme() != QLatin1String("https") && item.url.scheme() != QLatin1String("http")))
            __builtin_trap();
    }
    if (const auto current = kelvara::UpdateVersion::parse(QStringLiteral("0.1")))
        if (const auto newest = appcast->newestAfter(*current); newest && !(*current < newest->version))
            __builtin_trap();
    return 0;
}
