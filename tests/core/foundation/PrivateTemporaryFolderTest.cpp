// The process's own temporary folder against another local user, played by
// links and folders planted in the shared temporary folder beforehand.
#include "core/foundation/files/PrivateTemporaryFolder.h"

#include "FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

using filetest::ScopedEnvironment;
using filetest::TempTree;

// The returned array is a temporary that lives to the end of the full expression, so
// native(x).constData() may be passed straight to a system call, but the pointer must not be kept
// for a later statement.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, set-id and sticky bits. A failed call gives 0, which matches neither
// the 0700 nor the 0600 the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(native(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QByteArray contentOf(const QString &path)
{
    // QFile follows links, unlike modeOf. The marker text makes a missing or unreadable file
    // compare unequal to the expected content, where an empty result could pass for an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A folder of "another user" with one file the attacks aim at.
struct Victim
{
    explicit Victim(const TempTree &tree) : folder(tree.path(QStringLiteral("victim")))
    {
        tree.file(QStringLiteral("victim/precious.txt"), "keep me");
    }
    // Also false when the file was deleted, since contentOf then gives its marker.
    bool intact() const { return contentOf(file()) == "keep me"; }
    QString file() const { return folder + QStringLiteral("/precious.txt"); }
    QString folder;
};

TEST(PrivateTemporaryFolder, EachProcessGetsAFreshOwnerOnlyFolderBesidePlantedOnes)
{
    TempTree tree;
    tree.folder(QStringLiteral("tmp"));
    const Victim victim(tree);
    // What another user may plant at the names a fixed scheme would use.
    ASSERT_EQ(::symlink(native(victim.folder).constData(), native(tree.path(QStringLiteral("tmp/de.morvane.kelvara"))).constData()), 0);

    // Two objects on the same base play two processes; neither may reuse the other's folder or the
    // planted name.
    PrivateTemporaryFolder first(tree.path(QStringLiteral("tmp")));
    PrivateTemporaryFolder second(tree.path(QStringLiteral("tmp")));
    const Result<QString> one = first.path();
    const Result<QString> two = second.path();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.value(), two.value());
    EXPECT_EQ(first.path().value(), one.value()); // made once
    const QFileInfo info(one.value());
    // absolutePath() is the parent, so this shows the folder lies directly in the base and not
    // behind the planted link.
    EXPECT_EQ(info.absolutePath(), tree.path(QStringLiteral("tmp")));
    EXPECT_TRUE(info.fileName().startsWith(PrivateTemporaryFolder::kNamePrefix));
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(modeOf(one.value()), 0700u);

    const Result<QString> sub = first.makeSubfolder(QStringLiteral("open-"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(QFileInfo(sub.value()).absolutePath(), one.value());
    EXPECT_EQ(modeOf(sub.value()), 0700u);
    const Result<QString> name = first.newFilePath(QStringLiteral("shot-"), QStringLiteral(".png"));
    ASSERT_TRUE(name);
    EXPECT_EQ(QFileInfo(name.value()).absolutePath(), one.value());
    // newFilePath only picks a free name and creates nothing; the file comes into being when the
    // caller writes it.
    EXPECT_FALSE(QFileInfo::exists(name.value()));

    ASSERT_TRUE(first.remove());
    EXPECT_FALSE(QFileInfo::exists(one.value()));
    EXPECT_TRUE(QFileInfo::exists(two.value())); // the other process's folder stays
    EXPECT_TRUE(victim.intact());
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("tmp/de.morvane.kelvara"))).isSymLink());
    EXPECT_TRUE(first.remove()); // nothing made: nothing to do

    // A folder that vanished (a cleaner of the temporary folder) is made anew.
    ASSERT_TRUE(QDir(two.value()).removeRecursively());
    // path() cannot simply return the name it remembers; it has to notice that the folder is gone.
    // Only the existence of the new one is checked, not whether its name differs.
    const Result<QString> again = second.path();
    ASSERT_TRUE(again);
    EXPECT_TRUE(QFileInfo(again.value()).isDir());
}

