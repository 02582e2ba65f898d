// The search language: how a query splits into terms, what each term means,
// and the predicate of the whole query, for every worked example of the
// language and the edge cases around amounts, prefixes and quotes.
#include "core/foundation/text/MVRegex.h"
#include "core/navigation/SearchNarrowing.h"
#include "core/navigation/SearchPredicateBuilder.h"

#include "support/navigation/NavigationLibrary.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::NavigationLibrary;

// The description texts of the predicate forms of the language.
QString range(const char *from, const char *to)
{
    // A document matches on either field. The bounds are half open: "12" becomes range("12",
    // "13"), which takes in 12.99 and leaves out 13. Missing and zero amounts are ruled out first.
    // The two-argument arg() fills both uses of %1 and %2 in one pass.
    return QStringLiteral("(gross != nil AND gross != 0 AND gross >= %1 AND gross < %2) OR "
                          "(amount != nil AND amount != 0 AND amount >= %1 AND amount < %2)")
        .arg(QString::fromUtf8(from), QString::fromUtf8(to));
}

QString compared(const char *op, const char *amount)
{
    // Same shape as range(), but with one operator and one bound, so %1 is the operator here and
    // %2 the amount. "12,50" is expected as == 12.5, since the description prints the amount
    // without its trailing zero.
    return QStringLiteral("(gross != nil AND gross != 0 AND gross %1 %2) OR "
                          "(amount != nil AND amount != 0 AND amount %1 %2)")
        .arg(QString::fromUtf8(op), QString::fromUtf8(amount));
}

// The text part without a context (computed title keys, no tags).
QString text(const char *value)
{
    QStringList keys;
    // The order counts: predicates are compared by their description text, so a key moved here or
    // in the builder fails every row with a text part.
    for (const char *key : {"content", "notes", "title", "name", "currencyCode", "mxContactTitle", "mxCategoryTitle"})
        keys.append(QStringLiteral("%1 CONTAINS[cd] \"%2\"").arg(QString::fromUtf8(key), QString::fromUtf8(value)));
    return keys.join(QStringLiteral(" OR "));
}

// The description puts parentheses around a compound inside another compound and none around the
// outermost. The rows add them by hand with this, one call for each level of nesting.
QString group(const QString &inner)
{
    return u'(' + inner + u')';
}

// Folds "no predicate at all" into the word "none", so a row can expect it like any other text. A
// null context is allowed; names are then compared through the computed title keys instead of
// being looked up.
QString described(const std::optional<QString> &query, Context *moc = nullptr)
{
    const std::optional<Predicate> predicate = SearchPredicateBuilder(moc).predicate(query);
    return predicate ? predicate->description() : QStringLiteral("none");
}

