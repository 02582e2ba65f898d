// Links and files handed to the program: the link dispatch, the sorting of
// opened files, share packages and the roads that import them.
#include "app/inbound/CustomURLRequest.h"
#include "app/inbound/InboundRequests.h"
#include "app/inbound/OpenedFiles.h"
#include "app/inbound/SharePackage.h"
#include "core/foundation/data/PropertyList.h"
#include "core/library/LibraryController.h"

#include "support/library/RecordingImportModule.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

QString writtenFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A share package with this Info.json and the files named.
QUrl makeSharePackage(const QString &folder, const QByteArray &info, const QStringList &files = {})
{
    const QString package = folder + QStringLiteral("/0SHARE.kelvara-package");
    writtenFile(package + QStringLiteral("/Info.json"), info);
    for (const QString &file : files)
        writtenFile(package + QStringLiteral("/Files/") + file);
    return QUrl::fromLocalFile(package);
}

TEST(CustomURL, EachHostAsksForItsRequest)
{
    // "SGVsbG8" is the URL-safe base64 of "Hello" without its padding.
    const auto importOf = [](const char *url) -> std::optional<QByteArray> {
        const CustomURLRequest request = customURLRequest(QUrl(QString::fromLatin1(url)));
        if (const auto *import = std::get_if<ImportContentRequest>(&request))
            return import->content;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(request)) << url;
        return std::nullopt;
    };
    EXPECT_EQ(importOf("kelvara://import?content=SGVsbG8"), QByteArray("Hello"));
    EXPECT_EQ(importOf("kelvara://import?content=-_-_"), QByteArray::fromHex("fbffbf"));
    EXPECT_EQ(importOf("kelvara://import?content=SGVsb"), std::nullopt); // 5 characters never decode
    EXPECT_EQ(importOf("kelvara://import?content=SG%20Vs"), std::nullopt);
    EXPECT_EQ(importOf("kelvara://import?body=x"), std::nullopt);
    EXPECT_EQ(importOf("kelvara://import?content=SGVsbG8&content"), std::nullopt); // a valueless item removes it

    const auto supportOf = [](const char *url) {
        const CustomURLRequest request = customURLRequest(QUrl(QString::fromLatin1(url)));
        EXPECT_TRUE(std::holds_alternative<SupportFormRequest>(request)) << url;
        return std::get_if<SupportFormRequest>(&request) ? *std::get_if<SupportFormRequest>(&request) : SupportFormRequest();
    };
    const SupportFormRequest withFalse = supportOf("kelvara2://support?body=Hi%20there&attachPrefs=false&threadId=t7&attachLogs=1");
    EXPECT_EQ(withFalse.body, QStringLiteral("Hi there"));
    EXPECT_TRUE(withFalse.includePreferences);
    EXPECT_EQ(withFalse.threadId, QStringLiteral("t7"));
    EXPECT_FALSE(supportOf("kelvara://support?attachPrefs").includePreferences);
    // The thread id goes into the request's subject: only a plain token is taken.
    const struct {
        const char *url;
        std::optional<QString> threadId;
    } threads[] = {
        {"kelvara://support?threadId=Ab-12-cd", QStringLiteral("Ab-12-cd")},
        {"kelvara://support?threadId=a%0ABcc:%20x@example.org", std::nullopt},
        {"kelvara://support?threadId=a%20b", std::nullopt},
        {"kelvara://support?threadId=%C3%A4", std::nullopt},
        {"kelvara://support?threadId=", std::nullopt},
        {"kelvara://support?threadId=1234567890123456789012345678901234567890123456789012345678901234", QStringLiteral("1234567890123456789012345678901234567890123456789012345678901234")},
        {"kelvara://support?threadId=12345678901234567890123456789012345678901234567890123456789012345", std::nullopt},
    };
    for (const auto &t : threads) {
        SCOPED_TRACE(t.url);
        EXPECT_EQ(supportOf(t.url).threadId, t.threadId);
    }

    const auto hostOf = [](const char *url) {
        const CustomURLRequest request = customURLRequest(QUrl(QString::fromLatin1(url)));
        return std::get<UnhandledHostRequest>(request).host;
    };
    EXPECT_EQ(hostOf("kelvara://settings?x=1"), QStringLiteral("settings"));
    EXPECT_EQ(hostOf("kelvara:import"), std::nullopt);

    EXPECT_TRUE(isOwnURLScheme(QUrl(QStringLiteral("kelvara-sync://x"))));
    EXPECT_FALSE(isOwnURLScheme(QUrl(QStringLiteral("kelvara3://x"))));
    EXPECT_FALSE(isOwnURLScheme(QUrl(QStringLiteral("/tmp/a.pdf"))));
}

