// Reading a library package: whether it can be opened at all, its storage
// and presenter, its "info.json", and the hand-over to the load.
#include "core/library/Library.h"

#include "core/foundation/environment/MxStorageLocation.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/DocumentReadError.h"
#include "core/library/SealedTransactions.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/storage/SyncInfoFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

namespace kelvara {
namespace {

// A package of the earlier product holds this regular file.
const QString kEarlierProductMarker = QStringLiteral("Database.sqlite");
// Any apiVersion below this is understood.
constexpr qint64 kNewestReadableApiVersion = 5;

// The package path as log lines show it: "Sync folder..." inside a cloud
// drive's container, "˜/..." inside the home folder, else the full path.
QString libraryDisplayPath(const QUrl &url)
{
    return assetNoteShortPath(url.toLocalFile());
}

bool isEarlierProductPackage(const QUrl &url)
{
    const QFileInfo marker(url.toLocalFile() + u'/' + kEarlierProductMarker);
    // isFile() follows links and accepts a link to a regular file, so isSymLink() has to rule that
    // out. A missing marker or a folder of that name gives false.
    return marker.isFile() && !marker.isSymLink();
}

// Runs `work` on a later turn of the main thread, keeping what it captured
// alive until then.
template<typename Work>
void queueOnMainThread(Work &&work)
{
    // The queued connection posts the work even from the main thread itself; an automatic one
    // would run it at once, still inside read() and before its result is returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}

// Leaves the read by the same exception route as a failure, so readFromURL() returns the cancelled
// error to its caller.
[[noreturn]] void throwUserCancelled()
{
    throw PresentableErrorException(userCancelledError());
}

// Asks the user whether to make a repaired copy, and has it made.
void offerLibraryRescue(const LibraryServices &services, const QUrl &url)
{
    if (!services.dialogs) {
        log.warning(QStringLiteral("#open No dialogs to offer a repaired copy of ") + url.toString());
        return;
    }
    if (!services.dialogs->offerLibraryRescue(url))
        return;
    if (services.rescueLibrary) {
        services.rescueLibrary(url);
        return;
    }
    log.warning(QStringLiteral("#open No library rescue available for ") + url.toString());
}

QString infoSummary(const SyncInfoFile &info)
{
    // "none" covers both a record without encryption and one whose encryption names no algorithm;
    // readInfoFile() therefore decides by record.encryption, not by this text.
    const QString algorithm =
        info.encryption && info.encryption->algorithm ? *info.encryption->algorithm : QStringLiteral("none");
    return QStringLiteral("info.json:\napiVersion = ") + QString::number(info.apiVersion)
           + QStringLiteral("\ncreateDate = ") + QDateTime::fromSecsSinceEpoch(info.createDate).toString()
           + QStringLiteral("\nworkspaceId = ") + info.workspaceId + QStringLiteral("\nencryption = ") + algorithm;
}

} // namespace

// The URL is stored first because read() takes none and asks fileURL() for it. An empty result
// means only that the package was accepted: the unlocking or the rest of the load is queued and
// runs later.
std::optional<PresentableError> Library::readFromURL(const QUrl &url, const QString &typeName)
{
    m_fileURL.setValue(url);
    try {
        read(typeName);
        return std::nullopt;
    } catch (const std::exception &error) {
        return presentableError(error);
    }
}

std::optional<SyncEncryptionInfo> Library::pendingEncryption() const
{
    return m_pendingEncryption.value();
}

void Library::setPendingEncryption(std::optional<SyncEncryptionInfo> encryption)
{
    m_pendingEncryption.setValue(std::move(encryption));
}

void Library::read(const QString &typeName)
{
    const QString prefix = QStringLiteral("#lib ") + logLabel();
    const QUrl url = fileURL();
    if (url.isEmpty()) {
        log.error(prefix + QStringLiteral(" read no fileURL"));
        throw DocumentReadError(DocumentReadError::Case::invalidFormat);
    }
    // Kept until recordLoadDuration() subtracts it at the end of startup, so the unlocking counts
    // too: a start at 10:00:00.0 and an end at 10:00:02.5 give 2500 ms, recorded as 2.5 s.
    m_loadStartTime = QDateTime::currentDateTimeUtc();
    const QString displayPath = libraryDisplayPath(url);
    log.userNote(QStringLiteral("Opening library at ") + displayPath);
    log.info(prefix + QStringLiteral(" stored on ")
             + mxClassifyStorageLocation(url, accountHomePath()).description());

    // The storage gets a weak reference to its host, so this reference does not keep the library
    // alive. shared_from_this() throws unless a shared_ptr already owns the library.
    auto storage = std::make_shared<MxStorageFileCoordinator>(std::weak_ptr<StorageLibraryHost>(shared_from_this()),
                                                              kStorageFileExtension);
    attachPackage(url, storage, std::make_shared<MxSyncPresenter>(url));
    CurrentLibrarySlot::assign(shared_from_this());
    log.info(prefix + QStringLiteral(" read ") + url.toString() + u' ' + typeName);

    // Tested before "info.json" is read, so an earlier package does not enter the restore and
    // repair steps of readInfoFile(). With or without a migration service, the open ends as
    // cancelled.
    if (isEarlierProductPackage(url)) {
        if (m_services.migrateEarlierLibrary)
            m_services.migrateEarlierLibrary(url);
        else
            log.warning(QStringLiteral("#open No migration of earlier libraries available for ") + displayPath);
        throwUserCancelled();
    }

    readInfoFile(*storage, displayPath);
}

void Library::readInfoFile(MxStorage &storage, const QString &displayPath)
{
    Result<SyncInfoFile> info = storage.readInfo();
    if (!info) {
        Result<SyncInfoFile> restored = storage.restoreInfoFileFromBackup();
        if (restored) {
            log.userNote(QStringLiteral("info.json missing or invalid - restored from .info.json backup"));
            info = std::move(restored);
        } else {
            // A repaired copy is offered only if at least one client has transactions. An empty or
            // failed listing falls through to the error of the first readInfo(), which info still
            // holds because only a successful restore replaces it.
            const Result<QStringList> clients = storage.mxStorageClientIdList(MxStorageType::transaction);
            if (clients && !clients.value().isEmpty()) {
                log.userWarning(QStringLiteral("info.json missing or invalid at ") + displayPath
                                    + QStringLiteral(" - offering a repaired copy."),
                                helpURL(QStringLiteral("repair")));
                // Captures copies of the services and the URL instead of the library, as the offer
                // runs after this read has ended with the cancelled error.
                queueOnMainThread([services = m_services, url = fileURL()] { offerLibraryRescue(services, url); });
                throwUserCancelled();
            }
            throw PresentableErrorException(presentableError(info.error()));
        }
    }

    const SyncInfoFile &record = info.value();
    log.userNote(infoSummary(record));
    // A restored record passes the same checks as one read directly. This one comes first: another
    // workspaceType with apiVersion 6 is reported as invalid format, not as too new.
    if (record.workspaceId.isEmpty() || record.workspaceType != QLatin1String(kSyncWorkspaceType))
        throw DocumentReadError(DocumentReadError::Case::invalidFormat);
    // The limit itself is readable: 5 goes on, 6 asks for a newer version.
    if (record.apiVersion > kNewestReadableApiVersion)
        throw DocumentReadError(DocumentReadError::Case::newerVersionRequired);

    if (!record.encryption) {
        // Opening it would write this device's changes unencrypted into a
        // library whose other devices encrypt: refused until "info.json"
        // holds its encryption again.
        if (const std::optional<QString> client = findSealedTransactions(storage)) {
            log.error(QStringLiteral("#lib ") + logLabel()
                      + QStringLiteral(" info.json names no encryption, but the transactions of client ") + *client
                      + QStringLiteral(" are encrypted; not opened"));
            throw DocumentReadError(DocumentReadError::Case::encryptionMissing);
        }
        // The captured shared_ptr keeps the library alive until the queued call has run.
        queueOnMainThread([self = shared_from_this()] { self->continueWithFinishRead(); });
        return;
    }
    // Stored before the unlock is queued, so that it is in place when unlockLibrary() runs.
    setPendingEncryption(record.encryption);
    queueOnMainThread([self = shared_from_this()] { self->unlockLibrary(); });
}

} // namespace kelvara
