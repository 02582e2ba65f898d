#include "share/AppOpener.h"
#include "share/MxLog.h"
#include "share/ShareArguments.h"
#include "share/ShareSender.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace kelvara {
namespace {

using test::readFile;
using test::writeFile;

ShareAttachment fileOf(const QStringList &types, const QString &path = {})
{
    ShareAttachment attachment;
    attachment.typeIdentifiers = types;
    attachment.filePath = path;
    return attachment;
}

ShareAttachment linkOf(const QVariant &value)
{
    ShareAttachment attachment;
    attachment.typeIdentifiers = {ShareAttachment::kLinkType};
    attachment.link = value;
    return attachment;
}

QJsonObject manifestOf(const QString &package)
{
    return QJsonDocument::fromJson(readFile(package + QStringLiteral("/Info.json"))).object();
}

TEST(SlotBuilder, SortsAttachmentsByTheFirstRuleThatFits)
{
    const struct
    {
        const char *types; // separated by ","
        const char *identifier; // empty: no slot
        const char *extension;
    } cases[] = {
        {"application/pdf", "application/pdf", "pdf"},
        {"image/png,application/pdf", "application/pdf", "pdf"}, // an image that is a PDF too
        {"message/rfc822", "message/rfc822", "eml"},
        {"message/x-emlx", "message/x-emlx", "emlx"},
        {"image/png", "image/png", "png"},
        {"image/jpeg", "image/jpeg", "jpg"},
        {"image/x-unknown-kind", "image/x-unknown-kind", "tiff"},
        {"text/plain", "", ""},
        {"", "", ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.types);
        const QStringList types = QString::fromUtf8(row.types).split(u',', Qt::SkipEmptyParts);
        const QList<ShareSlot> slots = SlotBuilder::build({ShareItem{std::nullopt, {fileOf(types)}}});
        if (!*row.identifier) {
            EXPECT_TRUE(slots.isEmpty());
            continue;
        }
        ASSERT_EQ(slots.size(), 1);
        EXPECT_EQ(slots[0].fileIdentifier, QString::fromUtf8(row.identifier));
        EXPECT_EQ(slots[0].fileExtension, QString::fromUtf8(row.extension));
        EXPECT_EQ(slots[0].key.size(), 26);
    }
}

TEST(SlotBuilder, PairsALinkOnlyWithAnItemsSingleFileAndNamesWhatIsNotSent)
{
    const ShareAttachment pdf = fileOf({QStringLiteral("application/pdf")});
    const ShareAttachment text = fileOf({QStringLiteral("text/plain")});
    const ShareAttachment link = linkOf(QUrl(QStringLiteral("https://example.com/a")));
    const struct
    {
        const char *name;
        QList<ShareAttachment> attachments;
        int slots;
        bool linked;
        int unsent;
    } cases[] = {
        {"one file, one link", {link, pdf}, 1, true, 0},
        {"two files, one link", {pdf, link, pdf}, 2, false, 1},
        {"one file, two links", {pdf, link, link}, 1, false, 2},
        {"a link alone", {link}, 0, false, 1},
        {"a text file and a link", {text, link}, 0, false, 2},
        {"nothing", {}, 0, false, 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const SharePlan plan = SlotBuilder::plan({ShareItem{QStringLiteral("T"), row.attachments}});
        ASSERT_EQ(plan.slots.size(), row.slots);
        for (const ShareSlot &slot : plan.slots)
            EXPECT_EQ(slot.link.has_value(), row.linked);
        EXPECT_EQ(plan.unsent.size(), row.unsent);
    }
    const QList<ShareSlot> two = SlotBuilder::build(
        {ShareItem{QStringLiteral("first"), {pdf}}, ShareItem{QStringLiteral("second"), {pdf}}});
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].title, QStringLiteral("first"));
    EXPECT_EQ(two[1].title, QStringLiteral("second"));
    EXPECT_NE(two[0].key, two[1].key);
}

