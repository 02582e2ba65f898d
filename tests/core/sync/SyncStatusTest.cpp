/*
 * Checks the JSON form of SyncStatus: the exact bytes written, what may be absent or mistyped when
 * reading, and the per-record transaction history. Statuses go to bytes with encoded() and back
 * with decode(), and decode() is held against readWhole(), which sends the same text through the
 * general JsonReader and fromJsonObject(). Both ways must agree on values, on error messages and
 * on the bytes written afterwards. History entries are added with addHistoryTransaction(), to new
 * statuses as well as to ones just read from text.
 */
#include "core/sync/SyncStatus.h"

#include "core/foundation/json/JsonReader.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace kelvara {

// Lets GoogleTest show a status as its JSON when a comparison fails. It is found by
// argument-dependent lookup, so it must stay in the namespace of SyncStatus and outside the
// unnamed one below. A status that cannot be encoded prints as a fixed text.
inline void PrintTo(const SyncStatus &status, std::ostream *out)
{
    const Result<QByteArray> bytes = status.encoded();
    *out << (bytes ? bytes.value().toStdString() : std::string("(not encodable)"));
}

namespace {

// The expected text of the encoding test mirrors this status member by member, so a change here
// needs one there. databaseVersion is not set, and the 21 in that text is its default.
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
    // The slash checks that "/" is written as it is and not as "\/".
    status.localPreviousHash = QStringLiteral("hash/with+slash");
    PendingChangeData pending;
    pending.uid = QStringLiteral("uid2");
    // One value of each kind JSON can hold: text, whole number, fraction, null, truth value and
    // nested map. The title adds quotes, which must be escaped, and a slash, which must not.
    pending.change = QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("uid2")},
        {QStringLiteral("_v"), qint64(9007199254740993)},
        {QStringLiteral("amount"), 1.5},
        {QStringLiteral("note"), QVariant::fromValue(nullptr)},
        {QStringLiteral("star"), true},
        {QStringLiteral("tags"), QVariantMap{{QStringLiteral("t1"), true}}},
        {QStringLiteral("title"), QStringLiteral("A \"quoted\" a/b")},
    };
    // This is 2^53 + 1, which a double cannot hold. Passing through one would turn it into
    // 9007199254740992, so the test shows that whole numbers stay whole in both directions.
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
    // The layout is part of the check: keys sorted at every level, two blanks of indent for each
    // level, a blank on both sides of the colon and no line break at the end.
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
    // Fatal on a mismatch, so the decoding below runs only once the text is known to match the
    // status.
    ASSERT_EQ(status.encoded().value(), expected);

    const Result<SyncStatus> decoded = SyncStatus::decode(expected);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded.value(), status);
    // QVariants of different number types can compare equal, so the comparison above would not
    // reveal a truth value that came back as 1. The type is therefore checked by itself.
    EXPECT_EQ(decoded.value().pendingChanges.value(QStringLiteral("uid2")).first().change.value(QStringLiteral("star")).typeId(),
              QMetaType::Bool);
}

