/*
 * Packs a directory tree into a new ZIP archive with libzip. The archive is opened first, the walk
 * registers folders and files as entries, and zip_close then reads the files and writes the
 * archive. Errors after opening go through one lambda that discards the archive and removes its
 * file.
 */
#include "core/exporter/ZipFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace kelvara {
namespace {

Error zipError(const QString &message) { return Error{QStringLiteral("ZIP"), 1, message}; }

} // namespace

Result<void> zipFolderContents(const QString &folder, const QString &archivePath)
{
    int openError = 0;
    // ZIP_EXCL makes an existing file at the path an error. That error returns without going
    // through `fail`, so the existing file is not deleted.
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString message = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return zipError(message);
    }
    const QDir root(folder);
    const auto fail = [&](const QString &message) -> Result<void> {
        zip_discard(archive);
        QFile::remove(archivePath);
        return zipError(message);
    };
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo item = walk.fileInfo();
        const QByteArray name = root.relativeFilePath(item.filePath()).toUtf8();
        // Tested before isDir() and isFile(), which follow a link and would report on its target.
        if (item.isSymLink())
            continue;
        if (item.isDir()) {
            if (zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) < 0)
                return fail(QString::fromUtf8(zip_strerror(archive)));
            continue;
        }
        if (!item.isFile())
            continue;
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(item.filePath()).constData(), 0, -1);
        if (!source)
            return fail(QString::fromUtf8(zip_strerror(archive)));
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // zip_file_add takes over the source on success alone; after a failure it is still
            // ours to free.
            zip_source_free(source);
            return fail(QString::fromUtf8(zip_strerror(archive)));
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it must still be discarded. The message
        // is copied out first because zip_discard frees it.
        const QString message = QString::fromUtf8(zip_strerror(archive));
        return fail(message);
    }
    return {};
}

} // namespace kelvara
