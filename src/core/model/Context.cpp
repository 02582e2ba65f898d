/*
 * Holds records in memory over a store, as a root context that owns the store or as a child that
 * copies records from its parent. Writes mark records as pending; processing turns them into
 * change events, and a save walks the pending ids in order, then either commits one batch to the
 * store or pushes the changes into the parent, which has to be saved in its turn. Fetches combine
 * SQL rows with the pending and stale records of the whole chain. Stamps from one counter tell a
 * child whether its copy still equals the source. Ancestors stay locked while a fetch, look-up or
 * push relies on them.
 */
#include "core/model/Context.h"

#include "core/model/AppWorkspace.h"
#include "core/model/MVUndoManager.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/Store.h"
#include "core/foundation/types/ValueEquality.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>

namespace kelvara {

namespace {

// Handlers of a change event may make further notifying writes, which become
// the next event; a handler that writes on every event would loop for ever.
constexpr int kMaxEventRounds = 100;

Error contextError(ContextError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kContextErrorDomain), code, message);
}

Error noCoordinatorError()
{
    return contextError(ContextError::noCoordinator, QStringLiteral("The context has no persistent store coordinator"));
}

Error noUsableStoreError()
{
    return contextError(ContextError::noUsableStore,
                        QStringLiteral("The persistent store coordinator has no persistent stores"));
}

// Keeps only the store's message; domain and code become those of this class, so callers can test
// for storeFailed whatever the store reported.
Error storeFailedError(const Error &storeError)
{
    return contextError(ContextError::storeFailed, storeError.message);
}

// The index of the entity's "uid" attribute, -1 when it has none.
int uidIndexOf(const EntityDescription &entity)
{
    // Built once, on the first call. The position in the list must equal entityIndex(), so this
    // relies on entities() listing the entities in index order.
    static const std::vector<int> indexes = [] {
        std::vector<int> all;
        for (const EntityDescription *described : Schema::shared().entities())
            all.push_back(described->indexOf(QStringLiteral("uid")));
        return all;
    }();
    return indexes.at(size_t(entity.entityIndex()));
}

QString uidOf(const EntityDescription &entity, const std::vector<QVariant> &values)
{
    // `values` is ordered by attribute index. An entity without a uid and a record whose uid is
    // absent both give the empty string, which the pending index and the uid event leave out.
    const int index = uidIndexOf(entity);
    return index < 0 ? QString() : values.at(index).toString();
}

// The uid a record must have to match the predicate: the constant of a plain
// "uid == text" comparison, alone or as a term of an AND.
std::optional<QString> requiredUid(const Predicate &predicate)
{
    switch (predicate.type()) {
    case Predicate::Type::comparison:
        // An option could let the comparison match a text other than the exact key of
        // m_pendingByUid, so only an equality without options counts.
        if (predicate.op() == Predicate::Operator::equal && predicate.options() == Predicate::Options{}
            && predicate.key() == QLatin1String("uid") && predicate.value().typeId() == QMetaType::QString)
            return predicate.value().toString();
        return std::nullopt;
    case Predicate::Type::andPredicate:
        for (const Predicate &term : predicate.subpredicates()) {
            // One term that fixes the uid is enough: `uid == "A" AND title == "B"` gives "A". If
            // two terms named different uids no record could match both, so following the first
            // one hides nothing.
            if (std::optional<QString> uid = requiredUid(term))
                return uid;
        }
        return std::nullopt;
    case Predicate::Type::truePredicate:
    case Predicate::Type::falsePredicate:
    // An OR can match through a branch that ignores the uid, and a NOT reverses the test, so
    // neither fixes a uid; the fetch then considers all pending records.
    case Predicate::Type::orPredicate:
    case Predicate::Type::notPredicate:
        return std::nullopt;
    }
    return std::nullopt;
}

// The record's values of the attributes `keys` (absent where its entity
// lacks one).
std::vector<QVariant> valuesOf(const Record &record, const QStringList &keys)
{
    std::vector<QVariant> values;
    values.reserve(size_t(keys.size()));
    for (const QString &key : keys) {
        const int index = record.entity().indexOf(key);
        // A missing attribute still takes its slot, so the result lines up with `keys` and a
        // caller may read a value by the key's position.
        values.push_back(index < 0 ? QVariant() : record.value(index));
    }
    return values;
}

// A QSet has no dependable order. Going by object id gives events, saves and fetches the same
// order for the same set of records.
QList<ObjectID> sortedIds(const QSet<ObjectID> &ids)
{
    QList<ObjectID> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The change stamps of every context and record of the process: a write takes
// the next one, so a larger stamp is a later change.
std::atomic<quint64> g_lastStamp{0};

quint64 nextStamp()
{
    // fetch_add returns the value before the addition, so the first stamp is 1. That leaves 0 free
    // as the source stamp of copies read from a row.
    return g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

quint64 currentStamp()
{
    // Takes no stamp of its own: changes made so far have at most this stamp and later ones a
    // larger one, which is what the comparisons with m_copiedAt build on.
    return g_lastStamp.load(std::memory_order_relaxed);
}

// The signals whose events are only built when someone receives them: a large
// save or push without receivers spares making a map per record. (Receivers
// are connected when a context is set up, before it is used.)
const QMetaMethod &objectsDidChangeSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Context::objectsDidChange);
    return signal;
}

const QMetaMethod &didSaveSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Context::didSave);
    return signal;
}

// Registered during static initialisation, so that queued connections can carry the events to
// receivers in other threads.
const int kChangeEventTypeId = qRegisterMetaType<kelvara::ChangeEvent>();
const int kSaveEventTypeId = qRegisterMetaType<kelvara::SaveEvent>();
const int kChangedUidsTypeId = qRegisterMetaType<kelvara::ChangedUids>();

const QMetaMethod &recordsDidChangeSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Context::recordsDidChange);
    return signal;
}

// Adds the uids of `event`'s records that `uids` does not name yet.
void addChangedUids(ChangedUids &uids, QSet<QString> &seen, const ChangeEvent &event)
{
    const auto add = [&](QStringList &list, const QList<RecordChange> &changes) {
        for (const RecordChange &change : changes) {
            // `seen` covers all three lists and all rounds, so a uid is listed once, where it
            // turned up first: a record inserted in one round and updated in the next is named
            // only as inserted.
            if (!change.uid.isEmpty() && !seen.contains(change.uid)) {
                seen.insert(change.uid);
                list.append(change.uid);
            }
        }
    };
    add(uids.deleted, event.deleted);
    add(uids.inserted, event.inserted);
    add(uids.updated, event.updated);
}

} // namespace

// A record as one context sees it: `known` when a context of the chain has
// it registered, `record` that context's record (nullptr when it is deleted
// there). Not known: the store decides.
struct Context::Visible
{
    bool known = false;
    Record *record = nullptr;
};

// The mode decides what is filled: `records` for objects, `ids` for ids, `values` for values.
// `count` is set for each of them, and a count finished in memory fills `ids` as a by-product.
struct Context::FetchOutcome
{
    QList<Record *> records;
    QList<ObjectID> ids;
    std::vector<FetchedValues> values;
    qint64 count = 0;
};

Context::Context(ConcurrencyType type, std::shared_ptr<Context> parent, std::shared_ptr<Store> store)
    : m_type(type), m_parent(std::move(parent)), m_store(std::move(store))
{
    Q_UNUSED(kChangeEventTypeId);
    Q_UNUSED(kSaveEventTypeId);
}

Context::~Context()
{
    // The records keep a plain pointer to this context, so they are destroyed here, while the
    // mutex and the other members still exist.
    std::lock_guard locker(m_mutex);
    m_objects.clear();
}

std::shared_ptr<Context> Context::makeRoot(std::shared_ptr<Store> store, ConcurrencyType type)
{
    // The context must be owned by a shared_ptr from the start: scheduling takes weak_from_this()
    // and creating a private child takes shared_from_this().
    return std::shared_ptr<Context>(new Context(type, nullptr, std::move(store)));
}

std::shared_ptr<Context> Context::makeChild(std::shared_ptr<Context> parent, ConcurrencyType type)
{
    Q_ASSERT_X(parent, "Context::makeChild", "a child needs a parent");
    // The child shares ownership of its parent, which keeps the plain pointers valid that the
    // loops over the chain use. Its own store is null; it reaches the store through the root.
    return std::shared_ptr<Context>(new Context(type, std::move(parent), nullptr));
}

