// Converting a library of the earlier product: the change objects of the new
// client's first transaction, the stored files as assets, the settings file
// beside them, encryption, and failures that leave nothing behind.

#include "core/create/EarlierLibraryMigration.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/model/DocumentTextLimits.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"

#include "CreateTestSupport.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/create/EarlierPackage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::EarlierPackage;

const QByteArray kPdf("%PDF-1.4 the invoice");
const QByteArray kJpeg("\xff\xd8\xff\xe0 scan");
const QByteArray kFiveBytes("12345");
const QDateTime kCreated(QDate(2023, 5, 17), QTime(10, 0, 0, 750), Qt::UTC);

QDateTime noon(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC); }

// An earlier library with every kind the migration reads: categories,
// senders, documents with files, tags, tax values and banks; files missing,
// too small, or named outside "Documents".
void fill(EarlierPackage &p)
{
    const qint64 c1 = p.add(u"CategoryEntity"_s, {{u"uid"_s, u"c1"_s}, {u"title"_s, u"Büro & Material"_s}, {u"notes"_s, u"für 2023"_s}});
    p.add(u"CategoryEntity"_s, {{u"uid"_s, u"c2"_s}, {u"title"_s, u"Old"_s}, {u"archived"_s, 1}});
    const qint64 s1 = p.add(u"SenderEntity"_s, {{u"uid"_s, u"s1"_s}, {u"title"_s, u"Stadtwerke Köln"_s},
                                                 {u"iban"_s, u"DE02120300000000202051"_s}, {u"company"_s, u"not taken"_s}});
    p.add(u"ContactEntity"_s, {{u"uid"_s, u"k1"_s}, {u"title"_s, u"not migrated"_s}});
    const qint64 t1 = p.add(u"TagEntity"_s, {{u"uid"_s, u"t1"_s}, {u"title"_s, u"Steuer ✓"_s}});
    const qint64 t2 = p.add(u"TagEntity"_s, {{u"uid"_s, u"t2"_s}, {u"title"_s, u"Alt"_s}, {u"archived"_s, 1}});
    const qint64 noUidTag = p.add(u"TagEntity"_s, {{u"title"_s, u"without uid"_s}});

    const qint64 pdf = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F1"_s}, {u"extension"_s, u"pdf"_s}, {u"uti"_s, u"com.adobe.pdf"_s}});
    const qint64 jpeg = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F2"_s}, {u"uti"_s, u"public.jpeg"_s}});
    const qint64 tiny = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F3"_s}, {u"extension"_s, u"txt"_s}});
    const qint64 gone = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F4"_s}, {u"extension"_s, u"pdf"_s}});
    const qint64 outside = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"../outside"_s}});
    const qint64 five = p.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F5"_s}, {u"uti"_s, u"no.such.type"_s}});
    p.putFile(u"Documents/F1"_s, kPdf);
    p.putFile(u"Documents/F2"_s, kJpeg);
    p.putFile(u"Documents/F3"_s, "1234");
    p.putFile(u"Documents/F5"_s, kFiveBytes);
    p.putFile(u"../outside"_s, "a file beside the package");
    auto file = [&p](qint64 storage) { return p.add(u"FileEntity"_s, {{u"storage"_s, storage}}); };

    const qint64 d1 = p.add(
        u"DocumentEntity"_s,
        {{u"uid"_s, u"d1"_s}, {u"title"_s, u"Rechnung für Büro ✓"_s}, {u"name"_s, u"R-2023-7"_s}, {u"reference"_s, u"ref"_s},
         {u"content"_s, u"full text"_s}, {u"notes"_s, u"n"_s}, {u"metaData"_s, u"{\"k\":1}"_s},
         {u"urlString"_s, u"https://example.com/r"_s}, {u"dateCreated"_s, kCreated}, {u"dateUpdated"_s, noon(2024, 1, 1)},
         {u"credit"_s, 1}, {u"inbox"_s, 1}, {u"ocr"_s, 1}, {u"confirmed"_s, 0}, {u"busy"_s, 1}, {u"payed"_s, 1},
         {u"gross"_s, 119.99}, {u"amount"_s, u"100.00"_s}, {u"tax"_s, 19.99}, {u"net"_s, 100.0},
         {u"currencyCode"_s, u"EUR"_s}, {u"exchangeRate"_s, 1.0835}, {u"date"_s, noon(2023, 5, 17)},
         {u"paymentDate"_s, noon(2023, 6, 1)}, {u"category"_s, c1}, {u"sender"_s, s1},
         {u"documentFile"_s, file(pdf)}, {u"originalFile"_s, file(jpeg)}});
    p.tag(d1, t1);
    p.tag(d1, t2);
    p.tag(d1, noUidTag);
    p.add(u"TaxValueEntity"_s, {{u"document"_s, d1}, {u"percent"_s, 19}, {u"amount"_s, 15.0}});
    p.add(u"TaxValueEntity"_s, {{u"document"_s, d1}, {u"percent"_s, 7.7}, {u"amount"_s, 4.99}});
    p.add(u"TaxValueEntity"_s, {{u"document"_s, d1}, {u"percent"_s, u"19.0"_s}, {u"amount"_s, 15.0}});
    p.add(u"TaxValueEntity"_s, {{u"document"_s, d1}, {u"percent"_s, 5}});
    p.bank(d1, p.add(u"BankEntity"_s, {{u"account"_s, u"no iban"_s}}));
    p.bank(d1, p.add(u"BankEntity"_s, {{u"iban"_s, u"DE89370400440532013000"_s}}));
    p.bank(d1, p.add(u"BankEntity"_s, {{u"iban"_s, u"AT611904300234573201"_s}}));

    // No uid, no file, only an import date.
    p.add(u"DocumentEntity"_s, {{u"importGroupDate"_s, noon(2022, 1, 2)}});
    // Files too small, missing and outside: none is taken, and none takes an index.
    p.add(u"DocumentEntity"_s, {{u"uid"_s, u"d3"_s}, {u"documentFile"_s, file(tiny)}, {u"originalFile"_s, file(gone)}});
    p.add(u"DocumentEntity"_s, {{u"uid"_s, u"d4"_s}, {u"documentFile"_s, file(outside)}, {u"originalFile"_s, file(five)}});
    p.putFile(u"Settings.plist"_s, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
}

