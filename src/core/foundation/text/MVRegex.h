#pragma once

#include "core/foundation/types/Result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace kelvara {

// One match of an MVRegex in a text: the ranges of the whole match (group 0)
// and of every capturing group, in UTF-16 units of the searched text. A match
// keeps the text and the pattern's group names, so it outlives its MVRegex.
class MVRegexMatch
{
public:
    struct Range
    {
        qsizetype location = -1; // -1: the group took no part in the match
        qsizetype length = 0;
    };

    MVRegexMatch(std::shared_ptr<const QHash<QString, int>> groupNames, QString text, QList<Range> ranges);

    const QString &text() const { return m_text; }
    Range range() const { return m_ranges.value(0); }
    Range rangeAt(int group) const { return m_ranges.value(group); }
    int numberOfRanges() const { return int(m_ranges.size()); }

    // The text of the whole match.
    QString stringValue() const;
    // The text of capture group `group`: "" when the group took no part in
    // the match, nullopt when the pattern has no such group.
    std::optional<QString> inString(int group) const;
    // The text of the group named `name`; nullopt for a name the pattern
    // does not define.
    std::optional<QString> stringForGroupName(const QString &name) const;
    std::optional<QString> operator[](const QString &name) const { return stringForGroupName(name); }

private:
    std::shared_ptr<const QHash<QString, int>> m_groupNames;
    QString m_text;
    QList<Range> m_ranges;
};

// An ICU regular expression whose capture groups may carry names that begin
// with a digit or hold hyphens ("(?<1DAY>\d+)"): every named group is turned
// into a plain group before compiling, and a table maps each name to its
// group number. Immutable after construction, so one instance may be shared
// between threads; regexWithPattern() shares instances through a process-wide
// cache. A pattern that does not compile gives an instance that matches
// nothing.
class MVRegex
{
public:
    // Pattern options, with the values other code stores and passes around.
    enum Option : quint64 {
        CaseInsensitive = 1,
        AllowCommentsAndWhitespace = 2,
        IgnoreMetacharacters = 4,
        DotMatchesLineSeparators = 8,
        AnchorsMatchLines = 16,
        UseUnixLineSeparators = 32,
        UseUnicodeWordBoundaries = 64,
    };
    // Matching options; only `Anchored` changes a search over a whole text:
    // each match must begin where the previous one ended (the first at 0).
    enum MatchingOption : quint64 {
        ReportProgress = 1,
        ReportCompletion = 2,
        Anchored = 4,
        WithTransparentBounds = 8,
        WithoutAnchoringBounds = 16,
    };
    static constexpr quint64 defaultOptions = CaseInsensitive | AllowCommentsAndWhitespace | AnchorsMatchLines;

    using MatchBlock = std::function<void(const MVRegexMatch &match, bool &stop)>;

    // The instance for `pattern` and `options`, taken from and stored in the
    // pattern cache when `cache` is set; a new one otherwise.
    static std::shared_ptr<const MVRegex> regexWithPattern(const QString &pattern, quint64 options = defaultOptions,
                                                           bool cache = true);

    explicit MVRegex(const QString &pattern, quint64 options = defaultOptions);
    ~MVRegex();
    MVRegex(const MVRegex &) = delete;
    MVRegex &operator=(const MVRegex &) = delete;

    const QString &pattern() const { return m_pattern; }
    quint64 options() const { return m_options; }
    const QHash<QString, int> &groupNameMappings() const { return *m_groupNames; }
    // Whether the rewritten pattern compiled.
    bool isValid() const { return m_regex != nullptr; }

    // The texts of all matches over the whole text, in order.
    QStringList allStringMatchesinString(const QString &text) const;
    QList<MVRegexMatch> allRegexMatchesInString(const QString &text) const;
    // The first match over the whole text, if any.
    std::optional<MVRegexMatch> firstMatchInString(const QString &text) const;
    // Calls `block` for each match over the whole text, in order, until it
    // sets its stop flag.
    void enumerateMatchesInString(const QString &text, quint64 matchingOptions, const MatchBlock &block) const;
    void enumerateMatchesInString(const QString &text, const MatchBlock &block) const
    {
        enumerateMatchesInString(text, 0, block);
    }

    // Where the search for the next match starts, given where it would (0
    // at first, then the end of each match): that position or a later one.
    using SearchStart = std::function<qsizetype(qsizetype position)>;
    // The matches over the whole text, in order, like
    // allRegexMatchesInString(); but a search that fails (ICU's backtrack
    // stack overflowing, a text too long) is an error instead of ending the
    // list quietly. `searchStart` lets the caller skip text that can hold
    // no match it needs (none: each search starts where the last match ended).
    Result<QList<MVRegexMatch>> checkedMatchesInString(const QString &text, const SearchStart &searchStart = {}) const;

private:
    void configure();
    void setLabel(const QString &name, int offset);

    QString m_pattern;
    quint64 m_options = 0;
    std::shared_ptr<QHash<QString, int>> m_groupNames;
    std::unique_ptr<icu::RegexPattern> m_regex;
};

} // namespace kelvara
