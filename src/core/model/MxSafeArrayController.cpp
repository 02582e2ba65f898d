/*
 * Keeps a list of records in step with a context. Scheduled fetches, forced loads and inserted or
 * deleted records all end in replaceContent(), which swaps the content and has rearrangeObjects()
 * filter and sort it for display; an update to a held record only rearranges. Timer and change
 * events run in a later turn of the event loop, so they test isBlocked() again when they arrive.
 * The connections belong to one context, which is why updateObservation() has to run whenever the
 * context or the automatic flag changes.
 */
#include "core/model/MxSafeArrayController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/Record.h"
#include "core/model/StandardPredicates.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace kelvara {

namespace {

bool matches(const Predicate &predicate, const Record *record)
{
    // The key SELF stands for the record's object id, so a predicate can pick records by identity;
    // other keys read the record's own values.
    return predicate.evaluate([record](const QString &key) {
        return key == QLatin1String("SELF") ? QVariant(record->objectID()) : record->valueForKey(key);
    });
}

std::shared_ptr<Context> contextOf(const QList<Record *> &records)
{
    // No records means no owner, so replacing the content with an empty list lets go of the
    // context held for the former records.
    if (records.isEmpty())
        return nullptr;
    Context *context = records.constFirst()->managedObjectContext();
    Q_ASSERT_X(std::all_of(records.begin(), records.end(),
                           [context](const Record *record) { return record->managedObjectContext() == context; }),
               "MxSafeArrayController", "the content's records belong to different contexts");
    // Joins the existing shared ownership, which requires the context to be held by a shared_ptr
    // already.
    return context->shared_from_this();
}

} // namespace

MxSafeArrayController::MxSafeArrayController(QObject *parent) : QObject(parent)
{
    m_scheduledFetch.setSingleShot(true);
    m_scheduledFetch.setInterval(0);
    connect(&m_scheduledFetch, &QTimer::timeout, this, &MxSafeArrayController::performScheduledFetch);
}

MxSafeArrayController::~MxSafeArrayController()
{
    // An invalidated controller was taken apart by its owner already.
    if (!m_isInvalidated)
        cancelPendingWork();
}

// --- Configuration ------------------------------------------------------------

void MxSafeArrayController::setManagedObjectContext(std::shared_ptr<Context> context)
{
    // Loads nothing by itself: records of the previous context stay as content until the next
    // load, kept valid by m_contentContext.
    m_context = std::move(context);
    updateObservation();
}

void MxSafeArrayController::setEntityName(const QString &entityName)
{
    // Read when a fetch runs, not when it is scheduled: a name set after fetch() but before the
    // timer fires still applies to that fetch.
    m_entityName = entityName;
}

void MxSafeArrayController::setFetchPredicate(const std::optional<Predicate> &predicate)
{
    m_fetchPredicate = predicate;
}

void MxSafeArrayController::setFilterPredicate(const std::optional<Predicate> &predicate)
{
    m_filterPredicate = predicate;
    // The filter works on records already in memory, so a new arrangement is enough and no fetch
    // is needed.
    rearrangeObjects();
}

void MxSafeArrayController::setSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_sortDescriptors = descriptors;
    rearrangeObjects();
}

void MxSafeArrayController::setAutomaticallyPreparesContent(bool prepares)
{
    m_automaticallyPreparesContent = prepares;
    updateObservation();
}

// --- Content ----------------------------------------------------------------------

void MxSafeArrayController::setContent(const QList<Record *> &records)
{
    replaceContent(records);
}

void MxSafeArrayController::replaceContent(const QList<Record *> &records)
{
    std::shared_ptr<Context> owner = contextOf(records);
    m_content = records;
    // The former context may be released here, so this comes after m_content has stopped pointing
    // at its records.
    m_contentContext = std::move(owner);
    Q_EMIT contentChanged();
    rearrangeObjects();
}

