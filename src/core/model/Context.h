#pragma once

#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/foundation/types/Result.h"
#include "core/model/SortDescriptor.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelvara {

class AppWorkspace;
class MVPrivateManagedObjectContext;
class MVUndoManager;
class Store;
struct StoredRow;

// The error domain of context operations (fetch, count, save).
inline constexpr char kContextErrorDomain[] = "Context";

enum class ContextError {
    noCoordinator = 1, // neither the context nor an ancestor has a store
    noUsableStore,     // the store was detached
    unknownEntity,     // a fetch named an entity the schema lacks
    storeFailed,       // the store reported an error (message says which)
};

// What to fetch: the records of an entity (with its sub-entities unless
// switched off) that match the predicate (all when absent), in the order of
// the sort descriptors (then by object id), from fetchOffset, at most
// fetchLimit (0: no limit).
struct FetchRequest
{
    QString entityName;
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;
    int fetchOffset = 0;
    bool includesSubentities = true;

    static FetchRequest forEntity(const QString &entityName)
    {
        FetchRequest request;
        request.entityName = entityName;
        return request;
    }
};

// One record in a change or save event.
struct RecordChange
{
    Record *record = nullptr; // valid while its context lives
    ObjectID objectID = 0;
    QString entityName;
    QString uid; // the record's uid (also for a deleted record)
    // Change events: each changed attribute's value before the event (absent
    // values as invalid QVariants). An inserted record lists every attribute
    // its creation set, each with an absent previous value; a deleted record
    // lists all its present values. Save events: the written attributes
    // with the values written.
    QVariantMap changedValues;
};

// The synchronous event of Context::objectsDidChange.
struct ChangeEvent
{
    // localEdit: changes made in this context (also the writes of event
    // handlers). childSave: changes a child context pushed in with its save.
    enum class Origin { localEdit, childSave };

    Origin origin = Origin::localEdit;
    // The transaction author of the context whose changes these are: this
    // context's for local edits, the saving child's for a child save. The
    // sync engine sets its own author on the contexts that apply other
    // devices' changes, and so tells them from local work.
    QString author;
    QList<RecordChange> inserted;
    QList<RecordChange> updated;
    QList<RecordChange> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

// One record's values as Context::fetchValues() reads them, indexed like
// the keys asked for.
struct FetchedValues
{
    ObjectID objectID = 0;
    std::vector<QVariant> values;
};

// The uids of the records one round of change events of a context touched
// (Context::recordsDidChange), each record once, under what the round saw
// first: a record inserted and then changed counts as inserted.
struct ChangedUids
{
    QStringList inserted;
    QStringList updated;
    QStringList deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

// The event of Context::didSave, sent after a save succeeded.
struct SaveEvent
{
    QList<RecordChange> inserted;
    QList<RecordChange> updated;
    QList<RecordChange> deleted;
};

// A managed-object context: a scratch pad of records over a store (the root
// context) or over a parent context (a child). Records are fetched into it,
// changed, inserted and deleted, and a save writes the changes to the store
// (root) or pushes them into the parent (child), where they become the
// parent's own unsaved changes.
//
// Ownership: contexts are held by std::shared_ptr (make them with makeRoot()
// and makeChild()); a child keeps its parent alive. A context owns its
// records (see Record) and its undo manager. The root holds the store and
// the library's AppWorkspace.
//
// Threading: thread-safe. Every public function locks the context's
// recursive mutex for its whole run, so it may be called from any thread;
// performAndWait() runs a block on the calling thread under the same lock,
// and nests. Locks are taken child before parent before store, never the
// other way round: code running inside a parent's perform (an event handler
// of the parent included) must not call into that parent's children.
//
// What a context sees (fetch, count, existingObject): the values of a record
// are those of the nearest context, from this one up to the root, that has
// the record registered, else the store's. So a child sees its parent's
// unsaved changes, and a fetch in any context sees the unsaved inserts,
// changes and deletions of the context and its ancestors; the predicate is
// then evaluated in memory (Predicate::evaluate) on those values and on SQL
// for the rest, with one meaning. A record registered in a child keeps the
// values it had when it was registered (as in Core Data, until a reset).
//
// Saving: the root writes one batch in one store transaction (inserts with
// every attribute, updates with the changed attributes only, deletions),
// or nothing when it fails, keeping its changes. A child pushes each changed
// attribute into the parent's record with the write's own kind (notifying or
// silent), so attributes the child did not change keep the parent's values
// (property-object-trump), and then the parent processes the pushed changes
// as one event of origin childSave. Saving refuses (an error, changes kept)
// when the root has no usable store, so no save reports success for changes
// that can no longer reach the disk. Work that brings many records writes
// those no ancestor holds straight to the store instead
// (saveBypassingAncestors()); copies of rows in other children then count
// as possibly out of date, like copies of records an ancestor changed.
//
// Events: processPendingChanges() sends objectsDidChange synchronously, on
// the calling thread, under the context's lock: every notifying write since
// the last processing, grouped per record. It runs at the start of every
// save, for the parent when a child saves, and for a main-queue context also
// on the main thread's event loop after a local edit (queued). Handlers must
// be connected with Qt::DirectConnection to run in the event; silent writes
// they make are saved by the save that follows, notifying ones become the
// next event. Receivers connected with a queued connection get a copy whose
// record pointers are only for identity: use the uid or object id to refetch.
// didSave follows every successful save.
class Context : public QObject, public std::enable_shared_from_this<Context>
{
    Q_OBJECT
public:
    enum class ConcurrencyType { mainQueue, privateQueue };

