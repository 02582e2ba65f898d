/*
 * Builds the entries of the filter menus, pairing each choice's title with a ready predicate. The
 * period and features menus are made from fixed rules, the period one relative to a given moment,
 * while the record menu reads its choices from a context. Each menu starts with an "All" entry and
 * a separator. Predicates come from format strings through menuPredicate(), except those of months
 * and quarters, which mxPredicateForDate() makes.
 */
#include "core/navigation/FilterMenus.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/TagSchema.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace kelvara {

namespace {

Predicate menuPredicate(const QString &format, const QVariantList &arguments)
{
    Result<Predicate> made = Predicate::fromFormat(format, arguments);
    Q_ASSERT(made.ok());
    // A format that fails to parse stops a debug build at the assertion; in a release build its
    // choice matches nothing rather than everything.
    return made.ok() ? std::move(made).value() : Predicate::falsePredicate();
}

qint64 periodDayNumber(const QDateTime &date)
{
    return mxDayNumber(date, Calendar::current());
}

void addPeriodItems(QList<FilterMenuItem> &items, QDateTime date, int step, bool paymentDateSignificant)
{
    items.append(FilterMenuItem::separator());
    // Each pass steps back from the previous date, not from the first. addMonths() cuts the day to
    // the month's length, so 31 March gives 28 or 29 February and then the same day in January: no
    // month is skipped or repeated. With step 3, 31 May leads to February, November and August,
    // one date in each quarter.
    for (int i = 0; i < 4; ++i) {
        const QString title = periodTitle(date, step);
        if (!title.isEmpty())
            items.append(FilterMenuItem::choice(title, mxPredicateForDate(date, step, paymentDateSignificant)));
        // A step out of the valid range keeps the last valid date, so periodTitle() and the
        // predicate get no invalid one from here.
        const QDateTime earlier = date.addMonths(-step);
        if (earlier.isValid())
            date = earlier;
    }
}

} // namespace

QString periodTitle(const QDateTime &date, int step)
{
    const QDate day = date.date();
    if (step == 1)
        return QLocale().standaloneMonthName(day.month(), QLocale::LongFormat) + u' ' + QString::number(day.year());
    // Integer division groups the months by three: November gives (11 - 1) / 3 + 1 = 4, so "Q4"
    // and the year.
    if (step == 3)
        return u'Q' + QString::number((day.month() - 1) / 3 + 1) + u' ' + QString::number(day.year());
    return {};
}

QList<FilterMenuItem> periodMenuItems(const QDateTime &now, bool paymentDateSignificant)
{
    // Days are shifted before years, and a result outside the valid range falls back to `now`.
    auto shifted = [&now](qint64 days, int years) {
        const QDateTime date = now.addDays(days).addYears(years);
        return date.isValid() ? date : now;
    };
    const QString dateEquals = QStringLiteral("date == %@");
    const QString dateFrom = QStringLiteral("date >= %@");
    QList<FilterMenuItem> items{FilterMenuItem::allItem(lc(QStringLiteral("Period"))), FilterMenuItem::separator()};
    items.append(FilterMenuItem::choice(lc(QStringLiteral("Today")), menuPredicate(dateEquals, {periodDayNumber(now)})));
    items.append(FilterMenuItem::choice(lc(QStringLiteral("Yesterday")),
                                        menuPredicate(dateEquals, {periodDayNumber(shifted(-1, 0))})));
    items.append(FilterMenuItem::separator());
    // The bound is inclusive and has no upper end: on 31 March, "30 days" starts at 1 March, and
    // documents dated after today match too.
    items.append(FilterMenuItem::choice(lc(QStringLiteral("30 days")), menuPredicate(dateFrom, {periodDayNumber(shifted(-30, 0))})));
    items.append(FilterMenuItem::choice(lc(QStringLiteral("90 days")), menuPredicate(dateFrom, {periodDayNumber(shifted(-90, 0))})));
    items.append(FilterMenuItem::choice(lc(QStringLiteral("12 months")), menuPredicate(dateFrom, {periodDayNumber(shifted(0, -1))})));
    addPeriodItems(items, now, 1, paymentDateSignificant);
    addPeriodItems(items, now, 3, paymentDateSignificant);
    items.append(FilterMenuItem::separator());
    const QString key = paymentDateSignificant ? QStringLiteral("paymentDate") : QStringLiteral("date");
    const int year = now.date().year();
    // Counts down from the current year and stops before year - 3, so 2024 gives 2024, 2023 and
    // 2022. A year is a half-open range of day numbers: 2024 runs from 20240000 up to but not
    // including 20250000, which leaves no gap or overlap with its neighbours.
    for (int y = year; y > year - 3; --y) {
        items.append(FilterMenuItem::choice(
            QString::number(y), menuPredicate(QStringLiteral("%K >= %@ AND %K < %@"),
                                                {key, qint64(y) * 10000, key, qint64(y + 1) * 10000})));
    }
    return items;
}

