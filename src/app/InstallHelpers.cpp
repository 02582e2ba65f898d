/*
 * Writes small files into the user's folders that let other programs call this one: send-to
 * entries for file managers, a mail import script and a search runner description. Each install
 * method takes the same lock, makes its folder, checks what is already there and writes only if
 * that check allows it. Send-to files are recognised by the program they run, whatever their name,
 * while the mail script and the runner have one fixed path and are recognised by content. The last
 * function hands these methods, and the set-up of reminders, to the application's environment as
 * callbacks.
 */
#include "app/InstallHelpers.h"

#include "app/AppDelegate.h"
#include "app/DesktopIntegration.h"
#include "app/inbound/ApplicationBus.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/FileManagerHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/support/DesktopEntry.h"
#include "core/support/NotificationSchedule.h"
#include "core/support/Reminders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kelvara {
namespace {

// Held through a whole install, so that looking for an existing file and writing a new one are one
// step among threads. It is global because each callback makes its own InstallHelpers. It is not
// recursive: code called from an install method, such as installOnce(), must not take it again.
std::mutex g_installLock;

// Mode 0644, and 0755 for the executable variant below.
constexpr QFileDevice::Permissions kReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFileDevice::Permissions kExecutable =
    kReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
// Limits how much of a file is read in search of its exec line, since every file in the scripts
// folder is examined, whatever its size. An exec line beyond the first 65536 bytes is not seen.
constexpr qint64 kMaxScriptBytes = 64 * 1024;

// The file types the Send-to entries are offered for.
const QString kMimeTypes = QStringLiteral("application/pdf;image/*;");

bool samePath(const QString &a, const QString &b)
{
    // The canonical path is empty for a file that does not exist. With both present, links are
    // resolved, so a link and its target count as the same program; otherwise only the cleaned
    // spelling is compared, where "/opt/a/../k" equals "/opt/k".
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Makes one shell word in which blanks and "$" have no meaning. A quote inside closes the quoting,
// is given escaped and opens it again: it's becomes 'it'\''s'. scriptProgram() reads this form
// back.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The first word after "exec " in a script, with shell quoting read
// ('...' and backslashes); empty when the script has no such line.
QString scriptProgram(const QByteArray &script)
{
    for (QStringView line : QString::fromUtf8(script).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("exec ")))
            continue;
        QString word;
        // Skips the five characters of "exec ". The loop then joins quoted and unquoted pieces
        // until a blank outside quotes: '/opt/my app/k' "$@" gives /opt/my app/k.
        const QStringView rest = line.mid(5).trimmed();
        for (qsizetype i = 0; i < rest.size() && !rest[i].isSpace(); ++i) {
            if (rest[i] == u'\'') {
                const qsizetype end = rest.indexOf(u'\'', i + 1);
                // A quote that is never closed gives no program, so the script is not taken for
                // one of ours.
                if (end < 0)
                    return {};
                word += rest.mid(i + 1, end - i - 1);
                // Stands on the closing quote; the loop's own increment steps past it.
                i = end;
            } else if (rest[i] == u'\\' && i + 1 < rest.size()) {
                word += rest[++i];
            } else {
                word += rest[i];
            }
        }
        // Only the first exec line counts; later ones are not looked at.
        return word;
    }
    return {};
}

// The program is quoted first as an Exec argument, then the whole value is escaped as a desktop
// entry string, because a reader undoes these layers in the opposite order. "%F" stays outside the
// quotes, where it stands for the list of selected files.
QString execLine(const QString &program)
{
    return DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(program) + QStringLiteral(" %F"));
}

bool isSendToEntryOf(const QString &path, const QString &program, const QString &execGroup)
{
    if (!path.endsWith(QLatin1String(".desktop")) || !QFileInfo(path).isFile())
        return false;
    const DesktopEntry entry = DesktopEntry::read(path);
    // Both conditions are needed: the marker tells our send-to entry from other entries that start
    // the same program, and the program tells this installation from another one. The marker is
    // always in the main group, while the Exec line is in the group the caller names.
    return entry.value(DesktopEntry::kMainGroup, InstallHelpers::kMarkerKey) == InstallHelpers::kSendToMarker
           && samePath(DesktopEntry::execProgram(entry.value(execGroup, QStringLiteral("Exec"))), program);
}

