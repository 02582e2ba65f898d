/*
 * Finds written dates in a text and turns them into date values. Ten templates with tokens for
 * day, month and year are expanded into one pattern with named groups, in a day-first and a US
 * variant. findDatesInText() searches a normalised copy of the text, learns from the group names
 * which form matched, reads the parts from that form's groups and completes two-digit years from
 * the current year noted at construction.
 */
#include "core/analysis/MVReceiptParserDate.h"

#include "core/analysis/PatternEscaping.h"
#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/time/DateCalendar.h"

#include <array>

namespace kelvara {

namespace {

// Month names by month, ";" between months, "," between names. "0kt" (with
// a zero) is what text recognition often reads for "Okt".
constexpr char16_t kMonthNames[] =
    u"jan,jän,januar,jänner,janner,january,janvier,janv,enero,gennaio,genn,januari;"
    u"feb,februar,february,février,févr,fév,febrero,febbraio,febbr;"
    u"mrz,märz,marz,march,mars,marzo,mar,mär;"
    u"apr,avr,april,avril,abril,abr,aprile;"
    u"mai,may,mayo,maggio,magg;"
    u"jun,juni,juno,june,juin,junio,giugno;"
    u"jul,juli,july,julei,juillet,julio,luglio;"
    u"aug,august,août,agosto;"
    u"sep,sept,september,septembre,septiembre,settembre,sett;"
    u"0kt,okt,oct,oktober,october,octobre,octubre,ottobre,ott;"
    u"nov,november,novembre,noviembre;"
    u"dez,dec,dezember,december,décembre,déc,diciembre,dicembre,dic";

// Texts and month names are compared in this form, so that composed and
// decomposed spellings of the same name meet.
QString searchForm(const QString &text)
{
    // An a followed by a combining diaeresis becomes the single letter ä, as it is written in
    // "märz" above.
    return text.toLower().normalized(QString::NormalizationForm_C);
}

struct DateMonthNames
{
    QHash<QString, int> table;
    QStringList inOrder; // every name once, months in order
};

const DateMonthNames &dateMonthNames()
{
    static const DateMonthNames names = [] {
        DateMonthNames made;
        const QStringList months = QString::fromUtf16(kMonthNames).split(u';');
        // The month number is the place of the name's section between the semicolons, counted from
        // one, so kMonthNames must keep its twelve sections in calendar order.
        for (qsizetype month = 0; month < months.size(); ++month) {
            for (const QString &name : months.at(month).split(u',')) {
                const QString key = searchForm(name);
                // A name listed twice keeps its first month and enters the pattern once.
                if (made.table.contains(key))
                    continue;
                made.table.insert(key, int(month) + 1);
                made.inOrder.append(key);
            }
        }
        return made;
    }();
    return names;
}

// The forms of a date, tried in this order at each place. "{KEY}" marks a
// token; "\ " is a literal blank (other blanks are ignored).
constexpr int kDateFormCount = 10;
using DateForms = std::array<const char16_t *, kDateFormCount>;

// The order decides what an ambiguous text means. 03/04/2024 fits the seventh form, day first, and
// is 3 April; 03/25/2024 fails there, as 25 is no month, and reaches the eighth form as 25 March.
// The US table swaps these two, which makes the first text 4 March.
constexpr DateForms kDayFirstForms = {
    uR"({DAY} \ *\.\ * {MONTH} \ *\.\ * {YEAR})",
    uR"({DAY} \ *\-\ * {MONTH} \ *\-\ * {YEARFULL})",
    uR"({YEARFULL} \ *\-\ * {MONTH} \ *\-\ * {DAY})",
    uR"({DAY} \ *\.\ * {MONTHNAME} \ *\.?\ * {YEAR})",
    uR"({MONTHNAME} \ + {DAY}(st|nd|rd|th)? \ * [\.\,] \ *  {YEAR})",
    uR"({DAY} \ * {MONTHNAME} \.? \ *  {YEAR})",
    uR"({DAY} \ */\ * {MONTH} \ */\ * {YEAR})",
    uR"({MONTH} \ */\ * {DAY} \ */\ * {YEAR})",
    uR"({DAY} \ *\.\ * {MONTH} \  {YEARSHORT})",
    uR"({DAY} \ * {MONTHNAME} \ *[\'’]\ *  {YEAR})",
};

// The US forms: month first with slashes.
constexpr DateForms kUSForms = {
    kDayFirstForms[0], kDayFirstForms[1], kDayFirstForms[2], kDayFirstForms[3], kDayFirstForms[4],
    kDayFirstForms[5], kDayFirstForms[7], kDayFirstForms[6], kDayFirstForms[8], kDayFirstForms[9],
};

// The group names of form i are "i" (the whole form) and "i-KEY" (a token).
QString dateGroupName(int form, const char *key)
{
    return QString::number(form) + u'-' + QLatin1StringView(key);
}

// One pattern of all ten forms.
std::shared_ptr<const MVRegex> compileDateForms(const DateForms &forms)
{
    const std::pair<const char *, QString> tokens[] = {
        {"YEAR", QStringLiteral("[0-9]{4}|[0-9]{2}")},
        {"YEARSHORT", QStringLiteral("[0-9]{2}")},
        {"YEARFULL", QStringLiteral("[0-9]{4}")},
        {"MONTH", QStringLiteral("0?[1-9] | 1[012]")},
        {"MONTHNAME", [] {
             // Short names come before longer ones, yet "januar" is still found whole: after "jan"
             // the rest of the form fails on "uar", and the match goes on to the longer name.
             QStringList escaped;
             for (const QString &name : dateMonthNames().inOrder)
                 escaped.append(escapedPatternForString(name));
             return escaped.join(u'|');
         }()},
        {"DAY", QStringLiteral("0?[1-9] | [12][0-9] | 3[01]")},
    };
    QStringList alternatives;
    for (int i = 0; i < kDateFormCount; ++i) {
        QString form = QString::fromUtf16(forms[size_t(i)]);
        for (const auto &[key, expression] : tokens) {
            // The closing brace is part of what is replaced, so {YEAR} leaves {YEARFULL} and
            // {YEARSHORT} alone, and {MONTH} leaves {MONTHNAME}. The form's index in the group
            // name keeps the names distinct once the forms are joined.
            form.replace(u'{' + QLatin1StringView(key) + u'}',
                         QStringLiteral("    (?<") + dateGroupName(i, key) + QStringLiteral(">\n      ") + expression
                             + QStringLiteral("\n    )"));
        }
        alternatives.append(QStringLiteral("(?<") + QString::number(i) + QStringLiteral(">\n") + form
                            + QStringLiteral("\n  )"));
    }
    // The digit checks at both ends stop a date from being cut out of a longer number: "1.2.202"
    // gives no date, since its year could only be "20" with a digit right behind it.
    return std::make_shared<const MVRegex>(QStringLiteral("(?<![[0-9]])  # Not prefixed by\n(?:")
                                           + alternatives.join(QStringLiteral(" | "))
                                           + QStringLiteral(")\n(?![[0-9]])   # Not suffixed by"));
}

const MVRegex &datePattern(bool modeUSA)
{
    // Both patterns are compiled at the first call, whichever mode it asks for, and shared from
    // then on.
    static const std::shared_ptr<const MVRegex> dayFirst = compileDateForms(kDayFirstForms);
    static const std::shared_ptr<const MVRegex> us = compileDateForms(kUSForms);
    return modeUSA ? *us : *dayFirst;
}

// The text of a group; empty when the pattern has none of that name or the
// group took no part.
QString dateGroupText(const MVRegexMatch &match, const QString &name)
{
    return match.stringForGroupName(name).value_or(QString());
}

} // namespace

// The current year is read once, in UTC, so an instance judges two-digit years by the time it was
// made.
MVReceiptParserDate::MVReceiptParserDate() : m_currentYear(yearOfCommonEra(QDateTime::currentDateTimeUtc())) {}

const QHash<QString, int> &MVReceiptParserDate::monthTable() { return dateMonthNames().table; }

QList<QDateTime> MVReceiptParserDate::findDatesInText(const QString &text, bool modeUSA,
                                                      const FoundBlock &block) const
{
    QList<QDateTime> dates;
    if (text.isEmpty())
        return dates;
    const QString searched = searchForm(text);
    datePattern(modeUSA).enumerateMatchesInString(searched, [&](const MVRegexMatch &match, bool &) {
        int form = 0;
        // The forms are alternatives, so only the one that matched has text in its index group.
        // The index is a place in the table in use: 6 is the slash form with the day first in one
        // table and with the month first in the other.
        while (form < kDateFormCount && dateGroupText(match, QString::number(form)).isEmpty())
            ++form;
        if (form == kDateFormCount)
            return;

        int day = 1;
        int month = 1;
        const QString dayText = dateGroupText(match, dateGroupName(form, "DAY"));
        if (!dayText.isEmpty())
            day = dayText.toInt();
        const QString monthText = dateGroupText(match, dateGroupName(form, "MONTH"));
        if (!monthText.isEmpty())
            month = monthText.toInt();
        const QString monthName = dateGroupText(match, dateGroupName(form, "MONTHNAME"));
        if (!monthName.isEmpty()) {
            // Table values start at one, so the zero that value() gives for an absent name cannot
            // be taken for a month.
            const int monthOffset = monthTable().value(monthName.toCaseFolded());
            KELVARA_ASSERT(monthOffset);
            month = monthOffset;
        }
        std::optional<QString> yearText = match.stringForGroupName(dateGroupName(form, "YEAR"));
        // A form holds just one of the three year tokens, so their names are tried in turn until
        // one yields text.
        if (!yearText)
            yearText = match.stringForGroupName(dateGroupName(form, "YEARFULL"));
        if (!yearText)
            yearText = match.stringForGroupName(dateGroupName(form, "YEARSHORT"));
        int year = m_currentYear;
        if (yearText && !yearText->isEmpty()) {
            year = yearText->toInt();
            // The value is tested and not the number of digits; a four-digit year from 0100 on is
            // taken as written.
            if (year <= 99)
                year = yearFromTwoDigits(year);
        }

        // The pattern checks the ranges of day and month separately, not against each other, so a
        // text such as 31.02.2024 also gets this far.
        const QDateTime date = dateWithYear(year, month, day);
        // The range counts in the normalised copy, which can be shorter than the caller's text
        // where letters were composed; that is why the block is given the copy along with it.
        if (block)
            block(searched, match.range(), date);
        dates.append(date);
    });
    return dates;
}

int MVReceiptParserDate::yearFromTwoDigits(int year) const
{
    // The hundred years that end with the year after the current one.
    const int latest = m_currentYear + 1;
    // With 2024 as the current year the latest is 2025: 25 gives 2025, while 26 gives 2026, which
    // is past it and becomes 1926. Taking the century from the latest year also covers the turn:
    // in 2099 the latest is 2100, so 00 gives 2100 and 99 gives 2199, then 2099.
    const int candidate = year + 100 * (latest / 100);
    return candidate > latest ? candidate - 100 : candidate;
}

} // namespace kelvara
