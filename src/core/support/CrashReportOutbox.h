#pragma once

#include "core/foundation/types/Result.h"
#include "core/support/CrashReportEvent.h"

#include <QString>
#include <QStringList>

namespace kelvara {

// The folder where crash reports wait for the user: one JSON file per event
// ("<yyyyMMdd-HHmmss>-<event id>.json", CrashReportEvent::toJson()). Nothing
// here sends a report anywhere; the support form attaches the files when the
// user sends a request, and removes them once it has sent them.
//
// The folder keeps the newest kMaxReports reports: writing one more removes
// the oldest.
//
// Thread-safe: each report is written to a file of its own through a
// temporary file that is renamed into place, so readers see whole reports
// only; the trimming tolerates files that vanish meanwhile.
class CrashReportOutbox
{
public:
    static constexpr int kMaxReports = 100;

    explicit CrashReportOutbox(QString folder);

    // "$XDG_STATE_HOME/Logs/<process name>/Reports/outbox": beside the log files.
    static QString defaultFolder();

    const QString &folder() const { return m_folder; }

    // Writes the event as a report file (the folder made when missing);
    // the file's path, or why it could not be written.
    Result<QString> write(const CrashReportEvent &event) const;
    // The paths of the reports, oldest first.
    QStringList reportFiles() const;
    // Removes one report (after the support form has sent it).
    bool remove(const QString &path) const;

private:
    void trim() const;

    QString m_folder;
};

} // namespace kelvara
