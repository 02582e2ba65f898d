/*
 * Wraps POSIX calls and std::filesystem for listing, walking, copying, moving and removing items,
 * and for comparing paths. Failures travel as errno values that become errors naming the path
 * concerned. Copying checks its target first, then recurses over the tree and removes a partial
 * result on failure; moving tries a rename and falls back to copy and remove. Most decisions rest
 * on lstat(), so a symbolic link is handled as an item of its own and not as what it points to.
 */
#include "core/foundation/files/FileSystemSupport.h"

#include "core/foundation/files/PackageDetection.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kelvara::fileops {
namespace {

// Callers take constData() of the result inside the system call's own expression, because the
// temporary array lives only until that expression ends.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

struct DirCloser
{
    void operator()(DIR *dir) const noexcept { ::closedir(dir); }
};

// Closes its descriptor at the end of the scope; a negative value means there is nothing to close.
// Code that closes the descriptor itself must set `fd` to -1, or it would be closed twice.
struct FdCloser
{
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Compares text alone, so both paths must already be canonical. The "/" added to `outer` keeps
// "/a/bc" from counting as inside "/a/b".
bool isInside(const QString &inner, const QString &outer)
{
    if (inner == outer)
        return true;
    const QString prefix = outer.endsWith(u'/') ? outer : outer + u'/';
    return inner.startsWith(prefix);
}

Result<void> setTimes(const QString &path, const struct stat &source)
{
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    // With AT_SYMLINK_NOFOLLOW a copied link gets the times itself; otherwise they would be set on
    // its target.
    if (::utimensat(AT_FDCWD, encoded(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return errnoError(path, errno);
    return {};
}

Result<void> copyFile(const QString &from, const QString &to, const struct stat &source)
{
    FdCloser in{::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return errnoError(from, errno);
    // O_EXCL makes the open fail if something has appeared at `to`, and 0600 keeps the contents to
    // the owner until the source's mode is set below.
    FdCloser out{::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return errnoError(to, errno);

    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errnoError(from, errno);
        }
        if (got == 0)
            break;
        // write() may take less than asked: if 40000 of 65536 bytes are taken, the next round
        // writes the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.fd, buffer.data() + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errnoError(to, errno);
            }
            written += put;
        }
    }
    if (::fchmod(out.fd, source.st_mode & 07777) != 0)
        return errnoError(to, errno);
    // Set after the last write, as each write would renew the modification time.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out.fd, times) != 0)
        return errnoError(to, errno);
    // Closed by hand because close() can still report a failed write, which the destructor would
    // swallow. `fd` becomes -1 on both outcomes, since the descriptor must not be closed again
    // after a failure either.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return errnoError(to, errno);
    }
    out.fd = -1;
    return {};
}

Result<void> copyTree(const QString &from, const QString &to, const struct stat &source)
{
    if (S_ISLNK(source.st_mode)) {
        // Some file systems report a size of 0 for a link, hence the PATH_MAX fallback. readlink()
        // adds no terminating NUL; truncate() to the returned length ends the text there.
        QByteArray target(qsizetype(source.st_size > 0 ? source.st_size : PATH_MAX), '\0');
        const ssize_t length = ::readlink(encoded(from).constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return errnoError(from, errno);
        target.truncate(length);
        if (::symlink(target.constData(), encoded(to).constData()) != 0)
            return errnoError(to, errno);
        return setTimes(to, source);
    }
    if (S_ISREG(source.st_mode))
        return copyFile(from, to, source);
    // Sockets, pipes and devices are refused, and one of them anywhere in a tree makes the whole
    // copy fail.
    if (!S_ISDIR(source.st_mode))
        return errnoError(from, ENOTSUP);

    // Owner rights while the contents are written; the source's mode at the end.
    if (::mkdir(encoded(to).constData(), S_IRWXU) != 0)
        return errnoError(to, errno);
    Result<QStringList> names = listFolder(from);
    if (!names)
        return names.error();
    for (const QString &name : names.value()) {
        const QString child = joined(from, name);
        int errnum = 0;
        const std::optional<struct stat> status = lstatOf(child, &errnum);
        if (!status)
            return errnoError(child, errnum);
        if (Result<void> copied = copyTree(child, joined(to, name), *status); !copied)
            return copied;
    }
    if (::chmod(encoded(to).constData(), source.st_mode & 07777) != 0)
        return errnoError(to, errno);
    // Times come last because creating the children changes the folder's modification time.
    return setTimes(to, source);
}

} // namespace

QString urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    QString path = url.toLocalFile();
    // Stops at one character, so "/" survives while "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString parentPath(const QString &path)
{
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". A bare name such as "b"
    // gives ".", and "/" is its own parent.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

Error errnoError(const QString &path, int errnum)
{
    return Error{QString::fromLatin1(kFileErrorDomain), errnum,
                 path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errnum))};
}

std::optional<struct stat> statOf(const QString &path, int *errnum)
{
    struct stat status;
    // An empty path gives ENOENT without a system call. `errnum` is written on failure only.
    if (path.isEmpty() || ::stat(encoded(path).constData(), &status) != 0) {
        if (errnum)
            *errnum = path.isEmpty() ? ENOENT : errno;
        return std::nullopt;
    }
    return status;
}

std::optional<struct stat> lstatOf(const QString &path, int *errnum)
{
    struct stat status;
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &status) != 0) {
        if (errnum)
            *errnum = path.isEmpty() ? ENOENT : errno;
        return std::nullopt;
    }
    return status;
}

