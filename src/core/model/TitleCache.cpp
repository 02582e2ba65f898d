/*
 * Answers title lookups for contacts and categories from one pair of maps per library and keeps
 * the maps in step with change events. A lookup starts in forContext(), which finds or makes the
 * cache of the root context and subscribes it to the contexts involved; title() then reads a map
 * or falls back to the record. Change events drop stale entries and raise a generation counter,
 * which stops a lookup already under way from storing what it read. A queued call then finds the
 * registered documents that name the changed uid and emits keyDidChange for them.
 */
#include "core/model/TitleCache.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"

#include <QCoreApplication>

#include <vector>

namespace kelvara {
namespace {

// The caches of the open libraries, by root context. The weak pointer tells
// a closed library from a new one that got the same address.
struct Registry
{
    std::mutex lock; // leaf lock, guards `entries`
    // The weak key does not keep a library open. A closed library's entry stays until the next
    // forContext() call sweeps it.
    std::vector<std::pair<std::weak_ptr<Context>, std::shared_ptr<TitleCache>>> entries;
};

Registry &registry()
{
    static Registry *instance = new Registry; // lives until the process ends
    return *instance;
}

// Compares control blocks, not addresses, so it also works for a pointer that has expired. Neither
// side ordering before the other means both share one owner.
bool sameOwner(const std::weak_ptr<Context> &a, const std::weak_ptr<Context> &b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Child contexts at any depth lead to the same root, so they share one cache.
Context &rootOf(Context &context)
{
    Context *root = &context;
    while (root->parentContext())
        root = root->parentContext().get();
    return *root;
}

// A change of either attribute can alter what title() returns: the text itself, or whether the
// record still counts as present.
const QString kTitleKey = QStringLiteral("title");
const QString kDeletedKey = QStringLiteral("deleted_");

// The kind of cached title records of the entity have; nothing for other entities.
std::optional<TitleCache::Kind> titledKind(const QString &entityName)
{
    if (entityName == ContactSchema::entityDescription().name())
        return TitleCache::Kind::contact;
    if (entityName == CategorySchema::entityDescription().name())
        return TitleCache::Kind::category;
    return std::nullopt;
}

} // namespace

std::shared_ptr<TitleCache> TitleCache::forContext(Context &context)
{
    Context &root = rootOf(context);
    // The root must be owned by a shared_ptr. Otherwise this pointer is empty, and its entry
    // counts as expired at the next call.
    const std::weak_ptr<Context> rootKey = root.weak_from_this();
    std::shared_ptr<TitleCache> cache;
    {
        Registry &reg = registry();
        std::lock_guard locker(reg.lock);
        std::erase_if(reg.entries, [](const auto &entry) { return entry.first.expired(); });
        for (const auto &entry : reg.entries) {
            if (sameOwner(entry.first, rootKey)) {
                cache = entry.second;
                break;
            }
        }
        if (!cache) {
            // Plain new, because make_shared cannot reach the private constructor.
            cache.reset(new TitleCache);
            // Made on any thread, kept for the life of the library: it
            // belongs to the main thread, like the library's context.
            if (QCoreApplication::instance())
                cache->moveToThread(QCoreApplication::instance()->thread());
            reg.entries.emplace_back(rootKey, cache);
        }
    }
    // Called after the registry lock is released, so that lock and m_lock are not held together.
    // Repeated calls for a followed context return early.
    cache->follow(root);
    if (&root != &context)
        cache->follow(context);
    return cache;
}

TitleCache::~TitleCache() = default;

void TitleCache::follow(Context &context)
{
    {
        std::lock_guard locker(m_lock);
        if (m_followed.contains(&context))
            return;
        // Marked under the lock before connecting, so two threads asking at once cannot both
        // connect and have each event handled twice.
        m_followed.insert(&context);
    }
    // Direct: the handler runs in the event, on the posting thread.
    connect(&context, &Context::objectsDidChange, this,
            [this, &context](const ChangeEvent &event) { contextObjectsDidChange(context, event); },
            Qt::DirectConnection);
    // Records written straight to the store may have new titles.
    connect(&context, &Context::storeChangedBehind, this, [this] { invalidateAll(); }, Qt::DirectConnection);
    // Forget the context when it goes, before another one can take its address.
    connect(&context, &QObject::destroyed, this,
            [this, key = static_cast<const Context *>(&context)] {
                // The signal comes from the QObject destructor, when the Context part is already
                // gone, so the handler uses the saved address only as a key.
                std::lock_guard locker(m_lock);
                m_followed.remove(key);
            },
            Qt::DirectConnection);
}

std::optional<QString> TitleCache::title(Kind kind, const QString &uid, Context &context)
{
    quint64 generation = 0;
    {
        std::lock_guard locker(m_lock);
        const QHash<QString, QString> &titles = titlesLocked(kind);
        const auto cached = titles.constFind(uid);
        if (cached != titles.constEnd())
            return *cached;
        // Read in the same lock hold as the miss, so any invalidation after the miss shows as a
        // different number below.
        generation = m_generation;
    }
    BaseSchema *record = kind == Kind::contact ? static_cast<BaseSchema *>(ContactSchema::mxGetRecord(&context, uid))
                                               : static_cast<BaseSchema *>(CategorySchema::mxGetRecord(&context, uid));
    if (!record)
        return std::nullopt;
    const std::optional<QString> title = record->title();
    if (!title)
        return std::nullopt;
    std::lock_guard locker(m_lock);
    // Example: the miss notes generation 7, a rename raises it to 8 during the lookup, and 8 != 7
    // leaves the title uncached. The caller still gets the title that was read.
    if (m_generation == generation)
        titlesLocked(kind).insert(uid, *title);
    return title;
}

void TitleCache::invalidate(Kind kind, const QString &uid)
{
    std::lock_guard locker(m_lock);
    titlesLocked(kind).remove(uid);
    // Raised even when the uid was not cached, since a lookup of it may be under way. Both kinds
    // share the counter, so a category's invalidation can also keep a contact's title from being
    // stored; the cost is one more lookup.
    ++m_generation;
}

void TitleCache::invalidateAll()
{
    std::lock_guard locker(m_lock);
    m_contactTitles.clear();
    m_categoryTitles.clear();
    ++m_generation;
}

void TitleCache::contextObjectsDidChange(Context &context, const ChangeEvent &event)
{
    if (!context.persistentStoreCoordinator())
        return;
    QStringList changedCategories;
    QStringList changedContacts;
    // Drops the entry at once, within the event, and notes the uid for the later announcement.
    const auto forget = [&](Kind kind, const QString &uid) {
        invalidate(kind, uid);
        (kind == Kind::category ? changedCategories : changedContacts).append(uid);
    };
    // A deleted contact or category has no title to show: one deleted here
    // clears its documents' links, but another device's deletion may reach
    // documents it never saw, which keep naming it.
    for (const RecordChange &change : event.deleted) {
        if (const std::optional<Kind> kind = titledKind(change.entityName); kind && !change.uid.isEmpty())
            forget(*kind, change.uid);
    }
    for (const RecordChange &change : event.updated) {
        Record *record = change.record;
        const std::optional<Kind> kind = titledKind(change.entityName);
        // changedValues() is read from the record itself, so the record must still be alive and in
        // a context.
        if (!kind || change.uid.isEmpty() || !record || record->isDeleted() || !record->managedObjectContext())
            continue;
        const QVariantMap unsaved = record->changedValues();
        // A key named by the event or by the record's unsaved changes is enough. Updates of other
        // attributes leave the cached title alone, and the break lists the uid once per change.
        for (const QString &key : {kTitleKey, kDeletedKey}) {
            if (change.changedValues.contains(key) || unsaved.contains(key)) {
                forget(*kind, change.uid);
                break;
            }
        }
    }
    // The entries are already dropped here; only the announcement is skipped, as it needs the
    // application object to queue on.
    if ((changedCategories.isEmpty() && changedContacts.isEmpty()) || !QCoreApplication::instance())
        return;
    // Later, outside this event: the documents are told on their context.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = context.weak_from_this(), changedCategories, changedContacts] {
            // The context may close before the queued call runs. Once locked, the pointer keeps it
            // alive until the announcements are done.
            const std::shared_ptr<Context> target = weak.lock();
            if (!target)
                return;
            target->performAndWait([&] {
                // Tested again, as the context may have lost its coordinator since the event.
                if (!target->persistentStoreCoordinator())
                    return;
                for (const QString &uid : changedCategories)
                    mxNotifyTitleChange(*target, uid, QStringLiteral("category"), QStringLiteral("mxCategoryTitle"));
                for (const QString &uid : changedContacts)
                    mxNotifyTitleChange(*target, uid, QStringLiteral("contact"), QStringLiteral("mxContactTitle"));
            });
        },
        Qt::QueuedConnection);
}

