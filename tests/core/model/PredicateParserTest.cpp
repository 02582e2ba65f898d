/*
 * Checks how Predicate::fromFormat turns a format string and its arguments into a predicate or an
 * error. Accepted formats are judged by the text that description() prints, and in one test by
 * equality with trees put together by the builder functions. Refused formats are judged by the
 * error's domain, its code and the position that ends its message. The last test holds the parser
 * to its nesting limit. The tests share no state.
 */
#include "core/model/Predicate.h"

#include "core/foundation/decimal/Decimal.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Printing a parsed predicate normalises its spelling, so one expected text stands for several
// inputs: "=" prints as "==", "=<" as "<=", "&&" as AND, and TRUE as 1. A constant on the left
// moves to the right and the operator turns round, so "5 < x" prints as "x > 5".
TEST(PredicateParser, FormatsReadAsThePlatformPrintsThem)
{
    // Brackets survive only where they group several terms. "(a == 1 AND b == 2) AND c == 3" stays
    // a compound inside a compound, while the brackets of "(deleted_ <> TRUE) AND uid = %@"
    // enclose one comparison and vanish.
    const struct {
        const char *format;
        // Placeholders take these in order. Surplus arguments are ignored, as the last case shows,
        // and a text argument that itself reads "%@" is kept as plain text and not filled in
        // again.
        QVariantList arguments;
        const char *description;
    } cases[] = {
        {"(deleted_ <> TRUE AND archived <> TRUE)", {}, "deleted_ != 1 AND archived != 1"},
        {"(deleted_ <> TRUE) AND uid = %@", {QStringLiteral("abc")}, "deleted_ != 1 AND uid == \"abc\""},
        {"(deleted_ <> TRUE) AND %K ==[cd] %@", {QStringLiteral("title"), QStringLiteral("Ça")},
         "deleted_ != 1 AND title ==[cd] \"Ça\""},
        {"title ==[c] %@ OR title CONTAINS[d] 'x' OR title BEGINSWITH 'a' OR title ENDSWITH[cd] 'b'", {QStringLiteral("%@")},
         "title ==[c] \"%@\" OR title CONTAINS[d] \"x\" OR title BEGINSWITH \"a\" OR title ENDSWITH[cd] \"b\""},
        {"a = 1 OR (b < 2.5 AND NOT c != nil)", {}, "a == 1 OR (b < 2.5 AND NOT c != nil)"},
        {"a == 1 AND b == 2 AND c == 3", {}, "a == 1 AND b == 2 AND c == 3"},
        {"(a == 1 AND b == 2) AND c == 3", {}, "(a == 1 AND b == 2) AND c == 3"},
        {"a =< 1 && b => 2 || !(c == 3)", {}, "(a <= 1 AND b >= 2) OR NOT c == 3"},
        {"5 < x AND 5 >= y AND 'u' == uid", {}, "x > 5 AND y <= 5 AND uid == \"u\""},
        {"iban in %@ AND busy == false AND x == yes AND y == NULL", {QStringList{QStringLiteral("A"), QStringLiteral("B")}},
         "iban IN {\"A\", \"B\"} AND busy == 0 AND x == 1 AND y == nil"},
        {"uid IN {'a', 2, nil}", {}, "uid IN {\"a\", 2, nil}"},
        {"count == %d AND n == %i AND m == %ld AND k >= %lld AND rate > %f AND u < %lu", {3, 4, 5, qint64(6), 1.5, 7u},
         "count == 3 AND n == 4 AND m == 5 AND k >= 6 AND rate > 1.5 AND u < 7"},
        {"amount > -3.5 AND amount < +1e3 AND amount != .5", {}, "amount > -3.5 AND amount < 1000 AND amount != 0.5"},
        {"title == '50%%' AND note == \"say \\\"hi\\\"\" AND x == 'it\\'s'", {},
         "title == \"50%\" AND note == \"say \\\"hi\\\"\" AND x == \"it's\""},
        {"amount == %@", {QVariant::fromValue(Decimal::parseLoose(u"12.50"))}, "amount == 12.5"},
        {"x == %@", {QVariant()}, "x == nil"},
        {"x == %@", {QVariant::fromValue(nullptr)}, "x == nil"},
        {"created > %@", {QDateTime::fromSecsSinceEpoch(978307200 + 86400, Qt::UTC)},
         "created > CAST(86400, \"NSDate\")"},
        {"(deleted_ <> TRUE) AND title ==[cd] %@ AND SELF != %@", {QStringLiteral("t"), 42},
         "deleted_ != 1 AND title ==[cd] \"t\" AND SELF != 42"},
        {"#in == 1", {}, "in == 1"},
        {"TRUEPREDICATE", {}, "TRUEPREDICATE"},
        {"NOT FALSEPREDICATE", {}, "NOT FALSEPREDICATE"},
        {"  uid=%@  ", {QStringLiteral("x"), QStringLiteral("unused")}, "uid == \"x\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const Result<Predicate> predicate = Predicate::fromFormat(QString::fromUtf8(c.format), c.arguments);
        // The assertion leaves the test at the first format that fails, so value() below is read
        // only from a success and the remaining cases do not run.
        ASSERT_TRUE(predicate.ok()) << predicate.error().message.toStdString();
        EXPECT_EQ(predicate.value().description(), QString::fromUtf8(c.description));
    }
}

TEST(PredicateParser, BuildsTheSameTreeAsTheBuilders)
{
    using Op = Predicate::Operator;
    // The brackets round the first comparison must add no level, or the parsed tree would differ
    // from the flat list of three terms below.
    const Predicate parsed = Predicate::fromFormat(QStringLiteral("(deleted_ <> TRUE) AND title ==[cd] %@ AND tags IN %@"),
                                                   {QStringLiteral("x"), QVariantList{1, 2}})
                                 .value();
    const Predicate built = Predicate::andPredicate({
        Predicate::compare(QStringLiteral("deleted_"), Op::notEqual, true),
        Predicate::compare(QStringLiteral("title"), Op::equal, QStringLiteral("x"), {true, true}),
        Predicate::compare(QStringLiteral("tags"), Op::in, QVariantList{1, 2}),
    });
    EXPECT_EQ(parsed, built);
    EXPECT_EQ(Predicate::fromFormat(QStringLiteral("x == nil")).value(), Predicate::isNil(QStringLiteral("x")));
    EXPECT_EQ(Predicate::fromFormat(QStringLiteral("x <> nil")).value(), Predicate::notNil(QStringLiteral("x")));
    // Without one unequal pair, an equality operator that returned true for everything would pass
    // the checks above.
    EXPECT_FALSE(Predicate::fromFormat(QStringLiteral("x == 1")).value() == Predicate::fromFormat(QStringLiteral("x == 2")).value());
}

// Positions are zero-based offsets into the format. In "uid == 1 garbage" the stray word starts at
// 9. Where input ends too early, the position is the length of the format, so "uid ==" fails at 6.
// An unclosed quote is reported at its opening mark.
TEST(PredicateParser, BadFormatsFailWithTheirPosition)
{
    const struct {
        const char *format;
        QVariantList arguments;
        // The code separates broken spelling (syntax) from well-formed comparisons the parser does
        // not take (unsupported), from placeholders without a value (missingArgument) and from
        // values of the wrong kind (badArgument).
        PredicateError code;
        int position;
    } cases[] = {
        {"", {}, PredicateError::syntax, 0},
        {"uid ==", {}, PredicateError::syntax, 6},
        {"uid = %@", {}, PredicateError::missingArgument, 6},
        {"a = %@ AND b = %@", {1}, PredicateError::missingArgument, 15},
        {"uid = 'abc", {}, PredicateError::syntax, 6},
        {"(uid = 1", {}, PredicateError::syntax, 8},
        {"uid = 1)", {}, PredicateError::syntax, 7},
        {"uid == 1 garbage", {}, PredicateError::syntax, 9},
        {"uid == 1 AND", {}, PredicateError::syntax, 12},
        {"uid ==[x] 1", {}, PredicateError::syntax, 6},
        {"uid == 1 & b == 2", {}, PredicateError::syntax, 9},
        {"title == 5%", {}, PredicateError::syntax, 10},
        {"title == %x", {}, PredicateError::syntax, 9},
        {"uid == @", {}, PredicateError::syntax, 7},
        {"uid {1}", {}, PredicateError::syntax, 4},
        {"x IN {1, 2", {}, PredicateError::syntax, 10},
        {"amount > 12abc", {}, PredicateError::syntax, 9},
        {"uid LIKE 'a*'", {}, PredicateError::unsupported, 4},
        {"a == b", {}, PredicateError::unsupported, 0},
        {"1 == 1", {}, PredicateError::unsupported, 0},
        {"'x' CONTAINS title", {}, PredicateError::unsupported, 0},
        {"ANY tags == 1", {}, PredicateError::unsupported, 0},
        {"%K == 1", {5}, PredicateError::badArgument, 0},
        {"count == %d", {QStringLiteral("3")}, PredicateError::badArgument, 9},
        {"uid IN 'abc'", {}, PredicateError::badArgument, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const Result<Predicate> predicate = Predicate::fromFormat(QString::fromUtf8(c.format), c.arguments);
        ASSERT_FALSE(predicate.ok()) << predicate.value().description().toStdString();
        EXPECT_EQ(predicate.error().domain, QStringLiteral("Predicate"));
        EXPECT_EQ(predicate.error().code, static_cast<int>(c.code)) << predicate.error().message.toStdString();
        // The match starts at the space before "at", so an error at position 16 cannot pass for
        // one at 6.
        EXPECT_TRUE(predicate.error().message.endsWith(QStringLiteral(" at position %1").arg(c.position)))
            << predicate.error().message.toStdString();
    }
}

TEST(PredicateParser, NestingDeeperThanTheLimitIsASyntaxError)
{
    // Puts depth copies of open before inner and as many of close after it: depth 2 with round
    // brackets gives "((a == 1))". NOT has no closing part, so its close is empty.
    const auto nested = [](int depth, const QString &open, const QString &inner, const QString &close) -> QString {
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    const struct {
        const char *name;
        // Brackets, NOT and lists count against one shared limit. In the mixed case 42 times "(!"
        // makes 84 levels, 42 more brackets make 126 and the list makes 127. The failing variant
        // has one bracket more.
        QString within, beyond; // 127 and 128 levels inside the outermost one
    } cases[] = {
        {"parentheses", nested(127, u"("_s, u"a == 1"_s, u")"_s), nested(128, u"("_s, u"a == 1"_s, u")"_s)},
        {"NOT", nested(127, u"NOT "_s, u"a == 1"_s, u""_s), nested(128, u"NOT "_s, u"a == 1"_s, u""_s)},
        {"lists", u"a IN "_s + nested(127, u"{"_s, u"1"_s, u"}"_s), u"a IN "_s + nested(128, u"{"_s, u"1"_s, u"}"_s)},
        {"all three", nested(42, u"(!"_s, nested(42, u"("_s, u"a IN {1}"_s, u")"_s), u")"_s),
         nested(42, u"(!"_s, nested(43, u"("_s, u"a IN {1}"_s, u")"_s), u")"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Predicate> within = Predicate::fromFormat(c.within, {});
        EXPECT_TRUE(within.ok()) << within.error().message.toStdString();
        const Result<Predicate> beyond = Predicate::fromFormat(c.beyond, {});
        ASSERT_FALSE(beyond.ok());
        EXPECT_EQ(beyond.error().code, static_cast<int>(PredicateError::syntax));
        EXPECT_TRUE(beyond.error().message.contains(QStringLiteral("nested deeper than 128 levels")))
            << beyond.error().message.toStdString();
    }

    // Far beyond what the stack could hold if each level were followed.
    const QStringList hostile = {nested(100000, u"("_s, u"a == 1"_s, u")"_s), nested(100000, u"!"_s, u"a == 1"_s, u""_s),
                                 u"a IN "_s + nested(100000, u"{"_s, u"1"_s, u"}"_s)};
    // Only the error code is checked here, since the wording for too deep a nesting is already
    // checked above.
    for (const QString &format : hostile) {
        const Result<Predicate> predicate = Predicate::fromFormat(format, {});
        ASSERT_FALSE(predicate.ok());
        EXPECT_EQ(predicate.error().code, static_cast<int>(PredicateError::syntax));
    }
}

} // namespace
} // namespace kelvara
