// The built program on a session bus: a second start hands its links and
// files to the running instance, and the script commands reach it from the
// command line and over the bus.
#include "app/inbound/ApplicationBus.h"

#include "ExportFixture.h"
#include "ProgramHome.h"
#include "TextPdf.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/Files.h"
#include "support/Receipts.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDBusPendingCall>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::ProgramHome;

// Chromium, which renders imported HTML, refuses to run as root with its
// sandbox, and the test machines have no GPU; the program started by the
// tests inherits this.
const bool kChromiumFlagsSet = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    return true;
}();

// The export fixture, written to the package as its transactions; docA
// also has every other field of the document record, and its current and
// original file in the package.
void writeExportFixture(const test::Package &package)
{
    test::Device device(package.url(), package.storage);
    device.edit([&] {
        test::fillExportFixture(*device.moc);
        const auto store = [&](qint64 index, const QByteArray &bytes, const QString &type, const QString &name) {
            const QString client = u"0device00000000000000000x1"_s;
            const Result<QStringList> path =
                numberedFilePath(MxStorageType::asset, client, index, package.storage->fileExtension());
            EXPECT_TRUE(path.ok() && package.storage->writeRaw(path.value(), bytes, true).ok());
            return AssetInfo{client, index, bytes.size(), type, assetContentChecksum(bytes), name}.assetUrl();
        };
        DocumentSchema *train = DocumentSchema::mxGetRecordForce(device.moc.get(), u"docA"_s);
        ASSERT_TRUE(train);
        train->setDoctype(u"typeTicket"_s);
        train->setName(u"T-42"_s);
        train->setNotes(u"seat 12"_s);
        train->setContent(u"Berlin - Hamburg"_s);
        train->setVia(u"mail"_s);
        train->setIban(u"DE02120300000000202051"_s);
        train->setAsset(store(1, "%PDF-1.4\n% ticket\n%%EOF\n", u"application/pdf"_s, u"Ticket.pdf"_s));
        train->setAssetOriginal(store(2, "a photo", u"image/jpeg"_s, u"Ticket.jpg"_s));
    });
}

