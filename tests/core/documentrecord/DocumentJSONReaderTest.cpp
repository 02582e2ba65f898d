/*
 * Checks how a JSON record from an import is written into a document: plain fields, amounts, the
 * rules for duplicates, and the asset file a record points to. Most tests read a record into a
 * document that already has values, so a refused or absent member shows as an old value left in
 * place. The asset tests set up real folders, links, a pipe and a small web server, because what
 * matters there is which file is really opened and which is turned down.
 */
#include "core/documentrecord/DocumentJSONReader.h"

#include "core/documentrecord/DocumentRecordLimits.h"
#include "core/foundation/json/JsonReader.h"
#include "core/library/LibraryTestSupport.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TaxDetails.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "support/DropFolder.h"
#include "support/ImportServer.h"
#include "support/LogRecorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

struct DocumentJSONReaderTest : ::testing::Test
{
    OpenedLibrary opened;

    // A document as an earlier import left it, then the record read into it.
    DocumentSchema *read(const char *json, bool isDuplicate, const std::optional<QUrl> &baseURL = std::nullopt)
    {
        // The starting values differ from what the records set, and archived and busy are both on.
        // Each case can thus tell "changed" from "left alone".
        DocumentSchema *document = createDocument(opened.library->moc().get());
        document->setTitle(QStringLiteral("before"));
        document->setNotes(QStringLiteral("old note"));
        document->setBusy(true);
        document->setMxIsArchived(true);
        const Result<QVariant> record = JsonReader().read(QByteArray(json));
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(record.ok()) << json;
        fromJSONObject(*document, record.value().toMap(), isDuplicate, baseURL);
        return document;
    }
};

TEST_F(DocumentJSONReaderTest, NormalAndDuplicateModes)
{
    // A normal read clears busy and leaves archived and status alone. A duplicate read does the
    // reverse: it sets status 333 and unarchives, unless the record's own onDuplicate members say
    // otherwise. The notes given as the number 7 are no text, so the old note stays.
    const struct
    {
        const char *name;
        const char *json;
        bool duplicate;
        const char *title, *notes;
        qint64 status; // -1: none
        bool archived, busy;
    } cases[] = {
        {"normal", R"({"title": "Taxi", "notes": 7, "isConfirmed": true})", false, "Taxi", "old note", -1, true, false},
        {"duplicate", R"({"title": "Taxi"})", true, "Taxi", "old note", 333, false, true},
        {"skipped", R"({"title": "Taxi", "onDuplicateSkip": true})", true, "before", "old note", -1, true, true},
        {"not flagged, kept archived",
         R"({"title": "Taxi", "onDuplicateFlag": false, "onDuplicateUnarchive": false})", true, "Taxi", "old note", -1,
         true, true},
        {"included keys", R"({"title": "Taxi", "notes": "new", "onDuplicateIncludeKeys": ["notes"]})", true, "before",
         "new", 333, false, true},
        {"excluded keys", R"({"title": "Taxi", "notes": "new", "onDuplicateExcludeKeys": ["title"]})", true, "before",
         "new", 333, false, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DocumentSchema *document = read(each.json, each.duplicate);
        EXPECT_EQ(document->title(), QString::fromLatin1(each.title));
        EXPECT_EQ(document->notes(), QString::fromLatin1(each.notes));
        // An absent status is mapped to -1 to fit the table.
        EXPECT_EQ(document->statusCode().value_or(-1), each.status);
        EXPECT_EQ(document->mxIsArchived(), each.archived);
        EXPECT_EQ(document->busy(), each.busy);
    }
}

TEST_F(DocumentJSONReaderTest, ValuesOfEveryKind)
{
    // Some members are wrong on purpose: the tax row with rate "x" and the tag without a title
    // must be passed over without losing their neighbours.
    DocumentSchema *document = read(R"({
        "date": "2024-03-05", "datePayment": "2024-03-09T10:00:00.000Z", "isCredit": true,
        "amountsOriginal": {"currency": "EUR", "gross": "119.005",
                            "taxDetails": [[19, "19.004"], ["x", 1], [7, 3]]},
        "tags": [{"title": "Travel"}, {"id": "ignored"}], "contact": "Acme Corp",
        "iban": "de89 3704 0044 0532 0130 00", "reference": "R-1"})",
                                    false);
    // Days are stored as one number, 2024 * 10000 + 3 * 100 + 5 = 20240305. The payment date loses
    // its time of day.
    EXPECT_EQ(document->date(), 20240305);
    EXPECT_EQ(document->paymentDate(), 20240309);
    EXPECT_TRUE(document->credit());
    // The credit flag alone does not give the document a type.
    EXPECT_FALSE(document->doctype().has_value());
    EXPECT_EQ(document->currencyCode(), QStringLiteral("EUR"));
    // The half cent of 119.005 does not round up to 119.01.
    EXPECT_EQ(document->gross()->toString(), QStringLiteral("119"));
    // No tax is given, so it is summed from the rows: 19.004 + 3 comes to 22 after rounding.
    // Counting the "x" row would give 23.
    EXPECT_EQ(document->tax()->toString(), QStringLiteral("22"));
    // Blanks are dropped and letters raised, so differently typed forms of one IBAN compare equal.
    EXPECT_EQ(document->iban(), QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(document->name(), QStringLiteral("R-1"));
    // Only checked for being set; the value is not compared with the name in the record.
    EXPECT_FALSE(document->contact().value_or(QString()).isEmpty());
    EXPECT_EQ(mxTagsAsCommaSeparatedString(*document), QStringLiteral("Travel"));
}

