// Fuzz target: property lists, XML and binary (legacy settings files, share packages).
#include "core/foundation/data/PropertyList.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<QVariant> value = kelvara::PropertyList::read(bytes);
    if (value.ok())
        (void)kelvara::PropertyList::write(value.value());
    return 0;
}
