#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>

#include <memory>
#include <optional>

class QPDF;

namespace kelvara {

// Where the pages of a PDF draw anything but plain text: the boxes (user
// space) of their images, inline images and painted paths, each box joined
// with the others that lie within a distance of it, so that marks drawn one
// by one (the modules of a code drawn as squares) make one area.
//
// A page whose content cannot be followed, or that draws what cannot be
// told apart from text this way (text in a Type 3 font, whose glyphs are
// drawn like pages), has no known areas: the caller takes the whole page.
// Images and forms are found through the resources of the page and of its
// forms; annotations are not looked at.
//
// Everything in the PDF is untrusted: the content is only followed, never
// run; forms nest at most 12 deep and never into themselves, and a page
// with more than a million operators or 20,000 marks has no known areas.
//
// Owned by one thread at a time; it reads its own copy of the bytes.
class PdfGraphicAreas
{
public:
    explicit PdfGraphicAreas(const QByteArray &pdf);
    ~PdfGraphicAreas();
    Q_DISABLE_COPY_MOVE(PdfGraphicAreas)

    // The areas of page `page` (counted from 0) with marks no further than
    // `joinDistance` points apart joined, or nothing when they are not
    // known (see above, and for a page that is not there).
    std::optional<QList<QRectF>> areas(int page, double joinDistance) const;

    // The largest number of marks a page may have for its areas to be known.
    static constexpr int kMaxMarks = 20'000;

private:
    QByteArray m_bytes;
    std::unique_ptr<QPDF> m_pdf;
};

} // namespace kelvara
