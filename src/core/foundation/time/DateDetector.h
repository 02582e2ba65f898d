#pragma once

// Finds dates in free text (a pasted line, a mail body, recognised document
// text). It looks for the written forms a date commonly takes and checks each
// candidate against a strict Gregorian calendar, so "31.02.2024" or "13/13/24"
// are no dates. Recognised, anywhere in the text (case-insensitive):
//
//   2024-01-05   2024/01/05   2024.01.05        year first, always y-M-d
//   05.01.2024   5.1.2024     05.01.24          dots: day first
//   01/05/2024   1-5-2024     01/05/24          slash or dash: the order of
//                                               the default locale's short
//                                               date (M/d for en_US, d/M for
//                                               most others); when only the
//                                               other order gives a date
//                                               (13/01/2024), that one
//   5 January 2024   5. Januar 2024   5th of January, 2024   05-Jan-2024
//   1er janvier 2024   5 de enero de 2024
//   January 5, 2024   Jan. 5th 2024
//
// Month names and their abbreviations come from ICU for English, German,
// French, Spanish, Italian, Dutch, Portuguese and the default locale; a name
// that means different months in two languages is left out. A two-digit year
// is taken in the 100 years from 80 years ago (ICU's rule); it needs a
// two-digit day and month ("05.01.24", not "5.1.24", which is as likely a
// version number). Numbers glued to letters, digits or further separators
// ("v1.2.2024", "1.2.3.4", "030/12/2024") are not read as dates.
//
// A time right after the date ("10:20", "10:20:30", "10:20:30.250",
// "10:20 pm", "at 10:20", "um 10:20 Uhr", "T10:20:30Z") is taken with it, with
// an optional zone "Z", "UTC", "GMT" or an offset "+01:00"/"+0100"; without a
// zone the time is local. A date without a time gives 12:00 local time, so the
// day stays the same in every nearby zone. Relative words ("today",
// "tomorrow"), dates without a year and times without a date are not read.
//
// Threading: a DateDetector is used by one thread at a time; make one per
// call or per thread (the shared month-name table is built once and only read).

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace kelvara {

class DateDetector
{
public:
    struct Match
    {
        qsizetype start = 0;  // in UTF-16 units
        qsizetype length = 0; // date and time, if one was read with it
        QDateTime date;
        bool hasTime = false;
    };

    DateDetector();

    // The first date in text order; nothing when none is found.
    std::optional<Match> firstMatch(const QString &text) const;
    std::optional<QDateTime> firstDate(const QString &text) const;

private:
    enum class Form { YearFirst, DayFirstDotted, LocaleOrderNumeric, DayMonthName, MonthNameDay };

    struct Candidate
    {
        qsizetype start;
        qsizetype end;
        Form form;
        QRegularExpressionMatch match;
    };

    std::vector<Candidate> candidatesIn(const QString &text) const;
    std::optional<Match> dateOf(const QString &text, const Candidate &candidate) const;

    std::vector<std::pair<Form, QRegularExpression>> m_dateForms;
    QRegularExpression m_time;
    bool m_monthFirst; // the default locale writes numeric dates month first
};

} // namespace kelvara
