#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kelvara {

class InotifyWatcher;
class UbiquityService;

// How long changes are gathered before delivery, and how often a file of a
// sync folder that is not here yet is looked at again.
struct DirectoryObserverIntervals
{
    std::chrono::milliseconds latency{250};
    std::chrono::milliseconds recheck{5000};
};

// Watches a set of folders, subfolders included, and hands its callback the
// paths of files that changed and can be read now. Each time the set is
// given, every visible file already in the folders is offered once, so that
// files that came while nobody watched are not missed; the folders' watches
// exist before they are listed, so a file arriving in between is reported
// too. Changes are gathered for `latency` and delivered together on the main
// thread. Hidden names and unreadable paths are dropped; a file of a sync
// folder that is not here yet is looked at again every `recheck`.
//
// Main thread only; knows nothing of libraries or imports.
class DirectoryObserver final : public QObject
{
    Q_OBJECT
public:
    using Intervals = DirectoryObserverIntervals;

    explicit DirectoryObserver(Intervals intervals = {}, std::shared_ptr<UbiquityService> ubiquity = {});
    ~DirectoryObserver() override;

    std::function<void(const QStringList &paths)> callback;

    // `observe(paths:)`: watches these folders instead of the current ones
    // (texts or file URLs; others are dropped). An empty list stops watching.
    void observe(const QVariantList &paths);
    // Rebuilds the watches and runs the forced check again.
    void refresh();
    // The filter before the callback.
    void handleFileChanges(const QStringList &paths);

    const QSet<QString> &observedDirectories() const { return m_observedDirectories; }

private:
    void stopWatching();
    void eventArrived(const QString &path);
    void deliverGathered();

    Intervals m_intervals;
    std::shared_ptr<UbiquityService> m_ubiquity;
    QSet<QString> m_observedDirectories;
    QStringList m_directoryOrder;
    std::vector<std::unique_ptr<InotifyWatcher>> m_watchers;
    QStringList m_gathered;
    QTimer m_gatherTimer;
};

} // namespace kelvara
