#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/ValueTransformerServices.h"
#include "core/foundation/types/ValueTransformers.h"

#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

// The transformers of amounts, rates, flags and IBANs that interface files
// bind through by name (ValueTransformerRegistry); the date transformers are
// in MVDateTransformers.h. Amounts are Decimal values throughout, never
// double.
//
// Shown texts follow the locale given to the constructor (the user's locale
// by default): its digits, grouping and decimal separator. Typed texts are
// read in that locale's form first, and in any common notation where they
// are not written in it (decimalFromTypedText()).
//
// Immutable after construction (formatters are made by the constructor);
// thread-safe.

// Decimals: shown in the pattern "#,##0.00" (halves rounded to even), read
// back by decimalFromTypedText() in the transformer's locale. Absent shows
// as ""; a value that is no number shows as absent.
class MVDecimalTransformer : public ValueTransformer
{
public:
    explicit MVDecimalTransformer(const QLocale &locale = QLocale(),
                                  std::shared_ptr<const ValueTransformerServices> services = nullptr);
    ~MVDecimalTransformer() override;
    Q_DISABLE_COPY_MOVE(MVDecimalTransformer)

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The number typed in `text`: blanks (every kind of space) are dropped
    // and the first run of digits, "'", "," and "." with an optional sign is
    // taken. A run written as `locale` writes numbers, the form its fields
    // show (at most one decimal separator, digits in groups of three between
    // its grouping separators), is read so: "2,500" is 2500 in English and
    // 2.5 in German, "2.500" the other way round. Any other run is read by
    // the separator rule: its last "." or "," is the decimal separator while
    // earlier ones group digits, so "1.234,56", "1,234.56" and "1'234.56"
    // are 1234.56 everywhere and "12,5" is 12.5 in English too. The
    // typographic apostrophe and the minus sign U+2212 count as "'" and "-".
    // Nothing for a text without digits.
    static std::optional<Decimal> decimalFromTypedText(const QString &text, const QLocale &locale = QLocale());

protected:
    // `pattern`: an ICU number pattern such as "#,##0.00000".
    MVDecimalTransformer(const QString &pattern, const QLocale &locale,
                         std::shared_ptr<const ValueTransformerServices> services);

    // The formatter's text of a number; absent for anything else.
    QVariant formattedNumber(const QVariant &value) const;
    std::shared_ptr<const ValueTransformerServices> services() const;

private:
    struct Formatter;
    std::unique_ptr<const Formatter> m_formatter;
    std::shared_ptr<const ValueTransformerServices> m_services; // null: the shared ones
};

// Amounts: as MVDecimalTransformer.
class MVAmountTransformer : public MVDecimalTransformer
{
public:
    using MVDecimalTransformer::MVDecimalTransformer;
};

// Exchange rates: shown in the pattern "#,##0.00000".
class MVExchangeTransformer : public MVDecimalTransformer
{
public:
    explicit MVExchangeTransformer(const QLocale &locale = QLocale(),
                                   std::shared_ptr<const ValueTransformerServices> services = nullptr);
};

// Fractions shown as percentages: 0.19 shows as "19.00%" (in the locale's
// form); typed "19,00 %" reads as 0.19.
class MVPercentTransformer : public MVDecimalTransformer
{
public:
    explicit MVPercentTransformer(const QLocale &locale = QLocale(),
                                  std::shared_ptr<const ValueTransformerServices> services = nullptr);

    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// An amount that may carry its currency: {"value": Decimal, "currencyCode":
// text}. Shows the amount of such a map, or of a bare number. Reads the
// number and, when the currency finder names a currency in the typed text
// (with the library's currency as the default), gives the map; otherwise the
// bare number.
class MVAmountMagicTransformer : public MVAmountTransformer
{
public:
    using MVAmountTransformer::MVAmountTransformer;

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// The amount after the library's currency code: "EUR 12.50". Absent shows as
// the code and one blank ("EUR "); a value that is no number as "".
class MVAmountDefaultCurrencyTransformer : public MVAmountTransformer
{
public:
    using MVAmountTransformer::MVAmountTransformer;

    QVariant transformedValue(const QVariant &value) const override;
};

// The same conversions as the older transformers of ValueTransformers.h.
using MVStringTransformer = VavStringTransformer;
using MVUppercaseTransformer = VavUppercaseTransformer;
using MVIntegerNumberTransformer = VavIntegerNumberTransformer;

// One way: the value's truth as a bool; absent is false.
class MVYESTransformer : public VavBoolTransformer
{
public:
    bool allowsReverseTransformation() const override { return false; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// One way: absent is true; otherwise 1 when the value is false, 0 when true.
class MVNOTransformer : public VavBoolInversTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// IBANs: both ways the text in upper case without white space; the reverse
// gives "" for a text that the IBAN check refuses.
class MVIBANTransformer : public ValueTransformer
{
public:
    explicit MVIBANTransformer(std::shared_ptr<const ValueTransformerServices> services = nullptr);

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;

private:
    std::shared_ptr<const ValueTransformerServices> m_services; // null: the shared ones
};

} // namespace kelvara
