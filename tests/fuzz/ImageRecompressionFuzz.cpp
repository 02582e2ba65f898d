// Fuzz target: recompressing the images of a PDF from anywhere (content
// streams followed for the drawn sizes, images decoded, resampled and
// replaced): it must neither crash nor read out of bounds.
#include "core/pdf/PdfImageRecompressor.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::PdfImageRecompressor::recompress(bytes, 72, 0.4);
    return 0;
}
