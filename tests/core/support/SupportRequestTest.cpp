/*
 * Covers the path of a support request, from collecting material to handing it over. Attachments
 * come from memory, files, system information, a zipped library or a screenshot;
 * SupportFormService then saves them as a folder or passes them to the mail program. Outside tools
 * are replaced by small shell scripts, so the tests can see the arguments or force a failure,
 * while the zip is checked with the real unzip. Sending and capturing are asynchronous: the tests
 * wait in the event loop until the callback has stored an outcome.
 */
#include "core/support/InteractiveScreenshot.h"
#include "core/support/LibraryArchive.h"
#include "core/support/SupportFormService.h"
#include "core/support/SupportSystemInfo.h"
#include "core/support/VavManager.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/Files.h"
#include "support/StandInProgram.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvara {
namespace {

using test::readFile;
using test::writeFile;

using test::StandInProgram;



// What `unzip` says: its exit status and output.
std::pair<int, QString> unzip(const QStringList &arguments)
{
    // Waits for the end before reading, since the exit code and the complete output exist only
    // then. Error output is not returned.
    QProcess process;
    process.start(QStringLiteral("unzip"), arguments);
    process.waitForFinished();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

QStringList names(const QList<SupportAttachment> &attachments)
{
    QStringList list;
    for (const SupportAttachment &attachment : attachments)
        list.append(attachment.filename);
    return list;
}

TEST(SupportAttachment, MimeTypeByTheLastExtensionWithoutRegardToCase)
{
    // Only the last extension counts: "archive.tar.gz" is judged by "gz", which has no type of its
    // own here, and so falls back to the general binary type, as does a name without an extension.
    const struct {
        const char *filename, *expected;
    } cases[] = {
        {"Scan.PDF", "application/pdf"},   {"app.log", "text/plain"},   {"settings.plist", "application/xml"},
        {"photo.JPEG", "image/jpeg"},      {"shot.png", "image/png"},   {"library.zip", "application/zip"},
        {"README", "application/octet-stream"}, {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(SupportAttachment::mimeTypeForFilename(QString::fromLatin1(c.filename)), QLatin1String(c.expected));
    }
    // A type given by the caller wins over the extension.
    const SupportAttachment kept = SupportAttachment::make(QStringLiteral("a.png"), "x", QStringLiteral("text/plain"));
    EXPECT_EQ(kept.mimeType, QStringLiteral("text/plain"));

    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("doc.pdf")), "%PDF");
    const auto first = SupportAttachment::contentsOf(folder.filePath(QStringLiteral("doc.pdf")));
    const auto second = SupportAttachment::contentsOf(folder.filePath(QStringLiteral("doc.pdf")));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data, QByteArray("%PDF"));
    EXPECT_EQ(first->mimeType, QStringLiteral("application/pdf"));
    // The id belongs to the attachment and not to the file: reading one file twice gives two
    // attachments that can be told apart.
    EXPECT_NE(first->id, second->id);
    EXPECT_FALSE(SupportAttachment::contentsOf(folder.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_FALSE(SupportAttachment::contentsOf(folder.path())); // a folder
}

TEST(SupportSystemInfo, PreferencesComeWhenAskedOrInABetaBuild)
{
    // These are the process-wide settings, so values set here last beyond each check. The checks
    // without the beta setting must therefore come before it is switched on below.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("ReminderPeriod"), 3);
    const SupportAttachment extra = SupportAttachment::make(QStringLiteral("share.log"), "x");

    EXPECT_FALSE(names(SupportSystemInfo::attachments(false, {extra})).contains(QStringLiteral("Preferences.plist")));
    const QList<SupportAttachment> asked = SupportSystemInfo::attachments(true, {extra});
    // Other attachments may come first, their number depending on the machine, so the order is
    // checked from the end: the caller's extras, then the preferences.
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked.at(asked.size() - 2).filename, QStringLiteral("share.log"));
    EXPECT_EQ(asked.last().filename, QStringLiteral("Preferences.plist"));
    EXPECT_EQ(asked.last().mimeType, QStringLiteral("application/xml"));
    const Result<QVariant> plist = PropertyList::read(asked.last().data);
    ASSERT_TRUE(plist.ok());
    // Compared as text, so it does not matter whether the property list returns a number or a
    // string.
    EXPECT_EQ(plist.value().toMap().value(QStringLiteral("ReminderPeriod")).toString(), QStringLiteral("3"));

    VavManager manager;
    QMap<QString, QString> fields = SupportSystemInfo::metadata(manager);
    // Without a stored value the field is left out instead of being sent empty.
    EXPECT_FALSE(fields.contains(QStringLiteral("App Beta")));
    EXPECT_FALSE(fields.contains(QStringLiteral("App First Launch")));
    // Only the presence of these fields is checked, as their values differ from machine to
    // machine.
    for (const char *key : {"OS Version", "OS Language", "OS Region", "Hardware", "Hardware Memory", "App Version",
                            "App User UID", "XX Running Apps"}) {
        EXPECT_TRUE(fields.contains(QString::fromLatin1(key))) << key;
    }

    defaults.setValue(QStringLiteral("Beta"), true);
    defaults.setValue(QStringLiteral("AppFirstLaunch"), QStringLiteral("2024-01-05T10:20:30.000Z"));
    // The beta setting alone brings the preferences in, although the argument still says false.
    EXPECT_TRUE(names(SupportSystemInfo::attachments(false, {})).contains(QStringLiteral("Preferences.plist")));
    fields = SupportSystemInfo::metadata(manager);
    EXPECT_EQ(fields.value(QStringLiteral("App Beta")), QStringLiteral("YES"));
    EXPECT_EQ(fields.value(QStringLiteral("App First Launch")), QStringLiteral("2024-01-05T10:20:30.000Z"));
}

// Provides a package folder and an archive path side by side in one temporary folder. The tests
// fill in just the package files they need.
class LibraryZip : public ::testing::Test
{
protected:
    QString package() const { return root.filePath(QStringLiteral("Books.kelvara-space")); }
    QString zipPath() const { return root.filePath(QStringLiteral("out.zip")); }
    // The archive's bytes in a file of the test's own, for unzip.
    QString saved(const QByteArray &zip) const
    {
        const QString path = root.filePath(QStringLiteral("check.zip"));
        // A copy from an earlier call is removed first, so the file holds exactly the bytes given.
        QFile::remove(path);
        writeFile(path, zip);
        return path;
    }

