/*
 * Turns file system events from a watcher into reports for a weakly held delegate. The constructor
 * wires the watcher's callback to the handlers, and these pass through one function that looks up
 * the delegate and calls it. Start, stop and the own-write brackets are forwarded to the watcher,
 * which exists only for a local folder.
 */
#include "core/storage/MxSyncPresenter.h"

#include "core/storage/InotifyWatcher.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDir>

namespace kelvara {

namespace {

QString lastPathComponent(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

} // namespace

MxSyncPresenter::MxSyncPresenter(const QUrl &url)
{
    // The URL and the watcher are set independently: an https URL is kept in m_url but gets no
    // watcher, while an empty one leaves both unset.
    if (!url.isEmpty())
        m_url = url;
    if (!url.isLocalFile())
        return;
    // The callback captures a plain this, so it must not run once the members start to go; the
    // destructor resets the watcher first for that reason.
    m_watcher = std::make_unique<InotifyWatcher>(QDir::cleanPath(url.toLocalFile()),
                                                 [this](InotifyWatcher::Change change, const QString &path) {
        switch (change) {
        case InotifyWatcher::Change::rootChanged:
            presentedItemDidChange();
            return;
        case InotifyWatcher::Change::subitemChanged:
            presentedSubitemDidChange(QUrl::fromLocalFile(path));
            return;
        case InotifyWatcher::Change::subitemAppeared:
            presentedSubitemDidAppear(QUrl::fromLocalFile(path));
            return;
        case InotifyWatcher::Change::rootDeleted:
            accommodatePresentedItemDeletion();
            return;
        }
    });
}

MxSyncPresenter::~MxSyncPresenter()
{
    m_watcher.reset(); // stops the reader before the delegate and its lock go
}

std::shared_ptr<MxSyncPresenterDelegate> MxSyncPresenter::delegate() const
{
    // Returns a strong reference taken under the lock, so the caller can use the delegate after
    // the lock is released.
    std::lock_guard locker(m_delegateLock);
    return m_delegate.lock();
}

void MxSyncPresenter::setDelegate(std::weak_ptr<MxSyncPresenterDelegate> delegate)
{
    std::lock_guard locker(m_delegateLock);
    m_delegate = std::move(delegate);
}

void MxSyncPresenter::startPresenting()
{
    // Without a watcher, or when it fails to start, the problem is only logged, since this call
    // has no result to return. Callers can ask isPresenting() afterwards.
    if (!m_watcher) {
        log.warning(QStringLiteral("#sync #presenter Cannot watch %1: not a local folder")
                        .arg(m_url ? m_url->toString() : QStringLiteral("nil")));
    } else if (const Result<void> started = m_watcher->start(); !started) {
        log.warning(QStringLiteral("#sync #presenter ") + started.error().message);
    }
    log.debug(QStringLiteral("#sync #presenter Started presenting ")
              + (m_url ? (m_url->isLocalFile() ? m_url->toLocalFile() : m_url->path()) : QStringLiteral("nil")));
}

void MxSyncPresenter::stopPresenting()
{
    if (m_watcher)
        m_watcher->stop();
    log.debug(QStringLiteral("#sync #presenter Stopped presenting"));
}

bool MxSyncPresenter::isPresenting() const
{
    return m_watcher && m_watcher->isRunning();
}

void MxSyncPresenter::beginOwnWrite(const QString &absoluteFilePath)
{
    // Without a watcher there are no events to suppress, so the bracket has nothing to do.
    if (m_watcher)
        m_watcher->beginOwnWrite(absoluteFilePath);
}

void MxSyncPresenter::endOwnWrite(const QString &absoluteFilePath)
{
    if (m_watcher)
        m_watcher->endOwnWrite(absoluteFilePath);
}

void MxSyncPresenter::presentedItemDidChange()
{
    log.debug(QStringLiteral("#sync #presenter 📁 Folder changed"));
    report(kReasonItemDidChange, m_url);
}

void MxSyncPresenter::presentedSubitemDidChange(const QUrl &url)
{
    log.debug(QStringLiteral("#sync #presenter 📄 Subitem changed: ") + lastPathComponent(url));
    report(kReasonSubitemDidChange, url);
}

void MxSyncPresenter::presentedSubitemDidAppear(const QUrl &url)
{
    log.debug(QStringLiteral("#sync #presenter ✨ New subitem: ") + lastPathComponent(url));
    report(kReasonSubitemDidAppear, url);
}

void MxSyncPresenter::accommodatePresentedItemDeletion(
    const std::function<void(const std::optional<Error> &)> &completionHandler)
{
    // The completion handler runs after the report and does not depend on a delegate being set.
    // Deletions seen by the watcher pass no handler.
    log.userWarning(QStringLiteral("Sync folder has been deleted.")); // level 7: a note the user sees
    report(kReasonDeletion, m_url);
    if (completionHandler)
        completionHandler(std::nullopt);
}

void MxSyncPresenter::relinquishPresentedItem(
    const std::function<void(const std::function<void()> &reacquirer)> &writer)
{
    log.debug(QStringLiteral("#sync #presenter Relinquishing to writer"));
    // The writer may keep the reacquirer for any length of time, so it holds only a weak reference
    // and does not prolong the presenter's life. If no shared_ptr owns the presenter, the weak
    // reference is empty and the reacquirer does nothing.
    const std::weak_ptr<MxSyncPresenter> weakSelf = weak_from_this();
    const auto reacquirer = [weakSelf] {
        const std::shared_ptr<MxSyncPresenter> self = weakSelf.lock();
        if (!self)
            return;
        log.debug(QStringLiteral("#sync #presenter Writer finished, resuming"));
        self->report(kReasonRelinquish, self->m_url);
    };
    if (writer)
        writer(reacquirer);
}

void MxSyncPresenter::report(const QString &reason, const std::optional<QUrl> &url)
{
    // The delegate is called with m_delegateLock already released. It may therefore call
    // setDelegate() from within a report, which would deadlock on this non-recursive mutex if the
    // lock were still held. The local reference keeps it alive until the call returns.
    const std::shared_ptr<MxSyncPresenterDelegate> receiver = delegate();
    if (!receiver)
        return;
    receiver->presenterDidChange(reason, url);
}

} // namespace kelvara