// An amount must be one whole number of a sane size, an exchange rate above
// zero; a refused value leaves the document's amount as it was.
TEST_F(DocumentJSONReaderTest, AmountsThatAreNoNumbersAreRefused)
{
    // The gross is pasted into the JSON as it stands, so quotes inside the literal make it a text
    // and 7 a number. A lenient parser would take 12 from "12abc", 16 from "0x10" or zero from
    // "1e-400"; all three must be refused. 1e300 would fit a double but is no sane amount.
    const struct
    {
        const char *gross;
        const char *expected; // the gross after the import
    } cases[] = {
        {R"("12.50")", "12.5"},
        {R"(" -3e2 ")", "-300"},
        {"7", "7"},
        {R"("0x10")", "1"},
        {R"("12abc")", "1"},
        {R"("1e-400")", "1"},
        {R"("99999999999999999999999999.999")", "1"},
        {"1e300", "1"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.gross);
        const QByteArray json = QByteArray(R"({"amountsOriginal": {"currency": "EUR", "gross": )") + each.gross
                                + R"(, "tax": )" + each.gross + "}}";
        DocumentSchema *document = createDocument(opened.library->moc().get());
        // The document starts with 1 in both fields, a value no accepted case produces, so "1" in
        // the table means refused.
        document->setGross(Decimal::fromParts(false, 1, 0));
        document->setTax(Decimal::fromParts(false, 1, 0));
        fromJSONObject(*document, JsonReader().read(json).value().toMap(), false, std::nullopt);
        ASSERT_TRUE(document->gross());
        EXPECT_EQ(document->gross()->toString(), QString::fromLatin1(each.expected));
        ASSERT_TRUE(document->tax());
        EXPECT_EQ(document->tax()->toString(), QString::fromLatin1(each.expected));
    }
    // 0 and -2 are proper numbers and would pass as amounts written this way; for a rate they are
    // refused, and the 2 set beforehand stays.
    for (const char *rate : {R"("0x10")", "0", "-2", R"("1e-400")"}) {
        SCOPED_TRACE(rate);
        DocumentSchema *document = createDocument(opened.library->moc().get());
        document->setExchangeRate(Decimal::fromParts(false, 2, 0));
        const QByteArray json = QByteArray(R"({"amounts": {"exchangeRate": )") + rate + "}}";
        fromJSONObject(*document, JsonReader().read(json).value().toMap(), false, std::nullopt);
        ASSERT_TRUE(document->exchangeRate());
        EXPECT_EQ(document->exchangeRate()->toString(), QStringLiteral("2"));
    }
}

