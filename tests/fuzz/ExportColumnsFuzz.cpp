// Fuzz target: a stored export column list (per-device settings that reach
// other devices through the transaction log), read and merged into the
// default columns.
#include "core/exporter/ColumnConfig.h"
#include "core/foundation/json/JsonReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const auto read = kelvara::mxJSONDecoder().read(bytes);
    if (!read.ok())
        return 0;
    const QList<kelvara::Decimal> rates{kelvara::Decimal(19), kelvara::Decimal(7)};
    const QList<kelvara::ColumnConfig> merged =
        kelvara::mergeColumns(read.value(), kelvara::defaultColumns(QStringLiteral("EUR"), rates));
    for (const kelvara::ColumnConfig &column : merged)
        (void)kelvara::ColumnConfig::fromDictionary(column.dictionary());
    return 0;
}
