/*
 * Turns bursts of requests into single background runs and applies their results on the main
 * thread. A request passes through debounce() or runNow() to startRun(), the work runs on the
 * scheduler, and runEnded() then starts or arms whatever was asked for meanwhile. Rebuilds and
 * recounts keep separate Channel states but share the tree, the factory's badge counts and the
 * epoch. The epoch tells a late timer or result that start() or stop() has come in between, so
 * each callback compares it before touching anything else.
 */
#include "core/navigation/SidebarRefresh.h"

#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/OpenLibrary.h"
#include "core/model/Context.h"
#include "core/navigation/ApplicationBadge.h"
#include "core/navigation/LibraryReader.h" // MVTreeFactory keeps one: its destructor needs the whole type
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/NodeBadges.h"
#include "core/navigation/RefreshScheduler.h"
#include "core/sync/SyncWriteLoop.h"

#include <QPointer>

#include <utility>

namespace kelvara {

// Any deletion is enough, whatever the entity. For inserted and updated records the changed keys
// decide, so a save that touches only keys the tree does not depend on gives false.
bool saveAltersTree(const SaveEvent &event)
{
    if (!event.deleted.isEmpty())
        return true;
    for (const QList<RecordChange> *changes : {&event.inserted, &event.updated}) {
        for (const RecordChange &change : *changes) {
            for (auto it = change.changedValues.cbegin(); it != change.changedValues.cend(); ++it) {
                if (changeAltersTree(change.entityName, it.key()))
                    return true;
            }
        }
    }
    return false;
}

SidebarRefresh::SidebarRefresh(QObject *parent)
    : QObject(parent), m_factory(std::make_shared<MVTreeFactory>()), m_scheduler(RefreshScheduler::standard())
{
}

SidebarRefresh::~SidebarRefresh() = default;

void SidebarRefresh::start()
{
    Q_ASSERT_X(isMainThread(), "SidebarRefresh", "used off the main thread");
    // The fresh channels count their timers from 0 again, so an old timer of generation 1 could
    // pass for the new first one; the raised epoch is what keeps them apart.
    ++*m_epoch;
    m_rebuild = Channel();
    m_recount = Channel();
    m_started = true;
    m_counted = false;
}

void SidebarRefresh::stop()
{
    Q_ASSERT_X(isMainThread(), "SidebarRefresh", "used off the main thread");
    // The launcher badge belongs to the whole application, so stopping an object that was not
    // started leaves it alone.
    const bool wasStarted = std::exchange(m_started, false);
    ++*m_epoch;
    m_rebuild = Channel();
    m_recount = Channel();
    m_tree.clear();
    if (wasStarted)
        ApplicationBadge::shared().clear();
}

void SidebarRefresh::requestRebuild()
{
    debounce(Kind::rebuild);
}

void SidebarRefresh::requestRecount()
{
    debounce(Kind::recount);
}

void SidebarRefresh::rebuildNow()
{
    runNow(Kind::rebuild);
}

void SidebarRefresh::runNow(Kind kind)
{
    if (!m_started)
        return;
    Channel &state = channel(kind);
    ++state.timerGeneration; // a waiting run is replaced by this one
    state.waiting = false;
    state.requestedWhileRunning = false;
    // The run under way may have read the store before the change behind this call, so its result
    // cannot stand in for a new run.
    if (state.running) {
        // One more right after the running one, however many come meanwhile
        // (an import saves a new document at a time).
        state.immediateWhileRunning = true;
        return;
    }
    startRun(kind);
}

void SidebarRefresh::debounce(Kind kind)
{
    if (!m_started)
        return;
    Channel &state = channel(kind);
    if (state.running) {
        // A rebuild already due right after the running one covers this.
        state.requestedWhileRunning = !state.immediateWhileRunning;
        return;
    }
    arm(kind);
}

// Timers are not cancelled; each new one outdates those before it. With the 300 ms default,
// requests at 0 and 200 ms give timers of generations 1 and 2: the first fires at 300 ms, finds 2
// and does nothing, the second runs at 500 ms.
void SidebarRefresh::arm(Kind kind)
{
    Channel &state = channel(kind);
    state.waiting = true;
    const quint64 generation = ++state.timerGeneration;
    const quint64 epoch = *m_epoch;
    QPointer<SidebarRefresh> self(this);
    m_scheduler->runAfter(kind == Kind::rebuild ? m_intervals.rebuild : m_intervals.recount,
                          [self, kind, generation, epoch] {
                              // The pointer check must come first, since the object may be gone by
                              // the time the timer fires.
                              if (self && *self->m_epoch == epoch)
                                  self->fire(kind, generation);
                          });
}

void SidebarRefresh::fire(Kind kind, quint64 generation)
{
    Channel &state = channel(kind);
    if (!state.waiting || generation != state.timerGeneration)
        return; // replaced or forgotten meanwhile
    state.waiting = false;
    startRun(kind);
}

void SidebarRefresh::startRun(Kind kind)
{
    // Set before the work starts because startRecount() may call `ended` before it returns; set
    // afterwards, the flag would stay on and block later recounts.
    channel(kind).running = true;
    if (kind == Kind::recount) {
        startRecount([this] { runEnded(Kind::recount); });
        return;
    }
    startRebuild([this] {
        // The first tree since start() is counted at once: a window just
        // opened shows its counts without waiting.
        if (m_counted)
            requestRecount();
        else
            runNow(Kind::recount);
        runEnded(Kind::rebuild);
    });
}

// Clearing `running` comes first, otherwise runNow() would only note one more request. The
// immediate request takes precedence and its run resets the debounced one, so both together give a
// single further run.
void SidebarRefresh::runEnded(Kind kind)
{
    Channel &state = channel(kind);
    state.running = false;
    if (std::exchange(state.immediateWhileRunning, false))
        runNow(kind);
    else if (std::exchange(state.requestedWhileRunning, false))
        arm(kind);
}

void SidebarRefresh::startRebuild(std::function<void()> ended)
{
    ++m_rebuildsStarted;
    // The background part fills this holder and the finishing part empties it, so the tree under
    // construction never touches m_tree off the main thread.
    auto built = std::make_shared<TreeNodes>();
    const quint64 epoch = *m_epoch;
    QPointer<SidebarRefresh> self(this);
    m_scheduler->runInBackground([factory = m_factory, built] { *built = factory->generateContent(); },
                                 [self, epoch, built, ended = std::move(ended)] {
                                     // Returning without `ended` is right here: start() and stop()
                                     // have already reset the channels, and ending the old run
                                     // would clear the state of a newer one.
                                     if (!self || *self->m_epoch != epoch)
                                         return;
                                     self->applyTree(std::move(*built));
                                     ended();
                                 });
}

void SidebarRefresh::applyTree(TreeNodes tree)
{
    // The old nodes stay in place with the badge texts they have, and views are not told to
    // reload.
    if (treesEqual(tree, m_tree)) {
        Q_EMIT rebuildFinished(false);
        return;
    }
    // The last counts go in before the signal, so views do not first draw the new tree without
    // badges while the next recount is pending.
    nodeBadgeText(tree, m_factory->badgeCounts(), problemCount());
    m_tree = std::move(tree);
    Q_EMIT treeContentChanged(m_tree);
    Q_EMIT rebuildFinished(true);
}

void SidebarRefresh::startRecount(std::function<void()> ended)
{
    const std::shared_ptr<OpenLibrary> library = m_factory->library().lock();
    // Nothing to count still has to end the run, or the channel would remain running and later
    // requests would only be noted.
    if (!library || library->isClosing() || !library->moc()) {
        ended();
        return;
    }
    ++m_recountsStarted;
    auto total = std::make_shared<std::optional<qint64>>();
    const quint64 epoch = *m_epoch;
    QPointer<SidebarRefresh> self(this);
    m_scheduler->runInBackground(
        [factory = m_factory, nodes = m_tree, total] { *total = factory->countBadges(nodes); },
        [self, epoch, total, ended = std::move(ended)] {
            if (!self || *self->m_epoch != epoch)
                return;
            // Without a total the shown badges stay as they are, but the run still ends.
            if (*total)
                self->applyBadgeCounts(**total);
            ended();
        });
}

void SidebarRefresh::applyBadgeCounts(qint64 total)
{
    const std::shared_ptr<OpenLibrary> library = m_factory->library().lock();
    // The library can begin closing while the count runs. Leaving before m_counted is set means
    // the next finished rebuild again asks for an immediate recount if none has been applied yet.
    if (library && library->isClosing())
        return;
    m_counted = true;
    nodeBadgeText(m_tree, m_factory->badgeCounts(), problemCount());
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateTreeCell));
    ApplicationBadge::shared().setCount(total);
    Q_EMIT badgesApplied(total);
}

std::optional<qint64> SidebarRefresh::problemCount() const
{
    return m_problemCount ? m_problemCount() : std::nullopt;
}

} // namespace kelvara