bool isScriptOf(const QString &path, const QString &program)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString runs = scriptProgram(file.read(kMaxScriptBytes));
    return !runs.isEmpty() && samePath(runs, program);
}

// "name-2.desktop" for desktop files, "name 2" for scripts.
QString numberedName(const QString &name, int number)
{
    const QLatin1String desktop(".desktop");
    // The number goes before the suffix because isSendToEntryOf() accepts only names ending in
    // ".desktop".
    if (name.endsWith(desktop))
        return name.chopped(desktop.size()) + QStringLiteral("-%1").arg(number) + desktop;
    return name + QStringLiteral(" %1").arg(number);
}

bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so such a link is asked
    // for separately and its name counts as taken.
    return info.exists() || info.isSymLink();
}

const QString kSendToAction = QStringLiteral("sendToKelvara");

QString sendToEntryText(const QString &program)
{
    // TryExec holds a plain path, so it is escaped but not quoted as Exec is; desktops ignore the
    // entry once that program is gone. NoDisplay keeps it out of the application menu while it is
    // still offered for its file types.
    return QStringList{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.0"),
        QStringLiteral("Name=") + DesktopEntry::escapeValue(lc(QStringLiteral("printdialog.send"))),
        QStringLiteral("Icon=de.morvane.Kelvara"),
        QStringLiteral("TryExec=") + DesktopEntry::escapeValue(program),
        QStringLiteral("Exec=") + execLine(program),
        QStringLiteral("MimeType=") + kMimeTypes,
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("Terminal=false"),
        InstallHelpers::kMarkerKey + u'=' + InstallHelpers::kSendToMarker,
    }.join(u'\n') + u'\n';
}

QString serviceMenuText(const QString &program)
{
    // The name listed in Actions must be the one in the "Desktop Action" group's title, or the
    // menu finds no action; both come from kSendToAction.
    return QStringList{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Service"),
        QStringLiteral("MimeType=") + kMimeTypes,
        QStringLiteral("Actions=") + kSendToAction + u';',
        QStringLiteral("X-KDE-ServiceTypes=KonqPopupMenu/Plugin"),
        InstallHelpers::kMarkerKey + u'=' + InstallHelpers::kSendToMarker,
        QString(),
        QStringLiteral("[Desktop Action ") + kSendToAction + u']',
        QStringLiteral("Name=") + DesktopEntry::escapeValue(lc(QStringLiteral("printdialog.send"))),
        QStringLiteral("Icon=de.morvane.Kelvara"),
        QStringLiteral("Exec=") + execLine(program),
    }.join(u'\n') + u'\n';
}

QString nautilusScriptText(const QString &program)
{
    // "$@" in double quotes passes each selected file as one argument, even with blanks in its
    // name. The exec line must keep this shape, because scriptProgram() finds the program through
    // it.
    return QStringLiteral("#!/bin/sh\n"
                          "# Sends the files selected in the file manager to Kelvara.\n"
                          "exec %1 \"$@\"\n")
        .arg(shellQuote(program));
}

void warnFolderMissing(const QString &folder, const QString &name)
{
    log.warning(QStringLiteral("#install Could not install %1: the folder %2 cannot be made").arg(name, folder));
}

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    if (const Result<void> written = writeFileAtomically(path, content); !written) {
        log.warning(QStringLiteral("Error PDF Service: ") + written.error().message);
        return false;
    }
    // Set by path after the write, since the file may not exist before it.
    QFile::setPermissions(path, permissions);
    return true;
}

} // namespace

// One send-to file to install. The name is only the first choice, as installOnce() may number it,
// and runsThisProgram decides for a path in the folder whether it already does this job.
struct InstallHelpers::Helper
{
    QString folder;
    QString name;
    QString content;
    QFileDevice::Permissions permissions;
    std::function<bool(const QString &path)> runsThisProgram;
};

InstallHelpers::Folders InstallHelpers::Folders::standard()
{
    const QString data = mvApplicationSupportFolder().toLocalFile();
    // Filled by position, so the order must match the members of Folders; several are plain paths,
    // and two exchanged ones would still compile.
    return Folders{
        data + QStringLiteral("/applications"),
        data + QStringLiteral("/nautilus/scripts"),
        data + QStringLiteral("/kio/servicemenus"),
        QDir::homePath() + QStringLiteral("/.local/bin"),
        data + QStringLiteral("/krunner/dbusplugins"),
        DesktopIntegration::systemDataDirs(),
    };
}

