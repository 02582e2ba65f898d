// Fuzz target: page information and the camera-border removal of PDFs from
// anywhere (the import's sidecar mode). Whatever the bytes, the answers are
// values or none, and a rebuilt document opens again.
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/SmartPageInfo.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<kelvara::SmartPDFDocument> document = kelvara::SmartPDFDocument::fromData(bytes);
    if (!document)
        return 0;
    for (int i = 0; i < std::min(document->pageCount(), 8); ++i) {
        const kelvara::SmartPageDisplayInfo info(*document->smartPage(i));
        if (info.dpi && *info.dpi < 0)
            std::abort();
    }
    if (document->pageCount() > 8)
        return 0;
    if (const std::optional<QByteArray> rebuilt = kelvara::removeContinuityCameraBorder(bytes))
        if (!kelvara::SmartPDFDocument::fromData(*rebuilt))
            std::abort();
    return 0;
}
