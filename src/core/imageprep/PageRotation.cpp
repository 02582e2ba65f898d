/*
 * Measures the paper colour along a page's border and turns a page by an angle, filling the bared
 * corners with a colour the caller passes in, such as that measured one. In rotated(), the answer
 * of isGray() decides the output format, the OpenCV matrix type and the channel order of the fill
 * together; these three must stay in step.
 */
#include "core/imageprep/PageRotation.h"

#include "core/foundation/logging/MxLogger.h"

#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace kelvara {

PaperColor PaperColor::estimate(const QImage &image, int sampleSize)
{
    const int side = std::clamp(sampleSize, 8, 256);
    if (image.isNull())
        return white();
    QImage square(side, side, QImage::Format_RGB32);
    if (square.isNull())
        return white();
    // White shows through wherever the image is transparent.
    square.fill(Qt::white);
    {
        // The painter's scope ends before the pixels are read, so that painting is finished by
        // then.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, side, side), image);
    }
    std::vector<std::uint8_t> reds, greens, blues;
    const auto take = [&](int x, int y) {
        const QRgb pixel = reinterpret_cast<const QRgb *>(square.constScanLine(y))[x];
        reds.push_back(std::uint8_t(qRed(pixel)));
        greens.push_back(std::uint8_t(qGreen(pixel)));
        blues.push_back(std::uint8_t(qBlue(pixel)));
    };
    for (int x = 0; x < side; ++x)
        take(x, 0);
    for (int x = 0; x < side; ++x)
        take(x, side - 1);
    // The corners were taken with the top and bottom rows, so the sides leave them out: a side of
    // 8 gives 8 + 8 + 2 * 6 = 28 samples.
    for (int y = 1; y < side - 1; ++y) {
        take(0, y);
        take(side - 1, y);
    }
    const auto median = [](std::vector<std::uint8_t> &values) -> std::uint8_t {
        if (values.empty())
            return 255;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(reds), median(greens), median(blues)};
}

namespace PageRotation {

bool isGray(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return true;
    case QImage::Format_Indexed8:
        // An indexed image is gray only if its colour table is.
        return image.isGrayscale();
    default:
        return false;
    }
}

std::optional<QImage> rotated(const QImage &image, double degrees, PaperColor fill)
{
    const int width = image.width(), height = image.height();
    const bool gray = isGray(image);
    QImage output = width > 0 && height > 0 ? QImage(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32)
                                            : QImage();
    if (output.isNull()) {
        log.warning(QStringLiteral("Page deskew: could not create a %1x%2 context").arg(width).arg(height));
        return std::nullopt;
    }
    output.setDotsPerMeterX(image.dotsPerMeterX());
    output.setDotsPerMeterY(image.dotsPerMeterY());
    // Source and output share one format, so that a single matrix type describes both.
    const QImage source = image.format() == output.format() ? image : image.convertToFormat(output.format());
    const int type = gray ? CV_8UC1 : CV_8UC4;
    // Both matrices are only headers over Qt's pixels, with Qt's row stride, so `source` and
    // `output` must outlive them. The const_cast is there because cv::Mat takes no const data; the
    // input is only read.
    const cv::Mat in(height, width, type, const_cast<uchar *>(source.constBits()), std::size_t(source.bytesPerLine()));
    cv::Mat out(height, width, type, output.bits(), std::size_t(output.bytesPerLine()));
    // OpenCV's rows run down from the top, and its positive angles turn
    // counter-clockwise as viewed, as ours do. Bilinear, like a smooth
    // painter, but fast enough for a full page.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f((width - 1) * 0.5f, (height - 1) * 0.5f), degrees, 1.0);
    // RGB32 lies in memory as blue, green, red, alpha on little-endian machines.
    const cv::Scalar paper = gray ? cv::Scalar(fill.gray()) : cv::Scalar(fill.blue, fill.green, fill.red, 255);
    // `out` already has the size and type asked for, so OpenCV writes into the output's pixels
    // instead of allocating its own.
    cv::warpAffine(in, out, turn, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, paper);
    return output;
}

} // namespace PageRotation

} // namespace kelvara
