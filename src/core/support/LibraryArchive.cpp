/*
 * Packs two items of a package into a ZIP archive in memory, passes the bytes through a new file
 * on disk and returns what was read back. write() opens the archive over a memory source, and
 * ArchiveWriter walks the items and registers an entry for each folder and file it accepts. File
 * contents are not read during that walk: libzip calls FileSource::callback() inside zip_close(),
 * so a file that vanished or changed in between makes zip_close() fail. Registered FileSource
 * objects belong to libzip, while write() holds its own reference to the memory source.
 */
#include "core/support/LibraryArchive.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara::LibraryArchive {
namespace {

enum class ErrorCode { archive = 1, readBack };

Error archiveError(const QString &what, zip_error_t *error)
{
    // The text belongs to `error`, so callers must build the Error before they call
    // zip_error_fini().
    return Error::make(QString::fromLatin1(kErrorDomain), ErrorCode::archive,
                       what + QStringLiteral(": ") + QString::fromUtf8(zip_error_strerror(error)));
}

// One file of the package, opened only while libzip reads it (so the
// number of open descriptors stays at one), refused when it became a
// link or another kind of item, and checked against the size it was
// listed with.
class FileSource
{
public:
    FileSource(QByteArray path, qint64 size, time_t modified) : m_path(std::move(path)), m_size(size), m_modified(modified)
    {
        zip_error_init(&m_error);
    }
    ~FileSource()
    {
        // open() leaves the descriptor in m_fd when its checks fail, so it may still be open here.
        closeFile();
        zip_error_fini(&m_error);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        // libzip hands back the pointer given to zip_source_function(). A command that fails
        // returns -1 and leaves its reason in m_error, which libzip then fetches with
        // ZIP_SOURCE_ERROR.
        auto *source = static_cast<FileSource *>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN: return source->open();
        case ZIP_SOURCE_READ: return source->read(static_cast<char *>(data), length);
        case ZIP_SOURCE_CLOSE: source->closeFile(); return 0;
        case ZIP_SOURCE_STAT: return source->stat(static_cast<zip_stat_t *>(data));
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->m_error, data, length);
        // The object ends itself here, so it must have been made with new, and nothing may touch
        // it afterwards.
        case ZIP_SOURCE_FREE: delete source; return 0;
        case ZIP_SOURCE_SUPPORTS:
            // No seek or tell is offered, so libzip reads the file as a stream from front to back;
            // the -1 ends the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t fail(int zipError, int systemError)
    {
        zip_error_set(&m_error, zipError, systemError);
        return -1;
    }

