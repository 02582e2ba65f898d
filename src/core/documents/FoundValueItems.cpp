/*
 * Turns the values found in a document's page, delivered as a JSON answer, into coloured,
 * clickable items. foundValueItems() walks the list at info.found, checks each entry's type, box
 * and value, and builds the item for its kind. FoundValueDocumentValues::of() collects beforehand
 * what the document and its contact already hold; an item equal to one of these is highlighted. An
 * entry that does not fit is skipped without stopping the others, so the result can be shorter
 * than the list.
 */
#include "core/documents/FoundValueItems.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"
#include "core/model/ValueTexts.h"

#include <QDate>
#include <QLocale>

#include <cmath>

namespace kelvara {

namespace {

// A number of the JSON reader's values (integers and doubles, not texts or
// Bools).
std::optional<double> numberValue(const QVariant &value)
{
    // Checks the type before converting, because QVariant would turn a text such as "12" or a Bool
    // into a number as well.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QRectF> boxValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap box = value.toMap();
    const auto x = numberValue(box.value(QStringLiteral("x")));
    const auto y = numberValue(box.value(QStringLiteral("y")));
    const auto w = numberValue(box.value(QStringLiteral("w")));
    const auto h = numberValue(box.value(QStringLiteral("h")));
    // All four numbers are required, so a partial box is refused rather than filled up with zeros.
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRectF(*x, *y, *w, *h);
}

std::optional<QString> textValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The day of a day number yyyymmdd; nothing for 0 or a day the calendar
// does not have (no lenient carrying here: 20240230 is no date).
std::optional<QDateTime> strictDate(qint64 dayNumber)
{
    if (dayNumber <= 0)
        return std::nullopt;
    // 20240115 splits into 2024, 1 and 15. The validity test has to come before dateFromDays(),
    // which receives only days that exist.
    const QDate day(int(dayNumber / 10000), int(dayNumber / 100 % 100), int(dayNumber % 100));
    if (!day.isValid())
        return std::nullopt;
    return dateFromDays(dayNumber);
}

qint64 cents(const Decimal &amount) { return amountIntegerValue(amount); }

// The key is translated first and the value put in afterwards, so translations must keep the "%@"
// placeholder.
QString toolTip(const char *key, const QString &shown)
{
    QString text = Localization::shared().lc(QString::fromLatin1(key));
    return text.replace(QStringLiteral("%@"), shown);
}

// An absent value equals nothing, not even an empty text.
bool equalText(const std::optional<QString> &a, const QString &b) { return a && *a == b; }

// With a gross of 119.00 and a tax of 19.00, a found 19 is highlighted in the tax colour and a
// found 119 in the amount colour. A found 100 matches neither: it is not highlighted and takes the
// tax colour only while `optionDown` is set.
std::optional<FoundValueItem> amountItem(const QVariant &value, const FoundValueDocumentValues &values,
                                         bool optionDown)
{
    const auto number = numberValue(value);
    if (!number)
        return std::nullopt;
    // Rounded before anything else, so the item's value, its tool tip and the comparisons all use
    // the same amount.
    const Decimal amount = foundAmount(*number);
    if (amount.isNaN())
        return std::nullopt;
    const QString shown = foundAmountText(amount);
    const qint64 amountCents = cents(amount);
    // Zero is kept from matching the gross, so a found 0 is not marked as the gross of a document
    // whose gross is 0.
    const bool isGross = values.gross && !values.gross->isNaN() && cents(*values.gross) == amountCents &&
                         amountCents != 0;
    bool isTax = false;
    for (const Decimal &tax : values.taxAmounts) {
        if (!tax.isNaN() && cents(tax) == amountCents) {
            isTax = true;
            break;
        }
    }
    FoundValueItem item;
    item.element = std::make_shared<MVFoundNumber>(amount);
    // The gross match wins over both the tax match and `optionDown`.
    item.color = !isGross && (isTax || optionDown) ? FoundValueColor::tax : FoundValueColor::amount;
    item.toolTip = toolTip("Click to set value '%@'", shown);
    item.highlighted = isTax || isGross;
    return item;
}

} // namespace

FoundValueDocumentValues FoundValueDocumentValues::of(const DocumentSchema &document)
{
    FoundValueDocumentValues values;
    values.gross = document.gross();
    // The document's own tax and the amount of each tax line go into one list, so a found amount
    // may match any of them.
    if (const auto tax = document.tax())
        values.taxAmounts.append(*tax);
    for (const TaxDetail &line : mxTaxDetailsList(document))
        values.taxAmounts.append(line.amount());
    values.date = document.date();
    values.iban = document.iban();
    values.title = document.title();
    // The contact's values stay unset without a contact, and then match nothing.
    if (const ContactSchema *contact = mxContact(document)) {
        values.contactIban = contact->iban();
        values.contactVatId = contact->vatId();
    }
    return values;
}

// A half goes to the even neighbour: 0.125 becomes 0.12 and 0.375 becomes 0.38.
Decimal foundAmount(double value)
{
    return Decimal::fromDouble(value).rounded(2, Decimal::RoundingMode::Bankers);
}

QString foundAmountText(const Decimal &amount)
{
    // Only a comma as the locale's decimal point selects the comma form; every other locale gets
    // the period.
    return QLocale().decimalPoint() == QLatin1String(",") ? stringValueWithComma(amount)
                                                          : stringValueWithPeriod(amount);
}

QList<FoundValueItem> foundValueItems(const QVariantMap &answer, const FoundValueDocumentValues &values,
                                      bool optionDown)
{
    QList<FoundValueItem> items;
    const QVariant info = answer.value(QStringLiteral("info"));
    // A missing or differently typed "info" or "found" gives an empty list, the same as an answer
    // in which nothing was found.
    if (info.typeId() != QMetaType::QVariantMap)
        return items;
    const QVariant found = info.toMap().value(QStringLiteral("found"));
    if (found.typeId() != QMetaType::QVariantList)
        return items;
    for (const QVariant &entry : found.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const auto type = textValue(map.value(QStringLiteral("type")));
        const auto box = boxValue(map.value(QStringLiteral("box")));
        if (!type || !box)
            continue;
        const QVariant value = map.value(QStringLiteral("value"));
        std::optional<FoundValueItem> item;
        if (*type == QLatin1String("amount")) {
            item = amountItem(value, values, optionDown);
        } else if (*type == QLatin1String("day")) {
            // The range test is written as a negated "less than" so that NaN, for which every
            // comparison is false, is refused along with infinities. A fraction such as 20240115.5
            // fails the comparison with its truncated value.
            const auto number = numberValue(value);
            // A whole number within the range of integers (a day number has
            // eight digits); converting anything else is undefined.
            if (!number || !(std::abs(*number) < 1e15) || *number != std::trunc(*number))
                continue;
            const auto date = strictDate(qint64(*number));
            if (!date)
                continue;
            // The date is shown in the tool tip, so one that yields no text is left out.
            const QString shown = shortDateText(date);
            if (shown.isEmpty())
                continue;
            // The trailing braces leave the box empty for now; it is set for all kinds at the end
            // of the loop.
            item = FoundValueItem{std::make_shared<MVFoundDate>(date), FoundValueColor::date,
                                  toolTip("Click to set date '%@'", shown),
                                  values.date && *values.date == qint64(*number), {}};
        } else if (*type == QLatin1String("iban")) {
            const auto text = textValue(value);
            if (!text)
                continue;
            // Highlighted when the IBAN is already that of the document or of its contact.
            item = FoundValueItem{std::make_shared<MVFoundIBAN>(*text), FoundValueColor::iban,
                                  toolTip("Click to set IBAN '%@'", *text),
                                  equalText(values.iban, *text) || equalText(values.contactIban, *text), {}};
        } else if (*type == QLatin1String("vatid")) {
            const auto text = textValue(value);
            if (!text)
                continue;
            item = FoundValueItem{std::make_shared<MVFoundVatId>(*text), FoundValueColor::vatId,
                                  toolTip("Click to set VAT ID '%@' to contact", *text),
                                  equalText(values.contactVatId, *text), {}};
        } else if (*type == QLatin1String("identifier")) {
            const auto text = textValue(value);
            if (!text)
                continue;
            item = FoundValueItem{std::make_shared<MVFoundIdentifier>(*text), FoundValueColor::ident,
                                  toolTip("Click to set title '%@'", *text), equalText(values.title, *text), {}};
        }
        // Reached without an item for a type not handled above and for an amount that is no usable
        // number.
        if (!item)
            continue;
        // The box is taken over as delivered, without scaling, so whoever draws it must convert it
        // to the page's size on screen.
        item->pageBox = *box;
        items.append(std::move(*item));
    }
    return items;
}

} // namespace kelvara
