#pragma once

#include "core/payments/ProjectionPaymentCode.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <optional>

namespace kelvara {

class PdfGraphicAreas;
class PopplerPdf;

// Looks for a QR payment code (an EPC credit transfer, "BCD", or a Swiss
// QR-bill, "SPC") on a document's first, last and second page, and returns
// the first one the payment-code parsers accept.
//
// A code is drawn as an image or as painted squares, never as plain text:
// only the areas of a page that draw those (PdfGraphicAreas) and are large
// enough to hold a code at the scan's resolution are rendered, with poppler
// in 8-bit grey at 150 dots per inch (white ground), each with a margin for
// the code's quiet zone; the whole page when its content cannot be followed
// or those areas cover most of it. A page above 80,000,000 pixels is not
// looked at. QR codes are read with ZXing. Nothing is reported to the
// caller: unreadable bytes, pages that cannot be rendered and payloads no
// parser accepts all end in no code.
//
// Synchronous; call it from a worker (the import's queue). Reentrant: each
// call opens its own document, and poppler takes no process-wide lock.
class PaymentCodeScanner
{
public:
    static constexpr double kDotsPerInch = 150;
    static constexpr qint64 kPixelBudget = 80'000'000;
    // The smallest QR code is 21 modules a side: at a pixel a module, an
    // area narrower or lower than this (points) holds none at 150 dpi.
    static constexpr double kSmallestCodeSide = 21 * 72.0 / kDotsPerInch;
    // Marks closer than this (points) make one area: the light modules
    // between a code's dark ones, drawn one by one.
    static constexpr double kJoinDistance = 24;
    // Rendered around each area (points): the code's quiet zone.
    static constexpr double kQuietZone = 12;

    // The first accepted code, logged as "Payment code found on page <n>
    // (epc|swiss)"; nothing when there is none.
    static std::optional<ProjectionPaymentCode> scan(const QByteArray &pdf);

    // The page indexes to look at, in order: 0, the last, 1 (each once, at
    // most three); none for a count of 0 or less.
    static QList<int> pagesToScan(int count);

    // The parts of the page to render (user space, within its crop box):
    // its graphic areas that can hold a code, each with the quiet zone
    // around it; the whole crop box when the areas are not known or cover
    // half the page or more; none for a page without such areas, without
    // size or above the pixel budget.
    static QList<QRectF> areasToScan(const PopplerPdf &pdf, const PdfGraphicAreas &graphics, int page);

    // The page's crop box in 8-bit grey at 150 dots per inch; a null image
    // for a page without size or above the pixel budget.
    static QImage renderPage(const PopplerPdf &pdf, int page);

    // The texts of the QR codes on the bitmap, in the order ZXing reports
    // them; codes without text are left out.
    static QStringList payloads(const QImage &bitmap);

    // The first code of the payloads of the page's areas to scan that a
    // parser accepts.
    static std::optional<ProjectionPaymentCode> paymentCode(const PopplerPdf &pdf, const PdfGraphicAreas &graphics,
                                                            int page);
};

} // namespace kelvara