TEST(OpenedFiles, PathsAreSortedIntoLibrariesAndFiles)
{
    QTemporaryDir folder;
    test::Package library;
    const QString folderLibrary = folder.filePath(QStringLiteral("Plain"));
    QDir().mkpath(folderLibrary + QStringLiteral("/transactions"));
    const QString pdf = writtenFile(folder.filePath(QStringLiteral("a.pdf")));
    const QString moved = writtenFile(folder.filePath(QStringLiteral("KelvaraMove-b.pdf")));
    const QString share = makeSharePackage(folder.path(), "{}").toLocalFile();

    const SortedOpenedFiles sorted = openDroppedFiles({pdf, library.url().toLocalFile(), share, folderLibrary});
    EXPECT_EQ(sorted.libraries, (QList<QUrl>{library.url(), QUrl::fromLocalFile(folderLibrary)}));
    EXPECT_EQ(sorted.files, (QList<QUrl>{QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(share)}));
    EXPECT_FALSE(sorted.display); // the share package keeps the window back
    EXPECT_TRUE(openDroppedFiles({pdf}).display);
    EXPECT_FALSE(openDroppedFiles({pdf, moved}).display);

    // Imported: the package is read, the rest goes over in one call, and
    // the move marker marks the whole session.
    test::RecordingImportModule module;
    auto session = std::make_shared<MVImportSession>();
    importOpenedFiles({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(share), QUrl::fromLocalFile(moved)}, session, &module);
    EXPECT_EQ(module.calls, (QStringList{QStringLiteral("files ") + pdf, QStringLiteral("files ") + moved}));
    EXPECT_TRUE(session->deleteAfterImport);
    EXPECT_TRUE(module.completionsFor.isEmpty()) << "the files' run reports";

    // A package alone ends its run with the report, which names a file the
    // package lists and does not hold.
    const QString listing = makeSharePackage(folder.filePath(QStringLiteral("s")), R"({"files":[{"filename":"gone.pdf"}]})")
                                .toLocalFile();
    auto alone = std::make_shared<MVImportSession>();
    importOpenedFiles({QUrl::fromLocalFile(listing)}, alone, &module);
    EXPECT_EQ(module.calls.last(), QStringLiteral("item %1 source=- title=-")
                                       .arg(QUrl::fromLocalFile(listing + QStringLiteral("/Files/gone.pdf")).toString()));
    EXPECT_EQ(module.completionsFor, QList<LibraryImportModule::Session>{alone});
    module.queue.waitUntilAllOperationsAreFinished();
}

