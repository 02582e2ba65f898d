// Fuzz target: an asset URL as a document of another device holds it, and
// the asset information object; a URL that parses is written and parsed
// again.
#include "core/foundation/json/JsonReader.h"
#include "core/storage/AssetInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const std::optional<kelvara::AssetInfo> info = kelvara::assetInfoFromAssetUrl(QString::fromUtf8(bytes));
    if (info)
        (void)kelvara::assetInfoFromAssetUrl(info->assetUrl());
    const kelvara::Result<QVariant> object = kelvara::mxJSONDecoder().read(bytes);
    if (object)
        (void)kelvara::AssetInfo::fromJsonObject(object.value());
    return 0;
}
