// Fuzz target: the strict JSON reader (plain JSON, as transaction lines and
// stored files are read), with and without fragments and exact decimals.
#include "core/foundation/json/JsonReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    (void)kelvara::mxJSONDecoder().read(bytes);
    (void)kelvara::JsonReader(kelvara::JsonReader::Options{false, false, false}).read(bytes);
    return 0;
}