TEST(SharePackage, InfoJsonIsReadAsTheShareProgramWritesIt)
{
    QTemporaryDir folder;
    const QUrl package = QUrl::fromLocalFile(folder.filePath(QStringLiteral("p.kelvara-package")));
    const QString files = package.toLocalFile() + QStringLiteral("/Files/");
    const std::optional<SharePackageInfo> info = SharePackage::parse(R"({
        "note": "for the tax office", "extra": 1,
        "files": [
            {"filename": "a.pdf", "url": "https://shop.example/a", "title": "Receipt", "name": "a"},
            {"filename": "b.pdf", "name": "Invoice"},
            {"url": "https://example.org/page", "title": "Page"},
            {"title": "nothing to import"},
            {"filename": "../escape.pdf"}, {"filename": "/etc/passwd"}, {"filename": "sub/c.pdf"},
            {"filename": ".."}, {"filename": ""}
        ]})",
                                                                     package);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->keys, (QStringList{u"extra"_s, u"files"_s, u"note"_s}));
    EXPECT_EQ(info->note, QStringLiteral("for the tax office"));
    EXPECT_EQ(info->items,
              (QList<SharePackageItem>{
                  {QUrl::fromLocalFile(files + QStringLiteral("a.pdf")), QStringLiteral("https://shop.example/a"), QStringLiteral("Receipt")},
                  {QUrl::fromLocalFile(files + QStringLiteral("b.pdf")), std::nullopt, QStringLiteral("Invoice")},
                  {QUrl(QStringLiteral("https://example.org/page")), std::nullopt, QStringLiteral("Page")},
              }));

    EXPECT_FALSE(SharePackage::parse("[{\"filename\":\"a.pdf\"}]", package));
    EXPECT_FALSE(SharePackage::parse("{\"note\": ", package));
    const std::optional<SharePackageInfo> emptyNote = SharePackage::parse(R"({"note": "", "files": "a.pdf"})", package);
    ASSERT_TRUE(emptyNote);
    EXPECT_FALSE(emptyNote->note);
    EXPECT_FALSE(emptyNote->hasFiles);
}

TEST(SharePackage, ImportSetsTheNoteAndLeavesThePackageAsItWas)
{
    QTemporaryDir folder;
    const QUrl package = makeSharePackage(folder.path(), R"({"note":"trip","files":[{"filename":"a.pdf"},{"filename":"l.pdf"}]})",
                                          {QStringLiteral("a.pdf")});
    // A link inside the package is never followed.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), package.toLocalFile() + QStringLiteral("/Files/l.pdf")));
    test::RecordingImportModule module;
    auto session = std::make_shared<MVImportSession>();
    session->notes = QStringLiteral("before");
    test::LogRecorder log;
    handlePackageImport(package, session, &module);
    EXPECT_EQ(session->notes, QStringLiteral("trip"));
    EXPECT_EQ(module.calls, QStringList{QStringLiteral("item %1 source=- title=-").arg(
                                package.toString() + QStringLiteral("/Files/a.pdf"))});
    EXPECT_TRUE(QFile::exists(package.toLocalFile() + QStringLiteral("/Info.json")));
    EXPECT_TRUE(QFile::exists(package.toLocalFile() + QStringLiteral("/Files/a.pdf")));

    // Broken packages: one user-facing line each, nothing imported.
    const QUrl list = makeSharePackage(folder.filePath(QStringLiteral("l")), "[]");
    const QUrl noFiles = makeSharePackage(folder.filePath(QStringLiteral("n")), "{\"note\":\"x\"}");
    const QUrl linked = QUrl::fromLocalFile(folder.filePath(QStringLiteral("k/1.kelvara-package")));
    QDir().mkpath(linked.toLocalFile());
    ASSERT_TRUE(QFile::link(package.toLocalFile() + QStringLiteral("/Info.json"), linked.toLocalFile() + QStringLiteral("/Info.json")));
    for (const QUrl &broken : {list, noFiles, linked})
        handlePackageImport(broken, session, &module);
    EXPECT_EQ(module.calls.size(), 1);
    const QStringList notes = log.messages(MxLogLevel_userWarn);
    EXPECT_EQ(notes.filter(QStringLiteral("No Info.json found in package ")).size(), 2);
    EXPECT_EQ(notes.filter(QStringLiteral("No 'files' array in package ")).size(), 1);
}

