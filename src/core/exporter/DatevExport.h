#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

class DocumentSchema;

// The DATEV package of an export: a flat ZIP archive with "document.xml"
// (the index), and per document "<B>.pdf" (its current file) and "<B>.xml"
// (its ledger), B the first 14 characters of a fresh id.
//
// The two XML files start from the templates among the program's resources
// (":/datev/DATEV-Docs-Template.xml", ":/datev/DATEV-Ledger-Template.xml"):
// their root element with its namespaces and attributes, to which the writer
// adds attributes and appends children, in the order laid down below.
//
//  1. A document is left out (logged "Skip export of <uid>") unless it has a
//     gross amount other than 0, a date and a file; also when its file
//     cannot be copied, so the index never names a missing PDF.
//  2. The gross amount is split over the tax lines: line gross =
//     amount × (100 + rate) / rate to cents (halves away from zero); a line
//     that reaches within 0.05 of the remainder takes it whole; what is left
//     becomes a line without rate.
//  3. Amounts and rates with exactly two decimals, "." and no grouping;
//     dates "yyyy-MM-dd" (index header "yyyy-MM-ddTHH:mm:ss", local time);
//     invoice id at most 12 and names at most 50 UTF-16 units.
//
// Main thread (reads documents of the main context).
class DatevExport
{
public:
    // The fixed text that names the generating product.
    static const QString kGeneratingSystem;

    // Fresh ids and "now", injectable for tests.
    std::function<QString()> makeId;
    std::function<QDateTime()> now;

    // Writes the archive; a failure is logged, presented and returned.
    Result<void> exportDATEV(const QList<DocumentSchema *> &documents, const QString &path) const;

    // The invoice id of a document: the first run of up to 12 of
    // [a-zA-Z0-9$&%*+-/] in its name, else title, else uid; nothing when
    // that text has none.
    static std::optional<QString> invoiceId(const DocumentSchema &document);
    // The gross amounts per line with their rates (none for the line without
    // rate), in tax-line order.
    static QList<std::pair<Decimal, std::optional<Decimal>>> ledgerLines(const DocumentSchema &document);
    // Exactly two decimals, "." and no grouping (19 -> "19.00").
    static QString twoDecimals(const Decimal &value);
};

} // namespace kelvara
