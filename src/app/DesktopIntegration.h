#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvara {

// The program's place on the desktop, installed into the user's data folder
// ($XDG_DATA_HOME) at launch: the desktop entry "de.morvane.Kelvara.desktop"
// (the link schemes kelvara:, kelvara-space:, kelvara2:, kelvara-sync: and the
// document types it opens), the file types of library and share packages
// ("de.morvane.Kelvara.xml" for shared-mime-info), and the session bus
// service that starts the program for the desktop. Each file names this
// program's path; a file already as it should be is left alone, so a second
// launch writes nothing. The desktop's caches are refreshed only when a file
// changed. A program installed with `cmake --install` (its entry in one of
// the system's data folders names this program) writes nothing: the
// installed files serve it.
//
// Main thread.
class DesktopIntegration
{
public:
    struct Paths
    {
        QString dataHome; // $XDG_DATA_HOME
        QString program;  // the absolute path of this program
        QStringList systemDataDirs; // $XDG_DATA_DIRS
    };
    // Runs a tool of the desktop (without waiting for it): program, arguments.
    using RunTool = std::function<void(const QString &program, const QStringList &arguments)>;

    static Paths defaultPaths();
    // The files written (none when everything was in place already).
    static QStringList install(const Paths &paths, const RunTool &runTool);
    // The launch's call: the default paths, tools started without waiting
    // for them; failures logged.
    static void installForUser();

    static const QString kDesktopEntryName; // "de.morvane.Kelvara.desktop"

    // Whether one of the system's data folders holds the program's desktop
    // entry and that entry runs this program.
    static bool isInstalledBySystem(const QString &program, const QStringList &systemDataDirs);
    // The data folders of $XDG_DATA_DIRS (the user's own left out).
    static QStringList systemDataDirs();
    // The program's icon: the theme's "de.morvane.Kelvara", else the one built in.
    static QIcon programIcon();

    // The program's path as the bus service file's "Exec=" names it: in
    // single quotes, a quote inside as '\'' (blanks, "$" and "%" stay as
    // they are), then every backslash doubled for the file's reader. A path
    // with a line break gets no service file.
    static QString dbusExecQuoted(const QString &program);
};

} // namespace kelvara
