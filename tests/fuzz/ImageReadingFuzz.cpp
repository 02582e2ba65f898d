// Fuzz target: image file bytes read within a pixel cap.
#include "core/image/ImageReading.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // A small cap: a header that claims a huge image must be refused or
    // scaled, never decoded whole.
    (void)kelvara::readImage(bytes, 4'000'000);
    return 0;
}