QStringList itemIds(const QString &json)
{
    QStringList ids;
    const QVariantMap object = QJsonDocument::fromJson(json.toUtf8()).toVariant().toMap();
    for (const QVariant &item : object.value(QStringLiteral("items")).toList())
        ids.append(item.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// The status code of the document titled `title` in the program's own
// database under `dataFolder`; the code is never synced to other devices.
std::optional<qint64> localStatusCode(const QString &dataFolder, const QString &title)
{
    QDirIterator files(dataFolder, {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    std::optional<qint64> code;
    while (files.hasNext()) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(files.next().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            const QByteArray sql = "SELECT \"statusCode\" FROM \"record\" WHERE \"entity\" = ?1 AND \"title\" = ?2";
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                const QByteArray entity = QString(kDocumentSchemaEntityName).toUtf8();
                const QByteArray name = title.toUtf8();
                sqlite3_bind_text(statement, 1, entity.constData(), int(entity.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(statement, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
                    code = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
    return code;
}

// A reply as the command line prints it: ending in a line break.
QString printed(const QString &reply) { return reply.endsWith(u'\n') ? reply : reply + u'\n'; }

class RunningProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::FakeNotificationServer::sessionBusAvailable())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        writeExportFixture(package);
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
        home.start();
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready")))
            << home.logText().toStdString();
    }
    void TearDown() override
    {
        if (test::FakeNotificationServer::sessionBusAvailable()) {
            EXPECT_TRUE(home.quit()) << home.logText().toStdString();
        }
    }

    ProgramHome::Run script(QStringList arguments, const QByteArray &input = {})
    {
        arguments.prepend(QStringLiteral("--script"));
        return home.run(arguments, input);
    }

    test::Package package;
    ProgramHome home;
};

TEST_F(RunningProgram, ExportAnswersOnTheCommandLineAndOnTheBus)
{
    const ProgramHome::Run all = script({QStringLiteral("export")});
    ASSERT_EQ(all.exitCode, 0) << all.errors.toStdString();
    EXPECT_EQ(itemIds(all.output), (QStringList{u"docA"_s, u"docB"_s, u"docC"_s}));
    // A document with every field answers all 26 keys of its record, and
    // asset objects that name the library's web server and stored files.
    const QVariantMap train =
        QJsonDocument::fromJson(all.output.toUtf8()).toVariant().toMap().value(u"items"_s).toList().value(0).toMap();
    QStringList keys = train.keys();
    keys.sort();
    QStringList expected{u"id"_s, u"isConfirmed"_s, u"isPaid"_s, u"isMarked"_s, u"isCredit"_s, u"isDocument"_s,
                         u"doctype"_s, u"title"_s, u"reference"_s, u"notes"_s, u"text"_s, u"via"_s, u"category"_s,
                         u"contact"_s, u"tags"_s, u"date"_s, u"datePayment"_s, u"dateAdded"_s, u"amounts"_s,
                         u"amountsOriginal"_s, u"iban"_s, u"asset"_s, u"assetOriginal"_s, u"assetUrl"_s,
                         u"assetUrlOriginal"_s, u"exportFileName"_s};
    ASSERT_EQ(expected.size(), 26);
    expected.sort();
    EXPECT_EQ(keys, expected) << all.output.toStdString();
    EXPECT_EQ(train.value(u"reference"_s), QVariant(u"T-42"_s));
    EXPECT_EQ(train.value(u"text"_s), QVariant(u"Berlin - Hamburg"_s));
    for (const QString &key : {u"asset"_s, u"assetOriginal"_s}) {
        SCOPED_TRACE(key.toStdString());
        const QVariantMap asset = train.value(key).toMap();
        QStringList assetKeys = asset.keys();
        assetKeys.sort();
        EXPECT_EQ(assetKeys, (QStringList{u"ext"_s, u"fileurl"_s, u"path"_s, u"sha1"_s, u"size"_s, u"type"_s, u"url"_s, u"uti"_s}));
        EXPECT_TRUE(asset.value(u"url"_s).toString().startsWith(u"http://localhost:"_s));
        EXPECT_TRUE(asset.value(u"url"_s).toString().contains(u"/asset/docA"_s));
        EXPECT_TRUE(QFileInfo::exists(asset.value(u"path"_s).toString())) << asset.value(u"path"_s).toString().toStdString();
    }
    EXPECT_TRUE(train.value(u"assetOriginal"_s).toMap().value(u"url"_s).toString().endsWith(u"?original=true"_s));
    const struct {
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {{u"--tag"_s, u"TAX"_s}, {u"docA"_s, u"docC"_s}},
        {{u"--contact"_s, u" acme corp"_s}, {u"docA"_s}},
        {{u"--category"_s, u"Office"_s}, {u"docB"_s}},
        {{u"--paid"_s}, {u"docA"_s, u"docC"_s}},
        {{u"--dateType"_s, u"paymentDate"_s, u"--from"_s, u"2024-05-01T10:00:00"_s, u"--to"_s, u"2024-05-31"_s}, {u"docA"_s}},
        {{u"--from"_s, u"2024-05-01"_s, u"--to"_s, u"2024-05-31"_s}, {u"docB"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProgramHome::Run run = script(QStringList{QStringLiteral("export")} + c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(itemIds(run.output), c.expected);
    }

    // The bus gives the same text; the file holds it too.
    const QString file = home.path(QStringLiteral("tags.plist"));
    const ProgramHome::Run plist = script({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("plist"),
                                           QStringLiteral("--file"), file, QStringLiteral("TagSchema")});
    ASSERT_EQ(plist.exitCode, 0) << plist.errors.toStdString();
    EXPECT_TRUE(plist.output.contains(QStringLiteral("<string>tags</string>")));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationBus::kServiceName),
                                                       QString::fromLatin1(ApplicationBus::kObjectPath),
                                                       QString::fromLatin1(ApplicationBus::kScriptingInterface),
                                                       QStringLiteral("Export"));
    call << QVariantMap{{QStringLiteral("direct"), QStringLiteral("TagSchema")}, {QStringLiteral("format"), QStringLiteral("plist")}};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(printed(reply.arguments().value(0).toString()), plist.output);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed(QString::fromUtf8(written.readAll())), plist.output);

    // The bus's file must be an absolute path to a regular file: a link
    // planted there is not written through, a relative path is refused.
    const QString victim = home.path(QStringLiteral("victim.txt"));
    QFile(victim).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(victim, home.path(QStringLiteral("planted.json"))));
    for (const QString &target : {home.path(QStringLiteral("planted.json")), QStringLiteral("relative.json")}) {
        SCOPED_TRACE(target.toStdString());
        QDBusMessage toFile = call;
        toFile.setArguments({QVariantMap{{QStringLiteral("direct"), QStringLiteral("TagSchema")}, {QStringLiteral("file"), target}}});
        const QDBusMessage answer = QDBusConnection::sessionBus().call(toFile);
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        EXPECT_TRUE(answer.arguments().value(0).toString().contains(QStringLiteral("could not be written")));
    }
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    // The command line says so on standard error, with status 1.
    const ProgramHome::Run unwritten = script({QStringLiteral("export"), QStringLiteral("--file"),
                                               home.path(QStringLiteral("planted.json")), QStringLiteral("TagSchema")});
    EXPECT_EQ(unwritten.exitCode, 1);
    EXPECT_TRUE(unwritten.errors.contains(QStringLiteral("could not be written"))) << unwritten.errors.toStdString();
    EXPECT_TRUE(unwritten.output.isEmpty()) << unwritten.output.toStdString();
    // Each failure is the script's, logged as a warning: no error, which
    // would keep a crash report and open the "ran into a problem" alert.
    const QStringList failures = home.logText().split(u'\n').filter(QStringLiteral("Export error: "));
    EXPECT_EQ(failures.size(), 3) << home.logText().toStdString();
    for (const QString &line : failures)
        EXPECT_TRUE(line.startsWith(QStringLiteral("W|"))) << line.toStdString();

    const ProgramHome::Run refused = script({QStringLiteral("export"), QStringLiteral("--dateType"), QStringLiteral("uid")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.startsWith(QStringLiteral("Use: export"))) << refused.errors.toStdString();
    EXPECT_TRUE(refused.output.isEmpty());

    const ProgramHome::Run workspace = script({QStringLiteral("workspace-id")});
    EXPECT_EQ(workspace.output, QStringLiteral("0workspace0000000000000001\n"));
    const ProgramHome::Run replace = script({QStringLiteral("replace-file"), QStringLiteral("--uid"), QStringLiteral("docA"),
                                             QStringLiteral("new.pdf")});
    EXPECT_EQ(replace.exitCode, 1);
    EXPECT_FALSE(replace.errors.isEmpty());
}

TEST_F(RunningProgram, ASecondStartHandsLinksFilesAndSharePackagesOver)
{
    const QString pdf = home.path(QStringLiteral("scan.pdf"));
    QFile(pdf).open(QIODevice::WriteOnly);
    const QString share = home.path(QStringLiteral("0S.kelvara-package"));
    QDir().mkpath(share + QStringLiteral("/Files"));
    QFile info(share + QStringLiteral("/Info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"files":[{"filename":"a.pdf","title":"Taxi"}]})");
    info.close();

    for (const QString &item : {QStringLiteral("kelvara://import?content=JVBERi0"), pdf, share})
        EXPECT_EQ(home.run({item}).exitCode, 0) << item.toStdString();
    const QString prefix = QStringLiteral("#import Queued ");
    ASSERT_TRUE(home.waitForLogLine(prefix + QStringLiteral("import.data com.adobe.pdf 5 bytes")));
    ASSERT_TRUE(home.waitForLogLine(prefix + QStringLiteral("import.url ") + QUrl::fromLocalFile(pdf).toString()));
    ASSERT_TRUE(home.waitForLogLine(prefix + QStringLiteral("import.url ")
                                    + QUrl::fromLocalFile(share + QStringLiteral("/Files/a.pdf")).toString()));
    // A start without anything to open only brings the running one forward.
    EXPECT_EQ(home.run({}).exitCode, 0);
    // One instance: the second starts never opened a library of their own.
    EXPECT_EQ(home.logText().count(QStringLiteral("#open Open document ")), 1);
}

QByteArray smallJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The files below the package's asset folders, by their content checksum
// (as asset URLs write it) with their size.
QMap<QString, qint64> packageAssets(const QString &package)
{
    QMap<QString, qint64> assets;
    QDirIterator files(package + QStringLiteral("/assets"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        assets.insert(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
                                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                      bytes.size());
    }
    return assets;
}

// A PDF and a JPEG handed over by a second start, the PDF again, and a link
// with a PDF's bytes: the documents reach the store and, through the
// package, a second device, with their assets stored as files.
TEST_F(RunningProgram, HandedOverFilesBecomeDocuments)
{
    const QString pdf = home.path(QStringLiteral("invoice.pdf"));
    const QString jpeg = home.path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(test::writeFile(pdf, test::pdfSaying(QStringLiteral("Invoice 4711"))));
    ASSERT_TRUE(test::writeFile(jpeg, smallJpeg()));
    const auto finished = [this](int count) {
        return test::waitUntil([&] {
            return home.logText().count(QStringLiteral("#import Import operation finished")) == count;
        });
    };
    EXPECT_EQ(home.run({pdf, jpeg}).exitCode, 0);
    ASSERT_TRUE(finished(2)) << home.logText().toStdString();
    EXPECT_EQ(home.run({pdf}).exitCode, 0);
    ASSERT_TRUE(finished(3)) << home.logText().toStdString();
    const QByteArray linked = test::pdfSaying(QStringLiteral("Receipt 815"));
    const QString link = QStringLiteral("kelvara://import?content=")
                         + QString::fromLatin1(linked.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(home.run({link}).exitCode, 0);
    ASSERT_TRUE(finished(4)) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
    EXPECT_EQ(QFile(pdf).size(), QFileInfo(pdf).size()) << "the sources stay";
    ASSERT_TRUE(QFile::exists(jpeg));

    struct Seen
    {
        QString title, via, url;
        std::optional<AssetInfo> asset, original;
    };
    // A second device on the package reads what the program wrote to it.
    QList<Seen> imported;
    test::Device device(package.url(), package.storage);
    const auto readImported = [&] {
        device.round();
        imported.clear();
        device.moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc)) {
                if (document->importGroupDate().value_or(0) <= 0)
                    continue; // the fixture's own documents
                imported.append({document->title().value_or(QString()), document->via().value_or(QString()),
                                 document->urlString().value_or(QString()), assetInfoFromAssetUrl(document->asset()),
                                 assetInfoFromAssetUrl(document->assetOriginal())});
            }
        });
        return imported.size() >= 3;
    };
    EXPECT_TRUE(test::waitUntil(readImported)) << home.logText().toStdString();
    std::sort(imported.begin(), imported.end(), [](const Seen &a, const Seen &b) { return a.title < b.title; });
    ASSERT_EQ(imported.size(), 3) << "the PDF handed over again adds none";
    const QMap<QString, qint64> assets = packageAssets(package.url().toLocalFile());
    for (const Seen &each : imported) {
        SCOPED_TRACE(each.title.toStdString());
        EXPECT_FALSE(each.via.isEmpty());
        ASSERT_TRUE(each.asset);
        EXPECT_EQ(each.asset->type, QStringLiteral("application/pdf"));
        EXPECT_EQ(assets.value(each.asset->checksum, -1), each.asset->size);
        if (each.original) {
            EXPECT_EQ(assets.value(each.original->checksum, -1), each.original->size);
        }
    }
    // Titles come from the file names; the link's bytes have none.
    const auto invoice = std::find_if(imported.begin(), imported.end(),
                                      [](const Seen &s) { return s.title == QStringLiteral("invoice.pdf"); });
    ASSERT_NE(invoice, imported.end());
    EXPECT_EQ(invoice->url, QUrl::fromLocalFile(pdf).toString());
    // The duplicate mark stays on the device that found the content again.
    EXPECT_EQ(localStatusCode(home.supportFolder(), QStringLiteral("invoice.pdf")), 333);
    const auto photo = std::find_if(imported.begin(), imported.end(),
                                    [](const Seen &s) { return s.title == QStringLiteral("photo.jpg"); });
    ASSERT_NE(photo, imported.end());
    ASSERT_TRUE(photo->original);
    EXPECT_EQ(photo->original->type, QStringLiteral("image/jpeg"));
    EXPECT_EQ(photo->original->size, QFileInfo(jpeg).size());
}

// Receipts handed to the import by a script: a British one scanned in grey,
// and a GST receipt lying on a colour A4 page scanned at 600 dpi, larger
// than Qt decodes unasked. Both become documents with the day, the total
// paid and the currency they show.
TEST_F(RunningProgram, ScannedReceiptsBecomeDocumentsWithTheirDayTotalAndCurrency)
{
    const QList<test::Receipt> receipts{
        test::makeReceipt(test::ReceiptLayout::english, 1, test::receiptScan(0)),
        test::makeReceipt(test::ReceiptLayout::gst, 2, test::receiptScan(2)),
    };
    for (const test::Receipt &receipt : receipts) {
        const QString path = home.path(receipt.name);
        ASSERT_TRUE(test::writeFile(path, receipt.jpeg));
        EXPECT_EQ(script({QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("path"), path}).exitCode, 0);
    }
    // Recognising a 600 dpi page under the sanitizers takes a while.
    ASSERT_TRUE(test::waitUntil(
        [&] { return home.logText().count(QStringLiteral("#import Import operation finished")) == receipts.size(); },
        3 * test::kGenerousDeadlineMs))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();

    test::Device device(package.url(), package.storage);
    QMap<QString, std::tuple<qint64, double, QString>> found; // by file name: day, total, currency
    EXPECT_TRUE(test::waitUntil([&] {
        device.round();
        found.clear();
        device.moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc)) {
                const QString name = QFileInfo(QUrl(document->urlString().value_or(QString())).toLocalFile()).fileName();
                if (!name.startsWith(QLatin1String("receipt-")))
                    continue;
                found.insert(name, {qint64(document->date().value_or(0)),
                                    document->gross() ? document->gross()->toDouble() : 0.0,
                                    document->currencyCode().value_or(QString())});
            }
        });
        return found.size() == receipts.size();
    })) << home.logText().toStdString();
    for (const test::Receipt &receipt : receipts) {
        SCOPED_TRACE(receipt.name.toStdString());
        const QDate day = receipt.truth.date;
        const std::tuple<qint64, double, QString> expected{day.year() * 10000 + day.month() * 100 + day.day(),
                                                           receipt.truth.total.toDouble(), receipt.truth.currency};
        EXPECT_EQ(found.value(receipt.name), expected);
    }
}

