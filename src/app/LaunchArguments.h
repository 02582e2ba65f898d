#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kelvara {

// What the command line asks of a start of the program, read before any
// application object exists (so that --help and --version need no display
// and no session bus):
//
//   kelvara [--help] [--version] [--test-crash] [--test-resign-active]
//           [Qt's own options] [--] [file or URL ...]
//   kelvara --script COMMAND ...        (ScriptCommandLine)
//
// A path becomes a file URL (relative paths against the working folder); a
// text with a scheme of two or more letters ("https:", "kelvara:") stays a
// URL. Qt's own options ("-platform offscreen", "-style=fusion", also with
// two dashes) are passed over with their values, for the application object
// to take; any other switch is refused (Request::usageError).
struct LaunchArguments
{
    enum class Request {
        launch,     // start the program (or hand the items to the running one)
        help,       // print helpText() and end
        version,    // print versionText() and end
        script,     // a script command: ScriptCommandLine takes the rest
        usageError, // an unknown switch: usageLine() and exit status 2
    };

    Request request = Request::launch;
    QList<QUrl> items;
    // Crash on purpose once the crash reporter runs (tests of the crash road).
    bool testCrash = false;
    // Act as if the program lost the focus once a library is ready (the
    // window system of the tests tells no focus changes).
    bool testResignActive = false;
    // Watched folders import one second after a change instead of ten.
    bool testShortWatchDelay = false;
    // The switch that made the request a usage error.
    QString unknownSwitch;

    // `arguments` as the process got them (program first).
    static LaunchArguments parse(const QStringList &arguments, const QString &workingFolder);

    static QString usageLine();
    static QString helpText();
    static QString versionText();
};

} // namespace kelvara
