/*
 * Gives records their insert defaults, deleted and archived flags, key-checked writes, sync
 * history and lookups. The flag helpers read absent as false, and registerComputedKeys() publishes
 * them with the stored attributes they depend on. Sync history is kept as JSON bytes in one
 * attribute, which both the QVariantMap and the SyncHistoryMap accessors read and write. The
 * lookups in detail take an entity description, build a predicate and share fetchFirst(), which
 * runs on the context through performAndWait() and reports failure as nullptr.
 */
#include "core/model/BaseSchema.h"

#include "core/model/ComputedKeys.h"

#include "core/foundation/types/Identifiers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/StandardPredicates.h"
#include "core/foundation/text/TextHelpers.h"

#include <QDateTime>
#include <QTimeZone>

namespace kelvara {

// --- Insert defaults, flags ---------------------------------------------------------

void BaseSchema::awakeFromInsert()
{
    setPrimitiveValue(Index::uid, mxUUID());
    setPrimitiveValue(Index::dateCreated, QDateTime::currentDateTimeUtc());
    // The epoch rather than now, so a new record's update date lies before its creation date until
    // something sets it.
    setPrimitiveValue(Index::dateUpdated, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    setPrimitiveValue(Index::deleted_, false);
    setPrimitiveValue(Index::archived, false);
    setPrimitiveValue(Index::title, QString(QLatin1String("")));
}

bool BaseSchema::mxIsDeleted() const
{
    return deleted_().value_or(false);
}

// Moves both flags together. Undeleting therefore also unarchives: a record archived before it was
// deleted comes back with archived false.
void BaseSchema::setMxIsDeleted(bool deleted)
{
    Context *context = managedObjectContext();
    context->performAndWait([this, deleted] {
        setArchived(deleted);
        setDeleted_(deleted);
    });
}

bool BaseSchema::mxIsArchived() const
{
    return archived().value_or(false);
}

// Leaves the deleted flag alone, so unarchiving a deleted record does not make it active.
void BaseSchema::setMxIsArchived(bool isArchived)
{
    setArchived(isArchived);
}

// Reads both flags in one block on the context, so they belong to the same moment there.
bool BaseSchema::mxIsActive() const
{
    return managedObjectContext()->performAndWait([this] { return !mxIsDeleted() && !mxIsArchived(); });
}

void BaseSchema::registerComputedKeys()
{
    const QString &entity = kBaseSchemaEntityName;
    const auto base = [](const Record &record) -> const BaseSchema & { return static_cast<const BaseSchema &>(record); };
    // The last argument names the stored attributes the getter reads; keep the two in step when a
    // getter changes. The cast in `base` requires records of a BaseSchema entity.
    ComputedKeys::add(entity, QStringLiteral("mxIsDeleted"), [base](const Record &r) { return QVariant(base(r).mxIsDeleted()); },
                      {QStringLiteral("deleted_")});
    ComputedKeys::add(entity, QStringLiteral("mxIsArchived"), [base](const Record &r) { return QVariant(base(r).mxIsArchived()); },
                      {QStringLiteral("archived")});
    ComputedKeys::add(entity, QStringLiteral("mxIsActive"), [base](const Record &r) { return QVariant(base(r).mxIsActive()); },
                      {QStringLiteral("deleted_"), QStringLiteral("archived")});
}

// --- Guarded writes -------------------------------------------------------------------

namespace {

void logUnsupportedKey(const QString &key, const QString &entityName)
{
    log.warning(QStringLiteral("Warning: Key '") % key % QStringLiteral("' is not supported by entity '") % entityName
                % u'\'');
}

} // namespace

// A key the entity lacks is logged and dropped, so callers may pass keys from outside; the caller
// gets no sign that nothing was written.
void BaseSchema::mxSetValue(const QVariant &newValue, const QString &key)
{
    const int index = entity().indexOf(key);
    if (index < 0) {
        logUnsupportedKey(key, entityName());
        return;
    }
    setValue(index, newValue);
}

void BaseSchema::mxSetPrimitiveValue(const QVariant &newValue, const QString &key)
{
    const int index = entity().indexOf(key);
    if (index < 0) {
        logUnsupportedKey(key, entityName());
        return;
    }
    setPrimitiveValue(index, newValue);
}

// --- Sync history -----------------------------------------------------------------------

QVariantMap BaseSchema::syncHistory() const
{
    // Absent, unparsable and non-map content all give an empty map, so a caller cannot tell them
    // apart; the last two leave a warning.
    const std::optional<QByteArray> stored = syncHistory_();
    if (!stored)
        return {};
    JsonReader::Options options;
    options.allowFragments = false;
    options.json5 = false;
    Result<QVariant> parsed = JsonReader(options).read(*stored);
    if (!parsed) {
        log.warning(QStringLiteral("Error syncHistory.get: ") % parsed.error().message);
        return {};
    }
    // Well-formed JSON may still be an array, such as [1, 2], which has no keys to return.
    if (variantKind(parsed.value()) != VariantKind::Map) {
        log.warning(QStringLiteral("syncHistory.get: expected [String: Any], got ") % objectDescription(parsed.value()));
        return {};
    }
    return parsed.value().toMap();
}

void BaseSchema::setSyncHistory(const QVariantMap &history)
{
    std::optional<QByteArray> text = toJsonData(history);
    if (!text) {
        // Returns before the write, so a history that cannot be encoded leaves the stored one in
        // place.
        log.warning(QStringLiteral("Error syncHistory.set: ") % objectDescription(history)
                    % QStringLiteral(" holds a value that JSON cannot represent"));
        return;
    }
    setPrimitiveValue(Index::syncHistory_, std::move(*text));
}

SyncHistoryMap BaseSchema::syncHistoryMap() const
{
    const std::optional<QByteArray> stored = syncHistory_();
    if (!stored)
        return {};
    // Tries the compact form first. Anything it does not accept goes through syncHistory(), with
    // that method's warnings and its empty map on failure.
    if (std::optional<SyncHistoryMap> compact = SyncHistoryMap::fromCompactJson(*stored))
        return std::move(*compact);
    return SyncHistoryMap(syncHistory());
}

void BaseSchema::setSyncHistoryMap(const SyncHistoryMap &history)
{
    std::optional<QByteArray> text = history.toJson();
    if (!text) {
        log.warning(QStringLiteral("Error syncHistory.set: ") % objectDescription(history.toVariantMap())
                    % QStringLiteral(" holds a value that JSON cannot represent"));
        return;
    }
    setPrimitiveValue(Index::syncHistory_, std::move(*text));
}

// --- Lookups --------------------------------------------------------------------------------

BaseSchema *BaseSchema::mxGetAnyRecord(Context *moc, const std::optional<QString> &uid)
{
    // The cast holds because fetchFirst() returns only records whose entity is a kind of the one
    // asked for.
    return static_cast<BaseSchema *>(detail::getRecord(moc, BaseSchema::entityDescription(), uid, true));
}

namespace detail {

namespace {

bool canLookUp(Context *moc)
{
    // The order matters: the null check must come before the two calls on the context.
    return moc && moc->persistentStoreCoordinator() && !moc->mxTearingDown();
}

Record *fetchFirst(Context *moc, const EntityDescription &entity, const Predicate &predicate)
{
    return moc->performAndWait([&]() -> Record * {
        FetchRequest request = FetchRequest::forEntity(entity.name());
        request.predicate = predicate;
        // One row is enough, but the request sets no sort order, so with several matches callers
        // must not rely on which one they get.
        request.fetchLimit = 1;
        Result<QList<Record *>> records = moc->execute(request);
        if (!records || records.value().isEmpty())
            return nullptr;
        Record *first = records.value().constFirst();
        // Only this one row is checked; if it is of another kind the result is nullptr, with no
        // second try.
        return first->entity().isKindOf(entity) ? first : nullptr;
    });
}

} // namespace

// Does not look for an existing record with the same uid; a caller that wants get-or-create must
// call getRecord() first.
Record *createRecord(Context *moc, const EntityDescription &entity, const std::optional<QString> &uid,
                     const std::optional<QString> &title, const std::optional<QString> &via)
{
    Q_ASSERT_X(moc, "mxCreateRecord", "no context");
    // Q_ASSERT_X vanishes in release builds, where this check takes over.
    if (!moc)
        return nullptr;
    return moc->performAndWait([&]() -> Record * {
        auto *record = static_cast<BaseSchema *>(moc->insertNewObject(entity));
        if (!record)
            return nullptr;
        // Only an absent uid is replaced by a new one; an empty string that is present is stored
        // as given.
        record->setUid(uid ? *uid : mxUUID());
        if (title)
            record->setTitle(*title);
        if (via)
            record->setVia(*via);
        return record;
    });
}

Record *getRecord(Context *moc, const EntityDescription &entity, const std::optional<QString> &uid, bool includeDeleted)
{
    // An absent uid finds nothing; it does not match records without a uid.
    if (!uid || !canLookUp(moc))
        return nullptr;
    const Predicate byUid = Predicate::compare(QStringLiteral("uid"), Predicate::Operator::equal, *uid);
    return fetchFirst(moc, entity, includeDeleted ? byUid : Predicate::andPredicate({mxPredicateNotDeleted(), byUid}));
}

Record *getRecordByTitle(Context *moc, const EntityDescription &entity, const std::optional<QString> &title)
{
    if (!title || !canLookUp(moc))
        return nullptr;
    const QString cleaned = mxCollapsingWhitespace(*title);
    // A blank title must not match the records whose title is still the empty insert default.
    if (cleaned.isEmpty())
        return nullptr;
    // Case and accents are ignored, so "Café" also finds "cafe". Deleted records are left out,
    // unlike in getRecord() with includeDeleted.
    Predicate::Options foldBoth;
    foldBoth.caseInsensitive = true;
    foldBoth.diacriticInsensitive = true;
    const Predicate byTitle = Predicate::compare(QStringLiteral("title"), Predicate::Operator::equal, cleaned, foldBoth);
    return fetchFirst(moc, entity, Predicate::andPredicate({mxPredicateNotDeleted(), byTitle}));
}

} // namespace detail

} // namespace kelvara
