/*
 * Finds the first written date in a text, with the time and zone that may follow it, and turns it
 * into an instant. The constructor prepares one expression for each date form and one for the
 * time; candidatesIn() then collects what looks like a date, and dateOf() decides whether it is
 * one. firstMatch() goes through the candidates in text order until one names a real day, and
 * firstDate() keeps only its instant. The month table is shared by the expressions and the lookup
 * in dateOf(), so a name that matches also has its number.
 */
#include "core/foundation/time/DateDetector.h"

#include "core/foundation/time/IcuDates.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>

#include <algorithm>
#include <memory>

namespace kelvara {

namespace {

// Month names and abbreviations (lower case, without a final dot) to the
// month 1-12, from ICU's symbols of a few European languages and the default
// locale. Built once; read-only afterwards.
const QHash<QString, int> &monthNames()
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> table;
        // Names that stand for different months in different languages. They are only noted here
        // and removed after the last locale; removed at once, a later locale could put one back
        // with a single meaning.
        QSet<QString> ambiguous;
        const auto add = [&](QString name, int month) {
            name = name.toLower();
            while (name.endsWith(u'.'))
                name.chop(1);
            // Some locales number their months instead of naming them. Such an entry in the
            // alternation would match plain digits, and very short names would match too much
            // ordinary text.
            if (name.size() < 3 || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isDigit(); }))
                return;
            const auto existing = table.constFind(name);
            if (existing != table.cend() && existing.value() != month)
                ambiguous.insert(name);
            table.insert(name, month);
        };
        std::vector<icu::Locale> locales = {icu::Locale("en"), icu::Locale("de"), icu::Locale("fr"),
                                            icu::Locale("es"), icu::Locale("it"), icu::Locale("nl"),
                                            icu::Locale("pt"), icu::Locale::getDefault()};
        for (const icu::Locale &locale : locales) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::DateFormatSymbols symbols(locale, status);
            if (U_FAILURE(status))
                continue;
            // Some languages inflect a month's name inside a date, so the form used in dates and
            // the one used alone are both taken.
            for (const auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
                for (const auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
                    int32_t count = 0;
                    const icu::UnicodeString *months = symbols.getMonths(count, context, width);
                    for (int32_t i = 0; i < count && i < 12; ++i)
                        add(icudates::fromUnicode(months[i]), i + 1);
                }
            }
        }
        add(QStringLiteral("sept"), 9); // English, besides ICU's "Sep"
        for (const QString &name : std::as_const(ambiguous))
            table.remove(name);
        return table;
    }();
    return names;
}

// Returns exactly one capturing group, because dateOf() counts groups: the name is group 2 in
// DayMonthName and group 1 in MonthNameDay. Another group in here would shift the day and year
// captures behind it.
QString monthAlternation()
{
    QStringList names = monthNames().keys();
    // Longest first, so that "march" wins over "mar".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Equal lengths fall back to the alphabet, since the key order of a QHash is not fixed.
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    for (QString &name : names)
        name = QRegularExpression::escape(name);
    return u'(' + names.join(u'|') + u')';
}

// Whether the default locale writes a numeric date month first (M/d/y).
bool localeWritesMonthFirst()
{
    // The order is read off the locale's short pattern: "M/d/yy" has M at 0 and d at 2, so month
    // first; "dd.MM.yy" has d at 0 and M at 3, so day first.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
    auto *simple = dynamic_cast<icu::SimpleDateFormat *>(format.get());
    if (!simple)
        return true;
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const int32_t month = pattern.indexOf(u'M');
    const int32_t day = pattern.indexOf(u'd');
    return month >= 0 && (day < 0 || month < day);
}

constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

struct DayFields
{
    int year = 0;
    int month = 0;
    int day = 0;
};

// A year as written: four digits from 1000 on, or two digits when day and
// month are written with two digits each, placed in the 100 years from 80
// years ago.
std::optional<int> yearOf(QStringView year, QStringView day, QStringView month)
{
    // A leading zero, as in "0987", gives no year.
    if (year.size() == 4)
        return year.front() == u'0' ? std::nullopt : std::optional<int>(year.toInt());
    if (year.size() != 2 || day.size() != 2 || month.size() != 2)
        return std::nullopt;
    // With 2025 as the current year the window is 1945 to 2044: "44" stays 2044, while "45" gives
    // 2045 and drops to 1945. The upward step matters late in a century: in 2085, "04" gives 2004,
    // which is below 2005 and becomes 2104.
    const int currentYear = QDate::currentDate().year();
    int full = currentYear / 100 * 100 + year.toInt();
    if (full >= currentYear + 20)
        full -= 100;
    else if (full < currentYear - 80)
        full += 100;
    return full;
}

} // namespace