    QTemporaryDir root;
};

TEST_F(LibraryZip, HoldsTheLogOfChangesAndTheIdentityUnderThePackageName)
{
    writeFile(package() + QStringLiteral("/info.json"), R"({"workspaceType":"kelvara2"})");
    // Long and uniform, so that it is certain to shrink and the check for deflated entries below
    // has something to find.
    writeFile(package() + QStringLiteral("/transactions/client1/000001.dat"), QByteArray(20000, 'a'));
    writeFile(package() + QStringLiteral("/transactions/client1/000002.dat"), "second");
    // Hidden files and the documents under assets are planted to be left out; the exact list of
    // entries below would show either of them.
    writeFile(package() + QStringLiteral("/transactions/.DS_Store"), "hidden");
    writeFile(package() + QStringLiteral("/assets/scan.pdf"), "no documents");
    writeFile(root.filePath(QStringLiteral("secret.txt")), "outside the package");
    // Links inside the package are neither followed nor stored.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("secret.txt")), package() + QStringLiteral("/transactions/link.dat")));
    // This link points to a folder that contains the package itself, so following it would lead
    // back into the package again and again.
    ASSERT_TRUE(QFile::link(root.path(), package() + QStringLiteral("/transactions/folder-link")));

    const Result<QByteArray> zip = LibraryArchive::write(package(), zipPath());
    ASSERT_TRUE(zip.ok()) << zip.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(zipPath())); // removed once read back
    const QString check = saved(zip.value());
    // With -t, unzip reads every entry and compares its checksum; exit status 0 means that no
    // error was found.
    EXPECT_EQ(unzip({QStringLiteral("-tq"), check}).first, 0);

