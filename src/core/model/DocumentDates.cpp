/*
 * Converts between the day numbers a document stores and the dates that callers use, with the
 * current calendar in both directions. Writes go through dayNumberOf and reads through
 * dateFromDayNumber, so the time of day of a written date is not kept. The mx variants add the
 * receipt test to the plain payment date accessors, and significantDate chooses between the two
 * stored days.
 */
#include "core/model/DocumentDates.h"

#include "core/model/Context.h"
#include "core/model/CurrentLibrary.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/SettingsSchema.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"

namespace kelvara {
namespace {

// An absent date stays absent, and this is how the setters clear the stored field.
std::optional<qint64> dayNumberOf(const std::optional<QDateTime> &date)
{
    if (!date)
        return std::nullopt;
    return mxDayNumber(*date, Calendar::current());
}

} // namespace

std::optional<QDateTime> dayDate(const DocumentSchema &document)
{
    return dateFromDayNumber(document.date(), Calendar::current());
}

void setDayDate(DocumentSchema &document, const std::optional<QDateTime> &date)
{
    // The trigger comes after the write, so it runs with the new day already stored, and both
    // happen under one lock.
    document.managedObjectContext()->performAndWait([&] {
        document.setDate(dayNumberOf(date));
        mxUpdateExchangeRateIfNeeded(document);
    });
}

std::optional<QDateTime> dayPaymentDate(const DocumentSchema &document)
{
    return dateFromDayNumber(document.paymentDate(), Calendar::current());
}

void setDayPaymentDate(DocumentSchema &document, const std::optional<QDateTime> &date)
{
    document.setPaymentDate(dayNumberOf(date));
}

std::optional<QDateTime> mxPaymentDate(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<QDateTime> {
        if (document.doctype())
            return std::nullopt;
        return dayPaymentDate(document);
    });
}

void setMxPaymentDate(DocumentSchema &document, const std::optional<QDateTime> &date)
{
    // The receipt test and the write share the lock, so `doctype` cannot change between them.
    document.managedObjectContext()->performAndWait([&] {
        if (!document.doctype())
            setDayPaymentDate(document, date);
    });
}

std::optional<QDateTime> significantDate(const DocumentSchema &document)
{
    // The current library is asked before the document's context is locked:
    // the library document takes its own locks to answer.
    bool paymentDateSignificant = false;
    // Without a current library or a settings record the flag stays false and the document date is
    // used.
    if (const std::shared_ptr<CurrentLibrary> library = currentLibrary()) {
        if (SettingsSchema *settings = library->settingsShare())
            paymentDateSignificant = settings->sPaymentDateSignificant();
    }
    const std::optional<qint64> paymentDate = document.paymentDate();
    // Both conditions are needed: with the setting on but no payment date, the document date still
    // answers, so a receipt not yet paid keeps a date.
    const std::optional<qint64> day = paymentDateSignificant && paymentDate ? paymentDate : document.date();
    return dateFromDayNumber(day, Calendar::current());
}

qint64 year(const DocumentSchema &document)
{
    const std::optional<QDateTime> created = document.dateCreated();
    // A stored but invalid creation date is treated like an absent one and gives the current year.
    return yearOfCommonEra(created && created->isValid() ? *created : QDateTime::currentDateTimeUtc());
}

} // namespace kelvara
