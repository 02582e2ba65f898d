/*
 * Checks text folding, the evaluation of predicates against plain hashes, and the ready-made
 * predicates for active, archived and deleted records. A predicate is parsed from a format or
 * taken from a standard function, then evaluated with a callback that looks up the value for a
 * key, so these tests open no library. A key that the hash lacks comes back as an invalid
 * QVariant, which is how an absent attribute is represented here.
 */
#include "core/model/Predicate.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TextFolding.h"
#include "support/Printers.h"

#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

// A format that does not parse records a test failure and also yields false, so a row that expects
// false cannot pass by accident on a parse error.
bool matches(const QString &format, const QVariantList &arguments, const QVariantHash &record)
{
    const Result<Predicate> predicate = Predicate::fromFormat(format, arguments);
    EXPECT_TRUE(predicate.ok()) << predicate.error().message.toStdString();
    // The && keeps value() from being called on a failed result.
    return predicate.ok() && predicate.value().evaluate([&](const QString &key) { return record.value(key); });
}

TEST(TextFolding, FoldsCaseAndDiacriticsAsAsked)
{
    // Folding can change the length: "Straße" has six letters and "strasse" seven. With case
    // folded but accents kept, the expected text is decomposed, an e followed by U+0301. A text
    // that is only a combining mark folds to an empty string; QString() compares equal to any
    // empty string, null or not.
    const struct {
        const char *name;
        QString text;
        bool foldCase, foldDiacritics;
        QString expected;
    } cases[] = {
        {"nothing asked", QStringLiteral("Café"), false, false, QStringLiteral("Café")},
        {"both", QStringLiteral("Café"), true, true, QStringLiteral("cafe")},
        {"decomposed input, both", QStringLiteral("Cafe\u0301"), true, true, QStringLiteral("cafe")},
        {"case only keeps the accent, decomposed", QStringLiteral("CAFÉ"), true, false, QStringLiteral("cafe\u0301")},
        {"diacritics only keeps the case", QStringLiteral("Ärger"), false, true, QStringLiteral("Arger")},
        {"full case folding", QStringLiteral("Straße"), true, false, QStringLiteral("strasse")},
        {"dotted capital I", QStringLiteral("İstanbul"), true, true, QStringLiteral("istanbul")},
        {"ligature", QStringLiteral("ﬁle"), true, false, QStringLiteral("file")},
        {"ascii", QStringLiteral("AbC_%"), true, true, QStringLiteral("abc_%")},
        {"ascii, diacritics only", QStringLiteral("AbC"), false, true, QStringLiteral("AbC")},
        {"outside the BMP", QStringLiteral("\U0001D400x\U0001F600"), true, true, QStringLiteral("\U0001D400x\U0001F600")},
        {"only a mark", QStringLiteral("\u0301"), false, true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldText(c.text, c.foldCase, c.foldDiacritics), c.expected);
    }
}

// Evaluation has two truth values, unlike SQL, where a comparison with NULL is NULL and so is its
// negation. Here "missing == 5" is simply false, so "NOT missing == 5" is true.
TEST(Predicate, AbsentValuesFollowTheObjectStoreRules)
{
    // "missing" in the formats is not a keyword but a key that this record lacks.
    const QVariantHash record{{QStringLiteral("flag"), true},
                              {QStringLiteral("n"), QVariant::fromValue(qint64(5))},
                              {QStringLiteral("nan"), std::nan("")},
                              {QStringLiteral("title"), QStringLiteral("abc")}};
    // Several operators share a row: an OR chain expected to be false fails if one branch is true,
    // and an AND chain expected to be true fails if one branch is false. A true flag counts as 1,
    // hence flag > 0.5.
    const struct {
        const char *format;
        bool expected;
    } cases[] = {
        {"missing <> TRUE", true},
        {"missing != 5", true},
        {"missing == 5", false},
        {"missing < 5 OR missing > 5 OR missing <= 5 OR missing >= 5", false},
        {"missing CONTAINS 'a' OR missing BEGINSWITH 'a' OR missing ENDSWITH 'a'", false},
        {"missing IN {1, nil}", false},
        {"missing == nil", true},
        {"NOT missing == 5", true},
        {"n < nil OR n > nil OR n CONTAINS nil OR n IN nil", false},
        {"n != nil AND flag != nil", true},
        {"nan == nil", true}, // the database keeps a NaN as NULL
        {"flag == 1 AND flag == YES AND flag != 0 AND flag > 0.5", true},
        {"n CONTAINS '5'", false}, // string tests apply to texts only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(matches(QString::fromUtf8(c.format), {}, record), c.expected);
    }
}

