#include "gui/viewer/PdfPageImages.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <cstdlib>

namespace kelvara {

bool PdfPageImages::hasWhole(int page, QSize size) const
{
    const auto found = m_pages.constFind(page);
    return found != m_pages.cend() && found->size() == size;
}

PdfPageImages::Piece PdfPageImages::piece(QPdfDocument &pdf, int page, QSize size, QRect visible, bool unrotated)
{
    if (hasWhole(page, size))
        return {m_pages.value(page), QPoint(), true};
    const QRect clip = visible.intersected(QRect(QPoint(), size));
    // A page mostly in view costs as much in parts as whole.
    if (!unrotated || clip.isEmpty() || qint64(clip.width()) * clip.height() * 10 >= qint64(size.width()) * size.height() * 9) {
        renderWhole(pdf, page, size, page);
        return {m_pages.value(page), QPoint(), true};
    }
    // QtPdf scales a clipped render by (clip width - 1) / image width (and so
    // for the height): a clip one pixel larger than the image gives the
    // scale of the whole page, so that the part matches it pixel for pixel.
    QPdfDocumentRenderOptions options;
    options.setScaledSize(size);
    options.setScaledClipRect(clip.adjusted(0, 0, 1, 1));
    return {pdf.render(page, clip.size(), options), clip.topLeft(), false};
}

void PdfPageImages::renderWhole(QPdfDocument &pdf, int page, QSize size, int pageInView)
{
    if (!hasWhole(page, size))
        m_pages.insert(page, pdf.render(page, size));
    dropFarthest(pageInView);
}

void PdfPageImages::dropFarthest(int pageInView)
{
    while (m_pages.size() > kMaxPages) {
        auto farthest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            if (std::abs(it.key() - pageInView) > std::abs(farthest.key() - pageInView))
                farthest = it;
        }
        m_pages.erase(farthest);
    }
}

} // namespace kelvara
