// Fuzz target: taking the invisible text layer an earlier write drew off the
// pages of a PDF from anywhere, as the text recognition does before it reads
// a stored page again. A page that comes out must open again and read.
#include "core/pdf/SmartPDFDocument.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<kelvara::SmartPDFDocument> document = kelvara::SmartPDFDocument::fromData(bytes);
    if (!document)
        return 0;
    for (const std::shared_ptr<kelvara::SmartPDFPage> &page : document->smartPages().mid(0, 4)) {
        const std::shared_ptr<kelvara::SmartPDFPage> layerless = page->withoutTextLayer();
        if (!layerless)
            continue;
        if (!layerless->singlePageDocument()->dataRepresentation())
            std::abort();
        (void)layerless->string();
    }
    return 0;
}
