/*
 * Checks how currencies are found in receipt text and which of them wins. findInText returns one
 * map per find, in text order, and leaves the winner in the parser, where currencyCode reads it,
 * so the search has to come first. The cases cover the borders of words, the pull of a default
 * currency on $ and ¥, and ties. A second test compares the parser's own tables with written-out
 * lists, and the last one follows the ranges given to the block and the state left between two
 * searches.
 */
#include "core/analysis/MVReceiptParserCurrency.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The codes of the finds, "null" for a find without a currency.
QStringList findCodes(const QList<QVariantMap> &finds)
{
    QStringList codes;
    for (const QVariantMap &find : finds) {
        // A find has currencyCode as its single key even when no currency is known. The value is
        // then a typed null rather than a missing entry, so the type is checked below instead of
        // comparing with an empty string.
        EXPECT_EQ(find.keys(), QStringList{QStringLiteral("currencyCode")});
        const QVariant code = find.value(QStringLiteral("currencyCode"));
        codes.append(code.typeId() == QMetaType::Nullptr ? QStringLiteral("null") : code.toString());
    }
    return codes;
}

TEST(MVReceiptParserCurrency, FindsCodesAndSymbolsAndKeepsTheMostFrequent)
{
    // finds lists the codes in text order and currencyCode the winner. In the late tie EUR, USD,
    // USD, EUR, the USD count reaches 2 first, and EUR drawing level at the end does not take the
    // lead. In "CHF5 5DM (eur)" each code counts once, so the first one, CHF, wins. "eurusd" gives
    // nothing because letters touch both keys, while "EUROS" is a key as a whole. "ſfr" is found
    // without a code, and the default EUR does not fill the gap.
    const struct {
        const char *name;
        QString text;
        std::optional<QString> defaultCurrency;
        QStringList finds;
        std::optional<QString> currencyCode;
    } cases[] = {
        {"a code after an amount", QStringLiteral("Total 12.50 EUR"), QStringLiteral("USD"), {QStringLiteral("EUR")},
         QStringLiteral("EUR")},
        {"a code inside a word", QStringLiteral("Europe"), std::nullopt, {}, std::nullopt},
        {"letters on either side", QStringLiteral("eurusd DMZ xchf"), std::nullopt, {}, std::nullopt},
        {"the longest free key", QStringLiteral("EUROS 10"), std::nullopt, {QStringLiteral("EUR")},
         QStringLiteral("EUR")},
        {"digits and signs do not bind", QStringLiteral("CHF5 5DM (eur)"), std::nullopt,
         {QStringLiteral("CHF"), QStringLiteral("DEM"), QStringLiteral("EUR")}, QStringLiteral("CHF")},
        {"$ with a dollar default", QStringLiteral("$10"), QStringLiteral("CAD"), {QStringLiteral("CAD")},
         QStringLiteral("CAD")},
        {"$ with another default", QStringLiteral("$10"), QStringLiteral("EUR"), {QStringLiteral("USD")},
         QStringLiteral("USD")},
        {"$ without a default", QStringLiteral("$10"), std::nullopt, {QStringLiteral("USD")}, QStringLiteral("USD")},
        {"the default compared exactly", QStringLiteral("$10"), QStringLiteral("cad"), {QStringLiteral("USD")},
         QStringLiteral("USD")},
        {"¥ with a yuan default", QStringLiteral("¥500"), QStringLiteral("CNY"), {QStringLiteral("CNY")},
         QStringLiteral("CNY")},
        {"¥ with another default", QStringLiteral("¥500"), QStringLiteral("EUR"), {QStringLiteral("JPY")},
         QStringLiteral("JPY")},
        {"the default does not turn other symbols", QStringLiteral("US$ 3, 4 €"), QStringLiteral("CAD"),
         {QStringLiteral("USD"), QStringLiteral("EUR")}, QStringLiteral("USD")},
        {"$A is Australian, not $ and A", QStringLiteral("$A 20, A$ 3, AU$5"), std::nullopt,
         {QStringLiteral("AUD"), QStringLiteral("AUD"), QStringLiteral("AUD")}, QStringLiteral("AUD")},
        {"the majority", QStringLiteral("10 € and 5 USD and 3 USD"), std::nullopt,
         {QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("USD")}, QStringLiteral("USD")},
        {"a tie goes to the first", QStringLiteral("5 USD and 3 EUR"), std::nullopt,
         {QStringLiteral("USD"), QStringLiteral("EUR")}, QStringLiteral("USD")},
        {"a tie reached later keeps the leader", QStringLiteral("3 EUR, 5 USD, 2 USD, 1 EUR"), std::nullopt,
         {QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("EUR")},
         QStringLiteral("USD")},
        {"any case", QStringLiteral("Usd uSd USD sFr. 2"), std::nullopt,
         {QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("CHF")},
         QStringLiteral("USD")},
        {"a find without a currency", QStringLiteral("5 ſfr"), QStringLiteral("EUR"), {QStringLiteral("null")},
         std::nullopt},
        {"an empty text", QString(), QStringLiteral("EUR"), {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case, because the winner is state that outlives a search.
        MVReceiptParserCurrency parser;
        EXPECT_EQ(findCodes(parser.findInText(c.text, false, c.defaultCurrency)), c.finds);
        EXPECT_EQ(parser.currencyCode(), c.currencyCode);
    }
}

TEST(MVReceiptParserCurrency, TablesNameTheirCurrencies)
{
    // The keys are written in lower case, as the table holds them. Several keys may share a code,
    // such as chf and sfr for CHF.
    const std::pair<const char *, const char *> symbols[] = {
        {"$", "USD"},    {"$a", "AUD"},  {"a$", "AUD"},  {"au$", "AUD"}, {"aud", "AUD"},  {"chf", "CHF"},
        {"dm", "DEM"},   {"eur", "EUR"}, {"euro", "EUR"}, {"euros", "EUR"}, {"gbp", "GBP"}, {"sfr", "CHF"},
        {"us$", "USD"},  {"usd", "USD"}, {"£", "GBP"},   {"¥", "JPY"},  {"€", "EUR"},
    };
    // Equal sizes make this list the complete table: a key added to the parser without a row here
    // fails the test.
    EXPECT_EQ(MVReceiptParserCurrency::symbolTable().size(), qsizetype(std::size(symbols)));
    for (const auto &[symbol, code] : symbols) {
        SCOPED_TRACE(symbol);
        // £, ¥ and € take more than one byte in UTF-8, so reading the literals as Latin-1 would
        // give other characters.
        const QString key = QString::fromUtf8(symbol);
        // Upper case turns $a into $A but leaves a bare sign as it is, so $ is simply searched
        // twice.
        for (const QString &written : {key, key.toUpper()}) {
            MVReceiptParserCurrency parser;
            // XXX is in neither the dollar nor the yen list, so $ gives USD and ¥ gives JPY, as in
            // the table. The blanks keep the digits apart from the key.
            EXPECT_EQ(findCodes(parser.findInText(u"1 " + written + u" 2", false, QStringLiteral("XXX"))),
                      QStringList{QString::fromLatin1(code)});
        }
    }

    const QStringList dollars = QStringLiteral("ARS AUD BBD BMD BND BRL BSD BZD CAD CLP COP CUC CUP DOP FJD GYD HKD "
                                               "JMD KID KYD LRD MXN NAD NIO NZD SBD SGD SRD TTD TVD TWD USD UYU XCD "
                                               "ZWL")
                                    .split(u' ');
    const QStringList yens = {QStringLiteral("JPY"), QStringLiteral("CNY"), QStringLiteral("CNH"),
                              QStringLiteral("RMB")};
    // These comparisons fix the order of the lists as well as their contents.
    EXPECT_EQ(MVReceiptParserCurrency::dollarCurrencies(), dollars);
    EXPECT_EQ(MVReceiptParserCurrency::yenCurrencies(), yens);
    for (const QString &currency : dollars + yens) {
        SCOPED_TRACE(currency.toStdString());
        MVReceiptParserCurrency parser;
        const bool dollar = dollars.contains(currency);
        // The text holds both signs, and a default turns the sign of its own list alone: CAD gives
        // CAD and JPY, CNY gives USD and CNY.
        EXPECT_EQ(findCodes(parser.findInText(QStringLiteral("$ 1 ¥ 2"), true, currency)),
                  (QStringList{dollar ? currency : QStringLiteral("USD"), dollar ? QStringLiteral("JPY") : currency}));
    }
}

TEST(MVReceiptParserCurrency, BlockSeesEveryFindInOrderAndTheLastSearchCounts)
{
    MVReceiptParserCurrency parser;
    const QString text = QStringLiteral("10 € and 5 usd, 5 ſfr");
    QList<std::tuple<qsizetype, qsizetype, std::optional<QString>>> seen;
    parser.findInText(text, false, std::nullopt,
                      [&](const QString &searched, MVRegexMatch::Range range, const std::optional<QString> &code) {
                          EXPECT_EQ(searched, text);
                          seen.append({range.location, range.length, code});
                      });
    // Ranges count QChars, not bytes: € is one unit at 3, so usd starts at 11 and ſfr at 18. The
    // find without a currency reaches the block too, with an empty code.
    EXPECT_EQ(seen, (QList<std::tuple<qsizetype, qsizetype, std::optional<QString>>>{
                        {3, 1, QStringLiteral("EUR")}, {11, 3, QStringLiteral("USD")}, {18, 3, std::nullopt}}));
    // EUR and USD count once each, so the earlier one wins; the find without a code has no say.
    EXPECT_EQ(parser.currencyCode(), QStringLiteral("EUR"));

    // A later search without finds clears the currency of the one before.
    EXPECT_TRUE(parser.findInText(QStringLiteral("no currency"), false, std::nullopt).isEmpty());
    EXPECT_EQ(parser.currencyCode(), std::nullopt);
}

} // namespace
} // namespace kelvara
