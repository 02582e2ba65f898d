#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class InotifyWatcher;

// Receives the presenter's reports: the reason (the name of the presenter
// call that produced it, one of the MxSyncPresenter::kReason... texts) and
// the URL it concerns. Called on the presenter's own thread, never on the
// main thread; implementations move their work where they need it.
class MxSyncPresenterDelegate
{
public:
    virtual ~MxSyncPresenterDelegate() = default;
    virtual void presenterDidChange(const QString &reason, const std::optional<QUrl> &url) = 0;
};

// The open library's presenter of its package folder: it watches the
// package (recursively, with inotify) and passes every change that another
// process makes there on to its delegate as one short report.
//
// Reports go out one at a time, in the order the changes were seen, on one
// thread of the presenter's own ("com.app.sync.filepresenter"). A report is
// sent only while a delegate is set; the delegate is held weakly and loaded
// once per report.
//
// The library's own writes are not reported back: the storage brackets each
// write with beginOwnWrite()/endOwnWrite() on the file's absolute path, and
// every event on that path (and on folders created for it) between the begin
// and a short grace after the end is dropped. Hidden temporary files of
// atomic writes (names beginning with "." and containing ".tmp") are never
// reported, whoever writes them.
//
// Ownership: held by the library document through a std::shared_ptr (the
// storage and the sync manager keep weak references). Not copyable.
//
// Threading: every public function is thread-safe. stopPresenting() returns
// only when no report is being delivered any more (unless it is called from
// within a report, where it stops everything after that report).
class MxSyncPresenter : public std::enable_shared_from_this<MxSyncPresenter>
{
public:
    static inline const QString kQueueName = QStringLiteral("com.app.sync.filepresenter");

    static inline const QString kReasonItemDidChange = QStringLiteral("presentedItemDidChange");
    static inline const QString kReasonSubitemDidChange = QStringLiteral("presentedSubitemDidChange");
    static inline const QString kReasonSubitemDidAppear = QStringLiteral("presentedSubitemDidAppear");
    static inline const QString kReasonRelinquish = QStringLiteral("relinquishPresentedItem");
    static inline const QString kReasonDeletion = QStringLiteral("accommodatePresentedItemDeletion");

    // Stores the package folder's URL; watches nothing until startPresenting().
    explicit MxSyncPresenter(const QUrl &url);
    ~MxSyncPresenter();
    MxSyncPresenter(const MxSyncPresenter &) = delete;
    MxSyncPresenter &operator=(const MxSyncPresenter &) = delete;

    // The package folder given at creation (empty when it was not valid).
    const std::optional<QUrl> &presentedItemURL() const { return m_url; }

    std::shared_ptr<MxSyncPresenterDelegate> delegate() const;
    void setDelegate(std::weak_ptr<MxSyncPresenterDelegate> delegate);

    // Starts watching the package; changes made from now on are reported.
    // A package folder that cannot be watched is logged as a warning (the
    // sync manager's periodic rounds still pick changes up).
    void startPresenting();
    // Stops watching; no report is delivered after this returns.
    void stopPresenting();
    bool isPresenting() const;

    // Bracket one write of the library's own storage, before any folder for
    // the file is created and after the final rename. The path is the
    // file's absolute path below the package folder. Calls may nest and may
    // come from any thread; they work whether or not the presenter runs.
    void beginOwnWrite(const QString &absoluteFilePath);
    void endOwnWrite(const QString &absoluteFilePath);

    // The presenter's handlers: each logs one line and sends at most one
    // report, on the calling thread. The watcher calls them on the
    // presenter's thread.
    void presentedItemDidChange();
    void presentedSubitemDidChange(const QUrl &url);
    void presentedSubitemDidAppear(const QUrl &url);
    // The package has been deleted: logs the note "Sync folder has been
    // deleted." for the user (level 7), reports, then calls `completionHandler` with no error.
    void accommodatePresentedItemDeletion(const std::function<void(const std::optional<Error> &)> &completionHandler = {});
    // Another writer asks for the package: logs, then calls `writer` at once
    // with a reacquirer. When the writer calls the reacquirer and the
    // presenter still exists (it must be owned by a shared_ptr for that),
    // "relinquishPresentedItem" is reported on the reacquirer's thread.
    // inotify has no such request, so on Linux nothing calls this.
    void relinquishPresentedItem(const std::function<void(const std::function<void()> &reacquirer)> &writer);

private:
    void report(const QString &reason, const std::optional<QUrl> &url);

    std::optional<QUrl> m_url;
    std::unique_ptr<InotifyWatcher> m_watcher; // null when m_url is no local folder

    mutable std::mutex m_delegateLock;
    std::weak_ptr<MxSyncPresenterDelegate> m_delegate; // guarded by m_delegateLock
};

} // namespace kelvara