TEST(SyncStatus, LeavesOutAbsentOptionalsAndRequiresTheRest)
{
    // Only the two texts are set, so the zeros and the versions in the expected text are defaults.
    // Empty maps for pendingChanges and remoteClientIndex are still written, while optionals
    // without a value leave no key.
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

    // A complete object to break in one place at a time, so that a failure to decode can be put
    // down to that place.
    const QVariantMap full = fullStatus().toJsonObject().value();
    // The same nine keys that the minimal status writes. The others in the full object are
    // optional.
    const QStringList requiredKeys{QStringLiteral("apiVersion"), QStringLiteral("databaseVersion"),
                                   QStringLiteral("lastSync"), QStringLiteral("libraryUrl"),
                                   QStringLiteral("localAssetIndex"), QStringLiteral("localClientId"),
                                   QStringLiteral("localIndex"), QStringLiteral("pendingChanges"),
                                   QStringLiteral("remoteClientIndex")};
    for (const QString &key : full.keys()) {
        SCOPED_TRACE(key.toStdString());
        QVariantMap without = full;
        // Works on a fresh copy for each key. Without "localIndex" decoding must fail with
        // keyNotFound, and without "lastSync" likewise, but without "remoteClientHash" it must
        // succeed.
        without.remove(key);
        const Result<SyncStatus> decoded = SyncStatus::fromJsonObject(without);
        EXPECT_EQ(decoded.ok(), !requiredKeys.contains(key));
        if (!decoded) {
            EXPECT_EQ(decoded.error().code, int(JsonError::keyNotFound));
        }
    }

    // Each row replaces one member of the full object by a value of the wrong shape. A value must
    // not be converted to fit: "4" is no index, 1.5 is not rounded and 1 is not true.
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
        // insert() replaces the value under a key that is already there, so the object still has
        // all its keys and only this value differs.
        broken.insert(c.key, c.value);
        EXPECT_FALSE(SyncStatus::fromJsonObject(broken).ok());
    }

    QVariantMap extra = full;
    extra.insert(QStringLiteral("futureKey"), QStringLiteral("ignored"));
    // An unknown key is neither an error nor kept: the result equals the status without it.
    EXPECT_EQ(SyncStatus::fromJsonObject(extra).value(), fullStatus());
    EXPECT_FALSE(SyncStatus::decode("{\"apiVersion\": 5").ok());
    // Well-formed JSON, but a list and not an object, whereas the text before it is cut off.
    EXPECT_FALSE(SyncStatus::decode("[]").ok());
}

TEST(SyncStatus, ParkedChangesThatJsonCannotHoldAreNotEncoded)
{
    SyncStatus status = fullStatus();
    // JSON has no form for a QDateTime. One such value deep inside a parked change must make the
    // whole encoding fail, rather than be dropped or turned into text.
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
    // Index 3 is held already for this record and client, so nothing is added. The next line notes
    // the same index for another client, which counts separately.
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("a"), 3);
    status.addHistoryTransaction(QStringLiteral("u"), QStringLiteral("b"), 3);
    status.addHistoryTransaction(QStringLiteral("v"), QStringLiteral("a"), 0);
    // A uid made here is held compact; the same history under it.
    const QString made = QStringLiteral("0123456789ABCDEFGHJKMNPQRS");
    // Client "b" is noted before "a" here, but clients are compared in a sorted map, so that order
    // does not show.
    status.addHistoryTransaction(made, QStringLiteral("b"), 7);
    status.addHistoryTransaction(made, QStringLiteral("a"), 2);
    status.addHistoryTransaction(made, QStringLiteral("b"), 7);
    // Indexes keep the order in which they were first noted: 3, 1, 3 gives {3, 1}, neither sorted
    // nor repeated.
    const QMap<QString, QMap<QString, QList<qint64>>> expected{
        {QStringLiteral("u"), {{QStringLiteral("a"), {3, 1}}, {QStringLiteral("b"), {3}}}},
        {QStringLiteral("v"), {{QStringLiteral("a"), {0}}}},
        {made, {{QStringLiteral("a"), {2}}, {QStringLiteral("b"), {7}}}},
    };
    ASSERT_TRUE(status.entryTransactionHistory);
    EXPECT_EQ(status.entryTransactionHistory->toMap(), expected);
    EXPECT_EQ(status.entryTransactionHistory->clientsOf(made), expected.value(made));
    // A history built one entry at a time equals one made from a whole map, whatever way each of
    // them came about.
    EXPECT_EQ(status.entryTransactionHistory, EntryTransactionHistory::fromMap(expected));
    // Through the status file and back.
    const Result<QByteArray> encoded = status.encoded();
    ASSERT_TRUE(encoded.ok());
    const Result<SyncStatus> decoded = SyncStatus::decode(encoded.value());
    ASSERT_TRUE(decoded.ok());
    // The order {3, 1} must outlast the file as well, so reading may not sort the indexes.
    EXPECT_EQ(decoded.value().entryTransactionHistory->toMap(), expected);
}


