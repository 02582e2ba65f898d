/*
 * Finds and creates the application's temporary, data, cache and user folders as file URLs.
 * Temporary folders lie below the one of PrivateTemporaryFolder, except where mvTempFolderForURL
 * has to stay on another file system. Lasting folders come from XDG variables or QStandardPaths,
 * with a default below the home folder. The base folders are only named, whereas the application's
 * own subfolders are also created. mvCreatePrivateTempFolder keeps one folder per process behind a
 * mutex.
 */
#include "core/foundation/environment/ApplicationFolders.h"

#include "core/foundation/files/FileManagerHelpers.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Vav.h"
#include "core/foundation/environment/Version.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace kelvara {
namespace {

QString bundleIdentifier()
{
    return QStringLiteral(KELVARA_BUNDLE_IDENTIFIER);
}

// An XDG base directory: the variable when it holds an absolute path, else
// the default below the home folder.
QString xdgFolder(const char *variable, const char *defaultBelowHome)
{
    const QString configured = qEnvironmentVariable(variable);
    // An unset variable reads as an empty text, which is not absolute, so it ends in the default
    // just like a relative path.
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::homePath() + u'/' + QLatin1String(defaultBelowHome);
}

QString userFolder(QStandardPaths::StandardLocation location, const char *defaultBelowHome)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (!path.isEmpty())
        return path;
    return QDir::homePath() + u'/' + QLatin1String(defaultBelowHome);
}

QString joined(const QString &folder, const QString &name)
{
    // The root folder already ends in a slash, so "/" and "x" give "/x" rather than "//x".
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

QUrl folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> appended(const std::optional<QUrl> &folder, const QString &name)
{
    if (!folder)
        return std::nullopt;
    return folderUrl(joined(fileops::localPath(*folder), name));
}

struct PrivateTempFolder
{
    std::mutex lock;
    bool made = false;       // guarded by lock; never reset
    std::optional<QUrl> url; // guarded by lock; set when made
};

PrivateTempFolder &privateTempFolder()
{
    // Built on first use; C++ guarantees that concurrent first calls construct it once.
    static PrivateTempFolder folder;
    return folder;
}

} // namespace

QString appFolderName()
{
    const QString identifier = bundleIdentifier();
    // The name must not be empty, or the support folder would be the shared data folder itself.
    return identifier.isEmpty() ? QStringLiteral("de.morvane.kelvara") : identifier;
}

QString appSpecificFolderName()
{
    std::optional<QString> appName;
    // A variable that is set but empty still counts, and the name is then the bare test prefix.
    if (qEnvironmentVariableIsSet("APPNAME"))
        appName = qEnvironmentVariable("APPNAME");
    return appSpecificFolderNameFor(appName, bundleIdentifier());
}

QString appSpecificFolderNameFor(const std::optional<QString> &appName, const std::optional<QString> &bundleIdentifier)
{
    QString name;
    if (appName)
        name = QLatin1String("de.morvane.test.") + *appName;
    else if (bundleIdentifier)
        name = *bundleIdentifier;
    else
        name = QStringLiteral("de.morvane.test.UnitTest");
    KELVARA_ASSERT_MSG(!name.isEmpty(), QStringLiteral("Did not find app name"));
    return name;
}

QUrl mxAppTempFolder()
{
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    if (!folder) {
        log.warning(QStringLiteral("#files mxAppTempFolder failed: %1").arg(folder.error().message));
        // The empty URL marks the failure; the callers here test for it with isEmpty().
        return {};
    }
    return folderUrl(folder.value());
}

void mxRemoveAppTempFolder()
{
    (void)PrivateTemporaryFolder::shared().remove();
}

std::optional<QUrl> mxNewEmptyTempFolder()
{
    const QUrl folder = mxAppTempFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = joined(folder.toLocalFile(), name);
    // mkdir fails when the name exists, so success means a new, empty folder, and the mode keeps
    // other users out from the start.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        log.warning(QStringLiteral("#files mxNewEmptyTempFolder failed: %1")
                        .arg(fileops::errnoError(path, errno).message));
        return std::nullopt;
    }
    return folderUrl(path);
}

QUrl mxAppSupportFolder()
{
    const QString path = joined(xdgFolder("XDG_DATA_HOME", ".local/share"), appFolderName());
    makePrivateFolder(path); // a failure shows when the folder is used
    return folderUrl(path);
}

QUrl mxDocumentsFolder()
{
    return folderUrl(userFolder(QStandardPaths::DocumentsLocation, "Documents"));
}

std::optional<QUrl> mvTempFolder()
{
    const QUrl folder = mxAppTempFolder();
    if (folder.isEmpty())
        return std::nullopt;
    return mvMakeDirs(folderUrl(joined(folder.toLocalFile(), appSpecificFolderName())));
}

