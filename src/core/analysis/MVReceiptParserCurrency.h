#pragma once

#include "core/foundation/text/MVRegex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace kelvara {

// Finds currency codes, symbols and abbreviations in a text ("EUR", "€",
// "US$", "sFr"), names the currency of each find and keeps the currency
// found most often. The amount fields use it on what the user types.
//
// What is found: one of the keys of the symbol table (see symbolTable()),
// in any case; a key longer than one character only where neither a letter
// comes before it nor one after it ("Europe" holds no find, "EUROS 10" one).
// Where two keys can match at the same place, the longer one wins ("$A 20"
// is Australian dollars).
//
// The tables and the compiled pattern are made once for the process and
// shared by every instance. An instance keeps the result of its last search
// (currencyCode()): one thread at a time.
class MVReceiptParserCurrency
{
public:
    // Called once per find, in text order, with the searched text, the
    // find's range in it (UTF-16 units) and its currency, if any.
    using FindBlock =
        std::function<void(const QString &text, MVRegexMatch::Range range, const std::optional<QString> &currencyCode)>;

    // One entry per find, in text order: the map {"currencyCode": code}, the
    // code null (QVariant::fromValue(nullptr)) when the find names no known
    // currency. "$" is read as the default currency when that is one of
    // the dollar currencies, "¥" when it is one of the yen and yuan
    // currencies (compared exactly: upper case); otherwise each key names its
    // currency in the symbol table. Afterwards currencyCode() is the
    // currency found most often, the first to reach the count on a tie,
    // nothing when none was found. `ocr` has no effect.
    QList<QVariantMap> findInText(const QString &text, bool ocr, const std::optional<QString> &defaultCurrency,
                                  const FindBlock &block = {});

    const std::optional<QString> &currencyCode() const { return m_currencyCode; }

    // The class-wide tables: symbol (lower case) to currency code; the
    // currencies for which "$" means the default currency; those for which
    // "¥" does.
    static const QList<std::pair<QString, QString>> &symbolTable();
    static const QStringList &dollarCurrencies();
    static const QStringList &yenCurrencies();

private:
    std::optional<QString> m_currencyCode;
};

} // namespace kelvara