struct Migrated
{
    QTemporaryDir root;
    QUrl url;
    EarlierLibraryConversion conversion;
    std::shared_ptr<MxStorage> storage;
    QString clientId;

    // The change objects of transaction 0, as JSON, by "_id" (keys are unique here).
    QList<QJsonObject> lines() const
    {
        QList<QJsonObject> objects;
        for (const QVariantMap &change : test::transactionOf(*storage, clientId, 0).changes)
            objects.append(QJsonObject::fromVariantMap(change));
        return objects;
    }
    QString asset(qint64 index, const QByteArray &bytes, const QString &type, const QString &name) const
    {
        return assetUrl(clientId, index, AssetContent::fromData(bytes, type, name));
    }
    QByteArray assetBytes(qint64 index) const
    {
        const Result<std::optional<QByteArray>> bytes
            = storage->read(numberedFilePath(MxStorageType::asset, clientId, index, kStorageFileExtension).value(), true);
        return bytes && bytes.value() ? *bytes.value() : QByteArray();
    }
};

std::unique_ptr<Migrated> migrate(const EarlierPackage &package, const std::optional<QString> &password = {})
{
    auto migrated = std::make_unique<Migrated>();
    migrated->url = QUrl::fromLocalFile(migrated->root.path() + u"/New.kelvara-space"_s);
    const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(package.url(), migrated->url, password);
    EXPECT_TRUE(result.ok()) << (result.ok() ? std::string() : result.error().message.toStdString());
    if (result)
        migrated->conversion = result.value();
    migrated->storage = test::openedStorage(migrated->url, password);
    const Result<SyncInfoFile> info = migrated->storage->readInfo();
    EXPECT_TRUE(info.ok());
    if (info)
        migrated->clientId = info.value().createClientId.value_or(QString());
    return migrated;
}

