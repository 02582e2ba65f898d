/*
 * Works out up to six coming reminder dates and loads them into a NotificationSchedule. install()
 * empties the schedule, sets the category and, when reminders are switched on, turns the valid
 * dates from reminderDates() into requests. The identifier is made from the date alone, so two
 * reminders on one date end as one request in add().
 */
#include "core/support/Reminders.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"

namespace kelvara::Reminders {
namespace {

// Weekdays are counted from Sunday as 1, unlike QDate::dayOfWeek(), where Monday is 1.
constexpr int kMonday = 2;
constexpr int kFriday = 6;

// The first day (midnight) of the period of `months` months that holds
// `day`; periods begin in January.
QDateTime periodStart(const QDateTime &day, int months)
{
    const int month = monthOfYear(day);
    // `months` must be at least 1. August with 3 months: 8 - (7 % 3) = 7, so July.
    return dateWithYear(yearOfCommonEra(day), month - ((month - 1) % months), 1);
}

} // namespace

QList<QDateTime> reminderDates(const QDateTime &now, bool endOfPeriod, int period)
{
    const int months = period == 2 ? 3 : period;
    QDateTime day = dateByAddingDays(now, 1, 0, 0);
    // From 15 May with 3 months: 1 May plus 3 months is 1 August, whose period begins on 1 July.
    // With endOfPeriod the day stays 16 May, whose period from 1 April ends on 30 June.
    if (!endOfPeriod && months >= 1)
        day = dateByAddingDays(monthStart(day), 0, months, 0);

    QList<QDateTime> dates;
    for (int i = 0; i < kCount && day.isValid(); ++i) {
        if (months < 1) {
            const QDateTime date = nextWeekDay(day, endOfPeriod ? kFriday : kMonday, kHourOfDay);
            dates.append(date);
            day = dateByAddingDays(date, 1, 0, 0);
            continue;
        }
        const QDateTime start = periodStart(day, months);
        dates.append(endOfPeriod ? lastWorkingDayInMonthWithHourOfDay(dateByAddingDays(start, -1, months, 0),
                                                                      kHourOfDay, now)
                                 : firstWorkingDayInMonthWithHourOfDay(start, kHourOfDay, now));
        day = dateByAddingDays(start, 0, months, 0);
    }
    return dates;
}

QString identifier(const QDateTime &date)
{
    return QStringLiteral("kelvara-reminder-%1").arg(date.toSecsSinceEpoch());
}

ScheduledNotification notification(const QDateTime &date)
{
    // The texts are translated now and stored with the request, so a later change of language
    // needs a new install().
    return ScheduledNotification{
        identifier(date),
        date,
        lc(QStringLiteral("Kelvara")),
        lc(QStringLiteral("Are there receipts to be filed?")),
        {{QStringLiteral("reminder"), true}},
        kCategory,
    };
}

NotificationCategory category()
{
    return NotificationCategory{kCategory, {{kBeginAction, lc(QStringLiteral("Do Begin"))}}};
}

void install(NotificationSchedule &schedule, const UserDefaults &defaults, const QDateTime &now)
{
    // Clearing first lets install() be repeated without piling up requests; with reminders off,
    // the schedule stays empty.
    schedule.removeAllDelivered();
    schedule.removeAllPending();
    schedule.setCategories({category()});
    if (!defaults.boolValue(defaultsKey::reminderActive))
        return;
    const bool endOfPeriod = defaults.value(defaultsKey::reminderEndOf).toInt() != 0;
    const int period = defaults.value(defaultsKey::reminderPeriod).toInt();
    for (const QDateTime &date : reminderDates(now, endOfPeriod, period)) {
        if (!date.isValid()) {
            log.warning(QStringLiteral("Error scheduling notification: no date for period %1").arg(period));
            continue;
        }
        schedule.add(notification(date));
    }
}

} // namespace kelvara::Reminders
