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

UnfinishedImports::UnfinishedImports(const QUrl &package, UserDefaults &defaults)
    : m_key(QStringLiteral("UnfinishedImports ")
            + QString::fromLatin1(
                QCryptographicHash::hash(libraryUrlString(package).toUtf8(), QCryptographicHash::Sha256).toHex())),
      m_defaults(defaults)
{
}

void UnfinishedImports::add(const QString &uid) const
{
    const std::lock_guard locker(listLock());
    QStringList uids = m_defaults.value(m_key).toStringList();
    if (uids.contains(uid))
        return;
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
}

QStringList UnfinishedImports::uids() const
{
    const std::lock_guard locker(listLock());
    return m_defaults.value(m_key).toStringList();
}

void UnfinishedImports::clear() const
{
    const std::lock_guard locker(listLock());
    m_defaults.remove(m_key);
}

UnfinishedImports unfinishedImports(const Library &library)
{
    return UnfinishedImports(library.fileURL(), UserDefaults::standard());
}

} // namespace kelvara
