#pragma once

#include <QString>

class QMimeData;

namespace kelvara {

class PrivateTemporaryFolder;
class UserDefaults;

// What quitting leaves tidy: the application's own records are taken off
// the clipboard (other programs' data stays), and the temporary folders are
// removed: the support folder's "tmp" always, its "data" (every library's
// local database, rebuilt from the library at the next open) only when the
// user default "TempFolderCleanup" is true, and the process's own temporary
// folder always (only that folder, and only while it is still the folder the
// process made: never a link or a folder someone put at a name in the shared
// temporary folder).
//
// The clipboard stands for the general pasteboard, the primary selection
// (where the desktop has one) for the drag pasteboard.
//
// Main thread only (the clipboard).
class TerminationCleanup
{
public:
    struct Folders
    {
        QString support;       // the application-support folder ("$XDG_DATA_HOME/de.morvane.kelvara")
        // The process's own temporary folder; none: PrivateTemporaryFolder::shared().
        PrivateTemporaryFolder *temporary = nullptr;
    };
    static Folders defaultFolders();

    TerminationCleanup(UserDefaults &defaults, Folders folders);

    // Whether the data holds one of the application's own document types.
    static bool holdsOwnData(const QMimeData *data);

    // `clearPasteboards()`.
    void clearPasteboards() const;
    // `removeDirectory(at:)`: logs what became of the folder; never fails.
    static void removeDirectory(const QString &path);
    // `performTerminationCleanup()`: the pasteboards, then the folders.
    void performTerminationCleanup() const;

private:
    UserDefaults &m_defaults;
    Folders m_folders;
};

} // namespace kelvara
