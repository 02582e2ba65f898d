#include "core/library/UnfinishedImports.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/Library.h"
#include "core/storage/LocalWorkspaceFolder.h"

#include <QCryptographicHash>

#include <mutex>

namespace kelvara {
namespace {

std::mutex &listLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

namespace {

QString packageHash(const QUrl &package)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(libraryUrlString(package).toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

UnfinishedImports::UnfinishedImports(const QUrl &package, UserDefaults &defaults)
    : m_key(QStringLiteral("UnfinishedImports ") + packageHash(package)),
      m_namesKey(QStringLiteral("UnfinishedImportNames ") + packageHash(package)),
      m_defaults(defaults)
{
}

void UnfinishedImports::add(const QString &uid, const QString &name) const
{
    const std::lock_guard locker(listLock());
    QStringList uids = m_defaults.value(m_key).toStringList();
    if (uids.contains(uid))
        return;
    uids.append(uid);
    QVariantMap changes{{m_key, uids}};
    if (!name.isEmpty()) {
        QVariantMap names = m_defaults.value(m_namesKey).toMap();
        names.insert(uid, name);
        changes.insert(m_namesKey, names);
    }
    m_defaults.update(changes, {});
}

void UnfinishedImports::remove(const QString &uid) const
{
    const std::lock_guard locker(listLock());
    QStringList uids = m_defaults.value(m_key).toStringList();
    if (uids.removeAll(uid) == 0)
        return;
    QVariantMap changes;
    QStringList removed;
    if (uids.isEmpty())
        removed.append(m_key);
    else
        changes.insert(m_key, uids);
    QVariantMap names = m_defaults.value(m_namesKey).toMap();
    if (names.remove(uid) != 0) {
        if (names.isEmpty())
            removed.append(m_namesKey);
        else
            changes.insert(m_namesKey, names);
    }
    m_defaults.update(changes, removed);
}

QStringList UnfinishedImports::uids() const
{
    const std::lock_guard locker(listLock());
    return m_defaults.value(m_key).toStringList();
}

QString UnfinishedImports::name(const QString &uid) const
{
    const std::lock_guard locker(listLock());
    return m_defaults.value(m_namesKey).toMap().value(uid).toString();
}

void UnfinishedImports::clear() const
{
    const std::lock_guard locker(listLock());
    m_defaults.remove(m_key);
    m_defaults.remove(m_namesKey);
}

UnfinishedImports unfinishedImports(const Library &library)
{
    return UnfinishedImports(library.fileURL(), UserDefaults::standard());
}

} // namespace kelvara
