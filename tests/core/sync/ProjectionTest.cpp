/*
 * Writes a small log of two clients into a temporary package folder, reads it into a Projection
 * and checks the records, read positions, waiting changes and tax values that result. Each file is
 * chained to its client's previous one by hash, and the tests read the log through readStorage or
 * pass the files one at a time to applyTransaction. The log holds edits at equal versions, an edit
 * at a higher version and a change that precedes its record. The remaining tests need no log: they
 * check the field readers of a record, the parsing of asset URLs, the regional settings and the
 * plain number formatter.
 */
#include "core/sync/Projection.h"

#include "core/sync/MxRegionalSettings.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/PackageFolder.h"
#include "support/Printers.h"
#include "SyncTestClients.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::PackageFolder;

using synctest::kA;
using synctest::kB;

// Takes variants, so numbers, texts, booleans and nested maps can mix in one list. A key given
// twice keeps its last value.
QVariantMap change(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap map;
    for (const auto &[key, value] : members)
        map.insert(key, value);
    return map;
}

// Sorted, so a comparison does not depend on the order in which the projection returns its
// records.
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
        // The info file has to exist before the first write, because its hash is what the first
        // file of each client names as its previous hash.
        ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0workspace0000000000000001"), std::nullopt, std::nullopt)
                        .ok());
        // The three contacts differ in the flags that contacts() looks at: c1 has hide as the
        // number 0, c2 is deleted and c3 has hide as a text.
        write(kA, 0, 100,
              {change({{u"_id"_s, u"c1"_s}, {u"_type"_s, u"contact"_s}, {u"_v"_s, 1}, {u"name"_s, u"Anna"_s}, {u"hide"_s, 0}}),
               change({{u"_id"_s, u"c2"_s}, {u"_type"_s, u"contact"_s}, {u"_v"_s, 1}, {u"name"_s, u"Ben"_s}, {u"_deleted"_s, true}}),
               change({{u"_id"_s, u"c3"_s}, {u"_type"_s, u"contact"_s}, {u"_v"_s, 1}, {u"name"_s, u"Cara"_s}, {u"hide"_s, u"true"_s}}),
               change({{u"_id"_s, u"t1"_s}, {u"_type"_s, u"taxvalue"_s}, {u"_v"_s, 1}, {u"percent"_s, 19}, {u"amount"_s, 1.9}})},
              QStringLiteral("device-a"));
        write(kB, 0, 200,
              {change({{u"_id"_s, u"c1"_s}, {u"_v"_s, 1}, {u"name"_s, u"Anna B"_s}}),      // equal version: A orders before B and keeps it
               change({{u"_id"_s, u"d1"_s}, {u"_v"_s, 2}, {u"title"_s, u"parked"_s}})},     // no record yet, no u"_type"_s
              QStringLiteral("device-b"));
        // The title of d1 comes at version 1, below the version 2 of B's waiting change. The notes
        // of c1 come at a version the record already has, but are taken because that field has no
        // earlier entry.
        write(kA, 1, 300,
              {change({{u"_id"_s, u"c1"_s}, {u"_v"_s, 1}, {u"notes"_s, u"from A"_s}}),
               change({{u"_id"_s, u"d1"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {u"title"_s, u"Invoice"_s}, {u"date"_s, 20240131},
                       {u"tags"_s, QVariantMap{{u"b"_s, 1}, {u"a"_s, true}, {u"c"_s, 0}}}, {u"asset"_s, assetUrl}})});
    }

    // Call it with rising indexes for a client, since each file carries the hash of the one
    // written before it. A client without an entry in m_last is at its first file and takes the
    // hash of the info file.
    void write(const QString &clientId, qint64 index, qint64 t, const QList<QVariantMap> &changes,
               const std::optional<QString> &device = std::nullopt)
    {
        const QString previous = m_last.value(clientId, storage->infoFileHash().value_or(QString()));
        const QByteArray file = encodeTransactionFile(changes, t, previous, device, std::nullopt, 1);
        m_last[clientId] = writeSyncTransaction(*storage, clientId, index, file).valueOr(QString());
    }

    PackageFolder folder;
    // Declared after folder, whose URL it needs when it is constructed.
    std::shared_ptr<MxStorage> storage = std::make_shared<MxStorageSystem>(folder.url());
    QString assetUrl = QStringLiteral("asset:///") + kA + QStringLiteral("/3/scan.pdf?t=application%2Fpdf&s=12&d=abc");
    QMap<QString, QString> m_last;
};

