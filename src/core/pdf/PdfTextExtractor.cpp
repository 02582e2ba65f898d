#include "core/pdf/PdfTextExtractor.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/InvisibleTextFont.h"
#include "core/pdf/PdfCanvas.h"
#include "core/pdf/PdfEngine.h"
#include "core/pdf/PopplerPdf.h"

#include <QPdfSelection>

#include <algorithm>
#include <cmath>

namespace kelvara {

namespace {

// poppler leaves out glyph boxes narrower or lower than this; a layer with
// such cells is read through it.
constexpr double kSmallestCell = 0.05;


// How many places of the characters poppler read are tried for a word
// before its box is asked of QtPdf.
constexpr int kPlacesTried = 32;

bool isUsable(const QRectF &rect)
{
    return !rect.isNull() && rect.width() > 0 && rect.height() > 0 && std::isfinite(rect.x())
           && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

QString rangeText(qsizetype start, qsizetype length)
{
    return QStringLiteral("{%1, %2}").arg(start).arg(length);
}

// Whether poppler's character `read` is the text's `unit`: the same, or the
// hyphen QtPdf marks as U+FFFE where it joins a line's last word to the
// next line's first.
bool sameCharacter(QChar read, QChar unit)
{
    return read == unit || (unit == QChar(0xFFFE) && (read == u'-' || read == QChar(0xAD)));
}

// A box of user space (y up) in the found-content form.
QRectF foundForm(const QRectF &user, const QRectF &mediaBox)
{
    return QRectF(user.left(), mediaBox.height() - user.bottom(), user.width(), user.height());
}

} // namespace

PdfTextExtractor::~PdfTextExtractor() = default;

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

const PopplerPdf &PdfTextExtractor::poppler() const
{
    if (!m_poppler)
        m_poppler = std::make_unique<PopplerPdf>(m_bytes);
    return *m_poppler;
}

QList<std::optional<QRectF>> PdfTextExtractor::unitBoxes(int page, const QString &pageText) const
{
    QList<std::optional<QRectF>> boxes(pageText.size());
    // The characters poppler read, in its reading order, with their boxes.
    struct Read
    {
        QChar unit;
        QRectF box;
    };
    QList<Read> read;
    QHash<QChar, QList<qsizetype>> placesOf;
    QHash<QString, QList<qsizetype>> wordsAt; // poppler's words by their text
    QList<bool> startsWord;
    QList<bool> endsWord;
    for (const PopplerPdf::Word &word : poppler().words(page)) {
        // The invisible layer's font states no descent, and poppler assumes
        // one for it; its glyphs stand on the baseline, one size high.
        const bool layerFont = word.fontName == QLatin1String(InvisibleTextFont::kName) && word.fontSize > 0;
        QString spelled;
        const qsizetype first = read.size();
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            const QChar unit = word.text.at(i);
            if (unit.isSpace())
                continue;
            QRectF box = word.units.isEmpty() ? word.box : word.units.at(i);
            if (layerFont)
                box = QRectF(box.left(), box.bottom() - word.fontSize, box.width(), word.fontSize);
            placesOf[unit].append(read.size());
            read.append({unit, box});
            startsWord.append(read.size() - 1 == first);
            endsWord.append(false);
            spelled += unit;
        }
        if (read.size() > first) {
            endsWord.back() = true;
            wordsAt[spelled].append(first);
        }
    }
    // Each word of the text takes the characters that spell it: where the
    // last word ended when poppler read a word just so there, as the two
    // orders mostly agree; else the first free word poppler read just so,
    // after that place or, failing that, before it; else in as few pieces as
    // it can (poppler may read a word's two halves around a line break in
    // other places, or two words drawn touching as one), each piece at the
    // free place that spells the most of what is left.
    QList<bool> taken(read.size(), false);
    const auto spelled = [&](qsizetype at, qsizetype start, qsizetype length) {
        qsizetype n = 0;
        while (n < length && at + n < read.size() && !taken.at(at + n)
               && sameCharacter(read.at(at + n).unit, pageText.at(start + n)))
            ++n;
        return n;
    };
    const auto wholeWordAt = [&](qsizetype at, qsizetype start, qsizetype length) {
        return at < read.size() && startsWord.at(at) && spelled(at, start, length) == length
               && endsWord.at(at + length - 1);
    };
    qsizetype next = 0;
    QList<std::pair<qsizetype, qsizetype>> pieces; // place and length
    for (const auto &[start, length] : wordRanges(pageText)) {
        pieces.clear();
        qsizetype whole = wholeWordAt(next, start, length) ? next : -1;
        if (whole < 0) {
            const QList<qsizetype> places = wordsAt.value(pageText.mid(start, length));
            const auto after = std::lower_bound(places.cbegin(), places.cend(), next);
            const auto free = [&](qsizetype place) { return spelled(place, start, length) == length ? place : -1; };
            int tried = 0;
            for (auto place = after; whole < 0 && place != places.cend() && tried < kPlacesTried; ++place, ++tried)
                whole = free(*place);
            tried = 0;
            for (auto place = places.cbegin(); whole < 0 && place != after && tried < kPlacesTried; ++place, ++tried)
                whole = free(*place);
        }
        if (whole >= 0)
            pieces.append({whole, length});
        for (qsizetype done = whole >= 0 ? length : 0; done < length;) {
            const qsizetype from = start + done;
            const qsizetype left = length - done;
            qsizetype at = next;
            qsizetype most = next < read.size() ? spelled(next, from, left) : 0;
            const QList<qsizetype> places = placesOf.value(pageText.at(from));
            const auto after = std::lower_bound(places.cbegin(), places.cend(), next);
            const auto tryPlace = [&](qsizetype place) {
                if (const qsizetype n = spelled(place, from, left); n > most) {
                    most = n;
                    at = place;
                }
            };
            int tried = 0;
            for (auto place = after; most < left && place != places.cend() && tried < kPlacesTried; ++place, ++tried)
                tryPlace(*place);
            tried = 0;
            for (auto place = places.cbegin(); most < left && place != after && tried < kPlacesTried; ++place, ++tried)
                tryPlace(*place);
            if (most == 0)
                break;
            pieces.append({at, most});
            for (qsizetype k = 0; k < most; ++k)
                taken[at + k] = true;
            next = at + most;
            done += most;
        }
        qsizetype unit = start;
        for (const auto &[at, count] : pieces) {
            for (qsizetype k = 0; k < count; ++k) {
                taken[at + k] = true;
                boxes[unit++] = read.at(at + k).box;
            }
            next = at + count;
        }
        // A word poppler did not read whole keeps no box; its characters
        // are free for the words after it.
        if (unit != start + length) {
            for (qsizetype i = start; i < unit; ++i)
                boxes[i].reset();
            for (const auto &[at, count] : pieces) {
                for (qsizetype k = 0; k < count; ++k)
                    taken[at + k] = false;
            }
        }
    }
    return boxes;
}

std::optional<QRectF> PdfTextExtractor::rangeBox(int page, const QString &pageText, const QList<std::optional<QRectF>> &units,
                                                 double shownHeight, qsizetype start, qsizetype length,
                                                 const QRectF &mediaBox) const
{
    std::optional<QRectF> box = QRectF();
    bool any = false;
    for (qsizetype i = start; i < start + length && box; ++i) {
        if (units.at(i)) {
            box = box->united(*units.at(i));
            any = true;
        } else if (!pageText.at(i).isSpace()) {
            box.reset();
        }
    }
    if (!box || !any)
        return boxOf(page, shownHeight, start, length, mediaBox);
    return isUsable(*box) ? foundForm(*box, mediaBox) : QRectF();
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
    // The words are those of QtPdf's text; their boxes come from poppler,
    // which tells every character's box in one pass over the page, where
    // QtPdf loads the page again for each range asked. A word poppler read
    // otherwise (other characters, or none) is asked of QtPdf.
    const QList<std::optional<QRectF>> units = unitBoxes(page, pageText);
    const double shownHeight = m_document->pagePointSize(page).height();
    int skipped = 0;
    for (const auto &[start, length] : ranges) {
        const QString word = pageText.mid(start, length);
        const std::optional<QRectF> box = rangeBox(page, pageText, units, shownHeight, start, length, mediaBox);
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
    // The box of a glyph of the layer's font as unitBoxes() tells it: the
    // cell the glyph advances over (half the size, scaled by the text
    // matrix) from the baseline up to the size, computed from the numbers as
    // the content stream writes them.
    struct Cell
    {
        QChar unit;
        double left, bottom, right, top;
    };
    QList<Cell> cells;
    const auto written = [](double value) { return PdfCanvas::number(value).toDouble(); };
    for (const InvisibleTextRun &run : runs) {
        const double size = written(run.size);
        const double scale = written(run.horizontalScale);
        const double x = written(run.baseline.x());
        const double y = written(run.baseline.y());
        const double advance = double(InvisibleTextFont::kAdvance) * size / 1000.0;
        if (!(advance * scale >= kSmallestCell) || !(size >= kSmallestCell))
            return std::nullopt;
        double position = 0;
        for (const char32_t character : InvisibleTextFont::codePoints(run.text)) {
            const Cell cell{QChar(), scale * position + x, y, scale * (position + advance) + x, y + size};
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
        double left = first.left, bottom = first.bottom, right = first.right, top = first.top;
        for (qsizetype i = start + 1; i < start + length; ++i) {
            const Cell &cell = cells.at(cellOf.at(i));
            left = std::min(left, cell.left);
            bottom = std::min(bottom, cell.bottom);
            right = std::max(right, cell.right);
            top = std::max(top, cell.top);
        }
        const QRectF box(left, mediaBox.height() - top, right - left, top - bottom);
        result.items->append(SmartFoundItem(pageText.mid(start, length), foundBox(box, std::nullopt, false)));
    }
    // The first word as poppler reads it tells whether this poppler
    // measures glyphs as computed here.
    if (!ranges.isEmpty()) {
        const QList<std::optional<QRectF>> units = unitBoxes(page, pageText);
        std::optional<QRectF> asked = QRectF();
        for (qsizetype i = ranges.front().first; i < ranges.front().first + ranges.front().second && asked; ++i)
            asked = units.at(i) ? std::optional(asked->united(*units.at(i))) : std::nullopt;
        if (asked)
            asked = foundForm(*asked, mediaBox);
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
    const QList<std::optional<QRectF>> units = unitBoxes(page, pageText);
    qsizetype start = 0;
    while (start <= pageText.size()) {
        qsizetype end = start;
        while (end < pageText.size() && pageText.at(end) != QLatin1Char('\r') && pageText.at(end) != QLatin1Char('\n'))
            ++end;
        const QString trimmed = pageText.mid(start, end - start).trimmed();
        if (!trimmed.isEmpty()) {
            const std::optional<QRectF> box = rangeBox(page, pageText, units, shownHeight, start, end - start, mediaBox);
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
