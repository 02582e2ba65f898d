/*
 * Wraps ICU regular expressions with named groups, a shared cache of compiled expressions and
 * matches that carry their own text. The MVRegex constructor calls configure(), which records the
 * number of each named group, strips the names and compiles the rest. Searches run through
 * forEachIcuMatch(), which hands group ranges to a block, or through checkedMatchesInString(),
 * which reports ICU errors instead of ending quietly. Both build MVRegexMatch objects, which cut
 * strings out of the text on request.
 */
#include "core/foundation/text/MVRegex.h"

#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/logging/MxLogger.h"

#include <QCache>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace kelvara {
namespace {

// Compiled expressions shared by every caller; like any cache it may drop
// entries, which only costs a recompile.
constexpr int patternCacheEntries = 1000;

// The whole match's range and each group's, of the matcher's current match;
// an empty range for a group that took no part. A failure is left in status.
QList<MVRegexMatch::Range> groupRanges(icu::RegexMatcher &matcher, UErrorCode &status)
{
    const int32_t groups = matcher.groupCount();
    QList<MVRegexMatch::Range> ranges;
    ranges.reserve(groups + 1);
    // groupCount() leaves out group 0, the whole match, hence the "<=" and the extra place
    // reserved above.
    for (int32_t group = 0; group <= groups; ++group) {
        const int32_t groupStart = matcher.start(group, status);
        // ICU gives -1 as the start of a group that took no part. inString() recognises such a
        // group by its negative location.
        if (groupStart < 0)
            ranges.append(MVRegexMatch::Range{});
        else
            ranges.append(MVRegexMatch::Range{groupStart, matcher.end(group, status) - groupStart});
    }
    return ranges;
}

// The result points into `text`, which must stay alive and unchanged while it is used. The length
// is cast to int32_t, so callers check the size first.
icu::UnicodeString regexUnicodeAlias(const QString &text)
{
    // A read-only alias: no copy of the text is made.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

uint32_t icuPatternFlags(quint64 options)
{
    uint32_t flags = 0;
    if (options & MVRegex::CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & MVRegex::AllowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & MVRegex::IgnoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & MVRegex::DotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & MVRegex::AnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & MVRegex::UseUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & MVRegex::UseUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

// Returns null on failure with the reason in `status`. ICU calls do nothing when the status passed
// in already holds a failure, so one status can run through several compilations and be checked
// once at the end, as groupScanners() does.
std::unique_ptr<icu::RegexPattern> compileRegex(const QString &pattern, quint64 options, UErrorCode &status)
{
    if (pattern.size() > std::numeric_limits<int32_t>::max()) {
        status = U_INDEX_OUTOFBOUNDS_ERROR;
        return nullptr;
    }
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(regexUnicodeAlias(pattern), icuPatternFlags(options), parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

// The two expressions that read the group structure of a pattern.
struct GroupScanners
{
    std::unique_ptr<icu::RegexPattern> nameFinder;
    std::unique_ptr<icu::RegexPattern> groupCounter;
};

const GroupScanners &groupScanners()
{
    static const GroupScanners scanners = [] {
        UErrorCode status = U_ZERO_ERROR;
        GroupScanners made;
        // Captures the name in "(?<name>". A lookbehind does not match, because "=" or "!" stands
        // where the name would begin.
        made.nameFinder = compileRegex(QStringLiteral("\\(\\?\\<([\\w\\d\\-]+)\\>"), 0, status);
        // Finds each "(" except those that open "(?:", "(?#", "(?=", "(?!", "(?<!" or "(?<=". A
        // named group is counted, as it captures too.
        made.groupCounter = compileRegex(QStringLiteral("\\((?!\\?([\\:\\#\\=\\!]|\\<\\!|\\<\\=))"), 0, status);
        KELVARA_ASSERT(U_SUCCESS(status));
        return made;
    }();
    return scanners;
}

// Every match of `pattern` in `text` as a list of group ranges (group 0
// first), in order; `block` returns false to stop.
template<typename Block>
void forEachIcuMatch(const icu::RegexPattern &pattern, const QString &text, bool anchored, Block block)
{
    if (text.size() > std::numeric_limits<int32_t>::max()) {
        log.warning(QStringLiteral("Text too long for a regular expression search: %1 characters").arg(text.size()));
        return;
    }
    // The matcher keeps a reference to this string instead of copying it, so it must be a named
    // variable that outlives the matcher.
    const icu::UnicodeString input = regexUnicodeAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return;
    int32_t expectedStart = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        // An anchored search accepts only matches that follow on without a gap, the first at 0.
        // For "a" in "aaba" it reports 0 and 1; the next match is at 3 where 2 is expected, so it
        // ends.
        if (anchored && start != expectedStart)
            return;
        QList<MVRegexMatch::Range> ranges = groupRanges(*matcher, status);
        if (U_FAILURE(status))
            return;
        expectedStart = matcher->end(status);
        if (!block(ranges))
            return;
    }
}

class PatternCache
{
public:
    std::shared_ptr<const MVRegex> regex(const QString &pattern, quint64 options)
    {
        // The options are part of the key because the same pattern compiles differently under
        // them. The number contains no slash, so the last "/" separates the two parts without
        // ambiguity.
        const QString key = pattern % u'/' % QString::number(options);
        // A lookup needs the exclusive lock as well, because QCache::object() updates the order of
        // use.
        std::unique_lock locker(m_lock);
        if (const auto *cached = m_cache.object(key))
            return *cached;
        // Compiling happens outside the lock so that a slow pattern does not hold up other
        // callers. Two threads may then compile the same one; the later insert replaces the
        // earlier entry, and both results stay valid through their shared pointers.
        locker.unlock();
        auto made = std::make_shared<const MVRegex>(pattern, options);
        locker.lock();
        // The cache owns this heap-allocated pointer and deletes it on eviction; callers hold
        // copies, so an expression in use survives that.
        m_cache.insert(key, new std::shared_ptr<const MVRegex>(made));
        return made;
    }

private:
    std::mutex m_lock;
    QCache<QString, std::shared_ptr<const MVRegex>> m_cache{patternCacheEntries};
};

PatternCache &patternCache()
{
    static PatternCache cache;
    return cache;
}

} // namespace

// Shares the group names and keeps the text itself, so a match does not depend on the expression
// that made it staying alive.
MVRegexMatch::MVRegexMatch(std::shared_ptr<const QHash<QString, int>> groupNames, QString text, QList<Range> ranges)
    : m_groupNames(std::move(groupNames)), m_text(std::move(text)), m_ranges(std::move(ranges))
{
}

QString MVRegexMatch::stringValue() const
{
    return inString(0).value_or(QString());
}

// Tells two cases apart: a number the pattern doesn't have gives nothing, while a group that
// exists but took no part gives an empty text.
std::optional<QString> MVRegexMatch::inString(int group) const
{
    if (group < 0 || group >= m_ranges.size())
        return std::nullopt;
    const Range range = m_ranges.at(group);
    if (range.location < 0)
        return QStringLiteral("");
    return m_text.mid(range.location, range.length);
}

std::optional<QString> MVRegexMatch::stringForGroupName(const QString &name) const
{
    const auto found = m_groupNames->constFind(name);
    if (found == m_groupNames->constEnd())
        return std::nullopt;
    return inString(found.value());
}

std::shared_ptr<const MVRegex> MVRegex::regexWithPattern(const QString &pattern, quint64 options, bool cache)
{
    if (!cache)
        return std::make_shared<const MVRegex>(pattern, options);
    return patternCache().regex(pattern, options);
}

MVRegex::MVRegex(const QString &pattern, quint64 options)
    : m_pattern(pattern), m_options(options), m_groupNames(std::make_shared<QHash<QString, int>>())
{
    configure();
}

MVRegex::~MVRegex() = default;

// Numbers the named groups, then compiles the pattern without their names, so ICU sees plain
// numbered groups. Both scans read the original m_pattern, because their offsets must refer to the
// same text. If compiling fails, m_regex stays null; enumerateMatchesInString() then finds nothing
// and checkedMatchesInString() returns an error.
void MVRegex::configure()
{
    const GroupScanners &scanners = groupScanners();
    QList<qsizetype> groupStarts;
    forEachIcuMatch(*scanners.groupCounter, m_pattern, false, [&](const QList<MVRegexMatch::Range> &ranges) {
        groupStarts.append(ranges.at(0).location);
        return true;
    });
    forEachIcuMatch(*scanners.nameFinder, m_pattern, false, [&](const QList<MVRegexMatch::Range> &ranges) {
        const QString name = m_pattern.mid(ranges.at(1).location, ranges.at(1).length);
        const qsizetype begin = ranges.at(0).location;
        // The group's index is the number of groups that open before it; groupStarts is in
        // ascending order, as lower_bound() requires. In "(a)(?<x>b)" the starts are 0 and 3, so
        // "x" at 3 gets index 1 and setLabel() stores 2.
        const auto before = std::lower_bound(groupStarts.cbegin(), groupStarts.cend(), begin);
        setLabel(name, int(before - groupStarts.cbegin()));
        return true;
    });

    QString rewritten = m_pattern;
    // Only the name goes and the parenthesis stays, so "(?<x>b)" becomes "(b)" and the group
    // numbers found above still hold.
    for (auto it = m_groupNames->cbegin(); it != m_groupNames->cend(); ++it)
        rewritten.replace(QStringLiteral("(?<") % it.key() % u'>', QStringLiteral("("));

    UErrorCode status = U_ZERO_ERROR;
    m_regex = compileRegex(rewritten, m_options, status);
    if (!m_regex) {
        log.debug(QStringLiteral("••• error = ") % QString::fromLatin1(u_errorName(status)));
        logAssertionFailed(QStringLiteral("An important assertion did fail. Please send this error."), "!!(_regex)",
                          std::source_location::current());
    }
}

void MVRegex::setLabel(const QString &name, int offset)
{
    if (m_groupNames->contains(name))
        logAssertionFailed(QStringLiteral("Only define once!"), "!self->_groupNameMappings[label]",
                          std::source_location::current());
    // Group 0 is the whole match, so the first group, at offset 0, has number 1. Inserting a name
    // again replaces its earlier number.
    m_groupNames->insert(name, offset + 1);
}

QStringList MVRegex::allStringMatchesinString(const QString &text) const
{
    QStringList texts;
    enumerateMatchesInString(text, [&](const MVRegexMatch &match, bool &) { texts.append(match.stringValue()); });
    return texts;
}

QList<MVRegexMatch> MVRegex::allRegexMatchesInString(const QString &text) const
{
    QList<MVRegexMatch> matches;
    enumerateMatchesInString(text, [&](const MVRegexMatch &match, bool &) { matches.append(match); });
    return matches;
}

std::optional<MVRegexMatch> MVRegex::firstMatchInString(const QString &text) const
{
    std::optional<MVRegexMatch> first;
    enumerateMatchesInString(text, [&](const MVRegexMatch &match, bool &stop) {
        first = match;
        // Ends the search after the first match, so the rest of the text is not scanned.
        stop = true;
    });
    return first;
}

// Collects the matches, or returns an error if any step fails, without the matches found so far.
// `searchStart`, when set, is asked before each search and can move the start forward, for example
// to skip a stretch of text.
Result<QList<MVRegexMatch>> MVRegex::checkedMatchesInString(const QString &text, const SearchStart &searchStart) const
{
    const auto failure = [](UErrorCode status) {
        return Error::make(QStringLiteral("MVRegex"), int(status),
                           QStringLiteral("Regular expression search failed: ") + QString::fromLatin1(u_errorName(status)));
    };
    if (!m_regex)
        return failure(U_REGEX_INVALID_STATE);
    if (text.size() > std::numeric_limits<int32_t>::max())
        return failure(U_INDEX_OUTOFBOUNDS_ERROR);
    const icu::UnicodeString input = regexUnicodeAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(m_regex->matcher(input, status));
    if (U_FAILURE(status))
        return failure(status);
    QList<MVRegexMatch> matches;
    qsizetype position = 0;
    while (position <= text.size()) {
        // The clamp keeps the start from going back, which could find the same match again, and
        // from passing the end. The loop condition ensures that its lower bound is not above the
        // upper one.
        if (searchStart)
            position = std::clamp(searchStart(position), position, text.size());
        if (!matcher->find(int64_t(position), status)) {
            if (U_FAILURE(status))
                return failure(status);
            break;
        }
        QList<MVRegexMatch::Range> ranges = groupRanges(*matcher, status);
        if (U_FAILURE(status))
            return failure(status);
        // Copied before `ranges` is moved into the match, as the next position is worked out from
        // it.
        const MVRegexMatch::Range whole = ranges.at(0);
        matches.append(MVRegexMatch(m_groupNames, text, std::move(ranges)));
        // An empty match moves on by one, as a search over the whole text does.
        position = whole.location + std::max<qsizetype>(whole.length, 1);
    }
    return matches;
}

void MVRegex::enumerateMatchesInString(const QString &text, quint64 matchingOptions, const MatchBlock &block) const
{
    if (!m_regex)
        return;
    // Takes the ranges by value so that they can be moved into the match. The caller's `stop` is
    // inverted, since forEachIcuMatch() goes on while its block returns true.
    forEachIcuMatch(*m_regex, text, matchingOptions & Anchored, [&](QList<MVRegexMatch::Range> ranges) {
        bool stop = false;
        block(MVRegexMatch(m_groupNames, text, std::move(ranges)), stop);
        return !stop;
    });
}

} // namespace kelvara
