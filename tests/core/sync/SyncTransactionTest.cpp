/*
 * Pins down the text form of a sync transaction file from both ends: the bytes the encoders write,
 * and what the parsers accept or refuse. Such a file is one JSON header line, a line feed and a
 * body with one change object per line, and the header carries the body's hash in "c" and its byte
 * count in "s". The golden file, made from documentChange() and settingsChange(), is the reference
 * for encoding and parsing and the source of the damaged copies. Where a test needs a correct
 * header around a body of its own, fileWithBody() computes it, so that only the lines are put to
 * the test.
 */
#include "core/sync/SyncTransaction.h"

#include "core/model/DeviceIdentity.h"
#include "core/foundation/types/Identifiers.h"
#include "core/storage/MxStorage.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncTransactionError.h"
#include "support/LogRecorder.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;

// Goes into the header as "p", so a test can tell a file with a previous hash from one without.
const QString kInfoHash = QStringLiteral("Xq0nbbJAvHn-eLAl2mNV8tu3vkxsQLf6hA1ewRrnoMg");
const QString kDeviceId = QStringLiteral("7zyxwvutrqpnmkjhgfedcba987");

// A change as the write loop makes it: sorted members, nulls kept, "/" and
// non-ASCII as they are, control characters escaped.
QVariantMap documentChange()
{
    // The members are listed out of order on purpose. QVariantMap sorts its keys, and "_" comes
    // before the lower-case letters, so "_deleted" leads the line and "a1" stands before "t9" in
    // the nested map.
    return QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("2cdefghjkmnpqrtuvwxyz01234")},
        {QStringLiteral("_v"), qint64(4)},
        {QStringLiteral("_type"), QStringLiteral("doc")},
        {QStringLiteral("_deleted"), false},
        {QStringLiteral("title"), QStringLiteral("Invoice 2024/01 \"M\u00fcller\"\nline 2")},
        {QStringLiteral("gross"), 1.5},
        {QStringLiteral("tags"), QVariantMap{{QStringLiteral("t9"), true}, {QStringLiteral("a1"), true}}},
        {QStringLiteral("notes"), QVariant::fromValue(nullptr)},
    };
}

// A second change of another type, so that the order of the lines and the separator between them
// are checked as well.
QVariantMap settingsChange()
{
    return QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("00000000000000000000000001")},
        {QStringLiteral("_v"), qint64(2)},
        {QStringLiteral("_type"), QStringLiteral("settings")},
        {QStringLiteral("_deleted"), false},
        {QStringLiteral("sCurrency"), QStringLiteral("EUR")},
    };
}

// The line feed separates the two changes and does not end the last one. The body has 272 bytes
// but 271 characters, since the "ü" takes two bytes in UTF-8; a size counted in characters would
// not match "s".
const QByteArray kGoldenBody
    = "{\"_deleted\":false,\"_id\":\"2cdefghjkmnpqrtuvwxyz01234\",\"_type\":\"doc\",\"_v\":4,\"gross\":1.5,"
      "\"notes\":null,\"tags\":{\"a1\":true,\"t9\":true},\"title\":\"Invoice 2024/01 \\\"M\xc3\xbcller\\\"\\nline 2\"}\n"
      "{\"_deleted\":false,\"_id\":\"00000000000000000000000001\",\"_type\":\"settings\",\"_v\":2,\"sCurrency\":\"EUR\"}";

// The first file of a client: "app" and "did" present, "p" the info hash.
QByteArray goldenFile()
{
    // The body hash and the size are written out here, not computed. A changed contentHash() or a
    // changed count therefore shows up as a difference from fixed text, where a computed header
    // would simply follow along.
    return "{\"app\":\"qz\",\"b\":4711,\"c\":\"kuNn8dVixrFnFj5ppUKxPW-m5fpSTm6c7fxGK5jM3Z8\",\"did\":\"7zyxwvutrqpnmkjhgfedcba987\","
           "\"p\":\"Xq0nbbJAvHn-eLAl2mNV8tu3vkxsQLf6hA1ewRrnoMg\",\"s\":272,\"t\":1700000000,\"v\":1}\n"
        + kGoldenBody;
}

