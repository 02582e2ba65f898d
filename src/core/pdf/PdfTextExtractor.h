#pragma once

#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/FoundContent.h"

#include <QByteArray>
#include <QBuffer>
#include <QHash>
#include <QPdfDocument>
#include <QRectF>
#include <QString>

#include <memory>

namespace kelvara {

class PopplerPdf;

// Reads text and its positions from PDF bytes, in the found-content form:
// boxes in points of the page's media box with a top-left origin,
// y = media-box height − (top edge in user space), so the media box's own
// origin is not subtracted.
//
// The text is QtPdf's (PDFium), read once per page. QtPdf loads a page for
// every range asked and tells no character's box directly, so the words'
// boxes come from poppler, which reads every character's box in one pass
// over the page (PopplerPdf); a word's box is the union of its characters'
// cells, from the font's descent below the baseline to its ascent above it.
// Only a word that poppler read as other characters is asked of QtPdf.
//
// Owned by one thread (the QPdfDocument is a QObject of that thread); QtPdf
// serialises PDFium itself, poppler's document is the extractor's own.
class PdfTextExtractor
{
public:
    explicit PdfTextExtractor(const QByteArray &pdf);
    ~PdfTextExtractor();
    Q_DISABLE_COPY_MOVE(PdfTextExtractor)

    bool isLoaded() const;
    int pageCount() const;
    // The page's text; empty when it has none.
    QString text(int page) const;
    // The words (maximal runs of non-white-space characters, in text order)
    // and their boxes; `mediaBox` is the page's media box in user space.
    SmartFoundPage words(int page, const QRectF &mediaBox) const;
    // The same words for a page whose only text is an invisible text layer
    // drawn over its media box as `runs` (invisibleTextRuns() of the found
    // page drawn there): their boxes come from the cells the layer drew the
    // characters in, as poppler computes each glyph's box, so that words
    // drawn touching each other keep their own boxes. Nothing when the
    // page's text is not the layer's characters in drawing order (other text
    // on the page, a character QtPdf reads otherwise), a cell is too small
    // to be told apart, or poppler boxes the first word otherwise; words()
    // then reads them.
    std::optional<SmartFoundPage> layerWords(int page, const QRectF &mediaBox, const QList<InvisibleTextRun> &runs) const;
    // The lines of the text, trimmed, with their boxes (their characters'
    // boxes united, as for the words); nothing when the page has no text
    // (the caller tells why).
    std::optional<SmartFoundPage> lines(int page, const QRectF &mediaBox) const;

    // How many ranges were asked of QtPdf one by one so far (each a page
    // load): the lines, and the words poppler did not read as QtPdf did.
    qsizetype selectionsAsked() const { return m_selections; }

    // Where the words of a page's text lie: each maximal run of
    // non-white-space characters as its start and length.
    static QList<std::pair<qsizetype, qsizetype>> wordRanges(const QString &text);

private:
    const PopplerPdf &poppler() const;
    // Each unit's box in user space as poppler read its character, for the
    // units of the text's words that poppler read as the same characters;
    // nothing for white space and for the other words' units.
    QList<std::optional<QRectF>> unitBoxes(int page, const QString &pageText) const;
    // The box of a range of the page's text (found-content form): the
    // union of its characters' boxes when poppler read every one, else the
    // one QtPdf tells; a null box for one without size, nothing where QtPdf
    // tells none.
    std::optional<QRectF> rangeBox(int page, const QString &pageText, const QList<std::optional<QRectF>> &units, double shownHeight,
                                   qsizetype start, qsizetype length, const QRectF &mediaBox) const;
    std::optional<QRectF> boxOf(int page, double shownHeight, qsizetype start, qsizetype length,
                                const QRectF &mediaBox) const;

    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
    mutable std::unique_ptr<PopplerPdf> m_poppler;
    mutable QHash<int, QString> m_texts;
    mutable qsizetype m_selections = 0;
};

} // namespace kelvara
