#pragma once

#include "core/support/NotificationSchedule.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kelvara {

class UserDefaults;

// The reminders that ask the user at a fixed rhythm whether there are
// documents to file: six notifications at 10:00, weekly (Monday, or
// Friday at the end of the period) or every n months (the first working
// day of a period, or its last), periods aligned to January.
//
// Settings, user defaults registered at launch: "ReminderActive" (schedule
// at all), "ReminderEndOf" (non-zero: at the end of each period),
// "ReminderPeriod" (0 or less: weekly; 2: every 3 months; any other n:
// every n months).
//
// Stateless functions; reminderDates() may be called from any thread.
namespace Reminders {

inline const QString kCategory = QStringLiteral("KELVARA_REMINDER");
inline const QString kBeginAction = QStringLiteral("BEGIN_ACTION");
constexpr int kCount = 6;
constexpr int kHourOfDay = 10;

// The six dates from `now` in the current calendar: the start of the next
// six periods, or the end of the current and the next five. Two of them
// may fall on one date (a period's end already past moves to the next).
QList<QDateTime> reminderDates(const QDateTime &now, bool endOfPeriod, int period);

// "kelvara-reminder-<seconds since 1970>".
QString identifier(const QDateTime &date);
// The request for one date (localised texts, user info {"reminder": true}).
ScheduledNotification notification(const QDateTime &date);
// The reminders' category, with its one action "Do Begin".
NotificationCategory category();

// `installReminders`: withdraws every notification of the schedule, shown
// or waiting, sets the reminders' category, and, when "ReminderActive" is
// on, schedules the six reminders from `now`.
void install(NotificationSchedule &schedule, const UserDefaults &defaults, const QDateTime &now);

} // namespace Reminders
} // namespace kelvara
