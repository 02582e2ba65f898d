/*
 * Searches a text for currency signs and codes with one joined pattern and counts the currencies
 * that the finds stand for. currencyTables() builds the pattern and a lookup table from
 * symbolTable() on first use, so both hold the same keys. findInText() walks the matches, settles
 * the currency of each, reports it to the block and in the returned list, and stores the most
 * frequent one as the result of the search.
 */
#include "core/analysis/MVReceiptParserCurrency.h"

#include "core/analysis/PatternEscaping.h"

#include <QHash>

#include <algorithm>

namespace kelvara {

namespace {

// The pattern of one symbol: a single character stands anywhere; a longer
// key must stand free of letters on both sides.
QString currencyAlternative(const QString &key)
{
    // Without escaping, the "$" in keys such as "us$" would be an anchor and not a character.
    const QString escaped = escapedPatternForString(key);
    if (key.size() == 1)
        return escaped;
    // The pattern is written in free-spacing style, where a # comment runs to the end of its line:
    // the line breaks keep the key and the closing bracket from becoming part of a comment.
    return QStringLiteral("(\n(?<![[:alpha:]])  # Currency should stand free\n") + escaped
        + QStringLiteral("                # Here we get EUR, USD, etc.\n"
                         "(?![[:alpha:]])   # Currency should stand free\n)");
}

struct CurrencyTables
{
    QHash<QString, QString> symbols;
    std::shared_ptr<const MVRegex> pattern;
};

const CurrencyTables &currencyTables()
{
    static const CurrencyTables tables = [] {
        CurrencyTables made;
        QStringList keys;
        for (const auto &[key, currency] : MVReceiptParserCurrency::symbolTable()) {
            made.symbols.insert(key, currency);
            keys.append(key);
        }
        // Longer keys first, so that "$a" is tried before "$" at the same
        // place; equal lengths in key order, so the pattern never varies.
        std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        QStringList alternatives;
        for (const QString &key : keys)
            alternatives.append(currencyAlternative(key));
        // In "$A 20" the alternative for "$a" matches first; in "$abc" its lookahead fails on the
        // b, and the plain "$" is found instead.
        made.pattern = std::make_shared<const MVRegex>(u'(' + alternatives.join(u'|') + u')');
        return made;
    }();
    return tables;
}

} // namespace

const QList<std::pair<QString, QString>> &MVReceiptParserCurrency::symbolTable()
{
    // Keys must be lower case, because findInText() lowers each find before looking it up. A key
    // added here enters the pattern too, and one of a single character also matches inside words.
    static const QList<std::pair<QString, QString>> table = {
        {QStringLiteral("$"), QStringLiteral("USD")},     {QStringLiteral("$a"), QStringLiteral("AUD")},
        {QStringLiteral("a$"), QStringLiteral("AUD")},    {QStringLiteral("au$"), QStringLiteral("AUD")},
        {QStringLiteral("aud"), QStringLiteral("AUD")},   {QStringLiteral("chf"), QStringLiteral("CHF")},
        {QStringLiteral("dm"), QStringLiteral("DEM")},    {QStringLiteral("eur"), QStringLiteral("EUR")},
        {QStringLiteral("euro"), QStringLiteral("EUR")},  {QStringLiteral("euros"), QStringLiteral("EUR")},
        {QStringLiteral("gbp"), QStringLiteral("GBP")},   {QStringLiteral("sfr"), QStringLiteral("CHF")},
        {QStringLiteral("us$"), QStringLiteral("USD")},   {QStringLiteral("usd"), QStringLiteral("USD")},
        {QStringLiteral("£"), QStringLiteral("GBP")},     {QStringLiteral("¥"), QStringLiteral("JPY")},
        {QStringLiteral("€"), QStringLiteral("EUR")},
    };
    return table;
}

const QStringList &MVReceiptParserCurrency::dollarCurrencies()
{
    static const QStringList codes = QStringLiteral("ARS AUD BBD BMD BND BRL BSD BZD CAD CLP COP CUC CUP DOP FJD GYD "
                                                    "HKD JMD KID KYD LRD MXN NAD NIO NZD SBD SGD SRD TTD TVD TWD USD "
                                                    "UYU XCD ZWL")
                                         .split(u' ');
    return codes;
}

const QStringList &MVReceiptParserCurrency::yenCurrencies()
{
    static const QStringList codes = {QStringLiteral("JPY"), QStringLiteral("CNY"), QStringLiteral("CNH"),
                                      QStringLiteral("RMB")};
    return codes;
}

QList<QVariantMap> MVReceiptParserCurrency::findInText(const QString &text, bool ocr,
                                                       const std::optional<QString> &defaultCurrency,
                                                       const FindBlock &block)
{
    Q_UNUSED(ocr)
    const CurrencyTables &tables = currencyTables();
    const bool defaultIsDollar = defaultCurrency && dollarCurrencies().contains(*defaultCurrency);
    const bool defaultIsYen = defaultCurrency && yenCurrencies().contains(*defaultCurrency);

    QList<QVariantMap> finds;
    QHash<QString, int> counts;
    int bestCount = 0;
    std::optional<QString> best;
    tables.pattern->enumerateMatchesInString(text, [&](const MVRegexMatch &match, bool &) {
        const QString symbol = match.stringValue().toLower();
        if (symbol.isEmpty())
            return;
        std::optional<QString> currency;
        // Only the bare sign follows the default currency: with CAD as the default, "$" is CAD but
        // "US$" stays USD. With EUR as the default, "$" falls through to the table and is USD.
        if ((symbol == u"$" && defaultIsDollar) || (symbol == u"¥" && defaultIsYen))
            currency = defaultCurrency;
        else if (const auto found = tables.symbols.constFind(symbol); found != tables.symbols.cend())
            currency = *found;

        if (currency) {
            const int count = ++counts[*currency];
            // Counts go by currency, so "€" and "EUR" add up. The strict comparison keeps the one
            // that reached the count first: in "$ € € $" EUR gets to two before USD does and stays
            // the best.
            if (count > bestCount) {
                bestCount = count;
                best = currency;
            }
        }
        // The range fits the caller's own text, since the search runs on it unchanged and only the
        // single find is lowered.
        if (block)
            block(text, match.range(), currency);
        finds.append(QVariantMap{{QStringLiteral("currencyCode"),
                                  currency ? QVariant(*currency) : QVariant::fromValue(nullptr)}});
    });
    // Set after each search, so a text without a find clears the result of the one before.
    m_currencyCode = best;
    return finds;
}

} // namespace kelvara
