#pragma once

// Invoices and receipts drawn by the tests, as a scanner would hand them
// over: rendered at a scanner's resolution, turned a little, noised and
// JPEG-compressed.

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

namespace kelvara::test {

struct ScanStyle
{
    double dpi = 200;
    double degrees = 0;  // turned clockwise
    int noise = 0;       // grey levels of noise, either way
    int jpegQuality = 85;
};

// A word drawn on a scanned page: its text and its box in points (top-left
// origin), before the page is turned.
struct ScannedWord
{
    QString text;
    QRectF box;
};

// The lines on an A5 page (left margin 15 mm, first baseline 25 mm, one line
// every 9 mm, 11 pt DejaVu Sans), scanned as `style` says; JPEG bytes.
// `words`, when given, receives every word's box. A `code` picture (a QR
// code) is printed 35 mm wide at the bottom right.
inline QByteArray scannedPage(const QStringList &lines, const ScanStyle &style, QList<ScannedWord> *words = nullptr,
                              const QImage &code = {})
{
    const double pxPerPt = style.dpi / 72.0;
    const QSize size(int(420 * pxPerPt), int(595 * pxPerPt));
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(size.width() / 2.0, size.height() / 2.0);
        painter.rotate(style.degrees);
        painter.translate(-size.width() / 2.0, -size.height() / 2.0);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(int(11 * pxPerPt));
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double mm = 72.0 / 25.4 * pxPerPt;
        if (!code.isNull())
            painter.drawImage(QRectF(98 * mm, 150 * mm, 35 * mm, 35 * mm), code);
        const QFontMetricsF metrics(font, &page);
        for (int i = 0; i < lines.size(); ++i) {
            const QPointF baseline(15 * mm, (25 + 9 * i) * mm);
            painter.drawText(baseline, lines[i]);
            double x = baseline.x();
            for (const QString &word : lines[i].split(QLatin1Char(' '))) {
                if (words) {
                    const QRectF ink = metrics.tightBoundingRect(word).translated(x, baseline.y());
                    words->append({word, QRectF(ink.topLeft() / pxPerPt, ink.size() / pxPerPt)});
                }
                x += metrics.horizontalAdvance(word + QLatin1Char(' '));
            }
        }
    }
    if (style.noise > 0) {
        QRandomGenerator random(7);
        for (int y = 0; y < page.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                const int delta = int(random.bounded(2 * style.noise + 1)) - style.noise;
                const int grey = qBound(0, qGray(row[x]) + delta, 255);
                row[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const int dotsPerMetre = int(style.dpi / 0.0254 + 0.5);
    page.setDotsPerMeterX(dotsPerMetre);
    page.setDotsPerMeterY(dotsPerMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "JPEG", style.jpegQuality);
    return bytes;
}

} // namespace kelvara::test
