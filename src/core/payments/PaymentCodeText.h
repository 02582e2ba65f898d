#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace kelvara {

// The text rules that the payment-code builder and parsers share: trimming
// a payload line, reading and bounding an amount, cleaning a creditor name.
//
// Pure; every function may be called from any thread.

// The smallest and largest amount a payment code carries: 0.01 and
// 999999999.99 (the EPC guideline's bounds; the QR-bill's are the same).
bool isPaymentAmountInRange(const Decimal &amount);

// The line without blanks (spaces, tabs and the other space separators, not
// line breaks) at both ends.
QString trimmedPaymentLine(QStringView line);

// The amount that the whole text writes in C-locale number syntax (optional
// sign, digits with an optional "." and fraction, or "." and a fraction, an
// optional exponent), when it lies within the payment-code bounds. Nothing
// for anything else: a blank before or after the number, a thousands
// separator, a decimal comma, zero, a negative or too large amount.
std::optional<Decimal> readPaymentAmount(QStringView text);

// The creditor name of a payment code: the text trimmed of white space and
// line breaks at both ends; nothing when that is empty or reads
// "NOTPROVIDED" in any letter case.
std::optional<QString> cleanedPaymentCreditor(const QString &text);

} // namespace kelvara