TEST(SharePackage, LinksAreOnlyWebAddressesAndFilesOnlyRegularFiles)
{
    QTemporaryDir folder;
    const QUrl package = QUrl::fromLocalFile(folder.filePath(QStringLiteral("p.kelvara-package")));
    const struct {
        QString entry;
        std::optional<SharePackageItem> item;
    } cases[] = {
        {uR"j({"url": "https://example.org/a"})j"_s, SharePackageItem{QUrl(u"https://example.org/a"_s), std::nullopt, std::nullopt}},
        {uR"j({"url": "HTTP://Example.org/b", "name": "B"})j"_s, SharePackageItem{QUrl(u"http://example.org/b"_s), std::nullopt, u"B"_s}},
        {uR"j({"url": "file:///etc/passwd"})j"_s, std::nullopt},
        {uR"j({"url": "FILE:///etc/passwd"})j"_s, std::nullopt},
        {uR"j({"url": "javascript:alert(1)"})j"_s, std::nullopt},
        {uR"j({"url": "data:application/pdf;base64,JVBERi0"})j"_s, std::nullopt},
        {uR"j({"url": "/etc/passwd"})j"_s, std::nullopt},
        {uR"j({"url": "http:///etc/passwd"})j"_s, std::nullopt},
        {uR"j({"url": "kelvara://import?content=JVBERi0"})j"_s, std::nullopt},
        // A name starting with ":" stays inside "Files".
        {uR"j({"filename": ":x.pdf"})j"_s,
         SharePackageItem{QUrl::fromLocalFile(package.toLocalFile() + u"/Files/:x.pdf"_s), std::nullopt, std::nullopt}},
        // With a file, the address is only the text of the source.
        {uR"j({"filename": "a.pdf", "url": "file:///etc/passwd"})j"_s,
         SharePackageItem{QUrl::fromLocalFile(package.toLocalFile() + u"/Files/a.pdf"_s), u"file:///etc/passwd"_s, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const std::optional<SharePackageInfo> info =
            SharePackage::parse((u"{\"files\": ["_s + c.entry + u"]}"_s).toUtf8(), package);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->items, c.item ? QList<SharePackageItem>{*c.item} : QList<SharePackageItem>{});
    }

    // On disk: a FIFO, a folder and a linked "Files" are no files to import;
    // a FIFO as Info.json is refused without blocking.
    const QUrl onDisk = makeSharePackage(folder.filePath(u"d"_s),
                                         R"({"files":[{"filename":"fifo"},{"filename":"dir"},{"filename":"a.pdf"}]})",
                                         {u"a.pdf"_s});
    const QString files = onDisk.toLocalFile() + u"/Files/"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(files + u"fifo"_s).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(files + u"dir"_s));
    test::RecordingImportModule module;
    auto session = std::make_shared<MVImportSession>();
    handlePackageImport(onDisk, session, &module);
    EXPECT_EQ(module.calls, QStringList{u"item %1 source=- title=-"_s.arg(QUrl::fromLocalFile(files + u"a.pdf"_s).toString())});

    const QUrl linkedFiles = makeSharePackage(folder.filePath(u"e"_s), R"({"files":[{"filename":"a.pdf"}]})");
    ASSERT_TRUE(QFile::link(files, linkedFiles.toLocalFile() + u"/Files"_s));
    const QString fifoInfo = folder.filePath(u"f/0F.kelvara-package"_s);
    ASSERT_TRUE(QDir().mkpath(fifoInfo));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoInfo + u"/Info.json"_s).constData(), 0600), 0);
    test::LogRecorder log;
    for (const QUrl &hostile : {linkedFiles, QUrl::fromLocalFile(fifoInfo)})
        handlePackageImport(hostile, session, &module);
    EXPECT_EQ(module.calls.size(), 1);
    EXPECT_EQ(log.messages(MxLogLevel_userWarn).filter(u"No Info.json found in package "_s).size(), 1);
}

// What another program may leave as a share package, on disk: each row is
// refused with its message (or, where the row says so, imported from inside
// the package), and nothing outside the package is read or written.
TEST(SharePackage, HostilePackagesAreRefusedWhereTheyStand)
{
    enum class Outcome { imported, skipped, noInfo };
    const QByteArray oneFile = R"({"files":[{"filename":"a.pdf"}]})";
    const struct
    {
        const char *name;
        QByteArray info;
        std::function<void(const QString &package, const QString &outside)> prepare;
        Outcome outcome;
        const char *warning; // logged for the refusal
    } rows[] = {
        {"the package is a file", oneFile,
         [](const QString &package, const QString &) {
             ASSERT_TRUE(QDir(package).removeRecursively());
             writtenFile(package, "{}");
         },
         Outcome::noInfo, "No Info.json found in package "},
        {"the package is a link", oneFile,
         [](const QString &package, const QString &outside) {
             ASSERT_TRUE(QDir().rename(package, outside + u"/linked.kelvara-package"_s));
             ASSERT_TRUE(QFile::link(outside + u"/linked.kelvara-package"_s, package));
         },
         Outcome::noInfo, "#files Refused "},
        {"Info.json is a link", oneFile,
         [](const QString &package, const QString &outside) {
             ASSERT_TRUE(QFile::rename(package + u"/Info.json"_s, outside + u"/Info.json"_s));
             ASSERT_TRUE(QFile::link(outside + u"/Info.json"_s, package + u"/Info.json"_s));
         },
         Outcome::noInfo, "#files Refused "},
        {"Info.json is a FIFO", oneFile,
         [](const QString &package, const QString &) {
             ASSERT_TRUE(QFile::remove(package + u"/Info.json"_s));
             ASSERT_EQ(::mkfifo(QFile::encodeName(package + u"/Info.json"_s).constData(), 0600), 0);
         },
         Outcome::noInfo, "#files Refused "},
        {"Files is a link", oneFile,
         [](const QString &package, const QString &outside) {
             ASSERT_TRUE(QDir().rename(package + u"/Files"_s, outside + u"/Files"_s));
             ASSERT_TRUE(QFile::link(outside + u"/Files"_s, package + u"/Files"_s));
         },
         Outcome::skipped, "#open Skipping share package entry that is no regular file: a.pdf"},
        {"a file is a link", oneFile,
         [](const QString &package, const QString &outside) {
             ASSERT_TRUE(QFile::remove(package + u"/Files/a.pdf"_s));
             ASSERT_TRUE(QFile::link(outside + u"/secret"_s, package + u"/Files/a.pdf"_s));
         },
         Outcome::skipped, "#open Skipping share package entry that is no regular file: a.pdf"},
        {"a file is a FIFO", oneFile,
         [](const QString &package, const QString &) {
             ASSERT_TRUE(QFile::remove(package + u"/Files/a.pdf"_s));
             ASSERT_EQ(::mkfifo(QFile::encodeName(package + u"/Files/a.pdf"_s).constData(), 0600), 0);
         },
         Outcome::skipped, "#open Skipping share package entry that is no regular file: a.pdf"},
        {"a name with \"..\"", R"({"files":[{"filename":".."}]})", {}, Outcome::skipped,
         "#open Skipping share package file outside its folder: .."},
        {"a name with \"/\"", R"({"files":[{"filename":"../../secret"}]})", {}, Outcome::skipped,
         "#open Skipping share package file outside its folder: ../../secret"},
        {"a name with a leading \":\"", R"({"files":[{"filename":":a.pdf"}]})",
         [](const QString &package, const QString &) { writtenFile(package + u"/Files/:a.pdf"_s); },
         Outcome::imported, nullptr},
        {"a link that is no web address", R"({"files":[{"url":"file:///etc/passwd"}]})", {}, Outcome::skipped,
         "#open Skipping share package link that is no web address: file:///etc/passwd"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        QTemporaryDir outside;
        writtenFile(outside.filePath(u"secret"_s), "private");
        const QUrl package = makeSharePackage(folder.path(), row.info, {u"a.pdf"_s});
        if (row.prepare)
            row.prepare(package.toLocalFile(), outside.path());
        const auto listing = [](const QString &path) {
            return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        };
        const QStringList around = listing(folder.path());
        const QStringList outsideBefore = listing(outside.path());

        test::RecordingImportModule module;
        test::LogRecorder log;
        const int handed = handlePackageImport(package, std::make_shared<MVImportSession>(), &module);

        EXPECT_EQ(handed, row.outcome == Outcome::imported ? 1 : 0);
        EXPECT_EQ(log.messages(MxLogLevel_userWarn).filter(u"No Info.json found in package "_s).size(),
                  row.outcome == Outcome::noInfo ? 1 : 0);
        if (row.outcome == Outcome::imported) {
            EXPECT_EQ(module.calls, QStringList{u"item %1 source=- title=-"_s.arg(
                                        QUrl::fromLocalFile(package.toLocalFile() + u"/Files/:a.pdf"_s).toString())});
        }
        if (row.warning) {
            QStringList all = log.messages(MxLogLevel_warning) + log.messages(MxLogLevel_userWarn);
            EXPECT_EQ(all.filter(QRegularExpression(u"^"_s + QRegularExpression::escape(QString::fromUtf8(row.warning)))).size(), 1)
                << all.join(u'\n').toStdString();
        }
        EXPECT_EQ(listing(folder.path()), around);
        EXPECT_EQ(listing(outside.path()), outsideBefore);
        EXPECT_EQ(test::readFile(outside.filePath(u"secret"_s)), "private");
    }
}

TEST(SharePackage, AGrandTotalExportIsHandedOverOnlyAsAnArray)
{
    QTemporaryDir folder;
    const QVariantList invoices{QVariantMap{{u"number"_s, u"R-1"_s}}, QVariantMap{{u"number"_s, u"R-2"_s}}};
    const QString exported = writtenFile(folder.filePath(u"invoices.plist"_s), PropertyList::write(invoices).value());
    const QString single = writtenFile(folder.filePath(u"one.plist"_s), PropertyList::write(invoices.first()).value());
    const QString broken = writtenFile(folder.filePath(u"broken.plist"_s), "<plist><array><dict>");

    test::RecordingImportModule module;
    test::LogRecorder log;
    for (const QString &path : {exported, single, broken})
        handleGrandTotalImport(QUrl::fromLocalFile(path), &module);
    EXPECT_EQ(module.calls, QStringList{u"grandtotal 2"_s});
    const QStringList failures = log.messages(MxLogLevel_userWarn);
    ASSERT_EQ(failures.size(), 2);
    for (const QString &failure : failures)
        EXPECT_TRUE(failure.startsWith(u"Failed to import from GrandTotal via "_s)) << failure.toStdString();
}

TEST(InboundRequests, TheFirstOwnLinkWinsAndOtherHostsAreLogged)
{
    LibraryController controller{LibraryServices()};
    QList<SupportFormRequest> forms;
    int openings = 0;
    InboundRequests::Hooks hooks;
    hooks.showSupportForm = [&forms](const SupportFormRequest &request) { forms.append(request); };
    hooks.openDefaultDocumentAndDisplay = [&openings](bool, std::function<void()>) { ++openings; };
    InboundRequests inbound(controller, hooks);
    test::LogRecorder log;

    inbound.openURLs({QUrl(QStringLiteral("https://example.org")), QUrl(QStringLiteral("kelvara://support?body=help")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(forms[0].body, QStringLiteral("help"));
    EXPECT_EQ(openings, 0); // the PDF after the link is dropped
    EXPECT_TRUE(log.contains(QStringLiteral("#open application openURLs count=3")));

    inbound.openURLs({QUrl(QStringLiteral("kelvara://settings"))});
    inbound.openURLs({QUrl(QStringLiteral("kelvara:"))});
    inbound.openURLs({QUrl(QStringLiteral("https://example.org"))}); // a web link alone does nothing
    EXPECT_EQ(log.warnings(), (QStringList{QStringLiteral("Unhandled custom URL scheme host: settings"),
                                           QStringLiteral("Unhandled custom URL scheme host: nil")}));
    EXPECT_FALSE(inbound.openFileWithoutUI(QStringLiteral("/tmp/a.pdf"), false));
    EXPECT_EQ(openings, 0);
    EXPECT_TRUE(inbound.openFile(QStringLiteral("/tmp/a.pdf")));
    EXPECT_EQ(openings, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("#open FILENAMES [\"/tmp/a.pdf\"]")));
}

} // namespace
} // namespace kelvara
