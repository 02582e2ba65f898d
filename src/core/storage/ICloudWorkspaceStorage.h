#pragma once

#include "core/storage/FileSystemWorkspaceStorage.h"
#include "core/storage/WorkspaceStorage.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelvara {

class UbiquityService;

// A workspace in a folder kept by a cloud drive or sync client, where a file
// may not have been delivered yet. The ubiquity service says whether a file
// is here; a file that is missing but has a stand-in ".<name>.icloud" is
// asked for and waited for, up to the strand's time-out. A file that is
// neither here nor announced by a stand-in is not waited for (notFound); one
// that does not arrive in time is notDownloaded. The status counts stand-ins
// as the files they stand for (".41.dat.icloud" is file 41).
//
// Reads and writes go through a FileSystemWorkspaceStorage on the same root.
// Immutable after creation. Operations block the calling thread for up to the
// time-out; any thread may call them, several at once.
class ICloudWorkspaceStorage : public WorkspaceStorage
{
public:
    static constexpr double kDefaultTimeout = 30.0; // seconds

    ICloudWorkspaceStorage(QString root, double transactionTimeout = kDefaultTimeout,
                           double assetTimeout = kDefaultTimeout, std::shared_ptr<UbiquityService> service = {});

    const QString &root() const { return m_root; }
    double transactionTimeout() const { return m_transactionTimeout; }
    double assetTimeout() const { return m_assetTimeout; }

    // notDownloaded (strand transactions, client id "", index 0) when the
    // file is announced but does not arrive within assetTimeout.
    Result<std::optional<QByteArray>> readInfo() override;
    Result<void> writeInfo(const QByteArray &data) override;
    Result<WorkspaceStorageStatus> status() override;
    Result<void> writeTransaction(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readTransaction(const QString &cid, quint64 idx) override;
    Result<void> writeAsset(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readAsset(const QString &cid, quint64 idx) override;

    // True when the file at `path` can be read now (or there is nothing to
    // wait for), false when it was not delivered within `timeout` seconds.
    // Blocks the calling thread.
    bool ensureDownloaded(const QString &path, double timeout) const;

    struct PrefetchProgress
    {
        enum class Stage {
            checking,
            downloading,
        };
        Stage stage = Stage::checking;
        int done = 0;
        int total = 0;

        friend bool operator==(const PrefetchProgress &, const PrefetchProgress &) = default;
    };

    // The shared state of reads that wait for files to be delivered. Every
    // member locks `m_lock`; progress is reported and waits are cancelled
    // outside it. Invariant: `stopped` turns true once (cancel()), after which
    // no failure is recorded.
    class PrefetchState
    {
    public:
        using Report = std::function<void(const PrefetchProgress &)>;

        PrefetchState(std::shared_ptr<UbiquityService> service, int estimate = 0, Report report = {});

        // Waits until `path` is delivered and reads it (the bytes are dropped:
        // the read only makes sure the file is here), then counts the read;
        // every tenth completed read reports progress. False when the read
        // failed or the state was cancelled.
        bool runFileWorker(const QString &path);
        // Stops every wait in progress; their reads fail.
        void cancel();

        int completed() const;
        std::optional<std::pair<QString, QString>> failure() const;

    private:
        struct Coordinator;

        bool coordinatedRead(const QString &path);

        const std::shared_ptr<UbiquityService> m_service;
        mutable std::mutex m_lock;
        int m_checked = 0;
        int m_missing = 0;
        int m_completed = 0;
        bool m_walking = true;
        bool m_stopped = false;
        std::optional<std::pair<QString, QString>> m_failure;
        std::vector<std::shared_ptr<Coordinator>> m_coordinators;
        const int m_estimate;
        const Report m_report;
    };

private:
    bool isDelivered(const QString &path) const;
    bool coordinatedWait(const QString &path, double timeout) const;
    Result<QByteArray> strandRead(WorkspaceStrand strand, const QString &cid, quint64 idx, double timeout);

    const QString m_root;
    const double m_transactionTimeout;
    const double m_assetTimeout;
    const std::shared_ptr<UbiquityService> m_service;
    const std::shared_ptr<FileSystemWorkspaceStorage> m_base;
};

} // namespace kelvara
