#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// IBANs: the one normaliser and validity test of the program, and the
// grouping for display. An IBAN is valid anywhere in the program exactly when
// normalizedIBAN() gives a value for it.
//
// A normalised IBAN holds only the ASCII letters A-Z and digits, no blanks and
// no "-", and is 15 to 34 characters long. Characters are user-perceived
// characters (grapheme clusters) throughout, never UTF-16 units.
//
// Pure: no state besides the country-length table, which is built once, on
// first use, thread-safely. Every function may be called from any thread.

inline constexpr int kIbanMinimumLength = 15;
inline constexpr int kIbanMaximumLength = 34;

// The total IBAN length of each country code that has one here. A country
// that is missing skips the length test. The lengths are those of the IBAN
// registry for the countries listed; the French overseas territories have
// their own codes.
const QHash<QString, int> &ibanCountryLengths();

// The normalised IBAN, or nothing for no text or a text that is no valid
// IBAN. In this order, any failed step giving nothing:
//  1. compatibility-fold the text (NFKC: full-width "ＤＥ８９" becomes
//     "DE89") and upper-case it with full case mapping;
//  2. drop every white-space character (line breaks and no-break spaces
//     included) and every "-";
//  3. 15 to 34 characters must remain;
//  4. characters 1 and 2 must be letters, 3 and 4 numeric (any script);
//  5. every character must be a letter or numeric;
//  6. a country in ibanCountryLengths() needs exactly its length;
//  7. ibanMod97() must give 1.
// The result is the text of step 2.
std::optional<QString> normalizedIBAN(const std::optional<QString> &text);

// The ISO 7064 MOD 97-10 remainder (0 to 96) of an IBAN given as its
// characters (at least four): characters 5 onwards, then 1 to 4; a
// hexadecimal digit (0-9, A-F, a-f and their full-width forms) counts as its
// value, G to Z as 16 to 35 (one or two decimal digits). -1 as soon as a
// character is anything else (a letter with a diacritic, a lower-case letter
// after "f", a character of several code points).
int ibanMod97(const QStringList &characters);

// The characters in groups of four separated by single blanks (the last
// group holds the remaining one to four). Neither normalises nor checks:
// pass a normalised IBAN. An empty text gives an empty text.
QString formattedIBAN(const QString &text);

// The three operations under the names that the value transformer and the
// IBAN field of the user interface use.
class MxIBAN
{
public:
    static bool isValid(const std::optional<QString> &text) { return normalizedIBAN(text).has_value(); }
    static std::optional<QString> normalized(const std::optional<QString> &text) { return normalizedIBAN(text); }
    static QString formatted(const QString &text) { return formattedIBAN(text); }
};

} // namespace kelvara
