#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvara {

struct AppDelegateEnvironment;

// `MVInstallHelpers`: puts the program's hooks into the user's desktop,
// under the user's own folders:
//  - the "Send to Kelvara" entry for PDF files and images: a desktop entry
//    (offered by "Open With"), a Nautilus script and a Dolphin service
//    menu, each running this program with the files;
//  - the mail script "kelvara-mail-import", which pipes one message from
//    standard input to the program's import command (a mail program's
//    "pipe to program" filter, procmail);
//  - KRunner's entry of the desktop search (KDE reads D-Bus runners from
//    the user's own folder; GNOME Shell reads search providers only from
//    system folders, so the installation puts the provider's .ini file
//    there);
// (the reminders are Reminders::install()).
//
// Each can run again at any time and leaves an installation as it is: a
// Send-to entry that already runs this program (found by its marker
// X-Kelvara-Helper, or the script's exec line) is not written again, and
// an entry that runs another program (another copy of Kelvara, or
// anything else) is never removed nor overwritten: ours then takes a free
// name beside it. A program installed with `cmake --install` writes no
// Send-to desktop entry: the installed share program's entry is offered
// under the same name. The mail script is copied once and never updated, except
// the first versions' script, exactly as they wrote it.
//
// Failures are logged and the call returns normally. Calls of all
// instances are serialised (one lock for the process); any thread.
class InstallHelpers
{
public:
    struct Folders
    {
        QString applications;    // desktop entries: $XDG_DATA_HOME/applications
        QString nautilusScripts; // $XDG_DATA_HOME/nautilus/scripts
        QString serviceMenus;    // Dolphin: $XDG_DATA_HOME/kio/servicemenus
        QString scripts;         // the user's programs: ~/.local/bin
        QString searchRunners;   // KRunner: $XDG_DATA_HOME/krunner/dbusplugins
        QStringList systemData;  // $XDG_DATA_DIRS, for an installed program

        static Folders standard();
    };

    static inline const QString kMarkerKey = QStringLiteral("X-Kelvara-Helper");
    static inline const QString kSendToMarker = QStringLiteral("send-to");
    // The file name of the desktop entry and of the service menu.
    static inline const QString kSendToEntryFile = QStringLiteral("de.morvane.Kelvara.SendTo.desktop");

    // `programPath`: the absolute path of the program the entries run.
    InstallHelpers(QString programPath, Folders folders);

    // The running program, in the standard folders.
    static InstallHelpers standard();

    // `installPrinterShortcut`: the Send-to entry, script and service menu.
    void installPrinterShortcut() const;
    // KRunner's entry, kSearchRunnerFile: it names the program's bus name,
    // so one entry serves every copy; an entry of ours (marked
    // X-Kelvara-Helper=search-runner) is brought up to date, anything else
    // under that name is left alone.
    static inline const QString kSearchRunnerFile = QStringLiteral("de.morvane.Kelvara.desktop");
    static inline const QString kSearchRunnerMarker = QStringLiteral("search-runner");
    void installSearchRunner() const;
    // `installMailRule`: the mail script under the localised name of
    // "extension.mailRule", unless something is there already.
    void installMailRule() const;

    const Folders &folders() const { return m_folders; }

private:
    struct Helper;
    void installOnce(const Helper &helper) const;

    QString m_programPath;
    Folders m_folders;
};

// The program's installers as the launch's hooks (reminders, Send-to entry,
// mail script).
void connectInstallHelpers(AppDelegateEnvironment &environment);

} // namespace kelvara