QJsonObject json(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

TEST(EarlierLibraryMigration, WritesEveryRecordAsAChangeOfTheNewClientsFirstTransaction)
{
    EarlierPackage package;
    fill(package);
    package.close();
    const auto before = test::snapshot(package.root());

    const std::unique_ptr<Migrated> migrated = migrate(package);

    ASSERT_EQ(migrated->clientId.size(), 26);
    const QString pdf = migrated->asset(0, kPdf, u"application/pdf"_s, u"file.pdf"_s);
    const QString jpeg = migrated->asset(1, kJpeg, u"image/jpeg"_s, u"file.bin"_s);
    const QString five = migrated->asset(2, kFiveBytes, u"application/octet-stream"_s, u"file.bin"_s);
    const QList<QJsonObject> lines = migrated->lines();
    ASSERT_EQ(lines.size(), 10) << "2 categories, 1 contact, 4 documents, 3 tags";
    const QString generated = lines.at(4).value(u"_id"_s).toString(); // the document without uid
    EXPECT_EQ(generated.size(), 26);
    const QString generatedTag = lines.at(9).value(u"_id"_s).toString();
    EXPECT_EQ(generatedTag.size(), 26);

    const QString common = uR"("_v":0,"_deleted":false)"_s;
    const QString flags = uR"("credit":false,"star":false,"hide":false,"busy":false,"ocr":false,"confirmed":false,"tags":{},"taxDetails":{})"_s;
    const QStringList expected{
        uR"({"_id":"c1","_type":"category",%1,"title":"Büro & Material","notes":"für 2023","hide":false})"_s.arg(common),
        uR"({"_id":"c2","_type":"category",%1,"title":"Old","hide":true})"_s.arg(common),
        uR"({"_id":"s1","_type":"contact",%1,"title":"Stadtwerke Köln","iban":"DE02120300000000202051","hide":false})"_s.arg(common),
        uR"({"_id":"d1","_type":"doc",%1,"created":1684317600,"updated":1684317600,"title":"Rechnung für Büro ✓",
            "name":"R-2023-7","reference":"ref","content":"full text","notes":"n","credit":true,"star":true,
            "hide":false,"busy":false,"ocr":true,"confirmed":false,"gross":119.99,"amount":100,"tax":19.99,
            "currency":"EUR","exchangeRate":1.0835,"date":20230517,"paymentDate":20230601,"category":"c1",
            "contact":"s1","tags":{"t1":true,"t2":true},"taxDetails":{"19":15,"7.7":4.99},"iban":"DE89370400440532013000",
            "metaData":"{\"k\":1}","url":"https://example.com/r","asset":"%2","assetOriginal":"%3"})"_s
            .arg(common, pdf, jpeg),
        uR"({"_id":"%2","_type":"doc",%1,"created":0,"updated":0,%3,"importGroupDate":20220102})"_s.arg(common, generated, flags),
        uR"({"_id":"d3","_type":"doc",%1,"created":0,"updated":0,%2})"_s.arg(common, flags),
        uR"({"_id":"d4","_type":"doc",%1,"created":0,"updated":0,%2,"assetOriginal":"%3"})"_s.arg(common, flags, five),
        uR"({"_id":"t1","_type":"tag",%1,"title":"Steuer ✓","hide":false})"_s.arg(common),
        uR"({"_id":"t2","_type":"tag",%1,"title":"Alt","hide":true})"_s.arg(common),
        uR"({"_id":"%2","_type":"tag",%1,"title":"without uid","hide":false})"_s.arg(common, generatedTag),
    };
    // A document without a file has no "asset" member: the writer leaves
    // out what is null.
    // The line order: categories, contacts, documents, tags, each in the store's order.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected.at(i).left(40).toStdString());
        EXPECT_EQ(lines.at(i), json(expected.at(i)))
            << QJsonDocument(lines.at(i)).toJson(QJsonDocument::Compact).toStdString();
    }

    test::expectVerifiesCleanly(*migrated->storage);
    EXPECT_EQ(migrated->assetBytes(0), kPdf);
    EXPECT_EQ(migrated->assetBytes(1), kJpeg);
    EXPECT_EQ(migrated->assetBytes(2), kFiveBytes);
    EXPECT_EQ(migrated->conversion.changes, 10);
    EXPECT_EQ(migrated->conversion.assets, 3);
    // The files left out, by reason, for the message the user sees.
    EXPECT_EQ(migrated->conversion.skippedFiles,
              (QMap<SkippedFileReason, qint64>{{SkippedFileReason::tooSmall, 1},
                                               {SkippedFileReason::missing, 1},
                                               {SkippedFileReason::unreadable, 1}}));
    const QStringList told = skippedFileLines(migrated->conversion);
    ASSERT_EQ(told.size(), 4);
    EXPECT_TRUE(told.first().startsWith(u"Stored files of the old library that were not taken over: 3."_s))
        << told.first().toStdString();
    EXPECT_EQ(told.mid(1), (QStringList{u"• Missing from the old library's Documents folder: 1"_s,
                                        u"• Empty or smaller than 5 bytes: 1"_s, u"• Could not be read or written: 1"_s}));
    const QString client = migrated->clientId;
    EXPECT_EQ(test::snapshot(migrated->url.toLocalFile()).keys(),
              (QStringList{u".info.json"_s, u"Settings.plist"_s, u"assets"_s, u"assets/"_s + client,
                           u"assets/"_s + client + u"/1"_s, u"assets/"_s + client + u"/1/0.dat"_s,
                           u"assets/"_s + client + u"/1/1.dat"_s, u"assets/"_s + client + u"/1/2.dat"_s,
                           u"info.json"_s, u"transactions"_s, u"transactions/"_s + client,
                           u"transactions/"_s + client + u"/1"_s, u"transactions/"_s + client + u"/1/0.dat"_s,
                           u"⚠️ README.txt"_s}));
    EXPECT_EQ(test::snapshot(migrated->url.toLocalFile()).value(u"Settings.plist"_s),
              before.value(u"Old Library/Settings.plist"_s));
    EXPECT_EQ(test::snapshot(package.root()), before) << "the earlier package is only read";

    // The sync engine builds the records from the package.
    const QList<QVariantMap> records = test::recordsOf(migrated->url, migrated->storage);
    EXPECT_EQ(test::recordsOfType(records, u"category"_s).keys(), (QStringList{u"c1"_s, u"c2"_s}));
    EXPECT_EQ(test::recordsOfType(records, u"contact"_s).keys(), QStringList{u"s1"_s});
    EXPECT_EQ(test::recordsOfType(records, u"doc"_s).size(), 4);
    EXPECT_EQ(test::recordsOfType(records, u"tag"_s).size(), 3);
    const QVariantMap d1 = test::recordsOfType(records, u"doc"_s).value(u"d1"_s);
    EXPECT_EQ(d1.value(u"title"_s).toString(), u"Rechnung für Büro ✓"_s);
    EXPECT_EQ(d1.value(u"asset"_s).toString(), pdf);
    EXPECT_EQ(d1.value(u"tags"_s), QVariant(QVariantMap{{u"t1"_s, true}, {u"t2"_s, true}})) << "the tags survive";
}

