/*
 * Finds this program's web engine helpers that have ended but were not waited for, by reading
 * /proc, and collects them. endedUnwaited() only looks, so a caller can compare two looks before
 * it hands a list to reap().
 */
#include "gui/web/WebEngineHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

namespace kelvara::WebEngineHelpers {

QList<qint64> endedUnwaited()
{
    QList<qint64> ended;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may vanish between the listing and this line; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and brackets;
        // the kernel cuts it to 15 bytes.
        const QByteArray line = stat.read(512);
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // From "812 (QtWebEngineProc) Z 700 ..." this leaves "Z", "700" and so on: the state, then
        // the parent's id.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest.at(0) != "Z" || rest.at(1).toLongLong() != self)
            continue;
        if (line.mid(open + 1, close - open - 1).startsWith("QtWebEngineProc"))
            ended.append(pid);
    }
    return ended;
}

void reap(const QList<qint64> &helpers)
{
    for (const qint64 pid : helpers) {
        // WNOHANG keeps a process that is still running from blocking the main thread.
        int status = 0;
        ::waitpid(pid_t(pid), &status, WNOHANG);
    }
}

} // namespace kelvara::WebEngineHelpers
