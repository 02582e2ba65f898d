#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace kelvara {

// The one loading status of the application: the text and the progress the
// loading overlay shows while a library opens. Finishing a load sets the
// message and resets the counts; the sync engine counts the transactions of
// the first round into it; the overlay watches the two published values.
//
// Published values (message, progress) belong to the main thread: they are
// only changed there, and every change is announced there with
// messageChanged() / progressChanged(). The counters and the time of the
// last update are atomics, written by the sync thread and reset by the main
// thread; each update of the published values is queued to the main thread
// with the counts read at that moment.
//
// Progress notification: mx_shouldUpdateProgressUI, posted on the main
// thread without sender, its user info {"max": double, "value": double,
// "cancellable": false}.
//
// Process-wide (shared()), never destroyed; tests make their own.
class MxLoadingStatus : public QObject
{
    Q_OBJECT

public:
    // The least time between two updates of the progress, in seconds.
    static constexpr double kUpdateInterval = 0.5;

    MxLoadingStatus();
    static MxLoadingStatus &shared();

    // --- Main thread ------------------------------------------------------------------

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    // A fraction from 0 to 1 of the applied transactions; none: indeterminate.
    std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> progress);
    // The state of a load that starts: `message`, no progress, counts 0,
    // last update now.
    void reset(const QString &message);

    // --- Any thread ---------------------------------------------------------------------

    qint64 transactionCount() const { return m_transactionCount.load(); }
    qint64 transactionTotal() const { return m_transactionTotal.load(); }
    // The files the round counted: the total becomes the larger of them and
    // the transactions applied so far.
    void setTransactionTotal(qint64 filesCounted);
    // One more transaction applied; the progress is published at most once
    // every kUpdateInterval seconds.
    void transactionApplied();
    // The end of the round's transactions: the progress becomes none and the
    // notification says value = max = the larger of total and count.
    void finishTransactions();

    // The clock, in seconds (default: the monotonic clock). Set it before use.
    void setClock(std::function<double()> nowSeconds);

Q_SIGNALS:
    void messageChanged();
    void progressChanged();

private:
    double now() const;
    void publish(std::optional<double> progress, double value, double max);

    QString m_message;                 // main thread
    std::optional<double> m_progress;  // main thread
    std::atomic<qint64> m_transactionCount{0};
    std::atomic<qint64> m_transactionTotal{0};
    std::atomic<double> m_lastUpdateTime{0};
    std::function<double()> m_nowSeconds;
};

} // namespace kelvara
