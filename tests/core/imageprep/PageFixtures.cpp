/*
 * Draws the page images that the tests use as input. Flat pages are painted straight onto an RGB
 * image, while the photo first draws such a page and then warps it onto a noisy background. Sizes
 * are in pixels and the resolution is only set afterwards, so it does not affect the drawing.
 */
#include "PageFixtures.h"

#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <cmath>

namespace kelvara::test {

namespace {

const char *const lines[] = {
    "Invoice for the delivery of garden furniture",
    "The quick brown fox jumps over the lazy dog",
    "Please transfer the amount within thirty days",
    "Thank you for shopping with us again today",
    "Every table comes with four matching chairs",
    "Questions about this order are welcome anytime",
    "Our warehouse ships orders Monday to Friday",
    "Kindly keep this receipt for your own records",
};

// Letter size follows the width: 1748 pixels give 58-pixel letters, baselines 116 apart and the
// first one 174 below the top. The loop ends only because the step is positive, which needs an
// area at least 30 wide.
void drawText(QPainter &painter, QRectF area)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(area.width() / 30));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double step = font.pixelSize() * 2.0;
    double y = area.top() + step * 1.5;
    int index = 0;
    while (y < area.bottom() - step) {
        painter.drawText(QPointF(area.left() + area.width() * 0.08, y), QString::fromLatin1(lines[index % 8]));
        y += step;
        ++index;
    }
}

} // namespace

// The index must not be negative, since the remainder would be negative too. The 8 here and in
// drawText has to match the length of the array.
QString sampleLine(int index)
{
    return QString::fromLatin1(lines[index % 8]);
}

void setThreeHundredDpi(QImage &image)
{
    // 300 / 0.0254 is 11811.02.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
}

QImage textPage(double degrees, int width, int height, QColor paper)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(paper);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(width / 2.0, height / 2.0);
    // QPainter turns clockwise for positive angles, hence the minus sign. The translations before
    // and after move the pivot from the top left corner to the centre.
    painter.rotate(-degrees);
    painter.translate(-width / 2.0, -height / 2.0);
    drawText(painter, QRectF(0, 0, width, height));
    painter.end();
    setThreeHundredDpi(page);
    return page;
}

QImage linesPage(QSize size, int dpi, int pixelSize, const QStringList &texts, bool gray, QColor paper, QColor ink)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(paper);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    // The y value is a baseline: with 40-pixel letters the lines sit at 200, 264 and 328.
    for (int index = 0; index < texts.size(); ++index)
        painter.drawText(QPointF(size.width() * 0.08, pixelSize * (5 + index * 1.6)), texts[index]);
    painter.end();
    if (gray)
        page = page.convertToFormat(QImage::Format_Grayscale8);
    // Set after the gray conversion, so the resolution is applied to whichever image is returned.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    return page;
}

QImage photoOfPage(QSize frame, const QPolygonF &corners)
{
    QImage photo(frame, QImage::Format_RGB32);
    // The fixed seed gives the same table on every run. Levels run from 118 to 138, since
    // bounded(21) yields 0 to 20.
    QRandomGenerator noise(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int level = 118 + int(noise.bounded(21));
            row[x] = qRgb(level, level, level);
        }
    }
    const QImage sheet = textPage(0, 1240, 1754);
    QTransform transform;
    QPolygonF square;
    // Same corner order as the `corners` argument, which needs exactly four points; another order
    // would mirror or twist the sheet.
    square << QPointF(0, 0) << QPointF(sheet.width(), 0) << QPointF(sheet.width(), sheet.height()) << QPointF(0, sheet.height());
    QTransform::quadToQuad(square, corners, transform);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.drawImage(0, 0, sheet);
    painter.end();
    setThreeHundredDpi(photo);
    return photo;
}

} // namespace kelvara::test