DateDetector::DateDetector() : m_monthFirst(localeWritesMonthFirst())
{
    const QString months = monthAlternation();
    // dateOf() reads these by group number, and in the forms with \2 the separator takes group 2,
    // which pushes later groups up by one. The \2 demands the same separator twice, so
    // "2024-03/05" is no date. The look-arounds keep a form from cutting a piece out of a longer
    // chain: "1.2.2024.5" yields nothing.
    m_dateForms = {
        {Form::YearFirst,
         QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}.\-/])(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(?!\p{N}|[-/.]\p{N}))"),
                            kOptions)},
        {Form::DayFirstDotted,
         QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}.])(\d{1,2})\. ?(\d{1,2})\. ?(\d{4}|\d{2})(?!\p{N}|[.,]\p{N}))"),
                            kOptions)},
        {Form::LocaleOrderNumeric,
         QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}./\-])(\d{1,2})([/\-])(\d{1,2})\2(\d{4}|\d{2})(?!\p{N}|[./\-]\p{N}))"),
                            kOptions)},
        {Form::DayMonthName,
         QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}])(\d{1,2})(?:st|nd|rd|th|er|\.)?(?:\s*-\s*|\s+(?:of|de)\s+|\s*))")
                                + months
                                + QStringLiteral(R"(\.?(?:\s+(?:de|del)\s+|,?\s*-?\s*)(\d{4})(?!\p{N}))"),
                            kOptions)},
        {Form::MonthNameDay,
         QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}]))") + months
                                + QStringLiteral(R"(\.?\s*(\d{1,2})(?:st|nd|rd|th)?(?:,\s*|\s+)(\d{4})(?!\p{N}))"),
                            kOptions)},
    };
    // A time right after the date. A bare offset ("+01:00") only follows a
    // time with seconds, so that a range such as "10:20-11:30" is no zone.
    m_time = QRegularExpression(
        QStringLiteral(R"((?:T|\s*,?\s*(?:(?:at|um|à|a\s+las|alle|om)\s+|@\s*)?))"
                       R"((?<hour>\d{1,2}):(?<minute>\d{2}))"
                       R"((?::(?<second>\d{2})(?:[.,](?<fraction>\d{1,9}))?(?<offset>[+-]\d{2}:?\d{2})?)?)"
                       R"((?:\s*(?<ampm>[ap])\.?m\.?(?!\p{L}))?)"
                       R"((?:\s*uhr(?!\p{L}))?)"
                       R"((?:\s*(?<zone>(?:UTC|GMT)(?:[+-]\d{1,2}(?::?\d{2})?)?(?!\p{L})|Z(?!\p{L})))?)"
                       R"((?!\p{N}))"),
        kOptions);
}

// Candidates have only the shape of a date and may overlap; all are kept, so that one refused by
// dateOf() does not hide another.
std::vector<DateDetector::Candidate> DateDetector::candidatesIn(const QString &text) const
{
    std::vector<Candidate> candidates;
    for (const auto &[form, expression] : m_dateForms) {
        QRegularExpressionMatchIterator it = expression.globalMatch(text);
        while (it.hasNext()) {
            QRegularExpressionMatch match = it.next();
            candidates.push_back({match.capturedStart(), match.capturedEnd(), form, match});
        }
    }
    // Text order; of two starting at the same place the longer first.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    return candidates;
}

// In "30.02.2024, 01.03.2024" the first candidate has no real day and is passed over, so the
// result is 1 March.
std::optional<DateDetector::Match> DateDetector::firstMatch(const QString &text) const
{
    for (const Candidate &candidate : candidatesIn(text)) {
        if (std::optional<Match> match = dateOf(text, candidate))
            return match;
    }
    return std::nullopt;
}

std::optional<QDateTime> DateDetector::firstDate(const QString &text) const
{
    if (std::optional<Match> match = firstMatch(text))
        return match->date;
    return std::nullopt;
}

