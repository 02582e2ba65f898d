#pragma once

#include "core/navigation/MVTreeObject.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class MVTreeFactory;
class RefreshScheduler;
struct SaveEvent;

// Whether a save of the library's main context stored something the tree
// shows (a record deleted, or a change that asks for a rebuild). The tree is
// read from the store, so such a save asks for a rebuild of its own: the
// change's own request came when it was made, and an edit saved only later
// (a contact typed into the inspector, saved with the document) was not yet
// in the store then. Any thread.
bool saveAltersTree(const SaveEvent &event);

// Keeps one sidebar's tree and badges current: the window's main view
// forwards the library's notifications to it and shows what it hands back.
//
//   requestRebuild()   (mx_shouldUpdateTree)  a rebuild `rebuild` after the
//                      last request;
//   rebuildNow()       (mx_shouldUpdateView)  a rebuild at once, replacing a
//                      waiting one, then a recount as requestRecount();
//                      until the first counts since start() are shown,
//                      that recount runs at once (a window just opened
//                      shows its counts without waiting);
//   requestRecount()   (mx_shouldUpdateBadge) a recount `recount` after the
//                      last request.
//
// Rebuilds and recounts run off the main thread (RefreshScheduler). A new
// tree replaces treeContent() only when it differs from it (treesEqual(),
// which leaves badges aside); it then gets its badge texts from the last
// counts before it is announced (treeContentChanged()). A recount counts the
// nodes current when it starts, writes the texts into the tree current when
// it ends, posts mx_shouldUpdateTreeCell without uid and sets the
// application's launcher badge (ApplicationBadge) to the unconfirmed active
// documents.
//
// Invariants:
//  1. Requests arriving within the interval give one run, that long after
//     the last of them; a request while a run of the same kind is under way
//     gives one further run, a full interval after that run has ended.
//  2. Rebuilds never overlap, immediate or debounced, nor do recounts.
//     rebuildNow() while a rebuild runs gives one further rebuild right
//     after it, however often it was called meanwhile; a debounced request
//     then adds nothing.
//  3. Nothing runs before start() and after stop(); a run that ends after
//     stop() (or after a later start()) changes nothing.
//  4. A recount does nothing while the library is gone, closing or without
//     context; a rebuild runs anyway (the factory then builds an empty tree).
//
// The factory is shared with the runs under way, so it outlives this object
// until they end. Main thread only (the runs' own work aside).
class SidebarRefresh : public QObject
{
    Q_OBJECT

public:
    struct Intervals
    {
        std::chrono::milliseconds rebuild{300};
        std::chrono::milliseconds recount{500};
    };
    // The library's count of warnings and errors in its user log; none
    // without a library.
    using ProblemCount = std::function<std::optional<qint64>()>;

    explicit SidebarRefresh(QObject *parent = nullptr);
    ~SidebarRefresh() override;

    MVTreeFactory &factory() const { return *m_factory; }
    void setScheduler(std::shared_ptr<RefreshScheduler> scheduler) { m_scheduler = std::move(scheduler); }
    void setIntervals(Intervals intervals) { m_intervals = intervals; }
    void setProblemCount(ProblemCount problemCount) { m_problemCount = std::move(problemCount); }

    const TreeNodes &treeContent() const { return m_tree; }

    void start();
    // Forgets what waits or runs, empties the tree (without announcing it)
    // and removes the launcher badge.
    void stop();
    bool isStarted() const { return m_started; }

    void requestRebuild();
    void rebuildNow();
    void requestRecount();

    // Rebuilds and recounts started since this object was made (for tests
    // and measurements).
    int rebuildsStarted() const { return m_rebuildsStarted; }
    int recountsStarted() const { return m_recountsStarted; }

Q_SIGNALS:
    // A different tree replaced treeContent(); show it.
    void treeContentChanged(const kelvara::TreeNodes &nodes);
    // A rebuild ended; `replaced` when it changed the tree.
    void rebuildFinished(bool replaced);
    // A recount's badge texts are in the tree; `total` is the launcher
    // badge's count.
    void badgesApplied(qint64 total);

private:
    enum class Kind { rebuild, recount };
    struct Channel
    {
        quint64 timerGeneration = 0; // the waiting timer's; bumped to forget it
        bool waiting = false;
        bool running = false;
        bool requestedWhileRunning = false;
        bool immediateWhileRunning = false; // runNow() meanwhile
    };

    Channel &channel(Kind kind) { return kind == Kind::rebuild ? m_rebuild : m_recount; }
    void debounce(Kind kind);
    void arm(Kind kind);
    void fire(Kind kind, quint64 generation);
    void runEnded(Kind kind);
    // A run of `kind` at once, replacing a waiting one; while one runs, one
    // more right after it.
    void runNow(Kind kind);
    void startRun(Kind kind);
    // Starts the work; `ended` runs on the main thread when it is over (also
    // when it did nothing), unless the refresh was stopped meanwhile.
    void startRebuild(std::function<void()> ended);
    void startRecount(std::function<void()> ended);
    void applyTree(TreeNodes tree);
    void applyBadgeCounts(qint64 total);
    std::optional<qint64> problemCount() const;

    const std::shared_ptr<MVTreeFactory> m_factory;
    std::shared_ptr<RefreshScheduler> m_scheduler;
    Intervals m_intervals;
    ProblemCount m_problemCount;
    // Bumped by start() and stop(): what was started in another epoch is
    // ignored when it ends. Shared with the runs, which outlive this object.
    std::shared_ptr<quint64> m_epoch = std::make_shared<quint64>(0);
    bool m_started = false;
    bool m_counted = false; // counts applied since start()
    Channel m_rebuild;
    Channel m_recount;
    TreeNodes m_tree;
    int m_rebuildsStarted = 0;
    int m_recountsStarted = 0;
};

} // namespace kelvara
