/*
 * Reads a typed percentage into a tax rate and writes rates back as text. readTypedTaxRate()
 * normalises the text, checks its form and range and derives the key; addTaxRate() stores the
 * outcome in the map. The key and the pill text come from the same formatter, so a rate is shown
 * the way it is keyed.
 */
#include "core/create/TaxRateInput.h"

#include <QStringList>

#include <algorithm>

namespace kelvara {
namespace {

// A plain number: an optional sign, digits, and an optional "." with digits
// after it (at least one digit in all). Nothing else.
bool isPlainNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
            continue;
        }
        // A second point falls through to the refusal, so "1.234,5", by now "1.234.5", is not a
        // number, while "1,234" reads as 1.234.
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    // Refuses "", "+" and "."; ".5" and "5." pass.
    return digits > 0;
}

} // namespace

std::optional<TypedTaxRate> readTypedTaxRate(const QString &typed)
{
    QString text = typed;
    text.replace(u',', u'.');
    // The sign goes before the trimming: "7,5 %" becomes "7.5 " and then "7.5".
    text.remove(u'%');
    text = text.trimmed();
    if (!isPlainNumber(text))
        return std::nullopt;
    const std::optional<Decimal> number = Decimal::fromString(text);
    if (!number)
        return std::nullopt;
    const double rate = number->toDouble();
    // Written as a negated comparison so that a NaN would be refused as well.
    if (!(rate > 0) || rate > 100)
        return std::nullopt;
    const std::optional<QString> key = mxTaxRateKeyFormatter().string(*number);
    // Without a formatted key, 17 significant digits are enough to tell any two doubles apart.
    return TypedTaxRate{key.value_or(QString::number(rate, 'g', 17)), TaxRate{rate}};
}

bool addTaxRate(QMap<QString, TaxRate> &rates, QString &typed)
{
    const std::optional<TypedTaxRate> read = readTypedTaxRate(typed);
    if (!read)
        return false;
    rates.insert(read->key, read->rate);
    typed.clear();
    return true;
}

QStringList taxRateKeysByRate(const QMap<QString, TaxRate> &rates)
{
    QStringList keys = rates.keys();
    // The map's own order is by text, with "19" before "7"; this sorts by number. Being stable, it
    // leaves equal rates in key order.
    std::stable_sort(keys.begin(), keys.end(),
                     [&rates](const QString &a, const QString &b) { return rates.value(a).rate < rates.value(b).rate; });
    return keys;
}

QString taxRatePillText(const TaxRate &rate)
{
    const std::optional<QString> written = mxTaxRateKeyFormatter().string(rate.rate);
    return written.value_or(QString::number(rate.rate, 'g', 17)) + QChar(0x2009) + u'%';
}

} // namespace kelvara
