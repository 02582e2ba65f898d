#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelvara {

// Turns the signals with which the desktop asks a program to end (SIGTERM
// at logout or from a task manager, SIGINT from a terminal, SIGHUP when the
// terminal goes) into quitRequested() on the main thread, so that quitting
// takes the application's own road (libraries closed, folders tidied)
// instead of ending the process on the spot.
//
// The signal handler only writes one byte into a pipe (async-signal-safe);
// the main thread reads it through a socket notifier. One instance, made on
// the main thread; destroying it puts the default handlers back.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelvara
