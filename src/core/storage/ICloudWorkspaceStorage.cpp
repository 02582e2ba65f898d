/*
 * Puts a wait for delivery in front of the reads of a plain folder storage, for folders that a
 * sync client fills. A strand read first gets its checked path from the base storage, then
 * ensureDownloaded() requests the file and blocks until it is here or the time is up, and only
 * then does the base read it. The wait runs a worker thread on a PrefetchState of its own, which
 * polls the service and can be cancelled, and the rest of the time is spent on plain polling.
 * Writes and the status do not wait.
 */
#include "core/storage/ICloudWorkspaceStorage.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/storage/UbiquityService.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace kelvara {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Fractions survive the conversion: 0.25 seconds become 250 milliseconds in the clock's own ticks.
std::chrono::steady_clock::duration secondsDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// ".41.dat.icloud" stands for "41.dat"; every other name stands for itself.
std::optional<QString> nameCountingPlaceholders(const QString &name)
{
    const QLatin1StringView suffix(".icloud");
    if (name.startsWith(u'.') && name.endsWith(suffix) && name.size() > suffix.size() + 1) {
        const QString inner = name.mid(1, name.size() - 1 - suffix.size());
        if (inner.endsWith(QLatin1StringView(".dat")))
            return inner;
    }
    return name;
}

} // namespace

// One wait for a file in progress; cancelling it ends the wait at once.
// `cancelled` is guarded by the state's lock.
struct ICloudWorkspaceStorage::PrefetchState::Coordinator
{
    bool cancelled = false;
    std::condition_variable wake;
};

ICloudWorkspaceStorage::PrefetchState::PrefetchState(std::shared_ptr<UbiquityService> service, int estimate,
                                                     Report report)
    : m_service(service ? std::move(service) : UbiquityService::current())
    , m_estimate(estimate)
    , m_report(std::move(report))
{
}

bool ICloudWorkspaceStorage::PrefetchState::runFileWorker(const QString &path)
{
    if (!coordinatedRead(path))
        return false;
    PrefetchProgress progress;
    int completed = 0;
    {
        std::lock_guard guard(m_lock);
        // Counting under the lock gives each read its own number, so exactly one worker sees 10,
        // 20 and so on.
        completed = ++m_completed;
        if (m_missing < 1) {
            progress = {PrefetchProgress::Stage::checking, m_checked, std::max(m_estimate, m_checked)};
        } else {
            progress = {PrefetchProgress::Stage::downloading, m_completed,
                        m_walking ? std::max(m_estimate, m_missing) : m_missing};
        }
    }
    // Called without the lock, since m_lock is not recursive and a report that asks for
    // completed() or failure() would deadlock.
    if (completed % 10 == 0 && m_report)
        m_report(progress);
    return true;
}

bool ICloudWorkspaceStorage::PrefetchState::coordinatedRead(const QString &path)
{
    auto coordinator = std::make_shared<Coordinator>();
    {
        std::lock_guard guard(m_lock);
        // A cancel() that ran earlier has already emptied the list and cannot reach this entry;
        // taking over m_stopped makes its first wait end at once.
        coordinator->cancelled = m_stopped;
        m_coordinators.push_back(coordinator);
    }
    bool succeeded = false;
    QString reason;
    for (;;) {
        // The read runs only once the file is here, as a coordinated read
        // would make the drive deliver it first.
        if (m_service->isLocal(path) && QFileInfo::exists(path)) {
            const Result<QByteArray> read = readWholeFile(path);
            succeeded = read.ok();
            if (!succeeded)
                reason = read.error().message;
            break;
        }
        std::unique_lock lock(m_lock);
        // cancel() sets the flag under this same lock, so its wake-up cannot slip in between the
        // test and the sleep. When the interval passes without a cancel, the loop looks at the
        // file again.
        if (coordinator->wake.wait_for(lock, kPollInterval, [&] { return coordinator->cancelled; })) {
            reason = QStringLiteral("cancelled");
            break;
        }
    }
    std::lock_guard guard(m_lock);
    // Only the first failure is kept, as file name and reason; later ones do not replace it.
    if (!succeeded && !m_failure && !m_stopped)
        m_failure = std::pair(QFileInfo(path).fileName(), reason.isEmpty() ? QStringLiteral("unreadable") : reason);
    // After a cancel() the entry is already out of the list, and the erase finds nothing.
    std::erase(m_coordinators, coordinator);
    return succeeded;
}

void ICloudWorkspaceStorage::PrefetchState::cancel()
{
    std::vector<std::shared_ptr<Coordinator>> taken;
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        // The swapped list shares ownership of the entries, so they outlive the notification below
        // even when their reads have already returned.
        taken.swap(m_coordinators);
        for (const auto &coordinator : taken)
            coordinator->cancelled = true;
    }
    for (const auto &coordinator : taken)
        coordinator->wake.notify_all();
}

int ICloudWorkspaceStorage::PrefetchState::completed() const
{
    std::lock_guard guard(m_lock);
    return m_completed;
}

std::optional<std::pair<QString, QString>> ICloudWorkspaceStorage::PrefetchState::failure() const
{
    std::lock_guard guard(m_lock);
    return m_failure;
}

