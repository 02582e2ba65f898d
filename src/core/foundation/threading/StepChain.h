#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// Steps run one after another on the main thread without blocking it: a
// step does its work and may then wait, for a sign that something has
// happened or until its deadline, whichever comes first. The next step runs
// once the wait has ended, on a later turn of the event loop; steps without
// a wait run on at once. Nothing waits in a nested event loop or sleeps.
//
// A sign may come from any thread: it is handed to the chain's thread as a
// queued call. A sign that comes after its wait has ended (a late one, or
// one of an earlier wait) changes nothing. When a deadline ends a wait for
// a sign, the step's warning is logged; a wait without a sign is a pause
// and ends silently.
//
// Ownership: a plain QObject; deleting it drops the steps not yet run, and
// signs that arrive later go nowhere. finished() is emitted once, after the
// last step, from inside the chain's own event handling: a receiver that
// wants the chain gone uses deleteLater().
//
// Main thread only (the thread it lives on), except the Arrived callbacks:
// any thread may call them, any number of times, also after the chain is gone.
class StepChain : public QObject
{
    Q_OBJECT

public:
    // Tells the chain that what a wait watches for has come. Any thread.
    using Arrived = std::function<void()>;

    // What a step waits for once its work is done.
    struct Wait
    {
        std::chrono::milliseconds deadline{0};
        // Starts watching for the sign: answers true when it is there
        // already (no wait), else arranges for `arrived` to be called once it
        // has come. Empty: a pause that lasts until the deadline.
        std::function<bool(Arrived arrived)> watch;
        // The warning logged when the deadline ends a wait for a sign.
        std::function<QString()> deadlineWarning;
    };
    // A step: its work, then what it waits for; none, and the next step runs at once.
    using Step = std::function<std::optional<Wait>()>;

    explicit StepChain(QObject *parent = nullptr);
    ~StepChain() override;
    Q_DISABLE_COPY_MOVE(StepChain)

    // Before start().
    void addStep(Step step);
    // Runs the steps up to the first wait. Once.
    void start();
    bool isWaiting() const { return m_waiting; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    struct Relay;

    void runSteps();
    void endWait(quint64 wait, bool byDeadline);

    std::shared_ptr<Relay> m_relay; // shared with the Arrived callbacks
    std::deque<Step> m_steps;
    QTimer m_deadline;
    std::function<QString()> m_deadlineWarning; // of the wait now
    quint64 m_wait = 0; // the number of the last wait begun
    bool m_waiting = false;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace kelvara
