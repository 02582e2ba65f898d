// Fuzz target: the payment-code scan of PDFs from anywhere (pages rendered
// within the pixel budget, QR codes read off them, their payloads parsed).
// Whatever the bytes, the scan answers with a code or nothing.
#include "core/analysis/PaymentCodeScanner.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// QtPdf 6.4 leaks a little of every document it loads from a device (inside
// its own library); read by LeakSanitizer at start, unused in other builds.
// The font set fontconfig finds for poppler is kept for the whole run, so
// it is still held at exit.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n"
           "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<kelvara::ProjectionPaymentCode> code = kelvara::PaymentCodeScanner::scan(bytes);
    if (code && code->iban.isEmpty())
        std::abort();
    return 0;
}
