// Which program folders are the program's own to move, replace and remove:
// only a release folder, told by its marker and its content, never by its
// name or place.
#include "core/update/InstallLocation.h"
#include "core/update/ReleaseFolder.h"

#include "support/Files.h"
#include "support/update/ReleaseFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

using namespace kelvara;
using namespace kelvara::test;
using namespace Qt::StringLiterals;

namespace {

// The stock release that both tests of the folder rules unpack. QMap keeps its keys sorted, so
// keys() gives bin/kelvara, bin/kelvara-share, share/kelvara/notes.txt in that order, and the
// success case below compares against exactly this order.
const QMap<QString, QByteArray> kRelease{
    {u"bin/kelvara"_s, "program"},
    {u"bin/kelvara-share"_s, "share program"},
    {u"share/kelvara/notes.txt"_s, "notes"},
};

// A throwaway file tree with one user's home in it. QTemporaryDir deletes the tree when the
// Machine goes out of scope, so each instance starts from the same state.
struct Machine
{
    // Must stay declared before home: members are initialised in declaration order, and home's
    // initializer already asks root for a path.
    QTemporaryDir root;
    QString home = root.filePath(u"home/anna"_s);

    // Puts user files into the home that no release lists. Snapshots of the tree taken with
    // entriesBelow would show it if one of them were lost or changed.
    Machine()
    {
        writeFile(home + u"/Documents/taxes.pdf"_s, "the user's");
        writeFile(home + u"/.ssh/id_rsa"_s, "key");
    }
};

} // namespace

