/*
 * Builds the journal tree from day numbers, integers that read as year, month and day, such as
 * 20240701. The settings come first and fix where a financial year begins; one probe per year then
 * finds the years that have documents, and each gets a node with months, longer periods or weeks
 * below it. A last node collects documents without a date. The year arithmetic and the bounds of
 * the nodes both derive from the first month and day, so a change to one must be matched in the
 * other.
 */
#include "core/navigation/JournalPeriods.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DatePeriods.h"
#include "core/model/Context.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/NodeBadges.h"
#include "core/navigation/SidebarPredicates.h"

#include <limits>

namespace kelvara {

namespace {

const QString kCalendarImage = QStringLiteral("CalendarTemplate");

// The calendar's date of that day, when it can be formed (years beyond the
// calendar's range cannot).
std::optional<QDateTime> journalDate(qint64 year, qint64 month, qint64 day)
{
    // Small enough that the casts to int below lose nothing; what passes is then judged by the
    // date's own validity.
    constexpr qint64 limit = 5'000'000;
    if (year < -limit || year > limit || month < -limit || month > limit || day < -limit || day > limit)
        return std::nullopt;
    const QDateTime date = dateWithYear(int(year), int(month), int(day));
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// What the nodes of one build share.
struct JournalBuild
{
    // A reference, so the settings must outlive the build; both last for one addJournal() call.
    const JournalSettings &settings;
    bool showUnconfirmed;

    Predicate range(const QDateTime &start, const QDateTime &end) const
    {
        return activeAnd(mxBetweenWithStart(start, end, settings.paymentDateSignificant));
    }

    std::shared_ptr<MVJournalTreeObject> periodNode(const QString &uid, const QString &title, const QDateTime &start,
                                                    const QDateTime &end, const std::optional<QDateTime> &previous,
                                                    qint64 days) const
    {
        auto node = std::make_shared<MVJournalTreeObject>(title);
        node->setUid(uid);
        node->setImage(kCalendarImage);
        node->setPredicate(range(start, end));
        // Derived from the node's own predicate, so it must follow setPredicate().
        node->setBadgePredicate(badgePredicate(node->predicate(), showUnconfirmed));
        node->setSorting(dateOrder());
        node->setPeriodStartDate(start);
        node->setPeriodDays(days);
        // The period before ends where this one starts; when its date cannot be formed, the node
        // goes without one.
        if (previous)
            node->setPredicatePreviousPeriod(range(*previous, start));
        return node;
    }

    void addMonthPeriods(MVJournalTreeObject &yearNode, qint64 year) const
    {
        // The mode doubles as the number of months per period and must divide 12: 1 gives twelve
        // periods, 3 gives four.
        const qint64 length = settings.mode;
        const QStringList names = mxPeriodSymbols().value(int(length));
        for (qint64 e = 0; e < 12 / length; ++e) {
            // Single months are named by calendar month, so the index turns with the year's start:
            // with first month 7, e = 0 gives 6 and e = 6 gives 0, the first name. Longer periods
            // are numbered from the year's start.
            const qint64 i = length > 1 ? e : (e + settings.firstMonth - 1) % 12;
            QString label = names.value(i);
            // A month that begins on day 2 or later runs into the next one, so both names are
            // shown.
            if (length == 1 && settings.firstDay >= 2)
                label += QStringLiteral(" / ") + names.value((i + 1) % 12);
            // Months counted from 0 at January of `year`. For quarters with first month 7, e = 2
            // gives h = 12, which is month 1 of the next year; the end, 15, is month 4 of that
            // year.
            const qint64 h = length * e + settings.firstMonth - 1;
            const std::optional<QDateTime> start = journalDate(year + h / 12, h % 12 + 1, settings.firstDay);
            const std::optional<QDateTime> end =
                journalDate(year + (h + length) / 12, (h + length) % 12 + 1, settings.firstDay);
            if (!start || !end)
                continue;
            const qint64 earlier = h - length; // may be negative: floor division
            // For quarters from January, e = 0 gives earlier = -3, earlierYear = -(14 / 12) = -1
            // and month -3 + 12 + 1 = 10 of the year before. Plain division would give year 0 and
            // month -2.
            const qint64 earlierYear = earlier >= 0 ? earlier / 12 : -((11 - earlier) / 12);
            const std::optional<QDateTime> previous =
                journalDate(year + earlierYear, earlier - earlierYear * 12 + 1, settings.firstDay);
            auto node = periodNode(QStringLiteral("journal/%1/%2").arg(year).arg(i + 1), label, *start, *end, previous,
                                   daysSince(*end, *start));
            node->setPrivateTitleDashboard(label + u' ' + QString::number(year));
            yearNode.appendChild(node);
        }
    }

    void addWeeks(MVJournalTreeObject &yearNode, qint64 year, const QDateTime &start, const QDateTime &end) const
    {
        // Weeks run from the year's first day, whatever weekday that is, and the last is not cut
        // at the year's end: 365 days give 53 weeks, the last reaching six days into the next
        // year.
        for (QDateTime a = start; a < end;) {
            const int week = weekOfYear(a);
            const QDateTime next = dateByAddingDays(a, 7, 0, 0);
            // Past the calendar's range there is no date to go on from; the weeks made so far
            // stay.
            if (!next.isValid())
                break;
            const QString label = lcc(QStringLiteral("o.journalWeek"), {week});
            const QDateTime before = dateByAddingDays(a, -7, 0, 0);
            auto node = periodNode(QStringLiteral("journal/%1/week_%2").arg(year).arg(week), label, a, next,
                                   before.isValid() ? std::optional<QDateTime>(before) : std::nullopt, 7);
            node->setPrivateTitleDashboard(label + u' ' + QString::number(year));
            yearNode.appendChild(node);
            a = next;
        }
    }

    std::shared_ptr<MVJournalTreeObject> yearNode(qint64 year) const
    {
        const std::optional<QDateTime> start = journalDate(year, settings.firstMonth, settings.firstDay);
        const std::optional<QDateTime> end = journalDate(year + 1, settings.firstMonth, settings.firstDay);
        // Without both bounds the year gets no node and addJournal() skips it; a missing previous
        // year only drops the comparison.
        if (!start || !end)
            return nullptr;
        // A year starting on 1 January (code 101) is named by one number, a later start by two, as
        // in "2023 / 24".
        const QString label = settings.startCode() <= 101
            ? QString::number(year)
            : QString::number(year) + QStringLiteral(" / ") + QString::number(year + 1).mid(2);
        auto node = periodNode(QStringLiteral("journal/%1").arg(year), label, *start, *end,
                               journalDate(year - 1, settings.firstMonth, settings.firstDay), daysSince(*end, *start));
        if (settings.mode == 52)
            addWeeks(*node, year, *start, *end);
        else
            addMonthPeriods(*node, year);
        return node;
    }
};

// The next day number of a later financial year than `year`.
std::optional<qint64> nextYearStart(qint64 year, qint64 startCode)
{
    // 128 bits keep the product from overflowing near the ends of the range. Year 2023 with start
    // code 701 is followed by 20240701. Below zero, financialYear() truncates upwards, so the next
    // year begins one past year * 10000 + code: year -1 lasts until -9299, and -9298 already gives
    // 0.
    const __int128 next = year >= 0 ? __int128(year + 1) * 10000 + startCode : __int128(year) * 10000 + startCode + 1;
    if (next > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(next);
}

// Whether some active, not busy document lacks a day number.
bool hasUndatedDocuments(LibraryReader &reader, const Predicate &undated)
{
    const EntityDescription &documents = *Schema::shared().entity(kDocumentSchemaEntityName);
    Result<SqlCondition> where = recordCondition(documents, undated);
    if (!where)
        return false;
    // One matching row is enough, and since 1 is not NULL, a valid value means that such a
    // document exists. A failed query counts as none.
    Result<QVariant> found =
        reader.scalar(QStringLiteral("SELECT 1 FROM \"record\" WHERE ") + where.value().sql + QStringLiteral(" LIMIT 1"),
                      where.value().bindings);
    if (!found)
        log.warning(QStringLiteral("CoreData Error during mxCount: ") + found.error().message);
    return found && found.value().isValid();
}

} // namespace

JournalSettings JournalSettings::read(Context &moc)
{
    return moc.performAndWait([&] {
        JournalSettings settings;
        const SettingsSchema *shared = mxSingletonWithMoc<SettingsSchema>(&moc);
        if (!shared)
            return settings;
        settings.paymentDateSignificant = shared->sPaymentDateSignificant();
        settings.firstDay = mxFinancialYearDay(*shared);
        settings.firstMonth = mxFinancialYearMonth(*shared);
        const qint64 journal = mxJournal(*shared);
        // Any other stored number, 0 included, becomes 1, because addMonthPeriods() divides 12 by
        // the mode.
        settings.mode = journal == 3 || journal == 4 || journal == 6 || journal == 52 ? journal : 1;
        return settings;
    });
}

QString JournalSettings::dateKey() const
{
    return paymentDateSignificant ? QStringLiteral("paymentDate") : QStringLiteral("date");
}

qint64 financialYear(qint64 dayNumber, qint64 startCode)
{
    // Subtracting the code first moves a year's first day to a multiple of 10000: 20240701 - 701 =
    // 20240000 gives 2024. 128 bits hold the difference even for the smallest qint64.
    return qint64((__int128(dayNumber) - startCode) / 10000);
}

std::optional<std::vector<qint64>> journalYears(LibraryReader &reader, const JournalSettings &settings)
{
    const EntityDescription &documents = *Schema::shared().entity(kDocumentSchemaEntityName);
    Result<SqlCondition> where = recordCondition(documents, activeAnd(Predicate::notNil(settings.dateKey())));
    if (!where)
        return std::nullopt;
    // dateKey() yields one of two fixed names, so the column can go into the SQL as text; the
    // bound stays a binding.
    const QString column = u'"' + settings.dateKey() + u'"';
    // Both arguments are filled in at once, so a percent sign inside the condition is not taken
    // for a placeholder.
    const QString sql = QStringLiteral("SELECT %1 FROM \"record\" WHERE %2 AND %1 >= ? ORDER BY %1 ASC LIMIT 1")
                            .arg(column, where.value().sql);
    // One probe per year: the first dated document from a lower bound on,
    // then the bound moves to the start of the next financial year.
    std::vector<qint64> years;
    std::optional<qint64> lower = std::numeric_limits<qint64>::min();
    while (lower) {
        QVariantList bindings = where.value().bindings;
        // Appended last, because the bound's placeholder follows those of the condition.
        bindings.append(*lower);
        Result<QVariant> first = reader.scalar(sql, bindings);
        if (!first) {
            log.warning(QStringLiteral("Failed to fetch journal dates: ") + first.error().message);
            return std::nullopt;
        }
        const QVariant value = first.value();
        // SQLite sorts numbers before text and blobs, so a first value of another type means that
        // no number is left.
        if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Double)
            break; // no document left (or only values that are no numbers)
        const qint64 dayNumber = value.typeId() == QMetaType::Double ? qint64(value.toDouble()) : value.toLongLong();
        const qint64 year = financialYear(dayNumber, settings.startCode());
        // Years come in ascending order, so a look at the last one keeps each once. With start
        // code 701, 20230815 gives 2023 and the bound 20240701; if 20260110 is found next, it
        // gives 2025, and the empty 2024 costs no query of its own.
        if (years.empty() || years.back() != year)
            years.push_back(year);
        const std::optional<qint64> next = nextYearStart(year, settings.startCode());
        // The bound must grow with each round, or the loop would not end.
        lower = next && *next > *lower ? next : std::nullopt;
    }
    return years;
}

std::shared_ptr<MVGroupTreeObject> addJournal(Context &moc, LibraryReader *reader, bool showUnconfirmed)
{
    // The settings are copied out first, so the reader's queries run outside the context's
    // perform.
    return addJournal(JournalSettings::read(moc), reader, showUnconfirmed);
}

std::shared_ptr<MVGroupTreeObject> addJournal(const JournalSettings &settings, LibraryReader *reader,
                                              bool showUnconfirmed)
{
    auto group = std::make_shared<MVGroupTreeObject>(
        lc(settings.paymentDateSignificant ? QStringLiteral("Journal (paid)") : QStringLiteral("Journal")));
    group->setUid(QStringLiteral("journal"));
    group->setSourceGroup(true);

    const std::vector<qint64> years = reader ? journalYears(*reader, settings).value_or(std::vector<qint64>{})
                                             : std::vector<qint64>{};
    const JournalBuild build{settings, showUnconfirmed};
    bool yearAdded = false;
    for (auto year = years.rbegin(); year != years.rend(); ++year) {
        if (std::shared_ptr<MVJournalTreeObject> node = build.yearNode(*year)) {
            group->appendChild(node);
            yearAdded = true;
        }
    }

    // The same predicate decides whether the node is needed and what it lists.
    const Predicate undated = activeAnd(QStringLiteral("%K == nil AND busy == false"), {settings.dateKey()});
    // Without a year node the group would be empty, so the node is then added without asking the
    // database.
    if (!yearAdded || (reader && hasUndatedDocuments(*reader, undated))) {
        auto others = std::make_shared<MVTreeObject>(lc(QStringLiteral("no-date")));
        others->setUid(QStringLiteral("journal/others"));
        others->setImage(kCalendarImage);
        others->setPredicate(undated);
        others->setSorting(dateOrder());
        group->appendChild(others);
    }
    return group;
}

} // namespace kelvara
