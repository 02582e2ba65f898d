#include "core/sync/Projection.h"

#include "core/sync/MxRegionalSettings.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/PackageFolder.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::PackageFolder;

const QString kA = QStringLiteral("0clienta000000000000000001");
const QString kB = QStringLiteral("0clientb000000000000000001");

QVariantMap change(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap map;
    for (const auto &[key, value] : members)
        map.insert(key, value);
    return map;
}

QStringList ids(const QList<ProjectionRecord> &records)
{
    QStringList list;
    for (const ProjectionRecord &record : records)
        list.append(record.id);
    list.sort();
    return list;
}

// A log of two clients: A makes contacts and a document, B edits them at the
// same and at higher versions, and one change of B arrives before its record.
class ProjectionLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0workspace0000000000000001"), std::nullopt, std::nullopt)
                        .ok());
        write(kA, 0, 100,
              {change({{"_id", "c1"}, {"_type", "contact"}, {"_v", 1}, {"name", "Anna"}, {"hide", 0}}),
               change({{"_id", "c2"}, {"_type", "contact"}, {"_v", 1}, {"name", "Ben"}, {"_deleted", true}}),
               change({{"_id", "c3"}, {"_type", "contact"}, {"_v", 1}, {"name", "Cara"}, {"hide", "true"}}),
               change({{"_id", "t1"}, {"_type", "taxvalue"}, {"_v", 1}, {"percent", 19}, {"amount", 1.9}})},
              QStringLiteral("device-a"));
        write(kB, 0, 200,
              {change({{"_id", "c1"}, {"_v", 1}, {"name", "Anna B"}}),      // equal version: A orders before B and keeps it
               change({{"_id", "d1"}, {"_v", 2}, {"title", "parked"}})},     // no record yet, no "_type"
              QStringLiteral("device-b"));
        write(kA, 1, 300,
              {change({{"_id", "c1"}, {"_v", 1}, {"notes", "from A"}}),
               change({{"_id", "d1"}, {"_type", "doc"}, {"_v", 1}, {"title", "Invoice"}, {"date", 20240131},
                       {"tags", QVariantMap{{"b", 1}, {"a", true}, {"c", 0}}}, {"asset", assetUrl}})});
    }

    void write(const QString &clientId, qint64 index, qint64 t, const QList<QVariantMap> &changes,
               const std::optional<QString> &device = std::nullopt)
    {
        const QString previous = m_last.value(clientId, storage->infoFileHash().value_or(QString()));
        const QByteArray file = encodeTransactionFile(changes, t, previous, device, std::nullopt, 1);
        m_last[clientId] = writeSyncTransaction(*storage, clientId, index, file).valueOr(QString());
    }

    PackageFolder folder;
    std::shared_ptr<MxStorage> storage = std::make_shared<MxStorageSystem>(folder.url());
    QString assetUrl = QStringLiteral("asset:///") + kA + QStringLiteral("/3/scan.pdf?t=application%2Fpdf&s=12&d=abc");
    QMap<QString, QString> m_last;
};

