/*
 * Goes from page to area to bitmap to payload and stops at the first payload that parses as a
 * payment code. scan() gives the same bytes to the poppler document, which renders, and to the
 * graphic areas, which tell where rendering is worth it; paymentCode() uses both for one page at a
 * time. Areas and crop boxes are in points, and pixels come in only with the rendered bitmaps. No
 * state outlives a call.
 */
#include "core/analysis/PaymentCodeScanner.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/PdfGraphicAreas.h"
#include "core/pdf/PopplerPdf.h"

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <exception>

namespace kelvara {

std::optional<ProjectionPaymentCode> PaymentCodeScanner::scan(const QByteArray &pdf)
{
    if (pdf.isEmpty())
        return std::nullopt;
    const PopplerPdf document(pdf);
    if (!document.isLoaded())
        return std::nullopt;
    const PdfGraphicAreas graphics(pdf);
    for (const int page : pagesToScan(document.pageCount())) {
        std::optional<ProjectionPaymentCode> code = paymentCode(document, graphics, page);
        if (!code)
            continue;
        log.info(QStringLiteral("Payment code found on page %1 (%2)")
                     .arg(page + 1)
                     .arg(paymentCodeSchemeName(code->scheme)));
        return code;
    }
    return std::nullopt;
}

// One page gives {0}, two give {0, 1} and five give {0, 4, 1}; the contains() checks keep a page
// that is both last and second from being scanned twice.
QList<int> PaymentCodeScanner::pagesToScan(int count)
{
    if (count <= 0)
        return {};
    QList<int> pages{0};
    if (!pages.contains(count - 1))
        pages.append(count - 1);
    if (count != 1 && !pages.contains(1))
        pages.append(1);
    return pages.mid(0, 3);
}

QList<QRectF> PaymentCodeScanner::areasToScan(const PopplerPdf &pdf, const PdfGraphicAreas &graphics, int page)
{
    // An A4 page of 595 by 842 points comes to 1240 by 1754 pixels, about 2.2 million. The 64-bit
    // sides keep the product of a huge page from overflowing before it is compared with the
    // budget.
    const QRectF cropBox = pdf.frame(page).cropBox;
    const double scale = kDotsPerInch / 72.0;
    const qint64 width = std::llround(cropBox.width() * scale);
    const qint64 height = std::llround(cropBox.height() * scale);
    if (width <= 0 || height <= 0 || width * height > kPixelBudget)
        return {};
    const std::optional<QList<QRectF>> areas = graphics.areas(page, kJoinDistance);
    if (!areas)
        return {cropBox};
    QList<QRectF> scanned;
    double covered = 0;
    for (const QRectF &area : *areas) {
        // Clipped before it is measured, so a graphic lying mostly outside the crop box counts
        // only with its visible part, which must reach 10.08 points each way.
        const QRectF seen = area.intersected(cropBox);
        if (seen.width() < kSmallestCodeSide || seen.height() < kSmallestCodeSide)
            continue;
        // Clipped a second time, since the margin can reach past the page's edge.
        scanned.append(seen.adjusted(-kQuietZone, -kQuietZone, kQuietZone, kQuietZone).intersected(cropBox));
        covered += scanned.back().width() * scanned.back().height();
    }
    // Overlapping margins are counted more than once in the sum, which can only bring the switch
    // to the whole page earlier.
    if (covered >= cropBox.width() * cropBox.height() / 2)
        return {cropBox};
    return scanned;
}

QImage PaymentCodeScanner::renderPage(const PopplerPdf &pdf, int page)
{
    return pdf.renderGrey(page, kDotsPerInch, pdf.frame(page).cropBox, kPixelBudget);
}

QStringList PaymentCodeScanner::payloads(const QImage &bitmap)
{
    Q_ASSERT_X(bitmap.format() == QImage::Format_Grayscale8, "PaymentCodeScanner::payloads", "expects 8-bit grey");
    QStringList texts;
    try {
        // The view only points at the bitmap's pixels, so the bitmap must outlive the reading.
        const ZXing::ImageView view(bitmap.constBits(), bitmap.width(), bitmap.height(), ZXing::ImageFormat::Lum,
                                    int(bitmap.bytesPerLine()));
        const ZXing::Results results =
            ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        for (const ZXing::Result &result : results) {
            if (result.isValid() && !result.text().empty())
                texts.append(QString::fromStdString(result.text()));
        }
    } catch (const std::exception &error) {
        // Texts gathered before the exception are dropped too; the caller sees an area without
        // codes and goes on to the next.
        log.warning(QStringLiteral("Reading barcodes off a page failed: ") + QString::fromLocal8Bit(error.what()));
        return {};
    }
    return texts;
}

std::optional<ProjectionPaymentCode> PaymentCodeScanner::paymentCode(const PopplerPdf &pdf,
                                                                     const PdfGraphicAreas &graphics, int page)
{
    for (const QRectF &area : areasToScan(pdf, graphics, page)) {
        const QImage bitmap = pdf.renderGrey(page, kDotsPerInch, area, kPixelBudget);
        if (bitmap.isNull())
            continue;
        for (const QString &payload : payloads(bitmap)) {
            // The parser reads the first line, trimmed and upper-cased, as
            // the code's kind and refuses any other than "BCD" and "SPC".
            if (std::optional<ProjectionPaymentCode> code = ProjectionPaymentCode::parse(payload))
                return code;
        }
    }
    return std::nullopt;
}

} // namespace kelvara
