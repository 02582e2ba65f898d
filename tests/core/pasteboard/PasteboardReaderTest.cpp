/*
 * Feeds clipboard and drag data to the shared PasteboardHelper and checks which imports it starts.
 * A noting import module, installed through the library's services, records each call as a short
 * text, and the fixture collects the tree selections announced through the notification center.
 * The tests cover the choice among several representations, the session, records of the own
 * library and of partner applications, and file promises. For the promises a fake source and a
 * fake clock stand in, both set on the shared helper and taken back at the end.
 */
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/VarIvoLevel.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"
#include "support/library/RecordingImportModule.h"
#include "support/navigation/NavigationLibrary.h"

#include <QDir>
#include <QMimeData>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Notes every call with the URLs as given, the existing uid and the JSON
// records themselves.
class NotingImportModule : public test::RecordingImportModule
{
public:
    // Joins the URLs into one text, so an expected call shows both how many there were and their
    // order.
    void addImportURLs(const QList<QUrl> &urls, const Session &session) override
    {
        QStringList texts;
        for (const QUrl &url : urls)
            texts.append(url.toString());
        noted(u"urls "_s + texts.join(u' '), session);
    }
    // A "-" in the noted text stands for a missing uid, which keeps apart an import into an
    // existing document and one that makes a new document.
    void addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &uid) override
    {
        noted(u"url "_s + url.toString() + u" into "_s + uid.value_or(u"-"_s), session);
    }
    void addImportData(const QByteArray &data, const QString &uti, const Session &session,
                       const std::optional<QString> &uid) override
    {
        noted(u"data "_s + uti + u' ' + QString::fromLatin1(data) + u" into "_s + uid.value_or(u"-"_s), session);
    }
    // Keeps the record as well as the call, since the noted text carries only the source's name
    // and the tests look into the fields.
    void addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &via,
                           const std::optional<QUrl> &) override
    {
        records.append(json.toMap());
        noted(u"json via "_s + via.value_or(u"-"_s), session);
    }

    // In the order of the calls, so index 0 is the first transaction handed over.
    QList<QVariantMap> records;

private:
    // Adds to both lists under one lock, so that a call and its session share the same index.
    void noted(const QString &call, const Session &session)
    {
        std::lock_guard locker(lock);
        calls.append(call);
        sessions.append(session);
    }
};

// Holds a library whose import module only notes what it is asked to do. Nothing is really
// imported, and the tests compare texts.
struct PasteboardReaderTest : ::testing::Test
{
    PasteboardReaderTest()
    {
        LibraryServices services;
        // The library gets ownership of the module, and the fixture keeps a plain pointer to it.
        // That pointer is valid only as long as the library lives.
        services.makeImportModule = [this](Library &) {
            auto made = std::make_unique<NotingImportModule>();
            module = made.get();
            return made;
        };
        lib = std::make_unique<test::NavigationLibrary>(std::move(services));
        // Has the module made at once; until then the pointer is null and the tests would
        // dereference it.
        lib->modules->makeImportModule();
        // Collects the uid of every node announced for selection. The handler captures the
        // fixture, so the destructor has to remove it before the members go.
        m_selection = NotificationCenter::defaultCenter().addObserver(
            QString(mx_shouldSelectTreeNode), nullptr, NotificationCenter::Delivery::Posting,
            [this](const Notification &n) { selections.append(n.userInfo.value(u"node"_s).toString()); });
    }
    ~PasteboardReaderTest() override { NotificationCenter::defaultCenter().removeObserver(m_selection); }

    // Creates a real file in the temporary folder and returns its path; the folder removes it
    // again with the fixture.
    QString file(const QString &name)
    {
        const QString path = folder.filePath(name);
        test::writeFile(path, "%PDF-1.4\n");
        return path;
    }

    std::unique_ptr<test::NavigationLibrary> lib;
    NotingImportModule *module = nullptr;
    QStringList selections;
    QTemporaryDir folder;

private:
    NotificationToken m_selection;
};

