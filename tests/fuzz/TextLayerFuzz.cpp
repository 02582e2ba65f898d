// Fuzz target: taking the invisible text layer an earlier write drew off the
// pages of a PDF from anywhere, as the text recognition does before it reads
// a stored page again. A page that comes out must open again and read.
#include "core/pdf/SmartPDFDocument.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// QtPdf 6.4 leaks what it reads of a page without text (inside its own
// library); read by LeakSanitizer at start, unused in other builds.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}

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