// A title of 30 MB is cut to what a list line can show; notes stay whole.
TEST_F(DocumentJSONReaderTest, LongTextsAreCutToWhatADocumentNeeds)
{
    const QString huge(30'000'000, u'x');
    const QString notes(100'000, u'n');
    // The record is built as a map, without going through the JSON reader, so the cut measured
    // here is made by fromJSONObject itself.
    QVariantMap record{{u"title"_s, huge}, {u"reference"_s, huge}, {u"notes"_s, notes}};
    DocumentSchema *document = createDocument(opened.library->moc().get());
    fromJSONObject(*document, record, false, std::nullopt);
    record.clear();
    // Sizes are in UTF-16 units. The reference ends up as the document's name and has the same
    // limit as the title.
    EXPECT_EQ(document->title().value_or(QString()).size(), kMaximumRecordTitleLength);
    EXPECT_EQ(document->name().value_or(QString()).size(), kMaximumRecordTitleLength);
    EXPECT_EQ(document->notes(), notes);
}

TEST_F(DocumentJSONReaderTest, AnAssetIsFoundBesideTheRecordsFile)
{
    const DropFolder root;
    root.put(QStringLiteral("files/scan.pdf"), QByteArray("%PDF-1.4 scan"));
    // The base is the address of the records file, and relative paths start from its folder. That
    // file is never created here: only its location matters.
    DocumentSchema *document = read(R"({"asset": {"path": "files/scan.pdf", "name": "scan.pdf"},
                                        "assetOriginal": {"path": "files/missing.jpg"}})",
                                    false, root.url(QStringLiteral("records.json")));
    const std::optional<AssetInfo> asset = assetInfoFromAssetUrl(document->asset());
    ASSERT_TRUE(asset);
    // "%PDF-1.4 scan" has 13 bytes, so the size comes from the file and not from the record, which
    // gives none.
    EXPECT_EQ(asset->size, 13);
    EXPECT_EQ(asset->name, QStringLiteral("scan.pdf"));
    // A missing original does not undo the asset stored from the same record.
    EXPECT_FALSE(document->assetOriginal().has_value());

    // The system's views are never read, and a relative path stays inside
    // the records file's folder, also through a link.
    const DropFolder outside;
    outside.put(QStringLiteral("secret.txt"), QByteArray("secret"));
    // The link lies inside the records folder but its target does not. The target decides, so
    // checking the path as written would not be enough.
    ASSERT_TRUE(QFile::link(outside.path(QStringLiteral("secret.txt")), root.path(QStringLiteral("files/link.txt"))));
    // The same kind of place is tried through each member that can name a file (path, fileurl and
    // url) and by climbing up from the records folder, so no route may skip the check.
    for (const char *json : {R"({"asset": {"path": "/proc/self/environ"}})",
                             R"({"asset": {"fileurl": "file:///proc/self/status"}})",
                             R"({"asset": {"url": "file:///sys/kernel/osrelease"}})",
                             R"({"asset": {"path": "../../../../../../../../proc/self/environ"}})",
                             R"({"asset": {"path": "files/link.txt"}})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(read(json, false, root.url(QStringLiteral("records.json")))->asset().has_value());
    }
    // Names the outside folder as a neighbour of the records folder. Where both share a parent the
    // path leads to an existing, readable file, so a refusal cannot be put down to a missing one.
    const QString climbing = QStringLiteral(R"({"asset": {"path": "../%1/secret.txt"}})")
                                 .arg(QFileInfo(outside.path(QString())).fileName());
    EXPECT_FALSE(read(climbing.toUtf8().constData(), false, root.url(QStringLiteral("records.json")))->asset().has_value());

    // A record may name any path; only regular files are read: a pipe would
    // block the import, a device would never end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.path(QStringLiteral("pipe.pdf"))).constData(), 0600), 0);
    // The pipe is readable by its owner and lies in the permitted folder, so only its kind speaks
    // against it. If this check broke, the test would hang rather than report a failure.
    for (const char *json : {R"({"asset": {"path": "pipe.pdf"}})", R"({"asset": {"path": "/dev/zero"}})",
                             R"({"asset": {"fileurl": "file:///dev/zero"}})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(read(json, false, root.url(QStringLiteral("records.json")))->asset().has_value());
    }
}

// A relative path is read only beside the record's file, never against
// the program's working folder (the home folder, for a program started from
// a launcher, so a record in ~/Downloads could name ".ssh/id_rsa"); a record
// without a file (standard input) reads no relative path and says so.
TEST_F(DocumentJSONReaderTest, ARelativePathIsReadOnlyBesideTheRecordsFile)
{
    // The file with the key really exists in the folder made current below. A reader that fell
    // back to the working folder would find it and store 11 bytes, where the table expects none.
    const DropFolder home;
    home.put(QStringLiteral(".ssh/id_rsa"), QByteArray("private key"));
    const DropFolder downloads;
    downloads.put(QStringLiteral("scan.pdf"), QByteArray("%PDF-1.4 beside"));
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    // The working folder belongs to the whole process, so later tests depend on it being put back.
    // Declared after both folders, the guard runs before they are deleted.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    const QUrl records = downloads.url(QStringLiteral("records.json"));
    const struct {
        const char *name;
        QString json;
        std::optional<QUrl> baseURL;
        qint64 stored; // the file's size; -1: none
        // Only a plain relative path without a records file gives this warning. A relative file
        // address is refused without it, and an absolute path needs no base at all.
        bool warned;
    } cases[] = {
        {"beside the record", uR"({"asset": {"path": "scan.pdf"}})"_s, records, 15, false},
        {"the key through the working folder", uR"({"asset": {"path": ".ssh/id_rsa"}})"_s, records, -1, false},
        {"standard input", uR"({"asset": {"path": ".ssh/id_rsa"}})"_s, std::nullopt, -1, true},
        {"standard input, beside nothing", uR"({"asset": {"path": "scan.pdf"}})"_s, std::nullopt, -1, true},
        {"a relative file URL", uR"({"asset": {"fileurl": "file:.ssh/id_rsa"}})"_s, records, -1, false},
        {"a relative file address", uR"({"asset": {"url": "file:.ssh/id_rsa"}})"_s, std::nullopt, -1, false},
        {"an absolute path", uR"({"asset": {"path": "%1"}})"_s.arg(downloads.path(QStringLiteral("scan.pdf"))), std::nullopt, 15,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps one case's warnings out of the next.
        LogRecorder recorder;
        DocumentSchema *document = read(c.json.toUtf8().constData(), false, c.baseURL);
        const std::optional<AssetInfo> asset = assetInfoFromAssetUrl(document->asset());
        EXPECT_EQ(asset ? asset->size : -1, c.stored);
        const QStringList warnings = recorder.warnings();
        // Looks for this one message, so other warnings do not disturb the result.
        EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                              [](const QString &w) { return w.contains(u"is not read: the record comes from no file"_s); }),
                  c.warned)
            << warnings.join(u'\n').toStdString();
    }
}

