/*
 * Gives typed access to attributes of the shared settings record and publishes the results under
 * computed key names. Tax rates are kept as JSON and decoded afresh at each read. Most integer
 * getters replace stored values below 1 by a fallback, while the integer setters share one helper
 * that clamps, writes and saves. The lookups that take a context enter its perform and find or
 * create the record there before reading. The computed keys are lambdas over the same getters, so
 * a value read by key and one read by call agree.
 */
#include "core/model/SettingsRecords.h"

#include "core/model/ContextHelpers.h"
#include "core/model/ComputedKeys.h"
#include "core/model/DocumentTags.h"
#include "core/model/LocalSettings.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/TaxDetails.h"

#include <algorithm>
#include <limits>

namespace kelvara {

// --- Tax rates --------------------------------------------------------------------------

QMap<QString, TaxRate> mxTaxRates(const SettingsSchema &settings)
{
    const std::optional<QByteArray> stored = settings.sTaxRatesJson();
    if (!stored)
        return {};
    Result<QMap<QString, TaxRate>> rates = TaxRate::decodeMap(*stored);
    if (!rates) {
        log.warning(QStringLiteral("Error decoding tax rates: ") % rates.error().message);
        return {};
    }
    return rates.value();
}

void setMxTaxRates(SettingsSchema &settings, const QMap<QString, TaxRate> &rates)
{
    QVariantMap stored;
    for (auto it = rates.cbegin(); it != rates.cend(); ++it)
        stored.insert(it.key(), it->toJsonObject());
    // Replaces the attribute as a whole, so a caller who changes one rate has to pass all the
    // others along too.
    settings.setSTaxRatesJson(MxJSONEncoder().encodeToData(stored));
}

QList<Decimal> mxTaxRatesList(const SettingsSchema &settings)
{
    // The map yields the rates in the order of their names, so they are sorted by value here:
    // {"A": 19, "B": 7} becomes 7, 19.
    QList<double> rates;
    for (const TaxRate &rate : mxTaxRates(settings))
        rates.append(rate.rate);
    std::stable_sort(rates.begin(), rates.end());
    QList<Decimal> list;
    list.reserve(rates.size());
    for (double rate : std::as_const(rates))
        list.append(Decimal::fromDouble(rate));
    return list;
}

// --- Integer settings -----------------------------------------------------------------------

namespace {

// Treats 0 and negative values as not set: a stored 0 with the fallback 3 gives 3, a stored 5
// gives 5. The attribute itself is left alone.
qint64 atLeastOneOr(qint16 stored, qint64 fallback)
{
    return stored >= 1 ? stored : fallback;
}

qint16 clampedToInt16(qint64 value)
{
    // Clamping has to come before the narrowing: a bare cast would turn 40000 into -25536, while
    // this gives 32767.
    return qint16(std::clamp<qint64>(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

void storeInt16(SettingsSchema &settings, void (SettingsSchema::*setter)(const qint16 &), qint64 value)
{
    Context *context = settings.managedObjectContext();
    if (!context)
        return;
    const qint16 stored = clampedToInt16(value);
    // The block refers to locals and to the record by reference, so it has to finish before this
    // function returns; a perform that does not wait would leave it with dangling references.
    mxPerformAndWaitAndSave(*context, [&] { (settings.*setter)(stored); });
}

} // namespace

qint64 mxJournal(const SettingsSchema &settings)
{
    return atLeastOneOr(settings.sJournalViewPerYear(), 1);
}

void setMxJournal(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSJournalViewPerYear, value);
}

qint64 mxFinancialYearDay(const SettingsSchema &settings)
{
    return atLeastOneOr(settings.sFinancialYearDay(), 1);
}

void setMxFinancialYearDay(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSFinancialYearDay, value);
}

qint64 mxFinancialYearMonth(const SettingsSchema &settings)
{
    return atLeastOneOr(settings.sFinancialYearMonth(), 1);
}

void setMxFinancialYearMonth(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSFinancialYearMonth, value);
}

qint64 mxFeaturePages(const SettingsSchema &settings)
{
    return atLeastOneOr(settings.sFeaturePages(), 3);
}

void setMxFeaturePages(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSFeaturePages, value);
}

qint64 mxCategoryAssignment(const SettingsSchema &settings)
{
    // Read without atLeastOneOr(), which would hide a stored 0 behind a fallback.
    return settings.sCategoryAssignment();
}

void setMxCategoryAssignment(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSCategoryAssignment, value);
}

qint64 mxContactAssignment(const SettingsSchema &settings)
{
    return settings.sContactAssignment();
}

void setMxContactAssignment(SettingsSchema &settings, qint64 value)
{
    storeInt16(settings, &SettingsSchema::setSContactAssignment, value);
}

// --- One setting from any thread ----------------------------------------------------------

