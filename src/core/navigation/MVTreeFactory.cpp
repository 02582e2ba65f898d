/*
 * Builds the sidebar's nodes from a library's settings and database, and counts the documents
 * behind their badges. generateContent() reads the settings through a private context, borrows a
 * LibraryReader and lets one TreeBuild make the fixed nodes and the record groups, whose
 * differences are held in RecordGroup values. countBadges() works with a reader alone. Both borrow
 * with takeReader() and return with giveBack(), so a reader serves one task at a time. When a
 * record or import date query fails, the build goes on without what it would have supplied.
 */
#include "core/navigation/MVTreeFactory.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/library/OpenLibrary.h"
#include "core/model/Context.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/StandardPredicates.h"
#include "core/model/Store.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/JournalPeriods.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/SidebarPredicates.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kelvara {

namespace {

// Shared by the queries and by opening a reader. It only logs, so the caller decides what to go on
// with: an empty list, no date or no reader.
void logFetchError(const Error &error)
{
    log.warning(QStringLiteral("CoreData Error during fetch(setupBlock): ") + error.message);
}

// The settings a build reads, in this order.
struct SidebarSettings
{
    bool showPayment = false;
    bool showContact = true;
    bool showCategory = true;
    bool showTag = true;
    bool showArchived = false; // lShowArchived: true hides archived records
    std::optional<float> importDateRecent;

    // Copies the settings into plain values, so the rest of the build needs no settings record. A
    // payment setting without a value counts as off, while contacts, categories and tags pass true
    // as their default.
    static SidebarSettings read(Context &moc)
    {
        SidebarSettings settings;
        settings.showPayment = mxSettingsValue(&moc, &SettingsSchema::sShowPayment).value_or(false);
        settings.showContact = mxSettingsFlag(&moc, &SettingsSchema::sShowContact, QStringLiteral("sShowContact"), true);
        settings.showCategory =
            mxSettingsFlag(&moc, &SettingsSchema::sShowCategory, QStringLiteral("sShowCategory"), true);
        settings.showTag = mxSettingsFlag(&moc, &SettingsSchema::sShowTag, QStringLiteral("sShowTag"), true);
        // The local record is looked up only when the context has a store. Lookup and read both
        // happen inside performAndWait(), and only the resulting bool leaves the block, never the
        // record pointer.
        if (moc.persistentStoreCoordinator()) {
            settings.showArchived = moc.performAndWait([&] {
                const LocalSchema *local = mxSingletonWithMoc<LocalSchema>(&moc);
                return local && local->lShowArchived();
            });
        }
        settings.importDateRecent = mxSettingsValue(&moc, &SettingsSchema::sImportDateRecent);
        return settings;
    }
};

// One record group: its heading, record node class and predicates.
struct RecordGroup
{
    QString entityName;
    QString uid;
    QString titleKey;
    QString recordImage;
    QString unassignedUid;
    QString unassignedTitleKey;
    // Makes the record nodes and the unassigned node alike, so both get the class whose apply()
    // handles a drop.
    std::function<std::shared_ptr<MVTreeObject>(const QString &title)> makeNode;
    // Returning none means that the record gets no node at all.
    std::function<std::optional<Predicate>(const std::optional<QString> &uid)> recordPredicate;
    Predicate unassignedPredicate;
};

// What one build of generateContent() works with.
class TreeBuild
{
public:
    // Keeps a reference to the settings and a bare pointer to the reader, so both must outlive the
    // calls made on this object. The reader may be null: there are then no record rows and no
    // import date. The time is taken once, so the import threshold and the date string agree on
    // the same moment.
    TreeBuild(const SidebarSettings &settings, LibraryReader *reader, QDateTime now, bool showUnconfirmed)
        : m_settings(settings), m_reader(reader), m_now(std::move(now)), m_showUnconfirmed(showUnconfirmed)
    {
    }

