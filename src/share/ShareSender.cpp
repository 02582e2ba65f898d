/*
 * Copies the files of a share into a fresh private folder, describes them in a manifest and asks
 * the program to open the result. writePackage() works in a fixed order: plan the slots, make the
 * folders, copy file by file while collecting manifest entries, then write the manifest. Failures
 * are kept apart by side: a source that cannot be read costs only its own slot, while trouble on
 * the package side ends the whole package. sendToKelvara() goes on to the program only with a
 * package that writePackage() returned.
 */
#include "share/ShareSender.h"

#include "core/foundation/files/AtomicFile.h"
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
#include <unistd.h>

namespace kelvara {
namespace {

const MxLogger &shareLog()
{
    return MxLog::logger();
}

std::optional<QString> makePrivateFolder(const QString &base)
{
    // mkdtemp() replaces the six X in this buffer, so the same bytes are first the pattern and
    // then the finished path. On failure the reason is left in errno, which writePackage() reads
    // right after the call.
    QByteArray pattern = QFile::encodeName(base + QLatin1String("/de.morvane.Kelvara.share-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return QFile::decodeName(pattern);
}

// Why a slot's file is left out (it cannot be read), or why the package
// cannot be written (the copy failed): the package is then not handed over.
struct CopyFailure
{
    QString reason;
    bool packageFailed = false;
};

// Copies the file at `source` to the new file `target`, flushed to the disk:
// the failure, or nothing.
std::optional<CopyFailure> copyFile(const QString &source, const QString &target)
{
    // The two helpers differ only in packageFailed, which decides in writePackage() whether the
    // slot is skipped or the package given up. Errors of `from` belong to the first, errors of
    // `to` to the second.
    const auto sourceFailure = [](const QString &reason) { return CopyFailure{reason, false}; };
    const auto targetFailure = [](const QString &reason) { return CopyFailure{reason, true}; };
    const QFileInfo info(source);
    // A folder or a pipe is turned away before open(), which could otherwise block on a pipe that
    // has no writer.
    if (!info.isFile())
        return sourceFailure(QStringLiteral("%1 is no regular file").arg(source));
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return sourceFailure(from.errorString());
    QFile to(target);
    // NewOnly makes the open fail when the target already exists, so a copy cannot overwrite
    // another one.
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return targetFailure(to.errorString());
    char buffer[64 * 1024];
    // A file of 150,000 bytes goes over as 65,536, 65,536 and 18,928 bytes; the next read returns
    // 0 and ends the loop. A negative count is a read error, not the end of the file.
    for (;;) {
        const qint64 read = from.read(buffer, sizeof buffer);
        if (read < 0)
            return sourceFailure(from.errorString());
        if (read == 0)
            break;
        // A short write counts as a failure, so a truncated copy is not taken for a whole one.
        if (to.write(buffer, read) != read)
            return targetFailure(to.errorString());
    }
    // A full disk or quota may only show when the data reaches the disk.
    if (!to.flush() || ::fsync(to.handle()) != 0)
        return targetFailure(to.error() != QFileDevice::NoError ? to.errorString()
                                                                : QString::fromLocal8Bit(std::strerror(errno)));
    // Reached only after flush() has emptied Qt's buffer and fsync() has then succeeded. That
    // order matters, as fsync() knows nothing of bytes still held in the QFile; and since it
    // reports only through errno, strerror() steps in when the QFile has no error of its own.
    return std::nullopt;
}

Error packageError(const QString &message)
{
    // The code is 1 for each error made here, so only the message tells these failures apart.
    return Error{QStringLiteral("ShareExtension"), 1, message};
}

// A slot's link: a URL that is no file URL, or a text that begins with "http".
std::optional<QString> linkText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl) {
        const QUrl url = value.toUrl();
        // An empty or malformed URL yields no link. The encoded form keeps the manifest's address
        // plain: a space in the path becomes "%20".
        if (url.isValid() && !url.isLocalFile())
            return url.toString(QUrl::FullyEncoded);
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("http")))
        return value.toString();
    return std::nullopt;
}

} // namespace

QString ShareSender::nothingToSendReason(const SharePlan &plan)
{
    // A single left-out link is enough for the link message, even when files of other kinds were
    // left out beside it.
    for (const ShareAttachment &attachment : plan.unsent) {
        if (attachment.conformsTo(ShareAttachment::kLinkType))
            return QStringLiteral("A link is sent only together with a single file.");
    }
    return QStringLiteral("There is nothing Kelvara takes: it takes PDFs, mail messages and images.");
}

