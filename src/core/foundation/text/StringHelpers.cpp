/*
 * Trims, slices, splits, replaces and compares QStrings without keeping any state between calls.
 * The trimming functions go through trimmed(), which walks code points rather than units, so a
 * character stored as a surrogate pair is tested whole. split() is the base of collapse(),
 * collapseLines() and stripAllBlanks(), which differ in how they join its pieces.
 * Regular-expression replacement copies the text between matches and has appendExpanded() write
 * each replacement. The last functions handle unpaired surrogates and UTF-8, and cut the text of a
 * match or group out of a given text.
 */
#include "core/foundation/text/StringHelpers.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace kelvara {

namespace {

bool isWhiteSpace(char32_t c)
{
    return QChar::isSpace(c);
}

bool isLineBreak(char16_t c)
{
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Non-characters and code points that Unicode has not assigned.
bool isIllegal(char32_t c)
{
    // Lone surrogates and private-use code points have categories of their own, so they do not
    // count as unassigned.
    return QChar::isNonCharacter(c) || QChar::category(c) == QChar::Other_NotAssigned;
}

// The code point that starts at `i`, and its length in units (a lone
// surrogate is a code point of its own).
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// The code point that ends just before `end`, not reaching before `begin`.
std::pair<char32_t, qsizetype> codePointBefore(const QString &text, qsizetype begin, qsizetype end)
{
    const QChar c = text.at(end - 1);
    // Without the test against `begin`, a text holding just one low surrogate would read the unit
    // at -1.
    if (c.isLowSurrogate() && end - 2 >= begin && text.at(end - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(end - 2), c), 2};
    return {c.unicode(), 1};
}

// The text without the code points in the set at its start and, when
// `bothEnds`, at its end.
QString trimmed(const QString &text, const std::function<bool(char32_t)> &inSet, bool bothEnds)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = codePointAt(text, begin);
        if (!inSet(c))
            break;
        begin += length;
    }
    qsizetype end = text.size();
    // Stopping at `begin` makes a text that lies wholly in the set come out empty.
    while (bothEnds && end > begin) {
        const auto [c, length] = codePointBefore(text, begin, end);
        if (!inSet(c))
            break;
        end -= length;
    }
    return text.mid(begin, end - begin);
}

// The replacement for one match: "$n" is group n, a backslash quotes the next
// character. Digits after the first belong to the number only while it stays
// a group of the expression, so "$12" is group 1 and a "2" with one group.
void appendExpanded(QString &out, const QString &replacementTemplate, const QRegularExpressionMatch &match,
                    int groupCount)
{
    const qsizetype n = replacementTemplate.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacementTemplate.at(i);
        // A backslash at the very end has nothing to quote and is copied as it is.
        if (c == u'\\' && i + 1 < n) {
            out.append(replacementTemplate.at(++i));
            continue;
        }
        // isDigit() also accepts digits of other scripts; the bound of 128 keeps the subtraction
        // below within 0 to 9. A "$" without such a digit is ordinary text.
        if (c == u'$' && i + 1 < n && replacementTemplate.at(i + 1).isDigit()
            && replacementTemplate.at(i + 1).unicode() < 128) {
            int group = replacementTemplate.at(++i).unicode() - '0';
            while (i + 1 < n && replacementTemplate.at(i + 1).unicode() >= '0'
                   && replacementTemplate.at(i + 1).unicode() <= '9') {
                // With 12 groups, "$123" grows from 1 to 12; 123 is too large, so "3" stays as
                // text. The limit also keeps the number from overflowing.
                const int longer = group * 10 + (replacementTemplate.at(i + 1).unicode() - '0');
                if (longer > groupCount)
                    break;
                group = longer;
                ++i;
            }
            // The first digit is taken unchecked, so "$5" with two groups is consumed and writes
            // nothing.
            if (group <= groupCount)
                out.append(match.captured(group));
            continue;
        }
        out.append(c);
    }
}

} // namespace

QString sliceFrom(const QString &text, qsizetype start, qsizetype end)
{
    const qsizetype n = text.size();
    if (start < 0)
        start = qMax<qsizetype>(0, start + n);
    // With ten units, (-3, 0) becomes 7 to 10 and (0, -1) becomes 0 to 9. An end of -12 becomes
    // -2, which the test against start turns into an empty result.
    if (end <= 0)
        end += n;
    end = qMin(end, n);
    if (start >= end || start >= n)
        return QString();
    return text.mid(start, end - start);
}

bool isBlank(const QString &text)
{
    return trimmed(text, isWhiteSpace, true).isEmpty();
}

// Covers more than isBlank(): a lone U+FFFC is empty here but not blank.
bool empty(const QString &text)
{
    return text.isEmpty() || strip(text).isEmpty();
}

QString stringValueWithDefault(const QString &text, const QString &fallback)
{
    return isBlank(text) ? fallback : text;
}

bool contains(const QString &text, const QString &other)
{
    // QString::contains() finds an empty string in every text, so that case is ruled out first.
    return !other.isEmpty() && text.contains(other);
}

bool isValidEmail(const QString &text)
{
    return text.contains(u'@') && text.contains(u'.');
}

