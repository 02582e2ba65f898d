#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace kelvara {

// The per-library object that every context of one open library reaches
// through its root (Context::workspace()).
//
// Threading: thread-safe. The tag cache and `defaultCurrency` each have a
// mutex of their own inside the accessors; both are leaf locks, held only
// for the map or the text and never while calling into a context.
class AppWorkspace
{
public:
    AppWorkspace() = default;
    Q_DISABLE_COPY_MOVE(AppWorkspace)

    // --- Tag cache ------------------------------------------------------
    //
    // Cleaned tag title (white space trimmed and collapsed, case kept) ->
    // the uid it resolved to (mxGetOrCreateTagUID(), TagCache.h). Starts
    // empty when the library opens. An entry is only a hint: the resolver
    // checks that the tag still exists under that title before handing the
    // uid out, and forgets the entry when it does not.

    // The uid cached for the title, or nothing.
    std::optional<QString> cachedTagUid(const QString &title) const;
    // Caches the uid under the title; an absent uid removes the entry.
    void setCachedTagUid(const QString &title, const std::optional<QString> &uid);
    // Removes the entry of the title when it still holds `uid` (an entry
    // another thread has replaced meanwhile stays).
    void forgetCachedTagUid(const QString &title, const QString &uid);
    // The whole cache, for tests and diagnostics.
    QHash<QString, QString> tagCacheSnapshot() const;

    // --- Default currency -----------------------------------------------

    // The library's default currency code; "USD" until the sync engine sets
    // the library's own.
    QString defaultCurrency() const;
    void setDefaultCurrency(const QString &code);

private:
    mutable std::mutex m_tagCacheLock;
    QHash<QString, QString> m_tagCache; // guarded by m_tagCacheLock

    mutable std::mutex m_currencyLock;
    QString m_defaultCurrency = QStringLiteral("USD");
};

} // namespace kelvara