TEST(StandardPredicates, AreBuiltOnceAndPrintAsTheirFormats)
{
    // Addresses are compared, not values: both calls must return a reference to the same object.
    EXPECT_EQ(&mxPredicateActive(), &mxPredicateActive());
    // The rule is "!= 1" and not "== 0", so a record on which neither flag was ever set still
    // counts as active.
    EXPECT_EQ(mxPredicateActive().description(), QStringLiteral("deleted_ != 1 AND archived != 1"));
    EXPECT_EQ(mxPredicateNotDeleted().description(), QStringLiteral("deleted_ != 1"));
    EXPECT_EQ(mxPredicateArchived().description(), QStringLiteral("deleted_ != 1 AND archived == 1"));
    EXPECT_EQ(mxPredicateAll().type(), Predicate::Type::truePredicate);
    EXPECT_EQ(mxSortByTitle(), (SortDescriptor{QStringLiteral("title"), true, SortDescriptor::Comparison::localizedStandard}));

    const QVariantHash absentFlags;
    const QVariantHash deleted{{QStringLiteral("deleted_"), true}};
    const QVariantHash archived{{QStringLiteral("deleted_"), false}, {QStringLiteral("archived"), true}};
    const auto test = [](const Predicate &p, const QVariantHash &r) {
        return p.evaluate([&](const QString &key) { return r.value(key); });
    };
    EXPECT_TRUE(test(mxPredicateActive(), absentFlags));
    EXPECT_FALSE(test(mxPredicateActive(), deleted));
    EXPECT_FALSE(test(mxPredicateActive(), archived));
    EXPECT_TRUE(test(mxPredicateArchived(), archived));
    // This record has no archived key, so both halves fail: deleted_ != 1 and archived == 1.
    EXPECT_FALSE(test(mxPredicateArchived(), deleted));
}

// The rule is appended with AND only when the format does not mention deleted_ itself. Unlike
// mxPredicateActive(), it says nothing about archived records.
TEST(StandardPredicates, ActivePredicateAddsTheDeletionRuleUnlessTheFormatNamesIt)
{
    const QVariantHash liveDocument{{QStringLiteral("category"), QStringLiteral("c1")}};
    const QVariantHash deletedDocument{{QStringLiteral("category"), QStringLiteral("c1")}, {QStringLiteral("deleted_"), true}};
    const QVariantHash archivedDocument{{QStringLiteral("category"), QStringLiteral("c1")}, {QStringLiteral("archived"), true}};
    const auto test = [](const Predicate &p, const QVariantHash &r) {
        return p.evaluate([&](const QString &key) { return r.value(key); });
    };

    const Predicate byCategory = mxActivePredicate(QStringLiteral("category == %@"), {QStringLiteral("c1")}).value();
    EXPECT_EQ(byCategory.description(), QStringLiteral("category == \"c1\" AND deleted_ != 1"));
    EXPECT_TRUE(test(byCategory, liveDocument));
    EXPECT_FALSE(test(byCategory, deletedDocument));
    EXPECT_TRUE(test(byCategory, archivedDocument)); // archived records are not hidden

    // With the rule appended this would read deleted_ == 1 AND deleted_ != 1, which no record can
    // satisfy.
    const Predicate onlyDeleted = mxActivePredicate(QStringLiteral("deleted_ == YES")).value();
    EXPECT_EQ(onlyDeleted.description(), QStringLiteral("deleted_ == 1"));
    EXPECT_FALSE(test(onlyDeleted, liveDocument));
    EXPECT_TRUE(test(onlyDeleted, deletedDocument));

    // A malformed format gives a failed result, so callers must check ok() before value().
    EXPECT_FALSE(mxActivePredicate(QStringLiteral("category ==")).ok());
}

TEST(Predicate, SharedPredicatesEvaluateOnManyThreads)
{
    const Predicate predicate = Predicate::andPredicate(
        {mxPredicateActive(),
         Predicate::fromFormat(QStringLiteral("title CONTAINS[cd] %@"), {QStringLiteral("e")}).value()});
    std::vector<std::thread> threads;
    std::atomic<int> matched = 0;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own copy of the predicate but shares the counter by reference, so
        // the threads must end before the counter goes out of scope.
        threads.emplace_back([predicate, &matched] {
            for (int i = 0; i < 200; ++i) {
                // Copying in every round makes copies come and go on one thread while others
                // evaluate theirs.
                const Predicate copy = predicate;
                if (copy.evaluate([](const QString &key) {
                        // Only the title has a value. The absent flags satisfy the active half,
                        // and "Été" contains "e" once case and diacritics are ignored.
                        return key == u"title" ? QVariant(QStringLiteral("Été")) : QVariant();
                    }))
                    ++matched;
            }
        });
    }
    // Destroying a std::thread that is still joinable terminates the program, and the total is
    // final only after the joins.
    for (std::thread &thread : threads)
        thread.join();
    // 4 threads times 200 rounds; a lower total means that some evaluation returned false.
    EXPECT_EQ(matched.load(), 800);
}

} // namespace
} // namespace kelvara
