/*
 * Checks the columns of an export, from their configuration to the values in a row. The default
 * columns are merged with what the user stored: order, title and visibility come from the stored
 * list, layout from the defaults. The view model edits such a list and reports the result, and
 * ExportRows turns the visible columns into titles and values. Column ids connect these steps, as
 * columnValues delivers its values under the same ids.
 */
#include "core/exporter/ColumnConfig.h"
#include "core/exporter/ExportRows.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "exporter/ExportLibrary.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Reduces columns to their order, which is what most checks here are about.
QStringList ids(const QList<ColumnConfig> &columns)
{
    QStringList result;
    for (const ColumnConfig &column : columns)
        result.append(column.id);
    return result;
}

// Holds just the three keys the user controls; a test adds layout keys itself where it wants them
// ignored.
QVariantMap stored(const QString &id, const QString &title, bool hidden)
{
    return {{u"id"_s, id}, {u"title"_s, title}, {u"hidden"_s, hidden}};
}

TEST(ColumnConfig, DefaultsAreTheTwentyRowsThenOneColumnPerRate)
{
    const QList<ColumnConfig> columns = defaultColumns(QStringLiteral("EUR"), QList<Decimal>{test::dec("19"), test::dec("7.7")});
    // Twenty fixed columns plus one for each of the two rates, which follow at the end in the
    // order given.
    ASSERT_EQ(columns.size(), 22);
    EXPECT_EQ(ids(columns).mid(0, 4), (QStringList{u"id"_s, u"reference"_s, u"date"_s, u"paid"_s}));
    EXPECT_EQ(ids(columns).mid(13, 3), (QStringList{u"taxNorm"_s, u"netNorm"_s, u"amount"_s}));
    EXPECT_EQ(columns.at(14).title, QStringLiteral("Net in EUR"));
    EXPECT_EQ(columns.at(20).id, QStringLiteral("tax19"));
    // The id takes the rate's decimal text as it is, so 7.7 gives tax7.7 and the title Tax 7.7%.
    EXPECT_EQ(columns.at(21).id, QStringLiteral("tax7.7"));
    EXPECT_EQ(columns.at(21).title, QStringLiteral("Tax 7.7%"));
    EXPECT_TRUE(columns.at(0).hidden);
    EXPECT_FALSE(columns.at(2).hidden);
    EXPECT_EQ(columns.at(9).wrapped, std::optional<bool>(true));
    // No rates at all is allowed and leaves only the fixed columns.
    EXPECT_EQ(defaultColumns(QStringLiteral("EUR"), std::nullopt).size(), 20);
}

