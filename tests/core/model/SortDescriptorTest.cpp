/*
 * Pins down how sort descriptors order values, and checks that the other routes to the same order
 * agree with it. The in-memory comparison is first held against lists written out by hand; it then
 * serves as the yardstick for the ORDER BY term that SQLite runs. The comparison on UTF-8 bytes is
 * measured against the one on QString in the same way. One title list feeds the title tests, so a
 * title added there needs its place in the handwritten expectation too.
 */
#include "core/model/SortDescriptor.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/PredicateSql.h"
#include "core/model/StandardPredicates.h"
#include "core/model/StandardCollation.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

namespace kelvara {
namespace {

QVariantList sorted(QVariantList values, const SortDescriptor &descriptor)
{
    // Just a negative result counts as "before": std::stable_sort needs a strict order, and "<= 0"
    // would claim that two equal values each precede the other. Values that compare equal keep
    // their input order.
    std::stable_sort(values.begin(), values.end(), [&](const QVariant &a, const QVariant &b) {
        return compareForSort(a, b, descriptor) < 0;
    });
    return values;
}

QVariantList texts(const QStringList &list)
{
    QVariantList values;
    for (const QString &text : list)
        values.append(text);
    return values;
}

// Out of order on purpose, with pairs that differ in one respect: case (Zebra, zebra), accent (a,
// á) and number length (a2, a10). The absent title is missing here because a QString list cannot
// hold an invalid QVariant; tests append it themselves.
const QStringList kTitles = {QStringLiteral("item10"), QStringLiteral("Zebra"), QStringLiteral("b"),
                             QStringLiteral("item9"),  QStringLiteral("á"),     QStringLiteral("Item9"),
                             QStringLiteral(""),       QStringLiteral("a"),     QStringLiteral("zebra"),
                             QStringLiteral("B"),      QStringLiteral("a2"),    QStringLiteral("a10")};

TEST(SortDescriptor, LocalizedStandardOrdersAsPeopleReadAList)
{
    QVariantList values = texts(kTitles);
    // An absent title is not an empty one: it goes in last and must come out first, ahead of "".
    // Digits count as numbers, so "a2" precedes "a10" although '1' sorts before '2', and of two
    // titles differing in case the capital comes first.
    values.append(QVariant());
    // Accents weigh less than letters and digits: "á" sorts right after "a".
    const QVariantList expected = {QVariant(),          QStringLiteral(""),      QStringLiteral("a"),
                                   QStringLiteral("á"), QStringLiteral("a2"),    QStringLiteral("a10"),
                                   QStringLiteral("B"), QStringLiteral("b"),     QStringLiteral("Item9"),
                                   QStringLiteral("item9"), QStringLiteral("item10"), QStringLiteral("Zebra"),
                                   QStringLiteral("zebra")};
    EXPECT_EQ(sorted(values, mxSortByTitle()), expected);

    SortDescriptor descending = mxSortByTitle();
    descending.ascending = false;
    // Descending is the exact mirror, so the absent title moves to the end. This works because no
    // two titles here compare equal; a tie would keep its input order in both directions and break
    // the mirror.
    QVariantList reversed = expected;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(sorted(values, descending), reversed);
}

TEST(SortDescriptor, PlainComparesByValueClassThenValue)
{
    const SortDescriptor plain{QStringLiteral("x")};
    const QDateTime epochPlusTen = QDateTime::fromSecsSinceEpoch(10, Qt::UTC);
    const QVariantList values = {QByteArray("b"),
                                 QStringLiteral("a"),
                                 QStringLiteral("B"),
                                 QStringLiteral("\U0001F600"),
                                 QStringLiteral("\uFF5A"),
                                 QVariant::fromValue(Decimal::parseLoose(u"9.5")),
                                 QVariant::fromValue(qint64(10)),
                                 9.49,
                                 true,
                                 QVariant::fromValue(Decimal::notANumber()),
                                 epochPlusTen,
                                 QVariant()};
    // Absent comes first, then numbers with not-a-number lowest and true below 9.49, then text,
    // then data. Text goes by code point: U+FF5A precedes U+1F600, though in UTF-16 units the
    // latter starts with the smaller 0xD83D.
    const QVariantList expected = {QVariant(),
                                   QVariant::fromValue(Decimal::notANumber()),
                                   true,
                                   9.49,
                                   QVariant::fromValue(Decimal::parseLoose(u"9.5")),
                                   QVariant::fromValue(qint64(10)),
                                   epochPlusTen,
                                   QStringLiteral("B"),
                                   QStringLiteral("a"),
                                   QStringLiteral("\uFF5A"),
                                   QStringLiteral("\U0001F600"),
                                   QByteArray("b")};
    const QVariantList result = sorted(values, plain);
    ASSERT_EQ(result.size(), expected.size());
    // Each place is checked by rank instead of by equality, so a value of another type passes if
    // it compares as equal to the expected one.
    for (qsizetype i = 0; i < result.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(compareForSort(result[i], expected[i], plain), 0);
    }
}

TEST(SortDescriptor, Utf8ComparisonOrdersAsTheTextComparison)
{
    // Besides the titles: texts equal to the collator (case, leading zeros),
    // beyond the BMP, after it, and the same bytes.
    QStringList all = kTitles;
    all << QStringLiteral("Ä") << QStringLiteral("ä") << QStringLiteral("Lieferant 12")
        << QStringLiteral("Lieferant 012") << QStringLiteral("Straße") << QStringLiteral("Strasse")
        << QString::fromUcs4(U"\U0001D11E") << QString::fromUcs4(U"\uFFFD") << QStringLiteral("item10");
    // Comparisons agree in sign, not in size, so results are reduced to -1, 0 or 1: 5 gives 1 - 0,
    // and -3 gives 0 - 1.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    // Pairs run in both directions and include each text with itself: 21 texts make 441
    // comparisons.
    for (const QString &a : std::as_const(all)) {
        const QByteArray x = a.toUtf8();
        for (const QString &b : std::as_const(all)) {
            const QByteArray y = b.toUtf8();
            EXPECT_EQ(sign(localizedStandardCompareUtf8(std::string_view(x.constData(), size_t(x.size())),
                                                        std::string_view(y.constData(), size_t(y.size())))),
                      sign(localizedStandardCompare(a, b)))
                << qPrintable(a) << " / " << qPrintable(b);
        }
    }
}

TEST(SortDescriptor, SqlOrderMatchesTheMemoryOrder)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // SQLite keeps functions and collations per connection, so they must be registered on this one
    // before a statement that names them is prepared.
    ASSERT_TRUE(registerPredicateSqlFunctions(db).ok());
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE record (\"title\" TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    QVariantList values = texts(kTitles);
    values.append(QVariant());
    for (const QVariant &value : values) {
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO record (\"title\") VALUES (?)", -1, &insert, nullptr);
        // For the absent title the parameter stays unbound, which SQLite stores as NULL.
        // SQLITE_TRANSIENT makes SQLite copy the text, needed because utf8 is gone before the step
        // below.
        if (value.isValid()) {
            const QByteArray utf8 = value.toString().toUtf8();
            sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        SortDescriptor descriptor = mxSortByTitle();
        descriptor.ascending = ascending;
        const std::optional<QString> term = sqlOrderTerm(descriptor, AttributeKind::text);
        ASSERT_TRUE(term.has_value());
        const QByteArray sql = "SELECT \"title\" FROM record ORDER BY " + term->toUtf8();
        sqlite3_stmt *select = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &select, nullptr), SQLITE_OK);
        QVariantList fromSql;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // NULL has to be told from "" by its type; read as text it would become a valid, empty
            // string and no longer equal QVariant().
            if (sqlite3_column_type(select, 0) == SQLITE_NULL)
                fromSql.append(QVariant());
            else
                fromSql.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0))));
        }
        sqlite3_finalize(select);
        EXPECT_EQ(fromSql, sorted(values, descriptor));
    }
    // A decimal attribute gets no SQL term at all.
    EXPECT_FALSE(sqlOrderTerm(SortDescriptor{QStringLiteral("amount")}, AttributeKind::decimal).has_value());
    sqlite3_close(db);
}

} // namespace
} // namespace kelvara