// Reads the day from the candidate's groups, then looks for a time directly behind it, and lets a
// strict calendar judge the two together. A malformed time does not cost the date: it is ignored
// and the match ends with the date.
std::optional<DateDetector::Match> DateDetector::dateOf(const QString &text, const Candidate &candidate) const
{
    const QRegularExpressionMatch &m = candidate.match;
    // Day fields in the orders this form may be read in, the preferred first.
    std::vector<DayFields> readings;
    switch (candidate.form) {
    case Form::YearFirst:
        readings.push_back({m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt()});
        // Without a reading the loop at the end has nothing to try, and the candidate is refused.
        if (m.capturedView(1).front() == u'0')
            readings.clear();
        break;
    case Form::DayFirstDotted:
        if (const auto year = yearOf(m.capturedView(3), m.capturedView(1), m.capturedView(2)))
            readings.push_back({*year, m.captured(2).toInt(), m.captured(1).toInt()});
        break;
    case Form::LocaleOrderNumeric:
        if (const auto year = yearOf(m.capturedView(4), m.capturedView(1), m.capturedView(3))) {
            const DayFields monthFirst{*year, m.captured(1).toInt(), m.captured(3).toInt()};
            const DayFields dayFirst{*year, m.captured(3).toInt(), m.captured(1).toInt()};
            // With month first, "03/04/2024" is 4 March. "25/12/2024" fails in that order, as
            // there is no month 25, and the second reading makes it 25 December.
            readings = m_monthFirst ? std::vector{monthFirst, dayFirst} : std::vector{dayFirst, monthFirst};
        }
        break;
    case Form::DayMonthName:
        readings.push_back({m.captured(3).toInt(), monthNames().value(m.captured(2).toLower()), m.captured(1).toInt()});
        break;
    case Form::MonthNameDay:
        readings.push_back({m.captured(3).toInt(), monthNames().value(m.captured(1).toLower()), m.captured(2).toInt()});
        break;
    }

    // The time that follows, if it is a real one.
    icudates::Fields time{.hour = 12};
    int millisecond = 0;
    // Without a written zone the fields count as local time in the default zone; without a valid
    // time they stand at noon.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    qsizetype end = candidate.end;
    bool hasTime = false;
    // Anchored, so a time further on in the text is not taken for this date's. Matching the whole
    // text from an offset keeps capturedEnd() in the same positions as candidate.start.
    const QRegularExpressionMatch t =
        m_time.match(text, candidate.end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (t.hasMatch()) {
        int hour = t.captured(u"hour").toInt();
        const int minute = t.captured(u"minute").toInt();
        const int second = t.captured(u"second").toInt();
        const QString ampm = t.captured(u"ampm").toLower();
        bool valid = minute <= 59 && second <= 59;
        if (!ampm.isEmpty()) {
            valid = valid && hour >= 1 && hour <= 12;
            // 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15.
            hour = hour % 12 + (ampm == u"p" ? 12 : 0);
        }
        valid = valid && hour <= 23;

        // "Z", "UTC", "GMT+1", "UTC+01:00", "+0100": minutes east of UTC.
        QString offsetText = t.captured(u"offset");
        const QString zoneText = t.captured(u"zone").toUpper();
        // A named zone replaces a bare offset: "GMT+1" leaves "+1", while "Z" and "UTC" leave
        // nothing and so mean 0 minutes.
        if (!zoneText.isEmpty())
            offsetText = zoneText == u"Z" ? QString() : zoneText.mid(3);
        int offsetMinutes = 0;
        if (!offsetText.isEmpty()) {
            const int sign = offsetText.front() == u'-' ? -1 : 1;
            const QString digits = offsetText.mid(1).remove(u':');
            // Up to two digits are hours alone; otherwise the last two are minutes. "+130" gives 1
            // and 30, so 90 minutes, and "-0330" gives -210.
            const int hours = digits.size() <= 2 ? digits.toInt() : digits.left(digits.size() - 2).toInt();
            const int minutes = digits.size() <= 2 ? 0 : digits.right(2).toInt();
            valid = valid && hours <= 14 && minutes <= 59;
            offsetMinutes = sign * (hours * 60 + minutes);
        }
        if (valid) {
            time = {.hour = hour, .minute = minute, .second = second};
            // Cut or padded to three digits: "5" becomes 500, "123456" becomes 123, and no
            // fraction becomes 0.
            millisecond = t.captured(u"fraction").left(3).leftJustified(3, u'0').toInt();
            // zoneText is tested as well, because "Z" and "UTC" have no offset text and would
            // otherwise fall back to the default zone.
            if (!zoneText.isEmpty() || !offsetText.isEmpty())
                zone = std::make_unique<icu::SimpleTimeZone>(offsetMinutes * 60 * 1000, icu::UnicodeString(u"GMT"));
            end = t.capturedEnd();
            hasTime = true;
        }
    }

    for (const DayFields &day : readings) {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the zone it is given, so each reading gets its own
        // clone.
        icu::GregorianCalendar calendar(zone->clone(), status);
        if (U_FAILURE(status))
            return std::nullopt;
        // A lenient calendar would carry 30 February into March; a strict one makes getTime()
        // fail, which is how impossible days are refused and the next reading gets its turn.
        calendar.setLenient(false);
        // A new calendar holds the current moment; clearing it leaves only the fields set below.
        // ICU counts months from 0, hence the minus one.
        calendar.clear();
        calendar.set(day.year, day.month - 1, day.day, time.hour, time.minute, time.second);
        calendar.set(UCAL_MILLISECOND, millisecond);
        const UDate millis = calendar.getTime(status);
        if (U_SUCCESS(status))
            return Match{candidate.start, end - candidate.start, icudates::fromUDate(millis), hasTime};
    }
    return std::nullopt;
}

} // namespace kelvara
