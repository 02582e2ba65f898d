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
    UserDefaults *defaults;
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
// commit): a change that comes while a write runs waits for the next one,
// which carries every change that came meanwhile, so that imports side by
// side neither queue up behind each other's disk syncs nor write the file
// once each. A caller returns once a write that carries its change is done.
//
// Thread-safe: the pending changes and the counters are guarded by m_lock;
// one caller at a time (the one that finds no write running) writes.
class ListWriter
{
public:
    static ListWriter &shared()
    {
        static ListWriter writer;
        return writer;
    }

    void commit(ListChange change)
    {
        std::unique_lock locker(m_lock);
        m_pending.push_back(std::move(change));
        const quint64 mine = ++m_queued;
        while (m_written < mine) {
            if (m_writing) {
                m_done.wait(locker);
                continue;
            }
            m_writing = true;
            const std::vector<ListChange> batch = std::exchange(m_pending, {});
            const quint64 upTo = m_queued;
            locker.unlock();
            write(batch);
            locker.lock();
            m_written = upTo;
            m_writing = false;
            m_done.notify_all();
        }
    }

private:
    static void write(const std::vector<ListChange> &batch)
    {
        // In order of arrival; each defaults file written once.
        std::vector<std::pair<UserDefaults *, ListEdit>> edits;
        for (const ListChange &change : batch) {
            auto edit = std::find_if(edits.begin(), edits.end(),
                                     [&change](const auto &entry) { return entry.first == change.defaults; });
            if (edit == edits.end()) {
                edits.emplace_back(change.defaults, ListEdit(*change.defaults));
                edit = std::prev(edits.end());
            }
            edit->second.apply(change);
        }
        for (auto &[defaults, edit] : edits)
            edit.write();
    }

    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<ListChange> m_pending; // guarded by m_lock
    quint64 m_queued = 0;              // guarded by m_lock: changes handed in
    quint64 m_written = 0;             // guarded by m_lock: changes written
    bool m_writing = false;            // guarded by m_lock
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
    ListWriter::shared().commit({ListChange::Kind::add, &m_defaults, m_key, m_namesKey, uid, name});
}

void UnfinishedImports::remove(const QString &uid) const
{
    ListWriter::shared().commit({ListChange::Kind::remove, &m_defaults, m_key, m_namesKey, uid, {}});
}

QStringList UnfinishedImports::uids() const
{
    return m_defaults.value(m_key).toStringList();
}

QString UnfinishedImports::name(const QString &uid) const
{
    return m_defaults.value(m_namesKey).toMap().value(uid).toString();
}

void UnfinishedImports::clear() const
{
    ListWriter::shared().commit({ListChange::Kind::clear, &m_defaults, m_key, m_namesKey, {}, {}});
}

UnfinishedImports unfinishedImports(const Library &library)
{
    return UnfinishedImports(library.fileURL(), UserDefaults::standard());
}

} // namespace kelvara
