#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>

class QPdfDocument;

namespace kelvara {

// The rendered pages of the page view, at the pixel sizes they are shown.
//
// A page the view has not rendered yet is first drawn only where it is
// visible: after a jump to a far page of a long document, the continuous
// layouts would otherwise render the whole of every page that shows a strip.
// The whole page follows when the view asks for it (after the paint), so that
// scrolling over it needs no further render. At most `kMaxPages` whole pages
// are kept, those farthest from the page in view dropped first.
class PdfPageImages
{
public:
    static constexpr int kMaxPages = 8;

    // The part of `page` rendered at `size` pixels that lies in `visible`
    // (pixels of that size, clipped to it): the kept whole page when there
    // is one, else just that part, rendered now. `unrotated` says whether
    // the page may be rendered in parts (QtPdf clips only unrotated pages
    // correctly); other pages are rendered whole at once.
    struct Piece
    {
        QImage image;
        QPoint origin; // of `image` in the page's pixels
        bool whole = false;
    };
    Piece piece(QPdfDocument &pdf, int page, QSize size, QRect visible, bool unrotated);

    // Renders `page` whole at `size` unless it is kept at that size already,
    // then drops the pages farthest from `pageInView` beyond `kMaxPages`.
    void renderWhole(QPdfDocument &pdf, int page, QSize size, int pageInView);
    bool hasWhole(int page, QSize size) const;

    void clear() { m_pages.clear(); }
    int count() const { return int(m_pages.size()); }

private:
    void dropFarthest(int pageInView);

    QHash<int, QImage> m_pages;
};

} // namespace kelvara
