/*
 * Applies one change line from another client to the record it names. applySingleChange() finds or
 * makes the record, then takes the line field by field: the cached field rule classifies the name,
 * the conflict rule decides whether the change wins, fieldValue() converts the value and
 * writeField() stores it. Nested maps are decided entry by entry in applyNestedMap(). The history
 * is worked on as a local copy and stored once after the loop. Lines share the entity, history and
 * tax value caches; a "taxvalue" line has to come before the document line that refers to it.
 */
#include "core/sync/SyncApply.h"

#include "core/foundation/json/BoolMapJson.h"
#include "core/foundation/data/DataHelpers.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/sync/EntityCache.h"
#include "core/model/EntityClasses.h"
#include "core/sync/FieldConflictRule.h"
#include "core/sync/JsonMergePatch.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/text/MXStringMapper.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/sync/MxSyncManager.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/sync/SyncChange.h"
#include "core/sync/SyncFieldMap.h"
#include "core/model/TaxDetails.h"
#include "core/foundation/decimal/TaxRate.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringBuilder>

#include <algorithm>

namespace kelvara {

namespace {

// These are local field names: they are compared after mapFieldRead has translated the name a
// change carries.
const QString kTagsKey = QStringLiteral("tagsJson");
const QString kTaxDetailsKey = QStringLiteral("taxDetailsJson");
const QString kTaxRatesKey = QStringLiteral("sTaxRatesJson");
const QString kDeletedKey = QStringLiteral("deleted_");

// Fields a change may carry that are never written by another client.
bool isNeverApplied(const QString &key)
{
    static const QSet<QString> keys{
        QStringLiteral("busy"),  QStringLiteral("source"),      QStringLiteral("assetExtraction"),
        QStringLiteral("banks"), QStringLiteral("dateCreated"), QStringLiteral("dateUpdated"),
        QStringLiteral("bank"),
    };
    return key.startsWith(u'_') || keys.contains(key);
}

// Fields that only get a history entry (they name records of other kinds).
bool isHistoryOnly(const QString &key)
{
    return key == QLatin1String("documents") || key == QLatin1String("document");
}

// Fields that fieldValue() converts with exactDecimal(), so amounts reach the record as Decimal
// and not as double. A field missing from this set would be passed on in whatever number kind the
// JSON reader chose.
bool isDecimalField(const QString &key)
{
    static const QSet<QString> keys{
        QStringLiteral("gross"),    QStringLiteral("amount"),    QStringLiteral("tax"),
        QStringLiteral("net"),      QStringLiteral("price"),     QStringLiteral("total"),
        QStringLiteral("discount"), QStringLiteral("taxAmount"), QStringLiteral("percent"),
        QStringLiteral("taxPercent"), QStringLiteral("exchangeRate"),
    };
    return keys.contains(key);
}

// Dates kept as whole numbers: fieldValue() passes them through intValue() and writes a qint64, or
// writes nothing when that gives no number.
bool isDayNumberField(const QString &key)
{
    static const QSet<QString> keys{
        QStringLiteral("date"),           QStringLiteral("paymentDate"), QStringLiteral("exchangeRateDate"),
        QStringLiteral("importGroupDate"), QStringLiteral("dueDate"),
    };
    return keys.contains(key);
}

// Null and absent count alike, so either one clears an ordinary field in fieldValue().
bool isJsonNull(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Null || kind == VariantKind::Absent;
}

bool isJsonNumber(const QVariant &value)
{
    return isJsonNumberKind(variantKind(value));
}

// Strict, unlike isTagPresent(): the number 1 does not count as true here.
bool isJsonTrue(const QVariant &value)
{
    return variantKind(value) == VariantKind::Bool && value.toBool();
}

// A tag map's member names a tag when it is true, or the number 1 that
// earlier conversions of libraries wrote (and that other devices' files may
// still hold), as the stored tag maps read it (BoolMapJson.h).
bool isTagPresent(const QVariant &value)
{
    return boolMapMember(value).value_or(false);
}

std::optional<QString> textOf(const QVariant &value)
{
    if (variantKind(value) != VariantKind::Text)
        return std::nullopt;
    return value.toString();
}

// The exact decimal of a change value that doubleValue() accepts: integers
// and decimals as they are, a plain decimal text through its own digits, a
// double (or a text with an exponent) through the double's shortest
// round-trip digits, so 12.5 stays 12.5 and 0.1 never turns into
// 0.1000000000000000055...
std::optional<Decimal> exactDecimal(const QVariant &value)
{
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when VariantKind gains one. Decimals and integers return at once and never pass through a
    // double, which could not hold every 64-bit integer exactly.
    switch (variantKind(value)) {
    case VariantKind::Decimal: {
        const Decimal decimal = value.value<Decimal>();
        return decimal.isNaN() ? std::nullopt : std::optional<Decimal>(decimal);
    }
    case VariantKind::Integer:
        return Decimal(value.toLongLong());
    case VariantKind::Unsigned:
        return Decimal(value.toULongLong());
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Double:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // doubleValue() is the gate for the remaining kinds: what it refuses has no decimal either,
    // and the text branch below sees only text it has accepted.
    const std::optional<double> number = doubleValue(value);
    if (!number)
        return std::nullopt;
    if (variantKind(value) == VariantKind::Text) {
        // Matches "12", "12.", "12.5" and ".5", with or without a sign. "1e3" does not match and
        // takes the way through the double below.
        static const QRegularExpression plain(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)$"));
        QString text = value.toString();
        while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
        // " +12.50 " is trimmed to "+12.50", matches, loses its plus sign and is read as "12.50"
        // from its own digits. If no decimal comes of the digits, control falls through to the
        // double.
        if (plain.match(text).hasMatch()) {
            if (text.startsWith(u'+'))
                text.remove(0, 1);
            if (const std::optional<Decimal> decimal = Decimal::fromString(text); decimal && !decimal->isNaN())
                return decimal;
        }
    }
    // A double beyond every decimal (1e300) is no amount.
    const Decimal decimal = Decimal::fromDouble(*number);
    return decimal.isNaN() ? std::nullopt : std::optional<Decimal>(decimal);
}

bool isJsonAttribute(const QString &key)
{
    return key.endsWith(QLatin1String("Json"));
}

// A key the entity does not have gives a null description and counts as no data attribute, so its
// text is not decoded as base64.
bool isDataAttribute(const BaseSchema &record, const QString &key)
{
    const AttributeDescription *attribute = record.entity().attribute(key);
    return attribute && attribute->kind == AttributeKind::data;
}

// A value as an attribute takes it: JSON arrays of the attributes kept as
// JSON ("...Json") become their text.
QVariant attributeValue(const QString &key, const QVariant &value)
{
    // Only lists are turned into text here. Objects for an attribute the entity has were already
    // merged by fieldValue(); one for an unknown attribute passes through unchanged.
    if (isJsonAttribute(key) && variantKind(value) == VariantKind::List)
        return MxJSONEncoder{}.encodeToString(value);
    return value;
}

// A JSON attribute's object arrives as the merge patch from the writer's
// old object to its new one (the whole object when it had none): merged
// into the object held here, as JSON text.
QString mergedJsonAttribute(const BaseSchema &record, const QString &key, const QVariantMap &patch)
{
    // Held {"a":1,"b":2} with the patch {"b":3} becomes {"a":1,"b":3}: members the patch does not
    // mention survive, which overwriting the attribute with the patch would lose.
    const std::optional<QVariantMap> held = jsonAttributeObject(record.valueForKey(key));
    return MxJSONEncoder{}.encodeToString(jsonMergeApply(held, patch));
}

} // namespace

void SyncPendingHistories::writeAll()
{
    // The keys are record pointers, so a record noted by storeHistory() must still exist when this
    // runs. Until then the record itself carries its old history map. Clearing afterwards makes a
    // second call without new notes do nothing.
    for (auto it = m_histories.cbegin(); it != m_histories.cend(); ++it)
        it.key()->setSyncHistoryMap(it.value());
    m_histories.clear();
}

SyncChangeApplier SyncChangeApplier::forManager(MxSyncManager &manager, SyncReadLoopState &state,
                                                SyncDuplicateCache *duplicateCache,
                                                SyncPendingHistories *pendingHistories)
{
    // The last two parts may be null: writeField() then leaves duplicates alone, and
    // storeHistory() writes the history straight to the record.
    return SyncChangeApplier(Parts{state.entityCaches, manager.historyCache(), manager.mapKind(),
                                   manager.mapFieldRead(), manager.config().localClientId, manager.freshBuild(),
                                   state.syncRound, duplicateCache, pendingHistories});
}

// Maps and classifies a name once and answers later lines from m_fieldRules, so the mapping must
// stay the same for the applier's lifetime. The reference points into that container; do not hold
// it across another call, which may insert.
const SyncChangeApplier::FieldRule &SyncChangeApplier::fieldRule(const QString &name)
{
    const auto found = m_fieldRules.constFind(name);
    if (found != m_fieldRules.cend())
        return *found;
    FieldRule rule;
    rule.key = m_parts.mapFieldRead.extToInt(name);
    rule.neverApplied = isNeverApplied(rule.key);
    rule.nestedMap = isSyncNestedMapField(rule.key);
    rule.historyOnly = isHistoryOnly(rule.key);
    // Both the translated name and the name as sent are looked up, so a flag is recognised under
    // either.
    rule.flag = syncFlagKeys().contains(rule.key) || syncFlagKeys().contains(name);
    rule.decimal = isDecimalField(rule.key);
    rule.dayNumber = isDayNumberField(rule.key);
    rule.jsonAttribute = isJsonAttribute(rule.key);
    return *m_fieldRules.insert(name, rule);
}

// Answers null when the line has to be passed over, otherwise the record, with `typeName` set for
// the caller's messages. A cached record wins, then in a fresh build one the database already has,
// and a new one is inserted last.
BaseSchema *SyncChangeApplier::findOrCreateRecord(const SyncChangeLine &change, const QString &uid, Context *moc,
                                                  QString &typeName)
{
    BaseSchema *record = m_parts.entityCache.cachedEntity(uid, moc);
    const std::optional<QString> &kind = change.kind();
    // Without a kind there is no entity to insert, so such a line can change an existing record
    // but not make one.
    if (!kind) {
        if (!record) {
            log.warning(QStringLiteral("Could not create object for ") % QStringLiteral("unknown")
                        % QStringLiteral(" with id=") % uid);
            return nullptr;
        }
        typeName = record->entityName();
        return record;
    }
    typeName = m_parts.mapKind.extToInt(*kind);
    if (record)
        return record; // whatever its entity: the kind is not compared
    // A kind this version does not know (written by a newer one) is refused
    // like any name that is no entity, rather than inserted.
    if (!typeName.endsWith(QLatin1String("Schema")) || !Schema::shared().entity(typeName)
        || typeName == kBaseSchemaEntityName) {
        log.warning(QStringLiteral("Could not create object for ") % typeName % QStringLiteral(" with id=") % uid);
        return nullptr;
    }
    // Outside a fresh build cachedEntity() has just asked the database for
    // this uid; a fresh build asks its uid set, loaded once per round.
    if (m_parts.freshBuild && m_parts.entityCache.uidExistsInDatabase(uid, moc)) {
        // This may still find nothing, in which case the insert below goes ahead.
        record = BaseSchema::mxGetAnyRecord(moc, uid);
        if (record) {
            log.warning(QStringLiteral("#sync #read Object already exists for ") % typeName
                        % QStringLiteral(" with id=") % uid % QStringLiteral(", reusing"));
        }
    }
    if (!record) {
        record = dynamic_cast<BaseSchema *>(moc->insertNewObject(typeName));
        if (!record)
            return nullptr;
        record->mxSetPrimitiveValue(uid, QStringLiteral("uid"));
    }
    // Reused and inserted records are both entered. Without this, a later line for the same uid in
    // a fresh build could insert a second record, since the uid set consulted above is loaded once
    // per round.
    m_parts.entityCache.entityCache.insert(uid, record);
    return record;
}

bool SyncChangeApplier::applySingleChange(const QVariantMap &change, const QString &uid, qint64 vtRemote,
                                          qint64 transactionTimestamp, const QString &remoteClientId, Context *moc,
                                          SyncTaxValueCache &taxValueCache, QSet<QString> &affectedKeys)
{
    // The temporary SyncChangeLine lives until the inner call returns, which covers the conflict
    // rule there that holds its address.
    return applySingleChange(SyncChangeLine(change), uid, vtRemote, transactionTimestamp, remoteClientId, moc,
                             taxValueCache, affectedKeys);
}

namespace {

// A "taxvalue" change is not applied: its exact percent and amount are kept
// for the documents' tax details that name it.
void keepTaxValue(const SyncChangeLine &change, const QString &uid, SyncTaxValueCache &taxValueCache)
{
    const QVariant *percent = change.value(QStringLiteral("percent"));
    const QVariant *amount = change.value(QStringLiteral("amount"));
    // Both members must be real JSON numbers. A text such as "19" is refused here, although
    // exactDecimal() could read it.
    if (!percent || !amount || !isJsonNumber(*percent) || !isJsonNumber(*amount))
        return;
    const std::optional<Decimal> exactPercent = exactDecimal(*percent);
    const std::optional<Decimal> exactAmount = exactDecimal(*amount);
    if (exactPercent && exactAmount)
        taxValueCache.insert(uid, SyncTaxValue{*exactPercent, *exactAmount});
}

using MapEntries = QList<std::pair<QString, QVariant>>;

// The settings' tax rates: each winning entry sets its rate, or removes it
// when it carries none.
void applyTaxRates(SettingsSchema &settings, const MapEntries &winners)
{
    // Starts from the rates the settings hold now, so those without a winning entry stay as they
    // are when the whole map is written back below.
    QMap<QString, TaxRate> rates = mxTaxRates(settings);
    for (const auto &[innerKey, innerValue] : winners) {
        const QVariant rate =
            variantKind(innerValue) == VariantKind::Map ? innerValue.toMap().value(QStringLiteral("rate")) : QVariant();
        const std::optional<double> percent = isJsonNumber(rate) ? doubleValue(rate) : std::nullopt;
        if (percent) {
            // The key of a rate that is set comes from its percent, not from the entry's name; the
            // number's own text serves when the formatter gives none. Removal goes by the entry's
            // name.
            const QString rateKey = mxTaxRateKeyFormatter().string(*percent).value_or(numberText(rate));
            rates.insert(rateKey, TaxRate{*percent});
        } else {
            rates.remove(innerKey);
        }
    }
    QVariantMap json;
    for (auto rate = rates.cbegin(); rate != rates.cend(); ++rate)
        json.insert(rate.key(), rate.value().toJsonObject());
    settings.setSTaxRatesJson(MxJSONEncoder{}.encodeToData(json));
}

// A document's tags, tax details by rate, or tax details by tax value.
void applyDocumentMapEntries(DocumentSchema &document, const QString &key, const MapEntries &winners,
                             const SyncTaxValueCache &taxValueCache)
{
    for (const auto &[innerKey, innerValue] : winners) {
        if (key == kTagsKey) {
            // tagsJson() is read again for each winner, so every step builds on the one before;
            // reading it once ahead of the loop would keep only the last tag's change.
            document.setTagsJson(updateBoolMapJson(document.tagsJson(), {innerKey}, isTagPresent(innerValue)));
        } else if (key == kTaxDetailsKey) {
            // Here the entry's name is the rate and its value the amount: "19" with 1.9 sets the
            // 19 percent detail to 1.9. A value that is no number hands on no amount.
            const std::optional<Decimal> rate = Decimal::fromString(innerKey);
            if (!rate || rate->isNaN())
                continue; // no rate to set or remove
            mxSetTaxDetailWithPercent(document, *rate, isJsonNumber(innerValue) ? exactDecimal(innerValue) : std::nullopt);
        } else {
            // Here the entry's name is the uid of a tax value. After a "taxvalue" line "tv1" with
            // percent 19 and amount 3.8, the entry "tv1": true sets the 19 percent detail to 3.8,
            // and false hands on no amount. A uid not in the cache changes nothing.
            const auto cached = taxValueCache.constFind(innerKey);
            if (cached == taxValueCache.cend())
                continue;
            mxSetTaxDetailWithPercent(document, cached->percent,
                                      isJsonTrue(innerValue) ? std::optional<Decimal>(cached->amount) : std::nullopt);
        }
    }
}

// The record's dates cover every transaction that touched it.
void coverTransactionTime(BaseSchema &record, qint64 transactionTimestamp)
{
    // Creation can only move back and update only forward. With created 100 and updated 200, a
    // transaction at 150 changes neither, one at 50 moves creation to 50, and one at 250 moves the
    // update to 250. The result therefore does not depend on the order in which files are read.
    const QDateTime transactionTime = QDateTime::fromSecsSinceEpoch(transactionTimestamp, Qt::UTC);
    const std::optional<QDateTime> created = record.dateCreated();
    if (!created || *created > transactionTime)
        record.mxSetPrimitiveValue(transactionTime, QStringLiteral("dateCreated"));
    const std::optional<QDateTime> updated = record.dateUpdated();
    if (!updated || *updated < transactionTime)
        record.mxSetPrimitiveValue(transactionTime, QStringLiteral("dateUpdated"));
}

} // namespace

void SyncChangeApplier::applyNestedMap(BaseSchema &record, const QString &key, const QVariant &value,
                                       const FieldConflictRule &rule, SyncHistoryMap &history,
                                       QSet<QString> &affectedKeys, const SyncTaxValueCache &taxValueCache)
{
    // A nested field that is null or no object is passed over whole and leaves the history alone.
    if (variantKind(value) != VariantKind::Map)
        return;
    const QVariantMap inner = value.toMap();
    MapEntries winners;
    for (auto entry = inner.cbegin(); entry != inner.cend(); ++entry) {
        // Each entry has a history key of its own, such as "tagsJson.travel", so changes to
        // different entries of one map do not compete. The decision is made for all entries before
        // anything is written.
        if (rule.changeNewerAsHistory(key % u'.' % entry.key(), history, affectedKeys))
            winners.append({entry.key(), entry.value()});
    }
    if (key == kTaxRatesKey) {
        if (SettingsSchema *settings = record_cast<SettingsSchema>(&record))
            applyTaxRates(*settings, winners);
        return;
    }
    if (DocumentSchema *document = record_cast<DocumentSchema>(&record))
        applyDocumentMapEntries(*document, key, winners, taxValueCache);
}

// Two kinds of nothing must be kept apart: no result means the field is not written at all, while
// a result holding an empty QVariant writes null and so clears it. The null test comes first, as a
// cleared amount or date would otherwise be logged as invalid.
std::optional<QVariant> SyncChangeApplier::fieldValue(const BaseSchema &record, const FieldRule &fieldRule,
                                                      const QVariant &value, const QString &typeName)
{
    const QString &key = fieldRule.key;
    if (isJsonNull(value)) {
        // A flag that another writer sent as null stays as it is.
        if (fieldRule.flag)
            return std::nullopt;
        return QVariant();
    }
    if (fieldRule.decimal) {
        const std::optional<Decimal> decimal = exactDecimal(value);
        if (!decimal) {
            log.warning(QStringLiteral("Invalid amount: ") % objectDescription(value) % QStringLiteral(" for ")
                        % typeName % u'.' % key);
            return std::nullopt;
        }
        return QVariant::fromValue(*decimal);
    }
    if (fieldRule.dayNumber) {
        const std::optional<qint64> day = intValue(value);
        if (!day) {
            log.warning(QStringLiteral("Invalid date: ") % objectDescription(value) % QStringLiteral(" for ")
                        % typeName % u'.' % key);
            return std::nullopt;
        }
        return QVariant::fromValue(*day);
    }
    // Has to come before attributeValue(), which would pass the patch on as if it were the
    // complete object.
    if (fieldRule.jsonAttribute && variantKind(value) == VariantKind::Map && record.entity().attribute(key))
        return mergedJsonAttribute(record, key, value.toMap());
    if (variantKind(value) == VariantKind::Text && isDataAttribute(record, key)) {
        // Bytes travel as canonical base64 text.
        const std::optional<QByteArray> bytes = dataFromCanonicalBase64(value.toString());
        if (!bytes) {
            log.warning(QStringLiteral("Invalid data for ") % typeName % u'.' % key);
            return std::nullopt;
        }
        return *bytes;
    }
    return attributeValue(key, value);
}

void SyncChangeApplier::writeField(BaseSchema &record, const QString &uid, const QString &key, const QVariant &value)
{
    // Duplicates are tracked from the second sync round on. This must run before the write below,
    // because updateDuplicate() is given the old value read from the record beside the new one.
    if (m_parts.syncRound >= 2 && m_parts.duplicateCache) {
        if (key == QLatin1String("asset") || key == QLatin1String("assetOriginal")) {
            m_parts.duplicateCache->updateDuplicate(uid, textOf(value), textOf(record.valueForKey(key)));
        } else if (DocumentSchema *document = record_cast<DocumentSchema>(&record); document && key == kDeletedKey) {
            // Anything but a true flag counts as not deleted, and both of the document's assets
            // are entered again.
            if (isJsonTrue(value)) {
                m_parts.duplicateCache->removeDocument(uid);
            } else {
                m_parts.duplicateCache->setDuplicate(mxAsset(*document), uid);
                m_parts.duplicateCache->setDuplicate(mxAssetOriginal(*document), uid);
            }
        }
    }
    if (m_parts.freshBuild)
        record.mxSetPrimitiveValue(value, key);
    else
        record.mxSetValue(value, key);
}

void SyncChangeApplier::storeHistory(BaseSchema &record, const QString &uid, qint64 version,
                                     const SyncHistoryMap &history)
{
    // The cache is filled even when the record's own map is deferred to writeAll(). The next line
    // for this uid would otherwise decide its conflicts on the outdated map still on the record.
    m_parts.historyCache.store(uid, version, history, record.objectID());
    if (m_parts.pendingHistories)
        m_parts.pendingHistories->note(&record, history);
    else
        record.setSyncHistoryMap(history);
    record.mxSetPrimitiveValue(version, QStringLiteral("syncTime_"));
}

// The record found or made; each field whose change is newer than the
// record's history for it written (nested maps entry by entry); the record's
// dates and history brought up to the change.
bool SyncChangeApplier::applySingleChange(const SyncChangeLine &change, const QString &uid, qint64 vtRemote,
                                          qint64 transactionTimestamp, const QString &remoteClientId, Context *moc,
                                          SyncTaxValueCache &taxValueCache, QSet<QString> &affectedKeys)
{
    const std::optional<QString> &kind = change.kind();
    // Handled before the record lookup, so neither this kind nor "bank" creates a record or
    // touches a history.
    if (kind == QLatin1String("taxvalue")) {
        keepTaxValue(change, uid, taxValueCache);
        return false;
    }
    if (kind == QLatin1String("bank"))
        return false;

    QString typeName;
    BaseSchema *record = findOrCreateRecord(change, uid, moc, typeName);
    if (!record)
        return false;

    // The cached history goes first, since the record's may lag behind while histories are
    // pending. Either way `history` is local, and changes to it take effect through
    // storeHistory().
    std::optional<std::pair<qint64, SyncHistoryMap>> cachedHistory = m_parts.historyCache.cached(uid);
    auto [entryVersion, history] =
        cachedHistory ? std::move(*cachedHistory) : std::make_pair(record->syncTime_(), record->syncHistoryMap());
    const bool fresh = m_parts.freshBuild;
    // The message describes the whole history map, a cost that a fresh build is spared for its
    // many lines.
    if (!fresh) {
        log.info(QStringLiteral("#sync #read 🔍 Applying change ") % typeName % u' ' % uid
                 % QStringLiteral(" at time ") % QString::number(vtRemote) % QStringLiteral(" for history ")
                 % objectDescription(history.toVariantMap()));
    }

    const FieldConflictRule rule{vtRemote, remoteClientId, m_parts.localClientId, fresh, typeName, uid, &change};
    for (const SyncChangeLine::Member &field : change.members()) {
        const FieldRule &fieldRule = this->fieldRule(field.name);
        if (fieldRule.neverApplied)
            continue;
        if (fieldRule.nestedMap) {
            applyNestedMap(*record, fieldRule.key, field.value, rule, history, affectedKeys, taxValueCache);
            continue;
        }
        // The order matters: changeNewerAsHistory() must run for history-only fields too, so that
        // they get their entry before being passed over.
        if (!rule.changeNewerAsHistory(fieldRule.key, history, affectedKeys) || fieldRule.historyOnly)
            continue;
        if (const std::optional<QVariant> value = fieldValue(*record, fieldRule, field.value, typeName))
            writeField(*record, uid, fieldRule.key, *value);
    }

    coverTransactionTime(*record, transactionTimestamp);
    // The version never goes back: a line at 9 for a record already at 12 leaves it at 12.
    storeHistory(*record, uid, std::max(vtRemote, entryVersion), history);
    // The set belongs to the caller and is not cleared here, so keys it held on entry also make
    // the answer true.
    return !affectedKeys.isEmpty();
}

} // namespace kelvara