std::optional<QUrl> mvTempFolderForURL(const QUrl &url)
{
    const auto fail = [&url](const QString &error) -> std::optional<QUrl> {
        log.warning(QStringLiteral("mvTempFolderForURL error: %1 (url=%2)").arg(error, fileops::urlText(url)));
        return std::nullopt;
    };
    const QString path = fileops::localPath(url);
    if (path.isEmpty())
        return fail(QStringLiteral("not a file URL"));

    // The nearest existing folder at or above the item decides the file system.
    QString existing = path;
    std::optional<struct stat> status = fileops::statOf(existing);
    // A missing item or a plain file moves the search one folder up. For /a/b/c.txt with only /a
    // present it goes to /a/b and stops at /a.
    while (!status || !S_ISDIR(status->st_mode)) {
        if (existing == QLatin1String("/"))
            return fail(QStringLiteral("no folder above the item"));
        existing = fileops::parentPath(existing);
        status = fileops::statOf(existing);
    }
    if (existing == path && path != QLatin1String("/"))
        existing = fileops::parentPath(path); // a folder's replacement lies beside it

    const std::optional<QUrl> temp = mvTempFolder();
    const std::optional<struct stat> tempStatus = temp ? fileops::statOf(temp->toLocalFile()) : std::nullopt;
    // Read again, since existing may have moved to the parent.
    const std::optional<struct stat> here = fileops::statOf(existing);
    // A rename works only within one file system, so the temporary folder serves only when both
    // device numbers match. Otherwise, or without a temporary folder, the replacement goes beside
    // the item under a name with a leading dot.
    const QString base = tempStatus && here && tempStatus->st_dev == here->st_dev
        ? joined(temp->toLocalFile(), Vav::uidShort())
        : joined(existing, QString(u'.' + appSpecificFolderName() + u'-' + Vav::uidShort()));
    std::error_code ec;
    // With an error code passed in, failure to create a folder is reported through ec instead of a
    // filesystem exception.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(base).toStdString()), ec);
    if (ec)
        return fail(base + QLatin1String(": ") + QString::fromLocal8Bit(ec.message().c_str()));
    return folderUrl(base);
}

std::optional<QUrl> mvNewEmptyTempFolder()
{
    const std::optional<QUrl> folder = appended(mvTempFolder(), Vav::uidShort());
    if (!folder)
        return std::nullopt;
    return mvMakeDirs(*folder);
}

std::optional<QUrl> mvCreatePrivateTempFolder()
{
    PrivateTempFolder &folder = privateTempFolder();
    const std::lock_guard<std::mutex> locked(folder.lock);
    if (!folder.made) {
        folder.url = mvNewEmptyTempFolder();
        // Set after a failure too, so the first outcome stands for the rest of the process and
        // later calls return the same URL or nullopt.
        folder.made = true;
    }
    return folder.url;
}

void mvDestroyPrivateTempFolder()
{
    PrivateTempFolder &folder = privateTempFolder();
    const std::lock_guard<std::mutex> locked(folder.lock);
    // made and url stay as they are, so later calls of mvCreatePrivateTempFolder return the
    // address of the removed folder. Call this only when nobody needs the folder any more.
    if (folder.made && folder.url)
        mvRemoveFolder(*folder.url);
}

QUrl mvPrivateTempFolderFileNameWithSuffix(const std::optional<QString> &suffix)
{
    const std::optional<QUrl> folder = mvCreatePrivateTempFolder();
    if (!folder)
        return {};
    // No suffix means "tmp", while an empty one means a name without a dot. Only the folder is
    // created, not the file.
    const QString extension = suffix.value_or(QStringLiteral("tmp"));
    const QString name = extension.isEmpty() ? Vav::uidShort() : QString(Vav::uidShort() + u'.' + extension);
    return folderUrl(joined(fileops::localPath(*folder), name));
}

QUrl mvHomeFolder()
{
    return folderUrl(QDir::homePath());
}

QUrl mvCachesFolder()
{
    return folderUrl(xdgFolder("XDG_CACHE_HOME", ".cache"));
}

QUrl mvDocumentFolder()
{
    return folderUrl(userFolder(QStandardPaths::DocumentsLocation, "Documents"));
}

QUrl mvPicturesFolder()
{
    return folderUrl(userFolder(QStandardPaths::PicturesLocation, "Pictures"));
}

QUrl mvDownloadsFolder()
{
    return folderUrl(userFolder(QStandardPaths::DownloadLocation, "Downloads"));
}

QUrl mvLibraryFolder()
{
    return folderUrl(xdgFolder("XDG_STATE_HOME", ".local/state"));
}

QUrl mvApplicationSupportFolder()
{
    return folderUrl(xdgFolder("XDG_DATA_HOME", ".local/share"));
}

std::optional<QUrl> mvPrivateCacheFolder()
{
    // The dereference holds because appended returns nullopt only for an absent folder, and a QUrl
    // passed in is always present. The name is the bundle identifier, so APPNAME does not change
    // this folder.
    return mvMakeDirs(*appended(mvCachesFolder(), bundleIdentifier()));
}

std::optional<QUrl> mvPrivateLibraryFolder()
{
    return mvMakeDirs(*appended(mvLibraryFolder(), appSpecificFolderName()));
}

std::optional<QUrl> mvPrivateApplicationSupportFolder()
{
    return mvMakeDirs(*appended(mvApplicationSupportFolder(), appSpecificFolderName()));
}

std::optional<QUrl> mvPrivateFolder()
{
    return mvPrivateApplicationSupportFolder();
}

std::optional<QUrl> mvPathForPrivateFolder(const QString &name)
{
    const std::optional<QUrl> folder = appended(mvPrivateFolder(), name);
    if (!folder)
        return std::nullopt;
    return mvMakeDirs(*folder);
}

std::optional<VolumeAttributes> mvHomeAttributes()
{
    struct statvfs volume;
    if (::statvfs(QFile::encodeName(QDir::homePath()).constData(), &volume) != 0)
        return std::nullopt;
    VolumeAttributes attributes;
    // Block counts are in units of f_frsize. The cast comes before the product so that it is done
    // in 64 bits: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32 bits hold.
    attributes.systemSize = quint64(volume.f_blocks) * volume.f_frsize;
    // f_bavail leaves out the blocks reserved for privileged users, so this is what an ordinary
    // process can still fill.
    attributes.systemFreeSize = quint64(volume.f_bavail) * volume.f_frsize;
    attributes.systemNodes = volume.f_files;
    attributes.systemFreeNodes = volume.f_ffree;
    return attributes;
}

} // namespace kelvara
