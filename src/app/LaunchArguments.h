#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace kelvara {

// What the command line asks of a start of the program: files and URLs to
// open (a library, documents to import, a "kelvara://" link), and the
// switches of the crash road's tests.
//
//   kelvara [--test-crash] [--test-resign-active] [--] [file or URL ...]
//
// A path becomes a file URL (relative paths against the working folder); a
// text with a scheme of two or more letters ("https:", "kelvara:") stays a
// URL. Unknown switches are ignored. Qt's own options are taken out by the
// application object before.
struct LaunchArguments
{
    QList<QUrl> items;
    // Crash on purpose once the crash reporter runs (tests of the crash road).
    bool testCrash = false;
    // Act as if the program lost the focus once a library is ready (the
    // window system of the tests tells no focus changes).
    bool testResignActive = false;
    QStringList ignored;

    // `arguments` as QCoreApplication::arguments() gives them (program first).
    static LaunchArguments parse(const QStringList &arguments, const QString &workingFolder);
};

} // namespace kelvara
