/*
 * Checks a regular expression class built on ICU: group names and their numbers, options, the ways
 * to search, and the shared cache. A pattern and its options make an object, and each search runs
 * over a text and hands out matches that give their range and groups. For a pattern that does not
 * compile the plain searches find nothing, while the checked search returns a Result that tells a
 * failure from an empty list.
 */
#include "core/foundation/text/MVRegex.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(MVRegex, NamedGroupsShareOneNumberingWithPlainGroups)
{
    // ICU itself takes only ASCII letters and digits in a group name, with a letter first, so 1DAY
    // and date-from need handling by MVRegex. Numbers follow the opening parentheses of capturing
    // groups: in the sixth row the plain (b) takes 2, so "to" is 3. A lookbehind also starts with
    // "(?<" but takes no number.
    const struct {
        const char *pattern;
        QHash<QString, int> names;
    } cases[] = {
        {R"((?<1DAY>\d+)\.(?<1MONTH>\d+))", {{QStringLiteral("1DAY"), 1}, {QStringLiteral("1MONTH"), 2}}},
        {"(?:a)(?<x>b)", {{QStringLiteral("x"), 1}}},
        {"(a)(?<x>b)", {{QStringLiteral("x"), 2}}},
        {"(?<=a)(?<x>b)", {{QStringLiteral("x"), 1}}},
        {"(?!c)(?#note)(?=b)(?<x>b)", {{QStringLiteral("x"), 1}}},
        {"(?<date-from>a)(b)(?<to>c)", {{QStringLiteral("date-from"), 1}, {QStringLiteral("to"), 3}}},
        // A duplicate name is reported, and the later group wins.
        {"(?<x>a)(?<x>b)", {{QStringLiteral("x"), 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const MVRegex regex(QString::fromUtf8(c.pattern));
        EXPECT_TRUE(regex.isValid());
        EXPECT_EQ(regex.groupNameMappings(), c.names);
    }
}

TEST(MVRegex, MatchesGiveGroupsByNameAndNumber)
{
    // The optional year group needs a dot and digits after 12; the text has a space there, so the
    // match succeeds without it.
    const MVRegex regex(QStringLiteral(R"((?<1DAY>\d+)\.(?<1MONTH>\d+)(?<year>\.\d+)?)"));
    const std::optional<MVRegexMatch> match = regex.firstMatchInString(QStringLiteral("on 24.12 at noon"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->stringValue(), QStringLiteral("24.12"));
    EXPECT_EQ(match->range().location, 3);
    EXPECT_EQ(match->range().length, 5);
    EXPECT_EQ((*match)[QStringLiteral("1DAY")], QStringLiteral("24"));
    EXPECT_EQ(match->stringForGroupName(QStringLiteral("1MONTH")), QStringLiteral("12"));
    // An optional group that took no part gives "", an unknown name nothing.
    EXPECT_EQ(match->stringForGroupName(QStringLiteral("year")), QStringLiteral(""));
    EXPECT_EQ(match->stringForGroupName(QStringLiteral("1YEAR")), std::nullopt);
    // The pattern has three groups, so 4 is the first number out of range.
    EXPECT_EQ(match->inString(4), std::nullopt);
}

TEST(MVRegex, DefaultOptionsIgnoreCaseAllowCommentsAndAnchorAtLines)
{
    // Under the default options the blanks in the pattern are layout and the text from # on is a
    // comment, which leaves ^total\s*(\d+). TOTAL matches in capitals as well, and ^ holds at the
    // start of each line.
    const MVRegex regex(QStringLiteral("^ total \\s* (\\d+)  # the amount"));
    EXPECT_EQ(regex.allStringMatchesinString(QStringLiteral("Sum\nTOTAL 12\ntotal  7")),
              QStringList({QStringLiteral("TOTAL 12"), QStringLiteral("total  7")}));

    const MVRegex plain(QStringLiteral("^total"), 0);
    EXPECT_TRUE(plain.allStringMatchesinString(QStringLiteral("Sum\ntotal")).isEmpty());
    const MVRegex literal(QStringLiteral("a.b"), MVRegex::IgnoreMetacharacters);
    EXPECT_EQ(literal.allStringMatchesinString(QStringLiteral("axb a.b")), QStringList({QStringLiteral("a.b")}));
    // In ICU "." matches no line terminator unless asked to.
    EXPECT_TRUE(MVRegex(QStringLiteral("a.b"), 0).allStringMatchesinString(QStringLiteral("a\u2028b")).isEmpty());
    EXPECT_EQ(MVRegex(QStringLiteral("a.b"), MVRegex::DotMatchesLineSeparators)
                  .allStringMatchesinString(QStringLiteral("a\nb")).size(),
              1);
}

TEST(MVRegex, EnumerationStopsAndHonoursAnchoring)
{
    const MVRegex regex(QStringLiteral("\\d"), 0);
    const QString text = QStringLiteral("12a3");
    QStringList seen;
    regex.enumerateMatchesInString(text, [&](const MVRegexMatch &match, bool &stop) {
        seen.append(match.stringValue());
        stop = seen.size() == 2;
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("1"), QStringLiteral("2")}));

    seen.clear();
    // Anchored ties each match to the end of the one before: 1 and 2 follow on, but then the
    // search stands at "a", so 3 is not reached.
    regex.enumerateMatchesInString(text, MVRegex::Anchored,
                                   [&](const MVRegexMatch &match, bool &) { seen.append(match.stringValue()); });
    EXPECT_EQ(seen, QStringList({QStringLiteral("1"), QStringLiteral("2")}));

    const QList<MVRegexMatch> all = regex.allRegexMatchesInString(text);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(2).range().location, 3);
}

TEST(MVRegex, CheckedSearchSkipsWhereToldAndReportsFailures)
{
    // x* can match nothing, so positions 2, 3 and 7 give empty matches between and after the
    // numbers. Position 7 is the end of the text.
    const MVRegex regex(QStringLiteral("\\d+|x*"), 0);
    const QString text = QStringLiteral("12ab345");
    const auto texts = [](const Result<QList<MVRegexMatch>> &matches) {
        QStringList found;
        for (const MVRegexMatch &match : matches.valueOr({}))
            found.append(QStringLiteral("%1@%2").arg(match.stringValue()).arg(match.range().location));
        return found;
    };
    // Empty matches move on by one, as the plain search does.
    EXPECT_EQ(texts(regex.checkedMatchesInString(text)),
              QStringList({u"12@0"_s, u"@2"_s, u"@3"_s, u"345@4"_s, u"@7"_s}));
    EXPECT_EQ(texts(regex.checkedMatchesInString(text)).size(), regex.allRegexMatchesInString(text).size());
    // A start before the position is ignored; one past the end ends the search.
    EXPECT_EQ(texts(regex.checkedMatchesInString(text, [](qsizetype at) { return at == 0 ? 5 : at - 1; })),
              QStringList({u"45@5"_s, u"@7"_s}));

    // Each repetition of a group with a choice in it keeps a backtrack
    // state: far more than ICU's stack holds is a failure, not a short list.
    const MVRegex deep(QStringLiteral("(?:a|b)*c"), 0);
    const Result<QList<MVRegexMatch>> failed = deep.checkedMatchesInString(QString(4000000, u'a'));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().message.contains(u"U_REGEX_STACK_OVERFLOW"_s)) << failed.error().message.toStdString();
    EXPECT_FALSE(MVRegex(QStringLiteral("(a"), 0).checkedMatchesInString(text).ok());
}

TEST(MVRegex, APatternThatDoesNotCompileMatchesNothing)
{
    const auto broken = MVRegex::regexWithPattern(QStringLiteral("(?<x>a"), MVRegex::defaultOptions, true);
    EXPECT_FALSE(broken->isValid());
    EXPECT_TRUE(broken->allStringMatchesinString(QStringLiteral("a")).isEmpty());
    EXPECT_FALSE(broken->firstMatchInString(QStringLiteral("a")));
    // It stays in the cache like any other.
    EXPECT_EQ(MVRegex::regexWithPattern(QStringLiteral("(?<x>a"), MVRegex::defaultOptions, true), broken);
}

TEST(MVRegex, TheCacheIsKeyedByPatternAndOptions)
{
    const QString pattern = QStringLiteral("cache\\s+test");
    const auto first = MVRegex::regexWithPattern(pattern, 19, true);
    EXPECT_EQ(MVRegex::regexWithPattern(pattern, 19, true), first);
    EXPECT_NE(MVRegex::regexWithPattern(pattern, 1, true), first);
    // The third argument decides whether the cache is used: with false the same pattern and
    // options give another object.
    EXPECT_NE(MVRegex::regexWithPattern(pattern, 19, false), first);

    // Shared instances are searched from several threads at once.
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int run = 0; run < 50; ++run)
                found += int(MVRegex::regexWithPattern(pattern, 19, true)
                                 ->allStringMatchesinString(QStringLiteral("Cache test, cache  TEST"))
                                 .size());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The text holds two matches, so eight threads with 50 runs each add up to 800. The count is
    // read only after every thread has been joined.
    EXPECT_EQ(found, 8 * 50 * 2);
}

} // namespace
} // namespace kelvara
