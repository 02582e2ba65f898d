#include "share/ShareSender.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/types/Identifiers.h"
#include "share/MxLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace kelvara {
namespace {

const MxLogger &shareLog()
{
    return MxLog::logger();
}

std::optional<QString> makePrivateFolder(const QString &base)
{
    QByteArray pattern = QFile::encodeName(base + QLatin1String("/de.morvane.Kelvara.share-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return QFile::decodeName(pattern);
}

// Copies one file into `files` under `storedName`: the error, or nothing.
std::optional<QString> copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (!info.isFile())
        return QStringLiteral("%1 is no regular file").arg(source);
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    QFile to(target);
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return to.errorString();
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = from.read(buffer, sizeof buffer);
        if (read < 0)
            return from.errorString();
        if (read == 0)
            break;
        if (to.write(buffer, read) != read)
            return to.errorString();
    }
    if (!to.flush())
        return to.errorString();
    return std::nullopt;
}

// A slot's link: a URL that is no file URL, or a text that begins with "http".
std::optional<QString> linkText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl) {
        const QUrl url = value.toUrl();
        if (url.isValid() && !url.isLocalFile())
            return url.toString(QUrl::FullyEncoded);
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("http")))
        return value.toString();
    return std::nullopt;
}

} // namespace

std::optional<QString> ShareSender::writePackage(const QList<ShareItem> &items, const std::optional<QString> &note,
                                                 const QString &base)
{
    const std::optional<QString> folder = makePrivateFolder(base);
    if (!folder) {
        shareLog().warning(QStringLiteral("ShareExtension: failed to create package directory"));
        return std::nullopt;
    }
    const QString package = *folder + u'/' + mxUUID() + QLatin1String(".kelvara-package");
    const QString files = package + QLatin1String("/Files");
    for (const QString &path : {package, files}) {
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
            shareLog().warning(QStringLiteral("ShareExtension: failed to create directories: ")
                               + QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
    }
    shareLog().info(QStringLiteral("ShareExtension: package=") + QFileInfo(package).fileName());

    const QList<ShareSlot> slots = SlotBuilder::build(items);
    shareLog().info(QStringLiteral("ShareExtension: %1 slot(s)").arg(slots.size()));
    QVariantList entries;
    for (const ShareSlot &slot : slots) {
        if (!QFileInfo::exists(slot.file.filePath)) {
            shareLog().warning(QStringLiteral("ShareExtension: load failed for slot %1: %2 does not exist")
                                   .arg(slot.key, slot.file.filePath));
            continue;
        }
        QString storedName = mxUUID();
        if (!slot.fileExtension.isEmpty())
            storedName += u'.' + slot.fileExtension;
        if (const std::optional<QString> error = copyFile(slot.file.filePath, files + u'/' + storedName)) {
            shareLog().error(QStringLiteral("ShareExtension: copy failed for slot %1: %2").arg(slot.key, *error));
            continue;
        }
        shareLog().info(QStringLiteral("ShareExtension: stored ") + storedName);
        QVariantMap entry{{QStringLiteral("filename"), storedName}};
        if (slot.suggestedName)
            entry.insert(QStringLiteral("name"), *slot.suggestedName);
        if (slot.link) {
            if (const std::optional<QString> link = linkText(slot.link->link))
                entry.insert(QStringLiteral("url"), *link);
        }
        if (slot.title)
            entry.insert(QStringLiteral("title"), *slot.title);
        entries.append(entry);
    }
    const QVariantMap root{{QStringLiteral("note"), note.value_or(QString())}, {QStringLiteral("files"), entries}};
    shareLog().info(QStringLiteral("ShareExtension manifest: ") + MxJSONEncoder().encodeToString(root));
    // Pretty printed with sorted keys; a failure to write it is ignored.
    QFile manifest(package + QLatin1String("/Info.json"));
    const std::optional<QByteArray> text = toJSONDataPretty(root);
    if (text && manifest.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        manifest.write(*text);
    return package;
}

bool ShareSender::sendToKelvara(const QList<ShareItem> &items, const std::optional<QString> &note,
                                const QString &ownIdentifier, const AppOpener::Start &start)
{
    const std::optional<QString> package = writePackage(items, note, PrivateTemporaryFolder::defaultBase());
    if (!package)
        return false;
    return AppOpener::open(*package, ownIdentifier, start);
}

} // namespace kelvara
