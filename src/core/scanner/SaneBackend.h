#pragma once

#include "core/scanner/ScanBackend.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace kelvara {

// A scanner through the SANE library: its options (source, mode, depth,
// resolution, geometry, preview) read from their descriptors and
// constraints, frames read with sane_start/sane_read (gray 1, 8 and 16 bit,
// RGB, and the three frames of a three-pass scanner) and written as PNG
// with their resolution; a feeder is read until it has no documents left.
//
// Every call but post(), prepareRun() and cancel() runs on SaneRuntime's
// thread. cancel() calls sane_cancel from the caller's thread, which SANE
// allows while a read is running; m_handleLock keeps close() from freeing
// the handle under it.
//
// Runs are numbered in the order they start, which is the order they were
// asked for (each prepareRun() is followed by one run, and the runtime runs
// jobs in order). cancel() cancels every run up to the highest number asked
// for or started when it is called; a run asked for later keeps its own.
class SaneBackend final : public ScanBackend
{
public:
    explicit SaneBackend(QString deviceName);
    ~SaneBackend() override;

    void post(std::function<void()> job) override;
    ScanOutcome<QList<ScanSourceKind>> open() override;
    ScanOutcome<ScanCapabilities> select(ScanSourceKind kind) override;
    ScanOutcome<QImage> overview(const Progress &progress) override;
    ScanOutcome<ScanRun> scan(const ScanSettings &settings, const QString &folder, const Progress &progress) override;
    void cancel() override;
    void prepareRun() override { ++m_runsAsked; }
    void close() override;

    QList<ScanOption> options() const override;
    bool setOption(const QString &name, const QString &value) override;
    ScanOutcome<ScanRun> scanAsSet(const QString &folder, const Progress &progress) override;

    // The kind of unit a value of the "source" option names; none for one
    // this program does not offer.
    static std::optional<ScanSourceKind> sourceKind(const QString &sourceValue);

private:
    struct Option;
    std::optional<Option> option(const char *name) const;
    std::optional<double> number(const Option &option) const;
    bool setNumber(const Option &option, double value);
    bool setText(const Option &option, const QString &value);
    bool setBool(const Option &option, bool value);
    QStringList textChoices(const Option &option) const;

    ScanOutcome<ScanCapabilities> capabilities(ScanSourceKind kind) const;
    QSizeF bedSizeMM() const;
    void applyArea(const std::optional<QRectF> &area);
    void applyMode(ScanColorMode mode);
    void applyDepth();
    ScanError statusError(int status) const;
    // sane_start, waiting out a warm-up (reported through `progress`).
    int start(const Progress &progress);
    // The frames of one image, after a successful start.
    ScanOutcome<QImage> readImage();
    // The pages at the resolution and from the source now set: one from a
    // flatbed, a feeder's until it has no documents left; `fallbackDpi`
    // when the device has no resolution option.
    ScanOutcome<ScanRun> readPages(const QString &folder, double fallbackDpi, const Progress &progress);

    // Numbers an overview or scan for as long as it runs (on the runtime's thread).
    struct Run
    {
        explicit Run(SaneBackend &backend) : m_backend(backend) { m_backend.m_run = ++m_backend.m_runsStarted; }
        ~Run() { m_backend.m_run = 0; }
        Q_DISABLE_COPY_MOVE(Run)

    private:
        SaneBackend &m_backend;
    };
    // The run going on now was cancelled.
    bool cancelled() const { return m_run != 0 && m_run <= m_cancelledThrough; }

    QString m_name;
    mutable std::mutex m_handleLock;
    void *m_handle = nullptr; // SANE_Handle; guarded by m_handleLock where it changes
    std::atomic<quint64> m_runsAsked{0};
    std::atomic<quint64> m_runsStarted{0};
    std::atomic<quint64> m_cancelledThrough{0};
    quint64 m_run = 0; // the run going on, 0 between runs (runtime's thread)
    QList<ScanSourceKind> m_sources;
};

// The error a failed SANE call with `status` reports: the status and SANE's
// own description of it.
ScanError saneDeviceError(int status);

// The scanners SANE finds, and connections to them.
class SaneDeviceSource final : public ScanDeviceSource
{
public:
    void post(std::function<void()> job) override;
    QList<ScanDeviceInfo> devices() override;
    std::shared_ptr<ScanBackend> connection(const ScanDeviceInfo &device) override;
};

} // namespace kelvara
