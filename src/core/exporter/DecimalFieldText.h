#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/MVValueTransformers.h"

#include <QString>

#include <array>
#include <string>

namespace kelvara {

// The text of an amount in "#,##0.00" in the user's locale (QLocale() when
// made), exactly as MVDecimalTransformer gives it, appended as UTF-8.
//
// The locale's digits, separators and sign are taken from ICU once; plain
// amounts are then written without ICU (half-even to cents, as ICU rounds).
// When the locale's texts of a set of test amounts differ from ICU's in
// any byte, or for an amount it cannot read (NaN), the transformer writes
// the text. One thread.
class DecimalFieldText
{
public:
    DecimalFieldText();

    void append(const Decimal &number, std::string &out) const;
    QString text(const Decimal &number) const;
    // Whether amounts are written without ICU in this locale.
    bool isDirect() const { return m_direct; }

private:
    // False for NaN and for amounts of more than 64 digits before the point.
    bool appendDirect(const Decimal &number, std::string &out) const;
    void appendTransformed(const Decimal &number, std::string &out) const;

    MVDecimalTransformer m_transformer;
    bool m_direct = false;
    std::array<std::string, 10> m_digits;
    bool m_asciiDigits = false; // m_digits are "0" to "9"
    std::string m_group;
    std::string m_decimal;
    std::string m_negativePrefix, m_negativeSuffix, m_positivePrefix, m_positiveSuffix;
};

} // namespace kelvara
