/*
 * Builds the predicates that select records by period or by tag. Month-based periods pass through
 * monthRange() and mxBetweenWithStart() to dayNumberRange(), while a whole year goes there
 * directly. Ranges include their start and exclude their end, so neighbouring periods never share
 * a day. Tags are matched as text inside the stored JSON, and mxTaggedUid() recovers the uid from
 * such a predicate.
 */
#include "core/model/PeriodPredicates.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/StandardPredicates.h"

#include <limits>

namespace kelvara {

namespace {

QString periodKey(bool paymentDateSignificant)
{
    return paymentDateSignificant ? QStringLiteral("paymentDate") : QStringLiteral("date");
}

// "%K >= %@ AND %K < %@" with the key in both places.
Predicate dayNumberRange(qint64 start, qint64 end, bool paymentDateSignificant)
{
    const QString key = periodKey(paymentDateSignificant);
    return Predicate::andPredicate({
        Predicate::compare(key, Predicate::Operator::greaterOrEqual, QVariant(start)),
        Predicate::compare(key, Predicate::Operator::less, QVariant(end)),
    });
}

// The months [firstMonth, endMonth) of the year as a range, or the
// always-true predicate when the calendar cannot form either first day.
Predicate monthRange(qint64 year, qint64 firstMonth, qint64 endMonth, bool paymentDateSignificant)
{
    const std::optional<QDateTime> start = mxFirstOfMonth(year, firstMonth);
    const std::optional<QDateTime> end = mxFirstOfMonth(year, endMonth);
    if (!start || !end)
        return mxPredicateAll();
    return mxBetweenWithStart(*start, *end, paymentDateSignificant);
}

} // namespace

Predicate mxTagPredicate(const QString &uid)
{
    // Searches for the uid with its quotes, as in "abc":true, so abc does not match inside the
    // longer uid xabc. The stored JSON must have no space after the colon.
    return Predicate::compare(QStringLiteral("tagsJson"), Predicate::Operator::contains,
                              QString(u'"' % uid % QStringLiteral("\":true")));
}

Predicate mxTagContains(const QString &uid)
{
    return mxTagPredicate(uid);
}

std::optional<QString> mxTaggedUid(const Predicate &predicate)
{
    static const QString end = QStringLiteral("\":true");
    // Accepts only the exact form mxTagPredicate() builds; a change to the key, operator or
    // options there has to be made here too.
    if (predicate.type() != Predicate::Type::comparison || predicate.op() != Predicate::Operator::contains
        || predicate.key() != u"tagsJson" || predicate.options() != Predicate::Options{}
        || predicate.value().typeId() != QMetaType::QString)
        return std::nullopt;
    const QString needle = predicate.value().toString();
    // The length test keeps the opening and closing quote from being the same character, as they
    // would be in a needle of just ":true with its single quote.
    if (needle.size() < end.size() + 1 || !needle.startsWith(u'"') || !needle.endsWith(end))
        return std::nullopt;
    // For "abc":true the needle has 10 characters and the ending 6, which leaves 3 from position
    // 1: abc.
    return needle.mid(1, needle.size() - 1 - end.size());
}

const Predicate &mxUntaggedPredicate()
{
    static const Predicate predicate = Predicate::orPredicate({
        Predicate::isNil(QStringLiteral("tagsJson")),
        Predicate::compare(QStringLiteral("tagsJson"), Predicate::Operator::equal, QStringLiteral("{}")),
    });
    return predicate;
}

std::optional<QDateTime> mxFirstOfMonth(qint64 year, qint64 month)
{
    // Checked before the casts below, which would otherwise turn an oversized number into some
    // unrelated year or month.
    if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()
        || month < std::numeric_limits<int>::min() || month > std::numeric_limits<int>::max())
        return std::nullopt;
    const QDateTime first = dateWithYear(int(year), int(month), 1);
    if (!first.isValid())
        return std::nullopt;
    return first;
}

Predicate mxBetweenWithStart(const QDateTime &start, const QDateTime &end, bool paymentDateSignificant)
{
    // One calendar serves both ends, so they are numbered alike. If both fall on the same day the
    // range is empty, because the end day is excluded.
    const Calendar calendar = Calendar::current();
    return dayNumberRange(mxDayNumber(start, calendar), mxDayNumber(end, calendar), paymentDateSignificant);
}

Predicate mxPredicateWithYear(qint64 year, bool paymentDateSignificant)
{
    // Day numbers carry the year above their last four digits: 2024 gives 20240000 up to but not
    // including 20250000.
    return dayNumberRange(year * 10000, (year + 1) * 10000, paymentDateSignificant);
}

Predicate predicateWithYearAndMonth(qint64 year, qint64 month, bool paymentDateSignificant)
{
    return monthRange(year, month, month + 1, paymentDateSignificant);
}

Predicate predicateWithYearAndMonthForNumberOfMonths(qint64 year, qint64 month, qint64 numberOfMonths,
                                                       bool paymentDateSignificant)
{
    // A count below 2, zero and negatives included, means one month. Month 11 with a count of 3
    // ends before month 14, which is handed on without being carried into the next year here.
    return monthRange(year, month, month + (numberOfMonths >= 2 ? numberOfMonths : 1), paymentDateSignificant);
}

Predicate mxPredicateForDate(const QDateTime &date, qint64 stepMode, bool paymentDateSignificant)
{
    Q_ASSERT_X(stepMode >= 1, "mxPredicateForDate", "the step is a positive number of months");
    const qint64 year = yearOfCommonEra(date);
    const qint64 month = monthOfYear(date);
    // Where assertions are compiled out, a step below 1 becomes 1, which also avoids dividing by
    // zero.
    const qint64 step = stepMode >= 1 ? stepMode : 1;
    // Integer division finds the block of months holding the date, counted from January. August
    // with step 3 gives 7 / 3 * 3 + 1 = 7, so the range runs from month 7 up to month 10.
    const qint64 firstMonth = (month - 1) / step * step + 1;
    return monthRange(year, firstMonth, firstMonth + (step >= 2 ? step : 1), paymentDateSignificant);
}

Predicate mxAndPredicate(const Predicate &first, const Predicate &second)
{
    return Predicate::andPredicate({first, second});
}

Predicate mxOrPredicate(const Predicate &first, const Predicate &second)
{
    return Predicate::orPredicate({first, second});
}

} // namespace kelvara
