/*
 * Checks the key and value record that toJSONObject builds from a document, and the variant made
 * for the pasteboard. Each test sets up its own NavigationLibrary, fills one document through a
 * callback and reads the returned QVariantMap. The conversion also draws on state outside the
 * document: titles come from the library's categories and tags, and asset objects appear only
 * while CurrentLibrarySlot holds a library. The last test therefore clears that slot and has to
 * fill it again before it goes on.
 */
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/model/AppWorkspace.h"
#include "core/storage/AssetInfo.h"
#include "foundation/DateTestSupport.h"
#include "support/Decimals.h"
#include "support/navigation/NavigationLibrary.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Listed by topic rather than alphabetically, so a test has to sort a copy before comparing it
// with the keys of a QVariantMap, which come in ascending order. A key added to the record must be
// added here too.
const QStringList kAllKeys{u"id"_s, u"isConfirmed"_s, u"isPaid"_s, u"isMarked"_s, u"isCredit"_s, u"isDocument"_s, u"doctype"_s, u"title"_s,
                           u"reference"_s, u"notes"_s, u"text"_s, u"via"_s, u"category"_s, u"contact"_s, u"tags"_s, u"date"_s,
                           u"datePayment"_s, u"dateAdded"_s, u"amounts"_s, u"amountsOriginal"_s, u"iban"_s, u"asset"_s,
                           u"assetOriginal"_s, u"assetUrl"_s, u"assetUrlOriginal"_s, u"exportFileName"_s};

// Only the index varies, which is enough to give an asset and its original different URLs. The
// size 1234 and the checksum abc_- are read back from the record in the first test.
QString pdfAssetUrl(qint64 index)
{
    return AssetInfo{QStringLiteral("client1"), index, 1234, QStringLiteral("application/pdf"), QStringLiteral("abc_-"),
                     QStringLiteral("scan.pdf")}
        .assetUrl();
}

// True when no value anywhere in `value` is null or absent.
bool hasNoNull(const QVariant &value)
{
    // This has to come first, because the type checks below only look inside values that exist. An
    // empty map or list still passes, since all_of over nothing is true.
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // Iterators of a QVariantMap dereference to the value, not to a key and value pair, so the
        // function can be passed on as it is and recurses into nested maps.
        return std::all_of(map.cbegin(), map.cend(), hasNoNull);
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), hasNoNull);
    }
    return true;
}

// Every optional field is given a value here, so that a key missing from the record can only come
// from the conversion and not from an empty document.
TEST(DocumentJSONRecord, AFullDocumentHasAll26KeysAndNoNull)
{
    test::NavigationLibrary lib;
    // The default currency is stored on the workspace, so one has to exist before the next
    // statement dereferences it.
    if (!lib.moc->workspace())
        lib.moc->setWorkspace(std::make_shared<AppWorkspace>());
    lib.moc->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
    lib.category(QStringLiteral("catTravel"), QStringLiteral("Travel"));
    lib.contact(QStringLiteral("conAcme"), QStringLiteral("ACME"));
    lib.tag(QStringLiteral("tagB"), QStringLiteral("b"));
    DocumentSchema *doc = lib.document(QStringLiteral("docA"), [](DocumentSchema &d) {
        d.setDoctype(QStringLiteral("typeX"));
        d.setName(QStringLiteral("R-1"));
        d.setNotes(QStringLiteral("n"));
        d.setContent(QStringLiteral("text"));
        d.setVia(QStringLiteral("mail"));
        d.setCategory(QStringLiteral("catTravel"));
        d.setContact(QStringLiteral("conAcme"));
        // Tags are stored as an object keyed by tag id. The record turns them into a list of id
        // and title pairs, so {"tagB":true} becomes one entry with id tagB and title b, the title
        // being looked up in the library.
        d.setTagsJson(QStringLiteral(R"({"tagB":true})"));
        d.setDate(20240501);
        // No other setter in this callback concerns payment, so this date is what the isPaid check
        // below rests on.
        d.setPaymentDate(20240502);
        d.setIban(QStringLiteral("DE02120300000000202051"));
        d.setAsset(pdfAssetUrl(0));
        d.setAssetOriginal(pdfAssetUrl(1));
    });
    const QVariantMap record = toJSONObject(*doc);
    QStringList keys = kAllKeys;
    keys.sort();
    EXPECT_EQ(record.keys(), keys);
    EXPECT_TRUE(hasNoNull(record));
    EXPECT_EQ(record.value(u"category"_s).toMap(), (QVariantMap{{u"id"_s, u"catTravel"_s}, {u"title"_s, u"Travel"_s}}));
    EXPECT_EQ(record.value(u"tags"_s).toList(), (QVariantList{QVariantMap{{u"id"_s, u"tagB"_s}, {u"title"_s, u"b"_s}}}));
    EXPECT_EQ(record.value(u"isPaid"_s), QVariant(true));
    const QVariantMap asset = record.value(u"assetOriginal"_s).toMap();
    // Neither this identifier nor the extension is stored as a field of its own in pdfAssetUrl.
    // The conversion has to derive them from what the asset URL says about the file.
    EXPECT_EQ(asset.value(u"uti"_s), QVariant(u"com.adobe.pdf"_s));
    EXPECT_EQ(asset.value(u"ext"_s), QVariant(u"pdf"_s));
    EXPECT_EQ(asset.value(u"sha1"_s), QVariant(u"abc_-"_s));
    EXPECT_EQ(asset.value(u"size"_s), QVariant(qint64(1234)));
    // No web server in this library: no "url" while it has no port.
    EXPECT_FALSE(asset.contains(u"url"_s));
}