// An HTML file handed over becomes a document whose file is the page printed
// as PDF by the web engine, without falling back.
// The mail script's command waits for its import: a mail that came in ends
// it with status 0, one whose import failed with status 1 and the failed
// entry on standard error. A path given as a link says how a file is passed.
TEST_F(RunningProgram, AWaitingImportEndsWithTheImportsOutcome)
{
    const QByteArray pdf = test::pdfSaying(QStringLiteral("Invoice 4711"));
    const auto mailWith = [](const QByteArray &attachment) -> QByteArray {
        return QByteArray("Subject: =?UTF-8?B?UmVjaG51bmcgZsO=?= =?UTF-8?B?vHI=?=\r\n"
                          "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                          "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
                          "--b\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n")
               + attachment.toBase64() + "\r\n--b--\r\n";
    };
    const QStringList mailCommand{QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("mail"),
                                  QStringLiteral("--wait"), QStringLiteral("-")};
    const ProgramHome::Run good = script(mailCommand, mailWith(pdf));
    EXPECT_EQ(good.exitCode, 0) << good.errors.toStdString();
    EXPECT_TRUE(good.output.contains(QStringLiteral("type = mail;"))) << good.output.toStdString();

    const ProgramHome::Run cut = script(mailCommand, mailWith(pdf.left(pdf.size() / 2)));
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.errors, u"invoice.pdf: The PDF cannot be opened: it is damaged or incomplete\n"_s);
    EXPECT_TRUE(cut.output.isEmpty());

    const QString path = home.path(QStringLiteral("scan.pdf"));
    ASSERT_TRUE(test::writeFile(path, test::pdfSaying(QStringLiteral("Receipt 815"))));
    const ProgramHome::Run asLink = script({QStringLiteral("import"), QStringLiteral("--wait"), path});
    EXPECT_EQ(asLink.exitCode, 1);
    EXPECT_EQ(asLink.errors,
              u"scan.pdf: Data missing\nThe value was read as a link; --type path passes a file.\n"_s);
    const ProgramHome::Run asPath = script({QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("path"),
                                            QStringLiteral("--wait"), path});
    EXPECT_EQ(asPath.exitCode, 0) << asPath.errors.toStdString();
}

