/*
 * Pins down the map that toJsonRecord builds from a library record: the keys of each entity, the
 * form of unset values, and the conversion of stored JSON text and bytes. Most tests set fields on
 * a record in a temporary library, pass it through the fixture's record helper, and compare the
 * map or its encoded text. The last two turn to DocStruct, the typed counterpart of a document
 * record, comparing it with that map and sending it through encode and decode, once by way of JSON
 * text. Key lists are kept sorted because QVariantMap returns its keys in ascending order.
 */
#include "core/model/JsonRecords.h"

#include "core/model/DocStruct.h"
#include "core/model/LibrarySingletons.h"
#include "ModelTestSupport.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;
using test::TemporaryLibrary;

// The list must stay sorted, with the underscore keys ahead of the lower-case ones, because
// entities without keys of their own are compared with it as it stands.
const QStringList kBaseKeys{
    QStringLiteral("_deleted"), QStringLiteral("_id"),   QStringLiteral("_type"), QStringLiteral("created"),
    QStringLiteral("hide"),     QStringLiteral("links"), QStringLiteral("name"),  QStringLiteral("notes"),
    QStringLiteral("title"),    QStringLiteral("updated"), QStringLiteral("via"),
};

// Takes the base list by value, so kBaseKeys is not altered, and sorts the result into the order
// of QVariantMap::keys(). Duplicates are kept, so a key listed twice shows up in the size checks.
QStringList plus(QStringList keys, const QStringList &more)
{
    keys += more;
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Empty parts are dropped, so a doubled blank where two string literals join does not become a
// key.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

// True for an explicit JSON null. An empty string is a value, which the title checks below depend
// on.
bool isNull(const QVariant &value)
{
    return variantKind(value) == VariantKind::Null;
}

class JsonRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { context = library.open(); }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // A refused record is reported as a failure and turned into an empty map, so the caller's
    // comparisons go on without touching an empty optional. Tests that expect a refusal call
    // toJsonRecord directly.
    QVariantMap record(const BaseSchema &record)
    {
        std::optional<QVariantMap> values = toJsonRecord(record);
        EXPECT_TRUE(values.has_value());
        return values.value_or(QVariantMap());
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

TEST_F(JsonRecordsTest, KeySetsAndKindsPerEntity)
{
    Context *moc = context.get();
    const QStringList contactKeys = plus(kBaseKeys, words("accountHolder address category country doctype dueDays "
                                                          "email iban phone tags vatId website"));
    const QStringList documentKeys = plus(kBaseKeys, words("amount asset assetOriginal busy category confirmed contact "
                                                           "credit currency date doctype gross iban net ocr paymentDate "
                                                           "reference star tags tax taxDetails url"));
    const QStringList localKeys = plus(
        kBaseKeys,
        words("lDashboardAmountsNet lExportCSV lExportCreateFolder lExportCreatePlaceholderPDF lExportDATEV lExportJSON "
              "lExportOriginal lExportPDF lExportPDFDuplex lExportPDFFormatted lExportShowDestination lExportSign "
              "lExportXLS lExportXLSGrouped lExportZIP lReportAttach lReportAttachFormatted lReportLandscape lReportSign "
              "lReportSum lShowArchived lExportPDFMode lExportColumns lExportFileName lReportColumns lReportTitle "
              "lTemplate"));
    const QStringList settingsKeys = plus(
        kBaseKeys,
        words("sDidMigrateFromPlist sDuplicateDetection sExchangeRate sFeatureClassification sFeatureCurrency "
              "sFeatureDateFormatMDY sFeatureIdentifier sFeaturePlainNumbers sPaymentDateSignificant sShowBank "
              "sShowCategory sShowContact sShowID sShowNotes sShowPayment sShowReference sShowTag sShowTax sShowTitle "
              "sCategoryAssignment sContactAssignment sFeaturePages sFinancialYearDay sFinancialYearMonth "
              "sJournalViewPerYear sRevisionSafetyMode sReferenceCounter sImportDateRecent sCountry sCurrency "
              "sDefaultDoctype sReverseCharge sSepaDebitorBIC sSepaDebitorIBAN sSepaDebitorName sTagEInvoice "
              "sTagGrandTotal sTagMoneyMoney sTemplateBankReason sTemplateExport sTemplatePDFBottomLeft "
              "sTemplatePDFBottomRight sTemplatePDFTopLeft sTemplatePDFTopRight sTemplateReference sTaxRates"));
    // Checks the expected lists themselves before they are used: eleven shared keys plus twelve
    // for contacts make 23, plus 22 for documents make 33. A new record key needs both its list
    // and its count changed.
    ASSERT_EQ(contactKeys.size(), 23);
    ASSERT_EQ(documentKeys.size(), 33);
    ASSERT_EQ(localKeys.size(), 38);
    ASSERT_EQ(settingsKeys.size(), 57);

    const struct {
        BaseSchema *record;
        const char *type;
        QStringList keys;
    } cases[] = {
        {CategorySchema::mxCreateRecord(moc), "category", kBaseKeys},
        {TagSchema::mxCreateRecord(moc), "tag", kBaseKeys},
        {DocumentTypeSchema::mxCreateRecord(moc), "doctype", kBaseKeys},
        {ContactSchema::mxCreateRecord(moc), "contact", contactKeys},
        {DocumentSchema::mxCreateRecord(moc), "doc", documentKeys},
        {mxSingletonWithMoc<LocalSchema>(moc), "local", localKeys},
        {mxSingletonWithMoc<SettingsSchema>(moc), "settings", settingsKeys},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The local and settings records are looked up in the opened library rather than created
        // here, so a missing one must stop the test before it is dereferenced.
        ASSERT_NE(c.record, nullptr);
        const QVariantMap values = record(*c.record);
        EXPECT_EQ(values.keys(), c.keys);
        EXPECT_EQ(values.value(QStringLiteral("_type")), QString::fromLatin1(c.type));
        // The records were created without a given uid, so the key is compared with whatever uid
        // the record holds.
        EXPECT_EQ(values.value(QStringLiteral("_id")), c.record->uid().value_or(QString()));
    }

    // The scalar kinds keep their width.
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
    const QVariantMap settingsValues = record(*settings);
    // Type ids are compared because QVariant equality converts between numeric types: a short and
    // a long long of the same value would count as equal.
    EXPECT_EQ(settingsValues.value(QStringLiteral("sContactAssignment")).typeId(), QMetaType::Short);
    EXPECT_EQ(settingsValues.value(QStringLiteral("sReferenceCounter")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(settingsValues.value(QStringLiteral("sImportDateRecent")).typeId(), QMetaType::Float);
    EXPECT_EQ(settingsValues.value(QStringLiteral("sShowBank")).typeId(), QMetaType::Bool);

    // A document type's mode is not carried; a watched folder has no record.
    DocumentTypeSchema *kind = DocumentTypeSchema::mxCreateRecord(moc);
    // The mode is given a value so that its absence from the map cannot be put down to it being
    // unset.
    kind->setMode(QStringLiteral("x"));
    EXPECT_FALSE(record(*kind).contains(QStringLiteral("mode")));
    // This is an empty map inside a filled optional, unlike the std::nullopt returned for a record
    // without a uid.
    EXPECT_EQ(toJsonRecord(*SourceSchema::mxCreateRecord(moc)), QVariantMap());
}

TEST_F(JsonRecordsTest, UnsetValuesAreNullExceptScalarsAndMaps)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc"));
    document->setTitle(QStringLiteral(""));
    // A new record already has false here, as the contact record text below shows, so the value
    // must be cleared to reach the null case.
    document->setDeleted_(std::nullopt);
    document->setDateCreated(std::nullopt);
    const QVariantMap values = record(*document);
    for (const char *key : {"_deleted", "amount", "gross", "net", "tax", "created", "links", "name", "contact", "date",
                            "paymentDate", "currency", "url", "via"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(isNull(values.value(QString::fromLatin1(key))));
    }
    // Flags have no null form: ones that were never set still come out as Bool.
    for (const char *key : {"busy", "confirmed", "credit", "ocr", "star", "hide"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(values.value(QString::fromLatin1(key)).typeId(), QMetaType::Bool);
    }
    EXPECT_EQ(values.value(QStringLiteral("title")), QString()); // empty, not null
    EXPECT_FALSE(isNull(values.value(QStringLiteral("title"))));
    // The two maps are empty rather than null when unset, so code reading a record can walk them
    // without a null check.
    EXPECT_EQ(values.value(QStringLiteral("tags")), QVariantMap());
    EXPECT_EQ(values.value(QStringLiteral("taxDetails")), QVariantMap());
}

TEST_F(JsonRecordsTest, RecordWithoutUidIsRefusedWithAWarning)
{
    CategorySchema *category = CategorySchema::mxCreateRecord(context.get());
    // The uid is removed afterwards because a record created without a given uid still gets one.
    category->setUid(std::nullopt);
    LogRecorder log;
    EXPECT_EQ(toJsonRecord(*category), std::nullopt);
    ASSERT_EQ(log.warnings().size(), 1);
    // Only the start of the message is pinned, up to the class name; what follows describes the
    // particular record and is left open.
    EXPECT_TRUE(log.warnings().first().startsWith(QStringLiteral("toJsonRecord: uid is nil for <CategorySchema: ")))
        << log.warnings().first().toStdString();
}

TEST_F(JsonRecordsTest, FullDocumentRecordText)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc1"));
    document->setTitle(QStringLiteral("Hotel"));
    document->setName(QStringLiteral("hotel.pdf"));
    document->setNotes(QStringLiteral("two nights"));
    document->setVia(QStringLiteral("import"));
    // Timestamps go out as seconds with a fraction: 1500 ms becomes 1.5, and 1714550400250 ms
    // becomes 1714550400.25.
    document->setDateCreated(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    document->setDateUpdated(QDateTime::fromMSecsSinceEpoch(1714550400250, Qt::UTC));
    // Bytes are written as base-64 without padding, so "ab" becomes "YWI" and not "YWI=".
    document->setLinksJson(QByteArray("ab"));
    document->setAmount(Decimal::fromString(u"12.34"));
    document->setGross(Decimal(119));
    // No net amount is set. The record derives it as gross less tax, 119 - 19 = 100, and the
    // separate amount of 12.34 plays no part.
    document->setTax(Decimal(19));
    document->setAsset(QStringLiteral("a.pdf"));
    document->setAssetOriginal(QStringLiteral("orig.pdf"));
    document->setBusy(true);
    document->setCategory(QStringLiteral("cat"));
    document->setConfirmed(true);
    document->setContact(QStringLiteral("acme"));
    document->setCredit(false);
    document->setCurrencyCode(QStringLiteral("EUR"));
    // Unlike the created and updated timestamps, this is held as a whole number and goes out
    // unchanged.
    document->setDate(20240501);
    document->setIban(QStringLiteral("DE02"));
    document->setOcr(true);
    document->setPaymentDate(20240515);
    document->setReference(QStringLiteral("R-7"));
    document->setStar(false);
    document->setTagsJson(QStringLiteral("{\"t1\":true,\"t2\":false}"));
    // The rates are text keys, so "19" comes before "7" in the encoded map.
    document->setTaxDetailsJson(QStringLiteral("{\"19\":19,\"7\":0.7}"));
    document->setUrlString(QStringLiteral("https://x.test/a"));
    // Not carried.
    document->setContent(QStringLiteral("text"));
    document->setMetaData(QStringLiteral("sig"));
    document->setStatusCode(333);

    // Comparing the whole text fixes key order, number format and nulls at once. Some keys differ
    // from the field names: currency comes from the currency code, url from urlString and links
    // from linksJson. The document type is the one value left unset, hence the single null.
    EXPECT_EQ(MxJSONEncoder().encodeToString(record(*document)),
              QStringLiteral(
                  "{\"_deleted\":false,\"_id\":\"doc1\",\"_type\":\"doc\",\"amount\":12.34,\"asset\":\"a.pdf\","
                  "\"assetOriginal\":\"orig.pdf\",\"busy\":true,\"category\":\"cat\",\"confirmed\":true,"
                  "\"contact\":\"acme\",\"created\":1.5,\"credit\":false,\"currency\":\"EUR\",\"date\":20240501,"
                  "\"doctype\":null,\"gross\":119,\"hide\":false,\"iban\":\"DE02\",\"links\":\"YWI\","
                  "\"name\":\"hotel.pdf\",\"net\":100,\"notes\":\"two nights\",\"ocr\":true,\"paymentDate\":20240515,"
                  "\"reference\":\"R-7\",\"star\":false,\"tags\":{\"t1\":true,\"t2\":false},\"tax\":19,"
                  "\"taxDetails\":{\"19\":19,\"7\":0.7},\"title\":\"Hotel\",\"updated\":1714550400.25,"
                  "\"url\":\"https://x.test/a\",\"via\":\"import\"}"));
}

TEST_F(JsonRecordsTest, ContactAndCategoryRecords)
{
    ContactSchema *contact = ContactSchema::mxCreateRecord(context.get(), QStringLiteral("c1"), QStringLiteral("Acme"));
    // The epoch itself is a valid time and must come out as 0, not null. The updated time, which
    // the test leaves alone, is 0 as well.
    contact->setDateCreated(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    contact->setDueDays(14);
    contact->setIban(QStringLiteral("DE02"));
    contact->setTagsJson(QStringLiteral("{\"t\":true}"));
    EXPECT_EQ(MxJSONEncoder().encodeToString(record(*contact)),
              QStringLiteral("{\"_deleted\":false,\"_id\":\"c1\",\"_type\":\"contact\",\"accountHolder\":null,"
                             "\"address\":null,\"category\":null,\"country\":null,\"created\":0,\"doctype\":null,"
                             "\"dueDays\":14,\"email\":null,\"hide\":false,\"iban\":\"DE02\",\"links\":null,"
                             "\"name\":null,\"notes\":null,\"phone\":null,\"tags\":{\"t\":true},\"title\":\"Acme\","
                             "\"updated\":0,\"vatId\":null,\"via\":null,\"website\":null}"));

    // The fourth argument ends up as the record's via value.
    CategorySchema *category = CategorySchema::mxCreateRecord(context.get(), QStringLiteral("k1"), QStringLiteral("Travel"),
                                                              QStringLiteral("assign"));
    category->setDateCreated(QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    // Soft-deleting alone is enough to turn on hide as well as _deleted in the output.
    category->setMxIsDeleted(true);
    EXPECT_EQ(MxJSONEncoder().encodeToString(record(*category)),
              QStringLiteral("{\"_deleted\":true,\"_id\":\"k1\",\"_type\":\"category\",\"created\":2,\"hide\":true,"
                             "\"links\":null,\"name\":null,\"notes\":null,\"title\":\"Travel\",\"updated\":0,"
                             "\"via\":\"assign\"}"));
}

TEST_F(JsonRecordsTest, TagsMapIsReadLeniently)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
    // Reading is all or nothing: one value that is not a flag empties the whole map, so
    // {"a":true,"b":2} gives {} and not just a. The numbers 1 and 0 pass as true and false, and
    // JSON5 spelling is accepted.
    const struct {
        const char *name;
        std::optional<QString> json;
        QVariantMap expected;
    } cases[] = {
        {"unset", std::nullopt, {}},
        {"no JSON", QStringLiteral("{\"a\":"), {}},
        {"an array", QStringLiteral("[\"a\"]"), {}},
        {"a text value", QStringLiteral("{\"a\":true,\"b\":\"yes\"}"), {}},
        {"a number other than 0 and 1", QStringLiteral("{\"a\":true,\"b\":2}"), {}},
        {"false kept", QStringLiteral("{\"a\":true,\"b\":false}"), {{u"a"_s, true}, {u"b"_s, false}}},
        {"0 and 1 as flags", QStringLiteral("{\"a\":1,\"b\":0}"), {{u"a"_s, true}, {u"b"_s, false}}},
        {"JSON5", QStringLiteral("{a: true, 'b': true,}"), {{u"a"_s, true}, {u"b"_s, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One document serves all rows, as each row replaces the whole tags text, including with
        // no text at all.
        document->setTagsJson(c.json);
        EXPECT_EQ(record(*document).value(QStringLiteral("tags")), c.expected);
    }
}

TEST_F(JsonRecordsTest, UndecodableTaxDetailsGiveAnEmptyMapAndOneWarning)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
    // The amount is a JSON string where a number is needed. It is not converted, so decoding fails
    // and the map comes out empty.
    document->setTaxDetailsJson(QStringLiteral("{\"19\":\"1.90\"}"));
    LogRecorder log;
    EXPECT_EQ(record(*document).value(QStringLiteral("taxDetails")), QVariantMap());
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().first().startsWith(QStringLiteral("Error decoding tax details: ")));
}

TEST_F(JsonRecordsTest, LocalTemplateAndSettingsTaxRates)
{
    LocalSchema *local = mxSingletonWithMoc<LocalSchema>(context.get());
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context.get());
    ASSERT_TRUE(local && settings);
    // Base-64 text is written without padding: one byte gives two characters, two bytes give
    // three. The bytes fb ff split into the six-bit values 62, 63 and 60, which are "+", "/" and
    // "8"; the URL alphabet would give "-_8". A hundred bytes give 134 characters, longer than the
    // 76 at which MIME encoders break lines. Empty bytes stay an empty string, and only an unset
    // template becomes null.
    const struct {
        std::optional<QByteArray> bytes;
        QVariant expected;
    } templates[] = {
        {QByteArray("a"), QStringLiteral("YQ")},
        {QByteArray("ab"), QStringLiteral("YWI")},
        {QByteArray("\xfb\xff", 2), QStringLiteral("+/8")}, // standard alphabet
        {QByteArray(100, 'x'), QString::fromLatin1(QByteArray(100, 'x').toBase64()).remove(u'=')}, // no line breaks
        {QByteArray(""), QStringLiteral("")},
        {std::nullopt, QVariant::fromValue(nullptr)},
    };
    for (const auto &t : templates) {
        SCOPED_TRACE(t.expected.toString().toStdString());
        local->setLTemplate(t.bytes);
        EXPECT_EQ(record(*local).value(QStringLiteral("lTemplate")), t.expected);
    }

    // The stored bytes are parsed into a nested map under the key sTaxRates, so the encoded record
    // holds real objects and not a string of JSON. The field's own name must not appear as a key.
    settings->setSTaxRatesJson(QByteArray("{\"normal\":{\"rate\":19},\"reduced\":{\"rate\":7.5}}"));
    QVariantMap values = record(*settings);
    EXPECT_FALSE(values.contains(QStringLiteral("sTaxRatesJson")));
    EXPECT_EQ(MxJSONEncoder().encodeToString(values.value(QStringLiteral("sTaxRates"))),
              QStringLiteral("{\"normal\":{\"rate\":19},\"reduced\":{\"rate\":7.5}}"));

    // Here a rate is a bare number instead of an object with a "rate" entry. Decoding fails as a
    // whole, which leaves an empty map and one warning.
    settings->setSTaxRatesJson(QByteArray("{\"a\":19}"));
    LogRecorder log;
    values = record(*settings);
    EXPECT_EQ(values.value(QStringLiteral("sTaxRates")), QVariantMap());
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().first().startsWith(QStringLiteral("Error decoding tax rates: ")));
}

TEST_F(JsonRecordsTest, DocStructMirrorsTheDocumentRecord)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc1"));
    document->setTitle(QStringLiteral("Hotel"));
    document->setGross(Decimal(119));
    document->setTax(Decimal(19));
    document->setDate(20240501);
    document->setDateCreated(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    document->setBusy(true);
    document->setTagsJson(QStringLiteral("{\"t1\":true,\"t2\":false}"));
    document->setContent(QStringLiteral("text"));
    document->setMetaData(QStringLiteral("sig"));
    document->setStatusCode(333);

    const DocStruct mirror = toDocStruct(*document);
    EXPECT_EQ(mirror._id, QStringLiteral("doc1"));
    EXPECT_EQ(mirror._type, QStringLiteral("doc"));
    // Net is derived here too, 119 - 19, and held as a double.
    EXPECT_EQ(mirror.net, 100.0);
    EXPECT_EQ(mirror.created, 1.5);
    EXPECT_EQ(mirror.date, 20240501);
    EXPECT_TRUE(mirror.busy);
    EXPECT_EQ(mirror.tags, (QMap<QString, bool>{{QStringLiteral("t1"), true}, {QStringLiteral("t2"), false}}));
    EXPECT_EQ(mirror.taxDetails, (QMap<QString, double>{})); // present, empty
    EXPECT_EQ(mirror.amount, std::nullopt);

    // Its keyed form holds the record's keys that have values, never the
    // attributes the record leaves out.
    const QVariantMap keyed = mirror.encode();
    QStringList expectedKeys;
    const QVariantMap recordValues = record(*document);
    // The record writes null for an unset value, whereas encode leaves the key out, so the nulls
    // are dropped before comparing. An empty map is not null, which keeps taxDetails in both. The
    // walk is in key order, so the list needs no sorting.
    for (auto it = recordValues.cbegin(); it != recordValues.cend(); ++it) {
        if (!isNull(it.value()))
            expectedKeys.append(it.key());
    }
    EXPECT_EQ(keyed.keys(), expectedKeys);
    for (const char *key : {"content", "metaData", "statusCode"})
        EXPECT_FALSE(keyed.contains(QString::fromLatin1(key))) << key;
    // A failed decode falls back to a default DocStruct, which differs from the mirror at least in
    // its _id, so this one comparison covers both failure and wrong values.
    EXPECT_EQ(DocStruct::decode(keyed).valueOr(DocStruct()), mirror);
}

TEST(DocStructTest, KeyedForm)
{
    DocStruct full;
    full._deleted = false;
    full._id = QStringLiteral("d");
    full._type = QStringLiteral("doc");
    full.amount = 1.5;
    full.asset = full.assetOriginal = full.category = full.contact = full.content = full.currency = full.doctype =
        full.errorMessage = full.iban = full.metaData = full.name = full.notes = full.reference = full.statusMessage =
            full.title = full.url = full.via = QStringLiteral("t");
    full.created = full.exchangeRate = full.gross = full.net = full.tax = full.updated = 2.0;
    full.date = full.exchangeRateDate = full.importGroupDate = full.paymentDate = full.statusCode = 7;
    full.hide = true;
    // These bytes are not valid UTF-8 and their base-64 form uses "+" and "/", so they only
    // survive if the data is properly encoded and decoded.
    full.links = QByteArray("\xfb\xff", 2);
    full.tags = QMap<QString, bool>{{QStringLiteral("a"), true}};
    full.taxDetails = QMap<QString, double>{{QStringLiteral("19"), 1.9}};
    const QVariantMap keyed = full.encode();
    // The 36 members assigned above plus the five flags busy, confirmed, credit, ocr and star,
    // which are encoded without being set. A new DocStruct member has to be filled in above and
    // counted here.
    EXPECT_EQ(keyed.size(), 41);
    EXPECT_EQ(DocStruct::decode(keyed).valueOr(DocStruct()), full);

    // Through JSON text: numbers and base-64 data come back as they went.
    const Result<QVariant> reread = JsonReader().read(MxJSONEncoder().encodeToData(keyed));
    // Checked before value() is used. After the trip through text, links can only arrive as a
    // base-64 string, and whole numbers such as 2.0 must still fill the floating-point members.
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(DocStruct::decode(reread.value().toMap()).valueOr(DocStruct()), full);

    DocStruct minimal;
    minimal._id = QStringLiteral("d");
    minimal._type = QStringLiteral("doc");
    // The two identifying keys and the five flags are what remains when nothing else has a value.
    // They match what decode insists on: without busy or _id it reports keyNotFound.
    EXPECT_EQ(minimal.encode().keys(), words("_id _type busy confirmed credit ocr star"));

    // Each call changes a fresh copy of the full map, so cases cannot affect one another. An
    // invalid QVariant means the key is removed; an explicit null is a valid QVariant and is
    // inserted.
    const auto withChange = [&](const char *key, const QVariant &value) {
        QVariantMap changed = keyed;
        if (value.isValid())
            changed.insert(QString::fromLatin1(key), value);
        else
            changed.remove(QString::fromLatin1(key));
        return DocStruct::decode(changed);
    };
    const QVariant null = QVariant::fromValue(nullptr);
    // A null in a required key counts as missing, not as a wrong type, while in an optional key it
    // simply leaves the member unset. Decoding is stricter than reading stored tags: 1 is no flag
    // here, neither for busy nor inside tags. A whole 3.0 is accepted for date, but 1.5 is not.
    // Keys are matched with their case, so "Busy" is an unknown key.
    const struct {
        const char *key;
        QVariant value;
        int errorCode; // 0: decodes
    } cases[] = {
        {"busy", QVariant(), int(JsonError::keyNotFound)},
        {"_id", null, int(JsonError::keyNotFound)},
        {"busy", 1, int(JsonError::typeMismatch)},
        {"date", 1.5, int(JsonError::typeMismatch)},
        {"tags", QVariantMap{{u"a"_s, 1}}, int(JsonError::typeMismatch)},
        {"title", 5, int(JsonError::typeMismatch)},
        {"amount", null, 0}, // null is absent
        {"Busy", true, 0},   // unknown keys are ignored
        {"date", 3.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const Result<DocStruct> decoded = withChange(c.key, c.value);
        // Success is mapped to 0 so that one column covers both outcomes, which requires the
        // JsonError codes to be nonzero.
        EXPECT_EQ(decoded.ok() ? 0 : decoded.error().code, c.errorCode);
        if (decoded.ok()) {
            // The full map carries an amount of 1.5, so only the row that sets it to null may lose
            // it; the other rows that decode must keep it.
            EXPECT_EQ(decoded.value().amount.has_value(), QLatin1String(c.key) != QLatin1String("amount"));
        }
    }
}

} // namespace
} // namespace kelvara