// The reading every status text must agree with: the whole text through the
// general reader.
Result<SyncStatus> readWhole(const QByteArray &bytes)
{
    const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    // Errors in the text end here, and errors in the members come from fromJsonObject() below.
    // Both go out through the same Result, so the caller can compare their messages with those of
    // decode().
    const Result<QVariant> value = reader.read(bytes);
    if (!value)
        return value.error();
    return SyncStatus::fromJsonObject(value.value());
}

TEST(SyncStatus, AHistoryKeptAsTextReadsAsTheWholeTextReads)
{
    // Ends in a comma, as `after` begins with one, so each case must supply at least one member
    // and may supply several.
    const QByteArray before = R"({"apiVersion": 5, "databaseVersion": 21, "lastSync": 1, "libraryUrl": "file:///x/",
  "localAssetIndex": 0, "localClientId": "c", "localIndex": 0, "pendingChanges": {}, )";
    const QByteArray after = R"(, "remoteClientIndex": {"a": 2}})";
    // The quotes belong to the value, so it can be put into a case as a JSON name.
    const QByteArray made = "\"0123456789abcdefghjkmnpqrt\"";
    const struct {
        const char *name;
        QByteArray history; // the member(s) between `before` and `after`
        bool reads;
    } cases[] = {
        {"records made here and elsewhere",
         R"("entryTransactionHistory": {)" + made + R"(: {"b": [0, 3], "a": [-2]}, "u": {"a": [9223372036854775807, -9223372036854775808, 0, -0]}})",
         true},
        {"empty", R"("entryTransactionHistory": {})", true},
        {"a record without clients, a client without files", R"("entryTransactionHistory": {"u": {}, "v": {"a": []}})", true},
        {"a record named twice: the last counts", R"("entryTransactionHistory": {"u": {"a": [1]}, "v": {}, "u": {"b": [2]}})", true},
        {"a client named twice: the last counts", R"("entryTransactionHistory": {"u": {"a": [1], "b": [5], "a": [2, 2]}})", true},
        {"blanks everywhere", " \"entryTransactionHistory\" \n:\t{ \"u\" : { \"a\" : [ 1 ,\r\n 2 ] } , \"v\":{}}\n", true},
        {"escapes", R"("entryTransactionHistory": {"u\u0041\/": {"a\"": [1]}})", true},
        {"texts beyond ASCII", "\"entryTransactionHistory\": {\"\xc3\xbc\": {\"\xe2\x82\xac\": [1]}}", true},
        {"the name written twice, once with an escape",
         R"("entryTransactionHistory": {"u": {"a": [1]}}, "entryTransaction\u0048istory": {"v": {"b": [2]}})", true},
        {"the name written twice, the other one last",
         R"("entryTransaction\u0048istory": {"v": {"b": [2]}}, "entryTransactionHistory": {"u": {"a": [1]}})", true},
        {"the name written twice", R"("entryTransactionHistory": {"u": {"a": [1]}}, "entryTransactionHistory": {})", true},
        {"null", R"("entryTransactionHistory": null)", true},
        {"a fraction", R"("entryTransactionHistory": {"u": {"a": [1.0]}})", false},
        {"an exponent", R"("entryTransactionHistory": {"u": {"a": [1e2]}})", false},
        {"beyond 64 bits", R"("entryTransactionHistory": {"u": {"a": [9223372036854775808]}})", false},
        {"beyond 64 bits below zero", R"("entryTransactionHistory": {"u": {"a": [-9223372036854775809]}})", false},
        {"a leading zero", R"("entryTransactionHistory": {"u": {"a": [01]}})", false},
        {"a text for an index", R"("entryTransactionHistory": {"u": {"a": ["1"]}})", false},
        {"a list for a record", R"("entryTransactionHistory": {"u": []})", false},
        {"a trailing comma", R"("entryTransactionHistory": {"u": {"a": [1,]}})", false},
        {"unclosed", R"("entryTransactionHistory": {"u": {"a": [1])", false},
        {"a control character in a name", "\"entryTransactionHistory\": {\"u\x01\": {}}", false},
        {"bytes that are no UTF-8", "\"entryTransactionHistory\": {\"\xff\": {}}", false},
        {"a broken member after it", R"("entryTransactionHistory": {}, "x": [1,)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = before + c.history + after;
        const Result<SyncStatus> whole = readWhole(text);
        const Result<SyncStatus> read = SyncStatus::decode(text);
        // Checks the general reader against the table first. Otherwise two readers that are wrong
        // in the same way would pass as agreeing.
        ASSERT_EQ(whole.ok(), c.reads) << (whole ? "" : whole.error().message.toStdString());
        ASSERT_EQ(read.ok(), whole.ok());
        if (!read) {
            // A failure must not show which way the text was read, so the messages have to match
            // too.
            EXPECT_EQ(read.error().message, whole.error().message);
            continue;
        }
        EXPECT_EQ(read.value(), whole.value());
        // Equal values could still be written differently, for example in the order of their
        // members, so the bytes are compared as well.
        EXPECT_EQ(read.value().encoded().value(), whole.value().encoded().value());
    }
    // The object is complete here, and the single character after it must still make the reading
    // fail.
    EXPECT_FALSE(SyncStatus::decode(before + R"("entryTransactionHistory": {}})" + "x").ok());
}

