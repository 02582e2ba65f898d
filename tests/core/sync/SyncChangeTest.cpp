/*
 * Checks the small translation helpers that turn record values and names into their form in sync
 * data and back. One table drives both number readers, so the double and the integer result of the
 * same input sit side by side. The map tests compare entity and attribute names with their outside
 * names in both directions, and then with the live schema, so that a schema change without a
 * matching map change is noticed. The last test pins the set of keys treated as truth values.
 */
#include "core/sync/SyncChange.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/Schema.h"
#include "core/sync/SyncFieldMap.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {
namespace {

TEST(SyncChangeTest, NumberReadersTakeNumbersAndNumericTexts)
{
    // Each row gives one input and what both readers must make of it. Fractions are cut towards
    // zero, so 42.9 gives 42 and -3.7 gives -3. The range ends are uneven: -2^63 fits a qint64,
    // 2^63 does not.
    const struct {
        const char *name;
        QVariant value;
        // An empty optional means the reader refuses the value, which keeps "abc" or a truth value
        // apart from a real 0.
        std::optional<double> asDouble;
        // Integers must not pass through a double on the way: 9007199254740993 is 2^53 + 1, which
        // a double rounds to 9007199254740992, so the two columns differ in those rows.
        std::optional<qint64> asInt;
    } rows[] = {
        {"text with blanks", QStringLiteral(" 42.9 "), 42.9, 42},
        {"text with a tab and a no-break space", QStringLiteral("\t7\u00a0"), 7.0, 7},
        {"negative double", -3.7, -3.7, -3},
        {"integer", qint64(12), 12.0, 12},
        {"decimal", QVariant::fromValue(Decimal::fromString(u"19.99").value()), 19.99, 19},
        {"exponent text", QStringLiteral("1e3"), 1000.0, 1000},
        {"plus sign", QStringLiteral("+2.5"), 2.5, 2},
        {"leading point", QStringLiteral(".5"), 0.5, 0},
        {"huge double", 1e300, 1e300, std::nullopt},
        {"2^63 as double", 9223372036854775808.0, 9223372036854775808.0, std::nullopt},
        {"-2^63 as double", -9223372036854775808.0, -9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {"large integer stays exact", qint64(9007199254740993), 9007199254740992.0, 9007199254740993},
        {"large integer text stays exact", QStringLiteral("9007199254740993"), 9007199254740992.0,
         9007199254740993},
        {"unsigned above the signed range", quint64(1) << 63, 9223372036854775808.0, std::nullopt},
        {"not a number", QStringLiteral("abc"), std::nullopt, std::nullopt},
        {"number then words", QStringLiteral("12 apples"), std::nullopt, std::nullopt},
        {"decimal comma", QStringLiteral("1,5"), std::nullopt, std::nullopt},
        {"line break around", QStringLiteral("\n5\n"), std::nullopt, std::nullopt},
        {"empty text", QString(), std::nullopt, std::nullopt},
        {"infinity text", QStringLiteral("inf"), std::nullopt, std::nullopt},
        {"nan text", QStringLiteral("nan"), std::nullopt, std::nullopt},
        {"infinite double", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
        {"truth value", true, std::nullopt, std::nullopt},
        {"null", QVariant::fromValue(nullptr), std::nullopt, std::nullopt},
        {"absent", QVariant(), std::nullopt, std::nullopt},
        {"list", QVariantList{1}, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        // Names the row in a failure message, since the two checks below are the same source lines
        // for the whole table.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(doubleValue(row.value), row.asDouble);
        EXPECT_EQ(intValue(row.value), row.asInt);
    }
}

TEST(SyncChangeTest, KindAndFieldMapsTranslateBothWays)
{
    const MXStringMapper kinds = makeSyncKindMap();
    const MXStringMapper write = makeSyncFieldWriteMap();
    const MXStringMapper read = makeSyncFieldReadMap();

    const QList<std::pair<const char *, const char *>> kindRows{
        {"CategorySchema", "category"}, {"DocumentSchema", "doc"}, {"DocumentTypeSchema", "doctype"},
        {"ContactSchema", "contact"},   {"SourceSchema", "source"}, {"LocalSchema", "local"},
        {"TagSchema", "tag"},           {"SettingsSchema", "settings"},
    };
    // The loop below checks the listed pairs; comparing the sizes also catches a pair in the map
    // that this table lacks.
    EXPECT_EQ(kinds.intToExtDict.size(), kindRows.size());
    for (const auto &[entity, kind] : kindRows) {
        SCOPED_TRACE(entity);
        EXPECT_EQ(kinds.intToExt(QString::fromLatin1(entity)), QString::fromLatin1(kind));
        EXPECT_EQ(kinds.extToInt(QString::fromLatin1(kind)), QString::fromLatin1(entity));
    }

    const QList<std::pair<const char *, const char *>> fieldRows{
        {"archived", "hide"},   {"urlString", "url"},      {"currencyCode", "currency"},
        {"dateCreated", "created"}, {"dateUpdated", "updated"}, {"deleted_", "_deleted"},
        {"tagsJson", "tags"},   {"taxDetailsJson", "taxDetails"}, {"sTaxRatesJson", "sTaxRates"},
    };
    // The nine rows above are the whole write map. The read map has a tenth pair, which ties the
    // attribute "iban" to the field "ibanString".
    EXPECT_EQ(write.intToExtDict.size(), 9);
    EXPECT_EQ(read.intToExtDict.size(), 10);
    for (const auto &[attribute, field] : fieldRows) {
        SCOPED_TRACE(attribute);
        EXPECT_EQ(write.intToExt(QString::fromLatin1(attribute)), QString::fromLatin1(field));
        EXPECT_EQ(read.extToInt(QString::fromLatin1(field)), QString::fromLatin1(attribute));
    }

    // iban is read from "ibanString" and from "iban", and written as "iban".
    EXPECT_EQ(read.extToInt(QStringLiteral("ibanString")), QStringLiteral("iban"));
    EXPECT_EQ(read.extToInt(QStringLiteral("iban")), QStringLiteral("iban"));
    // The write map has no pair for iban, so the name passes through unchanged. Reading the plain
    // "iban" works the same way.
    EXPECT_EQ(write.intToExt(QStringLiteral("iban")), QStringLiteral("iban"));
    // Names the maps do not hold pass unchanged.
    EXPECT_EQ(write.intToExt(QStringLiteral("title")), QStringLiteral("title"));
    EXPECT_EQ(kinds.extToInt(QStringLiteral("taxvalue")), QStringLiteral("taxvalue"));
}

// The kind map is keyed by the entity names the records report, and the
// field maps name attributes the schema has.
TEST(SyncChangeTest, MapsNameWhatTheSchemaHolds)
{
    const MXStringMapper kinds = makeSyncKindMap();
    QStringList recordEntities;
    for (const EntityDescription *entity : Schema::shared().entities()) {
        // The base entity is left out because it has no kind of its own; the comparison is about
        // the concrete record entities.
        if (entity != &Schema::shared().baseEntity())
            recordEntities.append(entity->name());
    }
    QStringList mapped = kinds.intToExtDict.keys();
    // Both lists are sorted so that the comparison depends on the names and not on the order in
    // which the map or the schema lists them.
    recordEntities.sort();
    mapped.sort();
    EXPECT_EQ(mapped, recordEntities);

    for (const auto &[attribute, field] : syncFieldReadPairs()) {
        SCOPED_TRACE(attribute.toStdString());
        // A lookup that finds the attribute gives its column position, which starts at 0, so a
        // negative result marks a name the schema does not have.
        EXPECT_GE(Schema::shared().columnIndex(attribute), 0);
    }
}

TEST(SyncChangeTest, FlagKeysAreTheTwentySixTruthValueFields)
{
    const QSet<QString> &flags = syncFlagKeys();
    // The size guards the whole set, while the names below are samples. Adding or removing a flag
    // key means changing this number too.
    EXPECT_EQ(flags.size(), 26);
    for (const char *key : {"busy", "star", "lExportCSV", "lReportSum", "sFeatureIdentifier"})
        EXPECT_TRUE(flags.contains(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(flags.contains(QStringLiteral("title")));
    // Comparing addresses shows that both calls return the same object, so a caller may keep the
    // reference.
    EXPECT_EQ(&syncFlagKeys(), &flags); // made once
}

} // namespace
} // namespace kelvara
