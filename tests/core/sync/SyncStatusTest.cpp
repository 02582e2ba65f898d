#include "core/sync/SyncStatus.h"

#include "core/foundation/json/JsonReader.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace kelvara {

inline void PrintTo(const SyncStatus &status, std::ostream *out)
{
    const Result<QByteArray> bytes = status.encoded();
    *out << (bytes ? bytes.value().toStdString() : std::string("(not encodable)"));
}

namespace {

SyncStatus fullStatus()
{
    SyncStatus status;
    status.apiVersion = 5;
    status.clientToDeviceId = QMap<QString, QString>{{QStringLiteral("client1"), QStringLiteral("device1")}};
    status.entryTransactionHistory = EntryTransactionHistory::fromMap(
        {{QStringLiteral("uid1"), {{QStringLiteral("client1"), {0, 3}}}}});
    status.initialSyncComplete = true;
    status.lastSync = 1700000000;
    status.libraryUrl = QStringLiteral("file:///a/Lib.kelvara-space/");
    status.localAssetIndex = 2;
    status.localClientId = QStringLiteral("local");
    status.localIndex = 4;
    status.localPreviousHash = QStringLiteral("hash/with+slash");
    PendingChangeData pending;
    pending.uid = QStringLiteral("uid2");
    pending.change = QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("uid2")},
        {QStringLiteral("_v"), qint64(9007199254740993)},
        {QStringLiteral("amount"), 1.5},
        {QStringLiteral("note"), QVariant::fromValue(nullptr)},
        {QStringLiteral("star"), true},
        {QStringLiteral("tags"), QVariantMap{{QStringLiteral("t1"), true}}},
        {QStringLiteral("title"), QStringLiteral("A \"quoted\" a/b")},
    };
    pending.vtRemote = 9007199254740993;
    pending.transactionTimestamp = 1700000001;
    pending.remoteClientId = QStringLiteral("client1");
    pending.transactionIndex = 3;
    status.pendingChanges.insert(QStringLiteral("uid2"), {pending});
    status.remoteClientHash = QMap<QString, QString>{{QStringLiteral("client1"), QStringLiteral("h1")}};
    status.remoteClientIndex.insert(QStringLiteral("client1"), 4);
    return status;
}

TEST(SyncStatus, EncodesPrettySortedJsonKeepingEveryValueItsType)
{
    const QByteArray expected = R"({
  "apiVersion" : 5,
  "clientToDeviceId" : {
    "client1" : "device1"
  },
  "databaseVersion" : 21,
  "entryTransactionHistory" : {
    "uid1" : {
      "client1" : [
        0,
        3
      ]
    }
  },
  "initialSyncComplete" : true,
  "lastSync" : 1700000000,
  "libraryUrl" : "file:///a/Lib.kelvara-space/",
  "localAssetIndex" : 2,
  "localClientId" : "local",
  "localIndex" : 4,
  "localPreviousHash" : "hash/with+slash",
  "pendingChanges" : {
    "uid2" : [
      {
        "change" : {
          "_id" : "uid2",
          "_v" : 9007199254740993,
          "amount" : 1.5,
          "note" : null,
          "star" : true,
          "tags" : {
            "t1" : true
          },
          "title" : "A \"quoted\" a/b"
        },
        "remoteClientId" : "client1",
        "transactionIndex" : 3,
        "transactionTimestamp" : 1700000001,
        "uid" : "uid2",
        "vtRemote" : 9007199254740993
      }
    ]
  },
  "remoteClientHash" : {
    "client1" : "h1"
  },
  "remoteClientIndex" : {
    "client1" : 4
  }
})";
    const SyncStatus status = fullStatus();
    ASSERT_EQ(status.encoded().value(), expected);

    const Result<SyncStatus> decoded = SyncStatus::decode(expected);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded.value(), status);
    EXPECT_EQ(decoded.value().pendingChanges.value(QStringLiteral("uid2")).first().change.value(QStringLiteral("star")).typeId(),
              QMetaType::Bool);
}

