#include "core/pdf/PdfTextExtractor.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/PdfCanvas.h"
#include "core/pdf/PdfEngine.h"

#include <QPdfSearchModel>
#include <QPdfSelection>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvara {

namespace {

// The extractor leaves out glyph boxes narrower or lower than this; a
// layer with such cells is read through the extractor.
constexpr float kSmallestCell = 0.05f;

bool isUsable(const QRectF &rect)
{
    return !rect.isNull() && rect.width() > 0 && rect.height() > 0 && std::isfinite(rect.x())
           && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

QString rangeText(qsizetype start, qsizetype length)
{
    return QStringLiteral("{%1, %2}").arg(start).arg(length);
}

bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// One search costs a page load and, per hit, about a twentieth of one (QtPdf
// looks each hit's first and last character up among all of the page's).
constexpr qsizetype kHitsPerPageLoad = 20;

} // namespace

PdfTextExtractor::PdfTextExtractor(const QByteArray &pdf) : m_bytes(pdf)
{
    keepPdfEngineStarted();
    m_document = std::make_unique<QPdfDocument>();
    m_buffer.setBuffer(&m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    // All bytes are there, so QtPdf loads them at once.
    m_document->load(&m_buffer);
}

bool PdfTextExtractor::isLoaded() const
{
    return m_document->status() == QPdfDocument::Status::Ready;
}

int PdfTextExtractor::pageCount() const
{
    return isLoaded() ? m_document->pageCount() : 0;
}

QString PdfTextExtractor::text(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const auto known = m_texts.constFind(page);
    if (known != m_texts.constEnd())
        return *known;
    return *m_texts.insert(page, m_document->getAllText(page).text());
}

std::optional<QRectF> PdfTextExtractor::boxOf(int page, double shownHeight, qsizetype start, qsizetype length,
                                              const QRectF &mediaBox) const
{
    ++m_selections;
    const QPdfSelection selection = m_document->getSelectionAtIndex(page, int(start), int(length));
    if (!selection.isValid())
        return std::nullopt;
    const QRectF bounds = selection.boundingRectangle();
    if (!isUsable(bounds))
        return QRectF();
    // QtPdf measures y down from the top of the page as it shows it (crop
    // box, turned by the rotation); x stays in user space. Back to the top
    // edge in user space, then down from the media box's height.
    const double top = shownHeight - bounds.y();
    return QRectF(bounds.x(), mediaBox.height() - top, bounds.width(), bounds.height());
}

QList<std::pair<qsizetype, qsizetype>> PdfTextExtractor::wordRanges(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype i = 0; i < text.size();) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i > start)
            ranges.append({start, i - start});
    }
    return ranges;
}

QList<std::optional<QRectF>> PdfTextExtractor::glyphBoxes(int page, const QString &pageText) const
{
    QList<std::optional<QRectF>> boxes(pageText.size());
    // Each unit is found by the search of its lower case, in text order; a
    // unit beyond the basic plane would shift QtPdf's character indices
    // against the text's.
    QHash<QChar, QList<qsizetype>> unitsOf;
    // The search matches either case, but QtPdf warns about a hit whose
    // surrounding text lacks the string as asked: each letter is asked in
    // its more frequent case.
    QHash<QChar, qsizetype> lowerFirst;
    for (qsizetype i = 0; i < pageText.size(); ++i) {
        const QChar unit = pageText.at(i);
        if (unit.isSurrogate())
            return boxes;
        if (!unit.isSpace()) {
            unitsOf[unit.toLower()].append(i);
            lowerFirst[unit.toLower()] += unit.isUpper() ? -1 : 1;
        }
    }
    // QtPdf also warns when the text it cuts around a hit for display does
    // not hold the searched string; those texts are not used here.
    const QtWarningsQuieted quiet;
    QPdfSearchModel search;
    search.setDocument(m_document.get());
    for (auto key = unitsOf.constBegin(); key != unitsOf.constEnd(); ++key) {
        search.setSearchString(QString(lowerFirst.value(key.key()) >= 0 ? key.key() : key.key().toUpper()));
        const QList<QPdfLink> hits = search.resultsOnPage(page);
        const QList<qsizetype> &units = key.value();
        // Another number of hits than of units means the search folds or
        // skips characters otherwise: those units stay unknown.
        if (hits.size() != units.size())
            continue;
        const bool oneBoxEach = std::all_of(hits.cbegin(), hits.cend(),
                                            [](const QPdfLink &hit) { return hit.rectangles().size() == 1; });
        if (!oneBoxEach)
            continue;
        for (qsizetype n = 0; n < units.size(); ++n) {
            // A character the extractor leaves out of every box comes as an
            // empty one.
            const QRectF box = hits.at(n).rectangles().constFirst();
            boxes[units.at(n)] = box.width() == 0 && box.height() == 0 ? QRectF() : box;
        }
    }
    return boxes;
}