    static std::shared_ptr<Context> makeRoot(std::shared_ptr<Store> store,
                                             ConcurrencyType type = ConcurrencyType::mainQueue);
    static std::shared_ptr<Context> makeChild(std::shared_ptr<Context> parent,
                                              ConcurrencyType type = ConcurrencyType::privateQueue);
    ~Context() override;

    ConcurrencyType concurrencyType() const { return m_type; }
    const std::shared_ptr<Context> &parentContext() const { return m_parent; }
    bool isRoot() const { return !m_parent; }

    // The store of the root, or nullptr when the root has been detached from
    // it ("no persistent store coordinator").
    std::shared_ptr<Store> persistentStoreCoordinator() const;
    // The store exists and is usable (not detached).
    bool hasUsableStore() const;
    // Root only: the context forgets its store (the store itself stays open
    // for whoever else holds it).
    void detachFromStore();

    // Runs `work` on the calling thread under the context's lock and returns
    // its value. Nests, also inside a child's perform.
    template<typename F>
    decltype(auto) performAndWait(F &&work)
    {
        std::lock_guard locker(m_mutex);
        return std::forward<F>(work)();
    }

    // Runs `work` as performAndWait() does when the lock is free (or held by
    // this thread already), and answers whether it ran. Background saves
    // hold a main-queue context for a whole write to the store, one after
    // the other: the main thread does not queue up behind them but tries
    // again kBusyRetryMs later.
    static constexpr int kBusyRetryMs = 2;
    template<typename F>
    bool tryPerformAndWait(F &&work)
    {
        std::unique_lock locker(m_mutex, std::try_to_lock);
        if (!locker.owns_lock())
            return false;
        std::forward<F>(work)();
        return true;
    }

    // The author stamped on this context's change events (and on the
    // parent's events of this context's saves). Empty by default.
    QString transactionAuthor() const;
    void setTransactionAuthor(const QString &author);

    // --- Records --------------------------------------------------------

    // A new record of the entity, inserted into this context, with its
    // insert defaults. nullptr, after a warning, while the context or an
    // ancestor is tearing down, or when there is no usable store to give
    // the record an id. An unknown entity name is a programming error.
    Record *insertNewObject(const QString &entityName);
    Record *insertNewObject(const EntityDescription &entity);
    template<typename T>
    T *insertNew()
    {
        return static_cast<T *>(insertNewObject(T::entityDescription()));
    }

    // Marks the record (of this context) for deletion: a save removes it
    // from the store (a hard delete; records are normally deleted softly
    // with BaseSchema::setMxIsDeleted).
    void deleteObject(Record *record);

