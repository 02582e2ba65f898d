/*
 * Keeps cursors and pass progress as JSON texts in the user defaults. Both kinds take the same
 * path: the key is built from the domain, readText() fetches the raw text, and fromJson() decodes
 * it; writing goes through toJson() and write(). Failure at either reading step is logged and
 * answered as absent, so a caller cannot tell a damaged value from one never stored.
 */
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

namespace {

void logUnreadable(const QString &what, const QString &key, const QString &why)
{
    log.warning(QStringLiteral("#spotlight discarding unreadable %1 at %2: %3").arg(what, key, why));
}

} // namespace

UserDefaultsSpotlightCursorStore::UserDefaultsSpotlightCursorStore(UserDefaults &defaults, QString prefix)
    : m_defaults(defaults), m_prefix(std::move(prefix))
{
}

std::optional<QByteArray> UserDefaultsSpotlightCursorStore::readText(const QString &key, const QString &what) const
{
    // A key that was never written is the normal first-run case, so it returns before the type
    // check and logs nothing.
    if (!m_defaults.contains(key))
        return std::nullopt;
    const QVariant stored = m_defaults.value(key);
    if (stored.typeId() != QMetaType::QString) {
        logUnreadable(what, key, QStringLiteral("not a text"));
        return std::nullopt;
    }
    return stored.toString().toUtf8();
}

void UserDefaultsSpotlightCursorStore::write(const std::optional<QByteArray> &json, const QString &key)
{
    // No JSON means deletion: the key is removed instead of holding an empty text, which a later
    // read would report as unreadable.
    if (!json) {
        m_defaults.remove(key);
        return;
    }
    m_defaults.setValue(key, QString::fromUtf8(*json));
}

std::optional<SpotlightCursor> UserDefaultsSpotlightCursorStore::cursor(const QString &domain)
{
    const QString key = cursorKey(domain);
    const std::optional<QByteArray> text = readText(key, QStringLiteral("cursor"));
    // readText() has already logged a value of the wrong type, so no second warning follows here.
    if (!text)
        return std::nullopt;
    Result<SpotlightCursor> decoded = SpotlightCursor::fromJson(*text);
    if (!decoded.ok()) {
        logUnreadable(QStringLiteral("cursor"), key, decoded.error().message);
        return std::nullopt;
    }
    return decoded.value();
}

void UserDefaultsSpotlightCursorStore::setCursor(const std::optional<SpotlightCursor> &cursor, const QString &domain)
{
    // An empty optional reaches write() as nullopt and deletes the stored cursor.
    write(cursor ? std::optional(cursor->toJson()) : std::nullopt, cursorKey(domain));
}

std::optional<SpotlightPassProgress> UserDefaultsSpotlightCursorStore::progress(const QString &domain)
{
    const QString key = progressKey(domain);
    const std::optional<QByteArray> text = readText(key, QStringLiteral("progress"));
    if (!text)
        return std::nullopt;
    // Decoding also fails when a number is missing or has a fraction; the whole progress is then
    // dropped, not just that member.
    Result<SpotlightPassProgress> decoded = SpotlightPassProgress::fromJson(*text);
    if (!decoded.ok()) {
        logUnreadable(QStringLiteral("progress"), key, decoded.error().message);
        return std::nullopt;
    }
    return decoded.value();
}

void UserDefaultsSpotlightCursorStore::setProgress(const std::optional<SpotlightPassProgress> &progress,
                                                   const QString &domain)
{
    write(progress ? std::optional(progress->toJson()) : std::nullopt, progressKey(domain));
}

} // namespace kelvara