TEST_F(ProjectionLog, ReadsBothClientsIntoRecordsAndState)
{
    Projection projection(QStringLiteral("0workspace0000000000000001"), kA);
    ASSERT_TRUE(projection.readStorage(*storage).ok());

    EXPECT_EQ(ids(projection.records(QStringLiteral("contact"))),
              (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    // Deleted and hidden (as numbers) are left out; the text "true" does not hide.
    EXPECT_EQ(ids(projection.contacts()), (QStringList{QStringLiteral("c1"), QStringLiteral("c3")}));
    EXPECT_TRUE(projection.records(QStringLiteral("category")).isEmpty());
    EXPECT_TRUE(projection.records(QStringLiteral("no such kind")).isEmpty());

    const ProjectionRecord c1 = projection.record(QStringLiteral("c1")).value();
    EXPECT_EQ(c1.name(), QStringLiteral("Anna"));
    EXPECT_EQ(c1.notes(), QStringLiteral("from A"));
    EXPECT_EQ(c1.history.value(QStringLiteral("name")), (ProjectionHistorySlot{1, kA}));
    EXPECT_EQ(c1.created, 100);
    EXPECT_EQ(c1.updated, 300);

    // The parked change of B applied once its record appeared; its "_v" 2 beats A's 1.
    const ProjectionRecord d1 = projection.record(QStringLiteral("d1")).value();
    EXPECT_EQ(d1.type, QStringLiteral("doc"));
    EXPECT_EQ(d1.title(), QStringLiteral("parked"));
    EXPECT_EQ(d1.version, 2);
    EXPECT_EQ(d1.date(), 20240131);
    EXPECT_EQ(d1.tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(d1.asset(), (ProjectionAssetRef{kA, 3, QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"),
                                              12, QStringLiteral("abc")}));
    EXPECT_TRUE(projection.pending().isEmpty());
    EXPECT_EQ(projection.entryTransactions(QStringLiteral("d1")),
              (QMap<QString, QList<quint64>>{{kA, {1}}, {kB, {0}}}));

    EXPECT_EQ(projection.cursor(kA), 2u);
    EXPECT_EQ(projection.cursor(kB), 1u);
    EXPECT_EQ(projection.remoteHash(kA), m_last.value(kA));
    EXPECT_EQ(projection.clientDevices(), (QMap<QString, QString>{{kA, "device-a"}, {kB, "device-b"}}));
    EXPECT_EQ(projection.taxValue(QStringLiteral("t1")), (ProjectionTaxValue{19, 1.9}));

    // Reading again changes nothing; a new file is picked up from the cursor.
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    EXPECT_EQ(projection.record(QStringLiteral("c1")), c1);
    write(kB, 1, 400, {change({{"_id", "c1"}, {"_v", 2}, {"hide", 1}})});
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    EXPECT_EQ(ids(projection.contacts()), QStringList{QStringLiteral("c3")});
}

TEST_F(ProjectionLog, ClientOrderDoesNotChangeTheOutcome)
{
    // The same log applied B first gives the same records.
    Projection byStorage(QStringLiteral("w"), kA), reversed(QStringLiteral("w"), kA);
    ASSERT_TRUE(byStorage.readStorage(*storage).ok());
    for (const auto &[clientId, index] : {std::pair{kB, 0}, std::pair{kA, 0}, std::pair{kA, 1}}) {
        const MxStorageTransaction file = *storage->readTransaction(clientId, index).value();
        reversed.applyTransaction(clientId, index, file.hash, parseTransactionFile(file.data, false).value());
    }
    for (const QString &id : {QStringLiteral("c1"), QStringLiteral("d1")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(reversed.record(id)->fields, byStorage.record(id)->fields);
    }
}

TEST_F(ProjectionLog, UnreadableFileIsSkippedAndReadingGoesOn)
{
    folder.put(syncTransactionPath(*storage, kA, 0).value().join(u'/'), "not a transaction");
    Projection projection(QStringLiteral("w"), kB);
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    EXPECT_EQ(projection.skipped(kA), QSet<quint64>{0});
    EXPECT_EQ(projection.cursor(kA), 2u);
    EXPECT_EQ(projection.record(QStringLiteral("d1"))->title(), QStringLiteral("parked"));
    EXPECT_FALSE(projection.record(QStringLiteral("c1")));
    // The changes of c1 by B and by A's next file wait for the record that
    // was in the unreadable file.
    EXPECT_EQ(projection.pending().value(QStringLiteral("c1")).size(), 2);
}

TEST(ProjectionRecord, ReadersKeepToTheirKinds)
{
    ProjectionRecord record;
    record.fields = {{"text12", "12"},  {"number", 12.75}, {"spaced", " 12"}, {"flagTrue", true},
                     {"flagOne", 1},    {"flagText", "1"}, {"object", QVariantMap{{"k", 1}}}};
    EXPECT_EQ(record.integer(QStringLiteral("text12")), std::nullopt);
    EXPECT_EQ(record.doubleValue(QStringLiteral("text12")), 12.0);
    EXPECT_EQ(record.doubleValue(QStringLiteral("spaced")), std::nullopt);
    EXPECT_EQ(record.integer(QStringLiteral("number")), 12);
    EXPECT_EQ(record.string(QStringLiteral("number")), std::nullopt);
    EXPECT_TRUE(record.flag(QStringLiteral("flagTrue")));
    EXPECT_TRUE(record.flag(QStringLiteral("flagOne")));
    EXPECT_FALSE(record.flag(QStringLiteral("flagText")));
    EXPECT_FALSE(record.flag(QStringLiteral("missing")));
    EXPECT_EQ(record.dictionary(QStringLiteral("object")), (QVariantMap{{"k", 1}}));
    EXPECT_EQ(record.dictionary(QStringLiteral("number")), std::nullopt);
    EXPECT_TRUE(record.tags().isEmpty());
}

TEST(ProjectionAssetRef, ParsesWhatTheAssetStoreWrites)
{
    const QString c = QStringLiteral("0clienta000000000000000001");
    const struct
    {
        const char *name;
        QString url;
        std::optional<ProjectionAssetRef> expected;
    } cases[] = {
        {"full", "asset:///" + c + "/7/a%2Fb.pdf?t=application%2Fpdf&s=5&d=xy",
         ProjectionAssetRef{c, 7, "a/b.pdf", "application/pdf", 5, "xy"}},
        {"no t, no d, no name", "asset:///" + c + "/7?s=5", ProjectionAssetRef{c, 7, "", "application/octet-stream", 5, ""}},
        {"client id as host", "asset://" + c + "/7/n?s=1", ProjectionAssetRef{c, 7, "n", "application/octet-stream", 1, ""}},
        {"last item counts", "asset:///" + c + "/7?s=1&s=2", ProjectionAssetRef{c, 7, "", "application/octet-stream", 2, ""}},
        {"no s", "asset:///" + c + "/7/n?t=a%2Fb&d=xy", std::nullopt},
        {"s removed again", "asset:///" + c + "/7?s=1&s", std::nullopt},
        {"s not a number", "asset:///" + c + "/7?s=1k", std::nullopt},
        {"index not a number", "asset:///" + c + "/x?s=1", std::nullopt},
        {"one part", "asset:///" + c + "?s=1", std::nullopt},
        {"other scheme", "file:///" + c + "/7?s=1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProjectionAssetRef::fromAssetUrl(row.url), row.expected);
    }
    EXPECT_EQ(ProjectionAssetRef::fromAssetUrl(std::nullopt), std::nullopt);
}

TEST(MxRegionalSettings, FallsBackToUsAndUsd)
{
    const MxRegionalSettings german = MxRegionalSettings::make(QLocale(QStringLiteral("de_DE")), 2, QString());
    EXPECT_EQ(german.language, QStringLiteral("de"));
    EXPECT_EQ(german.region, QStringLiteral("DE"));
    EXPECT_EQ(german.decimalSeparator, QStringLiteral(","));
    EXPECT_EQ(german.groupingSeparator, QStringLiteral("."));
    EXPECT_EQ(german.currencyCode, QStringLiteral("EUR")); // empty argument: the locale's
    EXPECT_TRUE(german.uses24HourClock);
    EXPECT_EQ(german.firstDayOfWeek, 2);

    const MxRegionalSettings c = MxRegionalSettings::make(QLocale::c(), std::nullopt, std::nullopt);
    EXPECT_EQ(c.language, QStringLiteral("en"));
    EXPECT_EQ(c.region, QStringLiteral("US"));
    EXPECT_EQ(c.currencyCode, QStringLiteral("USD"));
    EXPECT_EQ(MxRegionalSettings::make(QLocale::c(), 1, QStringLiteral("CHF")).currencyCode, QStringLiteral("CHF"));
    EXPECT_FALSE(detectUses24HourClock(QLocale(QStringLiteral("en_US"))));
}

TEST(PlainNumberFormatter, AtMostFourFractionDigitsNoGrouping)
{
    const struct
    {
        double value;
        const char *expected;
    } cases[] = {{1, "1"}, {1.5, "1.5"}, {1234567.125, "1234567.125"}, {0.123456, "0.1235"}, {-2.25, "-2.25"}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(plainNumberFormatter().string(row.value), QString::fromLatin1(row.expected));
    }
}

} // namespace
} // namespace kelvara