TEST(SyncStatus, FilesNotedAfterReadingJoinTheHistoryKeptAsText)
{
    SyncStatus full = fullStatus();
    const QString made = QStringLiteral("0123456789abcdefghjkmnpqrt");
    // Index 3 is listed twice on purpose: fromMap() keeps what it is given, and only adding
    // entries checks for repeats. One record has no clients at all.
    full.entryTransactionHistory = EntryTransactionHistory::fromMap(
        {{QStringLiteral("uid1"), {{QStringLiteral("client1"), {0, 3, 3}}}},
         {made, {{QStringLiteral("client1"), {1}}, {QStringLiteral("client2"), {4}}}},
         {QStringLiteral("empty"), {}}});
    const QByteArray text = full.encoded().value();
    SyncStatus read = SyncStatus::decode(text).value();
    SyncStatus whole = readWhole(text).value();
    const QString later = QStringLiteral("1123456789abcdefghjkmnpqrt");
    // Both statuses go through the same steps, so a difference afterwards can only come from how
    // they were read.
    for (SyncStatus *status : {&read, &whole}) {
        status->addHistoryTransaction(QStringLiteral("uid1"), QStringLiteral("client1"), 3); // held already
        status->addHistoryTransaction(QStringLiteral("uid1"), QStringLiteral("client1"), 5);
        status->addHistoryTransaction(made, QStringLiteral("client3"), 0);
        status->addHistoryTransaction(QStringLiteral("empty"), QStringLiteral("client1"), 2);
        // Notes from here until rollBack() are provisional. The entries added above are outside
        // the journal and must stay.
        status->entryTransactionHistory->startJournal();
        status->addHistoryTransaction(later, QStringLiteral("client1"), 6);
        status->addHistoryTransaction(made, QStringLiteral("client1"), 7);
        status->addHistoryTransaction(made, QStringLiteral("client1"), 1); // held already: nothing to take back
        // Takes back index 6 of `later`, and with it that record, and index 7 of `made`. Index 1
        // of `made` was there before the journal began, so it must remain.
        status->entryTransactionHistory->rollBack();
        // Noted after the rollback, so it must stay.
        status->addHistoryTransaction(QStringLiteral("new"), QStringLiteral("client2"), 8);
    }
    for (const QString &uid : {QStringLiteral("uid1"), made, QStringLiteral("empty"), later, QStringLiteral("new")}) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(read.entryTransactionHistory->clientsOf(uid), whole.entryTransactionHistory->clientsOf(uid));
    }
    // The repeated 3 from the file is kept as read, the 3 noted again adds nothing, and 5 goes to
    // the end.
    EXPECT_EQ(read.entryTransactionHistory->clientsOf(QStringLiteral("uid1")).value(QStringLiteral("client1")),
              (QList<qint64>{0, 3, 3, 5}));
    // The three records of the file and "new". `later` existed only inside the journal and must
    // not be counted as an empty record.
    EXPECT_EQ(read.entryTransactionHistory->size(), 4);
    EXPECT_EQ(read, whole);
    EXPECT_EQ(read.encoded().value(), whole.encoded().value());
    // A copy reads the same, and what it notes stays its own.
    SyncStatus copy = read;
    // `read` and `copy` may share what was read from the text, so a note to one must not reach the
    // other.
    copy.addHistoryTransaction(later, QStringLiteral("client1"), 9);
    // Asking for a record the history does not hold gives an empty map.
    EXPECT_EQ(read.entryTransactionHistory->clientsOf(later), EntryTransactionHistory::ByClient());
    EXPECT_EQ(copy.entryTransactionHistory->clientsOf(later).value(QStringLiteral("client1")), QList<qint64>{9});
}