Context::AncestorLocks Context::lockAncestors() const
{
    // The caller already holds its own mutex, and the ancestors follow from the parent up to the
    // root. Keep this one direction: two threads locking the same chain in opposite orders could
    // wait for each other for ever. The locks last as long as the returned object.
    AncestorLocks locks;
    for (const Context *ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get())
        locks.emplace_back(ancestor->m_mutex);
    return locks;
}

Result<std::shared_ptr<Store>> Context::usableStoreLocked()
{
    // Reads the root's pointer without locking, so the caller must hold the root's mutex, through
    // lockAncestors() or by being the root. The returned share keeps the store alive while the
    // caller works with it.
    std::shared_ptr<Store> store = rootContext()->m_store;
    if (!store)
        return noCoordinatorError();
    if (!store->isUsable())
        return noUsableStoreError();
    return store;
}

Context *Context::rootContext()
{
    Context *context = this;
    while (context->m_parent)
        context = context->m_parent.get();
    return context;
}

std::shared_ptr<Store> Context::persistentStoreCoordinator() const
{
    const Context *root = this;
    while (root->m_parent)
        root = root->m_parent.get();
    // Unlike usableStoreLocked() this locks the root itself and may be called without any lock.
    // The returned share stays valid when another thread detaches the root afterwards.
    std::lock_guard locker(root->m_mutex);
    return root->m_store;
}

bool Context::hasUsableStore() const
{
    // The answer can be outdated as soon as it is returned, which is why the save checks the store
    // once more under the locks.
    const std::shared_ptr<Store> store = persistentStoreCoordinator();
    return store && store->isUsable();
}

void Context::detachFromStore()
{
    std::lock_guard locker(m_mutex);
    Q_ASSERT_X(isRoot(), "Context::detachFromStore", "only the root has a store");
    // Cuts off the whole chain, since children find the store through the root: from now on
    // inserts return nullptr, and fetches and saves fail with noCoordinator. Registered records
    // stay, and so do their unsaved changes.
    m_store.reset();
}

QString Context::transactionAuthor() const
{
    std::lock_guard locker(m_mutex);
    return m_author;
}

void Context::setTransactionAuthor(const QString &author)
{
    std::lock_guard locker(m_mutex);
    m_author = author;
}

// --- Records ----------------------------------------------------------------

Record *Context::insertNewObject(const QString &entityName)
{
    const EntityDescription *entity = Schema::shared().entity(entityName);
    // The assertion stops debug builds only; in release builds the unknown name is logged and the
    // caller gets nullptr.
    Q_ASSERT_X(entity, "Context::insertNewObject", "the schema has no such entity");
    if (!entity) {
        log.error(QStringLiteral("CoreData: Cannot insert - the model has no entity ") % entityName);
        return nullptr;
    }
    return insertNewObject(*entity);
}

Record *Context::insertNewObject(const EntityDescription &entity)
{
    std::lock_guard locker(m_mutex);
    if (mxTearingDown()) {
        log.warning(QStringLiteral("CoreData: Cannot insert ") % entity.name()
                    % QStringLiteral(" - the context is tearing down"));
        return nullptr;
    }
    // On a root this locks m_mutex a second time in the same thread, so the mutex has to be a
    // recursive one.
    const std::shared_ptr<Store> store = persistentStoreCoordinator();
    if (!store || !store->isUsable()) {
        log.warning(QStringLiteral("CoreData: Cannot insert ") % entity.name()
                    % QStringLiteral(" - persistent store coordinator not available"));
        return nullptr;
    }
    // The store hands out the id at once, not at the save. The record keeps it through pushes into
    // parents and the final commit, so ids never need translating between contexts.
    const ObjectID id = store->allocateObjectID();
    std::unique_ptr<Record> object = detail::makeRecordObject(entity, this, id);
    Record *record = object.get();
    record->m_inserted = true;
    record->m_stamp = m_changeStamp = nextStamp();
    m_objects.emplace(id, std::move(object));
    // No uid is filed in m_pendingByUid here, because the new record need not have one yet.
    // noteChangeLocked() files it when the uid attribute is written.
    m_pending.insert(id);
    m_eventPending.insert(id);
    // Called once the record is registered and pending, so that writes made in it find the
    // bookkeeping in place.
    record->awakeFromInsert();
    scheduleProcessingLocked();
    return record;
}

void Context::deleteObject(Record *record)
{
    std::lock_guard locker(m_mutex);
    deleteObjectLocked(record);
}

void Context::deleteObjectLocked(Record *record)
{
    Q_ASSERT_X(record && record->m_context == this, "Context::deleteObject", "the record belongs to another context");
    // Deleting twice is harmless: the second call takes no new stamp and schedules no event.
    if (!record || record->m_context != this || record->m_deleted || record->m_gone)
        return;
    // Only a mark. The object stays in m_objects until after the save, where it hides the row and
    // any version in an ancestor, and where the change event can still read its values. The
    // record's own stamp can stay as it is, because isStaleLocked() tests this mark on the source.
    record->m_deleted = true;
    m_changeStamp = nextStamp();
    m_pending.insert(record->m_id);
    m_eventPending.insert(record->m_id);
    scheduleProcessingLocked();
}

Record *Context::existingObject(ObjectID id)
{
    std::lock_guard locker(m_mutex);
    return objectWithIdLocked(id);
}

QList<Record *> Context::existingObjects(const std::vector<ObjectID> &ids)
{
    std::lock_guard locker(m_mutex);
    // Only a root may go straight to the rows. In a child an ancestor may hold newer, unsaved
    // values, so there each id takes the look-up below.
    if (!m_parent && m_store) {
        std::vector<ObjectID> unregistered;
        for (ObjectID id : ids) {
            if (!m_objects.contains(id))
                unregistered.push_back(id);
        }
        // One statement also for a page of one: the look-up of a single
        // record reads its kind and then its row, two statements. A row the
        // read misses (or a failed read) is left to that look-up below.
        if (!unregistered.empty()) {
            if (Result<std::vector<StoredRow>> rows = m_store->fetchRows(unregistered)) {
                for (StoredRow &row : rows.value()) {
                    // Guards against an id that has been registered since the list was made, as
                    // registerCopyLocked() must not be called for a registered id.
                    if (!m_objects.contains(row.id))
                        registerCopyLocked(*row.entity, row.id, std::move(row.values), true, 0);
                }
            }
        }
    }
    QList<Record *> records;
    records.reserve(qsizetype(ids.size()));
    // One entry per requested id, in the order asked for: nullptr where the record is deleted or
    // cannot be found, and the same pointer twice for a repeated id.
    for (ObjectID id : ids)
        records.append(objectWithIdLocked(id));
    return records;
}

Record *Context::registeredObject(ObjectID id) const
{
    // Looks only at what is registered here, without asking ancestors or store, and also returns
    // records that are deleted or gone, unlike existingObject().
    std::lock_guard locker(m_mutex);
    const auto found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second.get();
}

Record *Context::liveRecordLocked(ObjectID id) const
{
    // A record marked as deleted but not saved is still returned, because its deletion has yet to
    // be announced and written. Only records that are gone are left out.
    const auto found = m_objects.find(id);
    if (found == m_objects.end() || found->second->m_gone)
        return nullptr;
    return found->second.get();
}

QList<Record *> Context::registeredObjects() const
{
    std::lock_guard locker(m_mutex);
    QList<Record *> records;
    for (const auto &[id, record] : m_objects) {
        if (!record->m_gone)
            records.append(record.get());
    }
    std::sort(records.begin(), records.end(), [](Record *a, Record *b) { return a->m_id < b->m_id; });
    return records;
}

// Forgets all records and unsaved changes without an event. The records are destroyed, so Record
// pointers handed out earlier must not be used afterwards.
void Context::reset()
{
    std::lock_guard locker(m_mutex);
    m_pending.clear();
    m_pendingByUid.clear();
    m_eventPending.clear();
    m_objects.clear();
    m_stale.clear();
    // The reset stamp is larger than m_copiedAt of the copies children have made so far, so these
    // count as stale. The change stamp is raised as well, or refreshStaleLocked() in a child would
    // skip its scan.
    m_resetStamp = m_changeStamp = nextStamp();
}

