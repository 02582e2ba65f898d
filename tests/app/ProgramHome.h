#pragma once

// The built program, started as a process: offscreen, with HOME, the XDG
// folders and the temporary folder in a folder of the test's own.

#include "core/foundation/environment/UserDefaults.h"

#include "support/TemporaryHome.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

class ProgramHome
{
public:
    ProgramHome()
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        forEachHomeFolder(m_root.path(), [this](const char *variable, const QString &path) {
            m_environment.insert(QString::fromUtf8(variable), path);
        });
        QDir().mkpath(path(QStringLiteral("tmp")));
        m_environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No update check leaves the machine (a test serves its own feeds).
        m_environment.insert(QStringLiteral("KELVARA_UPDATE_HOST"), QStringLiteral("http://127.0.0.1:9"));
        // The text recognition is warmed up already.
        setDefault(QStringLiteral("mxVisionOCRWarmedUp"),
                   QString(QStringLiteral(KELVARA_PROGRAM) + QStringLiteral("|correction=false|detect=false")));
    }

    // The program starts as from a shell without a desktop: no display, no
    // session bus, no platform chosen.
    void withoutDesktop()
    {
        for (const QString &variable : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("QT_QPA_PLATFORM")})
            m_environment.remove(variable);
    }

    // Sets a variable of the program's environment (the platform, the display).
    void setEnvironment(const QString &variable, const QString &value) { m_environment.insert(variable, value); }

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString supportFolder() const { return path(QStringLiteral("home/.local/share/de.morvane.kelvara")); }
    QString reportsFolder() const { return path(QStringLiteral("home/.local/state/Logs/kelvara/Reports")); }
    QString logPath() const { return path(QStringLiteral("home/.local/state/Logs/kelvara/de_morvane_kelvara.log")); }
    QString logText() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForLogLine(const QString &text) const
    {
        return test::waitUntil([&] { return logText().contains(text); });
    }
    void setDefault(const QString &key, const QVariant &value) const
    {
        UserDefaults(path(QStringLiteral("home/.config/kelvara/kelvara.conf"))).setValue(key, value);
    }

    // Starts the program; the process ends with the test at the latest.
    QProcess &start(const QStringList &arguments = {})
    {
        return startThrough(QStringLiteral(KELVARA_PROGRAM), arguments);
    }
    // Starts the program through a launcher (`launcher` with `arguments`
    // runs it: a bus of its own, a secret service beside it).
    QProcess &startThrough(const QString &launcher, const QStringList &arguments)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(launcher, arguments);
        EXPECT_TRUE(m_process->waitForStarted());
        return *m_process;
    }
    const QProcessEnvironment &environment() const { return m_environment; }
    // The running program's process id; 0 before start().
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

    // What a run of the program that ends by itself (a second start, a
    // script command) printed, and how it ended.
    struct Run
    {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    Run run(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return runProgram(QStringLiteral(KELVARA_PROGRAM), arguments, input);
    }
    // The same for another program in the program's environment (a helper
    // the program installed).
    Run runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(test::kGenerousDeadlineMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    // Asks the program to quit as the desktop does (SIGTERM); whether it then
    // ended by itself, with status 0.
    bool quit()
    {
        m_process->terminate();
        return m_process->waitForFinished(test::kGenerousDeadlineMs) && m_process->exitStatus() == QProcess::NormalExit
               && m_process->exitCode() == 0;
    }
    ~ProgramHome()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

// A figure of /proc/<pid>/status in bytes ("VmHWM", "VmRSS"); -1 when
// unreadable.
inline qint64 processStatusBytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size(), 1) == ":")
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The command names of the direct children of a process.
inline QStringList childProcessNames(qint64 pid)
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2 || rest.at(1).toLongLong() != pid)
            continue;
        names << QString::fromUtf8(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
    }
    return names;
}

// The command names of the direct children of a process that have ended
// and were never waited for.
inline QStringList zombieChildren(qint64 pid)
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2 || rest.at(1).toLongLong() != pid || rest.at(0) != "Z")
            continue;
        names << QString::fromUtf8(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
    }
    return names;
}

// The files a process has mapped into its memory (its libraries, the data
// files it reads through mappings), each once.
inline QStringList mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    // "start-end perms offset dev inode path": the path begins with '/'.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash >= 0 && !files.contains(QString::fromUtf8(line.mid(slash + 1))))
            files.append(QString::fromUtf8(line.mid(slash + 1)));
    }
    return files;
}

// The peak resident memory of a process, and its resident memory now.
inline qint64 peakResidentBytes(qint64 pid)
{
    return processStatusBytes(pid, "VmHWM");
}
inline qint64 residentBytes(qint64 pid)
{
    return processStatusBytes(pid, "VmRSS");
}

} // namespace kelvara::test
