#include "core/navigation/SearchToken.h"

#include "core/foundation/text/MVRegex.h"

#include <unicode/uchar.h>

#include <array>
#include <utility>

namespace kelvara {

namespace {

constexpr std::array<std::pair<SearchToken::ComparisonOperator, const char16_t *>, 5> kOperators{{
    {SearchToken::ComparisonOperator::lessThanOrEqual, u"<="},
    {SearchToken::ComparisonOperator::greaterThanOrEqual, u">="},
    {SearchToken::ComparisonOperator::lessThan, u"<"},
    {SearchToken::ComparisonOperator::greaterThan, u">"},
    {SearchToken::ComparisonOperator::equal, u"=="},
}};

// The term pattern, read with ICU's engine (case-insensitive, comments and
// white space allowed, anchors at line starts). At every position the amount
// alternative (an optional operator, blanks, an optional sign, blanks and
// digits, dots and commas, with apostrophes only between digits) is tried
// before the text alternative (an optional sign, an optional domain, then a
// double-quoted phrase or a run of non-white-space characters).
//
// The quantifiers are possessive wherever giving characters back cannot
// lead to another match (what follows never begins with what they take), so
// the matches are those of the greedy ones. Greedy blanks before the amount
// tried every split of a run of blanks: cubic time in its length.
const MVRegex &termPattern()
{
    static const std::shared_ptr<const MVRegex> pattern = MVRegex::regexWithPattern(
        QStringLiteral("(?:^|\\s)\n"
                       "((<=|>=|<|>|=)?\\s*+(\\+|\\-)?\\s*+[0-9\\.\\,]++(?:(?<=[0-9])'[0-9][0-9\\.\\,]*+)*+)|\n"
                       "((\\+|\\-)?\n"
                       "([a-z]++:)?\n"
                       "((\"([^\"]*+)\")|\n"
                       "([^\\s]++)))"),
        MVRegex::CaseInsensitive | MVRegex::AllowCommentsAndWhitespace | MVRegex::AnchorsMatchLines, false);
    return *pattern;
}

// t without its first character; and without a final double quote as well
// when `closingQuote` is set and there is one.
QString withoutPrefix(const QString &text, bool closingQuote = false)
{
    QString rest = text.mid(1);
    if (closingQuote && rest.endsWith(u'"'))
        rest.chop(1);
    return rest;
}

// Splits at the first ":" that leaves a non-empty piece before it, dropping
// empty pieces: "a:b" -> a, b; "a::b" -> a, :b; ":x" and "x:" -> x.
QStringList splitAtDomainColon(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u':')
            continue;
        const QString piece = text.mid(start, i - start);
        start = i + 1;
        if (!piece.isEmpty()) {
            pieces.append(piece);
            break;
        }
    }
    const QString rest = text.mid(start);
    if (!rest.isEmpty())
        pieces.append(rest);
    return pieces;
}

QString shortcutDomain(QChar first)
{
    switch (first.unicode()) {
    case u'#':
        return QStringLiteral("tag");
    case u'@':
        return QStringLiteral("contact");
    case u'$':
        return QStringLiteral("category");
    case u'\u00A7':
        return QStringLiteral("uid");
    default:
        return {};
    }
}

} // namespace

QString rawValue(SearchToken::ComparisonOperator op)
{
    for (const auto &[candidate, text] : kOperators) {
        if (candidate == op)
            return QString::fromUtf16(text);
    }
    return {};
}

std::optional<SearchToken::ComparisonOperator> comparisonOperator(const QString &raw)
{
    for (const auto &[op, text] : kOperators) {
        if (raw == QStringView(text))
            return op;
    }
    return std::nullopt;
}

QString rawValue(SearchToken::Sign sign)
{
    switch (sign) {
    case SearchToken::Sign::plus:
        return QStringLiteral("+");
    case SearchToken::Sign::minus:
        return QStringLiteral("-");
    }
    return {};
}

std::optional<SearchToken::Sign> searchSign(const QString &raw)
{
    if (raw == u"+")
        return SearchToken::Sign::plus;
    if (raw == u"-")
        return SearchToken::Sign::minus;
    return std::nullopt;
}