SmartFoundPage PdfTextExtractor::words(int page, const QRectF &mediaBox) const
{
    SmartFoundPage result = foundPage(foundSize(mediaBox.width(), mediaBox.height()));
    result.items = QList<SmartFoundItem>();
    const QString pageText = text(page);
    if (mediaBox.isEmpty() || pageText.isEmpty())
        return result;
    const bool debug = mxIsDebug();
    const QList<std::pair<qsizetype, qsizetype>> ranges = wordRanges(pageText);
    if (debug) {
        log.debug(QStringLiteral("#pdf extractFoundWords: Found %1 word matches in %2 characters")
                      .arg(ranges.size())
                      .arg(pageText.size()));
    }
    const double shownHeight = m_document->pagePointSize(page).height();
    // A word's box is the union of its characters' boxes, as QtPdf unites
    // them for a selection. Asked per word, QtPdf loads the page for each;
    // one search per distinct character tells every character's box, so a
    // page with more words than that reads its words from those boxes.
    QList<std::optional<QRectF>> glyphs;
    qsizetype characters = 0;
    for (const auto &range : ranges)
        characters += range.second;
    QSet<QChar> distinct;
    for (const QChar unit : pageText)
        distinct.insert(unit.toLower());
    if (distinct.size() + characters / kHitsPerPageLoad < ranges.size())
        glyphs = glyphBoxes(page, pageText);
    const auto computed = [&](qsizetype start, qsizetype length) -> std::optional<QRectF> {
        if (glyphs.isEmpty())
            return std::nullopt;
        QRectF bounds;
        for (qsizetype i = start; i < start + length; ++i) {
            if (!glyphs.at(i))
                return std::nullopt;
            bounds = bounds.united(*glyphs.at(i));
        }
        if (!isUsable(bounds))
            return QRectF();
        const double top = shownHeight - bounds.y();
        return QRectF(bounds.x(), mediaBox.height() - top, bounds.width(), bounds.height());
    };
    // The first and the last word with a computed box are asked of QtPdf
    // as well; if either differs, every word is asked.
    if (!glyphs.isEmpty()) {
        QList<qsizetype> checked;
        for (qsizetype i = 0; i < ranges.size() && checked.isEmpty(); ++i) {
            if (const std::optional<QRectF> box = computed(ranges.at(i).first, ranges.at(i).second); box && !box->isNull())
                checked.append(i);
        }
        for (qsizetype i = ranges.size() - 1; !checked.isEmpty() && i > checked.constFirst(); --i) {
            if (const std::optional<QRectF> box = computed(ranges.at(i).first, ranges.at(i).second); box && !box->isNull()) {
                checked.append(i);
                break;
            }
        }
        for (const qsizetype i : checked) {
            const auto &[start, length] = ranges.at(i);
            const std::optional<QRectF> asked = boxOf(page, shownHeight, start, length, mediaBox);
            if (!asked || !sameRect(*asked, *computed(start, length))) {
                glyphs.clear();
                break;
            }
        }
    }

    int skipped = 0;
    for (const auto &[start, length] : ranges) {
        const QString word = pageText.mid(start, length);
        std::optional<QRectF> box = computed(start, length);
        if (!box)
            box = boxOf(page, shownHeight, start, length, mediaBox);
        if (!box) {
            ++skipped;
            if (debug) {
                log.debug(QStringLiteral("#pdf extractFoundWords: Exception or failure creating selection for word '")
                          + word + QStringLiteral("' at range ") + rangeText(start, length) + QStringLiteral(" - skipping"));
            }
            continue;
        }
        if (box->isNull()) {
            if (debug) {
                log.debug(QStringLiteral("#pdf extractFoundWords: Invalid bounds for word '") + word
                          + QStringLiteral("' at range ") + rangeText(start, length) + QStringLiteral(" - skipping"));
            }
            continue;
        }
        result.items->append(SmartFoundItem(word, foundBox(*box, std::nullopt, false)));
    }
    if (debug) {
        log.debug(QStringLiteral("#pdf extractFoundWords: Extracted %1 words from page (skipped %2 crashed ranges)")
                      .arg(result.items->size())
                      .arg(skipped));
    }
    return result;
}

