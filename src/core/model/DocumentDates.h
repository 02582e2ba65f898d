#pragma once

#include <QDateTime>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The dates of a document. `date` and `paymentDate` hold day numbers
// (DayNumber.h); they read as 12:00 of the day in the current calendar and
// are written as the day of the given instant in that calendar.
//
// Threading as DocumentCurrency.h.

// `date` as a date (nothing for an absent value, values below 1 and years
// below 1001). Writing stores the day number (nothing clears `date`) and
// runs the exchange-rate trigger.
std::optional<QDateTime> dayDate(const DocumentSchema &document);
void setDayDate(DocumentSchema &document, const std::optional<QDateTime> &date);

// The same for `paymentDate`, without the trigger.
std::optional<QDateTime> dayPaymentDate(const DocumentSchema &document);
void setDayPaymentDate(DocumentSchema &document, const std::optional<QDateTime> &date);

// dayPaymentDate() for a receipt, nothing for a plain document; a write to a
// plain document is ignored.
std::optional<QDateTime> mxPaymentDate(const DocumentSchema &document);
void setMxPaymentDate(DocumentSchema &document, const std::optional<QDateTime> &date);

// The payment date when the current library (currentLibrary()) has a shared
// settings record with sPaymentDateSignificant set and the document has a
// payment date; the document date otherwise. The setting is read from the
// current library, not from the document's own context.
std::optional<QDateTime> significantDate(const DocumentSchema &document);

// The year (current calendar) of `dateCreated`, or of now when it is absent:
// the year of creation, not of the document date.
qint64 year(const DocumentSchema &document);

} // namespace kelvara
