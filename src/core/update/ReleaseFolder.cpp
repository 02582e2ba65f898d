/*
 * Decides whether a folder matches its own marker exactly, and deletes it entry by entry if it
 * does. Both read() and remove() go through open(), which checks the path's text first, then the
 * folder's owner and mode, then the marker, and last the whole tree against the parsed list.
 * Control stops at the first failed check, whose reason becomes the error's message. What passes
 * is an open descriptor of the root with its listing, and removal works from that pair, so it is
 * limited to names the marker gave. Below the root, entries are reached relative to an open
 * folder's descriptor, which keeps a renamed parent from redirecting the walk.
 */
#include "core/update/ReleaseFolder.h"

#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/files/FileSystemSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara::ReleaseFolder {

namespace {

constexpr char kErrorDomain[] = "ReleaseFolder";
enum class ReleaseError { notReleaseFolder = 1, notRemoved };

// `reason` completes the sentence after the colon, so callers pass a clause such as "it cannot be
// opened", not a sentence of its own.
Error notRelease(const QString &folder, const QString &reason)
{
    return Error::make(QString::fromLatin1(kErrorDomain), ReleaseError::notReleaseFolder,
                       QStringLiteral("%1 is no release folder of Kelvara: %2").arg(folder, reason));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether `folder` is the home folder or holds it, compared as written and
// with the links on both paths resolved.
bool holdsHome(const QString &folder, const QString &home)
{
    // The canonical path is empty when the path does not exist; the loop skips empty entries,
    // since an empty folder would otherwise become the prefix "/" and match every absolute home.
    const QStringList folders{folder, QFileInfo(folder).canonicalFilePath()};
    const QStringList homes{QDir::cleanPath(home), QFileInfo(home).canonicalFilePath()};
    for (const QString &f : folders) {
        for (const QString &h : homes) {
            if (f.isEmpty() || h.isEmpty())
                continue;
            // The slash keeps the match to whole components: "/home/an" does not hold
            // "/home/anna", while "/home" does. A folder that resolves to "/" already ends in one
            // and gets no second.
            if (h == f || h.startsWith(f.endsWith(u'/') ? f : f + u'/'))
                return true;
        }
    }
    return false;
}

bool isPlainRelativePath(const QString &path)
{
    // A line break within a path cannot reach this point, because the marker is split at '\n'
    // first; a '\r' can, so a marker with CRLF line ends is refused here.
    if (path.isEmpty() || path.size() > 1024 || path.startsWith(u'/') || path.contains(QChar(0)) || path.contains(u'\r'))
        return false;
    const QStringList parts = path.split(u'/');
    // The split keeps empty parts, so "bin//x" and "bin/" are refused along with "." and "..".
    // Each accepted path therefore has one spelling, which the set lookups against walked paths
    // depend on.
    for (const QString &part : parts)
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

// Whether `gid` is the user's private group: the group named as the user,
// their primary one, with no other members listed. Systems that give each
// user such a group unpack files writable by it (umask 002), which lets no
// one else write them.
bool isUsersPrivateGroup(gid_t gid)
{
    // sysconf gives -1 when the system states no size, hence the fallback of 16384 bytes.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd user {};
    passwd *foundUser = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser
        || user.pw_gid != gid)
        return false;
    const QByteArray userName(user.pw_name);
    const long suggestedGroup = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(suggestedGroup > 0 ? size_t(suggestedGroup) : 16384);
    group entry {};
    group *foundGroup = nullptr;
    // A group's record grows with its member list, so a buffer that is too small is doubled and
    // the lookup repeated. From 16384 bytes that is at most ten doublings, to 16 MiB; any failure
    // after that answers false, which leaves a group-writable entry distrusted.
    while (true) {
        const int failed = ::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup);
        if (failed == ERANGE && groupBuffer.size() < (1u << 24)) {
            groupBuffer.resize(groupBuffer.size() * 2);
            continue;
        }
        if (failed != 0 || !foundGroup)
            return false;
        break;
    }
    return userName == QByteArray(entry.gr_name) && (!entry.gr_mem || !entry.gr_mem[0]);
}

// Why an entry of the folder (`what`) is not to be trusted as the
// release's, or empty: it must belong to the user or root and be writable
// by no one else, or another user could have planted or changed it.
QString distrustOf(const struct stat &status, const QString &what)
{
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return QStringLiteral("%1 belongs to another user").arg(what);
    // The group is looked up only when its write bit is set. Mode 0664 passes with the user's
    // private group and fails with a shared one; 0666 fails with either.
    if ((status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && !isUsersPrivateGroup(status.st_gid)))
        return QStringLiteral("%1 is writable by others").arg(what);
    return {};
}

// The status comes from the same descriptor as the bytes, so the owner and mode that open() judges
// are those of the file that was actually read, even if the name is replaced meanwhile.
struct Marker
{
    QByteArray bytes;
    struct stat status;
};

// The regular file `name` inside the folder open at `folder`, never through
// a link, at most `limit` bytes.
Result<Marker> readMarker(int folder, const QByteArray &name, qint64 limit)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
    // below then refuses it. O_NOFOLLOW makes a link fail here.
    const FileDescriptor fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid())
        return Error{QString(), errno, systemError(errno)};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return Error{QString(), errno, systemError(errno)};
    if (!S_ISREG(status.st_mode))
        return Error{QString(), EINVAL, QStringLiteral("it is not a regular file")};
    // Checked before the buffer is allocated, so the file's size cannot make the allocation exceed
    // `limit`.
    if (status.st_size > limit)
        return Error{QString(), EFBIG, QStringLiteral("it is larger than %1 bytes").arg(limit)};
    Marker marker{QByteArray(qsizetype(status.st_size), Qt::Uninitialized), status};
    qsizetype done = 0;
    // A read may return fewer bytes than asked, so it repeats until the buffer is full. A file
    // that shrank after fstat gives 0 and becomes an error; the uninitialised rest of the buffer
    // is never returned.
    while (done < marker.bytes.size()) {
        const ssize_t got = ::read(fd.get(), marker.bytes.data() + done, size_t(marker.bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Error{QString(), EIO, QStringLiteral("it could not be read")};
        done += got;
    }
    return marker;
}

struct Listing
{
    QSet<QString> files;
    QSet<QString> folders;
};

// Turns the marker's bytes into the set of files and the set of folders their paths imply. It
// looks at the text alone; whether the entries exist is left to checkTree() and open().
Result<Listing> parseMarker(const QByteArray &bytes, const QString &program, const QString &folder)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return notRelease(folder, QStringLiteral("its marker is no UTF-8 text"));
    QStringList lines = text.split(u'\n');
    // The text must end in a newline, which shows as an empty last part: "header\nbin/kelvara\n"
    // splits into the header, "bin/kelvara" and "". Both ends are dropped next, leaving just
    // paths; a blank line among them is refused as an empty path.
    if (lines.size() < 2 || !lines.last().isEmpty() || lines.first() != QLatin1String(kMarkerHeader))
        return notRelease(folder, QStringLiteral("its marker is not in the release's form"));
    lines.removeLast();
    lines.removeFirst();
    if (lines.size() > kMaxFiles)
        return notRelease(folder, QStringLiteral("its marker lists more than %1 files").arg(kMaxFiles));
    Listing listing;
    for (const QString &line : std::as_const(lines)) {
        if (!isPlainRelativePath(line) || line == markerName(program) || listing.files.contains(line))
            return notRelease(folder, QStringLiteral("its marker lists “%1”").arg(line.left(200)));
        listing.files.insert(line);
        // Adds each parent of the file: "share/icons/a.png" gives "share" and "share/icons".
        // indexOf returns -1 after the last slash, which ends the loop.
        for (qsizetype slash = line.indexOf(u'/'); slash > 0; slash = line.indexOf(u'/', slash + 1))
            listing.folders.insert(line.left(slash));
    }
    // Needs the complete sets, since "a" may be listed before or after "a/b". Later code relies on
    // a path being in one set only.
    for (const QString &file : std::as_const(listing.files))
        if (listing.folders.contains(file))
            return notRelease(folder, QStringLiteral("its marker lists “%1” as a file and a folder").arg(file.left(200)));
    if (!listing.files.contains(QStringLiteral("bin/") + program))
        return notRelease(folder, QStringLiteral("its marker does not list bin/%1").arg(program));
    return listing;
}