InstallHelpers::InstallHelpers(QString programPath, Folders folders)
    : m_programPath(std::move(programPath)), m_folders(std::move(folders))
{
}

InstallHelpers InstallHelpers::standard()
{
    return InstallHelpers(QCoreApplication::applicationFilePath(), Folders::standard());
}

void InstallHelpers::installPrinterShortcut() const
{
    std::lock_guard locker(g_installLock);
    const QString program = m_programPath;
    const Helper helpers[] = {
        {m_folders.applications, kSendToEntryFile, sendToEntryText(program), kReadable,
         [program](const QString &path) { return isSendToEntryOf(path, program, DesktopEntry::kMainGroup); }},
        {m_folders.nautilusScripts, lc(QStringLiteral("printdialog.send")), nautilusScriptText(program), kExecutable,
         [program](const QString &path) { return isScriptOf(path, program); }},
        // Dolphin runs service menus of the user's own folder only when they are executable.
        {m_folders.serviceMenus, kSendToEntryFile, serviceMenuText(program), kExecutable,
         [program](const QString &path) {
             return isSendToEntryOf(path, program, QStringLiteral("Desktop Action ") + kSendToAction);
         }},
    };
    // With the system's entry for this program in place, only the applications entry is left out.
    // The Nautilus script and the service menu are still installed.
    const bool installed = DesktopIntegration::isInstalledBySystem(program, m_folders.systemData);
    for (const Helper &helper : helpers) {
        if (installed && helper.folder == m_folders.applications)
            continue;
        installOnce(helper);
    }
}

// Writes the helper unless some file in its folder already runs this program. The caller holds
// g_installLock.
void InstallHelpers::installOnce(const Helper &helper) const
{
    if (!mvMakeDirs(QUrl::fromLocalFile(helper.folder))) {
        warnFolderMissing(helper.folder, helper.name);
        return;
    }
    // Every name is checked, not just the expected one, so a file that was renamed or numbered is
    // still found and no second one is added. A folder that cannot be listed counts as empty; the
    // search for a free name below still keeps existing files from being overwritten.
    for (const QString &name : mvListDir(QUrl::fromLocalFile(helper.folder)).value_or(QStringList())) {
        const QString path = QDir(helper.folder).filePath(name);
        if (helper.runsThisProgram(path)) {
            log.debug(QStringLiteral("Alias %1 %2").arg(name, m_programPath));
            return;
        }
    }
    QString path = QDir(helper.folder).filePath(helper.name);
    // Counts from 2 until a name is free: with "a.desktop" and "a-2.desktop" taken, the result is
    // "a-3.desktop".
    for (int number = 2; isTaken(path); ++number)
        path = QDir(helper.folder).filePath(numberedName(helper.name, number));
    if (writeFile(path, helper.content.toUtf8(), helper.permissions))
        log.info(QStringLiteral("#install Installed %1").arg(path));
}