// Takes the formats in the order given, which lets a row list them differently from the helper's
// preference.
std::unique_ptr<QMimeData> mime(std::initializer_list<std::pair<QString, QByteArray>> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto &[format, bytes] : formats)
        data->setData(format, bytes);
    return data;
}

// The form browsers use for this type: URL, line feed and title in UTF-16, low byte first and
// without a byte order mark.
QByteArray mozillaURL(const QString &url, const QString &title)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder(url + u'\n' + title);
}

// One item may come in several forms, and only one of them may be imported. Files win over inline
// bytes, and PNG wins over JPEG and TIFF even where TIFF is listed first. A link found only as
// plain text is not taken.
TEST_F(PasteboardReaderTest, EachItemTakesTheFirstRepresentationThatFits)
{
    const QString a = file(u"a.pdf"_s);
    const QString b = file(u"b.pdf"_s);
    const QString urlA = QUrl::fromLocalFile(a).toString();
    const QString urlB = QUrl::fromLocalFile(b).toString();
    // Only the path is built and no file is written: a file URL is passed on without a check that
    // the file exists.
    const QString gone = QUrl::fromLocalFile(folder.filePath(u"gone.pdf"_s)).toString();
    // Three entries, with A at both ends. The second A is dropped and the order of first
    // appearance stays, so A and B are handed over once each.
    const QByteArray uriList = (urlA + u"\r\n"_s + urlB + u"\r\n"_s + urlA + u"\r\n"_s).toUtf8();
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> data;
        // With a uid only the first file goes into that document. Inline data is still imported,
        // but as a new document, which is why its expected call ends in "-".
        std::optional<QString> existingUID;
        bool result;
        QStringList calls;
        // Whether the node for recent imports is announced for selection. This does not depend on
        // success: the refused rows announce it too, and only the rows with an existing uid do
        // not.
        bool showsRecent;
    } cases[] = {
        {"a file with its bytes: the file", mime({{u"text/uri-list"_s, urlA.toUtf8()}, {u"application/pdf"_s, "inline"}}),
         std::nullopt, true, {u"urls "_s + urlA}, true},
        {"three entries, one twice: one import each", mime({{u"text/uri-list"_s, uriList}}), std::nullopt, true,
         {u"urls "_s + urlA + u' ' + urlB}, true},
        {"a file that is not there (yet)", mime({{u"text/uri-list"_s, gone.toUtf8()}}), std::nullopt, true,
         {u"urls "_s + gone}, true},
        {"an existing uid takes the first file only", mime({{u"text/uri-list"_s, uriList}}), u"DOC1"_s, true,
         {u"url "_s + urlA + u" into DOC1"_s}, false},
        {"inline data never goes into the existing document", mime({{u"application/pdf"_s, "%PDF"}}), u"DOC1"_s,
         true, {u"data com.adobe.pdf %PDF into -"_s}, false},
        {"PNG before JPEG and TIFF", mime({{u"image/tiff"_s, "tif"}, {u"image/jpeg"_s, "jpg"}, {u"image/png"_s, "png"}}),
         std::nullopt, true, {u"data public.png png into -"_s}, true},
        {"JPEG", mime({{u"image/jpeg"_s, "jpg"}}), std::nullopt, true, {u"data public.jpeg jpg into -"_s}, true},
        {"TIFF", mime({{u"image/tiff"_s, "tif"}}), std::nullopt, true, {u"data public.tiff tif into -"_s}, true},
        {"a browser's link", mime({{u"text/uri-list"_s, "https://example.com/bill"},
                                   {u"text/x-moz-url"_s, mozillaURL(u"https://example.com/bill"_s, u"Bill"_s)},
                                   {u"text/plain"_s, "https://example.com/bill"}}),
         std::nullopt, true, {u"urls https://example.com/bill"_s}, true},
        {"a web URL alone", mime({{u"text/uri-list"_s, "https://example.com/x.pdf"}}), std::nullopt, true,
         {u"urls https://example.com/x.pdf"_s}, true},
        {"a link as text only", mime({{u"text/plain"_s, "https://example.com/"}}), std::nullopt, false, {}, true},
        {"plain text", mime({{u"text/plain"_s, "hello"}}), std::nullopt, false, {}, true},
        {"a URL without host", mime({{u"text/uri-list"_s, "mailto:a@b.c"}}), std::nullopt, false, {}, true},
        {"a promise pasted: nothing can receive it", mime({{PasteboardType::filePromiseMetadata, "x"}}), std::nullopt,
         false, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Module and selections outlive a row, so what the previous one left has to go first.
        module->calls.clear();
        selections.clear();
        test::LogRecorder logs;
        EXPECT_EQ(PasteboardHelper::shared().read(*c.data, lib->library, c.existingUID, false), c.result);
        EXPECT_EQ(module->calls, c.calls);
        // The selection comes through the event loop after read() has returned. A row that expects
        // none stops waiting at once.
        EXPECT_TRUE(test::processEventsUntil([&] { return !selections.isEmpty() || !c.showsRecent; }));
        // One more round of events, so that a second or unwanted selection would be there for the
        // comparison.
        test::processPostedEvents();
        EXPECT_EQ(selections, c.showsRecent ? QStringList{u"filter/recent"_s} : QStringList{});
        // A pasted promise is a known type that cannot be received, so it is left out here; the
        // other refused rows must warn about an unsupported type.
        if (!c.result && !c.data->hasFormat(PasteboardType::filePromiseMetadata)) {
            EXPECT_GT(logs.count(MxLogLevel_warning, u"#paste Unsupported pasteboard type(s): "_s), 0);
        }
    }
}

