#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

namespace poppler {
class document;
}

namespace kelvara {

// How a page is shown: its crop box (user space, within the media box) turned
// by its rotation (0, 90, 180 or 270 degrees clockwise), measured in points
// with y down from the top. Turns rectangles between that and user space.
struct ShownPageFrame
{
    QRectF cropBox;
    int rotation = 0;

    QSizeF shownSize() const;
    // A rectangle of user space (y up) as shown, and back.
    QRectF toShown(const QRectF &user) const;
    QRectF toUser(const QRectF &shown) const;
};

// A PDF read with poppler (the library pdftotext is built on): each page's
// words with their boxes in one pass over its content, and pages or parts of
// them rendered in 8-bit grey on white.
//
// The bytes are untrusted: poppler reads them within its own checks; a
// document it cannot open, or one locked by a password, has no pages. Its
// messages go to the debug log, never to the standard error stream.
//
// Owned by one thread at a time; separate instances may be used on separate
// threads at once (poppler takes no process-wide lock for a document's work,
// unlike QtPdf).
class PopplerPdf
{
public:
    explicit PopplerPdf(const QByteArray &pdf);
    ~PopplerPdf();
    Q_DISABLE_COPY_MOVE(PopplerPdf)

    bool isLoaded() const { return m_document != nullptr; }
    int pageCount() const;
    // The page's crop box and rotation; an empty frame for a page that is
    // not there.
    ShownPageFrame frame(int page) const;

    // A word of a page as poppler tells words apart (characters drawn close
    // enough together on one baseline, ending at white space) and its box in
    // user space (y up): from the baseline less the font's descent to the
    // baseline plus its ascent, from the first character's origin to the
    // last one's advance. `units` holds the box of each UTF-16 unit of the
    // text (a character's cell across the word's height), or nothing when
    // poppler's characters do not map one to one onto the units (a
    // ligature read as two letters, a character beyond the basic plane).
    struct Word
    {
        QString text;
        QRectF box;
        QList<QRectF> units;
        // The font of its first character (its PostScript name as the PDF
        // gives it) and its size on the page.
        QString fontName;
        double fontSize = 0;
    };
    // The page's words in reading order; none for a page that is not there
    // or has no text.
    QList<Word> words(int page) const;

    // `area` of the page (user space) at `dotsPerInch`, as shown (turned by
    // the page's rotation), in 8-bit grey on white; a null image when the
    // page is not there, the area is empty or outside the page, or more than
    // `maxPixels` would be rendered.
    QImage renderGrey(int page, double dotsPerInch, const QRectF &area, qint64 maxPixels) const;

private:
    QByteArray m_bytes; // poppler reads them where they are
    std::unique_ptr<poppler::document> m_document;
};

} // namespace kelvara