TEST(SyncStatus, LeavesOutAbsentOptionalsAndRequiresTheRest)
{
    SyncStatus minimal;
    minimal.libraryUrl = QStringLiteral("file:///x/");
    minimal.localClientId = QStringLiteral("c");
    EXPECT_EQ(minimal.encoded().value(), QByteArray(R"({
  "apiVersion" : 5,
  "databaseVersion" : 21,
  "lastSync" : 0,
  "libraryUrl" : "file:///x/",
  "localAssetIndex" : 0,
  "localClientId" : "c",
  "localIndex" : 0,
  "pendingChanges" : {},
  "remoteClientIndex" : {}
})"));

    const QVariantMap full = fullStatus().toJsonObject().value();
    const QStringList requiredKeys{QStringLiteral("apiVersion"), QStringLiteral("databaseVersion"),
                                   QStringLiteral("lastSync"), QStringLiteral("libraryUrl"),
                                   QStringLiteral("localAssetIndex"), QStringLiteral("localClientId"),
                                   QStringLiteral("localIndex"), QStringLiteral("pendingChanges"),
                                   QStringLiteral("remoteClientIndex")};
    for (const QString &key : full.keys()) {
        SCOPED_TRACE(key.toStdString());
        QVariantMap without = full;
        without.remove(key);
        const Result<SyncStatus> decoded = SyncStatus::fromJsonObject(without);
        EXPECT_EQ(decoded.ok(), !requiredKeys.contains(key));
        if (!decoded) {
            EXPECT_EQ(decoded.error().code, int(JsonError::keyNotFound));
        }
    }

    const struct {
        const char *name;
        QString key;
        QVariant value;
    } mistyped[] = {
        {"text for an integer", QStringLiteral("localIndex"), QStringLiteral("4")},
        {"fraction for an integer", QStringLiteral("localAssetIndex"), 1.5},
        {"number for a truth value", QStringLiteral("initialSyncComplete"), 1},
        {"list for a map", QStringLiteral("remoteClientIndex"), QVariantList{}},
        {"text in an index map", QStringLiteral("remoteClientIndex"), QVariantMap{{QStringLiteral("c"), QStringLiteral("1")}}},
        {"pending change without uid", QStringLiteral("pendingChanges"),
         QVariantMap{{QStringLiteral("u"), QVariantList{QVariantMap{{QStringLiteral("change"), QVariantMap{}},
                                                                     {QStringLiteral("vtRemote"), 1},
                                                                     {QStringLiteral("transactionTimestamp"), 1},
                                                                     {QStringLiteral("remoteClientId"), QStringLiteral("c")}}}}}},
    };
    for (const auto &c : mistyped) {
        SCOPED_TRACE(c.name);
        QVariantMap broken = full;
        broken.insert(c.key, c.value);
        EXPECT_FALSE(SyncStatus::fromJsonObject(broken).ok());
    }

    QVariantMap extra = full;
    extra.insert(QStringLiteral("futureKey"), QStringLiteral("ignored"));
    EXPECT_EQ(SyncStatus::fromJsonObject(extra).value(), fullStatus());
    EXPECT_FALSE(SyncStatus::decode("{\"apiVersion\": 5").ok());
    EXPECT_FALSE(SyncStatus::decode("[]").ok());
}

TEST(SyncStatus, ParkedChangesThatJsonCannotHoldAreNotEncoded)
{
    SyncStatus status = fullStatus();
    status.pendingChanges[QStringLiteral("uid2")][0].change.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    const Result<QByteArray> encoded = status.encoded();
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().code, int(JsonError::unsupportedType));
}

TEST(SyncStatus, HistoryTransactionsAreListedOncePerClient)
{
    SyncStatus status;
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("a"), 3);
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("a"), 1);
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("a"), 3);
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("b"), 3);
    status.addHistoryTransaction(QStringLiteral("v"), QStringLiteral("a"), 0);
    // A uid made here is held compact; the same history under it.
    const QString made = QStringLiteral("0123456789ABCDEFGHJKMNPQRS");
    status.addHistoryTransaction(made, QStringLiteral("b"), 7);
    status.addHistoryTransaction(made, QStringLiteral("a"), 2);
    status.addHistoryTransaction(made, QStringLiteral("b"), 7);
    const QMap<QString, QMap<QString, QList<qint64>>> expected{
        {QStringLiteral("u"), {{QStringLiteral("a"), {3, 1}}, {QStringLiteral("b"), {3}}}},
        {QStringLiteral("v"), {{QStringLiteral("a"), {0}}}},
        {made, {{QStringLiteral("a"), {2}}, {QStringLiteral("b"), {7}}}},
    };
    ASSERT_TRUE(status.entryTransactionHistory);
    EXPECT_EQ(status.entryTransactionHistory->toMap(), expected);
    EXPECT_EQ(status.entryTransactionHistory->clientsOf(made), expected.value(made));
    EXPECT_EQ(status.entryTransactionHistory, EntryTransactionHistory::fromMap(expected));
    // Through the status file and back.
    const Result<QByteArray> encoded = status.encoded();
    ASSERT_TRUE(encoded.ok());
    const Result<SyncStatus> decoded = SyncStatus::decode(encoded.value());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().entryTransactionHistory->toMap(), expected);
}

} // namespace
} // namespace kelvara
