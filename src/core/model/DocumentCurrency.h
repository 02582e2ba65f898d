#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class Context;
class DocumentSchema;

// The currency of a document and the library's default currency.
//
// Every function reads or writes the record on its context (under the
// context's lock), so it may be called from any thread; a read-then-write
// runs inside one performAndWait.

// The library's default currency (its AppWorkspace's defaultCurrency), "USD"
// when the record's context has no workspace.
QString defaultCurrencyCode(const DocumentSchema &document);
// The same of a context, for what is read without a record.
QString defaultCurrencyCodeIn(const Context &context);

// `currencyCode` is present and equals defaultCurrencyCode() exactly.
bool mxIsDefaultCurrency(const DocumentSchema &document);
// `currencyCode` is present and equals `code` exactly: mxIsDefaultCurrency()
// with the default currency's code read before.
bool hasCurrencyCode(const DocumentSchema &document, const QString &code);
// The same of a stored `currencyCode` read without its document.
bool hasCurrencyCode(const std::optional<QString> &currencyCode, const QString &code);

// Nothing for a plain document; otherwise `currencyCode` when present and
// not empty, else "???".
std::optional<QString> currencyString(const DocumentSchema &document);

// `currencyCode` as stored (no fallback to the default).
std::optional<QString> mxCurrencyCode(const DocumentSchema &document);

// Stores a typed currency: trimmed and lower-cased; an empty text means the
// default currency; a known alias ("euro", "$", "sfr" ...) becomes its code
// after the user warning "Using fallback for currency code. Input: <text as
// given> -> <code>", any other text its upper-case form. Nothing is written
// when the code equals the stored one; otherwise the exchange-rate trigger
// (mxUpdateExchangeRateIfNeeded) runs after the write.
void setMxCurrencyCode(DocumentSchema &document, const std::optional<QString> &text);

// `currencyCode` for a receipt (may be absent), nothing for a plain document.
std::optional<QString> mxReadCurrencyCode(const DocumentSchema &document);

} // namespace kelvara