Result<QStringList> listFolder(const QString &path)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(encoded(path).constData()));
    if (!dir)
        return errnoError(path, errno);
    QStringList names;
    for (;;) {
        // readdir() returns null both at the end and on an error, and leaves errno alone at the
        // end. Clearing it before each call tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return errnoError(path, errno);
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    return names;
}

std::optional<QList<QByteArray>> listFolderAt(int folder, int *errnum)
{
    const auto failed = [errnum](int error) -> std::optional<QList<QByteArray>> {
        if (errnum)
            *errnum = error;
        return std::nullopt;
    };
    // A descriptor of its own: readdir() moves the offset of the one it reads.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return failed(errno);
    // On success the DIR owns `own`, and closedir() closes it. On failure it is still ours to
    // close, and errno is saved first because close() may change it.
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        const int error = errno;
        ::close(own);
        return failed(error);
    }
    QList<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return failed(errno);
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    return names;
}

void walkFileTree(const QString &folder, const WalkOptions &options,
                  const std::function<void(const QString &path, const Error &error)> &onAccessError,
                  const std::function<void(const WalkEntry &entry)> &onEntry)
{
    // The names of one folder are read completely before its sub-folders are
    // entered, so only one folder is open at a time however deep the tree.
    const Result<QStringList> names = listFolder(folder);
    if (!names) {
        onAccessError(folder, names.error());
        return;
    }
    for (const QString &name : names.value()) {
        if (options.skipsHiddenFiles && name.startsWith(u'.'))
            continue;
        WalkEntry entry;
        entry.path = joined(folder, name);
        entry.name = name;
        int errnum = 0;
        const std::optional<struct stat> status = lstatOf(entry.path, &errnum);
        // An item whose status cannot be read is still reported, with `isRegularFile` absent and
        // the reason in `typeError`, but never entered.
        if (status)
            entry.isRegularFile = S_ISREG(status->st_mode);
        else
            entry.typeError = errnoError(entry.path, errnum);
        onEntry(entry);
        // The status is from lstat(), so a link to a folder is no folder here and a cycle of links
        // cannot make the walk endless.
        if (!status || !S_ISDIR(status->st_mode))
            continue;
        if (options.skipsPackageDescendants && hasPackageExtension(name))
            continue;
        walkFileTree(entry.path, options, onAccessError, onEntry);
    }
}

Result<void> copyItem(const QString &from, const QString &to)
{
    int errnum = 0;
    const std::optional<struct stat> source = lstatOf(from, &errnum);
    if (!source)
        return errnoError(from, errnum);
    // lstat() also finds a link whose target is missing, so such a link counts as an existing
    // item.
    if (lstatOf(to))
        return errnoError(to, EEXIST);
    // copyTree() creates the target folder before it lists the source. Copying "/a" to "/a/b"
    // would therefore find "b" in the listing and descend into its own output again and again.
    if (S_ISDIR(source->st_mode) && pathsOverlap(from, to))
        return Error{QString::fromLatin1(kFileErrorDomain), EINVAL,
                     to + QLatin1String(": cannot copy a folder into itself")};
    Result<void> copied = copyTree(from, to, *source);
    // The checks above have returned by now, so an item they found at `to` is not touched by this
    // removal. A failure of the clean-up is ignored in favour of the copy's own error.
    if (!copied) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(encoded(to).toStdString()), ignored);
    }
    return copied;
}

Result<void> removeItem(const QString &path)
{
    int errnum = 0;
    // remove_all() treats a missing path as success, so absence has to be detected beforehand.
    if (!lstatOf(path, &errnum))
        return errnoError(path, errnum);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(encoded(path).toStdString()), ec);
    if (ec)
        return Error{QString::fromLatin1(kFileErrorDomain), ec.value(),
                     path + QLatin1String(": ") + QString::fromLocal8Bit(ec.message().c_str())};
    return {};
}

Result<void> moveItem(const QString &from, const QString &to)
{
    // RENAME_NOREPLACE lets the kernel check and rename in one step.
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return {};
    int errnum = errno;
    if (errnum == EINVAL || errnum == ENOSYS) {
        // The file system cannot refuse the replacement itself.
        if (lstatOf(to))
            return errnoError(to, EEXIST);
        if (::rename(encoded(from).constData(), encoded(to).constData()) == 0)
            return {};
        errnum = errno;
    }
    // EXDEV, meaning two different file systems, is the one error that leads on to copying. EEXIST
    // is blamed on the target, the rest on the source.
    if (errnum != EXDEV)
        return errnoError(errnum == EEXIST ? to : from, errnum);

    // The original is removed only after a complete copy. If that removal fails, the error is
    // returned and the copy stays.
    if (Result<void> copied = copyItem(from, to); !copied)
        return copied;
    return removeItem(from);
}

QString weaklyCanonicalPath(const QString &path)
{
    std::error_code ec;
    std::filesystem::path native(encoded(path).toStdString());
    if (native.is_relative())
        native = std::filesystem::current_path(ec) / native;
    if (!ec) {
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(native, ec);
        if (!ec)
            native = canonical;
    }
    // When the current folder or a link cannot be resolved, "." and ".." are removed by text
    // alone, with links left as they are.
    if (ec)
        native = native.lexically_normal();
    QString text = QFile::decodeName(QByteArray::fromStdString(native.native()));
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// Tests both directions, so the order of the arguments does not matter: "/a" and "/a/b" overlap,
// "/a" and "/ab" do not.
bool pathsOverlap(const QString &a, const QString &b)
{
    const QString first = weaklyCanonicalPath(a);
    const QString second = weaklyCanonicalPath(b);
    return isInside(first, second) || isInside(second, first);
}

} // namespace kelvara::fileops