Context::Visible Context::visibleLocked(ObjectID id)
{
    // The nearest context that has the record decides. If the parent deleted it while the
    // grandparent still holds it, the answer is known without a record, and neither the older
    // version nor the row shows through. The caller must hold the locks from here to the root.
    for (Context *context = this; context; context = context->m_parent.get()) {
        const auto found = context->m_objects.find(id);
        if (found == context->m_objects.end())
            continue;
        Record *record = found->second.get();
        return Visible{true, record->m_deleted || record->m_gone ? nullptr : record};
    }
    return Visible{};
}

Record *Context::registerCopyLocked(const EntityDescription &entity, ObjectID id, std::vector<QVariant> values,
                                    bool permanent, quint64 stamp)
{
    std::unique_ptr<Record> object = makeTransient(entity, id, std::move(values), permanent, stamp);
    Record *record = object.get();
    // The id must not be registered yet: emplace would keep the existing record and destroy the
    // new one, leaving the returned pointer dangling.
    m_objects.emplace(id, std::move(object));
    return record;
}

std::unique_ptr<Record> Context::makeTransient(const EntityDescription &entity, ObjectID id,
                                               std::vector<QVariant> values, bool permanent, quint64 stamp)
{
    // The record knows this context but is not in m_objects. It lives only as long as the returned
    // pointer, unless a caller registers it.
    std::unique_ptr<Record> object = detail::makeRecordObject(entity, this, id);
    object->m_values = std::move(values);
    object->m_permanent = permanent;
    // Both stamps start as the version of the source. With a source at stamp 41 both are 41; a
    // later write here moves only m_stamp, while a write to the source, say at 57, no longer
    // matches m_sourceStamp and shows the copy to be stale.
    object->m_stamp = object->m_sourceStamp = stamp;
    // Has to be taken while the ancestors are locked. Otherwise a change between reading the
    // values and this line would seem older than the copy.
    object->m_copiedAt = currentStamp();
    return object;
}

bool Context::isStaleLocked(const Record *record) const
{
    if (record->m_gone)
        return true;
    // Inserted here and not saved yet: no copy of anything (and tested in
    // memory anyway, as an unsaved record).
    if (record->m_inserted)
        return false;
    const Context *root = this;
    for (const Context *ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get()) {
        root = ancestor;
        // A reset since the copy may have dropped its source, whose saved
        // changes the store now holds.
        if (ancestor->m_resetStamp > record->m_copiedAt)
            return true;
        const auto found = ancestor->m_objects.find(record->m_id);
        if (found == ancestor->m_objects.end())
            continue;
        const Record *source = found->second.get();
        // The nearest ancestor that holds the record is the source. A copy read from a row has
        // source stamp 0, and so has an ancestor's own unwritten copy of that row, so the two
        // still count as equal when the ancestor loaded the row later.
        return source->m_deleted || source->m_gone || source->m_stamp != record->m_sourceStamp;
    }
    // The source is the row: the root's saves change rows, and the root
    // keeps what it saved registered (a store has one root context); a write
    // that bypassed the ancestors may have changed the row since the copy.
    return root->m_storeWrittenBehindStamp > record->m_copiedAt;
}

void Context::refreshStaleLocked()
{
    quint64 ancestorsChanged = 0;
    for (const Context *ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get())
        ancestorsChanged = std::max(ancestorsChanged, ancestor->m_changeStamp);
    // Saves the scan of all registered records when no ancestor has changed since the last one:
    // checked at 90 with the latest ancestor change at 88 returns here.
    if (ancestorsChanged <= m_staleCheckedAt)
        return;
    for (const auto &[id, record] : m_objects) {
        // This pass only adds ids. One already marked is not tested again, which spares walking
        // the ancestors for it.
        if (!m_stale.contains(id) && isStaleLocked(record.get()))
            m_stale.insert(id);
    }
    // The ancestors are locked: whatever changes there next takes a later stamp.
    m_staleCheckedAt = currentStamp();
}

// Looks here first, then in the ancestors from the nearest up, then in the store. Whatever is
// found outside is registered here, so later calls for the id return the same object.
Record *Context::objectWithIdLocked(ObjectID id)
{
    const auto found = m_objects.find(id);
    if (found != m_objects.end()) {
        Record *record = found->second.get();
        // A deletion here is final for the look-up; going on would bring the record back from an
        // ancestor or its row.
        return record->m_deleted || record->m_gone ? nullptr : record;
    }
    // Held until the copy is registered, so the source cannot change between reading its values
    // and noting its stamp.
    const AncestorLocks locks = lockAncestors();
    const Visible visible = m_parent ? m_parent->visibleLocked(id) : Visible{};
    if (visible.known) {
        if (!visible.record)
            return nullptr;
        // The copy takes the ancestor's current values, unsaved ones included, and is permanent
        // only if the source is.
        return registerCopyLocked(*visible.record->m_entity, id, visible.record->m_values, visible.record->m_permanent,
                                  visible.record->m_stamp);
    }
    const std::shared_ptr<Store> store = rootContext()->m_store;
    if (!store)
        return nullptr;
    Result<std::optional<StoredRow>> row = store->fetchRow(id);
    // A failed read and a missing row look the same to the caller: both give nullptr.
    if (!row || !row.value())
        return nullptr;
    return registerCopyLocked(*row.value()->entity, id, std::move(row.value()->values), true, 0);
}

// --- Fetching -----------------------------------------------------------------

// One record a fetch may answer with.
struct Context::FetchCandidate
{
    ObjectID id = 0;
    Record *record = nullptr;             // registered here, or the transient
    // `record` points to this object. Sorting may move the candidate freely, since moving a
    // unique_ptr leaves the object where it is.
    std::unique_ptr<Record> transient;    // a record not (yet) registered here
    // Filled once per candidate before sorting, so that comparisons need not look the values up
    // each time.
    std::vector<QVariant> sortKeys;

    bool matches(const Predicate &predicate) const
    {
        return predicate.evaluate([this](const QString &key) {
            // SELF is answered with the object id, which lets a predicate pick records by
            // identity; other keys are read from the record's current values.
            return key == QLatin1String("SELF") ? QVariant(id) : record->valueForKey(key);
        });
    }
};

// The records whose values as seen here may differ from their rows: the
// unsaved ones of every context of the chain and, in child contexts, the
// registered copies that no longer equal their sources. Their rows are not
// trusted; they are tested in memory instead. Every other registered record
// holds the values of its row, as its ancestors see them.
struct Context::FetchOverrides
{
    // A lookup by uid tests only the unsaved records indexed under that uid
    // (and the stale copies), not every unsaved record: a round that brings
    // many records looks each one up.
    std::optional<QString> uid;
    QSet<ObjectID> ids;
    // The overridden records of the entities asked for that are visible here.
    std::vector<FetchCandidate> candidates;
    // Whether a record of the entities asked for is overridden, hidden ones
    // (deleted here or in an ancestor) included: then the rows SQL counts and
    // limits are not the records this context sees.
    bool rowsMatter = false;
};

// How a fetch uses SQL: the condition (none: the predicate runs in memory)
// and whether order, limit and offset go to SQL too.
struct Context::FetchPlan
{
    RowQuery query;
    // The predicate has no SQL form: the rows come without a condition and finishInMemory()
    // filters them. Excludes `pushDown`.
    bool inMemory = false;
    bool pushDown = false;
};

