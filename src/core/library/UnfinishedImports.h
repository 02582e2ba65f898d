#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kelvara {

class Library;
class UserDefaults;

// The documents that this device's imports created in one library and have
// not finished yet, by uid, kept in the user defaults ("UnfinishedImports"
// + a blank + the hexadecimal SHA-256 of the library's package URL text, as
// libraryUrlString() writes it) so that they outlast a crash
// or a quit that cut the import short. Such a document was saved busy and
// without its file; the library's next load removes it while it is still
// without its file, busy or not (a database rebuilt from the log after a
// crash has lost the busy mark), and keeps one that has its file by then.
// Other devices' imports are never listed here, so the load leaves their
// busy documents alone. Beside each uid the name of what was being imported
// (a file's path, a link) is kept ("UnfinishedImportNames" + the same
// suffix, uid -> name), so that the load can tell the user what to import
// again.
//
// An addition has reached the file when it returns (a uid and its name in
// the same write), so a killed process loses nothing listed. A removal
// returns at once while other imports of the process run (between their
// addition and their end): the next write takes it along, at the latest the
// one of the last import to end. Should the process end before, the next
// load finds the document listed with its file, and keeps it. Reads see
// every change made before them.
//
// Thread-safe: the import operations add and remove from their threads.
// The changes of the whole process are written one batch at a time: those
// that come while a write runs go into the next one together, so imports
// side by side do not wait for a disk sync each.
class UnfinishedImports
{
public:
    // The list of the library at `package` in `defaults`.
    UnfinishedImports(const QUrl &package, UserDefaults &defaults);

    // Lists `uid`, with the name of what its import brings in (none: no name).
    // The import ends with remove() or leaveListed().
    void add(const QString &uid, const QString &name = {}) const;
    void remove(const QString &uid) const;
    // An import that listed its document in `defaults` ends and leaves it
    // listed (for the next load to remove); the removals that waited for it
    // are written.
    static void leaveListed(const UserDefaults &defaults);
    QStringList uids() const;
    // The name listed with `uid`; empty without one.
    QString name(const QString &uid) const;
    void clear() const;

private:
    QString m_key;
    QString m_namesKey;
    UserDefaults &m_defaults;
};

// This device's unfinished imports into `library`, in the standard defaults.
// Any thread.
UnfinishedImports unfinishedImports(const Library &library);

} // namespace kelvara
