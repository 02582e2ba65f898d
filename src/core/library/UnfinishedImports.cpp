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
    // The name first: a list that names the uid is complete.
    if (!name.isEmpty()) {
        QVariantMap names = m_defaults.value(m_namesKey).toMap();
        names.insert(uid, name);
        m_defaults.setValue(m_namesKey, names);
    }
    uids.append(uid);
    m_defaults.setValue(m_key, uids);
}

void UnfinishedImports::remove(const QString &uid) const
{
    const std::lock_guard locker(listLock());
    QStringList uids = m_defaults.value(m_key).toStringList();
    if (uids.removeAll(uid) == 0)
        return;
    if (uids.isEmpty())
        m_defaults.remove(m_key);
    else
        m_defaults.setValue(m_key, uids);
    QVariantMap names = m_defaults.value(m_namesKey).toMap();
    if (names.remove(uid) == 0)
        return;
    if (names.isEmpty())
        m_defaults.remove(m_namesKey);
    else
        m_defaults.setValue(m_namesKey, names);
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
