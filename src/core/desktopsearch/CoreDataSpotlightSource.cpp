/*
 * Turns the active documents of a library into search records, and its saves into index changes.
 * Pages, single lookups, enumeration and change rounds build a fetch request and hand it to
 * fetchRecords(), which reads attributes in a fixed column order and adds names: contact and
 * category titles from the TitleCache, tag and document-type titles from two member caches that
 * reloadTitleCaches() fills. For a save, changedDocumentIDs() and changedNameIDs() pick uids from
 * the event, documentsNaming() leads from names to the documents carrying them, and changes()
 * makes upserts and removals from document uids.
 */
#include "core/desktopsearch/CoreDataSpotlightSource.h"

#include "core/foundation/json/BoolMapJson.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTypeSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagSchema.h"
#include "core/model/TitleCache.h"
#include "core/sync/ProjectionAssetRef.h"

namespace kelvara {

namespace {

// The document attributes a record is made of, in this order.
enum Column {
    // These are positions in the rows that recordKeys() asks for, so a new attribute needs an
    // entry at the same place in both lists. The last enumerator is no column but the number of
    // them, 20, which fetchRecords() expects as the row size.
    cUid, cTitle, cName, cNotes, cContent, cReference, cIban, cGross, cAmount, cCurrency, cDate, cPaymentDate,
    cUpdated, cAsset, cStar, cCredit, cDoctype, cTagsJson, cContact, cCategory, cColumnCount
};
const QStringList &recordKeys()
{
    // The order is that of Column: "uid" is 0, "gross" 7, "category" 19. Two entries swapped here
    // would put one attribute's value into another's field without any error.
    static const QStringList keys{
        QStringLiteral("uid"), QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("notes"),
        QStringLiteral("content"), QStringLiteral("reference"), QStringLiteral("iban"), QStringLiteral("gross"),
        QStringLiteral("amount"), QStringLiteral("currencyCode"), QStringLiteral("date"),
        QStringLiteral("paymentDate"), QStringLiteral("dateUpdated"), QStringLiteral("asset"),
        QStringLiteral("star"), QStringLiteral("credit"), QStringLiteral("doctype"), QStringLiteral("tagsJson"),
        QStringLiteral("contact"), QStringLiteral("category")};
    return keys;
}

std::optional<QString> textValue(const QVariant &value)
{
    // Checked by kind because toString() would also turn a number or a date into text; a value of
    // another kind counts as missing.
    if (variantKind(value) != VariantKind::Text)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> integerValue(const QVariant &value)
{
    const std::optional<double> number = jsonNumberValue(value);
    if (!number)
        return std::nullopt;
    // The conversion drops any fraction towards zero: 19723.9 becomes 19723.
    return qint64(*number);
}

bool flagValue(const QVariant &value)
{
    // A flag may arrive as a Boolean or as a number, where anything but 0 is true. A value that is
    // neither, a missing one included, reads as false.
    if (variantKind(value) == VariantKind::Bool)
        return value.toBool();
    const std::optional<double> number = jsonNumberValue(value);
    return number && *number != 0;
}

std::optional<double> secondsValue(const QVariant &value)
{
    if (variantKind(value) != VariantKind::Date)
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    // Dividing by a floating-point number keeps the milliseconds: 1500 becomes 1.5.
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

FetchRequest activeDocuments()
{
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = mxPredicateActive();
    return request;
}

} // namespace

CoreDataSpotlightSource::CoreDataSpotlightSource(std::weak_ptr<Library> library, QString workspaceId)
    : m_library(std::move(library)), m_workspaceId(std::move(workspaceId))
{
}

std::shared_ptr<Context> CoreDataSpotlightSource::context() const
{
    // The weak reference is locked anew on every call, so this object does not keep the library
    // alive. Callers hold the returned pointer while they work and must test it for null.
    const std::shared_ptr<Library> library = m_library.lock();
    return library ? library->moc() : nullptr;
}

QString CoreDataSpotlightSource::cursorToken()
{
    const std::shared_ptr<Context> moc = context();
    if (!moc)
        return QStringLiteral("unavailable");
    // The count shows documents coming and going, but an edit leaves it as it was; the newest
    // update date is there for that case.
    const qint64 count = mxCount(*moc, DocumentSchema::entityDescription().name(), mxPredicateActive());
    FetchRequest newest = activeDocuments();
    newest.sortDescriptors = {SortDescriptor{QStringLiteral("dateUpdated"), false}};
    newest.fetchLimit = 1;
    // Stays 0 when the fetch fails, gives no row or the row holds no valid date. Otherwise whole
    // seconds are kept: three documents, the newest updated at 1700000000.9, give "3:1700000000".
    qint64 newestSeconds = 0;
    const Result<std::vector<FetchedValues>> rows = moc->fetchValues(newest, {QStringLiteral("dateUpdated")});
    if (rows.ok() && !rows.value().empty() && !rows.value().front().values.empty()) {
        if (const std::optional<double> seconds = secondsValue(rows.value().front().values.front()))
            newestSeconds = qint64(*seconds);
    }
    return QStringLiteral("%1:%2").arg(count).arg(newestSeconds);
}

qint64 CoreDataSpotlightSource::recordCount()
{
    const std::shared_ptr<Context> moc = context();
    return moc ? mxCount(*moc, DocumentSchema::entityDescription().name(), mxPredicateActive()) : 0;
}

QList<SpotlightRecord> CoreDataSpotlightSource::recordsPage(qint64 offset, qint64 limit)
{
    const std::shared_ptr<Context> moc = context();
    // The request stores the offset as an int, so a larger one would be cut to a wrong position by
    // the cast below; it gets an empty page instead.
    if (!moc || limit <= 0 || offset < 0 || offset > std::numeric_limits<int>::max())
        return {};
    if (offset == 0)
        reloadTitleCaches(*moc);
    FetchRequest request = activeDocuments();
    // Pages are separate queries. Without a fixed order an offset would not mean the same place in
    // each, and documents could be repeated or left out.
    request.sortDescriptors = {SortDescriptor{QStringLiteral("uid"), true}};
    request.fetchOffset = int(offset);
    // Capped rather than refused: a limit beyond the int range just asks for as many as an int can
    // express.
    request.fetchLimit = int(std::min<qint64>(limit, std::numeric_limits<int>::max()));
    return fetchRecords(*moc, request);
}

std::optional<SpotlightRecord> CoreDataSpotlightSource::record(const QString &documentId)
{
    const std::shared_ptr<Context> moc = context();
    if (!moc || documentId.isEmpty())
        return std::nullopt;
    // The condition sits in the query, so a document that exists but is deleted or archived is
    // answered like an unknown uid.
    const Result<Predicate> byUid = Predicate::fromFormat(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND uid = %@"), {documentId});
    if (!byUid.ok())
        return std::nullopt;
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = byUid.value();
    request.fetchLimit = 1;
    const QList<SpotlightRecord> found = fetchRecords(*moc, request);
    if (found.isEmpty())
        return std::nullopt;
    return found.front();
}

void CoreDataSpotlightSource::enumerateRecords(const std::function<void(const SpotlightRecord &)> &body)
{
    const std::shared_ptr<Context> moc = context();
    if (!moc)
        return;
    reloadTitleCaches(*moc);
    constexpr int kBatch = 200;
    for (int offset = 0;; offset += kBatch) {
        FetchRequest request = activeDocuments();
        request.sortDescriptors = {SortDescriptor{QStringLiteral("uid"), true}};
        request.fetchOffset = offset;
        request.fetchLimit = kBatch;
        const QList<SpotlightRecord> batch = fetchRecords(*moc, request);
        for (const SpotlightRecord &record : batch)
            body(record);
        // A batch with fewer than 200 records ends the loop: 450 records are read at offsets 0,
        // 200 and 400, while exactly 400 need a third fetch that comes back empty.
        if (batch.size() < kBatch)
            return;
    }
}

QList<SpotlightRecord> CoreDataSpotlightSource::fetchRecords(Context &moc, const FetchRequest &request)
{
    const Result<std::vector<FetchedValues>> rows = moc.fetchValues(request, recordKeys());
    if (!rows.ok()) {
        log.warning(QStringLiteral("CoreData Error during fetch(setupBlock): %1").arg(rows.error().message));
        return {};
    }
    // record() and changes() can be called before any pass has filled the caches; without this
    // their records would lack tag and document-type names.
    if (m_tagTitles.isEmpty())
        reloadTitleCaches(moc);
    const std::shared_ptr<TitleCache> titles = TitleCache::forContext(moc);
    // The name cache and the localized words are fetched once here and shared by the rows of this
    // request.
    const SpotlightDocumentWords words = SpotlightDocumentWords::localized();
    QList<SpotlightRecord> records;
    for (const FetchedValues &row : rows.value()) {
        // Column values are used as indexes below, so a row of another size must not get past this
        // line.
        if (row.values.size() != size_t(cColumnCount))
            continue;
        const auto &v = row.values;
        // The uid becomes the record's id, by which changes() finds it again; a row without one
        // cannot be indexed.
        const std::optional<QString> uid = textValue(v[cUid]);
        if (!uid)
            continue;
        SpotlightDocumentValues values;
        values.id = *uid;
        values.title = textValue(v[cTitle]);
        values.fileName = textValue(v[cName]);
        values.notes = textValue(v[cNotes]);
        values.text = textValue(v[cContent]);
        values.reference = textValue(v[cReference]);
        values.iban = textValue(v[cIban]);
        values.gross = jsonNumberValue(v[cGross]);
        values.amount = jsonNumberValue(v[cAmount]);
        values.currency = textValue(v[cCurrency]);
        values.dayNumber = integerValue(v[cDate]);
        values.paymentDayNumber = integerValue(v[cPaymentDate]);
        values.updated = secondsValue(v[cUpdated]);
        // The type is taken from the asset reference; an asset value that does not parse leaves it
        // unset.
        if (const std::optional<ProjectionAssetRef> asset = ProjectionAssetRef::fromAssetUrl(textValue(v[cAsset])))
            values.mimeType = asset->type;
        values.isStarred = flagValue(v[cStar]);
        values.isCredit = flagValue(v[cCredit]);
        const std::optional<QString> doctype = textValue(v[cDoctype]);
        // Tells that the document names a type, even when that type's title is not in the cache
        // and the name below stays unset.
        values.hasDocumentType = doctype.has_value();

        SpotlightDocumentNames names;
        if (const std::optional<QString> contact = textValue(v[cContact]); contact && !contact->isEmpty())
            names.contact = titles->title(TitleCache::Kind::contact, *contact, moc);
        if (const std::optional<QString> category = textValue(v[cCategory]); category && !category->isEmpty())
            names.category = titles->title(TitleCache::Kind::category, *category, moc);
        // The caches leave out deleted types and tags. Testing first keeps the name unset, where
        // value() alone would give an empty text.
        if (doctype && m_doctypeTitles.contains(*doctype))
            names.doctype = m_doctypeTitles.value(*doctype);
        // The keys of this map are tag uids. With "a" and "b" set and a title known for "a" alone,
        // the record gets one tag name.
        for (const QString &tag : boolMapKeys(textValue(v[cTagsJson]))) {
            if (m_tagTitles.contains(tag))
                names.tags.append(m_tagTitles.value(tag));
        }
        records.append(makeSpotlightRecord(values, names, words));
    }
    return records;
}

void CoreDataSpotlightSource::reloadTitleCaches(Context &moc)
{
    // Built apart and then moved over the old cache, so the titles of tags deleted since the last
    // load disappear instead of lingering.
    QHash<QString, QString> tags;
    for (TagSchema *tag : mxFetchRecords<TagSchema>(moc, mxPredicateNotDeleted())) {
        const std::optional<QString> uid = tag->uid();
        const std::optional<QString> title = tag->title();
        if (uid && title)
            tags.insert(*uid, *title);
    }
    m_tagTitles = std::move(tags);
    QHash<QString, QString> doctypes;
    for (DocumentTypeSchema *doctype : mxFetchRecords<DocumentTypeSchema>(moc, mxPredicateNotDeleted())) {
        const std::optional<QString> uid = doctype->uid();
        const std::optional<QString> title = doctype->title();
        if (uid && title)
            doctypes.insert(*uid, *title);
    }
    m_doctypeTitles = std::move(doctypes);
}

QStringList CoreDataSpotlightSource::changedDocumentIDs(const SaveEvent &event)
{
    const QString documentEntity = DocumentSchema::entityDescription().name();
    QStringList ids;
    // Deletions are taken along with the rest because changes() works from uids: one that no
    // longer belongs to an active document becomes a removal there.
    for (const QList<RecordChange> *changes : {&event.inserted, &event.updated, &event.deleted}) {
        for (const RecordChange &change : *changes) {
            if (change.entityName == documentEntity && !change.uid.isEmpty())
                ids.append(change.uid);
        }
    }
    return ids;
}

QStringList CoreDataSpotlightSource::changedNameIDs(const SaveEvent &event)
{
    const QString contactEntity = ContactSchema::entityDescription().name();
    const QString categoryEntity = CategorySchema::entityDescription().name();
    const auto names = [&](const RecordChange &change) {
        return (change.entityName == contactEntity || change.entityName == categoryEntity) && !change.uid.isEmpty();
    };
    QStringList ids;
    // A contact or category that is new or gone for good changes what its documents show, whatever
    // its values are.
    for (const QList<RecordChange> *changes : {&event.inserted, &event.deleted}) {
        for (const RecordChange &change : *changes) {
            if (names(change))
                ids.append(change.uid);
        }
    }
    // An update counts only when it touches the title or the soft deletion. Other edits to a
    // contact leave the records' names alone, and reporting them would index its documents again
    // for nothing.
    for (const RecordChange &change : event.updated) {
        if (names(change)
            && (change.changedValues.contains(QStringLiteral("title"))
                || change.changedValues.contains(QStringLiteral("deleted_"))))
            ids.append(change.uid);
    }
    return ids;
}

QStringList CoreDataSpotlightSource::documentsNaming(const QStringList &nameIds)
{
    const std::shared_ptr<Context> moc = context();
    if (!moc || nameIds.isEmpty())
        return {};
    // Contact and category uids arrive mixed in one list, so the same list is tested against both
    // attributes and passed once for each placeholder.
    const Result<Predicate> naming = mxActivePredicate(QStringLiteral("contact IN %@ OR category IN %@"),
                                                       {QVariant(nameIds), QVariant(nameIds)});
    if (!naming.ok())
        return {};
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = naming.value();
    const Result<std::vector<FetchedValues>> rows = moc->fetchValues(request, {QStringLiteral("uid")});
    if (!rows.ok()) {
        log.warning(QStringLiteral("CoreData Error during fetch(setupBlock): %1").arg(rows.error().message));
        return {};
    }
    QStringList ids;
    for (const FetchedValues &row : rows.value()) {
        if (const std::optional<QString> uid = row.values.empty() ? std::nullopt : textValue(row.values.front()))
            ids.append(*uid);
    }
    return ids;
}

QList<SpotlightChange> CoreDataSpotlightSource::changes(const QStringList &ids)
{
    const std::shared_ptr<Context> moc = context();
    if (!moc)
        return {};
    // The active documents among the uids, a few hundred per fetch (a page
    // of a large round costs a handful of queries, not one per document).
    constexpr qsizetype kUidsPerFetch = 250;
    QHash<QString, SpotlightRecord> active;
    // mid() shortens the last slice by itself: 600 uids are fetched as 250, 250 and 100.
    for (qsizetype start = 0; start < ids.size(); start += kUidsPerFetch) {
        const QStringList some = ids.mid(start, kUidsPerFetch);
        const Result<Predicate> byUids = Predicate::fromFormat(
            QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND uid IN %@"), {QVariant(some)});
        if (!byUids.ok())
            continue;
        FetchRequest request = DocumentSchema::fetchRequest();
        request.predicate = byUids.value();
        for (SpotlightRecord &found : fetchRecords(*moc, request)) {
            // Should several documents share a uid, the first one fetched is kept.
            if (!active.contains(found.id))
                active.insert(found.id, std::move(found));
        }
    }
    QList<SpotlightChange> changes;
    changes.reserve(ids.size());
    // Walks the given uids rather than the fetched records, which keeps the caller's order and
    // gives repeated uids a change each. For "a", "b" with "b" archived, the result is an upsert
    // of "a" and a removal of "b".
    for (const QString &id : ids) {
        const auto found = active.constFind(id);
        if (found != active.constEnd())
            changes.append(SpotlightChange::upsert(*found));
        else
            changes.append(SpotlightChange::remove(id));
    }
    return changes;
}

} // namespace kelvara