std::optional<QVariant> mxSettingsValue(Context *moc, const QString &key)
{
    // Tested before the perform, so that a context without a store never gets as far as looking up
    // or creating a record.
    if (!moc || !moc->persistentStoreCoordinator())
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<QVariant> {
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
        if (!settings)
            return std::nullopt;
        // An absent setting still gives a filled optional, holding an invalid QVariant, so callers
        // check both the optional and isValid().
        return settings->valueForKey(key);
    });
}

// keyPath and key must name the same attribute; nothing here checks it, and a mismatch would judge
// one setting by the history of another.
bool mxSettingsFlag(Context *moc, bool (SettingsSchema::*keyPath)() const, const QString &key, bool defaultValue)
{
    if (!moc || !moc->persistentStoreCoordinator())
        return defaultValue;
    return moc->performAndWait([&] {
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
        // The history tells a flag that was written from one that merely holds its initial value.
        // With defaultValue true and a stored false, the answer is true while there is no entry
        // for the key and false once there is one.
        if (!settings || !settings->syncHistory().contains(key))
            return defaultValue;
        return (settings->*keyPath)();
    });
}

std::optional<QString> mxReverseChargeTagUID(Context *moc)
{
    const std::optional<std::optional<QString>> uid = mxSettingsValue(moc, &SettingsSchema::sReverseCharge);
    // The order of the tests matters: each one dereferences what the one before it has found
    // present.
    if (!uid || !*uid || (*uid)->isEmpty())
        return std::nullopt;
    return **uid;
}

// --- Computed keys ------------------------------------------------------------------------------

namespace {

void registerSettingsComputedKeys()
{
    const QString &entity = kSettingsSchemaEntityName;
    // The cast is not checked at run time, so functions using it may be registered only for an
    // entity whose records are SettingsSchema objects.
    const auto settings = [](const Record &record) -> const SettingsSchema & {
        return static_cast<const SettingsSchema &>(record);
    };
    ComputedKeys::add(entity, QStringLiteral("mxTaxRates"),
                      [settings](const Record &r) {
                          QVariantMap rates;
                          // Kept in a local because the loop needs cbegin() and cend() of one map;
                          // two calls of mxTaxRates() would give iterators of two different maps.
                          const QMap<QString, TaxRate> decoded = mxTaxRates(settings(r));
                          for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
                              rates.insert(it.key(), QVariant::fromValue(it.value()));
                          return QVariant(rates);
                      },
                      {QStringLiteral("sTaxRatesJson")});
    ComputedKeys::add(entity, QStringLiteral("mxTaxRatesList"),
                      [settings](const Record &r) {
                          QVariantList list;
                          for (const Decimal &rate : mxTaxRatesList(settings(r)))
                              list.append(QVariant::fromValue(rate));
                          return QVariant(list);
                      },
                      {QStringLiteral("sTaxRatesJson")});
    // Each row ties a key to its getter and to the attribute that getter reads. The three have to
    // agree, and a new integer setting needs a row here to be readable by key.
    const struct {
        const char *key;
        qint64 (*getter)(const SettingsSchema &);
        const char *backing;
    } integers[] = {
        {"mxJournal", mxJournal, "sJournalViewPerYear"},
        {"mxFinancialYearDay", mxFinancialYearDay, "sFinancialYearDay"},
        {"mxFinancialYearMonth", mxFinancialYearMonth, "sFinancialYearMonth"},
        {"mxFeaturePages", mxFeaturePages, "sFeaturePages"},
        {"mxCategoryAssignment", mxCategoryAssignment, "sCategoryAssignment"},
        {"mxContactAssignment", mxContactAssignment, "sContactAssignment"},
    };
    for (const auto &integer : integers) {
        // The registered lambda is used after this function and its table are gone, so it takes
        // the pointer by value; a reference to the row would dangle.
        const auto getter = integer.getter;
        ComputedKeys::add(entity, QString::fromLatin1(integer.key),
                          [settings, getter](const Record &r) { return QVariant(getter(settings(r))); },
                          {QString::fromLatin1(integer.backing)});
    }
}

void registerLocalSettingsComputedKeys()
{
    const QString &entity = kLocalSchemaEntityName;
    // The same unchecked cast for the other record type: mixing up the two entity names would read
    // one class's record as the other.
    const auto local = [](const Record &record) -> const LocalSchema & {
        return static_cast<const LocalSchema &>(record);
    };
    ComputedKeys::add(entity, QStringLiteral("mxReportColumns"),
                      [local](const Record &r) { return mxReportColumns(local(r)); },
                      {QStringLiteral("lReportColumns")});
    ComputedKeys::add(entity, QStringLiteral("mxExportColumns"),
                      [local](const Record &r) { return mxExportColumns(local(r)); },
                      {QStringLiteral("lExportColumns")});
}

} // namespace

void registerSettingsTagsAndTaxComputedKeys()
{
    registerSettingsComputedKeys();
    registerLocalSettingsComputedKeys();
    registerDocumentTagsComputedKeys();
    registerTaxDetailsComputedKeys();
}

} // namespace kelvara
