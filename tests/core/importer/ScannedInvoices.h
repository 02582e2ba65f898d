#pragma once

// Invoices and receipts drawn by the tests, as a scanner would hand them
// over: rendered at a scanner's resolution, turned a little, noised and
// JPEG-compressed.

#include <QBuffer>
#include <QFont>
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

// The lines on an A5 page (left margin 15 mm, first baseline 25 mm, one line
// every 9 mm, 11 pt DejaVu Sans), scanned as `style` says; JPEG bytes.
inline QByteArray scannedPage(const QStringList &lines, const ScanStyle &style)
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
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(15 * mm, (25 + 9 * i) * mm), lines[i]);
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
