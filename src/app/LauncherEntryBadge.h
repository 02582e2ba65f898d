#pragma once

#include <QDBusConnection>
#include <QMetaObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// Shows the application's badge (ApplicationBadge: the unconfirmed active
// documents of the library counted last) on the desktop's launcher: each
// change sends the session bus signal com.canonical.Unity.LauncherEntry
// Update for "application://de.morvane.Kelvara.desktop" with {"count": n,
// "count-visible": true}, and {"count": 0, "count-visible": false} when the
// badge is removed (no such document left, or the library's window closed).
// Launchers that do not listen lose nothing; without a session bus nothing
// is sent.
//
// Main thread only.
class LauncherEntryBadge
{
public:
    explicit LauncherEntryBadge(QDBusConnection bus = QDBusConnection::sessionBus());
    ~LauncherEntryBadge();
    Q_DISABLE_COPY_MOVE(LauncherEntryBadge)

    static const QString kAppUri;    // "application://de.morvane.Kelvara.desktop"
    static const QString kInterface; // "com.canonical.Unity.LauncherEntry"
    static const QString kPath;      // the object path the signal is sent from

    // The properties of the Update signal for a badge.
    static QVariantMap properties(std::optional<qint64> count);

private:
    void send(std::optional<qint64> count);

    QDBusConnection m_bus;
    QMetaObject::Connection m_connection;
};

} // namespace kelvara