    // The record with the id as this context sees it: registered here, else
    // copied from the nearest ancestor that has it, else read from the
    // store; nullptr when it does not exist or is deleted.
    Record *existingObject(ObjectID id);
    // existingObject() of each id, in order: for a page of records, whose
    // rows a root context reads from its store in one statement.
    QList<Record *> existingObjects(const std::vector<ObjectID> &ids);
    // The record this context has registered under the id (nullptr if none).
    Record *registeredObject(ObjectID id) const;
    QList<Record *> registeredObjects() const;

    // Forgets every registered record and every unsaved change. Record
    // pointers of this context become invalid.
    void reset();

    // --- Fetching and saving --------------------------------------------

    Result<QList<Record *>> execute(const FetchRequest &request);
    // The ids of the matching records in order, without registering them:
    // for lists that materialise rows on demand (existingObject()).
    Result<QList<ObjectID>> executeForIds(const FetchRequest &request);
    Result<qint64> count(const FetchRequest &request);
    // The values of the attributes `keys` of the matching records in order,
    // without registering them (absent where a record's entity lacks the
    // attribute): for caches over many records, which need few columns.
    Result<std::vector<FetchedValues>> fetchValues(const FetchRequest &request, const QStringList &keys);
    // The uids, in fetch order, of the records of the entity (with its
    // sub-entities) that are not deleted and whose title contains, or with
    // `beginsWith` begins with, `title`, ignoring case and diacritics: the
    // texts among the "uid" values fetchValues() gives for "deleted_ <> TRUE
    // AND title CONTAINS[cd] %@" (BEGINSWITH[cd]). A root context without
    // unsaved changes sees what its store holds, and reads them through the
    // store's look-up prepared once (Store::uidsByTitle()); any other
    // context fetches them with what it and its ancestors have not saved.
    Result<QStringList> fetchUIDsByTitle(const QString &entityName, const QString &title, bool beginsWith);

    bool hasChanges() const;
    // The number of records with unsaved changes.
    qsizetype unsavedCount() const;
    // Sends the change event of the notifying writes since the last call.
    void processPendingChanges();
    Result<void> save();

    // Child contexts, for work that brings many records: writes the unsaved
    // records that no ancestor has registered straight to the store, in one
    // transaction (inserts with every attribute, updates with the changed
    // ones, deletions), and forgets them here; no ancestor sends a change
    // event for them. Records an ancestor holds stay unsaved here, for the
    // next save() to push into the parent as usual, so every context keeps
    // seeing its records as they are. The root then sends
    // storeChangedBehind() with what was written. Answers the uid and object
    // id of each record taken (a deleted one included); on failure nothing
    // is written and nothing forgotten. Refused like save() without a usable store. With
    // `behind`, the store writes the batch on its writer thread
    // (Store::commitBehind()) while this returns: the records are forgotten
    // at once, every read of the store waits for the batch, and a failure
    // comes from Store::takeWriteBehindError().
    enum class StoreWrite { now, behind };
    Result<QList<std::pair<QString, ObjectID>>> saveBypassingAncestors(StoreWrite write = StoreWrite::now);

    // --- Library-wide state ----------------------------------------------
    // (The fetch and save helpers built on the members above are in
    // ContextHelpers.h.)

    // The AppWorkspace of the root; nullptr after the warning "Workspace not
    // set in userInfo of NSManagedObjectContext". Setting it on a child logs
    // "Attempting to set workspace on child context - setting on parent
    // instead" and sets it on the root.
    std::shared_ptr<AppWorkspace> workspace() const;
    void setWorkspace(std::shared_ptr<AppWorkspace> workspace);

    // The tear-down flag: set on the library context when the library
    // closes, never cleared. Reads true when set on this context or on any
    // ancestor, so the children of a closing library context see it too.
    bool mxTearingDown() const;
    void setMxTearingDown(bool tearingDown);

    // A new private child of this context for one piece of background work.
    std::shared_ptr<MVPrivateManagedObjectContext> mxCreatePrivateManagedObjectContext();