// The sources of an asset object in order; bytes that contradict the
// object's size or checksum (the sealed package file of an encrypted
// library, say) pass on to the next source; only file and web addresses
// are fetched.
TEST_F(DocumentJSONReaderTest, AssetSourcesInOrderAndBytesThatFitTheObject)
{
    // The plain file has 14 bytes and the sealed one 28. In the first case size and checksum both
    // rule out the sealed file, and the web server's copy is taken.
    const DropFolder root;
    const QByteArray plain("%PDF-1.4 plain");
    const QUrl plainFile = root.put(QStringLiteral("plain.pdf"), plain);
    const QUrl sealedFile = root.put(QStringLiteral("sealed.dat"), QByteArray("sealed bytes of another size"));
    ImportServer server;
    server.setReply(QStringLiteral("/asset/1"), 200, plain);
    // A 404 answer has a body too. The case using it gives no size or checksum, so only the status
    // can keep the error page from being stored.
    server.setReply(QStringLiteral("/gone"), 404, "not found");
    // The sha1 member may carry either of two spellings, the library's own checksum or plain
    // hexadecimal. A text of neither kind, such as "xyz", cannot be compared and does not block
    // the file.
    const QString checksum = assetContentChecksum(plain);
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha1).toHex());
    // The return type is spelled out because with Qt's string builder switched on the sum would be
    // a lazy object referring to temporaries that are gone after the return.
    const auto object = [](const QStringList &members) -> QString {
        return u"{\"asset\": {"_s + members.join(u", "_s) + u"}}"_s;
    };
    // The value is not escaped, so it must hold no quotes or backslashes.
    const auto member = [](const QString &key, const QString &value) -> QString {
        return u'"' + key + u"\": \""_s + value + u'"';
    };
    const struct {
        const char *name;
        QString json;
        bool stored;
    } cases[] = {
        {"the sealed file, then the web server",
         object({member(u"fileurl"_s, sealedFile.toString()), member(u"url"_s, server.url(u"/asset/1"_s)),
                 u"\"size\": %1"_s.arg(plain.size()), member(u"sha1"_s, checksum)}),
         true},
        {"a file of the right checksum", object({member(u"fileurl"_s, plainFile.toString()), member(u"sha1"_s, checksum)}),
         true},
        {"a SHA-1 in hexadecimal", object({member(u"path"_s, plainFile.toLocalFile()), member(u"sha1"_s, sha1)}), true},
        {"a checksum of a kind not known here", object({member(u"path"_s, plainFile.toLocalFile()), member(u"sha1"_s, u"xyz"_s)}),
         true},
        {"only wrong bytes", object({member(u"fileurl"_s, sealedFile.toString()), u"\"size\": 3"_s}), false},
        {"an error page", object({member(u"url"_s, server.url(u"/gone"_s))}), false},
        {"another scheme", object({member(u"url"_s, u"ftp://127.0.0.1/x.pdf"_s)}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No base address is passed, so the files here are found by absolute path or file address
        // alone.
        DocumentSchema *document = read(c.json.toUtf8().constData(), false);
        // An ASSERT, so that the size below is not read when nothing was stored.
        ASSERT_EQ(document->asset().has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(assetInfoFromAssetUrl(document->asset())->size, plain.size());
        }
    }
}

} // namespace
} // namespace kelvara::test
