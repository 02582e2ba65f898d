/*
 * Tells which currency a document is in and whether that is the library's default, and turns typed
 * currency texts into stored codes. The default is looked up through the document's context and
 * its workspace, and the equality tests all end in the hasCurrencyCode overload that takes a
 * stored code. The one writer, setMxCurrencyCode, starts the exchange-rate trigger when the code
 * changes.
 */
#include "core/model/DocumentCurrency.h"

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVExchangeRate.h"

#include "core/foundation/logging/MxLogger.h"

#include <QHash>

namespace kelvara {
namespace {

// Typed texts (trimmed, lower case) that stand for a currency code. Other
// devices normalise with the same table, so it only ever grows.
const QHash<QString, QString> &currencyAliases()
{
    // Keys have to be trimmed and lower case, because setMxCurrencyCode looks up a text in that
    // form; a key written as "US$" would never be found.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("euro"), QStringLiteral("EUR")},
        {QStringLiteral("euros"), QStringLiteral("EUR")},
        {QStringLiteral("\u20AC"), QStringLiteral("EUR")}, // €
        {QStringLiteral("$"), QStringLiteral("USD")},
        {QStringLiteral("us$"), QStringLiteral("USD")},
        {QStringLiteral("sfr"), QStringLiteral("CHF")},
        {QStringLiteral("\u00A3"), QStringLiteral("GBP")}, // £
        {QStringLiteral("\u00A5"), QStringLiteral("JPY")}, // ¥
        {QStringLiteral("$a"), QStringLiteral("AUD")},
        {QStringLiteral("a$"), QStringLiteral("AUD")},
        {QStringLiteral("au$"), QStringLiteral("AUD")},
        {QStringLiteral("dm"), QStringLiteral("DEM")},
    };
    return aliases;
}

// The presence of `doctype` decides, not its text.
bool isPlainDocument(const DocumentSchema &document) { return document.doctype().has_value(); }

} // namespace

QString defaultCurrencyCode(const DocumentSchema &document)
{
    const Context *context = document.managedObjectContext();
    return context ? defaultCurrencyCodeIn(*context) : QStringLiteral("USD");
}

QString defaultCurrencyCodeIn(const Context &context)
{
    const std::shared_ptr<AppWorkspace> workspace = context.workspace();
    return workspace ? workspace->defaultCurrency() : QStringLiteral("USD");
}

bool mxIsDefaultCurrency(const DocumentSchema &document)
{
    return hasCurrencyCode(document, defaultCurrencyCode(document));
}

bool hasCurrencyCode(const DocumentSchema &document, const QString &code)
{
    return hasCurrencyCode(document.currencyCode(), code);
}

bool hasCurrencyCode(const std::optional<QString> &currencyCode, const QString &code)
{
    // An absent code matches nothing, not even an empty `code`. Case counts too: a stored "eur" is
    // not "EUR".
    return currencyCode && *currencyCode == code;
}

std::optional<QString> currencyString(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<QString> {
        if (isPlainDocument(document))
            return std::nullopt;
        const std::optional<QString> code = document.currencyCode();
        return code && !code->isEmpty() ? *code : QStringLiteral("???");
    });
}

std::optional<QString> mxCurrencyCode(const DocumentSchema &document)
{
    return document.currencyCode();
}

void setMxCurrencyCode(DocumentSchema &document, const std::optional<QString> &text)
{
    const QString given = text.value_or(QString());
    QString key = given.trimmed().toLower();
    // The default code takes the same route as a typed text: "EUR" becomes "eur", has no alias and
    // is upper-cased to "EUR" again.
    if (key.isEmpty())
        key = defaultCurrencyCode(document).toLower();
    QString code;
    const auto alias = currencyAliases().constFind(key);
    if (alias != currencyAliases().constEnd()) {
        code = *alias;
        // Logged before the stored code is compared, so typing " Euro " warns even when "EUR" is
        // already stored.
        log.userWarning(QStringLiteral("Using fallback for currency code. Input: ") % given % QStringLiteral(" -> ")
                        % code);
    } else {
        code = key.toUpper();
    }
    // Comparison, write and trigger share one hold of the lock, so no other thread can change the
    // code between them. An equal code leaves early, which spares the trigger when nothing
    // changed.
    document.managedObjectContext()->performAndWait([&] {
        if (document.currencyCode() == code)
            return;
        document.setCurrencyCode(code);
        mxUpdateExchangeRateIfNeeded(document);
    });
}

std::optional<QString> mxReadCurrencyCode(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<QString> {
        if (isPlainDocument(document))
            return std::nullopt;
        return document.currencyCode();
    });
}

} // namespace kelvara
