/*
 * Watches a set of folders and passes the paths of readable files in them to callback. Paths come
 * in two ways, from a listing made at each refresh and from watch events gathered for a short
 * time; both end in handleFileChanges, which filters them and holds sync folder files back until
 * they are current. The listing runs within observe, so callback has to be set before that call to
 * hear of files already there.
 */
#include "core/importer/folders/DirectoryObserver.h"

#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/InotifyWatcher.h"
#include "core/storage/UbiquityService.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace kelvara {

namespace {

QString observerStatusName(UbiquityItemStatus status)
{
    switch (status) {
    case UbiquityItemStatus::notCloudItem:
        return QStringLiteral("notCloudItem");
    case UbiquityItemStatus::current:
        return QStringLiteral("current");
    case UbiquityItemStatus::downloaded:
        return QStringLiteral("downloaded");
    case UbiquityItemStatus::notDownloaded:
        return QStringLiteral("notDownloaded");
    }
    return {};
}

QString observerJoined(const QStringList &paths)
{
    return QStringLiteral("[") + paths.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

DirectoryObserver::DirectoryObserver(Intervals intervals, std::shared_ptr<UbiquityService> ubiquity)
    : m_intervals(intervals)
    , m_ubiquity(std::move(ubiquity))
{
    // The first event starts the timer and later ones don't restart it, so a steady stream of
    // events can't put off the delivery.
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setInterval(m_intervals.latency);
    connect(&m_gatherTimer, &QTimer::timeout, this, &DirectoryObserver::deliverGathered);
}

DirectoryObserver::~DirectoryObserver()
{
    m_observedDirectories.clear();
    m_directoryOrder.clear();
    stopWatching();
    callback = nullptr;
}

// Replaces the whole earlier selection; an empty list therefore ends the watching. The set finds
// repeats and the list keeps the order of first appearance, so A, B, A is observed as A, B. Values
// that give no local file URL are passed over.
void DirectoryObserver::observe(const QVariantList &paths)
{
    m_observedDirectories.clear();
    m_directoryOrder.clear();
    for (const QVariant &value : paths) {
        const std::optional<QUrl> url = mxFileURLValue(value);
        if (!url || !url->isLocalFile())
            continue;
        const QString path = url->toLocalFile();
        if (!m_observedDirectories.contains(path)) {
            m_observedDirectories.insert(path);
            m_directoryOrder.append(path);
        }
    }
    refresh();
}

void DirectoryObserver::stopWatching()
{
    if (m_watchers.empty())
        return;
    log.info(QStringLiteral("#observer Stop observing"));
    for (const auto &watcher : m_watchers)
        watcher->stop();
    m_watchers.clear();
    // Events gathered but not yet delivered are dropped; after a refresh, the listing picks up
    // those files that are still there and visible.
    m_gatherTimer.stop();
    m_gathered.clear();
}

void DirectoryObserver::refresh()
{
    stopWatching();
    if (m_directoryOrder.isEmpty()) {
        log.info(QStringLiteral("#observer No directories to observe"));
        return;
    }
    // The watches come first, so a file that lands while the folders are
    // listed is reported by one or the other.
    bool failed = false;
    QPointer<DirectoryObserver> self(this);
    for (const QString &directory : std::as_const(m_directoryOrder)) {
        auto watcher = std::make_unique<InotifyWatcher>(directory, [self](InotifyWatcher::Change, const QString &path) {
            // Queued, so the path is handled from this object's event loop and not inside the
            // watcher's own call. The guarded pointer is tested again on arrival, as the observer
            // may be gone by then.
            QMetaObject::invokeMethod(
                self.data(),
                [self, path] {
                    if (self)
                        self->eventArrived(path);
                },
                Qt::QueuedConnection);
        });
        if (!watcher->start()) {
            log.error(QStringLiteral("#observer Failed to start observing ") + directory);
            // A folder without a watch stays in the list, so the loop below still reports the
            // files it holds now, though not later ones.
            failed = true;
            continue;
        }
        m_watchers.push_back(std::move(watcher));
    }
    for (const QString &directory : std::as_const(m_directoryOrder)) {
        const QList<QUrl> files = mxListAllVisibleFiles(QUrl::fromLocalFile(directory));
        log.info(QStringLiteral("#observer Forced check of %1, found %2 entries.").arg(directory).arg(files.size()));
        if (files.isEmpty())
            continue;
        QStringList paths;
        for (const QUrl &file : files)
            paths.append(file.toLocalFile());
        // A file that lands during the refresh can be both listed here and reported by its watch,
        // so the receiver has to cope with the same path twice.
        handleFileChanges(paths);
    }
    if (!failed)
        log.info(QStringLiteral("#observer Successfully started observing ") + observerJoined(m_directoryOrder));
}

void DirectoryObserver::eventArrived(const QString &path)
{
    // An event queued before stopWatching can arrive after it; with no watcher left it is dropped.
    if (m_watchers.empty())
        return;
    m_gathered.append(path);
    if (!m_gatherTimer.isActive())
        m_gatherTimer.start();
}

void DirectoryObserver::deliverGathered()
{
    // The list is emptied before the paths are handled, so events that arrive later form a new
    // batch.
    QStringList paths = std::exchange(m_gathered, {});
    if (paths.isEmpty())
        return;
    paths.removeDuplicates();
    log.info(QStringLiteral("#observer File changed: ") + observerJoined(paths));
    handleFileChanges(paths);
}

// Sorts each path into one of three ways: dropped, looked at again later, or collected for a
// single callback at the end. The callback never gets an empty list.
void DirectoryObserver::handleFileChanges(const QStringList &paths)
{
    log.info(QStringLiteral("#observer Valid file changes in ") + observerJoined(paths) + QStringLiteral("; observed ")
             + observerJoined(m_directoryOrder));
    if (!callback)
        return;
    const std::shared_ptr<UbiquityService> ubiquity = m_ubiquity ? m_ubiquity : UbiquityService::current();
    QStringList readable;
    for (const QString &path : paths) {
        const std::optional<QUrl> url = mxFileURLValue(path);
        if (!url || !url->isLocalFile())
            continue;
        const QString fileName = QFileInfo(path).fileName();
        // Hidden names are skipped, and with them sync placeholders, whose names start with a dot.
        if (fileName.startsWith(QLatin1Char('.')))
            continue;
        // The download is asked for before the status is known. A refusal isn't an error here,
        // because the status below decides what happens to the file.
        if (ubiquity->startDownloading(path))
            log.debug(QStringLiteral("#observer Start download for ") + fileName);
        if (const Result<UbiquityItemInfo> status = ubiquity->itemStatus(path);
            status && status.value().status != UbiquityItemStatus::notCloudItem
            && status.value().status != UbiquityItemStatus::current) {
            log.debug(QStringLiteral("#observer Sync folder file not yet current: ") + observerStatusName(status.value().status));
            // Only this path waits, so the other files of the batch go on without delay. The
            // recheck repeats for as long as the file isn't current, and a pending one lapses when
            // the observer is destroyed.
            QTimer::singleShot(m_intervals.recheck, this, [this, path] { handleFileChanges({path}); });
            continue;
        }
        // Reached also when the status could not be read. A file that isn't readable gets no
        // recheck; it takes a new event or a refresh to bring it back.
        if (QFileInfo(path).isReadable()) {
            log.debug(QStringLiteral("#observer Readable: ") + fileName);
            readable.append(path);
        } else {
            log.debug(QStringLiteral("#observer Not readable: ") + path);
        }
    }
    if (readable.isEmpty())
        return;
    log.debug(QStringLiteral("#observer Calling back with %1 files").arg(readable.size()));
    callback(readable);
}

} // namespace kelvara