// A program run as ~/bin/kelvara, from a build tree's bin/ or from any
// folder that is not exactly a release is neither moved nor replaced.
TEST(InstallLocation, OnlyAReleaseFolderIsSelfContained)
{
    struct Row
    {
        const char *name;
        std::function<QString(Machine &)> program; // makes what it needs, answers the executable
        InstallKind kind;
        // The folder the location is expected to report, computed after program has run on the
        // same Machine.
        std::function<QString(Machine &)> folder;
    };
    const auto inHome = [](const char *relative) {
        // Capturing the bare pointer is enough because the callers pass string literals, which
        // outlive the returned function.
        return [relative](Machine &m) -> QString { return m.home + u'/' + QString::fromLatin1(relative); };
    };
    // Some rows create files first, while others, such as /usr/local/bin and ~/.local/bin, only
    // name a path where the test has put nothing, so their expected answer has to follow from the
    // path.
    const Row rows[] = {
        {"~/bin",
         [](Machine &m) -> QString {
             writeFile(m.home + u"/bin/kelvara"_s, "program", QFile::ReadOwner | QFile::ExeOwner);
             return m.home + u"/bin/kelvara"_s;
         },
         InstallKind::prefix, inHome("")},
        {"the home folder itself, marked as a release",
         [](Machine &m) -> QString {
             // The constructor's documents have to go first. Left in place they would be unlisted
             // extras, and the row could get prefix for that reason instead of for being the home
             // folder.
             QDir(m.home).removeRecursively();
             writeReleaseFolder(m.home, {{u"bin/kelvara"_s, "program"}});
             return m.home + u"/bin/kelvara"_s;
         },
         InstallKind::prefix, inHome("")},
        {"a build tree's bin",
         [](Machine &m) -> QString {
             writeFile(m.home + u"/src/kelvara/build/CMakeCache.txt"_s, "cache");
             writeFile(m.home + u"/src/kelvara/build/bin/kelvara"_s, "program", QFile::ReadOwner | QFile::ExeOwner);
             return m.home + u"/src/kelvara/build/bin/kelvara"_s;
         },
         InstallKind::prefix, inHome("src/kelvara/build")},
        {"/usr/local/bin", [](Machine &) -> QString { return u"/usr/local/bin/kelvara"_s; }, InstallKind::prefix,
         [](Machine &) -> QString { return u"/usr/local"_s; }},
        {"a real release folder",
         [](Machine &m) -> QString {
             // The counterpart to the rows around it: the same folder with nothing added or
             // renamed is the one case in the table expected to be self-contained.
             writeReleaseFolder(m.home + u"/Downloads/Kelvara"_s, kRelease);
             return m.home + u"/Downloads/Kelvara/bin/kelvara"_s;
         },
         InstallKind::selfContained, inHome("Downloads/Kelvara")},
        {"a release folder with a user file added",
         [](Machine &m) -> QString {
             writeReleaseFolder(m.home + u"/Downloads/Kelvara"_s, kRelease);
             // Written after the marker, so the marker does not list it. This single extra file is
             // the only difference from the row above, and it turns selfContained into prefix.
             writeFile(m.home + u"/Downloads/Kelvara/my notes.txt"_s, "the user's");
             return m.home + u"/Downloads/Kelvara/bin/kelvara"_s;
         },
         InstallKind::prefix, inHome("Downloads/Kelvara")},
        {"a release folder of another program's name",
         [](Machine &m) -> QString {
             writeReleaseFolder(m.home + u"/Downloads/Kelvara"_s, {{u"bin/kelvara"_s, "program"}});
             // The rename comes after the marker was written, so the marker still lists
             // bin/kelvara while the folder holds bin/other, and the executable asked about is
             // bin/other.
             QFile::rename(m.home + u"/Downloads/Kelvara/bin/kelvara"_s, m.home + u"/Downloads/Kelvara/bin/other"_s);
             return m.home + u"/Downloads/Kelvara/bin/other"_s;
         },
         InstallKind::prefix, inHome("Downloads/Kelvara")},
        {"/usr/bin", [](Machine &) -> QString { return u"/usr/bin/kelvara"_s; }, InstallKind::packageManaged,
         [](Machine &) -> QString { return u"/usr"_s; }},
        {"~/.local/bin", inHome(".local/bin/kelvara"), InstallKind::prefix, inHome(".local")},
        {"no bin/", inHome("build/src/app/kelvara"), InstallKind::development, [](Machine &) -> QString { return QString(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row, since several rows write to the same Downloads/Kelvara and
        // would otherwise see each other's files.
        Machine machine;
        const QString executable = row.program(machine);
        // Taken after the row has made its files and before the question is asked, so a difference
        // in the later comparison can only come from InstallLocation::of.
        const QMap<QString, QByteArray> before = entriesBelow(machine.root.path());
        // The last argument answers whether a package manager owns a path. It says no for every
        // row here, so the packageManaged expected for /usr/bin cannot come from this answer.
        const InstallLocation location = InstallLocation::of(executable, machine.home, [](const QString &) { return false; });
        EXPECT_EQ(location.kind, row.kind);
        // inHome("") yields the home path with a trailing slash, which cleanPath strips. The empty
        // string expected for a development build stays empty.
        EXPECT_EQ(location.folder, QDir::cleanPath(row.folder(machine)));
        EXPECT_EQ(entriesBelow(machine.root.path()), before);
    }
    // A release folder the package manager owns is the package manager's.
    Machine machine;
    writeReleaseFolder(machine.home + u"/Downloads/Kelvara"_s, kRelease);
    // The files are those of the self-contained row; only the ownership answer changes to yes, and
    // that has to outweigh a valid marker.
    EXPECT_EQ(InstallLocation::of(machine.home + u"/Downloads/Kelvara/bin/kelvara"_s, machine.home,
                                  [](const QString &) { return true; })
                  .kind,
              InstallKind::packageManaged);
}

// Whether files the user makes belong to the user's private group: the
// group named as the user, with no other members.
static bool usersGroupIsPrivate()
{
    const passwd *user = ::getpwuid(::geteuid());
    const group *own = user ? ::getgrgid(user->pw_gid) : nullptr;
    // A null own covers both a user without a passwd entry and a group id without a name. gr_mem
    // is a null-terminated list, so a null first element means that no members are listed.
    return own && QByteArray(own->gr_name) == QByteArray(user->pw_name) && (!own->gr_mem || !own->gr_mem[0]);
}

TEST(ReleaseFolder, AFolderIsAReleaseOnlyWhenItHoldsExactlyWhatItsMarkerLists)
{
    struct Row
    {
        const char *name;
        // Runs on a freshly unpacked release and spoils it in one respect; outside is a path
        // beside the release where a row may put link targets.
        std::function<void(const QString &folder, const QString &outside)> change;
        // A part of the expected error message, not the whole of it.
        const char *refusal; // empty: a release folder
        bool asRoot = false; // gives an entry to another user
    };
    const auto marker = [](const QByteArray &text) {
        // Overwrites only the marker; the release's files stay as unpacked.
        return [text](const QString &folder, const QString &) { writeFile(folder + u"/kelvara.release"_s, text); };
    };
    const auto link = [](const char *relative) {
        return [relative](const QString &folder, const QString &outside) {
            const QString path = folder + u'/' + QString::fromLatin1(relative);
            // One of these two calls does the work, depending on the entry: the first removes a
            // file such as bin/kelvara, the second a folder such as bin. The path has to be free
            // before a link can be made there.
            QFile::remove(path);
            QDir(path).removeRecursively();
            // The link gets a real target with plausible content, so the refusal cannot be put
            // down to a dangling link.
            writeFile(outside + u"/bin/kelvara"_s, "program");
            writeFile(outside + u"/kelvara.release"_s, ReleaseFolder::markerText(kRelease.keys()));
            QFile::link(outside + u'/' + QString::fromLatin1(relative), path);
        };
    };
    const auto withMode = [](const char *relative, mode_t mode) {
        // Here relative is appended without a separator: "" means the release folder itself and
        // "/bin/kelvara" the program. A path without its leading slash would name a sibling of the
        // folder.
        return [relative, mode](const QString &folder, const QString &) {
            ::chmod(QFile::encodeName(folder + QString::fromLatin1(relative)).constData(), mode);
        };
    };
    // A group the user is no member of (root may give files to it).
    const group *others = ::getgrnam("nogroup");
    const auto withGroup = [others](const char *relative, mode_t mode) {
        return [relative, mode, others](const QString &folder, const QString &) {
            // The owner argument of -1 in the lchown below leaves the user as owner, so these rows
            // test the group's write permission and not foreign ownership.
            const QByteArray path = QFile::encodeName(folder + QString::fromLatin1(relative));
            ::lchown(path.constData(), uid_t(-1), others ? others->gr_gid : gid_t(-1));
            ::chmod(path.constData(), mode);
        };
    };
    const passwd *nobody = ::getpwnam("nobody");
    const auto givenAway = [nobody](std::initializer_list<const char *> relatives) {
        // The names are copied into a vector because the array behind an initializer_list ends
        // with the expression that made it, while this function is stored in a row and called
        // later.
        return [nobody, relatives = std::vector<const char *>(relatives)](const QString &folder, const QString &) {
            for (const char *relative : relatives)
                ::lchown(QFile::encodeName(folder + QString::fromLatin1(relative)).constData(), nobody->pw_uid, nobody->pw_gid);
        };
    };
    // Several markers here also fail to list files the folder holds: the one with
    // ../../.ssh/id_rsa leaves out bin/kelvara-share. The message expected is still the one about
    // the marker's own line, so faults in the marker have to be reported ahead of differences in
    // content.
    const Row rows[] = {
        {"as unpacked", [](const QString &, const QString &) {}, ""},
        {"its marker a link", link("kelvara.release"), "cannot be read"},
        {"bin/ a link", link("bin"), "is a link or a special file"},
        {"the program a link", link("bin/kelvara"), "is a link or a special file"},
        {"a FIFO added",
         [](const QString &folder, const QString &) {
             ::mkfifo(QFile::encodeName(folder + u"/bin/pipe"_s).constData(), 0600);
         },
         "is a link or a special file"},
        {"a folder added", [](const QString &folder, const QString &) { QDir().mkpath(folder + u"/cache"_s); },
         "holds the folder “cache”"},
        {"a file added in bin/", [](const QString &folder, const QString &) { writeFile(folder + u"/bin/tool"_s, "x"); },
         "holds “bin/tool”"},
        {"a listed file missing", [](const QString &folder, const QString &) { QFile::remove(folder + u"/share/kelvara/notes.txt"_s); },
         "“share/kelvara/notes.txt” is missing"},
        {"no marker", [](const QString &folder, const QString &) { QFile::remove(folder + u"/kelvara.release"_s); },
         "cannot be read"},
        {"another header", marker("Some folder\nbin/kelvara\n"), "not in the release's form"},
        {"no final line end", marker("Kelvara release folder\nbin/kelvara"), "not in the release's form"},
        {"lists a path out of the folder", marker("Kelvara release folder\nbin/kelvara\n../../.ssh/id_rsa\n"),
         "lists “../../.ssh/id_rsa”"},
        {"lists an absolute path", marker("Kelvara release folder\nbin/kelvara\n/etc/passwd\n"), "lists “/etc/passwd”"},
        {"lists a file twice", marker("Kelvara release folder\nbin/kelvara\nbin/kelvara\n"), "lists “bin/kelvara”"},
        {"does not list the program", marker("Kelvara release folder\nbin/kelvara-share\nshare/kelvara/notes.txt\n"),
         "does not list bin/kelvara"},
        {"a marker of 100 KiB", marker("Kelvara release folder\n" + QByteArray(100 * 1024, 'a') + "\n"), "larger than"},
        {"no UTF-8", marker("Kelvara release folder\nbin/kelvara\n\xff\xfe\n"), "no UTF-8"},
        {"the folder a shared one, writable by all", withMode("", 01777), "it is writable by others"},
        {"the folder writable by a group of others", withGroup("", 0775), "it is writable by others", true},
        {"the folder and the program writable by the user's own group",
         [&](const QString &folder, const QString &outside) {
             // Both the folder and the program become group-writable, and the verdict depends on
             // the machine running the test: accepted where the user's group is private, refused
             // otherwise.
             withMode("", 0775)(folder, outside);
             withMode("/bin/kelvara", 0775)(folder, outside);
         },
         usersGroupIsPrivate() ? "" : "it is writable by others"},
        {"the marker writable by others", withMode("/kelvara.release", 0666),
         "its marker kelvara.release is writable by others"},
        {"the program writable by a group of others", withGroup("/bin/kelvara", 0775),
         "“bin/kelvara” is writable by others", true},
        {"a folder inside writable by others", withMode("/share", 0777), "“share” is writable by others"},
        {"the marker another user's", givenAway({"/kelvara.release"}), "its marker kelvara.release belongs to another user",
         true},
        {"a listed file another user's", givenAway({"/share/kelvara/notes.txt"}),
         "“share/kelvara/notes.txt” belongs to another user", true},
        {"the folder another user's, marker and all", givenAway({"", "/kelvara.release"}), "it belongs to another user",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The check on nobody also protects givenAway, which dereferences it without looking.
        if (row.asRoot && (::geteuid() != 0 || !nobody))
            continue; // only root gives a file to another user
        QTemporaryDir root;
        const QString folder = root.filePath(u"Downloads/Kelvara"_s);
        // An ASSERT leaves the whole test, so a failure here also skips the remaining rows,
        // whereas a failed EXPECT lets them run.
        ASSERT_TRUE(writeReleaseFolder(folder, kRelease));
        row.change(folder, root.filePath(u"outside"_s));
        const Result<QStringList> read = ReleaseFolder::read(folder, u"kelvara"_s, root.filePath(u"home"_s));
        if (QByteArray(row.refusal).isEmpty()) {
            ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
            // A successful read returns the listed files, without the marker itself, in the sorted
            // order of the map's keys.
            EXPECT_EQ(read.value(), kRelease.keys());
            continue;
        }
        ASSERT_FALSE(read.ok());
        // fromUtf8 matters because the expected texts contain typographic quotes, which are
        // several bytes each.
        EXPECT_TRUE(read.error().message.contains(QString::fromUtf8(row.refusal))) << read.error().message.toStdString();
        // remove is called directly on the refused folder, so it has to reach the refusal itself
        // and cannot lean on the caller having used read first.
        EXPECT_FALSE(ReleaseFolder::remove(folder, u"kelvara"_s, root.filePath(u"home"_s)).ok());
        // exists follows links, so in the row where bin is a link this also requires the target
        // outside to be still there.
        EXPECT_TRUE(QFileInfo::exists(folder + u"/bin"_s)) << "a folder that is no release lost files";
    }
}

// Removing takes the release's own files and folders, nothing beside them;
// a folder that is no release (the home folder among them) loses nothing.
TEST(ReleaseFolder, RemovalTakesOnlyTheReleasesOwnFiles)
{
    Machine machine;
    const QString folder = machine.home + u"/Downloads/Kelvara"_s;
    // A neighbour in the parent folder: Downloads and this file must outlast the removal of
    // Downloads/Kelvara.
    writeFile(machine.home + u"/Downloads/invoice.pdf"_s, "the user's");
    ASSERT_TRUE(writeReleaseFolder(folder, kRelease));
    // The expected result is derived from the tree before removal: the loop drops each entry whose
    // path starts with the release folder's, and what remains, such as
    // home/anna/Downloads/invoice.pdf, must be found unchanged. erase returns the following
    // iterator, so the loop header does not advance.
    QMap<QString, QByteArray> expected = entriesBelow(machine.root.path());
    for (auto entry = expected.begin(); entry != expected.end();)
        entry = entry.key().startsWith(u"home/anna/Downloads/Kelvara"_s) ? expected.erase(entry) : std::next(entry);
    const Result<void> removed = ReleaseFolder::remove(folder, u"kelvara"_s, machine.home);
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    EXPECT_EQ(entriesBelow(machine.root.path()), expected);

    // The home folder with a marker that lists all it holds.
    QDir(machine.home).removeRecursively();
    // With the user's documents wiped first, the folder matches its marker, which leaves being the
    // home folder as the ground for refusal that the message check below looks for.
    ASSERT_TRUE(writeReleaseFolder(machine.home, {{u"bin/kelvara"_s, "program"}}));
    const QMap<QString, QByteArray> before = entriesBelow(machine.root.path());
    const Result<void> refused = ReleaseFolder::remove(machine.home, u"kelvara"_s, machine.home);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.contains(u"home folder"_s)) << refused.error().message.toStdString();
    // The parent of the home folder, whose removal would take the home along.
    EXPECT_FALSE(ReleaseFolder::remove(machine.root.filePath(u"home"_s), u"kelvara"_s, machine.home).ok());
    EXPECT_FALSE(ReleaseFolder::remove(u"/"_s, u"kelvara"_s, machine.home).ok());
    // One comparison covers all three refused calls, since the snapshot was taken before the first
    // of them.
    EXPECT_EQ(entriesBelow(machine.root.path()), before);
}
