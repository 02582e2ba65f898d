/*
 * Turns each change of the application's badge count into a broadcast signal on the given bus.
 * Nothing is sent on construction, so a count set earlier shows only with the next change.
 */
#include "app/LauncherEntryBadge.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/navigation/ApplicationBadge.h"

#include <QDBusMessage>

namespace kelvara {

const QString LauncherEntryBadge::kAppUri = QStringLiteral("application://de.morvane.Kelvara.desktop");
const QString LauncherEntryBadge::kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString LauncherEntryBadge::kPath = QStringLiteral("/de/morvane/Kelvara/LauncherEntry");

LauncherEntryBadge::LauncherEntryBadge(QDBusConnection bus) : m_bus(std::move(bus))
{
    // The lambda captures this object but the connection has no context object to end it, hence
    // the handle that the destructor disconnects.
    m_connection = QObject::connect(&ApplicationBadge::shared(), &ApplicationBadge::countChanged,
                                    [this](std::optional<qint64> count) { send(count); });
}

LauncherEntryBadge::~LauncherEntryBadge()
{
    QObject::disconnect(m_connection);
}

QVariantMap LauncherEntryBadge::properties(std::optional<qint64> count)
{
    // A count of 0 and no count differ only in visibility: 0 gives a visible 0, nullopt a hidden
    // one.
    return {{QStringLiteral("count"), qint64(count.value_or(0))}, {QStringLiteral("count-visible"), count.has_value()}};
}

void LauncherEntryBadge::send(std::optional<qint64> count)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    signal << kAppUri << properties(count);
    if (!m_bus.send(signal))
        log.debug(QStringLiteral("#launcher badge not sent: ") + m_bus.lastError().message());
}

} // namespace kelvara