// A run that ended without its clean-up (killed, crashed) left its folder;
// the next start removes it, and nothing of a run still going, nor anything
// else in the shared folder.
TEST(PrivateTemporaryFolder, AStartRemovesTheFoldersOfRunsThatEndedWithoutCleaningUp)
{
    TempTree tree;
    tree.folder(QStringLiteral("tmp"));
    const Victim victim(tree);
    const QString base = tree.path(QStringLiteral("tmp"));
    // Has to stay alive across both removeAbandoned calls below. Like the killed run it is never
    // removed explicitly, so its being alive is what sets the two apart.
    PrivateTemporaryFolder running(base);
    ASSERT_TRUE(running.path());
    ASSERT_TRUE(running.makeSubfolder(QStringLiteral("import-")));
    // Declared outside the block because the path is needed after the object that made the folder
    // is gone.
    QString ended;
    {
        PrivateTemporaryFolder killed(base); // goes without remove(), as a killed run's
        ASSERT_TRUE(killed.path());
        ended = killed.path().value();
        const Result<QString> inside = killed.makeSubfolder(QStringLiteral("import-"));
        ASSERT_TRUE(inside);
        // Puts a file two levels down, so the removal has to empty subfolders before it can delete
        // the folder itself.
        ASSERT_TRUE(writeNewFile(inside.value() + QStringLiteral("/page.png"), QByteArray(4096, 'p')));
        ASSERT_EQ(::symlink(native(victim.folder).constData(), native(ended + QStringLiteral("/victim")).constData()), 0);
    }
    // Carries the real prefix, so a match by name alone would pick it up. Being a link, it must be
    // neither followed, deleted nor counted.
    const QString linked = base + u'/' + PrivateTemporaryFolder::kNamePrefix + QStringLiteral("link00");
    ASSERT_EQ(::symlink(native(victim.folder).constData(), native(linked).constData()), 0);
    tree.folder(QStringLiteral("tmp/other-program-abc123"));

    // Of the four entries set up in the base (running, ended, the prefixed link and the other
    // program's folder) only the ended one goes, hence 1. The second call at the end gives 0, so
    // skipped entries are not counted.
    EXPECT_EQ(PrivateTemporaryFolder::removeAbandoned(base), 1);
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo(running.path().value()).isDir());
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("tmp/other-program-abc123"))).isDir());
    EXPECT_TRUE(victim.intact());
    EXPECT_EQ(PrivateTemporaryFolder::removeAbandoned(base), 0);
}