QList<FilterMenuItem> featuresMenuItems()
{
    auto choice = [](const QString &title, const QString &format) {
        return FilterMenuItem::choice(title, menuPredicate(format, {}));
    };
    // The opposite of a flag is written `<> TRUE` rather than `== FALSE`, so that with the
    // NULL-safe "<>" a record whose flag was never set counts as not starred, not confirmed or
    // debit. The payment choices also require an empty doctype, so a record with a doctype is in
    // neither of them.
    return {
        FilterMenuItem::allItem(lc(QStringLiteral("Features"))),
        FilterMenuItem::separator(),
        choice(lc(QStringLiteral("filter.documents")), QStringLiteral("doctype <> nil")),
        choice(lc(QStringLiteral("filter.receipts")), QStringLiteral("doctype == nil")),
        FilterMenuItem::separator(),
        choice(lc(QStringLiteral("filter.credit")), QStringLiteral("credit == TRUE AND doctype == nil")),
        choice(lc(QStringLiteral("filter.debit")), QStringLiteral("credit <> TRUE AND doctype == nil")),
        FilterMenuItem::separator(),
        choice(lc(QStringLiteral("Starred")), QStringLiteral("star == TRUE")),
        choice(lc(QStringLiteral("Not Starred")), QStringLiteral("star <> TRUE")),
        FilterMenuItem::separator(),
        choice(lc(QStringLiteral("Paid")), QStringLiteral("(paymentDate <> nil AND doctype == nil)")),
        choice(lc(QStringLiteral("Not Paid/filter")), QStringLiteral("(paymentDate == nil AND doctype == nil)")),
        FilterMenuItem::separator(),
        choice(lc(QStringLiteral("Confirmed")), QStringLiteral("confirmed == TRUE")),
        choice(lc(QStringLiteral("Not Confirmed")), QStringLiteral("confirmed <> TRUE")),
    };
}

Predicate recordFilterPredicate(FilterRecordKind kind, const QString &uid)
{
    switch (kind) {
    case FilterRecordKind::category:
        return menuPredicate(QStringLiteral("category == %@"), {uid});
    case FilterRecordKind::contact:
        return menuPredicate(QStringLiteral("contact == %@"), {uid});
    case FilterRecordKind::tag:
        break;
    }
    // The quotes around the uid make the match cover a whole JSON key: uid "AB" searches for
    // "AB":true with its quotes, which a longer key such as "CAB" does not contain. The match is
    // on plain text, so it depends on tagsJson having no space around the colon.
    return menuPredicate(QStringLiteral("tagsJson CONTAINS %@"), {QString(u'"' + uid + QStringLiteral("\":true"))});
}

QList<FilterMenuItem> recordMenuItems(FilterRecordKind kind, Context *moc)
{
    // Indexed by the enum's value, so the order must follow FilterRecordKind. The static array
    // holds the untranslated keys; lc() runs on each call.
    static const QString baseTitles[] = {QStringLiteral("Category"), QStringLiteral("Contact"), QStringLiteral("Tag")};
    QList<FilterMenuItem> items{FilterMenuItem::allItem(lc(baseTitles[int(kind)])), FilterMenuItem::separator()};
    if (!moc)
        return items;
    // `<> TRUE` also keeps records whose deleted flag is null.
    const Predicate notDeleted = menuPredicate(QStringLiteral("(deleted_ <> TRUE)"), {});
    QList<BaseSchema *> records;
    switch (kind) {
    case FilterRecordKind::category:
        for (auto *record : mxFetchRecords<CategorySchema>(*moc, notDeleted))
            records.append(record);
        break;
    case FilterRecordKind::contact:
        for (auto *record : mxFetchRecords<ContactSchema>(*moc, notDeleted))
            records.append(record);
        break;
    case FilterRecordKind::tag:
        for (auto *record : mxFetchRecords<TagSchema>(*moc, notDeleted))
            records.append(record);
        break;
    }
    struct Entry
    {
        QString title;
        QString uid;
    };
    // Title and uid are copied out once, so sorting compares plain strings; a record lacking
    // either is dropped because it could not be shown or matched.
    std::vector<Entry> entries;
    for (BaseSchema *record : records) {
        const QString title = record->title().value_or(QString());
        const QString uid = record->uid().value_or(QString());
        if (!title.isEmpty() && !uid.isEmpty())
            entries.push_back({title, uid});
    }
    // Numeric mode puts "Room 2" before "Room 10". Titles that compare equal, such as those
    // differing only in case, keep their fetch order through the stable sort, and each still gets
    // its own choice.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const Entry &a, const Entry &b) { return collator.compare(a.title, b.title) < 0; });
    for (const Entry &entry : entries)
        items.append(FilterMenuItem::choice(entry.title, recordFilterPredicate(kind, entry.uid)));
    return items;
}

} // namespace kelvara
