// Fuzz target: the lenient JSON reader (JSON5, fragments), the reader of
// stored JSON attributes.
#include "core/foundation/json/JsonReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    (void)kelvara::JsonReader().read(bytes);
    (void)kelvara::JsonReader(kelvara::JsonReader::Options{true, true, true}).read(bytes);
    return 0;
}
