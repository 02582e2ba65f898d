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

// Reads text and its positions from PDF bytes with QtPdf (PDFium), in the
// found-content form: boxes in points of the page's media box with a
// top-left origin, y = media-box height − (top edge in user space), so the
// media box's own origin is not subtracted.
//
// QtPdf loads a page for every question asked and tells no character's box
// directly; a word's box is the union of its glyphs' boxes. The word form
// searches the page once per distinct character, each hit giving one
// character's box, where that costs fewer page loads than one selection
// per word; a page's text is read once.
//
// Owned by one thread (the QPdfDocument is a QObject of that thread); QtPdf
// serialises PDFium itself.
class PdfTextExtractor
{
public:
    explicit PdfTextExtractor(const QByteArray &pdf);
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
    // characters in, as the extractor computes each glyph's box, instead of
    // from a page load per word. Nothing when the page's text is not the
    // layer's characters in drawing order (other text on the page, a
    // character the extractor reads otherwise) or a cell is too small to be
    // told apart; words() then reads them.
    std::optional<SmartFoundPage> layerWords(int page, const QRectF &mediaBox, const QList<InvisibleTextRun> &runs) const;
    // The lines of the text, trimmed, with their boxes; nothing when the
    // page has no text (the caller tells why).
    std::optional<SmartFoundPage> lines(int page, const QRectF &mediaBox) const;

    // How many ranges were asked of QtPdf one by one so far (each a page
    // load).
    qsizetype selectionsAsked() const { return m_selections; }

    // Where the words of a page's text lie: each maximal run of
    // non-white-space characters as its start and length.
    static QList<std::pair<qsizetype, qsizetype>> wordRanges(const QString &text);

private:
    // Each unit's box as QtPdf shows the page (y down; a null box for a
    // character no selection counts), or nothing where the search could not
    // tell it; nothing at all for a page with characters beyond the basic
    // plane.
    QList<std::optional<QRectF>> glyphBoxes(int page, const QString &pageText) const;
    std::optional<QRectF> boxOf(int page, double shownHeight, qsizetype start, qsizetype length,
                                const QRectF &mediaBox) const;

    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
    mutable QHash<int, QString> m_texts;
    mutable qsizetype m_selections = 0;
};

} // namespace kelvara
