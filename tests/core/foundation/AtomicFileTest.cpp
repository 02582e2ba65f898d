/*
 * Checks that files are replaced as a whole or not at all, and that the app's own files and
 * folders are closed to other users. The first tests look at contents and at what is left in the
 * folder after success and failure; the next one follows the kernel's inotify events to see how
 * the bytes got there. The last test compares permission bits, which depend on the umask of the
 * process, so it sets a known mask and puts the old one back at the end.
 */
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/PrivateFiles.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

TEST(AtomicFile, WritesAndReplacesWholeFilesLeavingNothingElse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("settings.json"));

    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(test::readFile(path), QByteArray("first"));
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(test::readFile(path), QByteArray("second, longer"));
    // Empty contents are a valid write: the file stays and has no bytes, it is not removed.
    ASSERT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_EQ(test::readFile(path), QByteArray());

    // Hidden entries are listed too, so a temporary file left behind under a dotted name would
    // also be found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
}

TEST(AtomicFile, AFailureKeepsTheOldFileAndNamesThePath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString kept = folder.filePath(QStringLiteral("kept"));
    // The file inside keeps the folder from being empty and shows later that the failed writes did
    // not touch it. It also serves as the file that stands in the way in the third case.
    ASSERT_TRUE(test::writeFile(kept + QStringLiteral("/inside"), "old"));

    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"the folder is missing", folder.filePath(QStringLiteral("missing/file"))},
        {"a folder stands at the path", kept},
        {"a file stands where the folder should be", kept + QStringLiteral("/inside/file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> written = writeFileAtomically(c.path, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().domain, QStringLiteral("files"));
        // The message starts with the path the caller asked for, not with that of some temporary
        // file.
        EXPECT_TRUE(written.error().message.startsWith(c.path + QStringLiteral(": "))) << written.error().message.toStdString();
    }
    EXPECT_EQ(test::readFile(kept + QStringLiteral("/inside")), QByteArray("old"));
    EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("inside")});
}

// A write killed midway must leave nothing in the folder (a user's export
// folder, a client folder of a library): no named file there is ever
// written into; the bytes go into an unnamed file that gets its name once
// complete. The folder's events show it.
// The name under which inotify reports an event of an unnamed file: "#"
// and its inode number.
bool isUnnamedFileEventName(const QString &name)
{
    // The conversion runs first and sets the flag, and the comma then makes the flag the result.
    // "#123" is accepted, while "#" alone and "#abc" are not, as neither holds a number after the
    // sign.
    bool number = false;
    return name.startsWith(u'#') && (name.mid(1).toULongLong(&number), number);
}

TEST(AtomicFile, NoNamedFileOfTheFolderIsWrittenInto)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The watch has to be in place before the first write. Without IN_NONBLOCK a read with no
    // events waiting would hang the test; with it the read returns -1 and the check of the count
    // fails.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(),
                                  IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    const QString path = folder.filePath(QStringLiteral("export-0001.plist"));
    const QByteArray bytes(3 * 1024 * 1024, 'x');
    // The first round creates the file and the second replaces it. Each round reads its own
    // events, so that a failure is reported for the right one.
    for (const char *write : {"a new file", "a file replaced"}) {
        SCOPED_TRACE(write);
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        EXPECT_EQ(test::readFile(path), bytes);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("export-0001.plist")});
        // The buffer is read as inotify_event structures below and therefore needs their
        // alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        const ssize_t count = ::read(watch, buffer, sizeof buffer);
        ASSERT_GT(count, 0);
        QStringList written;
        for (ssize_t at = 0; at < count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            const QString name = QFile::decodeName(event->name);
            if (event->mask & IN_MODIFY)
                written.append(name);
            // An unnamed file must not show up as an entry of the folder. What is created or moved
            // in has to carry a real name.
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                EXPECT_FALSE(isUnnamedFileEventName(name)) << name.toStdString();
            // Events vary in length, since each is followed by its name, padded with null bytes.
            // For "export-0001.plist" the 17 characters and the closing null are padded to 32,
            // which with the 16 bytes of the structure makes a step of 48.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        // Without this check the loop below would pass on an empty list and prove nothing about
        // where the bytes went.
        ASSERT_FALSE(written.isEmpty());
        for (const QString &name : written)
            EXPECT_TRUE(isUnnamedFileEventName(name)) << name.toStdString() << " was written into";
    }
    ::close(watch);
}

