/*
 * Stores each crash report as a JSON file in one folder and limits how many stay there. write()
 * makes the folder, writes the file and then trims, and trimming relies on reportFiles() listing
 * the oldest first. No list is kept in memory: the folder is read anew each time.
 */
#include "core/support/CrashReportOutbox.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/foundation/logging/VarIvo.h"

#include <QDir>
#include <QFile>

namespace kelvara {
namespace {

const QString kReportDomain = QStringLiteral("CrashReportOutbox");

} // namespace

CrashReportOutbox::CrashReportOutbox(QString folder) : m_folder(std::move(folder)) {}

QString CrashReportOutbox::defaultFolder()
{
    return VarIvo::sharedObject().getLogFolder() + QLatin1String("/Reports/outbox");
}

Result<QString> CrashReportOutbox::write(const CrashReportEvent &event) const
{
    if (!makePrivateFolder(m_folder))
        return Error::make(kReportDomain, 1, QStringLiteral("Cannot make the folder %1").arg(m_folder));
    // UTC keeps the name order equal to the time order when the local time zone or daylight saving
    // changes. The id separates reports of the same second.
    const QString name = event.timestamp.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-'
                         + event.eventId + QLatin1String(".json");
    const QString path = m_folder + u'/' + name;
    if (const Result<void> written = writeFileAtomically(path, event.toJson(), FileAccess::userOnly); !written)
        return Error::make(kReportDomain, 2, QStringLiteral("Cannot write ") + written.error().message);
    // Runs only after a successful write, so a failed one costs no older report.
    trim();
    return path;
}

QStringList CrashReportOutbox::reportFiles() const
{
    const QDir folder(m_folder);
    // The names begin with the time, so the name order is the time order.
    QStringList paths;
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

bool CrashReportOutbox::remove(const QString &path) const
{
    return QFile::remove(path);
}

void CrashReportOutbox::trim() const
{
    const QStringList paths = reportFiles();
    // With 103 files the loop removes indexes 0 to 2. With fewer than 100 the signed bound is
    // negative and nothing is removed.
    for (qsizetype i = 0; i < paths.size() - kMaxReports; ++i)
        QFile::remove(paths.at(i));
}

} // namespace kelvara
