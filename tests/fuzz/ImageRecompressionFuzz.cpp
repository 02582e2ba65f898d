// Fuzz target: recompressing the images of a PDF from anywhere (content
// streams followed for the drawn sizes, images decoded, resampled and
// replaced). What the recompressor gives for a readable PDF must open
// again.
#include "core/pdf/PdfImageRecompressor.h"
#include "core/pdf/SmartPDFDocument.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> squeezed = kelvara::PdfImageRecompressor::recompress(bytes, 72, 0.4);
    if (squeezed && kelvara::SmartPDFDocument::fromData(bytes) && !kelvara::SmartPDFDocument::fromData(*squeezed))
        std::abort();
    return 0;
}
