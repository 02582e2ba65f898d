#pragma once

#include "core/foundation/text/MVRegex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace kelvara {

// Finds calendar dates written in a text in the usual European and US forms,
// with digits ("03.04.2024", "3/4/24", "2024-04-03") or month names in
// several European languages ("3. März 2024", "March 3rd, 2024", "3 juin
// '24"), and turns each into the start of its day in the current calendar.
// The date fields use it on what the user types.
//
// Ten forms are tried at each place in order (see the .cpp); with slashes the
// day-first mode reads day/month/year first and the US mode month/day/year,
// each falling back to the other order when the first cannot match
// (13/04/2024 is 13 April in both). A date is never glued to a digit before
// or after it. Month names match in any case and whether the text writes
// accented letters composed or decomposed ("März", "Ma\u0308rz"): the text
// and the names are searched in lower case and Unicode normalisation form C.
//
// Two-digit years fall into the hundred years that end with the year after
// the current one: in 2025, 26 is 2026 and 27 is 1927. The current year is
// given to the constructor (the calendar's year by default). Impossible days
// carry over as the calendar does (31 February is 2 or 3 March).
//
// The month table and the compiled patterns are made once for the process and
// shared; an instance holds only its year, so one may be used from any thread.
class MVReceiptParserDate
{
public:
    // Called once per date with the searched text (the given text in lower
    // case and normalisation form C), the match's range in it (UTF-16 units)
    // and the date.
    using FoundBlock = std::function<void(const QString &text, MVRegexMatch::Range range, const QDateTime &date)>;

    MVReceiptParserDate();
    explicit MVReceiptParserDate(int currentYear) : m_currentYear(currentYear) {}

    // The dates found in the text, in text order; empty for an empty text or
    // one without a date.
    QList<QDateTime> findDatesInText(const QString &text, bool modeUSA, const FoundBlock &block = {}) const;

    int currentYear() const { return m_currentYear; }

    // Month name (lower case, normalisation form C) to month number 1 to 12.
    static const QHash<QString, int> &monthTable();

private:
    int yearFromTwoDigits(int year) const;

    int m_currentYear;
};

} // namespace kelvara
