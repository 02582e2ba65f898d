#pragma once

#include "core/pdf/EmbeddedImageBudget.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class SmartPDFPage;

// A page described as a person would: its size in millimetres, the paper
// format it matches, and the resolution and colour of the scan it carries
// (its largest embedded image); and the camera-border removal that rebuilds
// a photographed document from its pictures alone.

enum class SmartPageColorMode { color, grayscale, blackAndWhite };
// "scanner.v2.color.color", ".gray", ".bw".
QString titleKey(SmartPageColorMode mode);

struct SmartPaperFormat
{
    QString nameKey;
    double widthMM = 0;
    double heightMM = 0;
};

namespace SmartPaperFormats {
// A3, A4, A5, A6, Letter, Legal, Tabloid, in this order.
const std::vector<SmartPaperFormat> &all();
// The first format within `tolerance` millimetres, upright or turned.
std::optional<QString> match(double widthMM, double heightMM, double tolerance = 3);
} // namespace SmartPaperFormats

struct SmartPageImageInfo
{
    double pixelWidth = 0;
    double pixelHeight = 0;
    SmartPageColorMode colorMode = SmartPageColorMode::color;
};

struct SmartPageDisplayInfo
{
    QSizeF sizeMM;
    std::optional<QString> paperFormatKey;
    std::optional<qint64> dpi;
    std::optional<SmartPageColorMode> colorMode;

    explicit SmartPageDisplayInfo(const SmartPDFPage &page);
};

// The pixels per inch that spread the image over the page, snapped to a
// standard resolution within 2 %; none for sizes not above 0.
std::optional<qint64> dpiEstimate(double pixelWidth, double pixelHeight, double widthMM, double heightMM);
// The pixel size and colour of encoded image bytes (JPEG and the like).
std::optional<SmartPageImageInfo> imageInfo(const QByteArray &data);
// The page's largest embedded image (the first of equal ones).
std::optional<SmartPageImageInfo> dominantEmbeddedImageInfo(const SmartPDFPage &page);

// Every page that carries a picture replaced by a page of its last picture
// alone (a decoded bitmap at 300 dpi); pages without one kept. Only each
// page's last picture is read, and all of them within one budget: a page
// whose picture lies beyond it is kept as it is. None, after a warning, when
// the bytes are no PDF or no page was rebuilt.
std::optional<QByteArray> removeContinuityCameraBorder(const QByteArray &pdfData, EmbeddedImageBudget budget = {});

} // namespace kelvara
