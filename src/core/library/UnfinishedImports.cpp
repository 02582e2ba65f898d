#include "core/library/UnfinishedImports.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/Library.h"
#include "core/storage/LocalWorkspaceFolder.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvara {
namespace {

QString packageHash(const QUrl &package)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(libraryUrlString(package).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// One change of one library's list.
struct ListChange
{
    enum class Kind { add, remove, clear };
    Kind kind;
    QString file; // of the user defaults
    QString key;
    QString namesKey;
    QString uid;
    QString name;
};

// The lists of one defaults file as a batch of changes leaves them: each key
// read once, changed in memory, and written (or removed) in one update when
// a change touched it.
class ListEdit
{
public:
    explicit ListEdit(UserDefaults &defaults) : m_defaults(defaults) {}

    void apply(const ListChange &change)
    {
        QStringList &uids = list(change.key);
        switch (change.kind) {
        case ListChange::Kind::add: {
            if (uids.contains(change.uid))
                return;
            uids.append(change.uid);
            m_changed.insert(change.key);
            if (!change.name.isEmpty()) {
                names(change.namesKey).insert(change.uid, change.name);
                m_changed.insert(change.namesKey);
            }
            return;
        }
        case ListChange::Kind::remove:
            if (uids.removeAll(change.uid) == 0)
                return;
            m_changed.insert(change.key);
            if (names(change.namesKey).remove(change.uid) != 0)
                m_changed.insert(change.namesKey);
            return;
        case ListChange::Kind::clear:
            uids.clear();
            names(change.namesKey).clear();
            m_changed.insert(change.key);
            m_changed.insert(change.namesKey);
            return;
        }
    }

    // An empty list or name map leaves the file.
    void write()
    {
        if (m_changed.isEmpty())
            return;
        QVariantMap values;
        QStringList removed;
        for (const QString &key : std::as_const(m_changed)) {
            const bool empty = m_lists.contains(key) ? m_lists.value(key).isEmpty() : m_names.value(key).isEmpty();
            if (empty)
                removed.append(key);
            else if (m_lists.contains(key))
                values.insert(key, m_lists.value(key));
            else
                values.insert(key, m_names.value(key));
        }
        m_defaults.update(values, removed);
    }

private:
    QStringList &list(const QString &key)
    {
        if (!m_lists.contains(key))
            m_lists.insert(key, m_defaults.value(key).toStringList());
        return m_lists[key];
    }

    QVariantMap &names(const QString &key)
    {
        if (!m_names.contains(key))
            m_names.insert(key, m_defaults.value(key).toMap());
        return m_names[key];
    }

    UserDefaults &m_defaults;
    QHash<QString, QStringList> m_lists;
    QHash<QString, QVariantMap> m_names;
    QSet<QString> m_changed;
};

// Writes the changes the import threads hand in, in batches (a group
// commit): a change that comes while a write runs goes into the next one,
// which carries every change that came meanwhile, so that imports side by
// side neither queue up behind each other's disk syncs nor write the file
// once each. Whoever finds no write running writes, and goes on while
// changes wait. An addition (and a clearing) returns once a write that
// carries it is done. A removal waits in memory while other imports of the
// process run (between their addition and their end): the next write takes
// it along, at the latest the one of the last import to end (imports are
// counted by defaults file).
//
// Thread-safe: the pending changes and the counters are guarded by m_lock;
// one caller at a time writes.
class ListWriter
{
public:
    static ListWriter &shared()
    {
        static ListWriter writer;
        return writer;
    }

    void add(ListChange change)
    {
        std::unique_lock locker(m_lock);
        ++m_running[change.file];
        writeUntil(locker, handIn(std::move(change)));
    }

    void remove(ListChange change)
    {
        std::unique_lock locker(m_lock);
        const bool last = end(change.file);
        const quint64 mine = handIn(std::move(change));
        if (last)
            writeUntil(locker, mine);
    }

    void clear(ListChange change)
    {
        std::unique_lock locker(m_lock);
        writeUntil(locker, handIn(std::move(change)));
    }

    // An import that added to the lists in `file` ends without a removal.
    void leave(const QString &file)
    {
        std::unique_lock locker(m_lock);
        if (end(file))
            writeUntil(locker, m_queued);
    }

    // Returns once every change handed in so far is written.
    void flush()
    {
        std::unique_lock locker(m_lock);
        writeUntil(locker, m_queued);
    }

private:
    // An import of the lists in `file` ends; whether it was the last.
    bool end(const QString &file)
    {
        const auto running = m_running.find(file);
        if (running == m_running.end() || --*running <= 0) {
            m_running.remove(file);
            return true;
        }
        return false;
    }

    quint64 handIn(ListChange change)
    {
        m_pending.push_back(std::move(change));
        return ++m_queued;
    }

    void writeUntil(std::unique_lock<std::mutex> &locker, quint64 target)
    {
        while (m_written < target) {
            if (m_writing) {
                m_done.wait(locker);
                continue;
            }
            m_writing = true;
            while (!m_pending.empty()) {
                const std::vector<ListChange> batch = std::exchange(m_pending, {});
                const quint64 upTo = m_queued;
                locker.unlock();
                write(batch);
                locker.lock();
                m_written = upTo;
                m_done.notify_all();
            }
            m_writing = false;
        }
    }

    static void write(const std::vector<ListChange> &batch)
    {
        // Each defaults file read and written once, its changes in order of
        // arrival.
        QStringList files;
        for (const ListChange &change : batch) {
            if (!files.contains(change.file))
                files.append(change.file);
        }
        for (const QString &file : std::as_const(files)) {
            UserDefaults defaults(file);
            ListEdit edit(defaults);
            for (const ListChange &change : batch) {
                if (change.file == file)
                    edit.apply(change);
            }
            edit.write();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<ListChange> m_pending; // guarded by m_lock
    quint64 m_queued = 0;              // guarded by m_lock: changes handed in
    quint64 m_written = 0;             // guarded by m_lock: changes written
    bool m_writing = false;            // guarded by m_lock
    QHash<QString, int> m_running;     // guarded by m_lock: imports between addition and end, by file
};

} // namespace

UnfinishedImports::UnfinishedImports(const QUrl &package, UserDefaults &defaults)
    : m_key(QStringLiteral("UnfinishedImports ") + packageHash(package)),
      m_namesKey(QStringLiteral("UnfinishedImportNames ") + packageHash(package)),
      m_defaults(defaults)
{
}

void UnfinishedImports::add(const QString &uid, const QString &name) const
{
    ListWriter::shared().add({ListChange::Kind::add, m_defaults.filePath(), m_key, m_namesKey, uid, name});
}

void UnfinishedImports::remove(const QString &uid) const
{
    ListWriter::shared().remove({ListChange::Kind::remove, m_defaults.filePath(), m_key, m_namesKey, uid, {}});
}

void UnfinishedImports::leaveListed(const UserDefaults &defaults)
{
    ListWriter::shared().leave(defaults.filePath());
}

QStringList UnfinishedImports::uids() const
{
    ListWriter::shared().flush();
    return m_defaults.value(m_key).toStringList();
}

QString UnfinishedImports::name(const QString &uid) const
{
    ListWriter::shared().flush();
    return m_defaults.value(m_namesKey).toMap().value(uid).toString();
}

void UnfinishedImports::clear() const
{
    ListWriter::shared().clear({ListChange::Kind::clear, m_defaults.filePath(), m_key, m_namesKey, {}, {}});
}

UnfinishedImports unfinishedImports(const Library &library)
{
    return UnfinishedImports(library.fileURL(), UserDefaults::standard());
}

} // namespace kelvara