TEST(PrivateTemporaryFolder, TheRuntimeFolderIsUsedOnlyWhenItIsThisUsersOwn)
{
    TempTree tree;
    tree.folder(QStringLiteral("tmp"));
    tree.folder(QStringLiteral("runtime"));
    tree.folder(QStringLiteral("shared"));
    // Modes are set with chmod because the mode given when a folder is created is cut by the
    // umask. 01777 is the usual mode of a shared temporary folder: writable by everyone, with the
    // sticky bit.
    ASSERT_EQ(::chmod(native(tree.path(QStringLiteral("runtime"))).constData(), 0700), 0);
    ASSERT_EQ(::chmod(native(tree.path(QStringLiteral("shared"))).constData(), 01777), 0);
    // Points at the acceptable runtime folder, so being a link is the only reason left to refuse
    // it.
    ASSERT_EQ(::symlink(native(tree.path(QStringLiteral("runtime"))).constData(), native(tree.path(QStringLiteral("link"))).constData()), 0);
    // Gives the fallback a known place: each refused runtime folder must lead to "tmp" in this
    // tree and not to the system's own temporary folder.
    ScopedEnvironment tmp("TMPDIR", tree.path(QStringLiteral("tmp")));
    const struct {
        const char *name;
        std::optional<QString> runtime;
        const char *expected;
    } cases[] = {
        {"the user's runtime folder", tree.path(QStringLiteral("runtime")), "runtime"},
        {"none set", std::nullopt, "tmp"},
        {"a relative path", QStringLiteral("runtime"), "tmp"},
        {"a link", tree.path(QStringLiteral("link")), "tmp"},
        {"a folder others may write to", tree.path(QStringLiteral("shared")), "tmp"},
        {"missing", tree.path(QStringLiteral("missing")), "tmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(PrivateTemporaryFolder::defaultBase(), tree.path(QString::fromLatin1(c.expected)));
    }
}

TEST(PrivateTemporaryFolder, RemovalNeverFollowsALinkNorTakesAFolderSwappedIn)
{
    const struct {
        const char *name;
        // What happens to the made folder after it was filled.
        void (*attack)(const QString &folder, const Victim &victim);
        // The expected result of remove(); when false, whatever now stands at the folder's name
        // must also still be there.
        bool removed;
    } cases[] = {
        {"links inside", [](const QString &, const Victim &) {}, true},
        {"the folder swapped for a link",
         [](const QString &folder, const Victim &victim) {
             // The made folder lives on under ".moved" while its old name leads to the victim. A
             // failed ASSERT in here returns from the lambda only, so the loop body would go on.
             ASSERT_EQ(::rename(native(folder).constData(), native(folder + QStringLiteral(".moved")).constData()), 0);
             ASSERT_EQ(::symlink(native(victim.folder).constData(), native(folder).constData()), 0);
         },
         false},
        {"the folder swapped for another folder",
         [](const QString &folder, const Victim &victim) {
             ASSERT_EQ(::rename(native(folder).constData(), native(folder + QStringLiteral(".moved")).constData()), 0);
             // The new folder has the same name, owner and mode as the made one, so none of these
             // can tell them apart; only the identity of the directory can. As the original still
             // exists under ".moved", its inode number cannot have been reused.
             ASSERT_EQ(::mkdir(native(folder).constData(), 0700), 0);
             ASSERT_TRUE(QFile::copy(victim.file(), folder + QStringLiteral("/precious.txt")));
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const Victim victim(tree);
        PrivateTemporaryFolder temporary(tree.root());
        const QString folder = temporary.path().value();
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a/b")));
        ASSERT_TRUE(writeNewFile(folder + QStringLiteral("/a/b/file"), "x"));
        // One link to a folder a level down and one to a file at the top: removal has to delete
        // the links themselves and never descend into or touch their targets.
        ASSERT_EQ(::symlink(native(victim.folder).constData(), native(folder + QStringLiteral("/a/to-folder")).constData()), 0);
        ASSERT_EQ(::symlink(native(victim.file()).constData(), native(folder + QStringLiteral("/to-file")).constData()), 0);
        c.attack(folder, victim);

        const Result<void> removed = temporary.remove();
        EXPECT_EQ(bool(removed), c.removed);
        EXPECT_TRUE(victim.intact());
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well;
        // together they mean that something stands at the name.
        EXPECT_EQ(QFileInfo::exists(folder) || QFileInfo(folder).isSymLink(), !c.removed);
        // Reached only in the swapped folder case, where the copied file shows that the refusal
        // came before anything inside was deleted.
        if (!c.removed && !QFileInfo(folder).isSymLink()) {
            EXPECT_EQ(contentOf(folder + QStringLiteral("/precious.txt")), "keep me");
        }
    }
}

TEST(PrivateTemporaryFolder, OnlyAFolderOfThisUserIsRemoved)
{
    TempTree tree;
    const Victim victim(tree);
    tree.file(QStringLiteral("plain"));
    ASSERT_EQ(::symlink(native(victim.folder).constData(), native(tree.path(QStringLiteral("link"))).constData()), 0);
    // A link to a folder gives the same ENOTDIR as a plain file, because it is judged as itself
    // and not by its target. The relative path is refused as an argument, whatever the working
    // directory holds.
    const struct {
        const char *name;
        QString path;
        int error;
    } cases[] = {
        {"a link to a folder", tree.path(QStringLiteral("link")), ENOTDIR},
        {"a file", tree.path(QStringLiteral("plain")), ENOTDIR},
        {"nothing", tree.path(QStringLiteral("missing")), ENOENT},
        {"a relative path", QStringLiteral("victim"), EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> removed = removeOwnFolder(c.path);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().code, c.error);
    }
    EXPECT_TRUE(victim.intact());
    // /proc/1 belongs to root, so it is a foreign folder for ordinary users only; run as root, the
    // ownership check would not refuse it.
    if (::geteuid() != 0) {
        const Result<void> foreign = removeOwnFolder(QStringLiteral("/proc/1"));
        ASSERT_FALSE(foreign);
        EXPECT_EQ(foreign.error().code, EPERM);
    }
}

TEST(PrivateTemporaryFolder, NewFilesAreExclusiveAndOwnerOnlyAndReadsRefuseLinksAndPipes)
{
    TempTree tree;
    const Victim victim(tree);
    const QString link = tree.path(QStringLiteral("planted"));
    ASSERT_EQ(::symlink(native(victim.file()).constData(), native(link).constData()), 0);
    // The target does not exist, so a create that followed the link would make a file at
    // "nowhere"; the check after the loop looks for that.
    ASSERT_EQ(::symlink(native(tree.path(QStringLiteral("nowhere"))).constData(), native(tree.path(QStringLiteral("dangling"))).constData()), 0);

    // With the umask cleared, 0600 can only come from writeNewFile itself. The old value is put
    // back before the first ASSERT, which could otherwise leave the test with the whole process
    // still at 0.
    const mode_t previous = ::umask(0);
    const Result<void> fresh = writeNewFile(tree.path(QStringLiteral("new")), "data", true);
    ::umask(previous);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(modeOf(tree.path(QStringLiteral("new"))), 0600u);
    EXPECT_EQ(contentOf(tree.path(QStringLiteral("new"))), "data");

    // An existing file is refused just like the two links. That "new" was not overwritten shows
    // further down, where it still reads as "data".
    for (const char *name : {"planted", "dangling", "new"}) {
        SCOPED_TRACE(name);
        const Result<void> written = writeNewFile(tree.path(QString::fromLatin1(name)), "attack");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EEXIST);
    }
    EXPECT_TRUE(victim.intact());
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("nowhere"))));

    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(native(tree.path(QStringLiteral("pipe"))).constData(), 0600), 0);
    // The limit is inclusive: the 4 bytes of "data" are read with limit 4, while limit 3 gives
    // EFBIG and no shortened content. The link is refused with ELOOP although its target is a
    // regular file; a pipe and a folder both count as EINVAL.
    const struct {
        const char *name;
        qint64 limit;
        int error; // 0: read
    } reads[] = {
        {"new", 4, 0},
        {"new", 3, EFBIG},
        {"planted", 100, ELOOP},
        {"pipe", 100, EINVAL},
        {"victim", 100, EINVAL},
        {"missing", 100, ENOENT},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.name);
        const Result<QByteArray> read = readRegularFile(tree.path(QString::fromLatin1(r.name)), r.limit);
        if (r.error == 0) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read.value(), QByteArray("data"));
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, r.error);
        }
    }
}

} // namespace
} // namespace kelvara