// A file around `body` whose header is correct for it.
QByteArray fileWithBody(const QByteArray &body)
{
    // Holds just the four keys without which a header is refused. The size and hash are taken from
    // `body` even if its lines are no valid changes, so a parse error in such a file comes from
    // the lines and not from the checks before them.
    return "{\"c\":\"" + contentHash(body).toLatin1() + "\",\"s\":" + QByteArray::number(body.size())
        + ",\"t\":1,\"v\":1}\n" + body;
}

TEST(SyncTransactionTest, EncodesTheGoldenFile)
{
    // The changes are encoded in the order given, not sorted by id: "2cde..." stays ahead of
    // "0000...".
    const QByteArray file = encodeTransactionFile({documentChange(), settingsChange()}, 1700000000, kInfoHash,
                                                  kDeviceId, QStringLiteral("qz"), 4711);
    EXPECT_EQ(file, goldenFile());

    Result<ProjectionTransaction> parsed = parseTransactionFile(file, false);
    ASSERT_TRUE(parsed) << parsed.error().message.toStdString();
    // Filled by position, in the order of the JSON keys: app, b, c, did, p, s, t, v. A new member
    // in between would shift the values after it.
    const SyncTransactionHeader expected{QStringLiteral("qz"), 4711u, contentHash(kGoldenBody), kDeviceId,
                                         kInfoHash, kGoldenBody.size(), 1700000000, 1};
    EXPECT_EQ(parsed.value().header, expected);
    ASSERT_EQ(parsed.value().changes.size(), 2);
    EXPECT_EQ(parsed.value().changes.at(0), documentChange());
    EXPECT_EQ(parsed.value().changes.at(1), settingsChange());
    // Two hashes are in play: the header's "c" covers the body alone, while this one covers the
    // whole file, header line included.
    EXPECT_EQ(parsed.value().hash, contentHash(file));
}

