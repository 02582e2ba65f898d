#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/MVValueTransformers.h"

#include <QByteArray>
#include <QString>

#include <array>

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

    void append(const Decimal &number, QByteArray &out) const;
    QString text(const Decimal &number) const;
    // Whether amounts are written without ICU in this locale.
    bool isDirect() const { return m_direct; }

private:
    // False for a text that is not [-]digits[.digits].
    bool appendDirect(const QString &plain, QByteArray &out) const;
    void appendTransformed(const Decimal &number, QByteArray &out) const;

    MVDecimalTransformer m_transformer;
    bool m_direct = false;
    std::array<QByteArray, 10> m_digits;
    QByteArray m_group;
    QByteArray m_decimal;
    QByteArray m_negativePrefix, m_negativeSuffix, m_positivePrefix, m_positiveSuffix;
};

} // namespace kelvara
