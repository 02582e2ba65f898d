#pragma once

#include <QString>

namespace kelvara {

// BICs (ISO 9362 business identifier codes), as the debtor's bank of a SEPA
// file names them: the one normaliser and validity test of the program.
//
// A valid BIC is what the pain.001.001.03 schema accepts: 8 or 11
// characters, the bank's code in 4 letters, the country's in 2 letters, the
// place in a letter or a digit from 2 to 9 followed by a letter other than
// "O" or a digit, and optionally the branch in 3 letters or digits.
//
// Pure; any thread.

// The BIC as typed, compatibility-folded (full-width letters become plain
// ones), in upper case, without white space. Neither checks nor cuts.
QString normalizedBIC(const QString &typed);

// Whether the text, as it is, is a valid BIC (normalise it first).
bool isValidBIC(const QString &bic);

// Whether a SEPA file takes the typed text as the debtor's bank: none typed
// (empty once normalised), or a valid BIC once normalised.
bool isAcceptableBIC(const QString &typed);

} // namespace kelvara
