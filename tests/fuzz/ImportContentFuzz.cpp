// Fuzz target: what an import reads of the bytes it is handed or loads (a
// file, a remote reply): the signature tests that decide how the content is
// taken, the test whether a PDF opens in both readers, and the conversion of
// an image into a one-page PDF. The tests must agree with each other, and a
// conversion gives a PDF or nothing.
#include "core/importer/ImportContentTypes.h"
#include "core/pdf/PdfReadability.h"
#include "core/pdf/ScannedPagesPdf.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// QtPdf 6.4 leaks a little of every document it loads from a device (inside
// PDFium's loader); that is the library's, not ours.
// The font set fontconfig finds for poppler is kept for the whole run, so
// it is still held at exit.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n"
           "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool pdf = kelvara::isPDFData(bytes);
    const std::optional<QString> image = kelvara::imageTypeFromSignature(bytes);
    if (pdf && image)
        std::abort(); // one signature at most
    if (image && !kelvara::isImageData(bytes))
        std::abort();
    if (!image && kelvara::isImageData(bytes) != (bytes.size() > 12))
        std::abort();
    if (pdf) {
        // Whatever the bytes, the readers answer without a fault.
        static_cast<void>(kelvara::pdfReadability(bytes));
        return 0;
    }
    if (const std::optional<QByteArray> page = kelvara::ScannedPagesPdf::build({bytes}); page && !kelvara::isPDFData(*page))
        std::abort();
    return 0;
}