TEST(EarlierLibraryMigration, TakesTheNewestRowsOfALiveLogAndLeavesItsFilesAlone)
{
    EarlierPackage package;
    package.add(u"DocumentEntity"_s, {{u"uid"_s, u"checkpointed"_s}});
    // The earlier product still runs: its last changes are only in "-wal".
    package.keepChangesInLog();
    package.add(u"DocumentEntity"_s, {{u"uid"_s, u"in-log"_s}, {u"title"_s, u"Neueste Rechnung"_s}});
    ASSERT_TRUE(QFileInfo(package.storePath() + u"-wal"_s).size() > 0);
    const auto before = test::snapshot(package.root());

    const std::unique_ptr<Migrated> migrated = migrate(package);

    QStringList ids;
    for (const QJsonObject &line : migrated->lines())
        ids.append(line.value(u"_id"_s).toString());
    EXPECT_EQ(ids, (QStringList{u"checkpointed"_s, u"in-log"_s}));
    EXPECT_EQ(test::snapshot(package.root()), before) << "store, log and index stay as they were";
}

TEST(EarlierLibraryMigration, AnEncryptedResultSealsTheTransactionAndTheFilesOnly)
{
    EarlierPackage package;
    fill(package);
    package.close();

    const std::unique_ptr<Migrated> migrated = migrate(package, u"Geheimnis 42"_s);

    const auto files = test::snapshot(migrated->url.toLocalFile());
    const QString client = migrated->clientId;
    EXPECT_FALSE(files.value(u"transactions/"_s + client + u"/1/0.dat"_s).contains("Rechnung"));
    EXPECT_FALSE(files.value(u"assets/"_s + client + u"/1/0.dat"_s).contains(kPdf));
    EXPECT_TRUE(files.value(u"Settings.plist"_s).startsWith("<?xml"));
    EXPECT_TRUE(files.value(u"⚠️ README.txt"_s).size() > 0);
    EXPECT_EQ(migrated->lines().size(), 10);
    EXPECT_EQ(migrated->assetBytes(0), kPdf);
    test::expectVerifiesCleanly(*migrated->storage);
}