    // -Z1 prints the bare entry names in archive order. First and last are checked before sorting,
    // because the transactions folder has to lead and info.json has to close the archive; the
    // order in between is left open.
    QStringList entries = unzip({QStringLiteral("-Z1"), check}).second.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(entries.value(0), QStringLiteral("Books.kelvara-space/transactions/"));
    EXPECT_EQ(entries.value(entries.size() - 1), QStringLiteral("Books.kelvara-space/info.json"));
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Books.kelvara-space/info.json"),
                                    QStringLiteral("Books.kelvara-space/transactions/"),
                                    QStringLiteral("Books.kelvara-space/transactions/client1/"),
                                    QStringLiteral("Books.kelvara-space/transactions/client1/000001.dat"),
                                    QStringLiteral("Books.kelvara-space/transactions/client1/000002.dat")}));
    EXPECT_TRUE(unzip({QStringLiteral("-v"), check}).second.contains(QStringLiteral("Defl:")));
    // -p writes the entry's bare content to standard output, which proves the full round trip of
    // the compressed data.
    EXPECT_EQ(unzip({QStringLiteral("-p"), check, QStringLiteral("Books.kelvara-space/transactions/client1/000001.dat")})
                  .second.toUtf8(),
              QByteArray(20000, 'a'));
}

TEST_F(LibraryZip, APackageWithoutTransactionsStillGivesItsIdentity)
{
    writeFile(package() + QStringLiteral("/info.json"), "{}");
    const Result<QByteArray> zip = LibraryArchive::write(package(), zipPath());
    ASSERT_TRUE(zip.ok()) << zip.error().message.toStdString();
    // The exact output also shows that no empty transactions folder is entered.
    EXPECT_EQ(unzip({QStringLiteral("-Z1"), saved(zip.value())}).second, QStringLiteral("Books.kelvara-space/info.json\n"));
}

