#pragma once

#include "core/model/Context.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/foundation/decimal/TaxRate.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <type_traits>

namespace kelvara {

// The typed view of the library's shared settings record (SettingsSchema)
// and the reading of one setting from any thread.
//
// The typed getters read the record directly and run where the record may be
// read (they lock its context like every record read). The integer setters
// enter the record's context and save it (mxPerformAndWaitAndSave()).

// --- Tax rates (`sTaxRatesJson`: {"<name>":{"rate":<percent>},...}) -----------------

// The rates by their names; empty when the attribute is absent, and after the
// warning "Error decoding tax rates: <error>" when it is no such object
// (the stored bytes are left as they are).
QMap<QString, TaxRate> mxTaxRates(const SettingsSchema &settings);
// The rates of mxTaxRates() without their names, ascending, each as the
// decimal of the double's shortest digits (19 -> 19, 7.7 -> 7.7); equal rates
// are all kept.
QList<Decimal> mxTaxRatesList(const SettingsSchema &settings);
// Stores the whole set in its stored form: one compact object of name to
// {"rate":<percent>} ("{}" for no rates). The context is not saved.
void setMxTaxRates(SettingsSchema &settings, const QMap<QString, TaxRate> &rates);

// --- Integer settings ---------------------------------------------------------------
//
// Read: the stored value when it is 1 or more, else 1 (mxJournal,
// mxFinancialYearDay, mxFinancialYearMonth) or 3 (mxFeaturePages); the
// assignment modes unchanged. No upper bound (a month 13 reads 13).
// Write: stored as a 16-bit integer (values beyond the range are clamped to
// -32768 ... 32767) and the record's context saved; nothing without context.
// No clamping to the read defaults: 0 is stored and reads back as 1 (or 3).

qint64 mxJournal(const SettingsSchema &settings);             // sJournalViewPerYear
void setMxJournal(SettingsSchema &settings, qint64 value);
qint64 mxFinancialYearDay(const SettingsSchema &settings);    // sFinancialYearDay
void setMxFinancialYearDay(SettingsSchema &settings, qint64 value);
qint64 mxFinancialYearMonth(const SettingsSchema &settings);  // sFinancialYearMonth
void setMxFinancialYearMonth(SettingsSchema &settings, qint64 value);
qint64 mxFeaturePages(const SettingsSchema &settings);        // sFeaturePages
void setMxFeaturePages(SettingsSchema &settings, qint64 value);
qint64 mxCategoryAssignment(const SettingsSchema &settings);  // sCategoryAssignment
void setMxCategoryAssignment(SettingsSchema &settings, qint64 value);
qint64 mxContactAssignment(const SettingsSchema &settings);   // sContactAssignment
void setMxContactAssignment(SettingsSchema &settings, qint64 value);

// --- One setting from any thread ----------------------------------------------------

// `mxSettingsValue(_:)` by attribute (or computed key) name: nothing when
// the context has no store (or is missing, or tears down); otherwise the
// value of the shared settings record (found or created by
// mxSingletonWithMoc<SettingsSchema>), an invalid QVariant when the setting
// is absent. Runs synchronously inside the context's perform.
std::optional<QVariant> mxSettingsValue(Context *moc, const QString &key);

// `mxSettingsValue(_:)` with a typed key path: a getter of SettingsSchema,
// e.g. mxSettingsValue(moc, &SettingsSchema::sFeatureClassification) ->
// optional<bool>, &SettingsSchema::sContactAssignment -> optional<qint16>,
// &SettingsSchema::sImportDateRecent -> optional<float>. For an optional text
// (&SettingsSchema::sCurrency) the result is optional<optional<QString>>: the
// outer one is empty when there is no store, the inner one when the setting
// is absent.
template<typename Getter>
auto mxSettingsValue(Context *moc, Getter getter)
    -> std::optional<std::decay_t<std::invoke_result_t<Getter, const SettingsSchema &>>>
{
    using Value = std::decay_t<std::invoke_result_t<Getter, const SettingsSchema &>>;
    if (!moc || !moc->persistentStoreCoordinator())
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<Value> {
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
        if (!settings)
            return std::nullopt;
        return std::invoke(getter, *settings);
    });
}

// `mxSettingsFlag(_:key:defaultValue:)`: the Boolean at the key path once the
// setting has been written, by this device or another (its sync history
// holds an entry named `key`, the attribute's name); `defaultValue` before
// that, whatever the stored value, and when the context has no store.
bool mxSettingsFlag(Context *moc, bool (SettingsSchema::*keyPath)() const, const QString &key, bool defaultValue);

// `mxReverseChargeTagUID`: `sReverseCharge` when present and not empty.
std::optional<QString> mxReverseChargeTagUID(Context *moc);

// Registers the computed keys of the settings records, of document tags and
// of tax details (mxTaxRates ... mxTaxDetailsList); called from
// registerComputedKeys().
void registerSettingsTagsAndTaxComputedKeys();

} // namespace kelvara
