#pragma once

#include "core/mcp/McpRecords.h"
#include "core/model/Predicate.h"

#include <QString>

namespace kelvara {

class LibraryReader;

// The expense and income sums of the documents matching `filter`, read as
// SQL: only the amount columns of the matching rows are read, never the
// records. Documents with a document type are left out. Each group sums the
// normalised net, gross and tax (in the library's default currency, as
// DocumentAmounts.h computes them for one document) without rounding the
// sums; a group without documents has count 0 and no sums, a sum that is no
// number is left out. A failing query counts as no documents.
//
// Runs on the reader's thread.
ReceiptTotalsDTO documentTotals(LibraryReader &reader, const Predicate &filter, const QString &currency,
                                const QString &defaultCurrency);

} // namespace kelvara