TEST_F(ProjectionLog, ReadsBothClientsIntoRecordsAndState)
{
    Projection projection(QStringLiteral("0workspace0000000000000001"), kA);
    ASSERT_TRUE(projection.readStorage(*storage).ok());

    // records() still returns the deleted c2; leaving records out is the work of contacts().
    EXPECT_EQ(ids(projection.records(QStringLiteral("contact"))),
              (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    // Deleted and hidden (as numbers) are left out; the text "true" does not hide.
    EXPECT_EQ(ids(projection.contacts()), (QStringList{QStringLiteral("c1"), QStringLiteral("c3")}));
    EXPECT_TRUE(projection.records(QStringLiteral("category")).isEmpty());
    // An unknown kind gives an empty list, just as a known kind without records does.
    EXPECT_TRUE(projection.records(QStringLiteral("no such kind")).isEmpty());

    const ProjectionRecord c1 = projection.record(QStringLiteral("c1")).value();
    EXPECT_EQ(c1.name(), QStringLiteral("Anna"));
    EXPECT_EQ(c1.notes(), QStringLiteral("from A"));
    // Both clients set the name at version 1. The slot keeps A as the writer, so the next change
    // of the name is compared with A's entry.
    EXPECT_EQ(c1.history.value(QStringLiteral("name")), (ProjectionHistorySlot{1, kA}));
    // The dates span the files that changed c1: 100 from A's first file, 300 from A's second, with
    // B's file at 200 in between.
    EXPECT_EQ(c1.created, 100);
    EXPECT_EQ(c1.updated, 300);

    // The parked change of B applied once its record appeared; its "_v" 2 beats A's 1.
    const ProjectionRecord d1 = projection.record(QStringLiteral("d1")).value();
    EXPECT_EQ(d1.type, QStringLiteral("doc"));
    EXPECT_EQ(d1.title(), QStringLiteral("parked"));
    EXPECT_EQ(d1.version, 2);
    EXPECT_EQ(d1.date(), 20240131);
    // The members b with 1 and a with true are tags, while c with 0 is not.
    EXPECT_EQ(d1.tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The path gives the client id, the index 3 and the file name. The type comes from t, where
    // %2F is decoded to a slash, and the last two fields come from s and d.
    EXPECT_EQ(d1.asset(), (ProjectionAssetRef{kA, 3, QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"),
                                              12, QStringLiteral("abc")}));
    EXPECT_TRUE(projection.pending().isEmpty());
    // A's file 1 made the record. The parked change is listed under B's file 0, which brought it,
    // and not under the file whose record let it apply.
    EXPECT_EQ(projection.entryTransactions(QStringLiteral("d1")),
              (QMap<QString, QList<quint64>>{{kA, {1}}, {kB, {0}}}));

    // The cursor is the index of the next file to read. A has files 0 and 1, which gives 2, and B
    // has only file 0, which gives 1.
    EXPECT_EQ(projection.cursor(kA), 2u);
    EXPECT_EQ(projection.cursor(kB), 1u);
    EXPECT_EQ(projection.remoteHash(kA), m_last.value(kA));
    // A's second file names no device, and the name from its first file stays.
    EXPECT_EQ(projection.clientDevices(), (QMap<QString, QString>{{kA, u"device-a"_s}, {kB, u"device-b"_s}}));
    EXPECT_EQ(projection.taxValue(QStringLiteral("t1")), (ProjectionTaxValue{19, 1.9}));

    // Reading again changes nothing; a new file is picked up from the cursor.
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    EXPECT_EQ(projection.record(QStringLiteral("c1")), c1);
    write(kB, 1, 400, {change({{u"_id"_s, u"c1"_s}, {u"_v"_s, 2}, {u"hide"_s, 1}})});
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    // The hide of 1 at version 2 beats the 0 stored at version 1, so c1 drops out and only c3 is
    // left.
    EXPECT_EQ(ids(projection.contacts()), QStringList{QStringLiteral("c3")});
}

TEST_F(ProjectionLog, ClientOrderDoesNotChangeTheOutcome)
{
    // The same log applied B first gives the same records.
    Projection byStorage(QStringLiteral("w"), kA), reversed(QStringLiteral("w"), kA);
    ASSERT_TRUE(byStorage.readStorage(*storage).ok());
    // With B's file first, its changes of c1 and d1 both find no record and wait. The name of c1
    // still ends as Anna, because at equal version 1 writer A orders before B whichever change was
    // seen first.
    for (const auto &[clientId, index] : {std::pair{kB, 0}, std::pair{kA, 0}, std::pair{kA, 1}}) {
        const StorageTransaction file = *storage->readTransaction(clientId, index).value();
        reversed.applyTransaction(clientId, index, file.hash, parseTransactionFile(file.data, false).value());
    }
    for (const QString &id : {QStringLiteral("c1"), QStringLiteral("d1")}) {
        SCOPED_TRACE(id.toStdString());
        // Compares the field values alone; dates, versions and history are not part of this check.
        EXPECT_EQ(reversed.record(id)->fields, byStorage.record(id)->fields);
    }
}

TEST_F(ProjectionLog, UnreadableFileIsSkippedAndReadingGoesOn)
{
    // Replaces A's first file, the one that made c1, c2, c3 and t1, after SetUp has written the
    // whole log.
    folder.put(syncTransactionPath(*storage, kA, 0).value().join(u'/'), "not a transaction");
    Projection projection(QStringLiteral("w"), kB);
    ASSERT_TRUE(projection.readStorage(*storage).ok());
    EXPECT_EQ(projection.skipped(kA), QSet<quint64>{0});
    // The cursor moves past the unreadable file: index 0 is noted as skipped, index 1 is read, and
    // the position ends at 2 as it does when both can be read.
    EXPECT_EQ(projection.cursor(kA), 2u);
    // The record d1 is made by A's second file, which is still readable, so B's waiting title
    // could be applied to it.
    EXPECT_EQ(projection.record(QStringLiteral("d1"))->title(), QStringLiteral("parked"));
    EXPECT_FALSE(projection.record(QStringLiteral("c1")));
    // The changes of c1 by B and by A's next file wait for the record that
    // was in the unreadable file.
    EXPECT_EQ(projection.pending().value(QStringLiteral("c1")).size(), 2);
}

TEST(ProjectionRecord, ReadersKeepToTheirKinds)
{
    ProjectionRecord record;
    record.fields = {{u"text12"_s, u"12"_s},  {u"number"_s, 12.75}, {u"spaced"_s, u" 12"_s}, {u"flagTrue"_s, true},
                     {u"flagOne"_s, 1},    {u"flagText"_s, u"1"_s}, {u"object"_s, QVariantMap{{u"k"_s, 1}}}};
    // integer() takes no text at all, while doubleValue() accepts text that is a number from its
    // first character to its last: "12" gives 12.0, and " 12" with its leading space gives
    // nothing.
    EXPECT_EQ(record.integer(QStringLiteral("text12")), std::nullopt);
    EXPECT_EQ(record.doubleValue(QStringLiteral("text12")), 12.0);
    EXPECT_EQ(record.doubleValue(QStringLiteral("spaced")), std::nullopt);
    // The fraction is cut off, not rounded: 12.75 gives 12.
    EXPECT_EQ(record.integer(QStringLiteral("number")), 12);
    EXPECT_EQ(record.string(QStringLiteral("number")), std::nullopt);
    // The boolean true and the number 1 set a flag. The text "1" does not, and a missing field
    // reads as false.
    EXPECT_TRUE(record.flag(QStringLiteral("flagTrue")));
    EXPECT_TRUE(record.flag(QStringLiteral("flagOne")));
    EXPECT_FALSE(record.flag(QStringLiteral("flagText")));
    EXPECT_FALSE(record.flag(QStringLiteral("missing")));
    EXPECT_EQ(record.dictionary(QStringLiteral("object")), (QVariantMap{{u"k"_s, 1}}));
    EXPECT_EQ(record.dictionary(QStringLiteral("number")), std::nullopt);
    EXPECT_TRUE(record.tags().isEmpty());
}

TEST(ProjectionAssetRef, ParsesWhatTheAssetStoreWrites)
{
    const QString c = QStringLiteral("0clienta000000000000000001");
    // A URL needs the asset scheme, a client id, a numeric index and a numeric s, or there is no
    // result. Name, t and d may be missing, and t then becomes application/octet-stream. An
    // encoded slash does not split the path, so a%2Fb.pdf is one name. When an item is repeated
    // the last one counts even without a value, so s=1 followed by a bare s leaves no size.
    const struct
    {
        const char *name;
        QString url;
        std::optional<ProjectionAssetRef> expected;
    } cases[] = {
        {"full", u"asset:///"_s + c + u"/7/a%2Fb.pdf?t=application%2Fpdf&s=5&d=xy"_s,
         ProjectionAssetRef{c, 7, u"a/b.pdf"_s, u"application/pdf"_s, 5, u"xy"_s}},
        {"no t, no d, no name", u"asset:///"_s + c + u"/7?s=5"_s, ProjectionAssetRef{c, 7, u""_s, u"application/octet-stream"_s, 5, u""_s}},
        {"client id as host", u"asset://"_s + c + u"/7/n?s=1"_s, ProjectionAssetRef{c, 7, u"n"_s, u"application/octet-stream"_s, 1, u""_s}},
        {"last item counts", u"asset:///"_s + c + u"/7?s=1&s=2"_s, ProjectionAssetRef{c, 7, u""_s, u"application/octet-stream"_s, 2, u""_s}},
        {"no s", u"asset:///"_s + c + u"/7/n?t=a%2Fb&d=xy"_s, std::nullopt},
        {"s removed again", u"asset:///"_s + c + u"/7?s=1&s"_s, std::nullopt},
        {"s not a number", u"asset:///"_s + c + u"/7?s=1k"_s, std::nullopt},
        {"index not a number", u"asset:///"_s + c + u"/x?s=1"_s, std::nullopt},
        {"one part", u"asset:///"_s + c + u"?s=1"_s, std::nullopt},
        {"other scheme", u"file:///"_s + c + u"/7?s=1"_s, std::nullopt},
        {"empty", u""_s, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProjectionAssetRef::fromAssetUrl(row.url), row.expected);
    }
    EXPECT_EQ(ProjectionAssetRef::fromAssetUrl(std::nullopt), std::nullopt);
}

TEST(MxRegionalSettings, FallsBackToUsAndUsd)
{
    // The first day of the week is passed in as 2 and comes back unchanged, while language,
    // region, separators and currency are derived from the locale.
    const MxRegionalSettings german = MxRegionalSettings::make(QLocale(QStringLiteral("de_DE")), 2, QString());
    EXPECT_EQ(german.language, QStringLiteral("de"));
    EXPECT_EQ(german.region, QStringLiteral("DE"));
    EXPECT_EQ(german.decimalSeparator, QStringLiteral(","));
    EXPECT_EQ(german.groupingSeparator, QStringLiteral("."));
    EXPECT_EQ(german.currencyCode, QStringLiteral("EUR")); // empty argument: the locale's
    EXPECT_TRUE(german.uses24HourClock);
    EXPECT_EQ(german.firstDayOfWeek, 2);

    // The C locale stands for no country, so the region and the currency have nothing to come from
    // and take the fallback.
    const MxRegionalSettings c = MxRegionalSettings::make(QLocale::c(), std::nullopt, std::nullopt);
    EXPECT_EQ(c.language, QStringLiteral("en"));
    EXPECT_EQ(c.region, QStringLiteral("US"));
    EXPECT_EQ(c.currencyCode, QStringLiteral("USD"));
    // A currency given by the caller goes before the fallback, even for the C locale.
    EXPECT_EQ(MxRegionalSettings::make(QLocale::c(), 1, QStringLiteral("CHF")).currencyCode, QStringLiteral("CHF"));
    // Times in en_US are written with AM and PM, so this is not a 24 hour clock.
    EXPECT_FALSE(detectUses24HourClock(QLocale(QStringLiteral("en_US"))));
}

TEST(PlainNumberFormatter, AtMostFourFractionDigitsNoGrouping)
{
    // The fifth digit rounds the fourth: 0.123456 becomes 0.1235, not 0.1234. Shorter values are
    // not padded, so 1 stays without a decimal point and 1.5 keeps a single digit.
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
