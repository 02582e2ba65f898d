#pragma once

#include "core/model/Predicate.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvara {

// The predicates that select documents of a period or by tag, for the
// sidebar's journal and tag nodes, the filter bar and the web views.
//
// Period predicates compare the day numbers (year * 10000 + month * 100 +
// day) of `paymentDate` when paymentDateSignificant is true, else of `date`,
// as "key >= start AND key < end": closed at the start, open at the end. A
// document without that day number is in no period. Months and dates are
// taken in the current calendar.
//
// Every function is pure (apart from reading the current calendar) and any
// thread may call it; the predicates are plain values.

// `mxTagPredicate(_:)` / `mxTagContains:`: "tagsJson CONTAINS %@" with
// `"<uid>":true` (the quote, the uid, then the six characters `":true`): a
// case-sensitive substring test on the stored text, so a member whose value
// is false, and a uid that merely begins with this one, do not match.
Predicate mxTagPredicate(const QString &uid);
Predicate mxTagContains(const QString &uid);

// The uid whose mxTagPredicate() `predicate` is, if it is one.
std::optional<QString> mxTaggedUid(const Predicate &predicate);

// `mxUntaggedPredicate`: "tagsJson == nil OR tagsJson == "{}"". A text whose
// members are all false is not matched. Made once.
const Predicate &mxUntaggedPredicate();

// `mxFirstOfMonth(year:month:)`: 00:00 of the first day of the month in the
// current calendar; months beyond 1 ... 12 carry into the neighbouring years.
// Nothing when the calendar cannot form that day.
std::optional<QDateTime> mxFirstOfMonth(qint64 year, qint64 month);

// `mxBetweenWithStart:end:paymentDateSignificant:`: from the day of `start`
// up to, not including, the day of `end` (times of day are ignored).
Predicate mxBetweenWithStart(const QDateTime &start, const QDateTime &end, bool paymentDateSignificant);

// `mxPredicateWithYear:paymentDateSignificant:`: year*10000 up to
// (year+1)*10000.
Predicate mxPredicateWithYear(qint64 year, bool paymentDateSignificant);
// `mxPredicateWithYear:andMonth:paymentDateSignificant:`: the month (2024, 12:
// 20241201 up to 20250101). The always-true predicate when the calendar
// cannot form either first day.
Predicate predicateWithYearAndMonth(qint64 year, qint64 month, bool paymentDateSignificant);
// `mxPredicateWithYear:andMonth:forNumberOfMonths:paymentDateSignificant:`:
// `numberOfMonths` months from the month on (2024, 11, 3: 20241101 up to
// 20250201); counts below 2 give the one month.
Predicate predicateWithYearAndMonthForNumberOfMonths(qint64 year, qint64 month, qint64 numberOfMonths,
                                                       bool paymentDateSignificant);
// `mxPredicateForDate:stepMode:paymentDateSignificant:`: the period of
// `stepMode` months that holds the date, the periods aligned on January of
// the date's year (1: the month, 3: the quarter, 6: the half year, 12: the
// year; 17 May 2024 with 3 is 20240401 up to 20240701). A step that does not
// divide 12 still starts at January, and the year's last period reaches into
// the next year (10 November 2024 with 5: 20241101 up to 20250401). The
// step is 1 or more.
Predicate mxPredicateForDate(const QDateTime &date, qint64 stepMode, bool paymentDateSignificant);

// `mxAndPredicate:` / `mxOrPredicate:`: the conjunction (disjunction) of the
// two, in this order.
Predicate mxAndPredicate(const Predicate &first, const Predicate &second);
Predicate mxOrPredicate(const Predicate &first, const Predicate &second);

} // namespace kelvara
