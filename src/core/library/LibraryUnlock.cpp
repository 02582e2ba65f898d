// The two waits of a load on someone else, and what comes after them: the
// password of an encrypted library, and the package files that the sync
// client has not delivered when the first sync round starts. The screens of
// the user interface ask and show; what the answer means is decided here.
#include "core/library/LibraryUnlock.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/DocumentReadError.h"
#include "core/library/Library.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/MxStorage.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvara {
namespace {

// Runs `work` on a later turn of the main thread, from any thread: never
// inside the click or key press that asked for it, nor while a caller (the
// sync round that asked for the wait) waits for the main thread.
template<typename Work>
void onALaterTurn(Work &&work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}

// Closes the library on a later turn, unless it is gone by then.
void closeLater(const std::weak_ptr<Library> &library)
{
    onALaterTurn([library] {
        if (const std::shared_ptr<Library> open = library.lock())
            open->close();
    });
}

// The load cannot go on: the internal-database error, then the close.
void failLoadLater(const std::weak_ptr<Library> &library)
{
    onALaterTurn([library] {
        mxPresentError(DocumentReadError(DocumentReadError::Case::internalDatabase));
        if (const std::shared_ptr<Library> open = library.lock())
            open->close();
    });
}

Error unlockError(LibraryUnlockError code, const QString &message)
{
    return Error::make(kLibraryUnlockErrorDomain, code, message);
}

QVariant syncFolderHelpLink()
{
    return QVariant(QUrl(helpURL(QStringLiteral("icloud"))));
}

} // namespace

Result<void> unlock(Library &library, const QString &password)
{
    const std::optional<SyncEncryptionInfo> encryption = library.pendingEncryption();
    if (!encryption) {
        log.warning(QStringLiteral("#lib ") + library.logLabel()
                    + QStringLiteral(" unlock without a pending encryption record"));
        return unlockError(LibraryUnlockError::notLocked, QStringLiteral("nothing to unlock"));
    }
    const std::shared_ptr<MxStorage> packageStorage = library.storage();
    if (!packageStorage) {
        log.error(QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" no storage during unlock"));
        failLoadLater(library.weak_from_this());
        return unlockError(LibraryUnlockError::noStorage, QStringLiteral("no storage"));
    }
    if (!packageStorage->tryUnlock(password, *encryption))
        return unlockError(LibraryUnlockError::wrongPassword, QStringLiteral("wrong password"));
    library.setPendingEncryption(std::nullopt);
    onALaterTurn([self = library.shared_from_this()] {
        // A cancel while the password was being checked closes the library;
        // its load must not go on.
        if (self->isClosing()) {
            log.info(QStringLiteral("#lib ") + self->logLabel()
                     + QStringLiteral(" unlocked after closing began, load not continued"));
            return;
        }
        if (const LibraryServices &services = self->services(); services.continueAfterUnlock) {
            services.continueAfterUnlock(*self);
            return;
        }
        self->continueWithFinishRead();
    });
    return {};
}

void cancelUnlock(Library &library)
{
    log.userNote(QStringLiteral("Library unlock cancelled by user"));
    log.info(QStringLiteral("#lib unlock cancelled by user"));
    closeLater(library.weak_from_this());
}

void Library::showICloudDownloadDialog()
{
    if (!m_services.showICloudDownloadDialog) {
        log.warning(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" no download overlay to show"));
        return;
    }
    if (!m_services.showICloudDownloadDialog(*this))
        failLoadLater(weak_from_this());
}

void packageFilesArrived(Library &library)
{
    log.info(QStringLiteral("#lib Sync folder download complete, finishing library load"));
    onALaterTurn([weak = library.weak_from_this()] {
        // The notification tells a library that its first sync is done; one
        // that is gone has no load to go on, and another library must not
        // take it for its own.
        const std::shared_ptr<Library> alive = weak.lock();
        if (!alive) {
            log.info(QStringLiteral("#lib Sync folder download ended for a released library, nothing to finish"));
            return;
        }
        NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync), alive.get());
    });
}

void cancelPackageFilesWait(Library &library)
{
    log.userNote(QStringLiteral("Sync folder download cancelled, closing library"), syncFolderHelpLink());
    log.info(QStringLiteral("#lib Sync folder download cancelled by user"));
    closeLater(library.weak_from_this());
}

} // namespace kelvara