std::optional<SearchToken> SearchToken::parse(const QString &term)
{
    SearchToken token;
    QString t = term;
    for (const auto &[op, text] : kOperators) {
        if (t.startsWith(QStringView(text))) {
            token.comparison = op;
            t = t.mid(QStringView(text).size());
            break;
        }
    }
    if (t.startsWith(u'+')) {
        token.sign = Sign::plus;
        t = withoutPrefix(t);
    } else if (t.startsWith(u'-')) {
        token.sign = Sign::minus;
        token.isNegated = true;
        t = withoutPrefix(t);
    }

    bool domainGiven = false;
    if (t.startsWith(u'"')) {
        t = withoutPrefix(t, true);
        token.isPhrase = true;
        token.comparison.reset();
    } else if (t.startsWith(u'/')) {
        return std::nullopt;
    } else if (t.contains(u':')) {
        const QStringList pieces = splitAtDomainColon(t);
        if (pieces.size() == 2) {
            token.domain = pieces.at(0).toLower();
            t = pieces.at(1);
            if (t.startsWith(u'"'))
                t = withoutPrefix(t, true);
            domainGiven = true;
        }
    }
    if (!domainGiven && !t.isEmpty()) {
        const QString domain = shortcutDomain(t.at(0));
        if (!domain.isEmpty()) {
            token.domain = domain;
            t = withoutPrefix(t);
        }
    }
    if (t.isEmpty())
        return std::nullopt;
    token.value = t;
    return token;
}

namespace {

Result<QStringList> splitSearchTerms(const QString &query)
{
    // Within a run of white space only its last character can begin a
    // match, and only one that the matches from the run's earlier characters
    // would begin as well (an amount after the run; trimmed, the same term).
    // Starting there makes the search linear in the run's length instead of
    // quadratic.
    const auto searchStart = [&query](qsizetype position) {
        qsizetype end = position;
        while (end < query.size() && u_hasBinaryProperty(query.at(end).unicode(), UCHAR_WHITE_SPACE))
            ++end;
        return end - position >= 2 ? end - 1 : position;
    };
    const Result<QList<MVRegexMatch>> matches = termPattern().checkedMatchesInString(query, searchStart);
    if (!matches) {
        return Error::make(QString::fromLatin1(kSearchQueryErrorDomain), SearchQueryError::unreadable,
                           QStringLiteral("The search text could not be split into terms (%1)")
                               .arg(matches.error().message));
    }
    QStringList terms;
    for (const MVRegexMatch &match : matches.value()) {
        const QString term = match.stringValue().trimmed();
        if (!term.isEmpty())
            terms.append(term);
    }
    return terms;
}

} // namespace

Result<QStringList> searchTerms(const QString &query)
{
    // The terms of this thread's last few texts: a search asked again (the
    // assistant's, the list's on every change) is not split again.
    constexpr qsizetype kKept = 4;
    thread_local QList<std::pair<QString, QStringList>> split;
    for (const auto &[text, terms] : std::as_const(split)) {
        if (text == query)
            return terms;
    }
    Result<QStringList> terms = splitSearchTerms(query);
    if (!terms)
        return terms;
    split.prepend({query, terms.value()});
    if (split.size() > kKept)
        split.removeLast();
    return terms;
}

namespace {

// The code point at `at` and the index after it (a lone surrogate is a code
// point of its own, as in the regular expressions).
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(at + 1)), at + 2};
    return {c.unicode(), at + 1};
}

} // namespace

QStringView firstNumberRun(QStringView text)
{
    // What the pattern "[+-]?[\d.]+" finds first ("\d" any decimal digit,
    // as ICU's reads it), scanned: an amount is read for every word of every
    // search.
    const auto digitOrDot = [text](qsizetype at) -> std::optional<qsizetype> {
        const auto [c, next] = codePointAt(text, at);
        if (c == U'.' || u_isdigit(UChar32(c)))
            return next;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        std::optional<qsizetype> end;
        if ((c == u'+' || c == u'-') && i + 1 < text.size())
            end = digitOrDot(i + 1);
        if (!end)
            end = digitOrDot(i);
        if (!end) {
            i = codePointAt(text, i).second;
            continue;
        }
        qsizetype last = *end;
        while (last < text.size()) {
            const std::optional<qsizetype> next = digitOrDot(last);
            if (!next)
                break;
            last = *next;
        }
        return text.sliced(i, last - i);
    }
    return {};
}

std::optional<Decimal> parseSearchAmount(const QString &value)
{
    QString cleaned = value;
    cleaned.remove(u' ');
    cleaned.remove(u'\'');
    cleaned.replace(u',', u'.');
    const QStringList pieces = cleaned.split(u'.');
    if (pieces.size() >= 2)
        cleaned = pieces.mid(0, pieces.size() - 1).join(QString()) + u'.' + pieces.constLast();

    const QStringView run = firstNumberRun(cleaned);
    if (run.isEmpty())
        return std::nullopt;
    // Read strictly: a sign, ASCII digits and at most one "." with a digit
    // somewhere (the run also holds other scripts' digits, which are no number).
    const QString text = run.toString();
    qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c != u'.')
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    QString normalized = text;
    const qsizetype dot = normalized.indexOf(u'.');
    if (dot >= 0 && (dot == 0 || !normalized.at(dot - 1).isDigit()))
        normalized.insert(dot, u'0'); // ".5" and "-.5" read as 0.5 and -0.5
    return Decimal::fromString(normalized);
}

} // namespace kelvara
