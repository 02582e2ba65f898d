#include "core/pdf/PdfTextExtractor.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/PdfEngine.h"

#include <QPdfSelection>

#include <cmath>

namespace kelvara {

namespace {

bool isUsable(const QRectF &rect)
{
    return !rect.isNull() && rect.width() > 0 && rect.height() > 0 && std::isfinite(rect.x())
           && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

QString rangeText(qsizetype start, qsizetype length)
{
    return QStringLiteral("{%1, %2}").arg(start).arg(length);
}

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

SmartFoundPage PdfTextExtractor::words(int page, const QRectF &mediaBox) const
{
    SmartFoundPage result = foundPage(foundSize(mediaBox.width(), mediaBox.height()));
    result.items = QList<SmartFoundItem>();
    const QString pageText = text(page);
    if (mediaBox.isEmpty() || pageText.isEmpty())
        return result;
    const bool debug = mxIsDebug();
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype i = 0; i < pageText.size();) {
        while (i < pageText.size() && pageText.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < pageText.size() && !pageText.at(i).isSpace())
            ++i;
        if (i > start)
            ranges.append({start, i - start});
    }
    if (debug) {
        log.debug(QStringLiteral("#pdf extractFoundWords: Found %1 word matches in %2 characters")
                      .arg(ranges.size())
                      .arg(pageText.size()));
    }
    int skipped = 0;
    const double shownHeight = m_document->pagePointSize(page).height();
    for (const auto &[start, length] : ranges) {
        const QString word = pageText.mid(start, length);
        const std::optional<QRectF> box = boxOf(page, shownHeight, start, length, mediaBox);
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