// The program's own files are the user's alone, never through a link.
TEST(PrivateFiles, FoldersAndFilesBecomeTheUsersAloneAndLinksAreLeftAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // With this mask a file created with 0666 ends up as 0644, which the checks below rely on. The
    // mask belongs to the whole process and is restored at the end.
    const mode_t previousMask = ::umask(022);
    // lstat reports on a link itself and not on its target. If the path is missing, the result is
    // -1, which matches none of the expected modes.
    const auto modeOf = [](const QString &path) {
        struct stat status{};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
    };
    const QString nested = folder.filePath(QStringLiteral("state/Logs/kelvara"));
    EXPECT_TRUE(makePrivateFolder(nested));
    // Parent folders made on the way are closed as well, not just the last one.
    for (const QString &made : {folder.filePath(QStringLiteral("state")), nested})
        EXPECT_EQ(modeOf(made), mode_t(0700)) << made.toStdString();
    // A folder that exists already with wider access is narrowed to 0700; the mode is not merely
    // set on creation.
    const QString wide = folder.filePath(QStringLiteral("wide"));
    ASSERT_TRUE(QDir().mkdir(wide));
    ::chmod(QFile::encodeName(wide).constData(), 0755);
    EXPECT_TRUE(makePrivateFolder(wide));
    EXPECT_EQ(modeOf(wide), mode_t(0700));

    const QString settings = nested + QStringLiteral("/settings.conf");
    ASSERT_TRUE(test::writeFile(settings, "a"));
    EXPECT_EQ(modeOf(settings), mode_t(0644));
    // Narrowing an existing file keeps its contents, and a file that does not exist yet is
    // created, as the next case shows.
    EXPECT_TRUE(makePrivateFile(settings));
    EXPECT_EQ(modeOf(settings), mode_t(0600));
    EXPECT_EQ(test::readFile(settings), QByteArray("a"));
    const QString fresh = nested + QStringLiteral("/fresh");
    EXPECT_TRUE(makePrivateFile(fresh));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    const QString written = nested + QStringLiteral("/report.json");
    ASSERT_TRUE(writeFileAtomically(written, "{}", FileAccess::userOnly));
    EXPECT_EQ(modeOf(written), mode_t(0600));
    // The mode comes from the access asked for in each write and is not taken over from the file
    // being replaced, so a plain write opens the file to 0644 again.
    ASSERT_TRUE(writeFileAtomically(written, "{}"));
    EXPECT_EQ(modeOf(written), mode_t(0644));

    // Another's file and folder behind links keep their modes.
    const QString victimFile = folder.filePath(QStringLiteral("victim-file"));
    const QString victimFolder = folder.filePath(QStringLiteral("victim-folder"));
    ASSERT_TRUE(test::writeFile(victimFile, "v"));
    ASSERT_TRUE(QDir().mkdir(victimFolder));
    ::chmod(QFile::encodeName(victimFolder).constData(), 0755);
    ASSERT_TRUE(QFile::link(victimFile, nested + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(victimFolder, nested + QStringLiteral("/folder-link")));
    // Changing modes through the links would turn the targets into 0600 and 0700. The calls have
    // to report failure and leave the targets at 0644 and 0755.
    EXPECT_FALSE(makePrivateFile(nested + QStringLiteral("/file-link")));
    EXPECT_FALSE(makePrivateFolder(nested + QStringLiteral("/folder-link")));
    EXPECT_EQ(modeOf(victimFile), mode_t(0644));
    EXPECT_EQ(modeOf(victimFolder), mode_t(0755));
    ::umask(previousMask);
}

} // namespace
} // namespace kelvara
