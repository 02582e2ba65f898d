/*
 * Finds the user's running programs by walking /proc, and turns the list into text. Each numeric
 * folder passes a chain of filters: its owner, then a display variable in its environment, then a
 * readable name, program path and start time. The boot time is read once before the walk, because
 * the start times in /proc count from boot. A process that fails a step is skipped without an
 * error.
 */
#include "core/support/RunningApplications.h"

#include "core/foundation/time/DateFormatting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

// Bounds a single read, so that a very large environment cannot fill the memory.
constexpr qint64 kReadLimit = 256 * 1024;

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kReadLimit);
}

bool talksToDisplay(const QByteArray &environment)
{
    // The environment is a run of "NAME=value" entries separated by zero bytes. The "=" belongs to
    // the test: "DISPLAY=:0" matches, "DISPLAY_NUM=1" does not.
    for (const QByteArray &entry : environment.split('\0')) {
        if (entry.startsWith("DISPLAY=") || entry.startsWith("WAYLAND_DISPLAY="))
            return true;
    }
    return false;
}

// The system's boot time in seconds since 1970 ("btime" of /proc/stat).
qint64 bootTime()
{
    for (const QByteArray &line : readProcFile(QStringLiteral("/proc/stat")).split('\n')) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    }
    // Zero makes startTime() return an invalid date, so without a boot time runningApplications()
    // lists nothing.
    return 0;
}

// The start of a process from its stat line: field 22 counts clock ticks
// since boot. The name in parentheses may hold blanks, so fields are
// counted after its closing parenthesis.
QDateTime startTime(const QByteArray &stat, qint64 boot)
{
    // The last parenthesis counts, because the name may itself contain ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || boot <= 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start with field 3 (state); field 22 is index 19.
    if (fields.size() < 20)
        return {};
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return {};
    // Whole seconds only: with boot 1700000000, 12345 ticks at 100 per second give 1700000123.
    return QDateTime::fromSecsSinceEpoch(boot + ticks / perSecond, Qt::UTC);
}

} // namespace

QList<RunningApplication> runningApplications()
{
    QList<RunningApplication> applications;
    const qint64 boot = bootTime();
    const uid_t user = ::getuid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString folder = proc.filePath(entry);
        struct stat info{};
        // stat() also fails when the process has ended since the listing.
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != user)
            continue;
        if (!talksToDisplay(readProcFile(folder + QLatin1String("/environ"))))
            continue;
        RunningApplication application;
        application.name = QString::fromUtf8(readProcFile(folder + QLatin1String("/comm")).trimmed());
        application.executable = QFileInfo(folder + QLatin1String("/exe")).symLinkTarget();
        application.launchDate = startTime(readProcFile(folder + QLatin1String("/stat")), boot);
        if (application.name.isEmpty() || application.executable.isEmpty() || !application.launchDate.isValid())
            continue;
        applications.append(application);
    }
    return applications;
}

QString runningApplicationsText(const QList<RunningApplication> &applications)
{
    QStringList lines;
    for (const RunningApplication &application : applications) {
        lines.append(QStringLiteral("%1 | %2, %3")
                         .arg(application.name, application.executable, ISO8601String(application.launchDate)));
    }
    std::sort(lines.begin(), lines.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return lines.join(u'\n');
}

} // namespace kelvara