// The replace-file command gives a document the file it names: the export
// then shows the new file as the document's current one. A document or a
// file that does not exist is refused on standard error, with status 1,
// and leaves the document's file as it was.
TEST_F(RunningProgram, ReplaceFileGivesADocumentANewFile)
{
    // The bytes of docA's current file, as the export names it.
    const auto currentFile = [this]() -> QByteArray {
        const ProgramHome::Run all = script({QStringLiteral("export")});
        const QVariantList items =
            QJsonDocument::fromJson(all.output.toUtf8()).toVariant().toMap().value(u"items"_s).toList();
        for (const QVariant &item : items) {
            if (item.toMap().value(u"id"_s) != QVariant(u"docA"_s))
                continue;
            QFile file(item.toMap().value(u"asset"_s).toMap().value(u"path"_s).toString());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        return {};
    };
    const QByteArray before = currentFile();
    ASSERT_TRUE(before.contains("ticket")) << before.toStdString();

    const QString replacement = home.path(QStringLiteral("replacement.pdf"));
    ASSERT_TRUE(test::writeFile(replacement, test::pdfSaying(QStringLiteral("Replacement 77"))));
    const QString missing = home.path(QStringLiteral("missing.pdf"));
    const struct {
        QString name;
        QStringList arguments;
        QString errors;
    } refused[] = {
        {u"unknown document"_s, {u"--uid"_s, u"noSuchDoc"_s, replacement}, u"No receipt found with uid 'noSuchDoc'.\n"_s},
        {u"missing file"_s, {u"--uid"_s, u"docA"_s, missing},
         u"The file at '"_s + missing + u"' does not exist or is not readable by Kelvara.\n"_s},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name.toStdString());
        const ProgramHome::Run run = script(QStringList{u"replace-file"_s} + c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    }
    EXPECT_EQ(currentFile(), before);

    const ProgramHome::Run replaced = script({u"replace-file"_s, u"--uid"_s, u" docA "_s, replacement});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.errors.toStdString() << home.logText().toStdString();
    EXPECT_EQ(replaced.output, u"docA\n"_s);
    EXPECT_EQ(PdfTextExtractor(currentFile()).text(0).simplified(), u"Replacement 77"_s);
}

TEST_F(RunningProgram, HandedOverHtmlBecomesAPrintedPage)
{
    const QString html = home.path(QStringLiteral("order.html"));
    ASSERT_TRUE(test::writeFile(html, QByteArray("<html><body><h1>Order 8150</h1><p style=\"background:#fc0\">"
                                                 "Thank you for shopping with us</p></body></html>")));
    EXPECT_EQ(home.run({html}).exitCode, 0);
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().contains(QStringLiteral("#import Import operation finished")); }))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("mxWebToPDF: fallback"))) << home.logText().toStdString();

    std::optional<AssetInfo> asset;
    test::Device device(package.url(), package.storage);
    EXPECT_TRUE(test::waitUntil([&] {
        device.round();
        device.moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc)) {
                if (document->title() == QStringLiteral("order.html"))
                    asset = assetInfoFromAssetUrl(document->asset());
            }
        });
        return asset.has_value();
    })) << home.logText().toStdString();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->type, QStringLiteral("application/pdf"));
    QByteArray printed;
    QDirIterator files(package.url().toLocalFile() + QStringLiteral("/assets"), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext() && printed.isEmpty()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            == asset->checksum.toLatin1())
            printed = bytes;
    }
    ASSERT_FALSE(printed.isEmpty());
    const QString text = PdfTextExtractor(printed).text(0).simplified();
    EXPECT_EQ(text, QStringLiteral("Order 8150 Thank you for shopping with us"));
}

