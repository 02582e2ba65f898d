#include "app/InstallHelpers.h"

#include "core/support/DesktopEntry.h"

#include "support/Files.h"
#include "support/LogRecorder.h"

#include "AppTesting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace kelvara {
namespace {

using test::readFile;
using test::writeFile;

// Every file below `folder`, with what tells a rewritten file from an
// untouched one: its inode (a replacement is a new file) and its
// modification time in nanoseconds.
std::map<QString, std::pair<ino_t, qint64>> stamps(const QString &folder)
{
    std::map<QString, std::pair<ino_t, qint64>> all;
    // Hidden and System widen the listing to dot files and to links whose target is missing.
    // Folders themselves are not recorded, and a folder that does not exist gives an empty map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status{};
        // lstat describes a symbolic link itself, not its target, so a link swapped for a file
        // shows up as a change. Seconds are widened to 64 bits before the multiplication: 2 s and
        // 5 ns become 2000000005.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            all[path] = {status.st_ino, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    }
    return all;
}

// Runs a program to its end and returns its exit code with its output, standard error merged in so
// that a failed check can print the complaints too.
std::pair<int, QString> run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

class InstallHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program: a stand-in that notes its arguments and what it reads,
        // in a folder whose name needs quoting in a shell and an Exec line.
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\ncat > \"$(dirname \"$0\")/input\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString &relative) const { return root.filePath(relative); }
    // Each call builds a new installer over the same folders, so a second install can recognise
    // earlier files only by what is on disk.
    InstallHelpers helpers(const QString &programPath) const
    {
        return InstallHelpers(programPath, {path(QStringLiteral("data/applications")),
                                            path(QStringLiteral("data/nautilus/scripts")),
                                            path(QStringLiteral("data/kio/servicemenus")), path(QStringLiteral("bin")),
                                            path(QStringLiteral("data/krunner/dbusplugins")),
                                            {path(QStringLiteral("system"))}});
    }
    // The printer shortcut step writes the application entry, the Nautilus script and the service
    // menu; the mail step writes the script in `bin`. The search runner is left out and has its
    // own test.
    void installAll(const InstallHelpers &installer) const
    {
        installer.installPrinterShortcut();
        installer.installMailRule();
    }

    // Must stay declared above `program`, whose initializer calls path() and so needs `root` to be
    // constructed already.
    QTemporaryDir root;
    QString program = path(QStringLiteral("It's $my programs/kelvara"));
};

TEST_F(InstallHelpersTest, InstallOnceAndASecondRunChangesNothing)
{
    installAll(helpers(program));

    const QString entry = path(QStringLiteral("data/applications/de.morvane.Kelvara.SendTo.desktop"));
    const auto [valid, complaints] = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(valid, 0) << complaints.toStdString();
    const DesktopEntry parsed = DesktopEntry::read(entry);
    EXPECT_EQ(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("Name")), QStringLiteral("Send to Kelvara"));
    EXPECT_EQ(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("MimeType")), QStringLiteral("application/pdf;image/*;"));
    // The path holds an apostrophe, a space and a dollar sign, so getting it back unchanged shows
    // that the quoting written into the Exec line can be undone exactly.
    EXPECT_EQ(DesktopEntry::execProgram(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("Exec"))), program);
    const DesktopEntry menu = DesktopEntry::read(path(QStringLiteral("data/kio/servicemenus/de.morvane.Kelvara.SendTo.desktop")));
    EXPECT_EQ(DesktopEntry::execProgram(menu.value(QStringLiteral("Desktop Action sendToKelvara"), QStringLiteral("Exec"))),
              program);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("data/kio/servicemenus/de.morvane.Kelvara.SendTo.desktop"))).isExecutable());

    // The Nautilus script hands the selected files to the program.
    const QString script = path(QStringLiteral("data/nautilus/scripts/Send to Kelvara"));
    ASSERT_TRUE(QFileInfo(script).isExecutable());
    EXPECT_EQ(run(script, {QStringLiteral("/tmp/a b.pdf"), QStringLiteral("/tmp/c.png")}).first, 0);
    EXPECT_EQ(readFile(QFileInfo(program).dir().filePath(QStringLiteral("arguments"))), QByteArray("/tmp/a b.pdf\n/tmp/c.png\n"));

    // The mail script pipes its message to the import command, which
    // answers once the import has ended.
    const QString mail = path(QStringLiteral("bin/kelvara-mail-import"));
    ASSERT_TRUE(QFileInfo(mail).isExecutable());
    EXPECT_EQ(run(mail, {}, "From: a@b\n\nHello\n").first, 0);
    EXPECT_EQ(readFile(QFileInfo(program).dir().filePath(QStringLiteral("arguments"))),
              QByteArray("--script\nimport\n--type\nmail\n--wait\n-\n"));
    EXPECT_EQ(readFile(QFileInfo(program).dir().filePath(QStringLiteral("input"))), QByteArray("From: a@b\n\nHello\n"));

    const auto before = stamps(path(QStringLiteral("data")));
    // The application entry, the Nautilus script and the service menu. The count also keeps the
    // comparison below from passing on two empty maps.
    EXPECT_EQ(before.size(), 3u);
    const auto binBefore = stamps(path(QStringLiteral("bin")));
    installAll(helpers(program));
    EXPECT_EQ(stamps(path(QStringLiteral("data"))), before);
    EXPECT_EQ(stamps(path(QStringLiteral("bin"))), binBefore);
}

