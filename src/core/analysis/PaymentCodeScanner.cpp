#include "core/analysis/PaymentCodeScanner.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/PageImages.h"
#include "core/pdf/PdfEngine.h"

#include <QBuffer>
#include <QPdfDocument>

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <exception>

namespace kelvara {

std::optional<ProjectionPaymentCode> PaymentCodeScanner::scan(const QByteArray &pdf)
{
    if (pdf.isEmpty())
        return std::nullopt;
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    keepPdfEngineStarted();
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return std::nullopt;
    for (const int page : pagesToScan(document.pageCount())) {
        std::optional<ProjectionPaymentCode> code = paymentCode(document, page);
        if (!code)
            continue;
        log.info(QStringLiteral("Payment code found on page %1 (%2)")
                     .arg(page + 1)
                     .arg(paymentCodeSchemeName(code->scheme)));
        return code;
    }
    return std::nullopt;
}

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

QImage PaymentCodeScanner::renderPage(QPdfDocument &document, int page)
{
    const double scale = kDotsPerInch / 72.0;
    const QSizeF points = document.pagePointSize(page);
    const qint64 width = std::llround(points.width() * scale);
    const qint64 height = std::llround(points.height() * scale);
    if (width <= 0 || height <= 0 || width * height > kPixelBudget)
        return {};
    // QtPdf renders 32-bit pixels and leaves the ground transparent: the
    // grey over white is written into the same buffer, so a page costs one
    // full-page image.
    return PageImages::grayOnWhite(document.render(page, QSize(int(width), int(height))));
}

QStringList PaymentCodeScanner::payloads(const QImage &bitmap)
{
    Q_ASSERT_X(bitmap.format() == QImage::Format_Grayscale8, "PaymentCodeScanner::payloads", "expects 8-bit grey");
    QStringList texts;
    try {
        const ZXing::ImageView view(bitmap.constBits(), bitmap.width(), bitmap.height(), ZXing::ImageFormat::Lum,
                                    int(bitmap.bytesPerLine()));
        const ZXing::Results results =
            ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        for (const ZXing::Result &result : results) {
            if (result.isValid() && !result.text().empty())
                texts.append(QString::fromStdString(result.text()));
        }
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Reading barcodes off a page failed: ") + QString::fromLocal8Bit(error.what()));
        return {};
    }
    return texts;
}

std::optional<ProjectionPaymentCode> PaymentCodeScanner::paymentCode(QPdfDocument &document, int page)
{
    const QImage bitmap = renderPage(document, page);
    if (bitmap.isNull())
        return std::nullopt;
    for (const QString &payload : payloads(bitmap)) {
        // The parser reads the first line, trimmed and upper-cased, as the
        // code's kind and refuses any other than "BCD" and "SPC".
        if (std::optional<ProjectionPaymentCode> code = ProjectionPaymentCode::parse(payload))
            return code;
    }
    return std::nullopt;
}

} // namespace kelvara