TEST(EarlierLibraryMigration, AFailureLeavesNoNewLibraryAndTheEarlierOneUntouched)
{
    const struct
    {
        const char *name;
        std::function<void(EarlierPackage &, const QString &target)> prepare;
        std::optional<MigrationError> code;
    } rows[] = {
        {"no store", [](EarlierPackage &p, const QString &) { p.close(); QFile::remove(p.storePath()); },
         MigrationError::sqliteFileNotFound},
        {"a link in place of the store",
         [](EarlierPackage &p, const QString &) {
             p.close();
             QFile::rename(p.storePath(), p.root() + u"/elsewhere.sqlite"_s);
             QFile::link(p.root() + u"/elsewhere.sqlite"_s, p.storePath());
         },
         MigrationError::sqliteFileNotFound},
        {"not a store",
         [](EarlierPackage &p, const QString &) {
             p.close();
             p.putFile(u"Database.sqlite"_s, QByteArray(8192, 'x'));
         },
         MigrationError::coreDataStackSetupFailed},
        {"half way: the transaction cannot be written",
         [](EarlierPackage &p, const QString &target) {
             fill(p);
             p.close();
             QDir().mkpath(target);
             QFile blocker(target + u"/transactions"_s);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EarlierPackage package;
        QTemporaryDir places;
        const QString target = places.path() + u"/New.kelvara-space"_s;
        row.prepare(package, target);
        const auto before = test::snapshot(package.root());
        test::LogRecorder recorder;

        const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(package.url(), QUrl::fromLocalFile(target), std::nullopt);

        ASSERT_FALSE(result.ok());
        if (row.code) {
            EXPECT_EQ(result.error().domain, QString::fromLatin1(kMigrationErrorDomain));
            EXPECT_EQ(result.error().code, int(*row.code));
        }
        EXPECT_FALSE(QFileInfo::exists(target)) << "the new location goes to the Trash";
        EXPECT_TRUE(recorder.messages(MxLogLevel_warning).last().startsWith(u"Error migrating library: "_s));
        EXPECT_EQ(test::snapshot(package.root()), before);
    }
}

// Links and special files in the earlier package: each row is refused where
// it stands, the document kept without its file, and nothing from outside
// the package reaches the new library.
TEST(EarlierLibraryMigration, FollowsNoLinkOutOfTheEarlierPackage)
{
    const QByteArray secret("-----BEGIN OPENSSH PRIVATE KEY----- stand-in");
    const char *const settingsRefused = "Error copying Settings.plist: ";
    const struct
    {
        const char *name;
        std::function<void(EarlierPackage &, const QString &outside)> prepare;
        bool converted;
        const char *warning; // the start of the warning that names the refusal
        qint64 linkedFiles;  // stored files left out as links or special files
    } rows[] = {
        {"Documents is a link",
         [](EarlierPackage &p, const QString &outside) {
             QDir(p.path()).rmdir(u"Documents"_s);
             ASSERT_TRUE(QFile::link(outside, p.path() + u"/Documents"_s));
         },
         true, "Error copying asset file: ", 1},
        {"a stored file is a link",
         [](EarlierPackage &p, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside + u"/F1"_s, p.path() + u"/Documents/F1"_s));
         },
         true, "Error copying asset file: ", 1},
        {"a stored file is a FIFO",
         [](EarlierPackage &p, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(p.path() + u"/Documents/F1"_s).constData(), 0600), 0);
         },
         true, "Error copying asset file: ", 1},
        {"Settings.plist is a link",
         [](EarlierPackage &p, const QString &outside) {
             p.putFile(u"Documents/F1"_s, kPdf);
             ASSERT_TRUE(QFile::link(outside + u"/F1"_s, p.path() + u"/Settings.plist"_s));
         },
         true, settingsRefused, 0},
        {"the package is a link",
         [](EarlierPackage &p, const QString &) {
             p.putFile(u"Documents/F1"_s, kPdf);
             ASSERT_TRUE(QDir().rename(p.path(), p.root() + u"/Elsewhere"_s));
             ASSERT_TRUE(QFile::link(p.root() + u"/Elsewhere"_s, p.path()));
         },
         false, "Error migrating library: ", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EarlierPackage package;
        const qint64 storage = package.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F1"_s}, {u"extension"_s, u"pdf"_s}});
        package.add(u"DocumentEntity"_s, {{u"uid"_s, u"d1"_s}, {u"title"_s, u"Rechnung"_s},
                                           {u"documentFile"_s, package.add(u"FileEntity"_s, {{u"storage"_s, storage}})}});
        package.close();
        QTemporaryDir outside;
        ASSERT_TRUE(test::writeFile(outside.filePath(u"F1"_s), secret));
        row.prepare(package, outside.path());
        const auto outsideBefore = test::snapshot(outside.path());
        QTemporaryDir places;
        const QUrl target = QUrl::fromLocalFile(places.path() + u"/New.kelvara-space"_s);
        test::LogRecorder recorder;

        const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(package.url(), target, std::nullopt);

        EXPECT_EQ(result.ok(), row.converted);
        EXPECT_TRUE(recorder.messages(MxLogLevel_warning).filter(QRegularExpression(u"^"_s + QString::fromLatin1(row.warning))).size() >= 1)
            << recorder.messages(MxLogLevel_warning).join(u'\n').toStdString();
        EXPECT_EQ(test::snapshot(outside.path()), outsideBefore) << "nothing outside the package is touched";
        for (auto [path, bytes] : test::snapshot(places.path()).asKeyValueRange())
            EXPECT_FALSE(bytes.contains(secret)) << path.toStdString();
        if (!row.converted) {
            EXPECT_FALSE(QFileInfo::exists(target.toLocalFile()));
            continue;
        }
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().skippedFiles.value(SkippedFileReason::link), row.linkedFiles);
        EXPECT_EQ(result.value().skippedFileCount(), row.linkedFiles);
        const std::shared_ptr<MxStorage> converted = test::openedStorage(target);
        const QMap<QString, QVariantMap> documents
            = test::recordsOfType(test::recordsOf(target, converted), u"doc"_s);
        ASSERT_EQ(documents.keys(), QStringList{u"d1"_s}) << "the document is kept";
        EXPECT_EQ(documents[u"d1"_s].value(u"title"_s).toString(), u"Rechnung"_s);
        EXPECT_EQ(documents[u"d1"_s].value(u"asset"_s).toString().isEmpty(), row.warning != settingsRefused)
            << "without its file";
    }
}