Result<QString> ShareSender::writePackage(const QList<ShareItem> &items, const std::optional<QString> &note,
                                         const QString &base)
{
    // A package without a file would be handed over as if something was sent.
    const SharePlan plan = SlotBuilder::plan(items);
    if (plan.slots.isEmpty()) {
        shareLog().warning(QStringLiteral("ShareExtension: nothing to send, %1 item(s) left out").arg(plan.unsent.size()));
        return packageError(nothingToSendReason(plan));
    }
    const std::optional<QString> folder = makePrivateFolder(base);
    if (!folder) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        shareLog().warning(QStringLiteral("ShareExtension: failed to create package directory: ") + reason);
        return packageError(QStringLiteral("The package folder could not be made: ") + reason);
    }
    // Nothing of a package that failed is left for anyone to take.
    const auto fail = [&folder](const QString &reason) {
        (void)removeOwnFolder(*folder);
        return packageError(reason);
    };
    // From here on, a failure has to return through fail(), or the private folder would stay
    // behind. The lambda holds `folder` by reference and removes everything below it, the package
    // included.
    const QString package = *folder + u'/' + mxUUID() + QLatin1String(".kelvara-package");
    const QString files = package + QLatin1String("/Files");
    // The outer folder must come first, because mkdir() creates one level only.
    for (const QString &path : {package, files}) {
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
            // The reason is fetched before the log call, whose own system calls could change
            // errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            shareLog().warning(QStringLiteral("ShareExtension: failed to create directories: ") + reason);
            return fail(QStringLiteral("The package folder could not be made: ") + reason);
        }
    }
    shareLog().info(QStringLiteral("ShareExtension: package=") + QFileInfo(package).fileName());

    const QList<ShareSlot> &slots = plan.slots;
    shareLog().info(QStringLiteral("ShareExtension: %1 slot(s)").arg(slots.size()));
    if (!plan.unsent.isEmpty())
        shareLog().info(QStringLiteral("ShareExtension: %1 item(s) not sent").arg(plan.unsent.size()));
    QVariantList entries;
    for (const ShareSlot &slot : slots) {
        // A file that has vanished since it was shared costs only its slot; the remaining slots
        // are still copied.
        if (!QFileInfo::exists(slot.file.filePath)) {
            shareLog().warning(QStringLiteral("ShareExtension: load failed for slot %1: %2 does not exist")
                                   .arg(slot.key, slot.file.filePath));
            continue;
        }
        // A fresh id as the stored name keeps files of the same name apart: "a/scan.pdf" and
        // "b/scan.pdf" get different names in Files. Without an extension the id stands alone,
        // with no trailing dot.
        QString storedName = mxUUID();
        if (!slot.fileExtension.isEmpty())
            storedName += u'.' + slot.fileExtension;
        if (const std::optional<CopyFailure> failure = copyFile(slot.file.filePath, files + u'/' + storedName)) {
            shareLog().error(QStringLiteral("ShareExtension: copy failed for slot %1: %2").arg(slot.key, failure->reason));
            if (failure->packageFailed)
                return fail(QStringLiteral("%1 could not be copied into the package: %2")
                                .arg(QFileInfo(slot.file.filePath).fileName(), failure->reason));
            continue;
        }
        shareLog().info(QStringLiteral("ShareExtension: stored ") + storedName);
        QVariantMap entry{{QStringLiteral("filename"), storedName}};
        if (slot.suggestedName)
            entry.insert(QStringLiteral("name"), *slot.suggestedName);
        if (slot.link) {
            // A link that linkText() refuses is dropped silently, and the file is sent without a
            // "url".
            if (const std::optional<QString> link = linkText(slot.link->link))
                entry.insert(QStringLiteral("url"), *link);
        }
        if (slot.title)
            entry.insert(QStringLiteral("title"), *slot.title);
        // The entry is added only after the copy has reached the disk, so the manifest names no
        // file that is missing or incomplete.
        entries.append(entry);
    }
    // Having slots is not enough, since each of them may have been skipped in the loop. With three
    // slots and one unreadable file, two entries remain and the package goes on; with none left,
    // it fails.
    if (entries.isEmpty())
        return fail(QStringLiteral("None of the files could be read."));
    const QVariantMap root{{QStringLiteral("note"), note.value_or(QString())}, {QStringLiteral("files"), entries}};
    shareLog().info(QStringLiteral("ShareExtension manifest: ") + MxJSONEncoder().encodeToString(root));
    // Written last and whole, pretty printed with sorted keys: the program
    // takes a package only with its Info.json.
    const std::optional<QByteArray> text = toJSONDataPretty(root);
    if (!text) {
        shareLog().error(QStringLiteral("ShareExtension: Info.json could not be made"));
        return fail(QStringLiteral("Info.json could not be made."));
    }
    if (const Result<void> written = writeFileAtomically(package + QLatin1String("/Info.json"), *text); !written) {
        shareLog().error(QStringLiteral("ShareExtension: Info.json not written: ") + written.error().message);
        // The system's reason alone: the path names only a private folder.
        return fail(QStringLiteral("Info.json could not be written: ")
                    + QString::fromLocal8Bit(std::strerror(written.error().code)));
    }
    // The only return that leaves the private folder in place; from here the package belongs to
    // whoever receives the path.
    return package;
}

Result<void> ShareSender::sendToKelvara(const QList<ShareItem> &items, const std::optional<QString> &note,
                                        const QString &ownIdentifier, const AppOpener::Start &start)
{
    const Result<QString> package = writePackage(items, note, PrivateTemporaryFolder::defaultBase());
    // The error is passed on unchanged, so the caller gets the specific reason, and the program is
    // not started for a package that does not exist.
    if (!package)
        return package.error();
    if (!AppOpener::open(package.value(), ownIdentifier, start))
        return packageError(QStringLiteral("Kelvara could not be started."));
    return {};
}

} // namespace kelvara
