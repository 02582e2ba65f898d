// Fuzz target: writing the pages of a PDF from anywhere, with their
// annotations and the form fields of their widgets (whose trees qpdf
// follows and copies). What the writer gives, also for the first page
// beside its clone, must open again.
#include "core/pdf/PdfWriter.h"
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
    QList<std::shared_ptr<kelvara::SmartPDFPage>> pages = document->smartPages().mid(0, 8);
    if (!pages.isEmpty())
        pages.append(pages.first()->clone());
    const std::optional<QByteArray> written = kelvara::PdfWriter::write(pages, document->documentAttributes(), {});
    if (written && !kelvara::SmartPDFDocument::fromData(*written))
        std::abort();
    return 0;
}
