#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The texts and list images that lists, tables and reports show for a
// document. The amount texts answer nothing for a plain document (it
// carries no money) and the empty text for an absent amount. The texts
// "with currency" join currency and amount with one no-break space
// (U+00A0), currency first. Threading as DocumentCurrency.h.

// dayDate() as a short date of the user's locale; "" without a date.
// Plain documents too.
QString dateString(const DocumentSchema &document);

std::optional<QString> taxString(const DocumentSchema &document);    // tax
std::optional<QString> grossString(const DocumentSchema &document);  // gross
std::optional<QString> amountString(const DocumentSchema &document); // amountNormalized

// currencyString(), U+00A0, grossString(): "CHF\u00A010.00"; without gross
// the currency and the no-break space alone.
std::optional<QString> grossWithCurrencyString(const DocumentSchema &document);
// defaultCurrencyCode(), U+00A0, the text of amountNormalized().
std::optional<QString> amountWithCurrencyString(const DocumentSchema &document);

// The names of the list images in the application's image resources:
// "ListStar" for a starred document, else none.
std::optional<QString> flagImage(const DocumentSchema &document);
// "ListDocument" for a plain document, "ListCredit" for income, "ListDebit"
// for an expense.
QString creditImage(const DocumentSchema &document);

} // namespace kelvara
