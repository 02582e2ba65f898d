#pragma once

#include "core/payments/ProjectionPaymentCode.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>

#include <optional>

class QPdfDocument;

namespace kelvara {

// Looks for a QR payment code (an EPC credit transfer, "BCD", or a Swiss
// QR-bill, "SPC") on a document's first, last and second page, and returns
// the first one the payment-code parsers accept.
//
// Pages are rendered with QtPdf in 8-bit grey at 150 dots per inch (white
// ground), within a budget of 80,000,000 pixels a page; QR codes are read
// with ZXing. Nothing is reported to the caller: unreadable bytes, pages
// that cannot be rendered and payloads no parser accepts all end in no code.
//
// Synchronous; call it from a worker (the import's queue). Reentrant: each
// call opens its own document.
class PaymentCodeScanner
{
public:
    static constexpr double kDotsPerInch = 150;
    static constexpr qint64 kPixelBudget = 80'000'000;

    // The first accepted code, logged as "Payment code found on page <n>
    // (epc|swiss)"; nothing when there is none.
    static std::optional<ProjectionPaymentCode> scan(const QByteArray &pdf);

    // The page indexes to look at, in order: 0, the last, 1 (each once, at
    // most three); none for a count of 0 or less.
    static QList<int> pagesToScan(int count);

    // The page's crop box in 8-bit grey at 150 dots per inch; a null image
    // for a page without size or above the pixel budget.
    static QImage renderPage(QPdfDocument &document, int page);

    // The texts of the QR codes on the bitmap, in the order ZXing reports
    // them; codes without text are left out.
    static QStringList payloads(const QImage &bitmap);

    // The first code of the page's payloads that a parser accepts.
    static std::optional<ProjectionPaymentCode> paymentCode(QPdfDocument &document, int page);
};

} // namespace kelvara
