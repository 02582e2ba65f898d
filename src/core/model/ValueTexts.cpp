#include "core/model/ValueTexts.h"

#include "core/foundation/types/ValueTransformers.h"

#include <QLocale>
#include <QStringList>

namespace kelvara {
namespace {

QString localDigits(const QString &asciiDigits, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    if (zero == QLatin1String("0"))
        return asciiDigits;
    QString digits;
    for (const QChar c : asciiDigits) {
        QString digit = zero;
        // The locale's digits are consecutive code points (zeroDigit may be
        // a surrogate pair, whose low half carries the offset).
        digit.back() = QChar(char16_t(digit.back().unicode() + (c.unicode() - u'0')));
        digits += digit;
    }
    return digits;
}

// The integer digits in groups of three from the right, in the locale's
// digits, joined by its group separator.
QString grouped(const QString &integerDigits, const QLocale &locale)
{
    QStringList groups;
    const qsizetype first = integerDigits.size() % 3 == 0 ? 3 : integerDigits.size() % 3;
    groups.append(localDigits(integerDigits.left(first), locale));
    for (qsizetype i = first; i < integerDigits.size(); i += 3)
        groups.append(localDigits(integerDigits.mid(i, 3), locale));
    return groups.join(locale.groupSeparator());
}

} // namespace

QString shortDateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QString(QLatin1String(""));
    // One transformer per thread: its formatter is not shared between
    // threads, and making one costs far more than a date's text.
    thread_local const VavShortDateTransformer transformer;
    const QString text = transformer.transformedValue(*date).toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString amountText(const std::optional<Decimal> &amount)
{
    if (!amount)
        return QString(QLatin1String(""));
    const QLocale locale;
    if (amount->isNaN())
        return locale.toString(qQNaN());
    const Decimal cents = amount->rounded(2, Decimal::RoundingMode::Bankers);
    const QString plain = (cents.isNegative() ? -cents : cents).toString(); // "1234", "0.5", "12.34"
    const qsizetype mark = plain.indexOf(u'.');
    const QString integerDigits = mark < 0 ? plain : plain.left(mark);
    const QString fractionDigits = (mark < 0 ? QString() : plain.mid(mark + 1)).leftJustified(2, u'0');
    const QString text = grouped(integerDigits, locale) + locale.decimalPoint() + localDigits(fractionDigits, locale);
    return cents.isNegative() ? locale.negativeSign() + text : text;
}

} // namespace kelvara