void invalidateContactTitleCacheWithUid(Context &context, const std::optional<QString> &uid)
{
    const std::shared_ptr<TitleCache> cache = TitleCache::forContext(context);
    if (uid)
        cache->invalidate(TitleCache::Kind::contact, *uid);
}

void invalidateCategoryTitleCacheWithUid(Context &context, const std::optional<QString> &uid)
{
    const std::shared_ptr<TitleCache> cache = TitleCache::forContext(context);
    if (uid)
        cache->invalidate(TitleCache::Kind::category, *uid);
}

void invalidateAllTitleCaches(Context &context)
{
    // Makes the cache and follows the context if the library had none yet.
    TitleCache::forContext(context)->invalidateAll();
}

ComputedKeyChanges &ComputedKeyChanges::shared()
{
    // The initialiser runs once, even with several threads calling. The object moves to the main
    // thread only if the application object exists at that first call.
    static ComputedKeyChanges *instance = [] {
        auto *made = new ComputedKeyChanges; // lives until the process ends
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *instance;
}

void mxNotifyTitleChange(Context &context, const QString &uid, const QString &property, const QString &key)
{
    // Collects ids rather than record pointers, because receivers may run on another thread and
    // look the records up themselves.
    QList<ObjectID> documents;
    context.performAndWait([&] {
        // Looks at registered records only; no documents are fetched for the announcement.
        for (Record *record : context.registeredObjects()) {
            if (!record_cast<DocumentSchema>(record) || record->isDeleted() || !record->managedObjectContext())
                continue;
            const QVariant value = record->valueForKey(property);
            // An invalid value converts to an empty text, so without the isValid() test a document
            // with no link would match an empty uid.
            if (value.isValid() && value.toString() == uid)
                documents.append(record->objectID());
        }
    });
    if (!documents.isEmpty())
        Q_EMIT ComputedKeyChanges::shared().keyDidChange(&context, documents, key);
}

} // namespace kelvara