TEST(ProgramWithoutLibrary, ImportsWaitUntilALibraryOpens)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::Package package;
    ProgramHome home;
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationDidFinishLaunching"))) << home.logText().toStdString();
    const QString pdf = home.path(QStringLiteral("a.pdf"));
    QFile(pdf).open(QIODevice::WriteOnly);
    for (int i = 0; i < 3; ++i) {
        const ProgramHome::Run run =
            home.run({QStringLiteral("--script"), QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("path"), pdf});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.output.isEmpty());
    }
    EXPECT_EQ(home.logText().count(QStringLiteral("Script commands: Library not ready, queuing import from kelvara")), 3);

    EXPECT_EQ(home.run({package.url().toLocalFile()}).exitCode, 0);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Script commands: Processing 3 pending import(s)"))) << home.logText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return home.logText().count(QStringLiteral("#import Queued import.url ") + QUrl::fromLocalFile(pdf).toString()) == 3;
    }));
    // A mail piped in goes over at once as bytes.
    const ProgramHome::Run mail = home.run({QStringLiteral("--script"), QStringLiteral("import"), QStringLiteral("--type"),
                                            QStringLiteral("mail"), QStringLiteral("-")},
                                           "Subject: x\r\n\r\nbody");
    EXPECT_EQ(mail.exitCode, 0) << mail.errors.toStdString();
    EXPECT_TRUE(mail.output.contains(QStringLiteral("type = mail;")));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#import Queued import.data com.apple.mail.email 18 bytes")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// A flood of export calls with no library open: each is answered at once
