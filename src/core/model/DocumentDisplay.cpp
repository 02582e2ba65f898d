/*
 * Builds the short texts and picks the image names that show a document in lists and reports. The
 * amount texts pass through forReceipt, which answers nothing for a plain document and otherwise
 * runs the given formatter. Values come from the date, currency and amount rules, so nothing is
 * computed or stored here.
 */
#include "core/model/DocumentDisplay.h"

#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ValueTexts.h"

namespace kelvara {
namespace {

const QChar kNoBreakSpace(0x00A0);

// Runs `text` inside the same lock as the `doctype` test, so the answer fits the kind that was
// tested. The formatters take the lock again through the functions they call, which nests on the
// same thread.
template<typename Text>
std::optional<QString> forReceipt(const DocumentSchema &document, Text text)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<QString> {
        if (document.doctype())
            return std::nullopt;
        return text();
    });
}

} // namespace

QString dateString(const DocumentSchema &document)
{
    return shortDateText(dayDate(document));
}

std::optional<QString> taxString(const DocumentSchema &document)
{
    return forReceipt(document, [&] { return amountText(document.tax()); });
}

std::optional<QString> grossString(const DocumentSchema &document)
{
    return forReceipt(document, [&] { return amountText(document.gross()); });
}

std::optional<QString> amountString(const DocumentSchema &document)
{
    return forReceipt(document, [&] { return amountText(amountNormalized(document)); });
}

std::optional<QString> grossWithCurrencyString(const DocumentSchema &document)
{
    return forReceipt(document, [&]() -> QString {
        return currencyString(document).value_or(QString()) + kNoBreakSpace + amountText(document.gross());
    });
}

std::optional<QString> amountWithCurrencyString(const DocumentSchema &document)
{
    return forReceipt(document, [&]() -> QString {
        return defaultCurrencyCode(document) + kNoBreakSpace + amountText(amountNormalized(document));
    });
}

std::optional<QString> flagImage(const DocumentSchema &document)
{
    if (document.star())
        return QStringLiteral("ListStar");
    return std::nullopt;
}

QString creditImage(const DocumentSchema &document)
{
    // `doctype` is tested first, so the `credit` flag of a plain document has no influence on its
    // image.
    return document.managedObjectContext()->performAndWait([&] {
        if (document.doctype())
            return QStringLiteral("ListDocument");
        return document.credit() ? QStringLiteral("ListCredit") : QStringLiteral("ListDebit");
    });
}

} // namespace kelvara