TEST(ColumnConfig, MergeKeepsStoredOrderTitlesAndVisibilityWithDefaultLayout)
{
    const QList<ColumnConfig> defaults = defaultColumns(QStringLiteral("EUR"), QList<Decimal>{test::dec("19")});
    // These layout values contradict the defaults, where this column is wrapped. A merge that
    // trusted them would fail the comparison further down.
    QVariantMap noteWithForeignLayout = stored(u"note"_s, u"Memo"_s, true);
    noteWithForeignLayout.insert(u"col"_s, 9);
    noteWithForeignLayout.insert(u"fixed"_s, true);
    noteWithForeignLayout.insert(u"wrapped"_s, false);

    // The defaults hold 21 columns, twenty and tax19. A string is no list, and entries with a
    // numeric id, without a title or that are no map are skipped one by one. Because only tax19 is
    // known here, tax7 is dropped. A doubled date gives two columns beside the other 20 defaults,
    // hence 22.
    const struct {
        const char *name;
        QVariant stored;
        QStringList firstIds;
        int size;
    } cases[] = {
        {"nothing stored", QVariant(), {u"id"_s, u"reference"_s}, 21},
        {"no list", QVariant(QStringLiteral("[]")), {u"id"_s, u"reference"_s}, 21},
        {"nothing readable", QVariantList{QVariantMap{{u"id"_s, 3}, {u"title"_s, u"x"_s}}, QVariantMap{{u"id"_s, u"date"_s}}, 5}, {u"id"_s, u"reference"_s}, 21},
        {"user order first", QVariantList{noteWithForeignLayout, stored(u"date"_s, u"Day"_s, false)}, {u"note"_s, u"date"_s, u"id"_s}, 21},
        {"unknown ids dropped", QVariantList{stored(u"row"_s, u"Row"_s, false), stored(u"tax7"_s, u"Tax 7%"_s, false), stored(u"gross"_s, u"G"_s, false)}, {u"gross"_s, u"id"_s}, 21},
        {"an id twice gives two columns", QVariantList{stored(u"date"_s, u"A"_s, false), stored(u"date"_s, u"B"_s, true)}, {u"date"_s, u"date"_s, u"id"_s}, 22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ColumnConfig> merged = mergeColumns(c.stored, defaults);
        EXPECT_EQ(merged.size(), c.size);
        EXPECT_EQ(ids(merged).mid(0, c.firstIds.size()), c.firstIds);
    }

    const QList<ColumnConfig> merged = mergeColumns(QVariantList{noteWithForeignLayout, stored(u"date"_s, u"Day"_s, false)}, defaults);
    // Starting from the default and changing title and visibility alone makes the comparison cover
    // the layout fields as well.
    ColumnConfig note = defaults.at(9);
    note.title = QStringLiteral("Memo");
    note.hidden = true;
    EXPECT_EQ(merged.at(0), note); // layout back from the defaults
    EXPECT_EQ(merged.at(1).title, QStringLiteral("Day"));
    EXPECT_FALSE(merged.at(1).hidden);
    // The columns not stored follow in default order. Indexes 2 (date) and 9 (note) are left out,
    // as both already stand in front.
    EXPECT_EQ(ids(merged).mid(2), ids(defaults).mid(0, 2) + ids(defaults).mid(3, 6) + ids(defaults).mid(10));
}

TEST(ColumnConfig, DictionaryFormRoundTripsAndRefusesColumnsWithoutIdOrTitle)
{
    const QList<ColumnConfig> defaults = defaultColumns(QStringLiteral("EUR"), QList<Decimal>{test::dec("19")});
    for (const ColumnConfig &column : defaults)
        EXPECT_EQ(ColumnConfig::fromDictionary(column.dictionary()), column);
    // Properties that are not set are left out of the dictionary. The keys of a QVariantMap come
    // sorted, hence the alphabetical order.
    EXPECT_EQ(defaults.at(0).dictionary().keys(), (QStringList{u"fixed"_s, u"hidden"_s, u"id"_s, u"title"_s}));
    // Id and title are both required, and a numeric id is refused rather than converted to text.
    EXPECT_FALSE(ColumnConfig::fromDictionary({{u"id"_s, u"date"_s}}));
    EXPECT_FALSE(ColumnConfig::fromDictionary({{u"id"_s, 1}, {u"title"_s, u"Date"_s}}));
    // A wrong type in an optional key does not refuse the column. The key counts as not given:
    // "yes" does not hide it, and "3" is not read as a number.
    const std::optional<ColumnConfig> lenient =
        ColumnConfig::fromDictionary({{u"id"_s, u"x"_s}, {u"title"_s, u"X"_s}, {u"hidden"_s, u"yes"_s}, {u"col"_s, u"3"_s}, {u"sum"_s, 1}});
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->hidden);
    EXPECT_FALSE(lenient->col);
    EXPECT_FALSE(lenient->sum);
}

TEST(ColumnConfig, ModelReportsEachEditOnce)
{
    ColumnsConfigViewModel model;
    // Loaded before the callback is set, so the reports can only come from the edits below.
    model.loadColumns({}, defaultColumns(QStringLiteral("EUR"), std::nullopt));
    QList<QVariantList> reports;
    model.setOnChange([&](const QVariantList &columns) { reports.append(columns); });

    // An unknown id changes nothing and must therefore not be reported.
    model.updateTitle(QStringLiteral("nope"), QStringLiteral("X"));
    EXPECT_TRUE(reports.isEmpty());
    model.updateTitle(QStringLiteral("note"), QStringLiteral("Memo"));
    // Both the sources and the target count positions before the move. Target 4 is provider, so
    // the order becomes reference, paid, id, date, provider, with the moved ones kept in their own
    // order.
    model.moveColumns({0, 2}, 4); // id and date before provider
    // Position 0 is now reference, no longer id, so the edits have to run in this order for the
    // checks below.
    model.setHidden(0, true);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(ids(model.columns()).mid(0, 5), (QStringList{u"reference"_s, u"paid"_s, u"id"_s, u"date"_s, u"provider"_s}));
    EXPECT_EQ(reports.last().first().toMap().value(u"hidden"_s), QVariant(true));
    // A report carries the complete list, not just the edited column, so a receiver can store the
    // last one as it is.
    EXPECT_EQ(reports.last().size(), 20);
}

