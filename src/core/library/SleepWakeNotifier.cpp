/*
 * Turns one D-Bus signal into two Qt signals: the constructor subscribes the private slot, whose
 * bool then picks the signal to emit.
 */
#include "core/library/SleepWakeNotifier.h"

#include "core/foundation/logging/MxLogger.h"

#include <QDBusError>

namespace kelvara {

SleepWakeNotifier::SleepWakeNotifier(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        log.info(QStringLiteral("#lib No system bus: sleep and wake are not observed"));
        return;
    }
    // The slot is looked up by its text at run time, so a changed name or parameter type breaks
    // the connection without a compile error.
    m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              this, SLOT(prepareForSleep(bool)));
    if (!m_listening)
        log.warning(QStringLiteral("#lib Could not observe sleep and wake: ") + bus.lastError().message());
}

SleepWakeNotifier &SleepWakeNotifier::shared()
{
    // Never deleted, so no destructor runs at exit. The first call fixes the thread the object
    // belongs to.
    static SleepWakeNotifier *const instance = new SleepWakeNotifier(QDBusConnection::systemBus());
    return *instance;
}

void SleepWakeNotifier::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace kelvara