    zip_int64_t open()
    {
        m_fd = ::open(m_path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return fail(ZIP_ER_OPEN, errno);
        struct stat status{};
        // fstat() asks about the descriptor, not the path, so the item checked is the very one
        // that read() reads.
        if (::fstat(m_fd, &status) != 0)
            return fail(ZIP_ER_READ, errno);
        if (!S_ISREG(status.st_mode) || status.st_size != m_size)
            return fail(ZIP_ER_CHANGED, 0);
        m_read = 0;
        return 0;
    }

    zip_int64_t read(char *buffer, zip_uint64_t length)
    {
        ssize_t count;
        do {
            count = ::read(m_fd, buffer, length);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            return fail(ZIP_ER_READ, errno);
        // A file listed with 100 bytes fails when the count passes 100, or when the end comes
        // after 60; a read of 0 bytes at exactly 100 is the normal end.
        m_read += count;
        if (m_read > m_size || (count == 0 && m_read != m_size))
            return fail(ZIP_ER_CHANGED, 0);
        return count;
    }

    zip_int64_t stat(zip_stat_t *status) const
    {
        zip_stat_init(status);
        status->size = zip_uint64_t(m_size);
        status->mtime = m_modified;
        status->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*status);
    }

    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    const QByteArray m_path;
    const qint64 m_size;
    const time_t m_modified;
    int m_fd = -1;
    qint64 m_read = 0;
    zip_error_t m_error;
};

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

struct SourceFreer
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// The bytes a closed archive left in its memory source.
Result<QByteArray> sourceBytes(zip_source_t *source)
{
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_stat(source, &status) != 0 || !(status.valid & ZIP_STAT_SIZE) || status.size > zip_uint64_t(INT32_MAX))
        return archiveError(QStringLiteral("Reading the archive"), zip_source_error(source));
    if (zip_source_open(source) != 0)
        return archiveError(QStringLiteral("Reading the archive"), zip_source_error(source));
    QByteArray data(qsizetype(status.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(source, data.data(), status.size);
    zip_source_close(source);
    // The array was not initialised, so a short read must fail rather than hand out bytes that
    // were never filled.
    if (read < 0 || zip_uint64_t(read) != status.size)
        return archiveError(QStringLiteral("Reading the archive"), zip_source_error(source));
    return data;
}

class ArchiveWriter
{
public:
    ArchiveWriter(zip_t *archive, QString base) : m_archive(archive), m_base(std::move(base)) {}

    // Adds a file or a folder with its contents; nothing when `path` is
    // missing, hidden items and links skipped.
    Result<void> add(const QFileInfo &item, int depth = 0)
    {
        // The link test comes first because exists(), isDir() and isFile() follow a link to its
        // target.
        if (item.isSymLink() || !item.exists() || item.fileName().startsWith(u'.'))
            return {};
        if (item.isDir())
            return addFolder(item, depth);
        if (item.isFile())
            return addFile(item);
        return {}; // pipes, sockets, devices
    }

private:
    QByteArray entryName(const QFileInfo &item) const
    {
        // With the base /data, the item /data/Books.kelvara-space/info.json becomes
        // Books.kelvara-space/info.json.
        return QDir(m_base).relativeFilePath(item.absoluteFilePath()).toUtf8();
    }

    Result<void> addFolder(const QFileInfo &folder, int depth)
    {
        // The first folder has depth 0, so folders at depths 0 to 31 are stored and one at 32 is
        // left out with its contents, while the rest of the archive is still made.
        if (depth >= kMaxDepth) {
            log.warning(QStringLiteral("#support Library zip leaves out %1: nested too deeply").arg(folder.filePath()));
            return {};
        }
        if (zip_dir_add(m_archive, entryName(folder).constData(), ZIP_FL_ENC_UTF_8) < 0)
            return archiveError(QStringLiteral("Adding %1").arg(folder.filePath()), zip_get_error(m_archive));
        // Hidden and system items are listed too; add() is the one place that decides what is left
        // out.
        const QFileInfoList entries = QDir(folder.absoluteFilePath())
                                          .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                             | QDir::System,
                                                         QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            if (Result<void> added = add(entry, depth + 1); !added)
                return added;
        }
        return {};
    }

    Result<void> addFile(const QFileInfo &file)
    {
        auto *state = new FileSource(QFile::encodeName(file.absoluteFilePath()), file.size(),
                                     file.lastModified().toSecsSinceEpoch());
        // On success the source owns the state; on failure the callback is not told to free it, so
        // it is deleted by hand.
        zip_source_t *source = zip_source_function(m_archive, &FileSource::callback, state);
        if (!source) {
            delete state;
            return archiveError(QStringLiteral("Adding %1").arg(file.filePath()), zip_get_error(m_archive));
        }
        const zip_int64_t index = zip_file_add(m_archive, entryName(file).constData(), source, ZIP_FL_ENC_UTF_8);
        // zip_file_add() takes the source over only when it succeeds.
        if (index < 0) {
            zip_source_free(source); // frees the state too
            return archiveError(QStringLiteral("Adding %1").arg(file.filePath()), zip_get_error(m_archive));
        }
        // The entry already belongs to the archive, so a failure here frees nothing; the last
        // argument, 0, asks for the default compression level.
        if (zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            return archiveError(QStringLiteral("Compressing %1").arg(file.filePath()), zip_get_error(m_archive));
        return {};
    }

    zip_t *m_archive;
    QString m_base;
};

} // namespace

Result<QByteArray> write(const QString &packagePath, const QString &zipPath)
{
    // Built in memory, so the only file is the one writeNewFile() makes.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        Error failure = archiveError(QStringLiteral("Creating %1").arg(zipPath), &error);
        zip_error_fini(&error);
        return failure;
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer);
        Error failure = archiveError(QStringLiteral("Creating %1").arg(zipPath), &error);
        zip_error_fini(&error);
        return failure;
    }
    zip_error_fini(&error);
    // The archive gives up its own reference in zip_close() or zip_discard(); the extra one taken
    // here is released by `bytes`.
    zip_source_keep(buffer); // the bytes are read after the archive is closed
    const std::unique_ptr<zip_source_t, SourceFreer> bytes(buffer);

    const QFileInfo package(packagePath);
    ArchiveWriter writer(archive.get(), package.absolutePath());
    for (const QString &name : {QStringLiteral("transactions"), QStringLiteral("info.json")}) {
        if (Result<void> added = writer.add(QFileInfo(QDir(package.absoluteFilePath()).filePath(name))); !added)
            return added.error();
    }
    // On failure the archive stays open, and ArchiveCloser must still discard it.
    if (zip_close(archive.get()) != 0)
        return archiveError(QStringLiteral("Writing %1").arg(zipPath), zip_get_error(archive.get()));
    archive.release(); // zip_close freed it

    Result<QByteArray> content = sourceBytes(bytes.get());
    if (!content)
        return content;
    // Returning here skips the unlink below, so an item that was already at zipPath is not
    // deleted.
    if (Result<void> written = writeNewFile(zipPath, content.value()); !written)
        return Error::make(QString::fromLatin1(kErrorDomain), ErrorCode::archive, written.error().message);
    // The file is removed before the result is looked at, so that happens even when reading back
    // failed.
    Result<QByteArray> readBack = readRegularFile(zipPath, content.value().size());
    ::unlink(QFile::encodeName(zipPath).constData());
    if (!readBack)
        return Error::make(QString::fromLatin1(kErrorDomain), ErrorCode::readBack, readBack.error().message);
    return readBack;
}

} // namespace kelvara::LibraryArchive
