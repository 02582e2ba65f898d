#pragma once

#include "core/imageprep/PageDeskew.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kelvara {

// How a scan's pages are to be coloured.
enum class ScanColorMode { color, grayscale, blackAndWhite };

// Turns the image data of one scanned page into one or more PNG pages: the
// documents lying on the bed separated and turned upright (when asked),
// straightened, and reduced to black and white for that colour mode. Every
// page keeps its scan's resolution (the images' dots per metre). Each step
// falls back to its input, so a page is never lost: at worst the data the
// scanner wrote comes back.
//
// One page at a time: the memory a page is decoded into is kept for the
// next one (the pages of a scan are alike, and mapping fresh memory for a
// page costs as much as decoding it).
class PagePreparation
{
public:
    struct Toggles
    {
        bool splitSheets = false;
        bool deskew = false;
    };

    explicit PagePreparation(Toggles toggles) : m_toggles(toggles) {}

    // Never empty.
    QList<QByteArray> normalizedPNGs(const QByteArray &data, ScanColorMode colorMode);
    // The page straightened and coloured, as PNG; `fallback` when encoding fails.
    QByteArray preparedSinglePage(const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const;

    // Gray levels above the page's Otsu threshold white, the others black.
    static std::optional<QImage> blackAndWhite(const QImage &image);

private:
    // A page straightened (when asked) and coloured, as PNG (empty when
    // encoding fails), and the straightening's outcome, logged once the
    // page is used.
    struct Finished
    {
        std::optional<std::variant<PageDeskew::Result, PageDeskew::Rejection>> deskew;
        QByteArray png;
    };
    Finished finished(const QImage &image, ScanColorMode colorMode) const;
    // The image in the data, in the kept memory when it fits; null when the
    // data is no image or too large a one.
    QImage decoded(const QByteArray &data);
    // An image over the kept memory, grown when too small; null when no
    // memory is to be had.
    QImage inKeptMemory(QSize size, QImage::Format format);
    // A sheet cut out of `page`, turned upright and prepared, as PNG.
    QByteArray preparedSheet(const QImage &sheet, const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const;

    Toggles m_toggles;
    std::unique_ptr<uchar[]> m_pixels;
    qsizetype m_capacity = 0;
    std::vector<uchar> m_filteredRows; // a PNG's inflated rows, kept likewise
};

} // namespace kelvara