Context::FetchOverrides Context::fetchOverridesLocked(const FetchRequest &request,
                                                      const QList<const EntityDescription *> &entities)
{
    FetchOverrides overrides;
    overrides.uid = request.predicate ? requiredUid(*request.predicate) : std::nullopt;
    for (Context *context = this; context; context = context->m_parent.get()) {
        if (overrides.uid) {
            // The set also removes repeats: an id can be filed more than once, here and in several
            // contexts of the chain.
            for (ObjectID id : context->m_pendingByUid.value(*overrides.uid))
                overrides.ids.insert(id);
        } else {
            overrides.ids.unite(context->m_pending);
        }
        // A root copies from no other context, so only contexts with a parent have a list of stale
        // copies to bring up to date.
        if (context->m_parent) {
            context->refreshStaleLocked();
            overrides.ids.unite(context->m_stale);
        }
    }
    for (ObjectID id : sortedIds(overrides.ids)) {
        // The version closest to this context is the one it sees. An edit here wins over one in
        // the parent, and that one over the row.
        Record *nearest = nullptr;
        for (Context *context = this; context && !nearest; context = context->m_parent.get()) {
            const auto found = context->m_objects.find(id);
            if (found != context->m_objects.end())
                nearest = found->second.get();
        }
        if (!nearest || !entities.contains(nearest->m_entity))
            continue;
        overrides.rowsMatter = true;
        if (nearest->m_deleted || nearest->m_gone)
            continue;
        FetchCandidate candidate;
        candidate.id = id;
        if (nearest->m_context == this) {
            // A record registered here answers with the values it has here, even when its source
            // has changed since.
            candidate.record = nearest;
        } else {
            // An ancestor's record must not be handed out by this context. A private copy is
            // tested instead and gets registered only if the fetch delivers it.
            candidate.transient =
                makeTransient(*nearest->m_entity, id, nearest->m_values, nearest->m_permanent, nearest->m_stamp);
            candidate.record = candidate.transient.get();
        }
        overrides.candidates.push_back(std::move(candidate));
    }
    return overrides;
}

bool Context::isOverriddenLocked(const FetchOverrides &overrides, ObjectID id) const
{
    // In a look-up by uid `ids` is incomplete: a record deleted here without another edit is
    // pending but not filed under its uid. Asking the chain directly still drops its row, which
    // would otherwise show up again.
    return overrides.uid ? overriddenInChainLocked(id) : overrides.ids.contains(id);
}

Context::FetchPlan Context::planFetch(const FetchRequest &request, const EntityDescription &entity,
                                      const QList<const EntityDescription *> &entities, const FetchOverrides &overrides)
{
    const Schema &schema = Schema::shared();
    const auto kindForKey = [&entity, &schema](const QString &key) -> std::optional<AttributeKind> {
        if (const AttributeDescription *attribute = entity.attribute(key))
            return attribute->kind;
        // A fetch can include sub-entities, whose attributes the entity itself lacks. Such a key
        // can be used in SQL when its column has one kind throughout; with mixed kinds there is no
        // answer, and the predicate or the order is handled in memory.
        const int column = schema.columnIndex(key);
        if (column >= 0 && !schema.columns().at(column).mixedKinds)
            return schema.columns().at(column).kind;
        return std::nullopt;
    };
    FetchPlan plan;
    std::optional<SqlCondition> condition;
    if (request.predicate) {
        condition = request.predicate->toSql(kindForKey);
        plan.inMemory = !condition;
    }
    QStringList orderTerms;
    bool sqlCanOrder = true;
    for (const SortDescriptor &descriptor : request.sortDescriptors) {
        const std::optional<AttributeKind> kind = kindForKey(descriptor.key);
        const std::optional<QString> term = kind ? sqlOrderTerm(descriptor, *kind) : std::nullopt;
        if (!term) {
            // A single descriptor without an SQL term moves the whole order into memory, as a
            // partial order would be of no use for the limit. The terms gathered so far are then
            // ignored.
            sqlCanOrder = false;
            break;
        }
        orderTerms.append(*term);
    }
    // Limits and order can go to SQL only when SQL sees exactly what this
    // context sees.
    // (A lookup by uid has seen only some of the overridden records, and its
    // rows are few: it always finishes in memory.)
    plan.pushDown = !overrides.uid && !overrides.rowsMatter && !plan.inMemory && sqlCanOrder;
    plan.query.entities = entities;
    if (!plan.inMemory)
        plan.query.condition = condition;
    // Otherwise limit and offset must stay out of the query. With a limit of 10 and one of the
    // first ten rows deleted here, SQL would deliver nine usable rows although an eleventh may
    // exist.
    if (plan.pushDown) {
        plan.query.orderTerms = orderTerms;
        plan.query.limit = request.fetchLimit;
        plan.query.offset = request.fetchOffset;
    }
    return plan;
}

Result<Context::FetchOutcome> Context::fetchColumnsLocked(Store &store, const FetchRequest &request, FetchMode mode,
                                                          const QStringList &keys, const FetchPlan &plan,
                                                          const FetchOverrides &overrides)
{
    Result<std::vector<StoredRow>> rows =
        store.fetchColumns(plan.query, mode == FetchMode::values ? keys : QStringList());
    if (!rows)
        return storeFailedError(rows.error());
    FetchOutcome outcome;
    for (StoredRow &row : rows.value()) {
        // The row holds outdated values of a record that is overridden in memory. Its current
        // version, if visible, is added below.
        if (!plan.pushDown && isOverriddenLocked(overrides, row.id))
            continue;
        if (mode == FetchMode::ids)
            outcome.ids.append(row.id);
        else
            outcome.values.push_back(FetchedValues{row.id, std::move(row.values)});
    }
    // Reached only for values: fetchLocked() sends ids here just when the plan is pushed down.
    if (!plan.pushDown) {
        for (const FetchCandidate &candidate : overrides.candidates) {
            if (!request.predicate || candidate.matches(*request.predicate))
                outcome.values.push_back(FetchedValues{candidate.id, valuesOf(*candidate.record, keys)});
        }
        // Merges the records from memory into object id order, the same order finishInMemory()
        // gives a fetch without sort descriptors.
        std::sort(outcome.values.begin(), outcome.values.end(),
                  [](const FetchedValues &a, const FetchedValues &b) { return a.objectID < b.objectID; });
    }
    outcome.count = mode == FetchMode::ids ? outcome.ids.size() : qint64(outcome.values.size());
    return outcome;
}

