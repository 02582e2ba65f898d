/*
 * Reads, writes, lists and cleans up files inside a package by walking from an open root
 * descriptor, one component at a time, so that no link below the root is followed. Reading first
 * tries a single openat2() call and falls back to the folder walk, which also works out the
 * precise error. Bytes are taken only from a descriptor already checked to be a regular file
 * within the size limit. Writing opens or creates the parent folder and leaves the replacement to
 * writeFileAtomicallyAt(). Path strings built along the way mainly serve messages, and nothing is
 * kept between calls.
 */
#include "core/storage/PackageFiles.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/FileDescriptor.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

// Smallest size the buffer grows to in readCapped() once a file turns out longer than expected.
constexpr qsizetype kReadChunk = 64 * 1024;

// Joins the root and the first `count` components, so an error can name the exact level that
// failed: root "/p" with a, b, c and a count of 2 gives "/p/a/b".
QString shownPath(const QString &root, const QStringList &components, qsizetype count)
{
    QString path = root;
    for (qsizetype i = 0; i < count; ++i)
        path += u'/' + components.at(i);
    return path;
}

// Building the error also writes the warning, so call this only when the refusal is really
// reported; packageEntryKind() stays silent by not coming through here.
Error refusal(PackageFileError kind, const QString &path, const QString &reason)
{
    log.warning(QStringLiteral("#files Refused ") + path + QStringLiteral(": ") + reason);
    return Error::make(QString::fromLatin1(kPackageFileErrorDomain), kind, path + QStringLiteral(": ") + reason);
}

Error symbolicLinkRefusal(const QString &path)
{
    return refusal(PackageFileError::symbolicLink, path,
                   QStringLiteral("a symbolic link inside the library package is never followed"));
}

Error specialFileRefusal(const QString &path)
{
    return refusal(PackageFileError::notRegularFile, path,
                   QStringLiteral("not a regular file (a FIFO, socket or device), refused as damaged"));
}

Error sizeRefusal(const QString &path, qint64 maxSize)
{
    return refusal(PackageFileError::tooLarge, path,
                   QStringLiteral("larger than %1 bytes, refused as damaged").arg(maxSize));
}