TEST(SyncTransactionTest, EmptyTransactionIsTheHeaderAndOneLineFeed)
{
    // An optional value that is not given leaves its key out instead of writing null, but a build
    // number of 0 is a given value and is written. The line feed stays even with no body after it,
    // because a file without one is refused as having an invalid header.
    const QByteArray file = encodeTransactionFile({}, 1700000000, kInfoHash, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(file, "{\"b\":0,\"c\":\"47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU\","
                    "\"p\":\"Xq0nbbJAvHn-eLAl2mNV8tu3vkxsQLf6hA1ewRrnoMg\",\"s\":0,\"t\":1700000000,\"v\":1}\n");

    Result<SyncTransactionDescription> parsed = parseTransactionData(file, false);
    ASSERT_TRUE(parsed);
    // An empty body means no changes; it is not taken for one unreadable line.
    EXPECT_TRUE(parsed.value().lines.isEmpty());
    EXPECT_EQ(parsed.value().header.bodySize, 0);
    EXPECT_EQ(parsed.value().header.previousHash, kInfoHash);
    EXPECT_FALSE(parsed.value().header.appCode);
    EXPECT_FALSE(parsed.value().header.deviceId);
}

TEST(SyncTransactionTest, TransactionToDataDropsBlocksThatAreNoChangeObjects)
{
    LogRecorder log;
    // Without a given timestamp the encoder uses the current time in seconds. The clock may move
    // on to the next second during the call, so the result is checked against a range from
    // `before` to `after` and not against one value.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // A block may come as either kind of string-keyed map.
    const QVariantMap settings = settingsChange();
    // A hash has no key order of its own, so the comparison with the golden body below also proves
    // that the encoder sorts the members of such a block.
    QVariantHash settingsAsHash;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        settingsAsHash.insert(it.key(), it.value());
    const QByteArray file = mxTransactionToData(
        {documentChange(), QStringLiteral("not a change"), settingsAsHash}, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    EXPECT_EQ(log.messages(MxLogLevel_warning),
              QStringList{QStringLiteral("#sync Dropped 1 line(s) that are not change objects")});
    Result<SyncTransactionDescription> parsed = parseTransactionData(file, false);
    ASSERT_TRUE(parsed);
    // Three blocks went in and the text was dropped, which leaves two lines. A bad block costs
    // only itself; the changes around it are still written.
    EXPECT_EQ(parsed.value().lines.size(), 2);
    EXPECT_EQ(parsed.value().header.buildNumber, appBuildNumber());
    EXPECT_FALSE(parsed.value().header.previousHash);
    EXPECT_GE(parsed.value().header.timestamp, before);
    EXPECT_LE(parsed.value().header.timestamp, after);
    // The body is exactly what the single writer makes of the two changes.
    EXPECT_TRUE(file.endsWith(QByteArray("\n" + kGoldenBody)));

    // A given timestamp replaces the clock.
    const QByteArray timed = mxTransactionToData({settingsChange()}, 42, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(parseTransactionData(timed, false).value().header.timestamp, 42);
}

TEST(SyncTransactionTest, InitialChangesAreCompletedAndCarryTheDevice)
{
    LogRecorder log;
    const QVariantMap withoutType{{QStringLiteral("title"), QStringLiteral("x")}};
    const QVariantList changes{
        QVariantMap{{QStringLiteral("_type"), QStringLiteral("doc")}},
        withoutType,
        QStringLiteral("not a change"),
        QVariantMap{{QStringLiteral("_type"), QStringLiteral("tag")},
                    {QStringLiteral("_id"), QStringLiteral("abc")},
                    {QStringLiteral("_v"), qint64(5)},
                    {QStringLiteral("_deleted"), true},
                    {QStringLiteral("gone"), QVariant::fromValue(nullptr)}},
        QVariantMap{{QStringLiteral("_type"), QStringLiteral("contact")},
                    {QStringLiteral("_id"), 12},
                    {QStringLiteral("_v"), QStringLiteral("7")},
                    {QStringLiteral("_deleted"), 1}},
    };
    const QByteArray file = transactionInitalChanges(changes, kInfoHash);

    // The list is compared as a whole, so this also checks that the text entry adds no warning.
    EXPECT_EQ(log.messages(MxLogLevel_warning),
              QStringList{QStringLiteral("Skipping change without _type: {\"title\":\"x\"}")});
    Result<SyncTransactionDescription> parsed = parseTransactionData(file, false);
    ASSERT_TRUE(parsed);
    const SyncTransactionHeader &header = parsed.value().header;
    EXPECT_EQ(header.appCode, QStringLiteral("qz"));
    EXPECT_EQ(header.deviceId, currentDeviceId());
    EXPECT_EQ(header.previousHash, kInfoHash);
    EXPECT_EQ(header.version, 1);

    const QList<QVariantMap> &lines = parsed.value().lines;
    ASSERT_EQ(lines.size(), 3);
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(lines.at(row).value(QStringLiteral("_v")), QVariant(qint64(0)));
        EXPECT_EQ(lines.at(row).value(QStringLiteral("_deleted")), QVariant(false));
        const QString id = lines.at(row).value(QStringLiteral("_id")).toString();
        EXPECT_EQ(id.size(), 26);
        for (const QChar character : id)
            EXPECT_TRUE(QByteArray(kIdAlphabet).contains(char(character.unicode()))) << id.toStdString();
    }
    // Each completed change needs an id of its own; a shared one would make two objects look like
    // the same.
    EXPECT_NE(lines.at(0).value(QStringLiteral("_id")), lines.at(2).value(QStringLiteral("_id")));
    // Members the change brings along are kept, nulls dropped.
    EXPECT_EQ(lines.at(1), (QVariantMap{{QStringLiteral("_type"), QStringLiteral("tag")},
                                        {QStringLiteral("_id"), QStringLiteral("abc")},
                                        {QStringLiteral("_v"), qint64(5)},
                                        {QStringLiteral("_deleted"), true}}));

    // Without a previous hash the header has no "p", even when there are no changes to write.
    const QByteArray unchained = transactionInitalChanges({}, std::nullopt);
    EXPECT_FALSE(parseTransactionData(unchained, false).value().header.previousHash);
}

// Every parse error of the format, each shown on a damaged copy of the golden
// file, with the error the sync engine sees and what skipChecks changes.
TEST(SyncTransactionTest, DamagedFilesGiveTheirParseErrors)
{
    const QByteArray golden = goldenFile();
    const qsizetype headerEnd = golden.indexOf('\n');
    QByteArray oneByteChanged = golden;
    // The index is that of the opening quote, hence the + 1. Replacing "d" by "D" keeps the length
    // and the JSON intact, so the size check passes and only the checksum can object.
    oneByteChanged[oneByteChanged.indexOf("\"doc\"") + 1] = 'D';

    using P = ProjectionTransactionError;
    using S = SyncTransactionError;
    // The parser and the sync engine have separate error types, and the second is coarser: a wrong
    // size and an unreadable line both become dataCorruption, while a wrong checksum keeps an
    // error of its own. The size is checked before the checksum, since the two rows with a wrong
    // size fail the hash as well and still report sizeMismatch.
    const struct {
        const char *name;
        QByteArray data;
        P parserError;
        S syncError;
        // Otherwise the number of lines that can still be read. The cut file loses the closing
        // brace of its second line and keeps 1; of three lines with a broken one in the middle, 2
        // remain; a lone bare number leaves 0.
        int changesWithSkipChecks; // -1: the error stays with skipChecks
    } rows[] = {
        {"empty file", QByteArray(), P::missingData, S::missingData, -1},
        {"no line feed", golden.left(headerEnd), P::invalidHeader, S::invalidHeader, -1},
        {"line feed first", "\n" + golden, P::invalidHeader, S::invalidHeader, -1},
        {"header is no JSON", "{\"c\":\"x\",\n" + kGoldenBody, P::invalidHeader, S::invalidHeader, -1},
        {"header is an array", "[1,2]\n" + kGoldenBody, P::invalidHeader, S::invalidHeader, -1},
        {"header lacks c", "{\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"header lacks s", "{\"c\":\"x\",\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"header lacks t", "{\"c\":\"x\",\"s\":0,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"header lacks v", "{\"c\":\"x\",\"s\":0,\"t\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"c is null", "{\"c\":null,\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"b negative", "{\"b\":-1,\"c\":\"x\",\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"b fractional", "{\"b\":1.5,\"c\":\"x\",\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"b above 32 bits", "{\"b\":4294967296,\"c\":\"x\",\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader,
         S::invalidHeader, -1},
        {"s is text", "{\"c\":\"x\",\"s\":\"0\",\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"t is true", "{\"c\":\"x\",\"s\":0,\"t\":true,\"v\":1}\n", P::invalidHeader, S::invalidHeader, -1},
        {"app is a number", "{\"app\":5,\"c\":\"x\",\"s\":0,\"t\":1,\"v\":1}\n", P::invalidHeader, S::invalidHeader,
         -1},
        {"body byte changed", oneByteChanged, P::checksumMismatch, S::invalidChecksum, 2},
        {"body cut short", golden.chopped(1), P::sizeMismatch, S::dataCorruption, 1},
        {"trailing line feed not counted", golden + "\n", P::sizeMismatch, S::dataCorruption, 2},
        {"line is no JSON", fileWithBody("{\"_id\":\"a\"}\n{\"_id\":\n{\"_id\":\"b\"}"), P::invalidLine,
         S::dataCorruption, 2},
        {"line is a bare number", fileWithBody("42"), P::invalidLine, S::dataCorruption, 0},
        {"line is JSON5", fileWithBody("{_id:'a'}"), P::invalidLine, S::dataCorruption, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Result<ProjectionTransaction> parsed = parseTransactionFile(row.data, false);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), projectionTransactionError(row.parserError));

        Result<SyncTransactionDescription> described = parseTransactionData(row.data, false);
        ASSERT_FALSE(described);
        EXPECT_EQ(described.error(), syncTransactionError(row.syncError));

        // skipChecks lets the size, the checksum and unreadable lines pass, but not the header:
        // each header error must come back unchanged.
        Result<SyncTransactionDescription> skipping = parseTransactionData(row.data, true);
        if (row.changesWithSkipChecks < 0) {
            ASSERT_FALSE(skipping);
            EXPECT_EQ(skipping.error(), syncTransactionError(row.syncError));
        } else {
            ASSERT_TRUE(skipping);
            EXPECT_EQ(skipping.value().lines.size(), row.changesWithSkipChecks);
        }
    }
}

// Only the writer is bound to the compact sorted form.
TEST(SyncTransactionTest, ReaderToleratesWhatOtherWritersMayProduce)
{
    // These are 11 bytes, the "s" of the rows that write their header by hand.
    const QByteArray body = "{\"_id\":\"a\"}";
    const QString c = contentHash(body);
    // Blank lines and array lines yield no change and no error, unlike the bare number among the
    // damaged files. A trailing line feed is accepted here because "s" counts it; uncounted, it is
    // a size mismatch.
    const struct {
        const char *name;
        QByteArray data;
        int changes;
    } rows[] = {
        {"keys in another order with blanks and an unknown key",
         "{ \"v\" : 1, \"x\": {\"y\": [1]}, \"t\": 1, \"s\": 11, \"c\": \"" + c.toLatin1() + "\" }\n" + body, 1},
        {"null optionals and b at its maximum",
         "{\"app\":null,\"b\":4294967295,\"c\":\"" + c.toLatin1() + "\",\"p\":null,\"s\":11,\"t\":1.0,\"v\":2}\n"
             + body,
         1},
        {"trailing line feed counted in s", fileWithBody(body + "\n"), 1},
        {"blank lines between changes", fileWithBody(body + "\n\n\n" + body), 2},
        {"an array line is passed over", fileWithBody(body + "\n[1,2]\n" + body), 2},
        {"white space around a line", fileWithBody(" " + body + "\t"), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Result<ProjectionTransaction> parsed = parseTransactionFile(row.data, false);
        ASSERT_TRUE(parsed) << parsed.error().message.toStdString();
        EXPECT_EQ(parsed.value().changes.size(), row.changes);
        // The hash is taken over the bytes as they came. Hashing a re-encoded, tidied form would
        // give another value for a header with blanks or reordered keys.
        EXPECT_EQ(parsed.value().hash, contentHash(row.data));
    }

    // Index 1 is the row with null optionals and the largest "b"; keep it in second place when
    // adding rows. Its 1.0 for "t" reads as the whole number 1, and its null "p" as no previous
    // hash.
    Result<SyncTransactionDescription> maximum = parseTransactionData(rows[1].data, false);
    ASSERT_TRUE(maximum);
    EXPECT_EQ(maximum.value().header.buildNumber, 4294967295u);
    EXPECT_EQ(maximum.value().header.timestamp, 1);
    EXPECT_EQ(maximum.value().header.version, 2);
    EXPECT_FALSE(maximum.value().header.previousHash);
}

TEST(SyncTransactionTest, HeaderEncodesExactlyItsKeys)
{
    // Apart from the version, the values differ from one another, so two members swapped in both
    // directions would still be noticed by a reader of the failure output.
    const SyncTransactionHeader full{QStringLiteral("qz"), 7u, QStringLiteral("c"), QStringLiteral("d"),
                                     QStringLiteral("p"), 3, 4, 1};
    EXPECT_EQ(full.toJsonObject().keys(), (QStringList{u"app"_s, u"b"_s, u"c"_s, u"did"_s, u"p"_s, u"s"_s, u"t"_s, u"v"_s}));
    EXPECT_EQ(SyncTransactionHeader::fromJsonObject(full.toJsonObject()).value(), full);

    // What remains are the four required keys; the zero size is kept, because only an optional
    // without a value drops its key.
    const SyncTransactionHeader bare{std::nullopt, std::nullopt, QStringLiteral("c"), std::nullopt,
                                     std::nullopt, 0, 1, 1};
    EXPECT_EQ(bare.toJsonObject().keys(), (QStringList{u"c"_s, u"s"_s, u"t"_s, u"v"_s}));
    EXPECT_EQ(SyncTransactionHeader::fromJsonObject(bare.toJsonObject()).value(), bare);
}

TEST(SyncTransactionTest, BuildNumberIsAWholeNumberOfThirtyTwoBits)
{
    // 0 stands both for no build number and for one that cannot be used. 4294967295 is the largest
    // value of 32 bits; one more gives 0 by refusal, not by wrapping around. A sign is allowed as
    // long as the value is not negative, a leading blank is not.
    const struct {
        const char *name;
        QVariant version;
        quint32 expected;
    } rows[] = {
        {"missing", QVariant(), 0},
        {"decimal text", QStringLiteral("4711"), 4711},
        {"largest", QStringLiteral("4294967295"), 4294967295u},
        {"too large", QStringLiteral("4294967296"), 0},
        {"negative", QStringLiteral("-1"), 0},
        {"plus sign", QStringLiteral("+12"), 12},
        {"not a number", QStringLiteral("12a"), 0},
        {"blank", QStringLiteral(" 12"), 0},
        {"empty", QString(), 0},
        {"a number, not text", 12, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QVariantMap info;
        // An invalid QVariant marks the row whose key is left out. The empty text is a valid
        // QVariant, so that row does insert the key and tests a different path.
        if (row.version.isValid())
            info.insert(QStringLiteral("CFBundleVersion"), row.version);
        EXPECT_EQ(appBuildNumber(info), row.expected);
    }
}

} // namespace
} // namespace kelvara