// The status file other devices read keeps its bytes: a history read back
// from the file and noted to again is written as a history built in memory.
TEST(SyncStatus, AHistoryReadAndNotedToIsWrittenInTheFilesLayout)
{
    // The initial history has a uid with a quote and a slash and a negative index, so escaping and
    // sign are checked after a round trip too.
    SyncStatus status;
    status.apiVersion = 5;
    status.databaseVersion = 21;
    status.lastSync = 1;
    status.libraryUrl = QStringLiteral("file:///x/");
    status.localClientId = QStringLiteral("c");
    const QString made = QStringLiteral("0123456789ABCDEFGHJKMNPQRS");
    status.addHistoryTransaction(made, QStringLiteral("b"), 7);
    status.addHistoryTransaction(QStringLiteral("u\"/"), QStringLiteral("a"), -2);
    status.addHistoryTransaction(made, QStringLiteral("a"), 2);
    SyncStatus read = SyncStatus::decode(status.encoded().value()).value();
    read.addHistoryTransaction(made, QStringLiteral("a"), 2); // held already
    // Adds to a client list that was read from the text: 2 is held and 9 follows it, giving [2, 9]
    // in the expected text.
    read.addHistoryTransaction(made, QStringLiteral("a"), 9);
    // A record that did not exist when the text was read. Its uid sorts between the two others, so
    // it must be written between them and not at the end.
    read.addHistoryTransaction(QStringLiteral("1123456789ABCDEFGHJKMNPQRS"), QString::fromUtf8("\xc3\xbc"), 0);
    const QByteArray expected = R"({
  "apiVersion" : 5,
  "databaseVersion" : 21,
  "entryTransactionHistory" : {
    "0123456789ABCDEFGHJKMNPQRS" : {
      "a" : [
        2,
        9
      ],
      "b" : [
        7
      ]
    },
    "1123456789ABCDEFGHJKMNPQRS" : {
      ")" "\xc3\xbc" R"(" : [
        0
      ]
    },
    "u\"/" : {
      "a" : [
        -2
      ]
    }
  },
  "lastSync" : 1,
  "libraryUrl" : "file:///x/",
  "localAssetIndex" : 0,
  "localClientId" : "c",
  "localIndex" : 0,
  "pendingChanges" : {},
  "remoteClientIndex" : {}
})";
    EXPECT_EQ(read.encoded().value(), expected);
}

} // namespace
} // namespace kelvara