TEST(ShareArguments, TypesFilesByContentAndNameAndTakesWebAddressesAsLinks)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("Invoice 7.pdf")), "%PDF-1.4\n%%EOF\n");
    writeFile(folder.filePath(QStringLiteral("m.emlx")), "12\nFrom: a\n");
    const QList<ShareItem> items = shareItemsFromArguments(
        {QStringLiteral("Invoice 7.pdf"), QUrl::fromLocalFile(folder.filePath(QStringLiteral("m.emlx"))).toString(),
         QStringLiteral("https://example.com/x?y=1"), QStringLiteral("mailto:a@b.de")},
        folder.path());
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].attachments[0].filePath, folder.filePath(QStringLiteral("Invoice 7.pdf")));
    EXPECT_EQ(items[0].attachments[0].typeIdentifiers.value(0), QStringLiteral("application/pdf"));
    EXPECT_EQ(items[0].attachments[0].suggestedName, QStringLiteral("Invoice 7"));
    EXPECT_EQ(items[1].attachments[0].typeIdentifiers, QStringList{SlotBuilder::kEmlxType});
    EXPECT_EQ(items[2].attachments[0].link.toUrl(), QUrl(QStringLiteral("https://example.com/x?y=1")));
    EXPECT_TRUE(SlotBuilder::build({items[3]}).isEmpty());
}

// Each argument is an item of its own, so a link could never travel with a
// file: a single file and a single link given together are one item, whose
// slot carries the link. Any other link stays apart and is not sent.
TEST(ShareArguments, ASingleFileAndASingleLinkAreOneItem)
{
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.pdf")), b = folder.filePath(QStringLiteral("b.pdf"));
    writeFile(a, "%PDF-1.4\n%%EOF\n");
    writeFile(b, "%PDF-1.4\n%%EOF\n");
    const QString link = QStringLiteral("https://example.invalid/invoice/77");
    const struct
    {
        const char *name;
        QStringList arguments;
        int items, slots, linked, unsent;
    } rows[] = {
        {"a link, then a file", {link, a}, 1, 1, 1, 0},
        {"a file, then a link", {a, link}, 1, 1, 1, 0},
        {"two files and a link", {a, b, link}, 3, 2, 0, 1},
        {"a file and two links", {a, link, link}, 3, 1, 0, 2},
        {"a link alone", {link}, 1, 0, 0, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<ShareItem> items = shareItemsFromArguments(row.arguments, folder.path());
        EXPECT_EQ(items.size(), row.items);
        const SharePlan plan = SlotBuilder::plan(items);
        ASSERT_EQ(plan.slots.size(), row.slots);
        EXPECT_EQ(std::count_if(plan.slots.cbegin(), plan.slots.cend(), [](const ShareSlot &slot) { return slot.link.has_value(); }),
                  row.linked);
        EXPECT_EQ(plan.unsent.size(), row.unsent);
    }
}

class ShareSender : public ::testing::Test
{
protected:
    QTemporaryDir sources;
    QTemporaryDir base;

    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(ShareSender, WritesTheFilesAndTheManifestOfPdfMailImageAndLinkArguments)
{
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<<>>endobj\n%%EOF\n";
    const QByteArray mail = "From: shop@example.com\nSubject: Receipt\n\nThanks\n";
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const QList<ShareItem> items = shareItemsFromArguments(
        {source(QStringLiteral("a.pdf"), pdf), source(QStringLiteral("b.eml"), mail),
         source(QStringLiteral("c.png"), png), QStringLiteral("https://example.com/receipt")},
        sources.path());
    const Result<QString> package =
        kelvara::ShareSender::writePackage(items, QStringLiteral("For the tax office"), base.path());
    ASSERT_TRUE(package);

    const QFileInfo packageInfo(package.value());
    EXPECT_TRUE(packageInfo.fileName().endsWith(QStringLiteral(".kelvara-package")));
    EXPECT_EQ(packageInfo.fileName().size(), 26 + 16);
    EXPECT_EQ(QFileInfo(packageInfo.path()).path(), base.path());
    EXPECT_EQ(QFileInfo(packageInfo.path()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
              QFile::Permissions());

    const QByteArray text = readFile(package.value() + QStringLiteral("/Info.json"));
    EXPECT_LT(text.indexOf("\"files\""), text.indexOf("\"note\"")) << text.constData();
    EXPECT_LT(text.indexOf("\"filename\""), text.indexOf("\"name\"")) << text.constData();
    EXPECT_TRUE(text.contains("\n")) << "pretty-printed";
    const QJsonObject manifest = manifestOf(package.value());
    EXPECT_EQ(manifest.value(QStringLiteral("note")).toString(), QStringLiteral("For the tax office"));
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 3) << "the link alone gives no entry";
    const struct
    {
        const char *name;
        const char *extension;
        QByteArray bytes;
    } expected[] = {{"a", "pdf", pdf}, {"b", "eml", mail}, {"c", "png", png}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject entry = files[i].toObject();
        EXPECT_EQ(entry.keys(), (QStringList{QStringLiteral("filename"), QStringLiteral("name")}));
        EXPECT_EQ(entry.value(QStringLiteral("name")).toString(), QString::fromUtf8(expected[i].name));
        const QString stored = entry.value(QStringLiteral("filename")).toString();
        const QString extension = QString::fromUtf8(expected[i].extension);
        EXPECT_EQ(stored.size(), 26 + 1 + extension.size());
        EXPECT_TRUE(stored.endsWith(u'.' + extension));
        EXPECT_EQ(readFile(package.value() + QStringLiteral("/Files/") + stored), expected[i].bytes);
    }
    EXPECT_EQ(QDir(package.value() + QStringLiteral("/Files")).entryList(QDir::Files).size(), 3);
}

TEST_F(ShareSender, KeepsOnlyWebLinksAndWritesTheNoteAndTitleEvenWhenEmpty)
{
    const QString pdf = source(QStringLiteral("a.pdf"), "%PDF-1.4\n");
    const struct
    {
        QVariant link;
        const char *url; // empty: no "url"
    } cases[] = {
        {QUrl(QStringLiteral("https://shop.example/o/1")), "https://shop.example/o/1"},
        {QStringLiteral("https://text.example/2"), "https://text.example/2"},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/x")), ""},
        {QStringLiteral("ftp://example.com/x"), ""},
        {QVariant(), ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.link.toString().toStdString());
        const Result<QString> package = kelvara::ShareSender::writePackage(
            {ShareItem{QString(), {fileOf({QStringLiteral("application/pdf")}, pdf), linkOf(row.link)}}}, std::nullopt,
            base.path());
        ASSERT_TRUE(package);
        const QJsonObject manifest = manifestOf(package.value());
        EXPECT_EQ(manifest.value(QStringLiteral("note")), QJsonValue(QString()));
        const QJsonObject entry = manifest.value(QStringLiteral("files")).toArray().at(0).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("title")), QJsonValue(QString()));
        EXPECT_EQ(entry.contains(QStringLiteral("url")), *row.url != 0);
        EXPECT_EQ(entry.value(QStringLiteral("url")).toString(), QString::fromUtf8(row.url));
    }
}

