/*
 * Counts applied transactions in atomics and turns them, at a limited rate, into progress for the
 * main thread. transactionApplied() counts and decides whether an update is due, and
 * finishTransactions() sends the closing one. Both go through publish(), which queues the property
 * change and the notification to the thread this object lives in. reset() prepares the counters
 * and the published values for another load.
 */
#include "core/library/MxLoadingStatus.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace kelvara {
namespace {

double monotonicSeconds()
{
    // Started once, on the first call from whichever thread comes first; later calls measure from
    // that moment.
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(start.nsecsElapsed()) / 1e9;
}

} // namespace

MxLoadingStatus::MxLoadingStatus()
    : m_message(lc(QStringLiteral("overlay.loading"))), m_nowSeconds(monotonicSeconds)
{
    m_lastUpdateTime.store(now());
    // The sync thread may be the first to ask for the shared status; its
    // published values belong to the main thread all the same.
    if (QCoreApplication *application = QCoreApplication::instance())
        moveToThread(application->thread());
}

MxLoadingStatus &MxLoadingStatus::shared()
{
    static MxLoadingStatus *const instance = new MxLoadingStatus(); // outlives every library
    return *instance;
}

void MxLoadingStatus::setClock(std::function<double()> nowSeconds)
{
    // Must not be empty, since now() calls it unchecked. The last update is stamped again below
    // because times from two clocks cannot be compared.
    m_nowSeconds = std::move(nowSeconds);
    m_lastUpdateTime.store(now());
}

double MxLoadingStatus::now() const
{
    return m_nowSeconds();
}

void MxLoadingStatus::setMessage(const QString &message)
{
    Q_ASSERT_X(isMainThread(), "MxLoadingStatus::setMessage", "called off the main thread");
    if (message == m_message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void MxLoadingStatus::setProgress(std::optional<double> progress)
{
    Q_ASSERT_X(isMainThread(), "MxLoadingStatus::setProgress", "called off the main thread");
    // None and 0.0 are unequal, so a change from indeterminate to zero is announced.
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void MxLoadingStatus::reset(const QString &message)
{
    setMessage(message);
    setProgress(std::nullopt);
    m_transactionCount.store(0);
    m_transactionTotal.store(0);
    // Starts the interval afresh, so the first progress of a load appears no sooner than
    // kUpdateInterval after the reset.
    m_lastUpdateTime.store(now());
}

void MxLoadingStatus::setTransactionTotal(qint64 filesCounted)
{
    m_transactionTotal.store(std::max(filesCounted, m_transactionCount.load()));
}

void MxLoadingStatus::transactionApplied()
{
    const qint64 count = ++m_transactionCount;
    const double current = now();
    double last = m_lastUpdateTime.load();
    // With the last update at 10.0, a call at 10.3 only counts, and one at 10.5 goes on to
    // publish. Skipped calls lose nothing, as the next update carries the whole count.
    if (current - last < kUpdateInterval)
        return;
    // Of several threads that read the same last time, one succeeds in replacing it and publishes.
    if (!m_lastUpdateTime.compare_exchange_strong(last, current))
        return; // another caller published just now
    const qint64 total = m_transactionTotal.load();
    // 30 of 120 gives 0.25. If 130 were applied against a total of 120, the fraction stops at 1.0
    // and the notification's max rises to 130. Without a total the progress stays indeterminate.
    const std::optional<double> progress =
        total < 1 ? std::nullopt : std::optional<double>(std::min(1.0, double(count) / double(total)));
    publish(progress, double(count), double(std::max(total, count)));
}

void MxLoadingStatus::finishTransactions()
{
    // Skips the interval check, so the final count is published even right after another update.
    const double final = double(std::max(m_transactionTotal.load(), m_transactionCount.load()));
    publish(std::nullopt, final, final);
}

void MxLoadingStatus::publish(std::optional<double> progress, double value, double max)
{
    // Always queued, also on the main thread: the caller's round goes on.
    QMetaObject::invokeMethod(
        this,
        [this, progress, value, max] {
            setProgress(progress);
            NotificationCenter::defaultCenter().post(
                QString(mx_shouldUpdateProgressUI), nullptr,
                QVariantMap{{QStringLiteral("max"), max},
                            {QStringLiteral("value"), value},
                            {QStringLiteral("cancellable"), false}});
        },
        Qt::QueuedConnection);
}

} // namespace kelvara
