#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace kelvara {

// The per-library object that every context of one open library reaches
// through its root (Context::workspace()).
//
// Threading: thread-safe. `tagCache` is guarded by `tagCacheLock`, which
// callers take themselves around every read and write (a leaf lock: never
// call into a context while holding it). `defaultCurrency` is written by the
// sync round on its queue and read by documents on every queue, so it has a
// mutex of its own inside the accessors.
class AppWorkspace
{
public:
    AppWorkspace() = default;
    Q_DISABLE_COPY_MOVE(AppWorkspace)

    // Tag title (normalised) -> tag uid. Starts empty.
    QHash<QString, QString> tagCache;
    std::mutex tagCacheLock;

    // The library's default currency code; "USD" until the sync engine sets
    // the library's own.
    QString defaultCurrency() const;
    void setDefaultCurrency(const QString &code);

private:
    mutable std::mutex m_currencyLock;
    QString m_defaultCurrency = QStringLiteral("USD");
};

} // namespace kelvara