// The archive carries the library's salt and verify value: whatever another
// user planted at its name is refused, never written through.
TEST_F(LibraryZip, WhatIsAtTheArchivesNameAlreadyIsNeitherOverwrittenNorFollowed)
{
    writeFile(package() + QStringLiteral("/info.json"), "{}");
    const QString victim = root.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    // Three ways the name can be taken. The dangling link matters because a plain existence check
    // follows links and reports that nothing is there, while opening it for writing would create
    // its target.
    const struct {
        const char *name;
        std::function<bool()> plant;
    } cases[] = {
        {"a file", [&] { return QFile::copy(victim, zipPath()); }},
        {"a link", [&] { return QFile::link(victim, zipPath()); }},
        {"a dangling link", [&] { return QFile::link(root.filePath(QStringLiteral("nowhere")), zipPath()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused write leaves the planted item in place, and QFile's copy and link do not
        // replace an existing name, so the next case needs it gone. Removing a link leaves its
        // target alone.
        QFile::remove(zipPath());
        ASSERT_TRUE(c.plant());
        EXPECT_FALSE(LibraryArchive::write(package(), zipPath()).ok());
        // Had the archive been written through the link, the victim would now hold zip data.
        EXPECT_EQ(readFile(victim), QByteArray("keep me"));
        // Likewise, a write through the dangling link would have created this file.
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
    }
}

// A complete request to the default address, shared by the tests below. One metadata value has two
// lines on purpose, to show how the saved text lays it out.
SupportRequest request(QList<SupportAttachment> attachments = {})
{
    SupportRequest r;
    r.endpointURL = SupportFormService::defaultEndpointURL();
    r.email = QStringLiteral("ann@example.org");
    r.name = QStringLiteral("Ann");
    r.body = QStringLiteral("The import stops.");
    r.project = QStringLiteral("Kelvara");
    r.category = QStringLiteral("support");
    r.threadId = QStringLiteral("T42");
    r.metadata = {{QStringLiteral("App Version"), QStringLiteral("1.0 (7)")},
                  {QStringLiteral("XX Running Apps"), QStringLiteral("a | /bin/a\nb | /bin/b")}};
    r.attachments = std::move(attachments);
    return r;
}

TEST(SupportFormService, ASavedFolderHoldsTheRequestAndSafelyNamedFiles)
{
    QTemporaryDir parent;
    // The names are chosen to collide or to climb out: one has a parent folder in it, two are
    // equal, and one is the name the service uses for the request text itself.
    const SupportRequest r = request({SupportAttachment::make(QStringLiteral("../evil.txt"), "e"),
                                      SupportAttachment::make(QStringLiteral("a.log"), "1"),
                                      SupportAttachment::make(QStringLiteral("a.log"), "2"),
                                      SupportAttachment::make(QStringLiteral("request.txt"), "r")});
    const Result<QString> folder = SupportFormService::saveFolder(r, parent.path(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    // The time is written with dots, 07.08.09, because colons are not allowed in file names
    // everywhere.
    EXPECT_EQ(QFileInfo(folder.value()).fileName(), QStringLiteral("Kelvara Support Request 2024-05-06 07.08.09"));
    // A single entry in the parent shows that "../evil.txt" did not land beside the folder.
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);

    QStringList files = QDir(folder.value()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // "../evil.txt" is reduced to its last part. Repeated names get a number before the extension,
    // and the attached request.txt gives way to the service's own.
    EXPECT_EQ(files, (QStringList{QStringLiteral("a 2.log"), QStringLiteral("a.log"), QStringLiteral("evil.txt"),
                                  QStringLiteral("request 2.txt"), QStringLiteral("request.txt")}));
    // The first of two equal names keeps it and the second gets the number, so the contents are
    // not mixed up.
    EXPECT_EQ(readFile(folder.value() + QStringLiteral("/a 2.log")), QByteArray("2"));
    const QString text = QString::fromUtf8(readFile(folder.value() + QStringLiteral("/request.txt")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("From: Ann <ann@example.org>\nProject: Kelvara\nCategory: support\n"
                                               "Thread: T42\n\nThe import stops.\n")));
    // Values with several lines start below their key, each line indented by four spaces, so they
    // cannot be taken for further keys.
    EXPECT_TRUE(text.contains(QStringLiteral("XX Running Apps:\n    a | /bin/a\n    b | /bin/b\n")));
}

TEST(SupportFormService, TheMailProgramGetsTheMessageWithItsFiles)
{
    // The script writes its arguments, one per line, to a file in its own folder.
    StandInProgram mailer(QStringLiteral("xdg-email"), R"(for a in "$@"; do printf '%s\n' "$a"; done > "$(dirname "$0")/arguments")");
    std::optional<Result<void>> outcome;
    QObject context;
    SupportFormService::send(request({SupportAttachment::make(QStringLiteral("library.zip"), "zip")}), &context,
                             [&](const Result<void> &result) { outcome = result; });
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message.toStdString();

    // One line per argument works because subject and body are single lines here; a body with a
    // line break would shift the positions checked below.
    const QStringList arguments = QString::fromUtf8(readFile(mailer.path(QStringLiteral("arguments")))).split(u'\n');
    // Ten is the exact count: --utf8, two for the subject, two for the body, two for each of the
    // two attachments, and the address. The final line break adds an empty eleventh string.
    ASSERT_GE(arguments.size(), 10);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                                QStringLiteral("Kelvara support request [thread T42]")}));
    EXPECT_EQ(arguments.at(3), QStringLiteral("--body"));
    EXPECT_EQ(arguments.at(4), QStringLiteral("The import stops."));
    const qsizetype attach = arguments.indexOf(QStringLiteral("--attach"));
    ASSERT_GT(attach, 0);
    // The request text goes along as the first attachment, since the body carries only the message
    // and not the metadata.
    EXPECT_TRUE(arguments.at(attach + 1).endsWith(QStringLiteral("/request.txt")));
    EXPECT_EQ(arguments.at(attach + 2), QStringLiteral("--attach"));
    // Read after the callback has run, so the temporary files must outlive the end of the mail
    // command; a mail program may open them later.
    EXPECT_EQ(readFile(arguments.at(attach + 3)), QByteArray("zip"));
    EXPECT_EQ(arguments.at(attach + 4), QStringLiteral("support@kelvara.morvane.de"));
}

TEST(SupportFormService, AMailProgramThatFailsOrIsMissingIsReported)
{
    const struct {
        const char *name;
        const char *program;
        SupportFormError expected;
    } cases[] = {
        {"xdg-email refuses", "xdg-email", SupportFormError::mailProgram},
        {"no xdg-email at all", "something-else", SupportFormError::noMailProgram},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Exit status 3 stands for a refusal in the first case. In the second the script has
        // another name, so the search for xdg-email has to come up empty.
        StandInProgram mailer(QString::fromLatin1(c.program), "exit 3", true);
        std::optional<Result<void>> outcome;
        QObject context;
        SupportFormService::send(request(), &context, [&](const Result<void> &result) { outcome = result; });
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
        ASSERT_FALSE(outcome->ok());
        // The two failures have distinct codes, so a caller can tell a missing mail program from
        // one that failed.
        EXPECT_EQ(outcome->error().code, int(c.expected));
        EXPECT_FALSE(outcome->error().message.isEmpty());
    }
    SupportRequest web = request();
    // A web address is not one the service can mail to. The error comes through the same callback
    // as the others.
    web.endpointURL = QUrl(QStringLiteral("https://example.org/api/inbound"));
    std::optional<Result<void>> outcome;
    QObject context;
    SupportFormService::send(web, &context, [&](const Result<void> &result) { outcome = result; });
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error().code, int(SupportFormError::badAddress));
}

TEST(InteractiveScreenshot, TheFirstToolFoundCapturesIntoTheTargetWithoutBlocking)
{
    // The script cuts "--file=" off its first argument and writes to the rest, so it succeeds only
    // if %f was replaced by the target inside a longer argument.
    StandInProgram tool(QStringLiteral("fake-shot"), R"(printf 'png' > "${1#--file=}")");
    // With exec, sleep takes the shell's place, so ending the process ends the sleep too and
    // leaves no child behind. Its 30 seconds are far beyond the 50 millisecond deadline used
    // below.
    StandInProgram slow(QStringLiteral("slow-shot"), "exec sleep 30");
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("screenshot.png"));
    const InteractiveScreenshot::Tool missing{QStringLiteral("not-installed-tool"), {QStringLiteral("%f")}};
    // The first case lists a missing tool ahead of the working one, so the search must go on past
    // it; the second has nothing to go on to.
    const struct {
        const char *name;
        QList<InteractiveScreenshot::Tool> tools;
        std::chrono::milliseconds deadline;
        std::optional<InteractiveScreenshot::ErrorCode> error;
    } cases[] = {
        {"the first installed tool", {missing, {QStringLiteral("fake-shot"), {QStringLiteral("--file=%f")}}},
         std::chrono::seconds(20), std::nullopt},
        {"none installed", {missing}, std::chrono::seconds(20), InteractiveScreenshot::ErrorCode::noTool},
        {"past the deadline", {{QStringLiteral("slow-shot"), {}}}, std::chrono::milliseconds(50),
         InteractiveScreenshot::ErrorCode::timedOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the picture of an earlier case, so a file found later was made by this one.
        QFile::remove(target);
        QObject context;
        std::optional<Result<void>> outcome;
        int calls = 0;
        InteractiveScreenshot::capture(target, &context, [&](const Result<void> &result) {
            outcome = result;
            ++calls;
        }, c.deadline, c.tools);
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
        // Gives a second callback the chance to arrive before counting; a tool ended at the
        // deadline could otherwise report both the timeout and its exit.
        test::processPostedEvents();
        EXPECT_EQ(calls, 1);
        if (c.error) {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error().code, int(*c.error));
        } else {
            EXPECT_TRUE(outcome->ok());
            EXPECT_EQ(readFile(target), QByteArray("png"));
        }
    }
}

} // namespace
} // namespace kelvara
