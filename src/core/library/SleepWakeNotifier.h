#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kelvara {

// Tells when the computer is about to sleep and when it has woken: logind's
// signal PrepareForSleep(bool) (interface org.freedesktop.login1.Manager,
// object /org/freedesktop/login1, sent by org.freedesktop.login1 on the
// system bus) becomes willSleep() (true) or didWake() (false).
//
// shared() listens on the system bus; without one it logs once and never
// signals. Tests make their own on a bus of their own.
//
// Main thread: the signals arrive on the thread that made the notifier.
class SleepWakeNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SleepWakeNotifier(QDBusConnection bus);
    static SleepWakeNotifier &shared();

    // Whether the notifier listens (its bus is connected).
    bool isListening() const { return m_listening; }

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_listening = false;
};

} // namespace kelvara
