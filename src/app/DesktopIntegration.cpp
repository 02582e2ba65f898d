#include "app/DesktopIntegration.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/support/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelvara {
namespace {

struct InstalledFile
{
    const char *resource;
    const char *folder; // below the data folder
    const char *name;
};

constexpr InstalledFile kFiles[] = {
    {":/desktop/de.morvane.Kelvara.desktop", "applications", "de.morvane.Kelvara.desktop"},
    {":/desktop/de.morvane.Kelvara.xml", "mime/packages", "de.morvane.Kelvara.xml"},
    {":/desktop/de.morvane.Kelvara.service", "dbus-1/services", "de.morvane.Kelvara.service"},
};

} // namespace

QString DesktopIntegration::dbusExecQuoted(const QString &program)
{
    // Two readers: the bus splits the value like a shell without expansions
    // (inside single quotes every character stands for itself; a quote is
    // ended, given escaped and opened again), after its file reader took
    // "\\" for one backslash (and refused any other escape).
    QString quoted = program;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

namespace {

QByteArray contentFor(const InstalledFile &file, const QString &program)
{
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(resource.readAll());
    if (QByteArray(file.name).endsWith(".desktop")) {
        const QString execProgram = DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(program));
        text.replace(QStringLiteral("\nExec=kelvara "), QStringLiteral("\nExec=") + execProgram + u' ');
    } else {
        // The bus reads the line itself, up to its end: a path that would end it names no program.
        if (program.contains(u'\n') || program.contains(u'\r'))
            return {};
        text.replace(QStringLiteral("\nExec=kelvara\n"), QStringLiteral("\nExec=") + DesktopIntegration::dbusExecQuoted(program) + u'\n');
    }
    return text.toUtf8();
}

bool writeIfChanged(const QString &path, const QByteArray &content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return false;
    existing.close();
    QDir().mkpath(QFileInfo(path).path());
    if (const Result<void> written = writeFileAtomically(path, content); !written) {
        log.warning(QStringLiteral("#install Could not write ") + written.error().message);
        return false;
    }
    return true;
}

} // namespace

const QString DesktopIntegration::kDesktopEntryName = QStringLiteral("de.morvane.Kelvara.desktop");

DesktopIntegration::Paths DesktopIntegration::defaultPaths()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QCoreApplication::applicationFilePath(), systemDataDirs()};
}

QStringList DesktopIntegration::systemDataDirs()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    folders.removeAll(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return folders;
}

bool DesktopIntegration::isInstalledBySystem(const QString &program, const QStringList &systemDataDirs)
{
    const QString self = QFileInfo(program).canonicalFilePath();
    if (self.isEmpty())
        return false;
    for (const QString &folder : systemDataDirs) {
        const QString path = folder + QLatin1String("/applications/") + kDesktopEntryName;
        if (!QFileInfo(path).isFile())
            continue;
        const QString exec = DesktopEntry::read(path).value(DesktopEntry::kMainGroup, QStringLiteral("Exec"));
        if (QFileInfo(DesktopEntry::execProgram(exec)).canonicalFilePath() == self)
            return true;
    }
    return false;
}

QIcon DesktopIntegration::programIcon()
{
    return QIcon::fromTheme(QStringLiteral("de.morvane.Kelvara"), QIcon(QStringLiteral(":/app/kelvara.svg")));
}

QStringList DesktopIntegration::install(const Paths &paths, const RunTool &runTool)
{
    QStringList written;
    if (isInstalledBySystem(paths.program, paths.systemDataDirs))
        return written;
    bool mimeChanged = false;
    bool entryChanged = false;
    for (const InstalledFile &file : kFiles) {
        const QByteArray content = contentFor(file, paths.program);
        const QString path = paths.dataHome + u'/' + QLatin1String(file.folder) + u'/' + QLatin1String(file.name);
        if (content.isEmpty() || !writeIfChanged(path, content))
            continue;
        written.append(path);
        mimeChanged |= QByteArray(file.folder).startsWith("mime");
        entryChanged |= QByteArray(file.folder) == "applications";
    }
    if (mimeChanged && runTool)
        runTool(QStringLiteral("update-mime-database"), {paths.dataHome + QStringLiteral("/mime")});
    if (entryChanged && runTool)
        runTool(QStringLiteral("update-desktop-database"), {paths.dataHome + QStringLiteral("/applications")});
    return written;
}

void DesktopIntegration::installForUser()
{
    const QStringList written = install(defaultPaths(), [](const QString &tool, const QStringList &arguments) {
        // Started, not waited for: a detached start waits until the tool
        // runs, which a busy machine may put off for a minute, and the
        // launch goes on meanwhile. A tool still running at the end is
        // stopped with the program (its cache is written whole or not).
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QObject::connect(process, &QProcess::errorOccurred, process, [process, tool](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            log.info(QStringLiteral("#install %1 is not available").arg(tool));
            process->deleteLater();
        });
        process->start(tool, arguments); // found on the PATH; "FailedToStart" when it is not there
    });
    for (const QString &path : written)
        log.info(QStringLiteral("#install Installed ") + path);
}

} // namespace kelvara