void MxSafeArrayController::rearrangeObjects()
{
    // Sort keys are read once per record, before sorting, so comparisons need no further key
    // lookups and see the same values throughout.
    struct Entry
    {
        Record *record;
        std::vector<QVariant> sortKeys;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(m_content.size()));
    for (Record *record : std::as_const(m_content)) {
        if (m_filterPredicate && !matches(*m_filterPredicate, record))
            continue;
        Entry entry{record, {}};
        for (const SortDescriptor &descriptor : std::as_const(m_sortDescriptors))
            entry.sortKeys.push_back(record->valueForKey(descriptor.key));
        entries.push_back(std::move(entry));
    }
    // Sorting by object id first settles ties: the stable sort below keeps equal records in this
    // order, so two contacts with the same name do not swap places when a fetch returns them
    // differently.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.record->objectID() < b.record->objectID(); });
    std::stable_sort(entries.begin(), entries.end(), [this](const Entry &a, const Entry &b) {
        // The first descriptor that tells two records apart decides. Without descriptors nothing
        // differs here and the object id order remains.
        for (int i = 0; i < m_sortDescriptors.size(); ++i) {
            const int order = compareForSort(a.sortKeys[size_t(i)], b.sortKeys[size_t(i)], m_sortDescriptors[i]);
            if (order != 0)
                return order < 0;
        }
        return false;
    });
    QList<Record *> arranged;
    arranged.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        arranged.append(entry.record);
    m_arrangedObjects = std::move(arranged);
    Q_EMIT arrangedObjectsChanged();
}

// --- Loading ----------------------------------------------------------------------

void MxSafeArrayController::fetch()
{
    if (isBlocked()) {
        log.debug(QStringLiteral("#safeArrayController fetch: blocked"));
        return;
    }
    // Starting a running timer only restarts it, so several calls within one turn lead to a single
    // fetch.
    m_scheduledFetch.start();
}

void MxSafeArrayController::prepareContent()
{
    if (isBlocked()) {
        log.debug(QStringLiteral("#safeArrayController prepareContent: blocked"));
        return;
    }
    if (!m_entityName.isEmpty())
        m_scheduledFetch.start();
}

FetchRequest MxSafeArrayController::defaultFetchRequest() const
{
    if (isBlocked()) {
        log.debug(QStringLiteral("#safeArrayController defaultFetchRequest: blocked, returning empty fetch request"));
        // Both parts matter: performScheduledFetch() recognizes the blocked case by the missing
        // entity name, and the false predicate matches no record should another caller run the
        // request.
        FetchRequest nothing;
        nothing.predicate = Predicate::falsePredicate();
        return nothing;
    }
    FetchRequest request = FetchRequest::forEntity(m_entityName);
    request.predicate = m_fetchPredicate;
    request.sortDescriptors = m_sortDescriptors;
    return request;
}

void MxSafeArrayController::performScheduledFetch()
{
    // The context may have gone since the fetch was scheduled; the blocked
    // request then names no entity and the content stays.
    const FetchRequest request = defaultFetchRequest();
    if (request.entityName.isEmpty())
        return;
    // m_context is set here, because a request that names an entity comes only from a controller
    // that is not blocked.
    Result<QList<Record *>> records = m_context->execute(request);
    if (!records) {
        log.warning(QStringLiteral("Failed to fetch data: ") % records.error().message);
        return;
    }
    replaceContent(records.value());
}

// Ignores the fetch predicate and leaves a scheduled fetch pending; when that timer fires, its
// result replaces what was loaded here.
void MxSafeArrayController::mxForceLoad()
{
    if (m_entityName.isEmpty())
        return;
    FetchRequest request = FetchRequest::forEntity(m_entityName);
    request.predicate = mxPredicateNotDeleted();
    request.sortDescriptors = m_sortDescriptors;
    if (!m_context)
        return;
    Result<QList<Record *>> records = m_context->execute(request);
    if (!records) {
        log.warning(QStringLiteral("Failed to fetch data: ") % records.error().message);
        return;
    }
    replaceContent(records.value());
}

void MxSafeArrayController::invalidate()
{
    if (m_isInvalidated)
        return;
    m_isInvalidated = true;
    cancelPendingWork();
    m_context.reset();
}

void MxSafeArrayController::cancelScheduledFetch()
{
    // Only the timer stops. The context is still watched, so a later change behind the store can
    // schedule a new fetch.
    m_scheduledFetch.stop();
}

