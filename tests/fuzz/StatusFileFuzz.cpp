// Fuzz target: the sync status file, decoded (its record history kept as
// text) and written back when it decodes. Decoding gives what the whole text
// read by the general reader gives: the same status, or a failure where that
// fails.
#include "core/foundation/json/JsonReader.h"
#include "core/sync/SyncStatus.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvara;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<SyncStatus> status = SyncStatus::decode(bytes);

    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    const Result<QVariant> value = reader.read(bytes);
    const Result<SyncStatus> whole = value ? SyncStatus::fromJsonObject(value.value()) : Result<SyncStatus>(value.error());
    if (status.ok() != whole.ok())
        std::abort();
    if (!status)
        return 0;
    const Result<QByteArray> encoded = status.value().encoded();
    const Result<QByteArray> wholeEncoded = whole.value().encoded();
    if (!(status.value() == whole.value()) || encoded.ok() != wholeEncoded.ok()
        || (encoded && encoded.value() != wholeEncoded.value()))
        std::abort();
    return 0;
}
