/*
 * Checks how a sync history record is turned into JSON bytes and back, and which input is refused
 * with which error code. A shared helper builds one valid transaction, which the encoding tests
 * put into a record and then vary. Encoding and decoding report failure through a Result, so the
 * tests assert on its state before they read the value or the error. The last test goes one level
 * down and drives the record reader directly on a map.
 */
#include "core/sync/SyncHistoryInfo.h"

#include "core/foundation/json/JsonReader.h"
#include "core/sync/SyncRecord.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Version and time follow from the index: idx 0 gives v 1 and ts 1700000000, idx 1 gives v 2 and
// ts 1700000001. The change carries a slash and a nested null because the expected bytes depend on
// how both are written.
SyncHistoryTransaction transaction(qint64 idx)
{
    SyncHistoryTransaction entry;
    entry.change = QVariantMap{{QStringLiteral("_id"), QStringLiteral("u1")},
                               {QStringLiteral("_v"), idx + 1},
                               {QStringLiteral("title"), QStringLiteral("a/b")},
                               {QStringLiteral("tags"), QVariantMap{{QStringLiteral("t"), QVariant::fromValue(nullptr)}}}};
    entry.cid = QStringLiteral("c1");
    entry.idx = idx;
    entry.ts = 1700000000 + idx;
    entry.v = idx + 1;
    return entry;
}

TEST(SyncHistoryInfoTest, OptionalFieldsWithoutValueAreLeftOut)
{
    SyncHistoryInfo info;
    info._id = QStringLiteral("u1");
    info.transactions = {transaction(0)};
    Result<QByteArray> bare = info.encoded();
    ASSERT_TRUE(bare);
    // The comparison is byte for byte, so it also fixes sorted keys, no whitespace and an
    // unescaped slash. The null inside "tags" stays, while unset optional fields leave no key at
    // all.
    EXPECT_EQ(bare.value(), "{\"_id\":\"u1\",\"transactions\":[{\"change\":{\"_id\":\"u1\",\"_v\":1,\"tags\":{\"t\":null},"
                            "\"title\":\"a/b\"},\"cid\":\"c1\",\"idx\":0,\"ts\":1700000000,\"v\":1}]}");

    info.current = QVariantMap{{QStringLiteral("title"), QStringLiteral("Invoice")}};
    info.defaultCurrency = QStringLiteral("EUR");
    // An explicit false is a value, unlike the unset field in the bare record, so it has to
    // survive the round trip.
    info.isRevisionSafety = false;
    info.references = QVariantMap{{QStringLiteral("k1"), QVariantMap{{QStringLiteral("name"), QStringLiteral("ACME")}}}};
    info.transactions.append(transaction(1));
    // Only the second entry gets these fields, so one list holds entries with and without them.
    info.transactions.last().did = QStringLiteral("d1");
    info.transactions.last().didTitle = QStringLiteral("me@host");

    Result<QByteArray> full = info.encoded();
    ASSERT_TRUE(full);
    Result<SyncHistoryInfo> decoded = SyncHistoryInfo::decode(full.value());
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded.value(), info);
}

TEST(SyncHistoryInfoTest, EncodingRefusesValuesJsonCannotHold)
{
    SyncHistoryInfo info;
    info._id = QStringLiteral("u1");
    info.transactions = {transaction(0)};
    // The field accepts a date, so the refusal comes only when the record is encoded.
    info.transactions[0].change = QDateTime::fromSecsSinceEpoch(0);
    Result<QByteArray> encoded = info.encoded();
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().code, int(JsonError::unsupportedType));
}

// The rules every sync record is read by, shown on the history records.
TEST(SyncHistoryInfoTest, RecordsAreReadByTheCommonRules)
{
    const struct {
        const char *name;
        const char *json;
        // Without a value the row must decode.
        std::optional<JsonError> error;
    } rows[] = {
        {"minimal", "{\"_id\":\"u\",\"transactions\":[]}", std::nullopt},
        {"unknown keys and null optionals", "{\"_id\":\"u\",\"x\":1,\"current\":null,\"transactions\":[]}",
         std::nullopt},
        {"missing required key", "{\"transactions\":[]}", JsonError::keyNotFound},
        {"required key null", "{\"_id\":null,\"transactions\":[]}", JsonError::keyNotFound},
        {"mistyped optional", "{\"_id\":\"u\",\"isRevisionSafety\":1,\"transactions\":[]}", JsonError::typeMismatch},
        {"list of no objects", "{\"_id\":\"u\",\"transactions\":[1]}", JsonError::typeMismatch},
        {"entry lacks its change", "{\"_id\":\"u\",\"transactions\":[{\"cid\":\"c\",\"idx\":0,\"ts\":1,\"v\":1}]}",
         JsonError::keyNotFound},
        {"entry with a null change",
         "{\"_id\":\"u\",\"transactions\":[{\"change\":null,\"cid\":\"c\",\"idx\":0,\"ts\":1,\"v\":1}]}",
         std::nullopt},
        {"fractional index", "{\"_id\":\"u\",\"transactions\":[{\"change\":{},\"cid\":\"c\",\"idx\":0.5,\"ts\":1,\"v\":1}]}",
         JsonError::typeMismatch},
        {"whole index written as a double",
         "{\"_id\":\"u\",\"transactions\":[{\"change\":{},\"cid\":\"c\",\"idx\":2.0,\"ts\":1,\"v\":1}]}", std::nullopt},
        {"no object", "[]", JsonError::typeMismatch},
        {"no JSON", "{", JsonError::syntax},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Result<SyncHistoryInfo> decoded = SyncHistoryInfo::decode(QByteArray(row.json));
        if (row.error) {
            // A fatal assertion ends the whole test, so the rows after a failing one don't run.
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().domain, QLatin1String(kJsonErrorDomain));
            EXPECT_EQ(decoded.error().code, int(*row.error));
        } else {
            EXPECT_TRUE(decoded) << decoded.error().message.toStdString();
        }
    }
}

TEST(SyncHistoryInfoTest, RecordReaderKeepsTheFirstFailure)
{
    // 4294967296 is 2^32, one more than an unsigned 32-bit integer can hold.
    SyncRecordReader reader(QVariantMap{{QStringLiteral("n"), QStringLiteral("x")},
                                        {QStringLiteral("b"), qint64(4294967296)}});
    // A failed read yields a fallback (0, no value or an empty string), so reading can go on and
    // ok() be checked once at the end.
    EXPECT_EQ(reader.integer(QStringLiteral("n")), 0);
    EXPECT_FALSE(reader.optionalUInt32(QStringLiteral("b")));
    EXPECT_EQ(reader.text(QStringLiteral("missing")), QString());
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().code, int(JsonError::typeMismatch));
    // The quoted key shows that the kept error belongs to the first read, not to "b" or the
    // missing key.
    EXPECT_TRUE(reader.error().message.contains(QLatin1String("\"n\"")));
}

} // namespace
} // namespace kelvara