// The base storage is built from m_root, not from the parameter, which has been moved from by
// then. This relies on m_root being declared before m_base.
ICloudWorkspaceStorage::ICloudWorkspaceStorage(QString root, double transactionTimeout, double assetTimeout,
                                               std::shared_ptr<UbiquityService> service)
    : m_root(std::move(root))
    , m_transactionTimeout(transactionTimeout)
    , m_assetTimeout(assetTimeout)
    , m_service(service ? std::move(service) : UbiquityService::current())
    , m_base(std::make_shared<FileSystemWorkspaceStorage>(m_root))
{
}

Result<std::optional<QByteArray>> ICloudWorkspaceStorage::readInfo()
{
    if (!ensureDownloaded(m_root + QStringLiteral("/info.json"), m_assetTimeout))
        return WorkspaceStorageError::notDownloaded(WorkspaceStrand::transactions, QString(), 0).toError();
    return m_base->readInfo();
}

Result<void> ICloudWorkspaceStorage::writeInfo(const QByteArray &data)
{
    return m_base->writeInfo(data);
}

Result<WorkspaceStorageStatus> ICloudWorkspaceStorage::status()
{
    return WorkspaceStorageStatus{
        FileSystemWorkspaceStorage::strandStatus(m_root, WorkspaceStrand::transactions, nameCountingPlaceholders),
        FileSystemWorkspaceStorage::strandStatus(m_root, WorkspaceStrand::assets, nameCountingPlaceholders)};
}

Result<void> ICloudWorkspaceStorage::writeTransaction(const QString &cid, quint64 idx, const QByteArray &data)
{
    // No wait is needed before a write: the base replaces the whole file and has no use for its
    // old bytes.
    return m_base->writeTransaction(cid, idx, data);
}

Result<QByteArray> ICloudWorkspaceStorage::readTransaction(const QString &cid, quint64 idx)
{
    return strandRead(WorkspaceStrand::transactions, cid, idx, m_transactionTimeout);
}

Result<void> ICloudWorkspaceStorage::writeAsset(const QString &cid, quint64 idx, const QByteArray &data)
{
    return m_base->writeAsset(cid, idx, data);
}

Result<QByteArray> ICloudWorkspaceStorage::readAsset(const QString &cid, quint64 idx)
{
    return strandRead(WorkspaceStrand::assets, cid, idx, m_assetTimeout);
}

Result<QByteArray> ICloudWorkspaceStorage::strandRead(WorkspaceStrand strand, const QString &cid, quint64 idx,
                                                      double timeout)
{
    // The id is checked here, before the path reaches the sync service.
    const Result<QString> path = m_base->filePath(strand, cid, idx);
    if (!path)
        return path.error();
    if (!ensureDownloaded(path.value(), timeout))
        return WorkspaceStorageError::notDownloaded(strand, cid, idx).toError();
    return m_base->read(strand, cid, idx);
}

bool ICloudWorkspaceStorage::isDelivered(const QString &path) const
{
    return m_service->isLocal(path);
}

bool ICloudWorkspaceStorage::ensureDownloaded(const QString &path, double timeout) const
{
    const bool exists = QFileInfo::exists(path);
    if (exists && isDelivered(path))
        return true;
    if (!exists && !m_service->existingPlaceholder(path))
        return true; // nothing announced: the read reports the missing file
    // With no time to wait, the file is not even requested.
    if (timeout <= 0)
        return false;

    const QString name = QFileInfo(path).fileName();
    // A refusal is only logged and the wait still follows, as the file may arrive all the same.
    if (auto started = m_service->startDownloading(path); !started)
        log.warning(QStringLiteral("#workspace The sync folder refused to download ") % name % QStringLiteral(": ")
                    % started.error().message);

    // Fixed before the first wait, so both waits share one time-out: if the coordinated read fails
    // after 5 of 30 seconds, 25 are left for polling.
    const auto deadline = std::chrono::steady_clock::now() + secondsDuration(timeout);
    if (coordinatedWait(path, timeout))
        return true;
    while (std::chrono::steady_clock::now() < deadline) {
        if (isDelivered(path) && QFileInfo::exists(path))
            return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    log.warning(QStringLiteral("#workspace Timed out waiting for the sync folder to deliver ") % name);
    return false;
}

bool ICloudWorkspaceStorage::coordinatedWait(const QString &path, double timeout) const
{
    auto state = std::make_shared<PrefetchState>(m_service);
    // A thread's join() has no time limit, so the end of the work is signalled through a promise
    // whose future can be waited for with one.
    std::promise<void> finished;
    auto ended = finished.get_future();
    std::thread worker([state, path, finished = std::move(finished)]() mutable {
        state->runFileWorker(path);
        finished.set_value();
    });
    if (ended.wait_for(secondsDuration(timeout)) == std::future_status::timeout) {
        // Must come before join(), which would otherwise block until the file is delivered,
        // however long that takes.
        state->cancel();
        worker.join();
        return false;
    }
    worker.join();
    // The state served this one file and counts successful reads only, so a count above zero means
    // that the file was read.
    return state->completed() > 0;
}

} // namespace kelvara
