#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>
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
    QList<QByteArray> normalizedPNGs(const QByteArray &data, ScanColorMode colorMode) const;
    // The page straightened and coloured, as PNG; `fallback` when encoding fails.
    QByteArray preparedSinglePage(const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const;

    // The sheets cut out of the page and turned upright; empty: not split.
    static std::vector<QImage> splitIntoSheets(const QImage &page);
    // None: the image needs no straightening.
    static std::optional<QImage> deskewed(const QImage &image);
    // Gray levels above the page's Otsu threshold white, the others black.
    static std::optional<QImage> blackAndWhite(const QImage &image);

private:
    QImage prepared(const QImage &image, ScanColorMode colorMode) const;

    Toggles m_toggles;
};

} // namespace kelvara