// Checks that everything below the folder open at `fd` (at `prefix` inside
// the release) is listed; notes the files seen. Empty when it is.
QString checkTree(int fd, const QString &prefix, const Listing &listing, const QString &marker, QSet<QString> &seen)
{
    const std::optional<QList<QByteArray>> names = fileops::listFolderAt(fd);
    if (!names)
        return QStringLiteral("“%1” cannot be listed").arg(prefix.isEmpty() ? QStringLiteral(".") : prefix);
    for (const QByteArray &name : *names) {
        const QString path = prefix + QFile::decodeName(name);
        struct stat status {};
        if (::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return QStringLiteral("“%1” cannot be read: %2").arg(path, systemError(errno));
        // Links are left to the last branch, because their own mode bits commonly read 0777 and
        // would give the misleading reason that they are writable by others.
        if (QString distrust = distrustOf(status, QStringLiteral("“%1”").arg(path)); !distrust.isEmpty()
            && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
            return distrust;
        if (S_ISDIR(status.st_mode)) {
            if (!listing.folders.contains(path))
                return QStringLiteral("it holds the folder “%1”, which is not the release's").arg(path);
            // The entry may have changed since fstatat; O_DIRECTORY and O_NOFOLLOW make the open
            // fail if it is now a file or a link.
            const FileDescriptor inner(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.isValid())
                return QStringLiteral("“%1” cannot be opened: %2").arg(path, systemError(errno));
            if (QString problem = checkTree(inner.get(), path + u'/', listing, marker, seen); !problem.isEmpty())
                return problem;
        } else if (S_ISREG(status.st_mode)) {
            // The exception holds at the top level alone: a file of the same name in a subfolder
            // has to be listed like any other.
            if (prefix.isEmpty() && path == marker)
                continue;
            if (!listing.files.contains(path))
                return QStringLiteral("it holds “%1”, which is not the release's").arg(path);
            seen.insert(path);
        } else {
            return QStringLiteral("“%1” is a link or a special file").arg(path);
        }
    }
    return {};
}

// Removes the listed files and folders below the folder open at `fd`,
// deepest first; what is not listed stays.
void removeListed(int fd, const QString &prefix, const Listing &listing)
{
    const std::optional<QList<QByteArray>> names = fileops::listFolderAt(fd);
    if (!names)
        return;
    for (const QByteArray &name : *names) {
        const QString path = prefix + QFile::decodeName(name);
        struct stat status {};
        if (::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The kind is checked again together with the list, as the tree may have changed since
        // checkTree(): a listed file's name that is now a folder or a link matches neither branch
        // and stays.
        if (S_ISDIR(status.st_mode) && listing.folders.contains(path)) {
            const FileDescriptor inner(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.isValid())
                continue;
            // The contents must go first, because a folder can be unlinked only when empty.
            removeListed(inner.get(), path + u'/', listing);
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR); // fails while something unlisted is inside
        } else if (S_ISREG(status.st_mode) && listing.files.contains(path)) {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
}

// Holding the root open ties the listing to the folder that was checked, so remove() clears that
// one even if its path is renamed in between.
struct OpenedRelease
{
    FileDescriptor root;
    Listing listing;
};

Result<OpenedRelease> open(const QString &given, const QString &program, const QString &home)
{
    // Cleaning also drops a trailing slash: with "/opt/kelvara/" the system would follow a link
    // despite O_NOFOLLOW, with "/opt/kelvara" it refuses one.
    const QString folder = QDir::cleanPath(given);
    if (given.isEmpty() || !QDir::isAbsolutePath(folder) || folder == u"/")
        return notRelease(folder, QStringLiteral("it is not a folder of its own"));
    if (holdsHome(folder, home))
        return notRelease(folder, QStringLiteral("it is the home folder or holds it"));
    // The name becomes part of the marker's file name and of "bin/<program>", so a slash in it
    // would let the marker be looked up in another folder.
    if (program.isEmpty() || program.contains(u'/') || program == u"." || program == u"..")
        return notRelease(folder, QStringLiteral("the program has no name"));
    OpenedRelease opened;
    opened.root = FileDescriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.root.isValid())
        return notRelease(folder, QStringLiteral("it cannot be opened (%1)").arg(systemError(errno)));
    struct stat rootStatus {};
    if (::fstat(opened.root.get(), &rootStatus) != 0)
        return notRelease(folder, QStringLiteral("it cannot be read (%1)").arg(systemError(errno)));
    // The walk below covers only what is inside the root, so the root's own owner and mode are
    // judged here.
    if (const QString distrust = distrustOf(rootStatus, QStringLiteral("it")); !distrust.isEmpty())
        return notRelease(folder, distrust);
    const QString marker = markerName(program);
    const Result<Marker> read = readMarker(opened.root.get(), QFile::encodeName(marker), kMaxMarkerBytes);
    if (!read)
        return notRelease(folder, QStringLiteral("its marker %1 cannot be read: %2").arg(marker, read.error().message));
    if (const QString distrust = distrustOf(read.value().status, QStringLiteral("its marker ") + marker); !distrust.isEmpty())
        return notRelease(folder, distrust);
    Result<Listing> listing = parseMarker(read.value().bytes, program, folder);
    if (!listing)
        return listing.error();
    opened.listing = std::move(listing).value();
    QSet<QString> seen;
    if (const QString problem = checkTree(opened.root.get(), QString(), opened.listing, marker, seen); !problem.isEmpty())
        return notRelease(folder, problem);
    // checkTree() adds only listed paths to `seen`, so equal sizes mean equal sets. When they
    // differ, the loop is certain to find a missing file to name.
    if (seen.size() != opened.listing.files.size()) {
        for (const QString &file : std::as_const(opened.listing.files))
            if (!seen.contains(file))
                return notRelease(folder, QStringLiteral("“%1” is missing").arg(file));
    }
    return opened;
}

} // namespace

QString markerName(const QString &program)
{
    return program + QStringLiteral(".release");
}

// The counterpart of parseMarker(), but without its checks: duplicates or an absent
// "bin/<program>" are written as given and refused when the marker is read. For "bin/kelvara"
// alone the result is the header line and one path line, each ended by a newline.
QByteArray markerText(const QStringList &files)
{
    QByteArray text = QByteArray(kMarkerHeader) + '\n';
    for (const QString &file : files)
        text += file.toUtf8() + '\n';
    return text;
}

Result<QStringList> read(const QString &folder, const QString &program, const QString &home)
{
    const Result<OpenedRelease> opened = open(folder, program, home);
    if (!opened)
        return opened.error();
    // A QSet has no stable order, so the sort gives callers the same sequence every time.
    QStringList files = opened.value().listing.files.values();
    files.sort();
    return files;
}

Result<void> remove(const QString &given, const QString &program, const QString &home)
{
    const Result<OpenedRelease> opened = open(given, program, home);
    if (!opened)
        return opened.error();
    const QString folder = QDir::cleanPath(given);
    removeListed(opened.value().root.get(), QString(), opened.value().listing);
    ::unlinkat(opened.value().root.get(), QFile::encodeName(markerName(program)).constData(), 0);
    // rmdir takes away an empty folder only, so it doubles as the check that the steps before it
    // left nothing behind.
    if (::rmdir(QFile::encodeName(folder).constData()) != 0)
        return Error::make(QString::fromLatin1(kErrorDomain), ReleaseError::notRemoved,
                           QStringLiteral("%1 was kept: it holds more than the program's files (%2)").arg(folder, systemError(errno)));
    return {};
}

} // namespace kelvara::ReleaseFolder