TEST_F(InstallHelpersTest, AnInstalledProgramLeavesTheSendToEntryToTheInstalledOne)
{
    // The system's entry of the program names this program, or another copy.
    const QString systemEntry = path(QStringLiteral("system/applications/de.morvane.Kelvara.desktop"));
    const QString entry = path(QStringLiteral("data/applications/de.morvane.Kelvara.SendTo.desktop"));
    const struct
    {
        const char *name;
        QString execProgram;
        bool userEntry;
    } cases[] = {
        {"this program installed", program, false},
        {"another copy installed", path(QStringLiteral("elsewhere/kelvara")), true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears what the row before may have left, so that the entry's presence tells of this row
        // alone. On the first row there is nothing to remove.
        QFile::remove(entry);
        // The argument is quoted for the Exec line first and the result escaped as an entry value
        // second; reading undoes the two in reverse. The `%U` is added outside the quotes so that
        // it remains a field code.
        writeFile(systemEntry,
                  "[Desktop Entry]\nType=Application\nName=Kelvara\nExec="
                      + DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(row.execProgram)).toUtf8() + " %U\n");
        helpers(program).installPrinterShortcut();
        EXPECT_EQ(QFileInfo::exists(entry), row.userEntry);
        // Only the application entry depends on the system's one; the Nautilus script is installed
        // in both cases.
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("data/nautilus/scripts/Send to Kelvara"))).isExecutable());
    }
}

TEST_F(InstallHelpersTest, KRunnerFindsTheRunningProgramThroughItsEntry)
{
    const QString entry = path(QStringLiteral("data/krunner/dbusplugins/de.morvane.Kelvara.desktop"));
    helpers(program).installSearchRunner();
    const DesktopEntry parsed = DesktopEntry::read(entry);
    EXPECT_EQ(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("X-Plasma-API")), QStringLiteral("DBus"));
    EXPECT_EQ(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("X-Plasma-DBusRunner-Service")),
              QStringLiteral("de.morvane.Kelvara"));
    EXPECT_EQ(parsed.value(DesktopEntry::kMainGroup, QStringLiteral("X-Plasma-DBusRunner-Path")),
              QStringLiteral("/de/morvane/Kelvara"));

    // Another copy of the program leaves the entry as it is.
    const auto before = stamps(path(QStringLiteral("data")));
    helpers(path(QStringLiteral("other/kelvara"))).installSearchRunner();
    EXPECT_EQ(stamps(path(QStringLiteral("data"))), before);

    // An entry of the user's own under that name is never replaced.
    writeFile(entry, "[Desktop Entry]\nType=Service\nName=Mine\n");
    helpers(program).installSearchRunner();
    EXPECT_EQ(readFile(entry), QByteArray("[Desktop Entry]\nType=Service\nName=Mine\n"));
}

