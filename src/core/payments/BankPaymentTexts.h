#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>

#include <array>
#include <optional>

namespace kelvara {

// The texts a payment hands to a bank: the remittance text as banks accept
// it, the four reason lines of 35 characters, and the URLs that hand a
// payment to a banking application.
//
// Pure functions; any thread.

// `MVInfoBank.remittanceText(_:)`: every character outside the SEPA
// remittance set (ASCII letters and digits, blank, . , ; : ' + - / ( ) ? * [ ]
// { } ~ ! # % & < > = _ $ @ ` ´ " ÷ £ and the accented letters of the set, in
// either case) becomes one blank, line breaks and tabs included. Nothing for
// no text or a result of nothing but white space; otherwise untrimmed.
std::optional<QString> remittanceText(const std::optional<QString> &reason);

// `paymentReasonLines(_:)`: the reason's lines collapsed, the first 140
// UTF-16 units of them, cut into at most four pieces of 35 units; always four
// texts (empty ones at the end).
std::array<QString, 4> paymentReasonLines(const std::optional<QString> &reason);

// A query value for a hand-off URL: everything but the unreserved characters
// (A-Z a-z 0-9 - . _ ~) percent-encoded as UTF-8, "&", "=" and "+" included,
// so that a name like "Smith & Sons" stays one parameter.
QString percentEncodedQueryValue(const QString &value);

// "ifinance://transfer?creditorname=…&iban=…&amount=…[&remittancetext=…]":
// the amount as the gross's plain decimal text ("12.5"), empty without
// gross; the remittance text (LF as blank) only when the reason is not empty.
QString iFinanceTransferURL(const QString &creditorName, const QString &iban, const std::optional<Decimal> &gross,
                            const std::optional<QString> &reason);

// "bank://singlepayment?name=…&iban=…&amount=…&reason1=…&reason2=…&reason3=…&reason4=…"
// with the four paymentReasonLines() of the reason.
QString bankSinglePaymentURL(const QString &name, const QString &iban, const QString &amount,
                             const std::optional<QString> &reason);

} // namespace kelvara