std::vector<Context::FetchCandidate> Context::storedCandidatesLocked(std::vector<StoredRow> &rows,
                                                                     const FetchOverrides &overrides)
{
    std::vector<FetchCandidate> candidates;
    candidates.reserve(rows.size() + overrides.candidates.size());
    for (StoredRow &row : rows) {
        if (isOverriddenLocked(overrides, row.id))
            continue;
        FetchCandidate candidate;
        candidate.id = row.id;
        const auto registered = m_objects.find(row.id);
        if (registered != m_objects.end()) {
            if (registered->second->m_gone)
                continue;
            // The registered object is used instead of the row, so a record has one Record object
            // per context and callers can compare pointers.
            candidate.record = registered->second.get();
        } else {
            // Not overridden: an ancestor holding the record holds the row's
            // values, and the copy is of that version.
            const Visible source = m_parent ? m_parent->visibleLocked(row.id) : Visible{};
            const quint64 stamp = source.record ? source.record->m_stamp : 0;
            candidate.transient = makeTransient(*row.entity, row.id, std::move(row.values), true, stamp);
            candidate.record = candidate.transient.get();
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

void Context::finishInMemory(const FetchRequest &request, bool inMemory, std::vector<FetchCandidate> &candidates,
                             std::vector<FetchCandidate> &overridden)
{
    // Rows are tested here only if SQL could not do it; otherwise the query has already applied
    // the condition.
    if (request.predicate && inMemory) {
        std::erase_if(candidates,
                      [&request](const FetchCandidate &candidate) { return !candidate.matches(*request.predicate); });
    }
    // Overridden records are tested in either case, because SQL judged their rows, not their
    // current values. An edited title can make a record match or stop matching.
    if (request.predicate) {
        std::erase_if(overridden,
                      [&request](const FetchCandidate &candidate) { return !candidate.matches(*request.predicate); });
    }
    for (FetchCandidate &candidate : overridden)
        candidates.push_back(std::move(candidate));
    // Sorting by id first settles ties: the stable sort below keeps this order for records whose
    // sort keys are equal.
    std::sort(candidates.begin(), candidates.end(),
              [](const FetchCandidate &a, const FetchCandidate &b) { return a.id < b.id; });
    if (!request.sortDescriptors.isEmpty()) {
        for (FetchCandidate &candidate : candidates) {
            for (const SortDescriptor &descriptor : request.sortDescriptors)
                candidate.sortKeys.push_back(candidate.record->valueForKey(descriptor.key));
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&request](const FetchCandidate &a, const FetchCandidate &b) {
                             for (int i = 0; i < request.sortDescriptors.size(); ++i) {
                                 const int order =
                                     compareForSort(a.sortKeys[i], b.sortKeys[i], request.sortDescriptors[i]);
                                 // The first descriptor that tells the two apart decides; later
                                 // ones count only between equal values.
                                 if (order != 0)
                                     return order < 0;
                             }
                             return false;
                         });
    }
    // A negative offset counts as 0, and one past the end is cut to the size, which leaves
    // nothing. With 25 candidates, offset 20 and limit 10, five remain; a limit of 0 or less means
    // no limit.
    const size_t offset = std::min(candidates.size(), size_t(std::max(0, request.fetchOffset)));
    candidates.erase(candidates.begin(), candidates.begin() + qsizetype(offset));
    if (request.fetchLimit > 0 && candidates.size() > size_t(request.fetchLimit))
        candidates.resize(size_t(request.fetchLimit));
}

Context::FetchOutcome Context::deliverLocked(std::vector<FetchCandidate> &candidates, FetchMode mode,
                                             const QStringList &keys)
{
    FetchOutcome outcome;
    outcome.count = qint64(candidates.size());
    for (FetchCandidate &candidate : candidates) {
        if (mode == FetchMode::values) {
            outcome.values.push_back(FetchedValues{candidate.id, valuesOf(*candidate.record, keys)});
            continue;
        }
        // A count lands here too. Its ids are not used, and no record gets registered for it.
        if (mode != FetchMode::objects) {
            outcome.ids.append(candidate.id);
            continue;
        }
        if (candidate.transient) {
            const ObjectID id = candidate.id;
            // Only delivered records are registered; those dropped by predicate, offset or limit
            // vanish with the candidates. `record` stays valid, as only the ownership moves into
            // the map.
            m_objects.insert_or_assign(id, std::move(candidate.transient));
        }
        outcome.records.append(candidate.record);
    }
    return outcome;
}

// A fetch: the overridden records found, SQL planned; then a count or the
// needed columns straight from SQL when it sees what this context sees, else
// the rows with the overridden records filtered, sorted and limited in memory.
Result<Context::FetchOutcome> Context::fetchLocked(const FetchRequest &request, FetchMode mode, const QStringList &keys)
{
    const EntityDescription *entity = Schema::shared().entity(request.entityName);
    if (!entity) {
        return contextError(ContextError::unknownEntity,
                            QStringLiteral("The model has no entity named \"%1\"").arg(request.entityName));
    }
    // Kept until the result is complete. Overrides, rows and the stamps of new copies then
    // describe the same state of the ancestors.
    const AncestorLocks locks = lockAncestors();
    const Result<std::shared_ptr<Store>> usable = usableStoreLocked();
    if (!usable)
        return usable.error();
    Store &store = *usable.value();

    // Without sub-entities only records of exactly this entity count, both in the query and among
    // the overridden ones.
    const QList<const EntityDescription *> entities =
        request.includesSubentities ? entity->selfAndSubentities() : QList<const EntityDescription *>{entity};
    FetchOverrides overrides = fetchOverridesLocked(request, entities);
    const FetchPlan plan = planFetch(request, *entity, entities, overrides);

    // A count must not go to SQL while a pending or stale record of these entities exists: a row
    // deleted here would still be counted, and an unsaved insert would be missed.
    if (plan.pushDown && mode == FetchMode::count) {
        Result<qint64> counted = store.countRows(plan.query);
        if (!counted)
            return storeFailedError(counted.error());
        FetchOutcome outcome;
        outcome.count = counted.value();
        return outcome;
    }
    // Ids and values read only the columns they need: from SQL alone when it
    // sees what this context sees, else with the overridden records' values
    // from memory (when the predicate runs in SQL and SQL need not order).
    const bool columnsSuffice = mode == FetchMode::ids || mode == FetchMode::values;
    // Merging columns handles the condition only. Order, limit and offset need the complete set of
    // candidates, so a fetch that asks for one of them takes the path through whole rows.
    const bool mergeInMemory = mode == FetchMode::values && !plan.pushDown && !plan.inMemory
        && request.sortDescriptors.isEmpty() && request.fetchLimit <= 0 && request.fetchOffset <= 0;
    if (columnsSuffice && (plan.pushDown || mergeInMemory))
        return fetchColumnsLocked(store, request, mode, keys, plan, overrides);

    Result<std::vector<StoredRow>> rows = store.fetchRows(plan.query);
    if (!rows)
        return storeFailedError(rows.error());
    std::vector<FetchCandidate> candidates = storedCandidatesLocked(rows.value(), overrides);
    // Skipped after a push-down, because SQL has filtered, ordered and cut the rows already; an
    // offset of 10 applied twice would drop 20 records.
    if (!plan.pushDown)
        finishInMemory(request, plan.inMemory, candidates, overrides.candidates);
    return deliverLocked(candidates, mode, keys);
}

// The records remain owned by this context. The pointers hold until it forgets them, for example
// in reset().
Result<QList<Record *>> Context::execute(const FetchRequest &request)
{
    std::lock_guard locker(m_mutex);
    Result<FetchOutcome> outcome = fetchLocked(request, FetchMode::objects);
    if (!outcome)
        return outcome.error();
    return std::move(outcome.value().records);
}

Result<QList<ObjectID>> Context::executeForIds(const FetchRequest &request)
{
    std::lock_guard locker(m_mutex);
    Result<FetchOutcome> outcome = fetchLocked(request, FetchMode::ids);
    if (!outcome)
        return outcome.error();
    return std::move(outcome.value().ids);
}

// Registers no records, so it suits reading a few attributes of many records.
Result<std::vector<FetchedValues>> Context::fetchValues(const FetchRequest &request, const QStringList &keys)
{
    std::lock_guard locker(m_mutex);
    Result<FetchOutcome> outcome = fetchLocked(request, FetchMode::values, keys);
    if (!outcome)
        return outcome.error();
    return std::move(outcome.value().values);
}

Result<QStringList> Context::fetchUIDsByTitle(const QString &entityName, const QString &title, bool beginsWith)
{
    std::lock_guard locker(m_mutex);
    const EntityDescription *entity = Schema::shared().entity(entityName);
    // The short way asks the store alone, so it is open only to a root with nothing pending, where
    // no unsaved title or deletion can differ from the rows.
    if (entity && !m_parent && m_pending.isEmpty()) {
        const Result<std::shared_ptr<Store>> usable = usableStoreLocked();
        if (!usable)
            return usable.error();
        Result<QStringList> uids = usable.value()->uidsByTitle(
            entity->selfAndSubentities(), title,
            beginsWith ? Store::TitleMatch::beginsWith : Store::TitleMatch::contains);
        if (!uids)
            return storeFailedError(uids.error());
        return uids;
    }
    // The general path, which sees unsaved changes of the whole chain because it runs as an
    // ordinary fetch.
    FetchRequest request = FetchRequest::forEntity(entityName);
    request.predicate = Predicate::andPredicate(
        {Predicate::compare(QStringLiteral("deleted_"), Predicate::Operator::notEqual, true),
         Predicate::compare(QStringLiteral("title"),
                            beginsWith ? Predicate::Operator::beginsWith : Predicate::Operator::contains, title,
                            Predicate::Options{true, true})});
    Result<FetchOutcome> outcome = fetchLocked(request, FetchMode::values, {QStringLiteral("uid")});
    if (!outcome)
        return outcome.error();
    QStringList uids;
    for (const FetchedValues &row : outcome.value().values) {
        const QVariant &uid = row.values.front();
        // Records without a uid are left out, so the list may be shorter than the number of
        // matches.
        if (uid.typeId() == QMetaType::QString)
            uids.append(uid.toString());
    }
    return uids;
}

Result<qint64> Context::count(const FetchRequest &request)
{
    std::lock_guard locker(m_mutex);
    Result<FetchOutcome> outcome = fetchLocked(request, FetchMode::count);
    if (!outcome)
        return outcome.error();
    return outcome.value().count;
}

// --- Change processing ----------------------------------------------------------

void Context::noteChangeLocked(Record *record, bool notify, int index)
{
    // Record and context get the same stamp. The record's shows a child that its copy is outdated,
    // and the context's tells refreshStaleLocked() that scanning is worthwhile.
    record->m_stamp = m_changeStamp = nextStamp();
    if (!m_pending.contains(record->m_id)) {
        m_pending.insert(record->m_id);
        indexPendingUidLocked(*record);
    } else if (index >= 0 && index == uidIndexOf(*record->m_entity)) {
        indexPendingUidLocked(*record);
    }
    // Without `notify` the change is saved all the same, but no change event announces it.
    if (notify) {
        m_eventPending.insert(record->m_id);
        scheduleProcessingLocked();
    }
}

// Only adds. Filings under a former uid stay, as do repeated ones, so whoever uses the index must
// still test the record's current values; the fetch does so with its predicate.
void Context::indexPendingUidLocked(const Record &record)
{
    const QString uid = uidOf(*record.m_entity, record.m_values);
    if (!uid.isEmpty())
        m_pendingByUid[uid].append(record.m_id);
}

bool Context::overriddenInChainLocked(ObjectID id) const
{
    for (const Context *context = this; context; context = context->m_parent.get()) {
        if (context->m_pending.contains(id) || context->m_stale.contains(id))
            return true;
    }
    return false;
}

void Context::scheduleProcessingLocked()
{
    // Only contexts of the main queue announce changes by themselves; others do so on a save or
    // when asked. The flag keeps it to one queued run for any number of writes, and without an
    // application there is no event loop to queue it in.
    if (m_type != ConcurrencyType::mainQueue || m_processingScheduled || !QCoreApplication::instance())
        return;
    m_processingScheduled = true;
    // Background saves into this context hold its lock for a whole save to
    // the store, one after the other. The main thread does not queue up
    // behind them for changes that every save processes anyway: it comes
    // back a moment later.
    struct Attempt
    {
        static void run(const std::weak_ptr<Context> &weak)
        {
            // The queued call holds no share, so it does not keep a released context alive; if the
            // context is gone by then, nothing happens.
            const std::shared_ptr<Context> context = weak.lock();
            if (!context)
                return;
            const bool processed = context->tryPerformAndWait(
                [&context] { context->processPendingChangesLocked(ChangeEvent::Origin::localEdit, context->m_author); });
            if (processed)
                return;
            if (QCoreApplication *application = QCoreApplication::instance()) {
                // m_processingScheduled stays set while waiting, so writes made meanwhile start no
                // second chain of retries.
                QTimer::singleShot(kBusyRetryMs, application, [weak] { run(weak); });
            }
        }
    };
    // Queued, so it runs after the current code has returned to the event loop, and a series of
    // writes ends up in one event.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [weak = weak_from_this()] { Attempt::run(weak); }, Qt::QueuedConnection);
}

bool Context::hasChanges() const
{
    std::lock_guard locker(m_mutex);
    return !m_pending.isEmpty();
}

// Counts records, not attributes. One that was inserted and deleted again before a save counts
// too, although that save writes nothing for it.
qsizetype Context::unsavedCount() const
{
    std::lock_guard locker(m_mutex);
    return m_pending.size();
}

void Context::processPendingChanges()
{
    std::lock_guard locker(m_mutex);
    processPendingChangesLocked(ChangeEvent::Origin::localEdit, m_author);
}

void Context::processPendingChangesLocked(ChangeEvent::Origin origin, const QString &author)
{
    // Cleared first, so that a write made after this run can schedule the next one.
    m_processingScheduled = false;
    const bool announceUids = isSignalConnected(recordsDidChangeSignal());
    // The uid event is gathered from the described records, so a receiver of either signal makes
    // the descriptions necessary.
    const bool describe = announceUids || isSignalConnected(objectsDidChangeSignal());
    ChangedUids changedUids;
    QSet<QString> seenUids;
    for (int round = 0; round < kMaxEventRounds && !m_eventPending.isEmpty(); ++round) {
        const QList<ObjectID> ids = sortedIds(m_eventPending);
        // Emptied before the event goes out. What handlers write then collects for the next round
        // and is not lost with this one's ids.
        m_eventPending.clear();
        ChangeEvent event;
        // Only the first round carries the caller's origin and author. Later rounds contain what
        // handlers changed in response, which are local edits of this context.
        event.origin = round == 0 ? origin : ChangeEvent::Origin::localEdit;
        event.author = round == 0 ? author : m_author;
        for (ObjectID id : ids) {
            Record *record = liveRecordLocked(id);
            if (!record)
                continue;
            RecordChange change;
            if (describe)
                change = RecordChange{record, id, record->entityName(), uidOf(*record->m_entity, record->m_values), {}};
            const QList<AttributeDescription> &attributes = record->m_entity->attributes();
            if (record->m_deleted) {
                // A deleted record can turn up again in m_eventPending; the flag makes sure its
                // deletion is announced once.
                if (!record->m_deleteAnnounced) {
                    record->m_deleteAnnounced = true;
                    if (record->m_inserted && !record->m_insertAnnounced) {
                        record->m_insertAnnounced = true; // came and went unseen
                    } else if (describe) {
                        for (const AttributeDescription &attribute : attributes) {
                            // A deletion carries the last values, as they can no longer be looked
                            // up once the record is gone.
                            if (record->m_values[attribute.index].isValid())
                                change.changedValues.insert(attribute.name, record->m_values[attribute.index]);
                        }
                        event.deleted.append(change);
                    }
                }
            } else if (record->m_inserted && !record->m_insertAnnounced) {
                record->m_insertAnnounced = true;
                if (describe) {
                    for (const AttributeDescription &attribute : attributes) {
                        // Names the attributes that have a value and gives an invalid QVariant for
                        // each, since the map holds old values and a new record had none.
                        if (record->m_values[attribute.index].isValid())
                            change.changedValues.insert(attribute.name, QVariant());
                    }
                    event.inserted.append(change);
                }
            } else if (!record->m_eventOldValues.isEmpty() && describe) {
                for (auto old = record->m_eventOldValues.cbegin(); old != record->m_eventOldValues.cend(); ++old)
                    change.changedValues.insert(attributes.at(old.key()).name, old.value());
                event.updated.append(change);
            }
            // Done even when nobody listens, so that a receiver connected later does not get old
            // values from changes before its time.
            record->m_eventOldValues.clear();
        }
        if (!event.isEmpty()) {
            // Sent while the context is locked, so directly connected handlers see the state
            // described and may write again in the same thread, which leads to another round.
            Q_EMIT objectsDidChange(event);
            if (announceUids)
                addChangedUids(changedUids, seenUids, event);
        }
    }
    // Sent once after all rounds, with the uids of every event sent above.
    if (!changedUids.isEmpty())
        Q_EMIT recordsDidChange(changedUids);
    if (!m_eventPending.isEmpty()) {
        log.warning(QStringLiteral("CoreData: change handlers keep changing records; %1 records left unannounced")
                        .arg(m_eventPending.size()));
        // Only the announcement is given up. The records are still in m_pending and will be saved.
        m_eventPending.clear();
    }
}

// --- Saving -------------------------------------------------------------------

Result<void> Context::save()
{
    std::lock_guard locker(m_mutex);
    // The recursive mutex would let a handler of this save's signals start another one in the same
    // thread, which would then walk m_pending in the middle of the first. The flag turns that into
    // an error.
    if (m_saving) {
        return contextError(ContextError::storeFailed, QStringLiteral("A save was started inside a save of the same context"));
    }
    m_saving = true;
    Result<void> result = saveLocked();
    m_saving = false;
    return result;
}

// Shared by both kinds of save: the callbacks put each change into a batch or into the parent, and
// the walk builds the event. `onUpdate` returns false when it passed nothing on, and the record is
// then left out of the event.
template<typename OnDelete, typename OnInsert, typename OnUpdate>
SaveEvent Context::walkPendingLocked(OnDelete &&onDelete, OnInsert &&onInsert, OnUpdate &&onUpdate)
{
    SaveEvent event;
    const bool describeSave = isSignalConnected(didSaveSignal());
    for (ObjectID id : sortedIds(m_pending)) {
        Record *record = liveRecordLocked(id);
        if (!record)
            continue;
        const EntityDescription &entity = *record->m_entity;
        // The uid has to be read before `onInsert`, which may move the values out of the record.
        RecordChange change{record, id, entity.name(), uidOf(entity, record->m_values), {}};
        if (record->m_deleted) {
            // Inserted and deleted before being saved: the receiving side has never had the
            // record, so there is nothing to delete there.
            if (record->m_inserted)
                continue;
            onDelete(id);
            event.deleted.append(change);
        } else if (record->m_inserted) {
            for (const AttributeDescription &attribute : entity.attributes()) {
                if (describeSave && record->m_values[attribute.index].isValid())
                    change.changedValues.insert(attribute.name, record->m_values[attribute.index]);
            }
            onInsert(*record, id); // may lend the values away until the walk's save is done
            event.inserted.append(change);
        } else if (onUpdate(*record, change, describeSave)) {
            event.updated.append(change);
        }
    }
    return event;
}

Result<void> Context::saveLocked()
{
    // Comes first, so that changes made by handlers of the event belong to this save and receivers
    // hear of a change before its save.
    processPendingChangesLocked(ChangeEvent::Origin::localEdit, m_author);
    if (m_parent)
        return pushIntoParentLocked();
    // Checked before looking for changes, so a save on a detached context reports an error even
    // when there is nothing to write.
    const Result<std::shared_ptr<Store>> usable = usableStoreLocked();
    if (!usable)
        return usable.error();
    if (m_pending.isEmpty())
        return {};

    SaveBatch batch;
    // Inserted records lend their values to the batch until it is written.
    std::vector<Record *> lent;
    const SaveEvent event = walkPendingLocked(
        [&batch](ObjectID id) { batch.deletes.push_back(id); },
        [&batch, &lent](Record &record, ObjectID id) {
            batch.inserts.push_back(SaveBatch::Insert{id, record.m_entity, std::move(record.m_values)});
            lent.push_back(&record);
        },
        [&batch](const Record &record, RecordChange &change, bool describeSave) {
            SaveBatch::Update update{change.objectID, record.m_entity, {}, {}};
            for (const AttributeDescription &attribute : record.m_entity->attributes()) {
                // Only changed attributes go into the update. A record with a new title alone
                // writes one column and leaves the others in the row alone.
                if (record.m_flags[attribute.index] & Record::changedFlag) {
                    update.indexes.push_back(attribute.index);
                    update.values.push_back(record.m_values[attribute.index]);
                    if (describeSave)
                        change.changedValues.insert(attribute.name, record.m_values[attribute.index]);
                }
            }
            // A record can be pending without a changed attribute; it then causes no write and
            // does not appear in the event.
            if (update.indexes.empty())
                return false;
            batch.updates.push_back(std::move(update));
            return true;
        });
    const Result<void> committed = usable.value()->commit(batch);
    // The values return whether or not the commit succeeded. After a failure the records stay
    // complete and pending, so the save can be repeated; after a success they must be back before
    // didSave reaches its receivers.
    for (size_t i = 0; i < lent.size(); ++i)
        lent[i]->m_values = std::move(batch.inserts[i].values);
    if (!committed)
        return storeFailedError(committed.error());
    for (ObjectID id : std::as_const(m_pending)) {
        const auto found = m_objects.find(id);
        if (found != m_objects.end())
            found->second->m_permanent = true;
    }
    finishSaveLocked(event);
    return {};
}

Result<void> Context::pushIntoParentLocked()
{
    // The ancestors stay locked from the store check to the end of the push,
    // so a close (save, then detach, in one perform of the root) either takes
    // the pushed changes with it or refuses them here; never in between.
    const AncestorLocks locks = lockAncestors();
    if (const Result<std::shared_ptr<Store>> usable = usableStoreLocked(); !usable)
        return usable.error();
    if (m_pending.isEmpty())
        return {};

    Context *parent = m_parent.get();
    // The parent's own edits so far are its local edits, not part of the push.
    parent->processPendingChangesLocked(ChangeEvent::Origin::localEdit, parent->m_author);

    const SaveEvent event = walkPendingLocked(
        [parent](ObjectID id) {
            // Loads the record into the parent if necessary. Nothing is left to do when the parent
            // has deleted it already or it no longer exists.
            if (Record *target = parent->objectWithIdLocked(id))
                parent->deleteObjectLocked(target);
        },
        [parent](Record &record, ObjectID id) {
            std::unique_ptr<Record> copy = detail::makeRecordObject(*record.m_entity, parent, id);
            // Copied, not moved, because this context goes on using its own record after the push.
            copy->m_values = record.m_values;
            // For the parent the record is new as well: its next event announces an insertion, and
            // its own save inserts the row.
            copy->m_inserted = true;
            copy->m_stamp = parent->m_changeStamp = nextStamp();
            // From now on the parent's record is the source of this one.
            record.m_sourceStamp = copy->m_stamp;
            record.m_copiedAt = currentStamp();
            parent->m_objects.insert_or_assign(id, std::move(copy));
            parent->m_pending.insert(id);
            // The id went into m_pending directly, past noteChangeLocked(), so the uid has to be
            // filed by hand or look-ups by uid would miss the record.
            parent->indexPendingUidLocked(*parent->m_objects.at(id));
            parent->m_eventPending.insert(id);
        },
        [this, parent](Record &record, RecordChange &change, bool describeSave) {
            const EntityDescription &entity = *record.m_entity;
            // Must be asked before writing, because the writes below give the target a new stamp
            // and the record would then seem stale in any case.
            const bool wasCurrent = !isStaleLocked(&record);
            Record *target = parent->objectWithIdLocked(change.objectID);
            if (!target) {
                log.warning(QStringLiteral("CoreData: Dropping the changes of ") % entity.name() % u' '
                            % change.uid % QStringLiteral(": the record is gone from the parent context"));
                return false;
            }
            bool pushed = false;
            for (const AttributeDescription &attribute : entity.attributes()) {
                const quint8 flags = record.m_flags[attribute.index];
                // Only attributes changed here are passed on. If the child changed `title` and the
                // parent `credit`, the parent ends up with both changes; if both changed `title`,
                // the child's value wins.
                if (!(flags & Record::changedFlag))
                    continue;
                const QVariant &value = record.m_values[attribute.index];
                const bool notify = flags & Record::notifiedFlag;
                // An equal value causes neither a write nor an event in the parent. Changes made
                // without notification are passed on without this comparison.
                if (notify && mxIsEqualAny(target->m_values[attribute.index], value))
                    continue;
                target->writeLocked(attribute.index, value, notify);
                if (describeSave)
                    change.changedValues.insert(attribute.name, value);
                pushed = true;
            }
            // A record that was stale before keeps its old source stamp: the parent may hold other
            // changes this copy has not seen, so it must go on counting as stale.
            if (wasCurrent) {
                // The parent's record held this one's source values and now
                // holds its changes as well: they are equal again.
                record.m_sourceStamp = target->m_stamp;
                record.m_copiedAt = currentStamp();
            }
            return pushed;
        });
    // Announces the push in the parent as a child's save under this context's author, before
    // didSave is sent here. Nothing is in the store yet; that takes a save of the parent.
    parent->processPendingChangesLocked(ChangeEvent::Origin::childSave, m_author);
    finishSaveLocked(event);
    return {};
}

Result<QList<std::pair<QString, ObjectID>>> Context::saveBypassingAncestors(StoreWrite write)
{
    std::lock_guard locker(m_mutex);
    Q_ASSERT_X(m_parent, "Context::saveBypassingAncestors", "only a child passes by its ancestors");
    if (m_saving)
        return contextError(ContextError::storeFailed, QStringLiteral("A save was started inside a save of the same context"));
    processPendingChangesLocked(ChangeEvent::Origin::localEdit, m_author);
    // The ancestors stay locked until the records are forgotten here, so none
    // of them can take a record in between.
    const AncestorLocks locks = lockAncestors();
    const Result<std::shared_ptr<Store>> usable = usableStoreLocked();
    if (!usable)
        return usable.error();
    // A record that an ancestor holds must not bypass it, or the ancestor would keep showing old
    // values. Such records stay pending here for an ordinary save.
    const auto heldByAncestor = [this](ObjectID id) {
        for (const Context *ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get()) {
            if (ancestor->m_objects.find(id) != ancestor->m_objects.end() || ancestor->m_pending.contains(id))
                return true;
        }
        return false;
    };

    SaveBatch batch;
    QList<std::pair<QString, ObjectID>> written;
    // What the store gets, as a save event describes it.
    SaveEvent event;
    for (ObjectID id : sortedIds(m_pending)) {
        Record *record = liveRecordLocked(id);
        if (!record || heldByAncestor(id))
            continue;
        const EntityDescription &entity = *record->m_entity;
        // Also lists a record that was inserted and deleted again. It adds nothing to the batch
        // but is forgotten below like the others.
        written.append({uidOf(entity, record->m_values), id});
        RecordChange change{record, id, entity.name(), written.last().first, {}};
        if (record->m_deleted) {
            if (!record->m_inserted) {
                batch.deletes.push_back(id);
                event.deleted.append(change);
            }
        } else if (record->m_inserted) {
            for (const AttributeDescription &attribute : entity.attributes()) {
                if (record->m_values[attribute.index].isValid())
                    change.changedValues.insert(attribute.name, record->m_values[attribute.index]);
            }
            event.inserted.append(change);
            // Lent to the batch; given back when the store refuses it.
            batch.inserts.push_back(SaveBatch::Insert{id, &entity, std::move(record->m_values)});
        } else {
            SaveBatch::Update update{id, &entity, {}, {}};
            for (const AttributeDescription &attribute : entity.attributes()) {
                if (record->m_flags[attribute.index] & Record::changedFlag) {
                    update.indexes.push_back(attribute.index);
                    update.values.push_back(record->m_values[attribute.index]);
                    change.changedValues.insert(attribute.name, record->m_values[attribute.index]);
                }
            }
            if (!update.indexes.empty()) {
                batch.updates.push_back(std::move(update));
                event.updated.append(change);
            }
        }
    }
    if (written.isEmpty())
        return written;
    // Hands the batch over for good: no result is checked here, and the lent values do not come
    // back. The other branch waits for the commit and can report a failure.
    if (write == StoreWrite::behind) {
        usable.value()->commitBehind(std::move(batch));
    } else if (Result<void> committed = usable.value()->commit(batch); !committed) {
        // Gives the inserted records their values back. They are still registered and pending, so
        // the caller can try again.
        for (SaveBatch::Insert &insert : batch.inserts)
            m_objects.at(insert.id)->m_values = std::move(insert.values);
        return storeFailedError(committed.error());
    }

    for (const auto &[uid, id] : std::as_const(written)) {
        m_pending.remove(id);
        m_eventPending.remove(id);
        m_stale.remove(id);
        // Destroys the record, so pointers to it are invalid from here on. The next look-up reads
        // it afresh.
        m_objects.erase(id);
        if (const auto filed = m_pendingByUid.find(uid); filed != m_pendingByUid.end()) {
            filed->removeAll(id);
            if (filed->isEmpty())
                m_pendingByUid.erase(filed);
        }
    }
    Context *root = rootContext();
    // Makes copies taken from rows earlier count as stale in the root's other descendants: copied
    // at 70 and written at 75, a copy is no longer trusted. Raising the change stamp too makes
    // their next fetch look.
    root->m_storeWrittenBehindStamp = root->m_changeStamp = nextStamp();
    // The records are forgotten here: the event names them by object id and uid.
    for (QList<RecordChange> *changes : {&event.inserted, &event.updated, &event.deleted}) {
        for (RecordChange &change : *changes)
            change.record = nullptr;
    }
    Q_EMIT root->storeChangedBehind(event);
    return written;
}

void Context::finishSaveLocked(const SaveEvent &event)
{
    for (ObjectID id : std::as_const(m_pending)) {
        const auto found = m_objects.find(id);
        if (found == m_objects.end())
            continue;
        // Must run before the test below, which reads m_gone after the saved state has been
        // cleared.
        found->second->clearSavedStateLocked();
        // A child keeps a record it deleted (hidden) while its row may still
        // be in the store: fetches test it in memory.
        if (m_parent && found->second->m_gone)
            m_stale.insert(id);
    }
    // Emptied before didSave goes out, so its receivers find no unsaved changes, and whatever they
    // write belongs to the next save.
    m_pending.clear();
    m_pendingByUid.clear();
    Q_EMIT didSave(event);
}

// --- Library-wide state ---------------------------------------------------------

std::shared_ptr<AppWorkspace> Context::workspace() const
{
    const Context *root = this;
    while (root->m_parent)
        root = root->m_parent.get();
    std::shared_ptr<AppWorkspace> workspace;
    {
        // A lock of its own, apart from m_mutex, so the workspace can be read while another thread
        // holds the context for a long save.
        std::lock_guard locker(root->m_workspaceLock);
        workspace = root->m_workspace;
    }
    if (!workspace)
        log.warning(QStringLiteral("Workspace not set in userInfo of NSManagedObjectContext"));
    return workspace;
}

void Context::setWorkspace(std::shared_ptr<AppWorkspace> workspace)
{
    if (m_parent) {
        log.warning(QStringLiteral("Attempting to set workspace on child context - setting on parent instead"));
        // Passes the workspace up until it reaches the root, the one place where workspace()
        // looks.
        m_parent->setWorkspace(std::move(workspace));
        return;
    }
    std::lock_guard locker(m_workspaceLock);
    m_workspace = std::move(workspace);
}

bool Context::mxTearingDown() const
{
    // Closing an ancestor stops its descendants too. The flags are atomic and read without
    // m_mutex, so the answer does not wait for a running save.
    for (const Context *context = this; context; context = context->m_parent.get()) {
        if (context->m_tearingDown.load())
            return true;
    }
    return false;
}

void Context::setMxTearingDown(bool tearingDown)
{
    m_tearingDown.store(tearingDown);
}

std::shared_ptr<MVPrivateManagedObjectContext> Context::mxCreatePrivateManagedObjectContext()
{
    return std::shared_ptr<MVPrivateManagedObjectContext>(new MVPrivateManagedObjectContext(shared_from_this()));
}

void Context::setUndoManager(std::unique_ptr<MVUndoManager> undoManager)
{
    std::lock_guard locker(m_mutex);
    m_undoManager = std::move(undoManager);
}

// --- MVPrivateManagedObjectContext ------------------------------------------------

MVPrivateManagedObjectContext::MVPrivateManagedObjectContext(std::shared_ptr<Context> parent)
    : Context(ConcurrencyType::privateQueue, std::move(parent), nullptr)
{
}

void MVPrivateManagedObjectContext::mxDisconnectFromParent()
{
    // Drops the records and unsaved changes of this context; the link to the parent itself
    // remains.
    performAndWait([this] { reset(); });
}

// Works in two steps, first this context into its parent and then the parent by its own save.
// Failures are logged and not reported to the caller.
void MVPrivateManagedObjectContext::mxSaveToParent()
{
    performAndWait([this] {
        const std::shared_ptr<Context> &parent = parentContext();
        const std::shared_ptr<Store> store = parent ? parent->persistentStoreCoordinator() : nullptr;
        if (!parent || !store) {
            log.warning(QStringLiteral("CoreData: Cannot save - parent context or persistent store coordinator not available"));
            return;
        }
        if (!store->isUsable()) {
            log.warning(QStringLiteral("CoreData: Cannot save - persistent store coordinator has no valid stores"));
            return;
        }
        if (!hasChanges())
            return;
        if (!store->isUsable()) {
            log.warning(QStringLiteral("CoreData: Stores removed between check and save - aborting"));
            return;
        }
        if (Result<void> saved = save(); !saved)
            log.warning(QStringLiteral("CoreData: Failed to save private context: ") % saved.error().message);
    });
    // Reached whatever happened above, since the returns there leave only the lambda. The parent's
    // own unsaved changes are therefore saved even if this context had none or its save failed.
    const std::shared_ptr<Context> &parent = parentContext();
    if (!parent)
        return;
    parent->performAndWait([&parent] {
        if (!parent->hasUsableStore()) {
            log.warning(QStringLiteral("CoreData: Cannot save parent - persistent store coordinator not available"));
            return;
        }
        if (!parent->hasChanges())
            return;
        // On a root this writes to the store. If the parent is a child itself, the changes move up
        // just one level and wait there for the next save.
        if (Result<void> saved = parent->save(); !saved)
            log.warning(QStringLiteral("CoreData: Failed to save parent context: ") % saved.error().message);
    });
}

} // namespace kelvara