    // The undo manager (the library context's; nullptr for others). Set once,
    // when the stack is set up, before the context is shared.
    MVUndoManager *undoManager() const { return m_undoManager.get(); }
    void setUndoManager(std::unique_ptr<MVUndoManager> undoManager);

Q_SIGNALS:
    void objectsDidChange(const kelvara::ChangeEvent &event);
    void didSave(const kelvara::SaveEvent &event);
    // After the change events of one processing of this context's changes
    // (its own edits, or what a child's save pushed in: a background
    // context's work or another device's changes applied by sync), once,
    // with the uids those events named. The library's main context is where
    // screens learn of saved work: connect queued, since it is sent on the
    // thread of the save, under the contexts' locks.
    void recordsDidChange(const kelvara::ChangedUids &uids);
    // Root only: a descendant wrote records straight to the store
    // (saveBypassingAncestors()). No context held them, but lists and caches
    // built from fetches may miss them: fetch again. `written` says what was
    // written as a save event does (without record pointers: the records
    // are gone), for those that follow particular records. Sent on the
    // writer's thread, under the contexts' locks; with a batch written
    // behind, before the store has it (every read of the store waits for it).
    void storeChangedBehind(const kelvara::SaveEvent &written);

protected:
    Context(ConcurrencyType type, std::shared_ptr<Context> parent, std::shared_ptr<Store> store);

private:
    friend class Record;
    enum class FetchMode { objects, ids, count, values };
    struct FetchOutcome;
    struct Visible;

    using AncestorLocks = std::vector<std::unique_lock<std::recursive_mutex>>;
    // Locks every ancestor, parent first, for the life of the result.
    AncestorLocks lockAncestors() const;
    Context *rootContext();
    // The root's store when there is one and it is usable, else the error a
    // fetch or save reports. Needs the ancestors locked.
    Result<std::shared_ptr<Store>> usableStoreLocked();

    // Called by Record under this context's lock.
    // `index`: the attribute written, -1 when not a single attribute.
    void noteChangeLocked(Record *record, bool notify, int index = -1);
    // Files a record with unsaved changes under its current uid.
    void indexPendingUidLocked(const Record &record);
    // Whether a context of the chain holds unsaved changes or a stale copy of
    // the record. Needs the ancestors locked and their stale sets refreshed.
    bool overriddenInChainLocked(ObjectID id) const;
    void scheduleProcessingLocked();

    Record *objectWithIdLocked(ObjectID id);
    // The record registered here under the id unless it is gone; nullptr
    // otherwise.
    Record *liveRecordLocked(ObjectID id) const;
    Visible visibleLocked(ObjectID id);
    // A copy of a record's values, registered here / not (yet) registered;
    // `stamp` is the source's Record::m_stamp (0 for a row of the store).
    Record *registerCopyLocked(const EntityDescription &entity, ObjectID id, std::vector<QVariant> values,
                               bool permanent, quint64 stamp);
    std::unique_ptr<Record> makeTransient(const EntityDescription &entity, ObjectID id, std::vector<QVariant> values,
                                          bool permanent, quint64 stamp);
    // Child contexts: whether the record registered here may differ from
    // what the ancestors (or the store) hold for it now, apart from its own
    // changes. Needs the ancestors locked.
    bool isStaleLocked(const Record *record) const;
    // Child contexts: brings m_stale up to date after changes in the
    // ancestors. Needs the ancestors locked.
    void refreshStaleLocked();
    // `keys`: the attributes FetchMode::values reads.
    Result<FetchOutcome> fetchLocked(const FetchRequest &request, FetchMode mode, const QStringList &keys = {});
    // The steps of fetchLocked(), with the ancestors locked.
    struct FetchCandidate;
    struct FetchOverrides;
    struct FetchPlan;
    FetchOverrides fetchOverridesLocked(const FetchRequest &request, const QList<const EntityDescription *> &entities);
    bool isOverriddenLocked(const FetchOverrides &overrides, ObjectID id) const;
    static FetchPlan planFetch(const FetchRequest &request, const EntityDescription &entity,
                               const QList<const EntityDescription *> &entities, const FetchOverrides &overrides);
    Result<FetchOutcome> fetchColumnsLocked(Store &store, const FetchRequest &request, FetchMode mode,
                                            const QStringList &keys, const FetchPlan &plan,
                                            const FetchOverrides &overrides);
    std::vector<FetchCandidate> storedCandidatesLocked(std::vector<StoredRow> &rows, const FetchOverrides &overrides);
    // Filters (`inMemory`: the stored rows too), merges the overridden
    // candidates, sorts and cuts to offset and limit.
    static void finishInMemory(const FetchRequest &request, bool inMemory, std::vector<FetchCandidate> &candidates,
                               std::vector<FetchCandidate> &overridden);
    FetchOutcome deliverLocked(std::vector<FetchCandidate> &candidates, FetchMode mode, const QStringList &keys);
    void processPendingChangesLocked(ChangeEvent::Origin origin, const QString &author);
    Result<void> saveLocked();
    Result<void> pushIntoParentLocked();
    // The one walk of both saves over the records with unsaved changes, in
    // id order, skipping records gone or inserted-then-deleted: hands each
    // to the save's own step (deleted, inserted, or updated: whether it
    // wrote anything) and returns the save event. Defined in Context.cpp.
    template<typename OnDelete, typename OnInsert, typename OnUpdate>
    SaveEvent walkPendingLocked(OnDelete &&onDelete, OnInsert &&onInsert, OnUpdate &&onUpdate);
    void finishSaveLocked(const SaveEvent &event);
    void deleteObjectLocked(Record *record);