// The first versions' mail script, which ended with status 0 whatever
// became of the mail, is replaced where it is as they wrote it.
TEST_F(InstallHelpersTest, TheFirstMailScriptIsReplaced)
{
    const QString mail = path(QStringLiteral("bin/kelvara-mail-import"));
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // is written as a closing quote, an escaped quote and an opening one: `It's` becomes
    // `It'\''s`.
    writeFile(mail,
              "#!/bin/sh\n"
              "# Imports one mail message, read from standard input, into the library open\n"
              "# in Kelvara. For a mail program's \"pipe to program\" filter, or procmail:\n"
              "#\n"
              "#   :0 c\n"
              "#   | $HOME/.local/bin/kelvara-mail-import\n"
              "#\n"
              "exec '" + program.toUtf8().replace("'", "'\\''") + "' --script import --type mail -\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    installAll(helpers(program));
    // The old script ends in `mail -`, so finding `--wait` before the dash tells the new text from
    // the old.
    EXPECT_TRUE(readFile(mail).contains(" --wait -\n")) << readFile(mail).toStdString();
}

TEST_F(InstallHelpersTest, ForeignEntriesSurviveAndOursTakesAFreeName)
{
    // This entry carries the helper's own mark but names a program at another path, so the mark
    // alone must not make it count as ours.
    const QByteArray otherCopy = "[Desktop Entry]\nType=Application\nName=Send to Kelvara\nExec=/opt/kelvara/kelvara %F\n"
                                 "X-Kelvara-Helper=send-to\n";
    const QByteArray otherScript = "#!/bin/sh\nexec '/opt/kelvara/kelvara' \"$@\"\n";
    const QByteArray oldMailScript = "#!/bin/sh\n# an older script, kept\n";
    writeFile(path(QStringLiteral("data/applications/de.morvane.Kelvara.SendTo.desktop")), otherCopy);
    writeFile(path(QStringLiteral("data/applications/gimp.desktop")), "[Desktop Entry]\nExec=gimp %U\n");
    writeFile(path(QStringLiteral("data/nautilus/scripts/Send to Kelvara")), otherScript);
    writeFile(path(QStringLiteral("bin/kelvara-mail-import")), oldMailScript);
    const auto before = stamps(root.path());

    installAll(helpers(program));

    // Only the files that were there before are compared, since the install adds new ones beside
    // them. If one has vanished, `at` throws, which fails the test as well.
    for (const auto &[file, stamp] : before) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(stamps(root.path()).at(file), stamp);
    }
    EXPECT_EQ(readFile(path(QStringLiteral("data/applications/de.morvane.Kelvara.SendTo.desktop"))), otherCopy);
    EXPECT_EQ(readFile(path(QStringLiteral("bin/kelvara-mail-import"))), oldMailScript);
    const DesktopEntry ours = DesktopEntry::read(path(QStringLiteral("data/applications/de.morvane.Kelvara.SendTo-2.desktop")));
    EXPECT_EQ(DesktopEntry::execProgram(ours.value(DesktopEntry::kMainGroup, QStringLiteral("Exec"))), program);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("data/nautilus/scripts/Send to Kelvara 2"))));

    // Next time ours are found.
    const auto afterOurs = stamps(path(QStringLiteral("data")));
    installAll(helpers(program));
    // An installer that looked only at the first name would find it taken again and add yet
    // another copy, which would show here as an extra file.
    EXPECT_EQ(stamps(path(QStringLiteral("data"))), afterOurs);
}

TEST_F(InstallHelpersTest, AFolderInTheMailScriptsPlaceStays)
{
    // Makes a folder of the very name the mail script would take, with a file inside that must
    // outlive the install.
    writeFile(path(QStringLiteral("bin/kelvara-mail-import/notes.txt")), "mine");
    helpers(program).installMailRule();
    EXPECT_EQ(readFile(path(QStringLiteral("bin/kelvara-mail-import/notes.txt"))), QByteArray("mine"));
}

TEST_F(InstallHelpersTest, AnUnwritableDataFolderIsWarnedAboutHelperByHelper)
{
    test::UnwritableDataHome data;
    // Asked for only once `data` exists, because the standard folders have to lie below it; the
    // next line makes sure they do before anything is installed.
    InstallHelpers::Folders folders = InstallHelpers::Folders::standard();
    ASSERT_TRUE(folders.applications.startsWith(data.path() + u'/'));
    folders.scripts = data.path() + QStringLiteral("/bin"); // the user's programs, out of reach too
    test::LogRecorder log;
    installAll(InstallHelpers(program, folders));

    const QStringList warnings = log.warnings();
    const struct {
        QString folder;
        QString name;
    } expected[] = {
        {folders.applications, QStringLiteral("de.morvane.Kelvara.SendTo.desktop")},
        {folders.nautilusScripts, QStringLiteral("Send to Kelvara")},
        {folders.serviceMenus, QStringLiteral("de.morvane.Kelvara.SendTo.desktop")},
        {folders.scripts, QStringLiteral("kelvara-mail-import")},
    };
    // One warning is expected for each of the four files, so a helper that fails must not keep the
    // later ones from being tried. The match is on the whole message, not on a part of it.
    for (const auto &helper : expected) {
        SCOPED_TRACE(helper.folder.toStdString());
        EXPECT_TRUE(warnings.contains(QStringLiteral("#install Could not install %1: the folder %2 cannot be made")
                                          .arg(helper.name, helper.folder)))
            << warnings.join(u'\n').toStdString();
    }
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#install Installed")), 0);
}

} // namespace
} // namespace kelvara
