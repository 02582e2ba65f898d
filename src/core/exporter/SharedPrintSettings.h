#pragma once

#include <QPageSize>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace kelvara {

class UserDefaults;

// The program's shared print settings: the paper that formatted PDFs are
// laid out on and that the print kit offers first.
//
// The paper is kept in the user defaults ("PrintPaperSizeId" as a QPageSize
// id, "PrintPaperWidth"/"PrintPaperHeight" in points for a custom size), so
// a paper chosen in a print dialog holds for the next run. With nothing
// stored it is the default printer's paper, which the program hands in at
// launch (core does not reach the printing system), else it follows the
// locale: US Letter where the measurement system is imperial (US), else A4.
//
// Thread-safe: reads go to the user defaults, which are; the system paper is
// guarded by a lock.
class SharedPrintSettings
{
public:
    explicit SharedPrintSettings(UserDefaults &defaults);

    // The settings of UserDefaults::standard().
    static SharedPrintSettings shared();

    // The paper, read on every call (callers read it once per run of work).
    QPageSize paper() const;
    // Its size in points, portrait.
    QSizeF paperSizePoints() const;
    // The paper's name ("A4") and its name as shown ("A4 (210 x 297 mm)").
    QString paperName() const;
    QString paperDisplayName() const;

    // Keeps the paper; an invalid one clears the stored choice.
    void setPaper(const QPageSize &paper);

    // The default printer's paper, used while no paper is stored; an invalid
    // one falls back to the locale's.
    static void setSystemDefaultPaper(const QPageSize &paper);

private:
    UserDefaults *m_defaults;
};

} // namespace kelvara
