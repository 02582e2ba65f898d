#pragma once

#include "core/navigation/MVTreeObject.h"

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class Context;
class LibraryReader;

// The library's journal settings (the shared settings record), as one build
// of the journal reads them.
struct JournalSettings
{
    bool paymentDateSignificant = false; // sPaymentDateSignificant: periods by paymentDate
    qint64 firstDay = 1;                 // mxFinancialYearDay: the financial year's first day
    qint64 firstMonth = 1;               // mxFinancialYearMonth: ... and month
    qint64 mode = 1;                     // mxJournal: 1 months, 3 quarters, 4 thirds, 6 halves, 52 weeks

    // Reads them in the context (inside its perform); a mode other than 3,
    // 4, 6 or 52 reads as 1, and without settings the defaults above stay.
    static JournalSettings read(Context &moc);

    // "paymentDate" or "date".
    QString dateKey() const;
    // first month * 100 + first day.
    qint64 startCode() const { return firstMonth * 100 + firstDay; }
};

// The financial year of a day number: (N - start code) / 10000, the division
// truncating toward zero (30 June 2024 with a year starting 1 July: 2023).
qint64 financialYear(qint64 dayNumber, qint64 startCode);

// The financial years of the active documents that have a day number under
// the date key, ascending, each once. Visits one document per year (the
// first by day number), not every document. nullopt when a query fails.
std::optional<std::vector<qint64>> journalYears(LibraryReader &reader, const JournalSettings &settings);

// `addJournal(moc:)`: the Journal group with the financial years (newest
// first), their periods or weeks, and "journal/others", for the documents of
// the library the reader reads, with the settings read in `moc`. Without a
// reader (or when its queries fail, logged "Failed to fetch journal dates:
// <error>") the group holds only "journal/others". `showUnconfirmed` is the
// user default that badgePredicate() follows. Runs on the reader's thread.
std::shared_ptr<MVGroupTreeObject> addJournal(Context &moc, LibraryReader *reader, bool showUnconfirmed);
std::shared_ptr<MVGroupTreeObject> addJournal(const JournalSettings &settings, LibraryReader *reader,
                                              bool showUnconfirmed);

} // namespace kelvara