TEST_F(ShareSender, AFileThatCannotBeReadIsLeftOutAndThePackageStillWritten)
{
    const ShareItem gone{std::nullopt, {fileOf({QStringLiteral("application/pdf")}, sources.filePath(QStringLiteral("gone.pdf")))}};
    const ShareItem folder{std::nullopt, {fileOf({QStringLiteral("application/pdf")}, sources.path())}};
    const ShareItem readable{std::nullopt, {fileOf({QStringLiteral("application/pdf")}, source(QStringLiteral("a.pdf"), "%PDF-1.4\n"))}};
    test::LogRecorder recorder;
    const Result<QString> package = kelvara::ShareSender::writePackage({gone, folder, readable}, QStringLiteral("n"), base.path());
    ASSERT_TRUE(package);
    const QJsonObject manifest = manifestOf(package.value());
    EXPECT_EQ(manifest.value(QStringLiteral("files")).toArray().size(), 1);
    EXPECT_EQ(manifest.value(QStringLiteral("note")).toString(), QStringLiteral("n"));
    EXPECT_EQ(recorder.messages(MxLogLevel_warning).size(), 1);
    ASSERT_EQ(recorder.messages(MxLogLevel_error).size(), 1);
    EXPECT_TRUE(recorder.messages(MxLogLevel_error)[0].startsWith(QStringLiteral("ShareExtension: copy failed for slot ")));

    // When none of them can be read, nothing would be handed over: the
    // package fails and is removed.
    QTemporaryDir otherBase;
    const Result<QString> none = kelvara::ShareSender::writePackage({gone, folder}, QStringLiteral("n"), otherBase.path());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, QStringLiteral("None of the files could be read."));
    EXPECT_EQ(QDir(otherBase.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// A Send that would hand over no file (the link of an item without its
// single file, a file of a kind the program does not take) writes nothing
// and says why, instead of handing over an empty package.
TEST_F(ShareSender, NothingToSendWritesNothingAndSaysWhy)
{
    const QString text = source(QStringLiteral("notes.txt"), "plain words\n");
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *reason;
    } rows[] = {
        {"a link alone", {QStringLiteral("https://example.invalid/invoice/77")},
         "A link is sent only together with a single file."},
        {"two links", {QStringLiteral("https://example.invalid/1"), QStringLiteral("https://example.invalid/2")},
         "A link is sent only together with a single file."},
        {"a text file", {text}, "There is nothing Kelvara takes: it takes PDFs, mail messages and images."},
        {"a text file with a link", {text, QStringLiteral("https://example.invalid/1")},
         "A link is sent only together with a single file."},
        {"nothing", {}, "There is nothing Kelvara takes: it takes PDFs, mail messages and images."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QString> package = kelvara::ShareSender::writePackage(
            shareItemsFromArguments(row.arguments, sources.path()), QStringLiteral("note"), base.path());
        ASSERT_FALSE(package.ok());
        EXPECT_EQ(package.error().message, QString::fromUtf8(row.reason));
        EXPECT_EQ(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

// While it lives, no file of this process may grow beyond `bytes`; a write
// beyond fails (EFBIG) as on a full disk, instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_before), 0);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_before.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(ShareSender, APackageThatCannotBeWrittenFailsAndIsRemoved)
{
    const QString pdf = source(QStringLiteral("a.pdf"), "%PDF-1.4\n" + QByteArray(500, 'x'));
    const struct
    {
        const char *name;
        rlim_t limit;
        const char *reason;
    } rows[] = {
        {"Info.json cannot be written", 1000, "Info.json could not be written: "},
        {"the copy of a file cannot be written", 100, "a.pdf could not be copied into the package: "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<ShareItem> items{ShareItem{std::nullopt, {fileOf({QStringLiteral("application/pdf")}, pdf)}}};
        const QString note(2000, u'n'); // Info.json is larger than the limit, the file is not
        Result<QString> package = QString();
        {
            const FileSizeLimit limit(row.limit);
            package = kelvara::ShareSender::writePackage(items, note, base.path());
        }
        ASSERT_FALSE(package.ok());
        EXPECT_TRUE(package.error().message.startsWith(QString::fromLatin1(row.reason)))
            << package.error().message.toStdString();
        EXPECT_EQ(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << "nothing is left to hand over";
    }
    // Without the limit the same package is written.
    EXPECT_TRUE(kelvara::ShareSender::writePackage(
                    {ShareItem{std::nullopt, {fileOf({QStringLiteral("application/pdf")}, pdf)}}}, QString(2000, u'n'),
                    base.path())
                    .ok());
}

TEST(AppOpener, TheProgramsIdIsTheShareProgramsWithoutItsLastPart)
{
    EXPECT_EQ(AppOpener::appIdentifier(QStringLiteral("a.b.c")), QStringLiteral("a.b"));
    EXPECT_EQ(AppOpener::appIdentifier(QStringLiteral("single")), QString());
    EXPECT_EQ(AppOpener::findDesktopEntry(QString()), QString());
    // The id names the program's own desktop entry, letter case included.
    const QString program = AppOpener::appIdentifier(MxLog::shareBundleInfo().value(QStringLiteral("CFBundleIdentifier")).toString());
    EXPECT_EQ(program, QStringLiteral("de.morvane.Kelvara"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(KELVARA_DESKTOP_RESOURCES "/") + program + QStringLiteral(".desktop")));
}

TEST(AppOpener, StartsTheProgramOfTheDesktopEntryWithThePackage)
{
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QTemporaryDir folder;
    const QString received = folder.filePath(QStringLiteral("received"));
    const QString program = folder.filePath(QStringLiteral("fake kelvara"));
    writeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(received).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = applications + QStringLiteral("/de.morvane.Kelvara.desktop");
    const QString package = folder.filePath(QStringLiteral("X.kelvara-package"));
    const struct
    {
        const char *field;
        QString argument;
    } cases[] = {{"%U", QUrl::fromLocalFile(package).toString()}, {"%F", package}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.field);
        QFile::remove(received);
        writeFile(entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake\nExec=\"%1\" --x %2\n")
                             .arg(program, QLatin1String(row.field))
                             .toUtf8());
        ASSERT_TRUE(AppOpener::open(package, QStringLiteral("de.morvane.Kelvara.share")));
        ASSERT_TRUE(test::waitUntil([&] { return readFile(received).endsWith('\n'); }));
        EXPECT_EQ(readFile(received), "--x\n" + row.argument.toUtf8() + '\n');
    }

    // Desktop ids are case-sensitive: no entry, no start.
    test::LogRecorder recorder;
    EXPECT_FALSE(AppOpener::open(package, QStringLiteral("de.morvane.kelvara.share")));
    EXPECT_EQ(recorder.messages(MxLogLevel_error),
              QStringList{QStringLiteral("ShareExtension: app not found for bundle ID 'de.morvane.kelvara'")});
    QFile::remove(entry);
}

} // namespace
} // namespace kelvara