// Disconnecting does not recall events already queued to this object; after invalidate() those
// still arrive and are turned away by the isBlocked() tests in the handlers.
void MxSafeArrayController::cancelPendingWork()
{
    m_scheduledFetch.stop();
    QObject::disconnect(m_observation);
    QObject::disconnect(m_storeObservation);
    m_observation = m_storeObservation = {};
}

// --- Watching the context -----------------------------------------------------------

void MxSafeArrayController::updateObservation()
{
    // Old connections go first, so repeated calls never leave two handlers that would process each
    // event twice.
    QObject::disconnect(m_observation);
    QObject::disconnect(m_storeObservation);
    m_observation = m_storeObservation = {};
    if (isBlocked() || !m_automaticallyPreparesContent)
        return;
    // The handlers capture a plain pointer and only compare it, so a connection neither keeps the
    // context alive nor touches one that is gone.
    Context *observed = m_context.get();
    m_observation = connect(
        observed, &Context::objectsDidChange, this,
        [this, observed](const ChangeEvent &event) {
            // A queued event may arrive after the context was replaced.
            if (!isBlocked() && m_context.get() == observed)
                contextDidChange(event);
        },
        Qt::QueuedConnection);
    // Records written straight to the store come with no change event: the
    // content is fetched again.
    Context *root = observed;
    // The notice about store changes is taken from the topmost context, so a controller on a child
    // context climbs the parent chain to connect there.
    while (root->parentContext())
        root = root->parentContext().get();
    m_storeObservation = connect(
        root, &Context::storeChangedBehind, this,
        [this, observed] {
            if (!isBlocked() && m_context.get() == observed)
                fetch();
        },
        Qt::QueuedConnection);
}

// Works one way: the other entity must be a kind of this controller's entity. A name the schema
// does not know counts as no match.
bool MxSafeArrayController::isOfEntity(const QString &entityName) const
{
    const EntityDescription *mine = Schema::shared().entity(m_entityName);
    const EntityDescription *theirs = Schema::shared().entity(entityName);
    return mine && theirs && theirs->isKindOf(*mine);
}

void MxSafeArrayController::contextDidChange(const ChangeEvent &event)
{
    // The event is a copy made on the sending thread: its record pointers
    // only name records; the records are looked up anew in the context.
    QSet<ObjectID> gone;
    for (const RecordChange &change : event.deleted)
        gone.insert(change.objectID);
    // Edits go to a copy, so one event with many deletions and insertions ends in a single
    // replaceContent().
    QList<Record *> content = m_content;
    bool changed = false;
    if (!gone.isEmpty()) {
        changed = content.removeIf([&gone](const Record *record) { return gone.contains(record->objectID()); }) > 0;
    }
    // setContent() may have supplied records of another context. Inserted records come from
    // m_context and must not be mixed with those, while deletions match by object id and apply
    // either way. No content context means there is no content yet.
    const bool sameContext = !m_contentContext || m_contentContext == m_context;
    if (sameContext && !m_entityName.isEmpty()) {
        // A fetch may have loaded an inserted record before its queued event arrives; this set
        // keeps it from being added twice.
        QSet<ObjectID> present;
        for (const Record *record : std::as_const(content))
            present.insert(record->objectID());
        for (const RecordChange &change : event.inserted) {
            if (present.contains(change.objectID) || !isOfEntity(change.entityName))
                continue;
            // The record may no longer be found by the time the event is handled. If it is, the
            // fetch predicate judges its present values, not those at insertion.
            Record *record = m_context->existingObject(change.objectID);
            if (!record || (m_fetchPredicate && !matches(*m_fetchPredicate, record)))
                continue;
            content.append(record);
            present.insert(change.objectID);
            changed = true;
        }
    }
    // replaceContent() also rearranges, which covers the updates of the same event.
    if (changed) {
        replaceContent(content);
        return;
    }
    // Updates neither add nor drop content: a record whose new values start or stop matching the
    // fetch predicate is sorted out by the next fetch.
    QSet<ObjectID> updated;
    for (const RecordChange &change : event.updated) {
        if (isOfEntity(change.entityName))
            updated.insert(change.objectID);
    }
    const bool touchesContent = !updated.isEmpty()
        && std::any_of(m_content.begin(), m_content.end(),
                       [&updated](const Record *record) { return updated.contains(record->objectID()); });
    if (touchesContent)
        rearrangeObjects();
}

} // namespace kelvara
