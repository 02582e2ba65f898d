#pragma once

#include "core/foundation/text/MXStringMapper.h"

#include <QList>
#include <QSet>
#include <QString>

namespace kelvara {

// The names under which records and fields travel in change objects. Other
// devices read and write the same names, so the tables never change.
//
// Writers translate internal to external names (intToExt), readers external
// to internal (extToInt); a name a map does not hold passes unchanged.
// MxSyncManager makes each map once and keeps it (mapKind, mapFieldRead,
// mapFieldWrite); a map is read-only after it is made, so any thread may read
// it.

// Entity name (as the record's class reports it) -> "_type" kind:
// CategorySchema "category", DocumentSchema "doc", DocumentTypeSchema
// "doctype", ContactSchema "contact", SourceSchema "source", LocalSchema
// "local", TagSchema "tag", SettingsSchema "settings".
QList<MXStringMapper::Pair> syncKindPairs();

// Attribute -> field name, as written: archived "hide", urlString "url",
// currencyCode "currency", dateCreated "created", dateUpdated "updated",
// deleted_ "_deleted", tagsJson "tags", taxDetailsJson "taxDetails",
// sTaxRatesJson "sTaxRates".
QList<MXStringMapper::Pair> syncFieldWritePairs();

// The write pairs and one more for reading: iban "ibanString", so a change
// carrying "ibanString" is applied to the attribute iban (which is itself
// always written as "iban").
QList<MXStringMapper::Pair> syncFieldReadPairs();

MXStringMapper makeSyncKindMap();
MXStringMapper makeSyncFieldWriteMap();
MXStringMapper makeSyncFieldReadMap();

// The 26 external names of truth-value fields for which a null in a change
// leaves the stored value as it is, rather than clearing it. Made once, on
// first use; thread-safe.
const QSet<QString> &syncFlagKeys();

// The attributes whose value is a map of which every member is decided on
// its own: tagsJson, taxDetailsJson, taxes, taxValues and sTaxRatesJson.
// Their per-field history keys are "<attribute>.<member>"; every other
// field's key is its attribute name, also for the other "...Json" attributes.
bool isSyncNestedMapField(const QString &attribute);

} // namespace kelvara