TEST(DocumentJSONRecord, TaxLinesSortedAndRoundedHalfToEven)
{
    test::NavigationLibrary lib;
    DocumentSchema *doc = lib.document(QStringLiteral("docA"), [](DocumentSchema &d) {
        d.setGross(test::dec("100"));
        d.setTax(test::dec("1.265"));
        // The percentages are text keys, and sorting them as text would give 0, 19, 7. The
        // expected order 0, 7, 19 is numeric. The values round to cents with ties going to the
        // even digit: 0.125 becomes 0.12, 0.135 becomes 0.14 and 1.005 becomes 1.00, written as 1
        // without trailing zeros.
        d.setTaxDetailsJson(QStringLiteral(R"({"19":1.005,"7":0.135,"0":0.125})"));
    });
    const QVariantMap original = toJSONObject(*doc).value(u"amountsOriginal"_s).toMap();
    EXPECT_EQ(original.value(u"taxDetails"_s).toList(),
              (QVariantList{QVariantMap{{u"percent"_s, u"0"_s}, {u"value"_s, u"0.12"_s}}, QVariantMap{{u"percent"_s, u"7"_s}, {u"value"_s, u"0.14"_s}},
                            QVariantMap{{u"percent"_s, u"19"_s}, {u"value"_s, u"1"_s}}}));
    EXPECT_EQ(original.value(u"gross"_s), QVariant(u"100"_s));
    // Only the tax lines are rounded. The total keeps its third decimal.
    EXPECT_EQ(original.value(u"tax"_s), QVariant(u"1.265"_s));
}

TEST(DocumentJSONRecord, DaysAreNoonOfTheLocalClockInEveryZone)
{
    // One zone lies ahead of UTC and one behind, so a stray conversion to UTC would show in at
    // least one of them.
    for (const char *zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        // Set before the library and the document exist, because the local QDateTime below is
        // built from the zone in force at that moment.
        const testing::ScopedTimeZone timeZone(zone);
        test::NavigationLibrary lib;
        DocumentSchema *doc = lib.document(QStringLiteral("docA"), [](DocumentSchema &d) {
            d.setDate(20240501);
            d.setDateCreated(QDateTime(QDate(2024, 5, 2), QTime(9, 30), Qt::LocalTime));
        });
        const QVariantMap record = toJSONObject(*doc);
        // The text shows the local clock although it ends in Z. Converted to UTC, noon on this day
        // would read 00:00 in Auckland and 19:00 in Los Angeles.
        EXPECT_EQ(record.value(u"date"_s), QVariant(u"2024-05-01T12:00:00.000Z"_s));
        EXPECT_EQ(record.value(u"dateAdded"_s), QVariant(u"2024-05-02T09:30:00.000Z"_s));
        QJsonParseError error;
        // The record also has to survive encoding: the encoder's output is parsed again by Qt,
        // which reports whether it is valid JSON.
        QJsonDocument::fromJson(MxJSONEncoder{}.encodeToData(record), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
    }
}

TEST(DocumentJSONRecord, MissingValuesLeaveTheirKeysOut)
{
    test::NavigationLibrary lib;
    DocumentSchema *doc = lib.document(QStringLiteral("docA"), [](DocumentSchema &d) {
        // With no uid the conversion makes up an id of 26 characters. It does so anew on each call
        // and does not keep it, which is why two records of the same document differ below.
        d.setUid(QString());
        d.setTitle(std::nullopt);
        d.setAsset(pdfAssetUrl(0));
    });
    const QVariantMap first = toJSONObject(*doc);
    EXPECT_EQ(first.value(u"id"_s).toString().size(), 26);
    EXPECT_NE(toJSONObject(*doc).value(u"id"_s), first.value(u"id"_s));
    for (const QString &key : {u"title"_s, u"category"_s, u"contact"_s, u"date"_s, u"datePayment"_s, u"iban"_s, u"assetOriginal"_s})
        EXPECT_FALSE(first.contains(key)) << key.toStdString();
    EXPECT_EQ(first.value(u"tags"_s).toList(), QVariantList());
    EXPECT_EQ(first.value(u"amountsOriginal"_s).toMap().value(u"taxDetails"_s).toList(), QVariantList());
    // The callback sets no creation date, yet the key is present, unlike the date and datePayment
    // keys checked above.
    EXPECT_TRUE(first.contains(u"dateAdded"_s));
    EXPECT_TRUE(first.contains(u"asset"_s));

    // Without a current library: no asset objects, the asset URLs stay.
    CurrentLibrarySlot::clear();
    const QVariantMap detached = toJSONObject(*doc);
    EXPECT_FALSE(detached.contains(u"asset"_s));
    EXPECT_EQ(detached.value(u"assetUrl"_s), QVariant(pdfAssetUrl(0)));
    // The pasteboard record below is expected to hold an asset object again, and that needs a
    // current library.
    CurrentLibrarySlot::assign(lib.library);

    // Only the asset gets a file here, the original gets none. The file's URL then stands in both
    // url and fileurl, while path is the plain local path with its space left unescaped.
    const QVariantMap pasteboard =
        toJSONObjectForPasteboard(*doc, QUrl::fromLocalFile(QStringLiteral("/tmp/x/a b.pdf")), std::nullopt);
    const QVariantMap asset = pasteboard.value(u"asset"_s).toMap();
    EXPECT_EQ(asset.value(u"url"_s), asset.value(u"fileurl"_s));
    EXPECT_EQ(asset.value(u"path"_s), QVariant(u"/tmp/x/a b.pdf"_s));
}

} // namespace
} // namespace kelvara