TEST(ColumnValues, SignCreditsPlainDocumentsAndRates)
{
    test::ExportLibrary fixture;
    const QList<Decimal> rates{test::dec("19"), test::dec("7"), test::dec("0")};
    DocumentSchema &expense = *fixture.documents.at(0);
    DocumentSchema &credit = *fixture.documents.at(1);
    DocumentSchema &foreign = *fixture.documents.at(2);
    DocumentSchema &plain = *fixture.documents.at(3);

    // With the sign asked for, an expense turns negative, 119 to -119 and its tax likewise, while
    // a credit stays positive. The plain document has empty texts for rate and exchange rate. The
    // exchange rate is also empty for the home currency, where there is nothing to convert.
    const struct {
        const char *name;
        DocumentSchema *document;
        bool sign;
        QString key;
        QVariant expected;
    } cases[] = {
        {"expense unsigned", &expense, false, u"gross"_s, QVariant::fromValue(test::dec("119"))},
        {"expense signed", &expense, true, u"gross"_s, QVariant::fromValue(test::dec("-119"))},
        {"credit signed", &credit, true, u"gross"_s, QVariant::fromValue(test::dec("1234.5"))},
        {"rate signed", &expense, true, u"tax19"_s, QVariant::fromValue(test::dec("-19"))},
        {"plain rate", &plain, false, u"tax19"_s, QString()},
        {"plain exchange rate", &plain, false, u"exchangeRate"_s, QString()},
        {"home currency has no rate", &expense, false, u"exchangeRate"_s, QString()},
        {"foreign rate", &foreign, false, u"exchangeRate"_s, QStringLiteral("0.9")},
        {"debit text", &expense, false, u"credit"_s, QStringLiteral("Debit")},
        {"credit text", &credit, false, u"credit"_s, QStringLiteral("Credit")},
        {"document text", &plain, false, u"credit"_s, QStringLiteral("Document")},
        {"reverse charge", &expense, false, u"reverseCharge"_s, QStringLiteral("Yes")},
        {"no reverse charge", &credit, false, u"reverseCharge"_s, QString()},
        {"contact", &expense, false, u"provider"_s, QStringLiteral("ACME; Corp")},
        {"row", &plain, false, u"type"_s, QStringLiteral("row")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the tag that marks reverse charge; the expense reads Yes with it
        // and the credit stays empty.
        const QVariantMap values = columnValues(*c.document, c.sign, rates, QStringLiteral("tagRC"));
        // A missing key would give an invalid QVariant, which does not equal an empty string. The
        // rows expecting QString() thus also require the key to exist.
        EXPECT_EQ(values.value(c.key), c.expected);
    }
    // A rate the expense has no tax for adds no key at all, even though 7 is among the rates
    // passed in.
    EXPECT_FALSE(columnValues(expense, false, rates, std::nullopt).contains(QStringLiteral("tax7")));
    // At noon the date keeps its day under time zone shifts of less than twelve hours.
    EXPECT_EQ(columnValues(foreign, false, rates, std::nullopt).value(u"exchangeRateDate"_s).toDateTime().time(),
              QTime(12, 0));
}

TEST(ExportRows, VisibleColumnsOnlyWithNullsAndShortDates)
{
    test::ExportLibrary fixture;
    LocalSchema *local = fixture.lib.library->settingsLocal();
    ASSERT_NE(local, nullptr);
    // The id column is stored between two visible ones, so a hidden column must drop out without
    // leaving a gap.
    setMxExportColumns(*local, QVariantList{stored(u"date"_s, u"Day"_s, false), stored(u"id"_s, u"ID"_s, true),
                                            stored(u"title"_s, u"Title"_s, false)});
    const ExportRows rows({local, &fixture.lib.settings(), QStringLiteral("EUR")});
    const QVariantList columns = rows.exportColumns();
    // The stored three, then the other defaults and the three rate columns.
    EXPECT_EQ(columns.size(), 23);
    // The hidden id is among the 23 columns but not in the titles, where Title directly follows
    // Day. The defaults that are hidden are passed over too, so Contact comes next.
    EXPECT_EQ(rows.exportHeaderTitles().mid(0, 3), (QStringList{u"Day"_s, u"Title"_s, u"Contact"_s}));

    const std::optional<QVariantList> values = rows.exportRowValues(*fixture.documents.at(1));
    ASSERT_TRUE(values);
    // Titles and values must line up by position; the lookups through indexOf below depend on it.
    EXPECT_EQ(values->size(), rows.exportHeaderTitles().size());
    EXPECT_EQ(values->at(0), QVariant(QStringLiteral("12/31/24")));
    EXPECT_EQ(values->at(1), QVariant(QStringLiteral("Invoice")));
    // docB has no tax at 19: null in that column.
    const QStringList titles = rows.exportHeaderTitles();
    EXPECT_TRUE(values->at(titles.indexOf(u"Tax 19%"_s)).isNull());
    EXPECT_EQ(values->at(titles.indexOf(u"Tax 7%"_s)), QVariant::fromValue(test::dec("0.135")));

    // Without the settings there is no row at all, which differs from a row of nulls.
    EXPECT_FALSE(ExportRows({nullptr, nullptr, QStringLiteral("EUR")}).exportRowValues(*fixture.documents.at(0)));
}

} // namespace
} // namespace kelvara
