#pragma once

#include "core/foundation/decimal/TaxRate.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class BaseSchema;
class ContactSchema;
class DocumentSchema;
class SettingsSchema;

// The JSON record of a record: a flat map from short keys to plain values
// from which the stripped library copy, the history view, the web plugins
// and the search index make their output.
//
// Every record carries the 11 base keys "_deleted" (deleted_), "_id" (uid),
// "_type", "created" (dateCreated), "hide" (archived), "links" (linksJson),
// "name", "notes", "title", "updated" (dateUpdated) and "via"; "_type" is
// "category", "tag", "doctype", "contact", "doc", "local" or "settings".
// Beyond them: a contact 12 keys (23 in all), a document 22 (33), a local
// settings record its 27 attributes beginning with "l" (38), a shared
// settings record its 46 attributes beginning with "s", "sTaxRatesJson"
// carried as "sTaxRates" (57). Categories, tags and document types carry the
// base keys only; a watched folder (SourceSchema) gives the empty map.
//
// Values (readers rely on every key being present):
//  - an unset optional attribute is null (QVariant::fromValue(nullptr)),
//    never a missing key; an empty text stays an empty text;
//  - texts as QString, data as QByteArray, optional flags and Booleans as
//    bool, Int16/Int64/Float32 attributes as qint16/qint64/float, day
//    numbers as qint64;
//  - dates as seconds since 1970-01-01 00:00:00 UTC (double, fraction kept);
//  - decimals (amount, gross, tax and the computed net) as the nearest
//    double;
//  - "tags" and "taxDetails" as maps that are never null (empty when there
//    is nothing); "lTemplate" as base-64 text without "=" and line breaks;
//    "sTaxRates" as a map of TaxRate values.
//
// Nothing here changes the record. Each function reads inside the record's
// context (performAndWait), so it may be called from any thread.

// The record's JSON record; nothing, after the warning "toJsonRecord: uid
// is nil for <record description>", when its uid is unset.
std::optional<QVariantMap> toJsonRecord(const BaseSchema &record);

// `tagsJson` as a map of tag uid to flag, false entries included. Read
// leniently (JSON5); absent text, text that does not parse and anything but
// an object of Booleans (the numbers 0 and 1 count as false and true) give
// the empty map, silently.
QMap<QString, bool> mxTagsTypescript(const DocumentSchema &document);
QMap<QString, bool> mxTagsTypescript(const ContactSchema &contact);

// `taxDetailsJson` (rate key to decimal amount, mxTaxDetailsObject) with the
// amounts as doubles; the empty map when absent or undecodable (the latter
// after the warning "Error decoding tax details: <error>").
QMap<QString, double> mxTaxDetailsTypescript(const DocumentSchema &document);

// `sTaxRatesJson` as a map of name to rate (mxTaxRates); the empty map when
// absent or undecodable (the latter after the warning "Error decoding tax
// rates: <error>").
QMap<QString, TaxRate> mxTaxRatesTypescript(const SettingsSchema &settings);

namespace detail {
// The document's record values without the uid check ("_id" null when the
// uid is unset); the source of both toJsonRecord() and toDocStruct().
QVariantMap documentRecordValues(const DocumentSchema &document);
} // namespace detail

} // namespace kelvara