// with the text, one alert is shown, and the program stays up.
TEST(ProgramWithoutLibrary, AFloodOfExportCallsIsAnsweredAtOnceWithOneAlert)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ProgramHome home;
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationDidFinishLaunching"))) << home.logText().toStdString();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationBus::kServiceName),
                                                       QString::fromLatin1(ApplicationBus::kObjectPath),
                                                       QString::fromLatin1(ApplicationBus::kScriptingInterface),
                                                       QStringLiteral("Export"));
    call << QVariantMap();
    // Each reply comes at once; the calls' time-out only allows for a slow
    // (sanitized, shared) machine working through the whole queue.
    constexpr int kCallTimeoutMs = 200000;
    QList<QDBusPendingCall> pending;
    for (int i = 0; i < 5000; ++i)
        pending.append(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs));
    const QString text =
        u"The script command needs an open library, and no library is open in Kelvara. Open a library and try again."_s;
    int answered = 0;
    for (QDBusPendingCall &reply : pending) {
        reply.waitForFinished();
        if (reply.reply().type() == QDBusMessage::ReplyMessage && reply.reply().arguments().value(0).toString() == text)
            ++answered;
    }
    EXPECT_EQ(answered, 5000);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#ui Error alert: ")));
    EXPECT_EQ(home.logText().count(QStringLiteral("#ui Error alert: ") + text), 1);
    EXPECT_TRUE(home.quit()) << home.logText().right(4000).toStdString();
}