std::optional<SmartFoundPage> PdfTextExtractor::layerWords(int page, const QRectF &mediaBox,
                                                          const QList<InvisibleTextRun> &runs) const
{
    // PDFium's box of a glyph of the layer's font: the cell from the
    // baseline up to the font size, half the size wide, scaled by the text
    // matrix, its top raised by a 64th (PDFium's rule for the glyph boxes of
    // embedded TrueType fonts, on the glyph's 1000 units); computed in
    // single precision from the numbers as the content stream writes them,
    // as PDFium does.
    struct Cell
    {
        QChar unit;
        float left, bottom, right, top;
    };
    QList<Cell> cells;
    const auto written = [](double value) { return PdfCanvas::number(value).toFloat(); };
    for (const InvisibleTextRun &run : runs) {
        const float size = written(run.size);
        const float scale = written(run.horizontalScale);
        const float x = written(run.baseline.x());
        const float y = written(run.baseline.y());
        const float advance = float(InvisibleTextFont::kAdvance) * size / 1000.0f;
        constexpr float glyphTop = float(1000 + 1000 / 64);
        const float perUnit = size / 1000.0f;
        if (!(advance * scale >= kSmallestCell) || !(size >= kSmallestCell))
            return std::nullopt;
        float position = 0;
        for (const char32_t character : InvisibleTextFont::codePoints(run.text)) {
            const Cell cell{QChar(), scale * position + x, y, scale * (position + advance) + x, glyphTop * perUnit + y};
            position += advance;
            for (const QChar unit : QString::fromUcs4(&character, 1)) {
                if (unit.isSpace())
                    continue;
                cells.append(cell);
                cells.back().unit = unit;
            }
        }
    }
    // Each unit of the page's text that is no white space is the next
    // drawn character; the extractor adds only white space between them,
    // and marks a hyphen that ends a line it joins to the next as U+FFFE.
    const QString pageText = text(page);
    QList<qsizetype> cellOf(pageText.size(), -1);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pageText.size(); ++i) {
        const QChar unit = pageText.at(i);
        if (unit.isSpace())
            continue;
        if (next >= cells.size())
            return std::nullopt;
        const QChar drawn = cells.at(next).unit;
        const bool joinedHyphen = unit == QChar(0xFFFE) && (drawn == u'-' || drawn == QChar(0xAD));
        if (drawn != unit && !joinedHyphen)
            return std::nullopt;
        cellOf[i] = next++;
    }
    if (next != cells.size())
        return std::nullopt;

    SmartFoundPage result = foundPage(foundSize(mediaBox.width(), mediaBox.height()));
    result.items = QList<SmartFoundItem>();
    if (mediaBox.isEmpty())
        return result;
    const QList<std::pair<qsizetype, qsizetype>> ranges = wordRanges(pageText);
    for (const auto &[start, length] : ranges) {
        const Cell &first = cells.at(cellOf.at(start));
        float left = first.left, bottom = first.bottom, right = first.right, top = first.top;
        for (qsizetype i = start + 1; i < start + length; ++i) {
            const Cell &cell = cells.at(cellOf.at(i));
            left = std::min(left, cell.left);
            bottom = std::min(bottom, cell.bottom);
            right = std::max(right, cell.right);
            top = std::max(top, cell.top);
        }
        const QRectF box(double(left), mediaBox.height() - double(top), double(right) - double(left),
                         double(top) - double(bottom));
        result.items->append(SmartFoundItem(pageText.mid(start, length), foundBox(box, std::nullopt, false)));
    }
    // One word asked of QtPdf tells whether this PDFium measures glyphs as
    // computed here.
    if (!ranges.isEmpty()) {
        const std::optional<QRectF> asked = boxOf(page, m_document->pagePointSize(page).height(), ranges.front().first,
                                                  ranges.front().second, mediaBox);
        const std::optional<QRectF> computed = result.items->front().box->rect();
        const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-3; };
        if (!asked || !computed || !near(asked->left(), computed->left()) || !near(asked->top(), computed->top())
            || !near(asked->right(), computed->right()) || !near(asked->bottom(), computed->bottom()))
            return std::nullopt;
    }
    return result;
}

std::optional<SmartFoundPage> PdfTextExtractor::lines(int page, const QRectF &mediaBox) const
{
    const QString pageText = text(page);
    if (pageText.isEmpty())
        return std::nullopt;
    SmartFoundPage result = foundPage(foundSize(mediaBox.width(), mediaBox.height()));
    result.items = QList<SmartFoundItem>();
    const bool debug = mxIsDebug();
    const double shownHeight = m_document->pagePointSize(page).height();
    qsizetype start = 0;
    while (start <= pageText.size()) {
        qsizetype end = start;
        while (end < pageText.size() && pageText.at(end) != QLatin1Char('\r') && pageText.at(end) != QLatin1Char('\n'))
            ++end;
        const QString trimmed = pageText.mid(start, end - start).trimmed();
        if (!trimmed.isEmpty()) {
            const std::optional<QRectF> box = boxOf(page, shownHeight, start, end - start, mediaBox);
            if (box && !box->isNull()) {
                result.items->append(SmartFoundItem(trimmed, foundBox(*box, std::nullopt, false)));
            } else if (debug) {
                log.debug(QStringLiteral("#pdf extractFoundPage: Invalid bounds for text '") + trimmed
                          + QStringLiteral("' - skipping"));
            }
        }
        // "\r\n" ends one line.
        if (end + 1 < pageText.size() && pageText.at(end) == QLatin1Char('\r') && pageText.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return result;
}

} // namespace kelvara