// All items of one call share one session, which carries how they came in.
TEST_F(PasteboardReaderTest, OneSessionPerCallAndTheCameraFlag)
{
    auto data = mime({{u"application/pdf"_s, "%PDF"}, {u"com.apple.sidecar.pasteboard-info"_s, "1"}});
    // Adds the URLs beside the PDF bytes, so the pasteboard offers a file, its content and a web
    // link together.
    data->setUrls({QUrl::fromLocalFile(file(u"c.pdf"_s)), QUrl(u"https://example.com/d"_s)});
    ASSERT_TRUE(PasteboardHelper::shared().read(*data, lib->library, std::nullopt, true));
    ASSERT_EQ(module->sessions.size(), 1);
    const auto session = module->sessions.first();
    EXPECT_EQ(session->via, u"paste"_s);
    EXPECT_TRUE(session->isManualMode);
    // The file wins over its own bytes; the second URL is an item of its own.
    EXPECT_EQ(module->calls.size(), 1);
    EXPECT_TRUE(module->calls.first().endsWith(u" https://example.com/d"_s));

    // Both lists are emptied, so that first() below means the session of the next call and not the
    // one just checked.
    module->calls.clear();
    module->sessions.clear();
    // The same two formats without URLs: now the bytes themselves are imported, and the
    // accompanying info type marks the session as a sidecar one.
    auto camera = mime({{u"application/pdf"_s, "%PDF"}, {u"com.apple.sidecar.pasteboard-info"_s, "1"}});
    ASSERT_TRUE(PasteboardHelper::shared().read(*camera, lib->library, std::nullopt, true));
    EXPECT_TRUE(module->sessions.first()->isSidecarMode);
    // Without a library there is nowhere to import to, and the call returns false even for data it
    // has just accepted.
    EXPECT_FALSE(PasteboardHelper::shared().read(*camera, nullptr, std::nullopt, true));
}

