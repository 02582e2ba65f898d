#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>

#include <optional>

namespace kelvara {

// A payment the program asks for, as the text of an EPC payment QR code (the
// SEPA Credit Transfer code of the European Payments Council, version 002)
// that the bank payment panel shows for a banking app to scan.
//
// A plain value: copy it, compare it, pass it between threads.
struct ProjectionPaymentInfo
{
    QString creditor;                 // the payee's name
    QString iban;                     // the payee's IBAN, in any form normalizedIBAN() reads
    std::optional<Decimal> amount;    // in euro
    std::optional<QString> reference; // the remittance text

    // The payload: eleven lines joined by LF, without a final LF:
    //   BCD / 002 / 1 (UTF-8) / SCT / "" (no BIC) / creditor / IBAN / amount /
    //   "" (purpose) / "" (structured reference) / reference.
    // The creditor and the reference have each line break (CR LF, LF, CR)
    // turned into one blank, white space trimmed at both ends, and are cut to
    // 70 and 140 characters; the whole text then takes at most 331 bytes in
    // UTF-8 (the EPC guideline's limit), the creditor and then the reference
    // cut by characters until it fits (a character too large for what is
    // left, such as one letter with thousands of combining marks, is left out
    // with all after it). The IBAN is written normalised. The amount line
    // is "EUR" and the amount with two decimals ("EUR12.50"; halves to the
    // even cent), or empty when there is no amount or it lies outside 0.01 to
    // 999999999.99 (a credit note's negative amount is no payment order).
    // Nothing when the IBAN is not valid: no code that a reader would refuse.
    std::optional<QString> epcQRCodeText() const;

    friend bool operator==(const ProjectionPaymentInfo &, const ProjectionPaymentInfo &) = default;
};

} // namespace kelvara
