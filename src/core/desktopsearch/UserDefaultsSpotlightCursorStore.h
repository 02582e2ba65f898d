#pragma once

#include "core/desktopsearch/SpotlightSource.h"

namespace kelvara {

class UserDefaults;

// The cursor store over a user-defaults file: the cursor of domain D under
// prefix + D, the progress under prefix + "Progress." + D, each as a text
// holding the compact JSON object. A value that is not such a text reads as
// absent after one warning ("#spotlight discarding unreadable cursor at
// <key>: <why>") and stays stored until it is overwritten or deleted.
//
// Main thread (the defaults file itself is thread-safe).
class UserDefaultsSpotlightCursorStore : public SpotlightCursorStore
{
public:
    UserDefaultsSpotlightCursorStore(UserDefaults &defaults, QString prefix);

    static inline const QString kDefaultPrefix = QStringLiteral("SpotlightCursor.");

    std::optional<SpotlightCursor> cursor(const QString &domain) override;
    void setCursor(const std::optional<SpotlightCursor> &cursor, const QString &domain) override;
    std::optional<SpotlightPassProgress> progress(const QString &domain) override;
    void setProgress(const std::optional<SpotlightPassProgress> &progress, const QString &domain) override;

    QString cursorKey(const QString &domain) const { return m_prefix + domain; }
    QString progressKey(const QString &domain) const { return m_prefix + QStringLiteral("Progress.") + domain; }

private:
    std::optional<QByteArray> readText(const QString &key, const QString &what) const;
    void write(const std::optional<QByteArray> &json, const QString &key);

    UserDefaults &m_defaults;
    const QString m_prefix;
};

} // namespace kelvara