// Records copied from this library must not come back as duplicates. The library uid in the
// payload decides, and the file URLs beside it are not used as a substitute.
TEST_F(PasteboardReaderTest, DocumentRecordsOfThisLibraryAreNotImportedAgain)
{
    // Leaves a key out altogether when its value is an invalid variant, which is how the row
    // without id is made.
    const auto payload = [](const QVariant &id, const QVariant &items) {
        QVariantMap object{{u"creator"_s, u"Kelvara"_s}, {u"apiVersion"_s, u"1.0"_s}, {u"type"_s, u"kelvara"_s}};
        if (id.isValid())
            object.insert(u"id"_s, id);
        if (items.isValid())
            object.insert(u"items"_s, items);
        return MxJSONEncoder{}.encodeToData(object);
    };
    const QVariantList two{QVariantMap{{u"id"_s, u"x1"_s}}, QVariantMap{{u"id"_s, u"x2"_s}}};
    const struct {
        const char *name;
        QByteArray bytes;
        // One call per record: two items from another library give two, anything refused gives
        // none.
        int imported;
    } cases[] = {
        {"another library's", payload(u"other1"_s, two), 2},
        {"this library's", payload(lib->library->uid(), two), 0},
        {"without id", payload({}, two), 0},
        {"items of another kind", payload(u"other1"_s, QVariantList{u"x"_s}), 0},
        {"no JSON at all", "{not json", 0},
    };
    const QString fileUrl = QUrl::fromLocalFile(file(u"copy.pdf"_s)).toString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        module->calls.clear();
        // The copies of the files ride along; the records alone decide.
        auto data = mime({{PasteboardType::documentV3, c.bytes}, {u"text/uri-list"_s, fileUrl.toUtf8()}});
        // True also where nothing is imported. The type was recognised and dealt with, and that
        // alone keeps the reader from going on to the file URL.
        EXPECT_TRUE(PasteboardHelper::shared().read(*data, lib->library, std::nullopt, false));
        EXPECT_EQ(module->calls.size(), c.imported);
        for (const QString &call : std::as_const(module->calls))
            EXPECT_EQ(call, u"json via -"_s);
    }
}