    // Fills in the node it is given and returns the same object, so a caller holding a more
    // derived pointer can ignore the result, as recentImports() does.
    std::shared_ptr<MVTreeObject> fixedNode(std::shared_ptr<MVTreeObject> node, const QString &uid, const QString &image,
                                            std::optional<Predicate> predicate, bool counted,
                                            std::optional<QList<SortDescriptor>> sorting) const
    {
        node->setUid(uid);
        node->setImage(image);
        // The badge takes its copy before the next statement moves the predicate away; in the
        // other order it would be given a moved-from value. An uncounted node keeps no badge
        // predicate.
        if (counted)
            node->setBadgePredicate(predicate);
        node->setPredicate(std::move(predicate));
        node->setSorting(std::move(sorting));
        return node;
    }

    // The threshold is turned into a day number because importGroupDate is stored as one. The
    // comparison includes the threshold day itself: with 9 March as threshold, documents imported
    // on 9 March are listed.
    std::shared_ptr<MVImportTreeObject> recentImports() const
    {
        auto node = std::make_shared<MVImportTreeObject>(lc(QStringLiteral("Recent Imports")));
        const Predicate predicate = activeAnd(QStringLiteral("importGroupDate >= %@"),
                                              {mxDayNumber(recentThreshold(), Calendar::current())});
        fixedNode(node, QStringLiteral("filter/recent"), QStringLiteral("RecentTemplate"), predicate, true,
                  createdOrder());
        // This text becomes part of the node's hashString(). The conversion to UTC comes first
        // because the format ends in a literal +0000, which would be wrong for a local time.
        node->setDateString(dayStart(m_now).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
        return node;
    }

    // The unassigned node is appended last and is present even when there are no records, or when
    // reading them failed. appendChild() does not set the child's parent, so parentNode() stays
    // empty until updateParents() runs on the heading.
    std::shared_ptr<MVGroupTreeObject> recordGroup(const RecordGroup &group) const
    {
        auto heading = std::make_shared<MVGroupTreeObject>(lc(group.titleKey));
        heading->setUid(group.uid);
        heading->setSourceGroup(true);
        for (const auto &[uid, title, archived] : records(group.entityName)) {
            const std::optional<Predicate> predicate = group.recordPredicate(uid);
            if (!predicate)
                continue;
            std::shared_ptr<MVTreeObject> node = group.makeNode(title);
            // Without a stored uid the node's uid() falls back to its title.
            if (uid)
                node->setUid(*uid);
            node->setImage(group.recordImage);
            // Set for record nodes only. The unassigned node stands for no record, so it keeps the
            // default of false.
            node->setEditableTitle(true);
            node->setDimmed(archived);
            node->setPredicate(*predicate);
            node->setBadgePredicate(badgePredicate(predicate, m_showUnconfirmed));
            heading->appendChild(node);
        }
        std::shared_ptr<MVTreeObject> unassigned = group.makeNode(lc(group.unassignedTitleKey));
        unassigned->setUid(group.unassignedUid);
        unassigned->setImage(group.recordImage);
        unassigned->setPredicate(group.unassignedPredicate);
        unassigned->setBadgePredicate(badgePredicate(group.unassignedPredicate, m_showUnconfirmed));
        heading->appendChild(unassigned);
        return heading;
    }

private:
    // recordGroup() unpacks the rows by position, so the order of these fields matters.
    struct RecordRow
    {
        std::optional<QString> uid;
        QString title;
        bool archived = false;
    };

    // The group's records by title: the active ones when archived records
    // are hidden, else every one not deleted.
    QList<RecordRow> records(const QString &entityName) const
    {
        if (!m_reader)
            return {};
        // The result is dereferenced directly, so the entity name has to be one the schema knows.
        const EntityDescription &entity = *Schema::shared().entity(entityName);
        Result<SqlCondition> where =
            recordCondition(entity, m_settings.showArchived ? mxPredicateActive() : mxPredicateNotDeleted());
        Result<QStringList> order = recordOrderTerms(entity, titleOrder());
        // A condition or order that cannot be turned into SQL gives an empty list without a log
        // entry, unlike a failing query.
        if (!where || !order)
            return {};
        QList<RecordRow> rows;
        // The column order must match the indexes 0, 1 and 2 read below. Both texts go into a
        // single arg() call, so a percent sign followed by a digit inside the condition is not
        // taken for a placeholder. A NULL uid stays none, a NULL title becomes an empty text and a
        // NULL archived flag counts as false.
        Result<void> ran = m_reader->query(QStringLiteral("SELECT \"uid\", \"title\", \"archived\" FROM \"record\" "
                                                          "WHERE %1 ORDER BY %2")
                                               .arg(where.value().sql, order.value().join(QStringLiteral(", "))),
                                           where.value().bindings, [&](const ReaderRow &row) {
                                               rows.append({row.isNull(0) ? std::nullopt
                                                                          : std::optional<QString>(row.text(0)),
                                                             row.isNull(1) ? QString() : row.text(1),
                                                             !row.isNull(2) && row.integer(2) != 0});
                                           });
        // Rows collected before the failure are dropped too, so a group never shows part of its
        // records.
        if (!ran) {
            logFetchError(ran.error());
            return {};
        }
        return rows;
    }

    // The later of the day before the newest import day and the reset date;
    // the one that exists; now when neither does.
    QDateTime recentThreshold() const
    {
        const std::optional<QDateTime> lastImport = dayBeforeNewestImport();
        std::optional<QDateTime> reset;
        // The conversion to a 64-bit integer is undefined for NaN, infinity and values out of
        // range, so these are ruled out first. The limit lies just below 2^63, about 9.223e18.
        // Fractions are cut off and results below 1 are ignored: 0.9 becomes 0 and counts as no
        // reset date.
        if (m_settings.importDateRecent && std::isfinite(*m_settings.importDateRecent)
            && std::fabs(double(*m_settings.importDateRecent)) < 9.2e18) {
            const qint64 seconds = qint64(std::trunc(double(*m_settings.importDateRecent)));
            if (seconds >= 1)
                reset = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
        }
        // With the newest import on 10 March, lastImport is 9 March. A reset on 12 March then wins
        // and hides both days, while a reset on 1 March leaves 9 March as the threshold.
        if (lastImport && reset)
            return std::max(*lastImport, *reset);
        if (lastImport)
            return *lastImport;
        return reset.value_or(m_now);
    }

    std::optional<QDateTime> dayBeforeNewestImport() const
    {
        if (!m_reader)
            return std::nullopt;
        const EntityDescription &documents = *Schema::shared().entity(kDocumentSchemaEntityName);
        Result<SqlCondition> where = recordCondition(documents, mxPredicateActive());
        if (!where)
            return std::nullopt;
        // Descending order with LIMIT 1 picks the newest day among the active documents. The pk
        // only settles which of several documents of that day is read, and their day is the same.
        Result<QVariant> newest = m_reader->scalar(
            QStringLiteral("SELECT \"importGroupDate\" FROM \"record\" WHERE %1 "
                           "ORDER BY \"importGroupDate\" DESC, \"pk\" ASC LIMIT 1")
                .arg(where.value().sql),
            where.value().bindings);
        if (!newest) {
            logFetchError(newest.error());
            return std::nullopt;
        }
        // Any value that is not a 64-bit integer counts as no import day, without a log entry.
        if (newest.value().typeId() != QMetaType::LongLong)
            return std::nullopt;
        const std::optional<QDateTime> day = dateFromDayNumber(newest.value().toLongLong(), Calendar::current());
        if (!day)
            return std::nullopt;
        // Going back one day makes the list cover two calendar days: for a newest import on 10
        // March, those of 9 and 10 March.
        const QDateTime before = dateByAddingDays(*day, -1, 0, 0);
        return before.isValid() ? std::optional<QDateTime>(before) : std::nullopt;
    }

    const SidebarSettings &m_settings;
    LibraryReader *m_reader;
    QDateTime m_now;
    bool m_showUnconfirmed;
};

std::shared_ptr<MVTreeObject> makeContactNode(const QString &title)
{
    return std::make_shared<MVContactTreeObject>(title);
}

std::shared_ptr<MVTreeObject> makeCategoryNode(const QString &title)
{
    return std::make_shared<MVCategoryTreeObject>(title);
}

std::shared_ptr<MVTreeObject> makeTagNode(const QString &title)
{
    return std::make_shared<MVTagTreeObject>(title);
}

// The static is initialised once, even when builds on several threads arrive together, and is only
// read afterwards. It holds title keys, not translated texts, so recordGroup() looks up the
// translation in every build. The values are positional: two swapped strings would still compile.
const RecordGroup &contactsGroup()
{
    static const RecordGroup group{
        kContactSchemaEntityName,
        QStringLiteral("contacts"),
        QStringLiteral("Contacts"),
        QStringLiteral("ProviderTemplate"),
        kContactsUnassignedUid,
        QStringLiteral("no-provider"),
        makeContactNode,
        [](const std::optional<QString> &uid) -> std::optional<Predicate> {
            // A contact without uid still gets a node, unlike a tag without one; categories do the
            // same.
            return activeAnd(QStringLiteral("contact == %@"), {uid.value_or(QString())});
        },
        activeAnd(QStringLiteral("contact == nil")),
    };
    return group;
}

const RecordGroup &categoriesGroup()
{
    static const RecordGroup group{
        kCategorySchemaEntityName,
        QStringLiteral("categories"),
        QStringLiteral("Categories"),
        QStringLiteral("FolderTemplate"),
        kCategoriesUnassignedUid,
        QStringLiteral("no-category"),
        makeCategoryNode,
        [](const std::optional<QString> &uid) -> std::optional<Predicate> {
            return activeAnd(QStringLiteral("category == %@"), {uid.value_or(QString())});
        },
        activeAnd(QStringLiteral("category == nil")),
    };
    return group;
}

const RecordGroup &tagsGroup()
{
    static const RecordGroup group{
        kTagSchemaEntityName,
        QStringLiteral("tags"),
        QStringLiteral("Tags"),
        QStringLiteral("LabelTemplate"),
        kTagsUnassignedUid,
        QStringLiteral("no-tags"),
        makeTagNode,
        [](const std::optional<QString> &uid) -> std::optional<Predicate> {
            if (!uid || uid->isEmpty())
                return std::nullopt; // a tag without uid has no node
            return activeAnd(mxTagPredicate(*uid));
        },
        activeAnd(mxUntaggedPredicate()),
    };
    return group;
}

} // namespace

// Moving the kept reader out empties the slot, so a second task arriving meanwhile opens its own.
// A missing or unusable store gives nullptr without a log entry.
std::unique_ptr<LibraryReader> MVTreeFactory::takeReader(const std::shared_ptr<Store> &store)
{
    if (!store || !store->isUsable())
        return nullptr;
    {
        std::lock_guard locker(m_readerLock);
        // The kept store is only observed. Once it is gone, lock() gives null, which cannot equal
        // the non-null store asked for, so its reader is not reused.
        if (m_reader && m_readerStore.lock() == store)
            return std::move(m_reader);
        // Closes a reader kept for a different store. The lock ends with this block, so opening a
        // new reader does not hold up other tasks.
        m_reader.reset();
    }
    Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(store->path());
    if (!reader) {
        logFetchError(reader.error());
        return nullptr;
    }
    return std::move(reader).value();
}

void MVTreeFactory::giveBack(std::unique_ptr<LibraryReader> reader, const std::shared_ptr<Store> &store)
{
    if (!reader)
        return;
    std::lock_guard locker(m_readerLock);
    // The first reader returned stays; this one is destroyed with the parameter. After two
    // simultaneous builds, one of their two readers is kept.
    if (m_reader)
        return; // another task's reader is kept already
    m_reader = std::move(reader);
    m_readerStore = store;
}

std::optional<qint64> MVTreeFactory::countBadges(const TreeNodes &nodes)
{
    // Each step gives null when the one before did, so a library that is gone or closing ends in
    // takeReader() returning nullptr. The badge counts are then left as they were.
    const std::shared_ptr<OpenLibrary> library = m_library.lock();
    const std::shared_ptr<Context> moc = library && !library->isClosing() ? library->moc() : nullptr;
    const std::shared_ptr<Store> store = moc ? moc->persistentStoreCoordinator() : nullptr;
    std::unique_ptr<LibraryReader> reader = takeReader(store);
    if (!reader)
        return std::nullopt;
    const qint64 total = countDocuments(dockBadgePredicate(), *reader);
    countNodeBadges(nodes, *reader, m_badgeCounts);
    giveBack(std::move(reader), store);
    return total;
}

TreeNodes MVTreeFactory::generateContent()
{
    log.info(QStringLiteral("generateContent"));
    const std::shared_ptr<OpenLibrary> library = m_library.lock();
    if (!library || library->isClosing())
        return {};
    const std::shared_ptr<Context> moc = library->moc();
    if (!moc)
        return {};
    const std::shared_ptr<MVPrivateManagedObjectContext> context = moc->mxCreatePrivateManagedObjectContext();
    const SidebarSettings settings = SidebarSettings::read(*context);
    const std::shared_ptr<Store> store = moc->persistentStoreCoordinator();
    std::unique_ptr<LibraryReader> reader = takeReader(store);
    const bool showUnconfirmed = UserDefaults::standard().boolValue(QStringLiteral("ShowUnconfirmed"), false);
    // The build borrows the settings and the reader from this function. It must not be used after
    // giveBack(), when another task may already hold the reader.
    const TreeBuild build(settings, reader.get(), m_now(), showUnconfirmed);

    TreeNodes nodes;
    // Passing false for counted leaves All without a badge predicate; Trash and Library Settings
    // are treated likewise.
    nodes.append(build.fixedNode(std::make_shared<MVTreeObject>(lc(QStringLiteral("All"))), QStringLiteral("all"),
                                 QStringLiteral("HomeTemplate"), mxPredicateActive(), false, dateOrder()));
    nodes.append(build.fixedNode(std::make_shared<MVTreeObject>(lc(QStringLiteral("Unconfirmed"))),
                                 QStringLiteral("filter/inbox"), QStringLiteral("UnconfirmedTemplate"),
                                 unconfirmedActivePredicate(), true, createdOrder()));
    if (settings.showPayment) {
        // Lists active documents with an amount but no payment date and no doctype. A gross of 120
        // qualifies, while a gross of 0 or none does not.
        nodes.append(build.fixedNode(
            std::make_shared<MVTreeObject>(lc(QStringLiteral("Not Paid"))), QStringLiteral("filter/notpaid"),
            QStringLiteral("UnpaidTemplate"),
            activeAnd(QStringLiteral("paymentDate == nil AND gross <> nil AND gross <> 0 AND doctype == nil")), true,
            createdOrder()));
    }
    nodes.append(build.fixedNode(std::make_shared<MVStarTreeObject>(lc(QStringLiteral("Starred"))),
                                 QStringLiteral("filter/starred"), QStringLiteral("StarMarkTemplate"),
                                 activeAnd(QStringLiteral("star == TRUE")), true, createdOrder()));
    nodes.append(build.fixedNode(std::make_shared<MVTreeObject>(lc(QStringLiteral("tree.nofile"))),
                                 QStringLiteral("filter/empty"), QStringLiteral("EmptyTemplate"),
                                 activeAnd(QStringLiteral("asset == nil")), true, createdOrder()));
    nodes.append(build.recentImports());
    std::shared_ptr<MVTreeObject> trash =
        build.fixedNode(std::make_shared<MVTrashTreeObject>(lc(QStringLiteral("Trash"))), QStringLiteral("trash"),
                        QStringLiteral("TrashTemplate"), trashPredicate(), false, updatedOrder());
    trash->setTrash(true);
    nodes.append(trash);
    // Has neither predicate nor sort order, because it stands for no set of documents.
    nodes.append(build.fixedNode(std::make_shared<MVTreeObject>(lc(QStringLiteral("Library Settings"))),
                                 QStringLiteral("settings"), QStringLiteral("folder.badge.gearshape"), std::nullopt,
                                 false, std::nullopt));
    nodes.append(addJournal(*context, reader.get(), showUnconfirmed));
    if (settings.showContact)
        nodes.append(build.recordGroup(contactsGroup()));
    if (settings.showCategory)
        nodes.append(build.recordGroup(categoriesGroup()));
    if (settings.showTag)
        nodes.append(build.recordGroup(tagsGroup()));
    // Comes after addJournal(), the last user of the private context.
    context->mxDisconnectFromParent();
    giveBack(std::move(reader), store);
    return nodes;
}

} // namespace kelvara