// A program killed while it writes an export into the user's folder (the
// script's --file) leaves no temporary file there: the kill comes at the
// first sign of the write in the folder, and neither then nor after the
// next start is anything there but, at most, the whole export.
TEST(ProgramKilledWhileExporting, LeavesNoTemporaryFileInTheExportsFolder)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::Package package;
    {
        // Records for an export of some megabytes, whose write takes a while.
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            for (int i = 0; i < 400; ++i)
                DocumentSchema::mxCreateRecord(device.moc.get(), u"doc%1"_s.arg(i), u"Receipt %1"_s.arg(i))
                    ->setNotes(QString(8000, u'n'));
        });
    }
    ProgramHome home;
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    QProcess &program = home.start();
    ASSERT_TRUE(home.waitForLogLine(u"\u2192 ready"_s)) << home.logText().toStdString();
    const QString folder = home.path(u"Exports"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);

    QProcess exporter;
    exporter.setProcessEnvironment(home.environment());
    exporter.start(QStringLiteral(KELVARA_PROGRAM), {u"--script"_s, u"export"_s, u"--format"_s, u"plist"_s, u"--file"_s,
                                                    folder + u"/export-0001.plist"_s});
    pollfd event{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&event, 1, test::kGenerousDeadlineMs), 1) << home.logText().toStdString();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(test::kGenerousDeadlineMs));
    ASSERT_TRUE(exporter.waitForFinished(test::kGenerousDeadlineMs));
    ::close(watch);

    const auto leftInFolder = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const auto expectNothingButTheWholeExport = [&] {
        const QStringList left = leftInFolder();
        EXPECT_TRUE(left.isEmpty() || left == QStringList{u"export-0001.plist"_s}) << left.join(u' ').toStdString();
        if (left.contains(u"export-0001.plist"_s))
            EXPECT_TRUE(test::readFile(folder + u"/export-0001.plist"_s).trimmed().endsWith("</plist>"));
    };
    expectNothingButTheWholeExport();
    QFile::remove(home.logPath()); // the next start's log alone
    home.start();
    ASSERT_TRUE(home.waitForLogLine(u"#startup Startup sequence complete"_s)) << home.logText().toStdString();
    expectNothingButTheWholeExport();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