// Transactions are turned into records one by one, invoices are passed on together, and a payload
// of the wrong shape is reported without an import.
TEST_F(PasteboardReaderTest, PartnerRecordsAsPropertyLists)
{
    TagSchema *smart = mxSmartTag(lib->moc.get(), ProjectionSmartTag::moneyMoney);
    ASSERT_TRUE(smart);
    // The title of this smart tag is what each transaction's record is expected to carry, so it is
    // read from the library and not written into the test.
    const QString tagTitle = smart->title().value_or(QString());
    lib->save();
    // Three transactions for two records: the one without an amount is skipped. The third has a
    // category of nothing but separators and a number for a name, and it must still come through.
    const QVariantList transactions{
        QVariantMap{{u"id"_s, 17}, {u"amount"_s, -1234567.89}, {u"bookingDate"_s, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
                    {u"valueDate"_s, QDateTime(QDate(2024, 5, 3), QTime(10, 0), Qt::UTC)}, {u"purpose"_s, u"Rent"_s},
                    {u"currency"_s, u"EUR"_s}, {u"name"_s, u"Landlord"_s}, {u"category"_s, u"Home\\Rent"_s}},
        QVariantMap{{u"purpose"_s, u"no amount"_s}},
        QVariantMap{{u"amount"_s, 12.5}, {u"category"_s, u"\\\\"_s}, {u"name"_s, 3}},
    };
    const QByteArray moneyMoney = PropertyList::write(QVariantMap{{u"transactions"_s, transactions}}).value();
    auto data = mime({{PasteboardType::moneyMoney, moneyMoney}});
    ASSERT_TRUE(PasteboardHelper::shared().read(*data, lib->library, std::nullopt, false));
    ASSERT_EQ(module->records.size(), 2);
    EXPECT_EQ(module->calls, (QStringList{u"json via moneymoney"_s, u"json via moneymoney"_s}));
    const QVariantMap rent = module->records.at(0);
    EXPECT_EQ(rent.value(u"id"_s), u"MoneyMoney-17"_s);
    // The sign moves into isCredit and the amount is kept without it: -1234567.89 becomes
    // "1234567.89" and no credit. All digits have to survive, which a number format with six
    // significant digits would not manage.
    EXPECT_EQ(rent.value(u"amountsOriginal"_s).toMap().value(u"gross"_s), u"1234567.89"_s);
    EXPECT_EQ(rent.value(u"amountsOriginal"_s).toMap().value(u"currency"_s), u"EUR"_s);
    EXPECT_EQ(rent.value(u"isCredit"_s), false);
    EXPECT_EQ(rent.value(u"isConfirmed"_s), true);
    // The booking date becomes the document's date and the value date its payment date, two days
    // later here.
    EXPECT_EQ(rent.value(u"date"_s).toDateTime().date(), QDate(2024, 5, 1));
    EXPECT_EQ(rent.value(u"datePayment"_s).toDateTime().date(), QDate(2024, 5, 3));
    EXPECT_EQ(rent.value(u"contact"_s), u"Landlord"_s);
    // Only the last part of the category path is kept: "Home\Rent" gives "Rent".
    EXPECT_EQ(rent.value(u"category"_s), u"Rent"_s);
    EXPECT_EQ(rent.value(u"tags"_s).toList(), QVariantList{tagTitle});
    EXPECT_TRUE(rent.value(u"notes"_s).isNull()); // missing, kept as null
    const QVariantMap small = module->records.at(1);
    // The same ten keys that were read from the first record above. A missing value stays as a
    // null entry, so the number of keys does not depend on what the transaction contained.
    EXPECT_EQ(small.size(), 10);
    // This transaction has no id, so one of 26 characters is made for it, without the
    // "MoneyMoney-" prefix of the first.
    EXPECT_EQ(small.value(u"id"_s).toString().size(), 26);
    EXPECT_EQ(small.value(u"amountsOriginal"_s).toMap().value(u"gross"_s), u"12.5"_s);
    EXPECT_EQ(small.value(u"isCredit"_s), true);
    EXPECT_TRUE(small.value(u"datePayment"_s).isNull());

    module->calls.clear();
    test::LogRecorder logs;
    // A valid property list, but an array where a map with "transactions" is expected. The type
    // counts as handled, so the result is true and only the warning tells of the problem.
    auto odd = mime({{PasteboardType::moneyMoney, PropertyList::write(QVariantList{1, 2}).value()}});
    EXPECT_TRUE(PasteboardHelper::shared().read(*odd, lib->library, std::nullopt, false));
    EXPECT_TRUE(module->calls.isEmpty());
    EXPECT_EQ(logs.count(MxLogLevel_warning, u"#paste Unexpected MoneyMoney pasteboard format: "_s), 1);

    const QVariantList invoices{QVariantMap{{u"number"_s, u"1"_s}}, QVariantMap{{u"number"_s, u"2"_s}}};
    auto grandTotal = mime({{PasteboardType::grandTotalRecords, PropertyList::write(invoices).value()}});
    EXPECT_TRUE(PasteboardHelper::shared().read(*grandTotal, lib->library, std::nullopt, false));
    // Both invoices arrive in one call, unlike the transactions with a call for each.
    EXPECT_EQ(module->calls, QStringList{u"grandtotal 2"_s});
}

// Checks the two decisions taken from the types alone: whether a drag is of interest at all, and
// how a promise in it can be received.
TEST(PasteboardTypes, AcceptedTypesAndPromiseStrategies)
{
    // One supported type among the formats is enough, as HTML with a PNG shows. Plain text alone
    // or no format at all is not accepted.
    const struct {
        QStringList formats;
        bool accepted;
    } drags[] = {
        {{u"text/plain"_s}, false},
        {{}, false},
        {{u"text/uri-list"_s}, true},
        {{u"text/html"_s, u"image/png"_s}, true},
        {{PasteboardType::documentV3}, true},
        {{u"message/rfc822"_s}, true},
    };
    for (const auto &c : drags) {
        SCOPED_TRACE(c.formats.join(u' ').toStdString());
        QMimeData data;
        for (const QString &format : c.formats)
            data.setData(format, "x");
        EXPECT_EQ(PasteboardHelper::containsSupportedType(&data), c.accepted);
    }
    EXPECT_FALSE(PasteboardHelper::containsSupportedType(nullptr));

    const QString modern = PasteboardType::filePromiseMetadata;
    const QString legacy = PasteboardType::promisedFileURL;
    // A modern promise can be received only during a drag. Pasted, it falls back to the legacy
    // form if that is offered too, and otherwise there is no way to get the file.
    const struct {
        QStringList types;
        bool drag;
        MxFilePromiseStrategy strategy;
    } strategies[] = {
        {{legacy}, true, MxFilePromiseStrategy::legacy},
        {{modern}, true, MxFilePromiseStrategy::modern},
        {{modern, legacy}, false, MxFilePromiseStrategy::legacy},
        {{modern}, false, MxFilePromiseStrategy::unavailable},
    };
    for (const auto &c : strategies) {
        SCOPED_TRACE(c.types.join(u' ').toStdString() + (c.drag ? " drag" : " paste"));
        EXPECT_EQ(filePromiseStrategy(c.types, c.drag), c.strategy);
    }
}

// A source of promises: modern ones delivered at once (one of them
// failing), legacy ones named to the test.
class FakePromiseSource : public FilePromiseReceivers
{
public:
    // Calls back before it returns, so the receiver must cope with deliveries that arrive during
    // the request. The first file is written before it is announced; the second reports an error,
    // its file is never written, and its flag in the result is false.
    std::optional<QList<bool>> receiveModern(const QMimeData &, const QString &destination, Delivery delivered) override
    {
        test::writeFile(QDir(destination).filePath(u"mail.eml"_s), "From: a@b.c\n\nhello\n");
        delivered(QUrl::fromLocalFile(QDir(destination).filePath(u"mail.eml"_s)), std::nullopt);
        delivered(QUrl::fromLocalFile(QDir(destination).filePath(u"lost.eml"_s)), u"cancelled"_s);
        return QList<bool>{true, false};
    }
    // Only notes the folder and answers with a URL. No file is there yet, so the helper has to
    // watch the folder; the test writes into it later, while the clock is read.
    std::optional<QString> resolveLegacy(const QMimeData &, const QString &destination) override
    {
        destinations.append(destination);
        return u"file:///promised"_s;
    }
    QStringList destinations;
};

// Goes through a legacy promise that is kept, one that is not, and a modern one. Each legacy read
// gets a new folder below the drop folder, so files of two drops cannot mix.
TEST_F(PasteboardReaderTest, PromisesArriveInTheirOwnDropFolder)
{
    QTemporaryDir drops;
    auto source = std::make_shared<FakePromiseSource>();
    PasteboardHelper &helper = PasteboardHelper::shared();
    // These settings are made on the shared helper and would reach other tests, so the end of this
    // one takes them back.
    helper.setDropFolder(drops.path());
    helper.setPromiseReceivers(source);
    // Every reading of the clock is a look 0.25 s after the one before; the
    // source writes its first file after a second, a second one later.
    int readings = 0;
    // Writes at exactly one reading and into the folder named last, and does nothing while no
    // folder has been named.
    const auto writeAt = [&](int reading, const QString &name) {
        if (readings == reading && !source->destinations.isEmpty())
            test::writeFile(QDir(source->destinations.last()).filePath(name), "%PDF");
    };
    bool writes = true;
    // The helper looks every millisecond of real time, yet each look moves the fake clock by 250.
    // The limit of 15000 is thus reached after 15000 / 250 = 60 looks and the test does not wait
    // 15 seconds.
    helper.setLegacyPoll({std::chrono::milliseconds(1), std::chrono::milliseconds(15000), [&] {
                              // Counted before writing, so the file for a reading is on disk when
                              // the helper gets that time back.
                              ++readings;
                              if (writes) {
                                  writeAt(5, u"invoice.pdf"_s);
                                  writeAt(13, u"later.pdf"_s);
                              }
                              return qint64(readings) * 250;
                          }});

    auto legacy = mime({{PasteboardType::promisedFileURL, "x"}});
    // Returns true as soon as the promise is taken on; the file comes later, and DOC1 has to be
    // remembered until then.
    ASSERT_TRUE(helper.read(*legacy, lib->library, u"DOC1"_s, true));
    ASSERT_EQ(source->destinations.size(), 1);
    const QDir first(source->destinations.first());
    EXPECT_EQ(first.dirName().size(), 36);
    EXPECT_TRUE(test::processEventsUntil([&] { return !module->calls.isEmpty(); }));
    // Gives the second file a chance to be written at reading 13. The result is left unchecked,
    // because the looking may already have ended with the first file and the count then stays
    // below 13.
    test::processEventsUntil([&] { return readings >= 13; }, 200);
    test::processPostedEvents();
    // Only the first file is imported, into the document given at the start; "later.pdf" must not
    // follow it there.
    EXPECT_EQ(module->calls,
              QStringList{u"url "_s + QUrl::fromLocalFile(first.filePath(u"invoice.pdf"_s)).toString() + u" into DOC1"_s});

    // A silent source: the warning and the note once 15 seconds have passed.
    {
        // From here on the clock keeps running but no file appears, so the wait can end only by
        // its time limit.
        writes = false;
        test::LogRecorder logs;
        ASSERT_TRUE(helper.read(*legacy, lib->library, std::nullopt, true));
        ASSERT_EQ(source->destinations.size(), 2);
        EXPECT_NE(source->destinations.at(0), source->destinations.at(1));
        EXPECT_TRUE(test::processEventsUntil(
            [&] { return logs.count(MxLogLevel_warning, u"#paste Legacy promise sender did not write into "_s) > 0; }));
        // Read right after the warning was seen, without further events, so the note to the user
        // must have been logged along with it.
        EXPECT_EQ(logs.count(MxLogLevel_userWarn, u"The dragged item was not handed over by the source application."_s), 1);
    }

    // Modern promises during a drag: each delivered file is imported, a failed one noted.
    module->calls.clear();
    // A new recorder for both modern reads: the count of the closing note is 1 after the drag and
    // 2 after the paste.
    test::LogRecorder logs;
    auto modern = mime({{PasteboardType::filePromiseMetadata, "x"}});
    EXPECT_TRUE(helper.read(*modern, lib->library, std::nullopt, true));
    EXPECT_TRUE(test::processEventsUntil([&] { return !module->calls.isEmpty(); }));
    EXPECT_TRUE(module->calls.first().contains(u"mail.eml"_s));
    // The failed file gets a note with its name and the reason, and does not keep the other one
    // from being imported.
    EXPECT_EQ(logs.count(MxLogLevel_userWarn, u"Could not receive the dragged file lost.eml: cancelled"_s), 1);
    EXPECT_EQ(logs.count(MxLogLevel_userWarn, u"The dragged item could not be handed over."_s), 1);
    // The same promise pasted: nothing can receive it.
    EXPECT_FALSE(helper.read(*modern, lib->library, std::nullopt, false));
    EXPECT_EQ(logs.count(MxLogLevel_userWarn, u"The dragged item could not be handed over."_s), 2);

    // The clock function refers to locals of this test and the drop folder is deleted with it, so
    // the shared helper must not keep either of them.
    helper.setPromiseReceivers(nullptr);
    helper.setLegacyPoll({});
    helper.setDropFolder(std::nullopt);
}

} // namespace
} // namespace kelvara