QStringList split(const QString &text)
{
    QStringList pieces;
    // -1 means no piece is open, so a run of white space closes a piece once and adds no empty
    // ones.
    qsizetype pieceStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            if (pieceStart >= 0)
                pieces.append(text.mid(pieceStart, i - pieceStart));
            pieceStart = -1;
        } else if (pieceStart < 0) {
            pieceStart = i;
        }
    }
    if (pieceStart >= 0)
        pieces.append(text.mid(pieceStart));
    return pieces;
}

QStringList splitBy(const QString &text, const QString &separator)
{
    // QString::split() would cut between the single characters for an empty separator.
    if (separator.isEmpty())
        return {text};
    return text.split(separator, Qt::KeepEmptyParts);
}

QString collapse(const QString &text)
{
    return split(text).join(u' ');
}

QString collapseLines(const QString &text)
{
    QStringList lines;
    qsizetype lineStart = 0;
    // Runs one step past the last unit so that the final line, which has no break after it, is
    // closed too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i).unicode()))
            continue;
        const QString line = collapse(text.mid(lineStart, i - lineStart));
        // "\r\n" counts as two breaks with an empty line between them, which this test drops.
        // "ab\r\nc\nd  e" therefore gives "ab" and "d e".
        if (line.size() >= 2)
            lines.append(line);
        lineStart = i + 1;
    }
    return lines.join(u'\n');
}

QString stripAllBlanks(const QString &text)
{
    return split(text).join(QString());
}

QString stringByLTrimmingCharactersInSet(const QString &text, const std::function<bool(char32_t)> &inSet)
{
    return trimmed(text, inSet, false);
}

QString lstrip(const QString &text)
{
    return trimmed(text, isWhiteSpace, false);
}

QString strip(const QString &text)
{
    QString result = trimmed(text, isWhiteSpace, true);
    result = trimmed(result, isIllegal, true);
    return trimmed(result, [](char32_t c) { return c == 0xFFFC; }, true);
}

QString replace(const QString &text, const QString &pattern, const QString &value)
{
    // QString::replace() would insert the value around every character for an empty pattern.
    if (pattern.isEmpty())
        return text;
    return QString(text).replace(pattern, value);
}

QString replaceRegEx(const QString &text, const QRegularExpression &pattern, const QString &replacementTemplate)
{
    if (!pattern.isValid())
        return text;
    const int groupCount = pattern.captureCount();
    QString out;
    // End of the last match already handled; the text from here to the next match is still to be
    // copied.
    qsizetype copied = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out.append(QStringView(text).mid(copied, match.capturedStart() - copied));
        appendExpanded(out, replacementTemplate, match, groupCount);
        copied = match.capturedEnd();
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString replaceRegEx(const QString &text, const QString &pattern, const QString &replacementTemplate)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption
                                                     | QRegularExpression::DotMatchesEverythingOption
                                                     | QRegularExpression::UseUnicodePropertiesOption);
    return replaceRegEx(text, expression, replacementTemplate);
}

qint64 computeLevenshteinDistanceWithString(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return -1;
    // Two rows of the (n + 1) x (m + 1) table are enough for the distance.
    const qsizetype m = b.size();
    // `previous` holds the distances from the first i - 1 units of `a` to every prefix of `b`, and
    // `current` those for i units. The starting row is the cost of inserting j units.
    std::vector<qint64> previous(m + 1), current(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= m; ++j) {
            // For "ab" and "b" the rows are 0 1, then 1 1, then 2 1: the equal "b" takes the
            // diagonal 1 at no cost, so the distance is 1.
            const qint64 substitution = previous[j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap after each round leaves the finished row in `previous`, not in `current`.
    return previous[m];
}

QString withUnpairedSurrogatesReplaced(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString result = text;
    // One unit replaces one unit, so the length and all positions stay those of the original text.
    // In D800 D800 DC00 just the first unit changes, since the second forms a pair.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i; // a pair: keep both halves
        else if (c.isSurrogate())
            result[i] = QChar(QChar::ReplacementCharacter);
    }
    return result;
}

QByteArray utf8Bytes(const QString &text)
{
    return withUnpairedSurrogatesReplaced(text).toUtf8();
}

QString stringFromUtf8(QByteArrayView utf8)
{
    // Stateless makes a sequence cut off at the end an error now, instead of holding it back for a
    // next call; ConvertInitialBom keeps a leading U+FEFF in the result.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString inString(const QRegularExpressionMatch &match, const QString &text)
{
    // Group 0 is missing just for an invalid expression, whose captureCount() is -1; the result is
    // then empty.
    return inString(match, text, 0).value_or(QString());
}

std::optional<QString> inString(const QRegularExpressionMatch &match, const QString &text, int group)
{
    // capturedStart() gives -1 both for a group that does not exist and for one that took no part,
    // so the number is checked first to tell them apart.
    if (group < 0 || group > match.regularExpression().captureCount())
        return std::nullopt;
    const qsizetype start = match.capturedStart(group);
    if (start < 0)
        return QString();
    // The positions come from the match but the units from `text`, so `text` must agree position
    // for position with the one searched.
    return text.mid(start, match.capturedLength(group));
}

} // namespace kelvara
