#pragma once

#include "core/library/LibraryModules.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class Context;

// Invoices of the invoicing application GrandTotal (property-list entries,
// one dictionary per invoice) become document JSON records with the origin
// "grandtotal". The GrandTotal uid becomes the document's uid, so an invoice
// imported again only updates its dates and original amounts.

// `parseGrandTotalDate(_:)`: a date as it is, an ISO 8601 text as its
// instant, anything else nothing.
std::optional<QDateTime> parseGrandTotalDate(const QVariant &value);

// The record of one entry; nothing without a "uid" text. The tag titles are
// those of the automatic GrandTotal and e-invoice tags (none when unknown).
std::optional<QVariantMap> grandTotalRecord(const QVariantMap &entry, bool showAllDuplicates,
                                            const std::optional<QString> &grandTotalTag,
                                            const std::optional<QString> &eInvoiceTag);

// `importFromGrandTotal(_:showAllDuplicates:)`: every entry of `entries` (a
// list of dictionaries) through the JSON starter of `module`, in one
// session. `moc` is the library's main context (the tags' titles). Main
// thread.
void importFromGrandTotal(LibraryImportModule &module, Context *moc, const QVariant &entries, bool showAllDuplicates);

} // namespace kelvara
