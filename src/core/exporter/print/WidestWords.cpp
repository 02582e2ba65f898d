/*
 * Finds how wide a column must be for its longest word and shifts width between columns to meet
 * such needs. WidestWords scans text and measures only words that could raise the running width;
 * widthsKeepingWordsWhole then works on plain numbers, independent of fonts.
 */
#include "core/exporter/print/WidestWords.h"

#include "core/exporter/print/PrintPainter.h"
#include "core/exporter/print/PrintTextLayouts.h"

#include <algorithm>
#include <numeric>

namespace kelvara {
namespace {

// What a line needs beyond a word's advance for the layout to keep the word
// on it (its rounding at the word's end takes up to a point).
constexpr double kWordSlack = 1.5;

} // namespace

WidestWords::WidestWords(const QFont &font)
    : m_font(font), m_metrics(PrintTextLayouts::forThisThread().deviceFont(font), &printReferenceDevice())
{
    for (char16_t c = 0x21; c < 0x7f; ++c)
        m_widestAscii = std::max(m_widestAscii, m_metrics.horizontalAdvance(QChar(c)));
}

double WidestWords::widerThan(double width, const QString &text)
{
    qsizetype start = -1;
    bool ascii = true;
    // Runs one step past the end, so that a word closing the text is handled like one before a
    // space.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space) {
            if (start < 0) {
                start = i;
                ascii = true;
            }
            ascii = ascii && text.at(i).unicode() < 0x7f;
            continue;
        }
        if (start >= 0) {
            const qsizetype length = i - start;
            // Kerning never widens a word of plain ASCII beyond its widest letters.
            if (!ascii || double(length) * m_widestAscii + kWordSlack > width)
                width = std::max(width, wordNeed(QStringView(text).mid(start, length)));
        }
        start = -1;
    }
    return width;
}

double WidestWords::wordNeed(QStringView word)
{
    const QString key = word.toString();
    if (const auto found = m_words.constFind(key); found != m_words.cend())
        return *found;
    return m_words.insert(key, m_metrics.horizontalAdvance(key) + kWordSlack).value();
}

std::vector<double> widthsKeepingWordsWhole(std::vector<double> widths, const std::vector<double> &needs)
{
    const size_t count = std::min(widths.size(), needs.size());
    double lacking = 0;
    double spare = 0;
    for (size_t i = 0; i < count; ++i) {
        lacking += std::max(0.0, needs[i] - widths[i]);
        spare += std::max(0.0, widths[i] - needs[i]);
    }
    // Nothing is lacking or nothing can be given, so no width can move.
    if (lacking <= 0 || spare <= 0)
        return widths;
    // Widths 80, 40, 50 with needs 60, 50, 80 lack 40 and can spare 20, so 20 moves: the result is
    // 60, 50, 60.
    const double moved = std::min(lacking, spare);
    // The columns that lack least first.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    // Ties keep column order, which makes the result repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return needs[a] - widths[a] < needs[b] - widths[b]; });
    double granted = moved;
    std::vector<double> fitted = widths;
    for (const size_t i : order) {
        if (widths[i] > needs[i]) {
            fitted[i] = widths[i] - (widths[i] - needs[i]) * (moved / spare);
            continue;
        }
        const double lack = needs[i] - widths[i];
        const double given = std::min(lack, granted);
        fitted[i] = widths[i] + given;
        granted -= given;
    }
    return fitted;
}

} // namespace kelvara