// A store that reads far larger than it is: a column added with a default
// value is read as that value in every older row. Such a store is refused
// while little of it is held.
TEST(EarlierLibraryMigration, RefusesAStoreThatReadsLargerThanTheConversionHolds)
{
    const QString megabyte(1024 * 1024, u'x');
    const struct
    {
        const char *name;
        QString entity;
        int rows;
        int tagsOfTheFirst; // tags linked to the first row
        const char *domain;
        int code;
    } rows[] = {
        {"20,000 documents reading 1 MiB of notes", u"DocumentEntity"_s, 20'000, 0, kMigrationErrorDomain,
         int(MigrationError::tooLarge)},
        {"a document with 100 tags reading 1 MiB of notes", u"TagEntity"_s, 100, 100, "EarlierStore", EFBIG},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList columns = EarlierPackage::allColumns(); // none but the uid, as in a store of few columns
        columns.removeAll(u"uid"_s);
        EarlierPackage package(columns);
        const qint64 document = package.add(u"DocumentEntity"_s, {{u"uid"_s, u"first"_s}});
        package.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                     "INSERT INTO ZBASEENTITY (Z_PK, Z_ENT, Z_OPT, ZUID) SELECT 100 + i, %2, 1, 'r' || i FROM n"_s
                         .arg(row.rows)
                         .arg(EarlierPackage::entityNumber(row.entity)));
        for (int i = 1; i <= row.tagsOfTheFirst; ++i)
            package.tag(document, 100 + i);
        package.exec(u"ALTER TABLE ZBASEENTITY ADD COLUMN ZNOTES VARCHAR DEFAULT '%1'"_s.arg(megabyte));
        package.close();
        EXPECT_LT(QFileInfo(package.storePath()).size(), 2 * 1024 * 1024);
        QTemporaryDir places;
        const QUrl target = QUrl::fromLocalFile(places.path() + u"/New.kelvara-space"_s);

        const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(package.url(), target, std::nullopt);

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, QString::fromLatin1(row.domain)) << result.error().message.toStdString();
        EXPECT_EQ(result.error().code, row.code);
        EXPECT_FALSE(QFileInfo::exists(target.toLocalFile())) << "the half-written library goes to the Trash";
    }
}

