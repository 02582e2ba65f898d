#pragma once

#include "core/scanner/ScanBackend.h"
#include "core/scanner/ScanScheduler.h"
#include "core/scanner/ScanTypes.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// Drives one scanner for the scanner window: open a session (retrying the
// errors that pass), select a unit and learn what it can do, an overview
// image, a scan that returns the pages as PNG data, cancel, close. Each
// operation runs on the backend's thread and ends by calling its `done` on
// the main thread, exactly once: with the result, or with `cancelled` when
// the session is cancelled, closed or its device removed meanwhile.
//
// Pages pass through the session's own folder "mxscan-<UUID>" (made in the
// constructor under `temporaryRoot`), each scan through a folder of its own
// in it; each page file is read and deleted when the scan has completed,
// the scan's folder goes when the scan ends, however it ends, and close()
// removes the session's folder.
//
// Invariants:
//   1. Each pending operation slot is resumed once; who resumes it clears
//      it in the same step, so a late result of the backend finds nothing.
//   2. After close() no slot is pending and no new operation starts.
//
// Main thread only; one operation of each kind at a time (a second one
// ends the first with `cancelled`).
class ScanDeviceSession : public QObject
{
    Q_OBJECT

public:
    template<typename T>
    using Done = std::function<void(ScanOutcome<T>)>;

    ScanDeviceSession(std::shared_ptr<ScanBackend> backend, QString deviceName, QString temporaryRoot,
                      std::shared_ptr<ScanScheduler> scheduler = ScanScheduler::standard());
    ~ScanDeviceSession() override;

    // Told of warm-up and finished pages while an overview or scan runs.
    std::function<void(const ScanProgress &)> onProgress;

    // The pauses after the first, second and third failed attempt.
    static constexpr int kRetryPausesMs[3] = {400, 900, 1800};

    void open(std::function<void(ScanStatus)> done);
    // The units of the open scanner (empty before open() succeeded).
    QList<ScanSourceKind> availableSources() const { return m_sources; }
    void select(ScanSourceKind kind, Done<ScanCapabilities> done);
    // Fails with `notReady` unless the flatbed is selected.
    void overviewScan(Done<QImage> done);
    void scan(const ScanSettings &settings, Done<QList<ScannedPage>> done);
    void cancel();
    void close();
    // The device went away: every pending operation ends with `cancelled`;
    // the session still has to be closed.
    void deviceRemoved();

    const QString &outputDirectory() const { return m_outputDirectory; }
    bool isClosed() const { return m_closed; }

private:
    template<typename T>
    struct Pending
    {
        std::function<void(T)> done;
        quint64 token = 0;
        explicit operator bool() const { return bool(done); }
    };

    void attemptOpen(int attempt);
    // Takes the slot's callback (clearing it) when it still waits for `token`.
    template<typename T>
    static std::function<void(T)> take(Pending<T> &slot, quint64 token);
    template<typename T>
    static void fail(Pending<T> &slot, const ScanError &error);
    void failAll(const ScanError &error);
    void failRuns(const ScanError &error);
    void forwardProgress(const ScanProgress &progress);

    std::shared_ptr<ScanBackend> m_backend;
    QString m_deviceName;
    std::shared_ptr<ScanScheduler> m_scheduler;
    QString m_outputDirectory;
    QList<ScanSourceKind> m_sources;
    std::optional<ScanSourceKind> m_selected;
    bool m_closed = false;
    quint64 m_nextToken = 1;

    Pending<ScanStatus> m_open;
    Pending<ScanOutcome<ScanCapabilities>> m_select;
    Pending<ScanOutcome<QImage>> m_overview;
    Pending<ScanOutcome<QList<ScannedPage>>> m_scan;
};

} // namespace kelvara
