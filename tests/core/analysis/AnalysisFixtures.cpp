/*
 * Draws test pages into PDFs held in memory and turns them into the images or PNG bytes the
 * analysis tests need. The PDFs are painted with a QPainter on a QPdfWriter set up so that one
 * drawn unit is one point, which lets the word boxes noted while drawing be compared directly with
 * boxes found later. The painter has to be ended before the bytes are used, because only then does
 * the writer complete the file.
 */
#include "AnalysisFixtures.h"

#include "core/payments/PaymentQRCodeImage.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QtEndian>

#include <cmath>

namespace kelvara::test {

namespace {

// A QPdfWriter at 72 dpi without margins: painter units are points.
void setUpWriter(QPdfWriter &writer, QSizeF pageSize)
{
    writer.setResolution(72);
    writer.setPageSize(QPageSize(pageSize, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

} // namespace

TextPage textPage(QSizeF size, const QList<std::pair<QPointF, QString>> &lines, double fontSize)
{
    TextPage page;
    QBuffer buffer(&page.pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUpWriter(writer, size);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(fontSize);
    painter.setFont(font);
    // Measuring against the writer rather than the screen gives the boxes the resolution the text
    // is drawn at.
    const QFontMetricsF metrics(font, &writer);
    for (const auto &[baseline, line] : lines) {
        double x = baseline.x();
        for (const QString &word : line.split(u' ')) {
            painter.drawText(QPointF(x, baseline.y()), word);
            page.words.append({word, metrics.tightBoundingRect(word).translated(x, baseline.y())});
            // The blank counts in the advance but is never drawn, so the words lie apart as in
            // running text while each box covers ink only.
            x += metrics.horizontalAdvance(word + u' ');
        }
    }
    painter.end();
    return page;
}

QImage rasterisedPage(const QByteArray &pdf, double dpi)
{
    QByteArray bytes = pdf;
    // The document reads from the buffer while it renders; declared first, the buffer outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QSizeF points = document.pagePointSize(0);
    const QSize pixels(qRound(points.width() * dpi / 72), qRound(points.height() * dpi / 72));
    const QImage rendered = document.render(0, pixels);
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, rendered);
    painter.end();
    // An inch is 0.0254 metres: 72 dpi gives 72 / 0.0254 = 2834.6, rounded to 2835.
    const int dotsPerMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

QByteArray pdfWithCodes(int pageCount, const QMap<int, QStringList> &codes, QSizeF pageSize)
{
    constexpr double kModule = 2.5;
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUpWriter(writer, pageSize);
    QPainter painter(&writer);
    for (int page = 0; page < pageCount; ++page) {
        // The writer starts with a page of its own, so only the later ones are added.
        if (page > 0)
            writer.newPage();
        double top = 10;
        for (const QString &text : codes.value(page)) {
            const QImage code = paymentQRCodeImage(text, 1).value();
            const QRectF target(10, top, code.width() * kModule, code.height() * kModule);
            painter.drawImage(target, code);
            top = target.bottom() + 10;
        }
        painter.drawText(QPointF(10, pageSize.height() - 10), QStringLiteral("Page %1").arg(page + 1));
    }
    painter.end();
    return pdf;
}

double intersectionOverUnion(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.intersected(b);
    // Leaving here keeps two empty boxes from dividing 0 by 0. Boxes of 10 by 10 shifted sideways
    // by 5 share 50 of 150 and give 1/3.
    if (a.isEmpty() || b.isEmpty() || both.isEmpty())
        return 0;
    const double intersection = both.width() * both.height();
    return intersection / (a.width() * a.height() + b.width() * b.height() - intersection);
}

QByteArray withoutResolution(const QByteArray &png)
{
    QByteArray result = png.left(8); // the signature
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // A chunk is its length, type, data and checksum, 4 + 4 + length + 4 bytes. Each has its
        // own checksum, so dropping one leaves the others valid.
        const qsizetype chunkSize = 12 + qsizetype(length);
        if (png.mid(at + 4, 4) != "pHYs")
            result += png.mid(at, chunkSize);
        at += chunkSize;
    }
    return result;
}

} // namespace kelvara::test