    const ConcurrencyType m_type;
    const std::shared_ptr<Context> m_parent;
    mutable std::recursive_mutex m_mutex;

    // Guarded by m_mutex.
    std::shared_ptr<Store> m_store; // root only; nullptr once detached
    std::unordered_map<ObjectID, std::unique_ptr<Record>> m_objects;
    QSet<ObjectID> m_pending;      // records with unsaved changes
    // The records of m_pending by the uid they had when filed (a record whose
    // uid changed is filed under each; lookups check the current value).
    QHash<QString, QList<ObjectID>> m_pendingByUid;
    QSet<ObjectID> m_eventPending; // records with unprocessed notifying changes
    bool m_processingScheduled = false;
    bool m_saving = false;
    // Change stamps (process-wide, ascending): of the last change of a record
    // here and of the last reset. Read by children under this lock.
    quint64 m_changeStamp = 0;
    quint64 m_resetStamp = 0;
    // Root only: the stamp of the last write of a descendant straight to the
    // store. Copies of rows made before it may be out of date.
    quint64 m_storeWrittenBehindStamp = 0;
    // Child contexts: the registered records that may differ from their
    // sources (see isStaleLocked()), as of the stamp m_staleCheckedAt. A fetch
    // tests these, and the records with unsaved changes, in memory; every
    // other registered record matches as its row (and the ancestors) do.
    QSet<ObjectID> m_stale;
    quint64 m_staleCheckedAt = 0;
    QString m_author;
    std::unique_ptr<MVUndoManager> m_undoManager;

    mutable std::mutex m_workspaceLock; // leaf lock
    std::shared_ptr<AppWorkspace> m_workspace; // root only; guarded by m_workspaceLock

    std::atomic<bool> m_tearingDown{false};
};

// A child context with a private queue for one piece of background work
// (made by Context::mxCreatePrivateManagedObjectContext()).
class MVPrivateManagedObjectContext : public Context
{
    Q_OBJECT
public:
    // Resets the context inside its own perform.
    void mxDisconnectFromParent();
    // Saves this context into its parent and then the parent into its store
    // (or its own parent), each inside its own perform, before returning.
    // Failures are logged as warnings, never thrown:
    //  "CoreData: Cannot save - parent context or persistent store coordinator not available",
    //  "CoreData: Cannot save - persistent store coordinator has no valid stores",
    //  "CoreData: Stores removed between check and save - aborting",
    //  "CoreData: Failed to save private context: <error>",
    //  "CoreData: Cannot save parent - persistent store coordinator not available",
    //  "CoreData: Failed to save parent context: <error>".
    void mxSaveToParent();

private:
    friend class Context;
    explicit MVPrivateManagedObjectContext(std::shared_ptr<Context> parent);
};

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::ChangeEvent)
Q_DECLARE_METATYPE(kelvara::SaveEvent)
Q_DECLARE_METATYPE(kelvara::ChangedUids)