// Looks at the entry itself, not at a link's target. Any failure gives nullopt, so callers cannot
// tell a missing entry from one that may not be examined.
std::optional<struct stat> entryStatus(int folder, const QByteArray &name)
{
    struct stat status = {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

PackageEntry::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return PackageEntry::Kind::file;
    if (S_ISDIR(mode))
        return PackageEntry::Kind::folder;
    if (S_ISLNK(mode))
        return PackageEntry::Kind::symbolicLink;
    return PackageEntry::Kind::other;
}

// Why an openat() below the root failed, as an error: a symbolic link or a
// special file in the entry's place is a refusal, anything else the
// file-system error.
Error openFailure(int folder, const QByteArray &name, int errnum, const QString &path)
{
    // The errno alone is ambiguous: opening a link with O_DIRECTORY and O_NOFOLLOW can report
    // ENOTDIR, the same as a plain file in a folder's place. The second look tells them apart, and
    // `errnum` was passed in by value because this look may overwrite errno.
    if (const std::optional<struct stat> status = entryStatus(folder, name)) {
        switch (kindOf(status->st_mode)) {
        case PackageEntry::Kind::symbolicLink:
            return symbolicLinkRefusal(path);
        case PackageEntry::Kind::other:
            return specialFileRefusal(path);
        case PackageEntry::Kind::file:
        case PackageEntry::Kind::folder:
            break;
        }
    }
    return fileSystemError(path, errnum);
}

// ENOTDIR counts as missing because a file standing where a folder is expected means nothing can
// exist below it. The domain must be compared as well: ENOENT is 2 on Linux, and so is
// PackageFileError::notRegularFile, which must stay an error even for relaxed reads.
bool isMissing(const Error &error)
{
    return error.domain == QLatin1String(kAtomicFileErrorDomain) && (error.code == ENOENT || error.code == ENOTDIR);
}

// Has no O_NOFOLLOW, unlike the opens below the root, so a root that is itself a link is followed.
FileDescriptor openRoot(const QString &root)
{
    return FileDescriptor(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folder at the first `count` components below `root`, each opened
// without following links; with `create`, missing folders are made.
Result<FileDescriptor> openFolder(const QString &root, const QStringList &components, qsizetype count, bool create)
{
    FileDescriptor folder = openRoot(root);
    if (!folder.isValid() && errno == ENOENT && create && QDir().mkpath(root))
        folder = openRoot(root);
    if (!folder.isValid())
        return fileSystemError(root, errno);
    // Each step is resolved against the descriptor of the folder opened before it, so renaming or
    // replacing a parent meanwhile cannot redirect the rest of the walk.
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(components.at(i));
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        FileDescriptor next(::openat(folder.get(), name.constData(), flags));
        if (!next.isValid() && errno == ENOENT && create) {
            // EEXIST is accepted because another writer may have made the folder since the failed
            // open. The open that follows uses the same flags, so a link that appeared there
            // instead is still refused.
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                return fileSystemError(shownPath(root, components, i + 1), errno);
            next = FileDescriptor(::openat(folder.get(), name.constData(), flags));
        }
        if (!next.isValid())
            return openFailure(folder.get(), name, errno, shownPath(root, components, i + 1));
        folder = std::move(next);
    }
    return folder;
}

// Reads at most `maxSize` bytes; more is the size refusal. `expected` (the
// size the file had when opened) sizes the buffer, so a file that stays as
// it was is read in one call into its final place.
Result<QByteArray> readCapped(int file, qint64 maxSize, qint64 expected, const QString &path)
{
    // The extra byte serves two ends. A 100-byte file gets a 101-byte buffer, so after 100 bytes
    // there is still room for the read that reports the end, without growing. And when the limit
    // is 100 too, a file that has grown delivers a 101st byte, which exposes it as too large.
    QByteArray content(qsizetype(std::clamp<qint64>(expected, 0, maxSize)) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // Reached when the file is longer than its size said. A buffer of 1 byte, from a reported
        // size of 0, jumps to 64 KiB; one of 100,001 bytes doubles to 200,002. A full buffer must
        // grow here, because a read of zero bytes would look like the end of the file.
        if (filled == content.size())
            content.resize(std::max<qsizetype>(content.size() * 2, kReadChunk));
        const ssize_t got = ::read(file, content.data() + filled, size_t(content.size() - filled));
        if (got < 0) {
            // A signal interrupted the read before any byte came; `filled` is unchanged, so the
            // same read is simply repeated.
            if (errno == EINTR)
                continue;
            return fileSystemError(path, errno);
        }
        if (got == 0) {
            // Cuts off the tail of the buffer, which was allocated uninitialized and never
            // written.
            content.truncate(filled);
            return content;
        }
        // Checked before the bytes are counted in; a file of exactly `maxSize` bytes passes.
        if (filled + got > maxSize)
            return sizeRefusal(path, maxSize);
        filled += got;
    }
}

// Reads the open file: a regular file of at most `maxSize` bytes. `path`
// makes the texts of its errors.
template<typename ShownPath>
Result<std::optional<QByteArray>> readOpenFile(const FileDescriptor &file, qint64 maxSize, bool relaxed,
                                               const ShownPath &path)
{
    // Asks the descriptor, not the path, so the type and size belong to the very file that is read
    // below, even if the name has since been given to another one.
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return fileSystemError(path(), errno);
    // A folder opens without complaint under O_RDONLY, so it is only noticed here.
    if (S_ISDIR(status.st_mode)) {
        if (relaxed)
            return std::optional<QByteArray>();
        return fileSystemError(path(), EISDIR);
    }
    if (!S_ISREG(status.st_mode))
        return specialFileRefusal(path());
    // Refuses before a buffer is allocated. readCapped() applies the limit again because the file
    // can still grow after this point.
    if (status.st_size > maxSize)
        return sizeRefusal(path(), maxSize);
    Result<QByteArray> bytes = readCapped(file.get(), maxSize, status.st_size, path());
    if (!bytes)
        return bytes.error();
    return std::optional<QByteArray>(std::move(bytes).value());
}

// Opens the last component inside its already open parent. O_NONBLOCK matters for a FIFO, whose
// open would otherwise wait for a writer; it opens at once and readOpenFile() then refuses it by
// type.
Result<std::optional<QByteArray>> readFileIn(int folder, const QString &name, qint64 maxSize, const QString &path,
                                             bool relaxed)
{
    const QByteArray encoded = QFile::encodeName(name);
    FileDescriptor file(::openat(folder, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid()) {
        // The failure is classified before `relaxed` is considered, so a link or special file
        // stays an error for relaxed callers and only a truly absent file becomes nullopt.
        const Error error = openFailure(folder, encoded, errno, path);
        if (relaxed && isMissing(error))
            return std::optional<QByteArray>();
        return error;
    }
    return readOpenFile(file, maxSize, relaxed, [&path] { return path; });
}

// The file at `components` below the open root in one call, no link
// followed on the way or at the end and nothing outside the root reached
// (openat2). Invalid when the kernel lacks the call or the open fails: the
// caller then walks folder by folder, which finds the same file or tells
// exactly why not.
FileDescriptor openBeneath(int root, const QStringList &components)
{
    const QByteArray relative = QFile::encodeName(components.join(u'/'));
    // Zeroed because the kernel rejects an openat2() request with a non-zero mode when no file is
    // being created.
    open_how how = {};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_NOFOLLOW guards the last component only; RESOLVE_NO_SYMLINKS extends the ban to the
    // folders on the way.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    return FileDescriptor(int(::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how)));
}

// Calls `visit(name, status)` for each entry of the open `folder` ("." and
// ".." left out; links not followed). False, with errno set, when the folder
// cannot be listed.
template<typename Visit>
bool forEachEntry(int folder, Visit &&visit)
{
    // closedir() closes the descriptor it was given, while the caller still needs `folder` for its
    // own calls, hence the duplicate. Both share one read position, so listing the same open
    // folder a second time would start at its end.
    const int listed = ::dup(folder);
    DIR *directory = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!directory) {
        // Kept aside because close() may change errno, which callers read after a false answer.
        // The duplicate is closed by hand since a failed fdopendir() does not take it over.
        const int errnum = errno;
        if (listed >= 0)
            ::close(listed);
        errno = errnum;
        return false;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (const std::optional<struct stat> status = entryStatus(folder, name))
            visit(name, *status); // else removed meanwhile
    }
    ::closedir(directory);
    return true;
}

// Deletes temporary files last modified before `oldestKept` (seconds) in this folder and, by
// recursion, below it. Work is done through the `folder` descriptor; `path` only feeds the log. A
// folder that cannot be listed adds nothing to the count.
int removeStaleIn(int folder, const QString &path, qint64 oldestKept, int depth)
{
    // The starting folder is depth 0, so folders at depth 16 are still searched. The limit also
    // bounds the descriptors in use, since the levels above stay open during the recursion.
    if (depth > kPackageWalkDepth) {
        log.warning(QStringLiteral("#files Not looking for temporary files below ") + path
                    + QStringLiteral(": nested too deep"));
        return 0;
    }
    int removed = 0;
    forEachEntry(folder, [&](const QByteArray &name, const struct stat &status) {
        const QString entryPath = path + u'/' + QFile::decodeName(name);
        if (S_ISDIR(status.st_mode)) {
            // The status was taken a moment earlier; O_NOFOLLOW makes the open fail if a link has
            // replaced the folder since, and the entry is then passed over.
            FileDescriptor child(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isValid())
                removed += removeStaleIn(child.get(), entryPath, oldestKept, depth + 1);
            return;
        }
        // All three tests protect files that must survive: anything but a regular file, any name
        // an atomic write would not use, and anything recent enough to belong to a write still
        // under way. The age test is strict, so a file changed exactly at `oldestKept` is kept.
        if (!S_ISREG(status.st_mode) || !isAtomicWriteTemporaryName(QFile::decodeName(name))
            || status.st_mtime >= oldestKept)
            return;
        if (::unlinkat(folder, name.constData(), 0) == 0)
            ++removed;
        else
            log.warning(QStringLiteral("#files Could not remove the stale temporary file ") + entryPath
                        + QStringLiteral(": ") + fileSystemError(entryPath, errno).message);
    });
    return removed;
}

} // namespace

// Compares the domain too, because codes are only unique within one domain.
bool isPackageFileError(const Error &error, PackageFileError kind)
{
    return error.domain == QLatin1String(kPackageFileErrorDomain) && error.code == static_cast<int>(kind);
}

Result<std::optional<QByteArray>> readPackageFile(const QString &root, const QStringList &components, bool relaxed,
                                                  qint64 maxSize)
{
    // No components means the root itself, which is a folder; this also keeps the size() - 1 and
    // last() below valid.
    if (components.isEmpty())
        return fileSystemError(shownPath(root, components, 0), EISDIR);
    // The quick way: one call resolves the whole relative path. Its failure is not reported,
    // whatever the cause, because the walk below repeats the attempt and produces the proper
    // answer.
    if (const FileDescriptor rootFolder = openRoot(root); rootFolder.isValid()) {
        if (const FileDescriptor file = openBeneath(rootFolder.get(), components); file.isValid())
            return readOpenFile(file, maxSize, relaxed, [&] { return shownPath(root, components, components.size()); });
    }
    const QString path = shownPath(root, components, components.size());
    // Stops one short of the end: for a, b, c it opens a and b, and readFileIn() then opens c with
    // the flags for files.
    Result<FileDescriptor> folder = openFolder(root, components, components.size() - 1, false);
    if (!folder) {
        // Covers a missing root as well as a missing folder further down. A link on the way
        // carries the other error domain and is returned as an error.
        if (relaxed && isMissing(folder.error()))
            return std::optional<QByteArray>();
        return folder.error();
    }
    return readFileIn(folder.value().get(), components.last(), maxSize, path, relaxed);
}

Result<void> writePackageFile(const QString &root, const QStringList &components, const QByteArray &data)
{
    const QString path = shownPath(root, components, components.size());
    if (components.isEmpty())
        return fileSystemError(path, EISDIR);
    // Creates what is missing down to the parent folder only. The target name is then resolved
    // against that open descriptor, so the data lands in the folder that was checked. Folders made
    // here remain if the write itself fails.
    Result<FileDescriptor> folder = openFolder(root, components, components.size() - 1, true);
    if (!folder)
        return folder.error();
    return writeFileAtomicallyAt(folder.value().get(), components.last(), data, path);
}

// Opens the full component list as folders, the last one included, so naming a plain file gives an
// error and not an empty list. Kinds are a snapshot from the listing; an entry can change before
// it is opened, which is why the readers check again.
Result<QList<PackageEntry>> listPackageFolder(const QString &root, const QStringList &components)
{
    Result<FileDescriptor> folder = openFolder(root, components, components.size(), false);
    if (!folder)
        return folder.error();
    const QString path = shownPath(root, components, components.size());
    QList<PackageEntry> entries;
    const bool listed = forEachEntry(folder.value().get(), [&entries](const QByteArray &name, const struct stat &status) {
        entries.append(PackageEntry{QFile::decodeName(name), kindOf(status.st_mode)});
    });
    // Entries gathered so far are dropped; errno is still the listing's own, as forEachEntry()
    // restores it.
    if (!listed)
        return fileSystemError(path, errno);
    return entries;
}

// Examines the last component without opening it, so a FIFO cannot block and no refusal is logged.
// A nullopt also covers a folder that could not be opened, so it is no proof of absence.
std::optional<PackageEntry::Kind> packageEntryKind(const QString &root, const QStringList &components)
{
    if (components.isEmpty())
        return std::nullopt;
    FileDescriptor folder = openRoot(root);
    // Opens the parents only: for a, b, c it passes through a and b and leaves c for the status
    // call. A single component skips the loop and is looked up directly in the root.
    for (qsizetype i = 0; folder.isValid() && i + 1 < components.size(); ++i) {
        const QByteArray name = QFile::encodeName(components.at(i));
        FileDescriptor next(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isValid()) {
            // A link on the way counts as one where the file would be.
            const std::optional<struct stat> status = entryStatus(folder.get(), name);
            if (status && S_ISLNK(status->st_mode))
                return PackageEntry::Kind::symbolicLink;
            return std::nullopt;
        }
        folder = std::move(next);
    }
    if (!folder.isValid())
        return std::nullopt;
    const std::optional<struct stat> status = entryStatus(folder.get(), QFile::encodeName(components.last()));
    if (!status)
        return std::nullopt;
    return kindOf(status->st_mode);
}

// For folders where no write can be running, because age gives no protection here: a temporary
// file in use would be deleted too.
int removeTemporaryFilesBelow(const QString &root, const QStringList &components)
{
    Result<FileDescriptor> folder = openFolder(root, components, components.size(), false);
    if (!folder)
        return 0; // a client that has written nothing in this tree
    const QString path = shownPath(root, components, components.size());
    // The largest possible cutoff lies after any real modification time, which turns the age test
    // off.
    const int removed = removeStaleIn(folder.value().get(), path, std::numeric_limits<qint64>::max(), 0);
    if (removed > 0)
        log.info(QStringLiteral("#files Removed %1 temporary file(s) left by a write cut short from ").arg(removed)
                 + path);
    return removed;
}

int removeStaleTemporaryFiles(const QString &root, qint64 nowSeconds, qint64 maxAgeSeconds)
{
    const FileDescriptor folder = openRoot(root);
    if (!folder.isValid())
        return 0;
    // Turns the age into a point in time: now 10,000 with a maximum age of 3,600 gives 6,400, so a
    // file changed at 6,399 goes and one changed at 6,400 stays. Both values must be in seconds,
    // the unit of st_mtime.
    const int removed = removeStaleIn(folder.get(), root, nowSeconds - maxAgeSeconds, 0);
    if (removed > 0)
        log.info(QStringLiteral("#files Removed %1 stale temporary file(s) from ").arg(removed) + root);
    return removed;
}

} // namespace kelvara