// A uid that cannot be a file name would lead an export of the converted
// library out of its folder: the record takes a new id, and every record
// that names the old one follows it. Ids that can be file names stay.
TEST(EarlierLibraryMigration, AnIdThatCannotNameAFileGetsANewOneThatEveryReferenceFollows)
{
    const QString climbing = u"../../../../escaped-doc"_s;
    const QStringList hostile{climbing, u"../cat"_s, u"/etc/passwd"_s, u".hidden"_s, QString(10'000, u'x'),
                              u"a"_s + QChar(0) + u"b"_s};
    EarlierPackage package;
    const qint64 category = package.add(u"CategoryEntity"_s, {{u"uid"_s, hostile.at(1)}, {u"title"_s, u"Travel"_s}});
    const qint64 sender = package.add(u"SenderEntity"_s, {{u"uid"_s, hostile.at(2)}, {u"title"_s, u"ACME"_s}});
    const qint64 hidden = package.add(u"TagEntity"_s, {{u"uid"_s, hostile.at(3)}, {u"title"_s, u"hidden"_s}});
    const qint64 longTag = package.add(u"TagEntity"_s, {{u"uid"_s, hostile.at(4)}, {u"title"_s, u"long"_s}});
    const qint64 plainTag = package.add(u"TagEntity"_s, {{u"uid"_s, u"t1"_s}, {u"title"_s, u"plain"_s}});
    package.add(u"CategoryEntity"_s, {{u"uid"_s, hostile.at(5)}, {u"title"_s, u"with NUL"_s}});
    const qint64 escaping = package.add(u"DocumentEntity"_s, {{u"uid"_s, climbing}, {u"title"_s, u"Escape"_s},
                                                               {u"category"_s, category}, {u"sender"_s, sender}});
    package.tag(escaping, hidden);
    package.tag(escaping, longTag);
    package.tag(escaping, plainTag);
    const QString ownId = u"0abc3def4ghj5kmn6pqr7tvw8x"_s;
    package.add(u"DocumentEntity"_s, {{u"uid"_s, ownId}, {u"category"_s, category}, {u"sender"_s, sender}});
    package.close();
    test::LogRecorder recorder;

    const std::unique_ptr<Migrated> migrated = migrate(package);

    QMap<QString, QJsonObject> byTitle;
    QMap<QString, QJsonObject> byId;
    for (const QJsonObject &line : migrated->lines()) {
        const QString id = line.value(u"_id"_s).toString();
        EXPECT_TRUE(isConfinedFileName(id)) << id.left(60).toStdString();
        EXPECT_FALSE(hostile.contains(id));
        byId.insert(id, line);
        byTitle.insert(line.value(u"title"_s).toString(), line);
    }
    ASSERT_EQ(byId.size(), 8) << "2 categories, 1 contact, 3 tags, 2 documents";
    EXPECT_TRUE(byId.contains(ownId)) << "an id of this program's alphabet stays";
    EXPECT_TRUE(byId.contains(u"t1"_s));
    const QJsonObject escaped = byTitle.value(u"Escape"_s);
    EXPECT_EQ(escaped.value(u"category"_s), byTitle.value(u"Travel"_s).value(u"_id"_s));
    EXPECT_EQ(escaped.value(u"contact"_s), byTitle.value(u"ACME"_s).value(u"_id"_s));
    QStringList tagIds{byTitle.value(u"hidden"_s).value(u"_id"_s).toString(),
                       byTitle.value(u"long"_s).value(u"_id"_s).toString(), u"t1"_s};
    tagIds.sort();
    EXPECT_EQ(escaped.value(u"tags"_s).toObject().keys(), tagIds);
    const QJsonObject own = byId.value(ownId);
    EXPECT_EQ(own.value(u"category"_s), escaped.value(u"category"_s)) << "the same new id for every reference";
    EXPECT_EQ(own.value(u"contact"_s), escaped.value(u"contact"_s));
    EXPECT_EQ(recorder.messages(MxLogLevel_warning).filter(u"cannot name a file; its record takes the new id"_s).size(), 6);
}

// A converted document keeps what an imported record keeps: a title of at
// most 4,000 characters, texts of at most 32 MiB.
TEST(EarlierLibraryMigration, ConvertedTextsKeepTheLimitsOfAnImportedRecord)
{
    const struct
    {
        const char *name;
        QString entity, attribute, key;
        qsizetype given, kept;
    } rows[] = {
        {"a document's title", u"DocumentEntity"_s, u"title"_s, u"title"_s, 100'000, kMaximumRecordTitleLength},
        {"a document's reference", u"DocumentEntity"_s, u"name"_s, u"name"_s, 5'000, kMaximumRecordTitleLength},
        {"a document's text", u"DocumentEntity"_s, u"content"_s, u"content"_s, kMaximumRecordTextLength + 10,
         kMaximumRecordTextLength},
        {"a document's notes within the limit", u"DocumentEntity"_s, u"notes"_s, u"notes"_s, 100'000, 100'000},
        {"a category's title", u"CategoryEntity"_s, u"title"_s, u"title"_s, 5'000, kMaximumRecordTitleLength},
        {"a contact's IBAN", u"SenderEntity"_s, u"iban"_s, u"iban"_s, 5'000, kMaximumRecordTitleLength},
        {"a tag's title", u"TagEntity"_s, u"title"_s, u"title"_s, 5'000, kMaximumRecordTitleLength},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EarlierPackage package;
        package.add(row.entity, {{u"uid"_s, u"r1"_s}, {row.attribute, QString(row.given, u'a')}});
        package.close();

        const std::unique_ptr<Migrated> migrated = migrate(package);

        const QList<QJsonObject> lines = migrated->lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().value(row.key).toString().size(), row.kept);
    }
}

// A damaged store (found by fuzzing: pages that lead into each other,
// rows out of order) can read as far more than it holds: it is refused
// before any record is read.
TEST(EarlierLibraryMigration, ADamagedStoreIsRefusedBeforeAnyRecordIsRead)
{
    const auto bigEndian = [](quint32 value) {
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    const struct
    {
        const char *name;
        int offset; // in the database header
        QByteArray bytes;
    } rows[] = {
        {"a free list that starts on a page in use", 32, bigEndian(2) + bigEndian(1)},
        {"a largest root page the tree disagrees with", 52, bigEndian(3)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EarlierPackage package;
        fill(package);
        package.close();
        QFile store(package.storePath());
        ASSERT_TRUE(store.open(QIODevice::ReadWrite));
        ASSERT_TRUE(store.seek(row.offset));
        ASSERT_EQ(store.write(row.bytes), row.bytes.size());
        store.close();
        const auto before = test::snapshot(package.root());
        QTemporaryDir places;
        const QUrl target = QUrl::fromLocalFile(places.path() + u"/New.kelvara-space"_s);
        test::LogRecorder recorder;

        const Result<EarlierLibraryConversion> result = migrateEarlierLibrary(package.url(), target, std::nullopt);

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, QString::fromLatin1(kMigrationErrorDomain));
        EXPECT_EQ(result.error().code, int(MigrationError::damagedStore));
        EXPECT_TRUE(result.error().message.startsWith(u"The database of the earlier library is damaged: "_s))
            << result.error().message.toStdString();
        EXPECT_TRUE(recorder.messages(MxLogLevel_info)
                        .filter(QRegularExpression(u"^Migrating (category|contact|document|tag)"_s))
                        .isEmpty())
            << "no record was read";
        EXPECT_FALSE(QFileInfo::exists(target.toLocalFile()));
        EXPECT_EQ(test::snapshot(package.root()), before);
    }
}

TEST(EarlierLibraryMigration, KnowsTheFoldersOfFileSynchronisationServices)
{
    const struct
    {
        const char *path;
        bool cloud;
    } rows[] = {
        {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/Old", true},
        {"/home/a/Dropbox/Old", true},
        {"/home/a/Dropbox", false},
        {"/home/a/OneDrive - Firm/Old", true},
        {"/home/a/Nextcloud/Old", true},
        {"/home/a/nextcloud/Old", false},
        {"/home/a/Seafile/Old", true},
        {"/home/a/Documents/Old", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(isCloudFolderPath(QUrl::fromLocalFile(QString::fromUtf8(row.path))), row.cloud);
    }
}

} // namespace
} // namespace kelvara