void InstallHelpers::installMailRule() const
{
    std::lock_guard locker(g_installLock);
    const QString name = lc(QStringLiteral("extension.mailRule"));
    if (!mvMakeDirs(QUrl::fromLocalFile(m_folders.scripts))) {
        warnFolderMissing(m_folders.scripts, name);
        return;
    }
    const QString target = QDir(m_folders.scripts).filePath(name);
    // The script the first versions wrote, which ended with status 0 even
    // when the import failed: replaced when it is there exactly as written.
    static const QString earlierScript = QStringLiteral(
        "#!/bin/sh\n"
        "# Imports one mail message, read from standard input, into the library open\n"
        "# in Kelvara. For a mail program's \"pipe to program\" filter, or procmail:\n"
        "#\n"
        "#   :0 c\n"
        "#   | $HOME/.local/bin/kelvara-mail-import\n"
        "#\n"
        "exec @PROGRAM@ --script import --type mail -\n");
    // Already quoted for the shell, so the templates carry the placeholder without quotes. The
    // same text serves the comparison with the earlier script and the new one.
    const QString program = shellQuote(m_programPath);
    if (mvIsFile(QUrl::fromLocalFile(target))) {
        QFile existing(target);
        const QByteArray earlier = QString(earlierScript).replace(QLatin1String("@PROGRAM@"), program).toUtf8();
        // The sizes are compared first, so a file of another length is not read. One changed byte,
        // or another program path in it, is enough to leave the file alone.
        if (!existing.open(QIODevice::ReadOnly) || existing.size() != earlier.size() || existing.readAll() != earlier)
            return; // the user's own, or already current: never updated
    }
    QFile resource(QStringLiteral(":/app/kelvara-mail-import"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    QString script = QString::fromUtf8(resource.readAll());
    script.replace(QLatin1String("@PROGRAM@"), program);
    // A folder in the way stays: the write fails and is logged.
    if (writeFile(target, script.toUtf8(), kExecutable))
        log.info(QStringLiteral("#install Installed %1").arg(target));
}

void InstallHelpers::installSearchRunner() const
{
    std::lock_guard locker(g_installLock);
    if (!mvMakeDirs(QUrl::fromLocalFile(m_folders.searchRunners))) {
        warnFolderMissing(m_folders.searchRunners, kSearchRunnerFile);
        return;
    }
    const QString text = QStringList{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Service"),
        QStringLiteral("Name=Kelvara"),
        QStringLiteral("Comment=") + DesktopEntry::escapeValue(lc(QStringLiteral("desktopsearch.runner.comment"))),
        QStringLiteral("Icon=de.morvane.Kelvara"),
        QStringLiteral("X-KDE-ServiceTypes=Plasma/Runner"),
        QStringLiteral("X-KDE-PluginInfo-Name=de.morvane.Kelvara"),
        QStringLiteral("X-KDE-PluginInfo-EnabledByDefault=true"),
        QStringLiteral("X-Plasma-API=DBus"),
        QStringLiteral("X-Plasma-API-Minimum-Version=2.0"),
        QStringLiteral("X-Plasma-DBusRunner-Service=") + QString::fromLatin1(ApplicationBus::kServiceName),
        QStringLiteral("X-Plasma-DBusRunner-Path=") + QString::fromLatin1(ApplicationBus::kObjectPath),
        kMarkerKey + u'=' + kSearchRunnerMarker,
    }.join(u'\n') + u'\n';
    // Always this one name, without numbering: a file of ours is updated in place, and a foreign
    // one there means nothing is installed.
    const QString path = QDir(m_folders.searchRunners).filePath(kSearchRunnerFile);
    if (isTaken(path)) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly))
            return;
        const QByteArray content = existing.readAll();
        // The marker line permits the overwrite. A marked file is rewritten as soon as its text
        // differs, for example when the translated comment changes; without the marker it stays as
        // it is.
        if (content == text.toUtf8() || !content.contains((kMarkerKey + u'=' + kSearchRunnerMarker).toUtf8()))
            return; // current, or not ours
    }
    if (writeFile(path, text.toUtf8(), kReadable))
        log.info(QStringLiteral("#install Installed %1").arg(path));
}

void connectInstallHelpers(AppDelegateEnvironment &environment)
{
    // The delegate is looked up when the callback runs, not when it is connected; without one, no
    // reminders are installed.
    environment.installReminders = [] {
        AppDelegate *delegate = AppDelegate::instance();
        if (!delegate)
            return;
        // Lives with the delegate, after the notification client it uses.
        auto *schedule = delegate->findChild<NotificationSchedule *>();
        // A schedule made by an earlier call is found among the delegate's children and used
        // again, so repeated calls do not add a second one.
        if (!schedule)
            schedule = new NotificationSchedule(NotificationSchedule::defaultFilePath(), delegate->notifications(), {},
                                                delegate);
        Reminders::install(*schedule, UserDefaults::standard(), QDateTime::currentDateTimeUtc());
    };
    // Each call builds its helpers afresh, so the program path and folders are those at the time
    // of the call.
    environment.installPrinterShortcut = [] { InstallHelpers::standard().installPrinterShortcut(); };
    environment.installMailRule = [] { InstallHelpers::standard().installMailRule(); };
    environment.installSearchRunner = [] { InstallHelpers::standard().installSearchRunner(); };
}

} // namespace kelvara