// A bare whole number is a range or a text: "12" finds 12 up to 13, or the characters. A typed
// decimal separator asks for the exact amount, so "12,0" is == 12. An operator or a sign drops the
// text part, as in ">=50" and "+100". Quotes do the reverse: the quoted 12 after ">" is text only.
// "0" stays text, because the amount forms exclude zero.
TEST(SearchLanguage, WorkedQueriesAndEdgeCasesWithoutContext)
{
    // Terms end where a number meets a letter or a colon, so "12abc" and "12:30" make two terms
    // joined by AND, while "inv2024" stays whole. A domain without keys still leaves the amount:
    // "x:12" is the range alone, and "foo:bar", having no number, gives no predicate. In "uid:3k9"
    // the first digits, 3, give the range 3 to 4 beside the uid prefix.
    const struct {
        const char *query;
        QStringList terms;
        QString predicate;
    } cases[] = {
        {">=50", {u">=50"_s}, compared(">=", "50")},
        {"hotel > 12.5", {u"hotel"_s, u"> 12.5"_s}, group(text("hotel")) + u" AND "_s + group(compared(">", "12.5"))},
        {"hotel >= 50", {u"hotel"_s, u">= 50"_s}, group(text("hotel")) + u" AND "_s + group(compared(">=", "50"))},
        {"12", {u"12"_s}, group(range("12", "13")) + u" OR "_s + group(text("12"))},
        {"12,50", {u"12,50"_s}, group(compared("==", "12.5")) + u" OR "_s + group(text("12,50"))},
        {"+100", {u"+100"_s}, u"credit == 1 AND "_s + group(range("100", "101"))},
        {"-100", {u"-100"_s}, u"NOT (credit != 1 AND "_s + group(range("100", "101")) + u")"_s},
        {"\"net 30\"", {u"\"net 30\""_s}, text("net 30")},
        {"uid:3k9", {u"uid:3k9"_s}, group(range("3", "4")) + u" OR uid BEGINSWITH[cd] \"3k9\""_s},
        {"\u00a73k9", {u"\u00a73k9"_s}, group(range("3", "4")) + u" OR uid BEGINSWITH[cd] \"3k9\""_s},
        {"/old", {u"/old"_s}, u"none"_s},
        {"x:12", {u"x:12"_s}, range("12", "13")},
        {"=12", {u"=12"_s}, group(range("12", "13")) + u" OR "_s + group(text("=12"))},
        {"==12", {u"==12"_s}, compared("==", "12")},
        {"12.0", {u"12.0"_s}, group(compared("==", "12")) + u" OR "_s + group(text("12.0"))},
        {"12,0", {u"12,0"_s}, group(compared("==", "12")) + u" OR "_s + group(text("12,0"))},
        {"1.234,56", {u"1.234,56"_s}, group(compared("==", "1234.56")) + u" OR "_s + group(text("1.234,56"))},
        {"1.234.56", {u"1.234.56"_s}, group(compared("==", "1234.56")) + u" OR "_s + group(text("1.234.56"))},
        // Apostrophes group digits in an amount term, and only there.
        {"1'234,56", {u"1'234,56"_s}, group(compared("==", "1234.56")) + u" OR "_s + group(text("1'234,56"))},
        {"0", {u"0"_s}, text("0")},
        {"-0", {u"-0"_s}, u"NOT ("_s + text("0") + u")"_s},
        {"inv2024", {u"inv2024"_s}, group(range("2024", "2025")) + u" OR "_s + group(text("inv2024"))},
        {"12abc", {u"12"_s, u"abc"_s}, group(group(range("12", "13")) + u" OR "_s + group(text("12"))) + u" AND "_s + group(text("abc"))},
        {"12:30", {u"12"_s, u":30"_s},
         group(group(range("12", "13")) + u" OR "_s + group(text("12"))) + u" AND "_s
             + group(group(range("30", "31")) + u" OR "_s + group(text(":30")))},
        {"foo:bar", {u"foo:bar"_s}, u"none"_s},
        {">\"12\"", {u">\"12\""_s}, text("12")},
        {"'hotel'", {u"'hotel'"_s}, text("'hotel'")},
        {"   ", {}, u"none"_s},
        // A term on a new line keeps its sign and operator.
        {"hotel\n-100", {u"hotel"_s, u"-100"_s},
         group(text("hotel")) + u" AND NOT (credit != 1 AND "_s + group(range("100", "101")) + u")"_s},
        {"hotel\r\n>= 50", {u"hotel"_s, u">= 50"_s}, group(text("hotel")) + u" AND "_s + group(compared(">=", "50"))},
    };
    // Terms and predicate are checked apart, so a failure shows whether the split or the building
    // of the predicate went wrong.
    for (const auto &c : cases) {
        const QString query = QString::fromUtf8(c.query);
        SCOPED_TRACE(c.query);
        EXPECT_EQ(searchTerms(query).valueOr({}), c.terms);
        EXPECT_EQ(described(query), c.predicate);
    }
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, which does not look into unnamed namespaces.
// That is why the unnamed namespace is closed before it and opened again after it; inside,
// failures would lose the readable description.
inline void PrintTo(const Predicate &predicate, std::ostream *out) { *out << predicate.description().toStdString(); }

namespace {

// The amount terms' predicates are made as the predicate language reads
// their forms: the same trees, values of the same types.
TEST(SearchLanguage, AmountTermsAreTheTreesOfTheirForms)
{
    // Wraps a Decimal, not a double or a string, so that the expected trees hold the value type
    // the builder is to use. The text must be a plain number, as value() is taken without a check.
    const auto amount = [](const char *text) { return QVariant::fromValue(Decimal::fromString(QString::fromUtf8(text)).value()); };
    // Two kinds of slots: arg() replaces %1 with the operator now, and each %@ waits for
    // fromFormat(), which takes the arguments in order. This form needs two amounts, the range
    // form below four.
    const QString compare = u"(gross <> nil AND gross <> 0 AND gross %1 %@) OR (amount <> nil AND amount <> 0 AND amount %1 %@)"_s;
    // The outer parentheses let this follow "credit == TRUE AND": AND binds tighter than OR, so
    // without them the credit test would cover only the gross half. The compare form has none, and
    // the "+12,50" row adds its own.
    const QString range = u"((gross <> nil AND gross <> 0 AND gross >= %@ AND gross < %@) OR "
                          "(amount <> nil AND amount <> 0 AND amount >= %@ AND amount < %@))"_s;
    const auto form = [](const QString &format, const QVariantList &arguments) {
        return Predicate::fromFormat(format, arguments).value();
    };
    const struct {
        const char *query;
        Predicate expected;
        bool firstOfOr; // the amount is the first member of an OR with the texts
    } cases[] = {
        {">=50", form(compare.arg(u">="_s), {amount("50"), amount("50")}), false},
        {"<= 5", form(compare.arg(u"<="_s), {amount("5"), amount("5")}), false},
        {">12.5", form(compare.arg(u">"_s), {amount("12.5"), amount("12.5")}), false},
        {"<1'234,56", form(compare.arg(u"<"_s), {amount("1234.56"), amount("1234.56")}), false},
        {"==12", form(compare.arg(u"=="_s), {amount("12"), amount("12")}), false},
        {"+100", form(u"credit == TRUE AND "_s + range, {amount("100"), amount("101"), amount("100"), amount("101")}), false},
        {"+12,50", form(u"credit == TRUE AND ("_s + compare.arg(u"=="_s) + u')', {amount("12.5"), amount("12.5")}), false},
        {"12,50", form(compare.arg(u"=="_s), {amount("12.5"), amount("12.5")}), true},
        {"12", form(range, {amount("12"), amount("13"), amount("12"), amount("13")}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        // No context is needed, since only the amount part is compared here.
        const std::optional<Predicate> built = SearchPredicateBuilder(nullptr).predicate(QString::fromUtf8(c.query));
        // An assertion, not an expectation: the next line dereferences the optional.
        ASSERT_TRUE(built);
        // For "12" the tree is an OR of the amount and the texts, and only its first member is
        // compared. For ">=50" the whole tree is the amount, itself an OR, so taking its first
        // member would leave only the gross half.
        EXPECT_EQ(c.firstOfOr ? built->subpredicates().constFirst() : *built, c.expected);
    }
    // "-100": the expense's term, negated.
    const Predicate negated = SearchPredicateBuilder(nullptr).predicate(u"-100"_s).value();
    // NOT stands around credit and range together. A document with credit TRUE therefore passes
    // whatever its amount, and one without it passes unless its amount lies from 100 up to 101.
    EXPECT_EQ(negated, Predicate::notPredicate(form(u"credit <> TRUE AND "_s + range,
                                                    {amount("100"), amount("101"), amount("100"), amount("101")})));
}

// Blanks between terms vanish, but blanks inside a term are kept as typed: between an operator and
// its number, and between quotes. The long runs make sure that the amount of white space neither
// loses a term nor makes the split fail.
TEST(SearchLanguage, RunsOfWhiteSpaceKeepEveryTerm)
{
    const QString blanks(2000, u' ');
    const QString huge(100000, u' ');
    // The row repeated three times joins "12" directly to the next "a", and the split still falls
    // between them, which gives six terms. In the row with "<" the no-break spaces belong to the
    // comparison, while the wide spaces after "x" only separate.
    const struct {
        QString query;
        QStringList terms;
    } cases[] = {
        {blanks + u"hotel >= 50"_s, {u"hotel"_s, u">= 50"_s}},
        {u"hotel"_s + blanks + u">="_s + blanks + u"50"_s + blanks, {u"hotel"_s, u">="_s + blanks + u"50"_s}},
        {huge + u"12"_s + huge + u"-3 x"_s + huge, {u"12"_s, u"-3"_s, u"x"_s}},
        // Every kind of white space, line breaks among them.
        {u"a \t\n\r\f\v\u0085\u00a0\u1680\u2000\u2028\u2029\u202f\u3000 12"_s.repeated(3),
         {u"a"_s, u"12"_s, u"a"_s, u"12"_s, u"a"_s, u"12"_s}},
        {u"<\u00a0\u00a012 x\u3000\u3000\u3000+5"_s, {u"<\u00a0\u00a012"_s, u"x"_s, u"+5"_s}},
        {u"\"net  \n  30\"   @ama"_s, {u"\"net  \n  30\""_s, u"@ama"_s}},
    };
    for (const auto &c : cases) {
        // Some queries run to hundreds of thousands of blanks, so the trace shows just the first
        // 30 characters.
        SCOPED_TRACE(c.query.left(30).toStdString());
        const Result<QStringList> terms = searchTerms(c.query);
        // value() may be read only after a successful split, so a failure ends the test here with
        // its message.
        ASSERT_TRUE(terms.ok()) << terms.error().message.toStdString();
        EXPECT_EQ(terms.value(), c.terms);
    }
}

// A failed split must reach the caller as an error, not as a shorter list of terms.
// parsePredicate() passes the failure on, whereas predicate() logs it and answers with the false
// predicate, which finds nothing. That differs from a blank query, which has no predicate.
TEST(SearchLanguage, AQueryThatCannotBeSplitIsReportedNotCut)
{
    // Grouped digits backtrack once per group; far more groups than ICU's
    // stack holds.
    const QString query = u"hotel "_s + u"1'2"_s.repeated(2000000) + u" adler"_s;
    // About six million characters without a blank between the two words, so the digit groups form
    // one long run for the expression to work through.
    const Result<QStringList> terms = searchTerms(query);
    ASSERT_FALSE(terms.ok());
    EXPECT_EQ(terms.error().domain, QString::fromLatin1(kSearchQueryErrorDomain));
    EXPECT_EQ(terms.error().code, int(SearchQueryError::unreadable));
    EXPECT_FALSE(SearchPredicateBuilder(nullptr).parsePredicate(query).ok());
    // Made only now, so that the count below covers predicate() alone and not the two calls before
    // it.
    test::LogRecorder recorder;
    EXPECT_EQ(SearchPredicateBuilder(nullptr).predicate(query), Predicate::falsePredicate());
    EXPECT_EQ(recorder.count(MxLogLevel_error, QStringLiteral("#search The search text could not be split")), 1);
}

// Prefixes come off from the left: sign, then quotes or operator, then domain or shortcut.
// "-@Müller" becomes the value "Müller" in the domain contact, negated, with the minus kept as its
// sign. "a::b" splits at the first colon and leaves ":b" as the value. A colon with nothing before
// or after it stays part of the value.
TEST(SearchLanguage, TokensKeepOperatorSignQuotesAndDomain)
{
    using Op = SearchToken::ComparisonOperator;
    // The two booleans are negation and quotes. Only quotes around the whole term set the second:
    // the quoted "#x" has it, the quoted value after CATEGORY: does not. What holds nothing but an
    // operator, a sign, a shortcut or empty quotes gives no token.
    const struct {
        const char *term;
        std::optional<SearchToken> token;
    } cases[] = {
        {">= 50", SearchToken{u" 50"_s, std::nullopt, false, false, Op::greaterThanOrEqual, std::nullopt}},
        {"> -5", SearchToken{u" -5"_s, std::nullopt, false, false, Op::greaterThan, std::nullopt}}, // a blank hides the sign
        {"=12", SearchToken{u"=12"_s, std::nullopt, false, false, std::nullopt, std::nullopt}},
        {"-@Müller", SearchToken{u"Müller"_s, u"contact"_s, true, false, std::nullopt, SearchToken::Sign::minus}},
        {"$Office", SearchToken{u"Office"_s, u"category"_s, false, false, std::nullopt, std::nullopt}},
        {"\"#x\"", SearchToken{u"x"_s, u"tag"_s, false, true, std::nullopt, std::nullopt}},
        {"CATEGORY:\"Office Supplies\"", SearchToken{u"Office Supplies"_s, u"category"_s, false, false, std::nullopt, std::nullopt}},
        {"a::b", SearchToken{u":b"_s, u"a"_s, false, false, std::nullopt, std::nullopt}},
        {"x:#tag", SearchToken{u"#tag"_s, u"x"_s, false, false, std::nullopt, std::nullopt}}, // no shortcut after a domain
        {":x", SearchToken{u":x"_s, std::nullopt, false, false, std::nullopt, std::nullopt}},
        {"x:", SearchToken{u"x:"_s, std::nullopt, false, false, std::nullopt, std::nullopt}},
        {"/old", std::nullopt},
        {">=", std::nullopt},
        {"-", std::nullopt},
        {"\"\"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        const std::optional<SearchToken> token = SearchToken::parse(QString::fromUtf8(c.term));
        // Presence is compared first and ends the test on a difference, so the dereference of both
        // sides below always has a value.
        ASSERT_EQ(token.has_value(), c.token.has_value());
        if (token) {
            EXPECT_EQ(*token, *c.token);
        }
    }
    EXPECT_EQ(comparisonOperator(QStringLiteral("==")), Op::equal);
    // A single "=" is no operator, which is why the "=12" row keeps the sign in its value.
    EXPECT_EQ(comparisonOperator(QStringLiteral("=")), std::nullopt);
    EXPECT_EQ(rawValue(Op::lessThanOrEqual), QStringLiteral("<="));
    EXPECT_EQ(searchSign(QStringLiteral("+")), SearchToken::Sign::plus);
    EXPECT_EQ(searchSign(QStringLiteral("*")), std::nullopt);
}

// The last separator counts as the decimal point and earlier ones as grouping, so "1.234,56" is
// 1234.56. Text around the number is skipped, as in "inv2024". A dot or a sign without a digit is
// no amount, and neither is a digit of another script, although the scan tested below does find
// such digits.
TEST(SearchLanguage, AmountCleanUp)
{
    const struct {
        const char *value;
        std::optional<const char *> amount;
    } cases[] = {
        {"1.234,56", "1234.56"}, {"1'234.56", "1234.56"}, {"12,50", "12.5"}, {" 50", "50"},   {"inv2024", "2024"},
        {"-3.5", "-3.5"},        {".5", "0.5"},           {"5.", "5"},        {"abc", std::nullopt},
        {".", std::nullopt},     {"+", std::nullopt},     {"\u0663", std::nullopt}, // another script's digit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<Decimal> amount = parseSearchAmount(QString::fromUtf8(c.value));
        ASSERT_EQ(amount.has_value(), c.amount.has_value());
        if (amount) {
            // Compared as decimals, not as text, so the spelling of the expected number does not
            // matter.
            EXPECT_EQ(*amount, test::dec(*c.amount));
        }
    }
}

// The scan that finds an amount's digits reads as the pattern it stands
// for: compared with the regular expression on random texts of signs,
// digits of several scripts (one beyond the first plane), dots, letters and
// lone surrogates.
TEST(SearchLanguage, AmountRunsAreFoundAsThePatternFindsThem)
{
    // An optional sign, then at least one digit or dot. The plus at the end means a match is never
    // empty, so an empty result can stand for "no match" further down.
    const std::shared_ptr<const MVRegex> pattern =
        MVRegex::regexWithPattern(QStringLiteral("[\\+\\-]?[\\d\\.]+"), 0, false);
    // The two lone surrogates are the halves of the digit before them: drawn one after the other
    // they join into U+1D7D8 and must then be found. The superscript two looks like a digit but is
    // not a decimal digit, so \d leaves it out.
    const QStringList pieces{u"+"_s, u"-"_s, u"."_s, u"0"_s, u"7"_s, u"a"_s, u" "_s, u"\u0663"_s, u"\u0967"_s,
                             QString::fromUcs4(U"\U0001D7D8"), QString(QChar(0xD835)), QString(QChar(0xDFD8)),
                             u"\u00B2"_s, u"x"_s};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(93);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // bounded() excludes its limit: zero to eight pieces, the empty text among them.
        const int length = int(random.bounded(9));
        for (int i = 0; i < length; ++i)
            text += pieces.at(qsizetype(random.bounded(quint32(pieces.size()))));
        const std::optional<MVRegexMatch> match = pattern->firstMatchInString(text);
        const QString expected = match ? match->stringValue() : QString();
        // Ends at the first difference, instead of reporting up to 20000 rounds.
        ASSERT_EQ(firstNumberRun(text).toString(), expected) << text.toStdString();
    }
}

// Domains may be shortened, but not to the point of doubt: "cat" and "co" choose categories and
// contacts, while "c", which begins both, chooses nothing. "title" chooses the tags and not the
// title key. An empty list leaves a term only its amount.
TEST(SearchLanguage, DomainsChooseTheirKeys)
{
    // The names in double underscores are not fields of a document; they stand for the contact,
    // category and tag parts, which depend on whether there is a context.
    const QStringList defaults{u"content"_s, u"notes"_s,       u"title"_s,        u"name"_s,
                               u"currencyCode"_s, u"__contact__"_s, u"__category__"_s, u"__tags__"_s};
    const struct {
        std::optional<QString> domain;
        QStringList keys;
    } cases[] = {
        {std::nullopt, defaults},         {u"uid"_s, {u"uid"_s}},           {u"id"_s, {u"uid"_s}},
        {u"cat"_s, {u"__category__"_s}},    {u"co"_s, {u"__contact__"_s}},    {u"payee"_s, {u"__contact__"_s}},
        {u"title"_s, {u"__tags__"_s}},      {u"c"_s, {}},                    {u"x"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.domain.value_or(u"none"_s).toStdString());
        EXPECT_EQ(SearchPredicateBuilder::searchKeys(c.domain), c.keys);
    }
}

// Names are looked up in the library: contacts and categories by uid, tags by
// their marks in `tagsJson`; a domain or shortcut looks by prefix, a plain
// term by substring; deleted records never match, archived ones do.
class SearchNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The names share letters on purpose. "ama" begins Amazon and Amadeus, but only occurs
        // inside Lamaze, which tells prefix from substring. "Amazing Gone" would match both ways,
        // so its absence from the results shows that deleted records are left out.
        lib.contact(u"c-amazon"_s, u"Amazon EU"_s);
        lib.contact(u"c-amadeus"_s, u"Amadeus"_s);
        lib.contact(u"c-lamaze"_s, u"Lamaze"_s)->setArchived(true);
        lib.contact(u"c-gone"_s, u"Amazing Gone"_s)->setDeleted_(true);
        lib.category(u"k-office"_s, u"Office Supplies"_s);
        lib.category(u"k-offsite"_s, u"Off-site"_s);
        lib.tag(u"t-travel"_s, u"travel"_s);
        lib.tag(u"t-travel2"_s, u"Travel Expenses"_s);
        lib.tag(u"t-unravel"_s, u"Unravel"_s);
        lib.save();
    }

    // Unlike the tests without a context, this passes the library's, so names turn into uids and
    // marks instead of conditions on title keys.
    QString query(const char *text) { return described(QString::fromUtf8(text), lib.moc.get()); }

    NavigationLibrary lib;
};

TEST_F(SearchNames, ShortcutsAndDomainsMatchByPrefix)
{
    // The marks are searched with both quotes of the uid, so the text for t-travel cannot also
    // match inside t-travel2.
    const QString tags = QStringLiteral("tagsJson CONTAINS \"\\\"t-travel\\\":true\" OR "
                                        "tagsJson CONTAINS \"\\\"t-travel2\\\":true\"");
    // Several uids make an IN list, in the order SetUp() adds them; a single one makes a plain ==,
    // as the next line shows.
    EXPECT_EQ(query("@ama"), QStringLiteral("contact IN {\"c-amazon\", \"c-amadeus\"}"));
    EXPECT_EQ(query("@amaz"), QStringLiteral("contact == \"c-amazon\""));
    EXPECT_EQ(query("person:LAMA"), QStringLiteral("contact == \"c-lamaze\""));
    EXPECT_EQ(query("@nobody"), QStringLiteral("none"));
    // Negation covers the whole OR of marks: a document with either tag is left out. "Unravel"
    // plays no part, since a shortcut looks at the start of the name.
    EXPECT_EQ(query("-#travel"), QStringLiteral("NOT (") + tags + u')');
    EXPECT_EQ(query("\"#TRÁVEL\""), tags);
    EXPECT_EQ(query("title:trav"), tags);
    EXPECT_EQ(query("category:\"Office Supplies\""), QStringLiteral("category == \"k-office\""));
    EXPECT_EQ(query("$off"), QStringLiteral("category IN {\"k-office\", \"k-offsite\"}"));
}

TEST_F(SearchNames, PlainTermsMatchNamesBySubstring)
{
    // The name part joins the text keys as one more member of the OR. No category or tag contains
    // "ama", so nothing is added for them.
    EXPECT_EQ(query("ama"),
              QStringLiteral("content CONTAINS[cd] \"ama\" OR notes CONTAINS[cd] \"ama\" OR title CONTAINS[cd] \"ama\" "
                             "OR name CONTAINS[cd] \"ama\" OR currencyCode CONTAINS[cd] \"ama\" OR "
                             "contact IN {\"c-amazon\", \"c-amadeus\", \"c-lamaze\"}"));
    // Three tags match, and their marks form an OR of their own, hence the inner parentheses.
    EXPECT_EQ(query("ravel"),
              QStringLiteral("content CONTAINS[cd] \"ravel\" OR notes CONTAINS[cd] \"ravel\" OR title CONTAINS[cd] "
                             "\"ravel\" OR name CONTAINS[cd] \"ravel\" OR currencyCode CONTAINS[cd] \"ravel\" OR "
                             "(tagsJson CONTAINS \"\\\"t-travel\\\":true\" OR tagsJson CONTAINS \"\\\"t-travel2\\\":true\" "
                             "OR tagsJson CONTAINS \"\\\"t-unravel\\\":true\")"));
}

TEST_F(SearchNames, LogsTheParseAndAFailedLookUp)
{
    {
        // The inner block ends this recorder before the failing look-up below gets its own.
        test::LogRecorder recorder;
        EXPECT_EQ(query("   "), QStringLiteral("none"));
        EXPECT_EQ(query(""), QStringLiteral("none"));
        // Two queries but one pair of lines: the blank query is logged as parsed, the empty one is
        // not.
        EXPECT_EQ(recorder.messages(),
                  QStringList({u"#search Parsed 0 tokens from '   '"_s, u"#search No predicates generated"_s}));
    }
    // Makes the fetch fail. The search then goes on without the names, and as "@ama" has no other
    // part, no predicate is left.
    lib.moc->detachFromStore();
    test::LogRecorder recorder;
    EXPECT_EQ(query("@ama"), QStringLiteral("none"));
    ASSERT_EQ(recorder.count(MxLogLevel_error, QStringLiteral("Error fetching UIDs for ContactSchema: ")), 1);
}


// A search narrows another only where every document it finds is one the
// other finds: words typed on or added; never amounts, negations, domains,
// quotes or fewer words.
TEST(SearchLanguage, WhichSearchesNarrowTheOneBefore)
{
    // The answer leans to "no", which is the harmless side: "hotel -adler" does find fewer
    // documents than "hotel", yet counts as not narrowing. A wrong "yes" would lose results: "12"
    // finds amounts from 12 to 13, "123" those from 123 to 124. "inv2" adds the range 2 to 3,
    // which "inv" never finds. Words are compared place by place, so swapped words do not narrow.
    const struct
    {
        const char *before;
        const char *after;
        bool narrows;
    } cases[] = {
        {"", "h", true},
        {"h", "ho", true},
        {"hot", "hotel", true},
        {"hotel", "hotel ad", true},
        {"hotel ", "hotel adler", true},
        {"otel", "hotel", true},             // typed at the front
        {"Cafe", "CAFÉ m", true},            // folded alike
        {"cafe\u0301", "café", true},
        {"hotel", "hot", false},             // a letter taken away
        {"hotel adler", "hoteladler", false},
        {"hotel adler", "adler hotel", false},
        {"hotl", "hotel", false},
        {"hotel", "", false},
        {"12", "123", false},                // amounts compare by value
        {"inv", "inv2", false},
        {"hotel", "hotel -adler", false},    // a negation
        {"-hot", "-hotel", false},
        {"hotel", "hotel >=50", false},
        {"tag", "tag:a", false},
        {"tag:a", "tag:ab", false},          // a domain
        {"#a", "#ab", false},
        {"@am", "@ama", false},
        {"\"ho", "\"hot", false},          // quotes
        {"ho", "ho|", true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.before) + " -> " + row.after);
        EXPECT_EQ(searchNarrows(QString::fromUtf8(row.before), QString::fromUtf8(row.after)), row.narrows);
    }
}

} // namespace
} // namespace kelvara
