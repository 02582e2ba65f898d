#pragma once

// A scanner for what SANE's test backend cannot do: failing opens, warming
// up, a device that goes away.

#include "core/scanner/ScanBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMultiMap>

#include <atomic>
#include <deque>
#include <mutex>

namespace kelvara::test {

// Jobs run on the main thread at the event loop's next turn, so a test
// steps through them with processEventsUntil(). Open answers come from
// `openResults` (then success); a scan plays `scanSteps`, writing a small
// PNG for each page. Main thread only.
class FakeScanBackend : public ScanBackend
{
public:
    struct Step
    {
        enum class Kind { warmingUp, warmingUpDone, page, fail } kind;
        std::optional<ScanError> error = {};
    };

    std::deque<ScanStatus> openResults;
    QList<ScanSourceKind> sources{ScanSourceKind::flatbed, ScanSourceKind::documentFeeder};
    ScanCapabilities capabilities{{ScanSourceKind::flatbed, ScanSourceKind::documentFeeder},
                                  {150, 300, 600},
                                  {ScanColorMode::blackAndWhite, ScanColorMode::grayscale, ScanColorMode::color},
                                  false,
                                  true,
                                  QSizeF(216, 297),
                                  QSizeF(216, 297)};
    std::vector<Step> scanSteps{{Step::Kind::page}};
    double dpi = 300;
    // While set, posted jobs are kept, never run (a device that hangs).
    bool holdsJobs = false;
    std::vector<std::function<void()>> heldJobs;

    int opens = 0;
    int closes = 0;
    int cancels = 0;
    QList<ScanSettings> scans;

    void post(std::function<void()> job) override
    {
        if (holdsJobs) {
            heldJobs.push_back(std::move(job));
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
    }
    ScanOutcome<QList<ScanSourceKind>> open() override
    {
        ++opens;
        if (!openResults.empty()) {
            ScanStatus result = openResults.front();
            openResults.pop_front();
            if (result)
                return *result;
        }
        return sources;
    }
    ScanOutcome<ScanCapabilities> select(ScanSourceKind kind) override
    {
        ScanCapabilities result = capabilities;
        result.supportsOverview = kind == ScanSourceKind::flatbed;
        return result;
    }
    ScanOutcome<QImage> overview(const Progress &) override
    {
        QImage image(200, 280, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    ScanOutcome<ScanRun> scan(const ScanSettings &settings, const QString &folder, const Progress &progress) override
    {
        scans.append(settings);
        ScanRun run{{}, dpi};
        for (const Step &step : scanSteps) {
            if (m_cancelled)
                return ScanError::cancelled();
            switch (step.kind) {
            case Step::Kind::warmingUp:
                if (progress)
                    progress(ScanProgress::warmingUp());
                break;
            case Step::Kind::warmingUpDone:
                if (progress)
                    progress(ScanProgress::warmingUpDone());
                break;
            case Step::Kind::page: {
                QImage page(40, 60, QImage::Format_Grayscale8);
                page.fill(200);
                const QString path = QDir(folder).filePath(QStringLiteral("scan-%1.png").arg(run.files.size() + 1));
                page.save(path, "PNG");
                run.files.append(path);
                if (progress)
                    progress(ScanProgress::pageCompleted(int(run.files.size())));
                break;
            }
            case Step::Kind::fail:
                return *step.error;
            }
        }
        return run;
    }
    // The older dialog's scan: the steps as for scan(), with default settings.
    ScanOutcome<ScanRun> scanAsSet(const QString &folder, const Progress &progress) override
    {
        return scan(ScanSettings{}, folder, progress);
    }
    void cancel() override
    {
        ++cancels;
        m_cancelled = true;
    }
    void prepareRun() override { m_cancelled = false; }
    void close() override { ++closes; }

private:
    std::atomic<bool> m_cancelled{false};
};

// Scanners that come and go as the test says; each gets one FakeScanBackend
// per connection (`backends`, by device name), made by `makeBackend` when set.
class FakeScanDeviceSource : public ScanDeviceSource
{
public:
    QList<ScanDeviceInfo> attached;
    std::function<void(FakeScanBackend &, const ScanDeviceInfo &)> prepareBackend;
    QMultiMap<QString, std::shared_ptr<FakeScanBackend>> backends;

    // Held jobs hold their backend: let go of them.
    ~FakeScanDeviceSource() override
    {
        for (const std::shared_ptr<FakeScanBackend> &backend : std::as_const(backends))
            backend->heldJobs.clear();
    }

    void post(std::function<void()> job) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
    }
    QList<ScanDeviceInfo> devices() override { return attached; }
    std::shared_ptr<ScanBackend> connection(const ScanDeviceInfo &device) override
    {
        auto backend = std::make_shared<FakeScanBackend>();
        if (prepareBackend)
            prepareBackend(*backend, device);
        backends.insert(device.name, backend);
        return backend;
    }
    // The newest connection to the device.
    std::shared_ptr<FakeScanBackend> latest(const QString &name) const { return backends.value(name); }
};

inline ScanDeviceInfo fakeDevice(const QString &name)
{
    return ScanDeviceInfo{name, QStringLiteral("Fake"), name, QStringLiteral("flatbed scanner")};
}

// An error of opening the device with a SANE status.
inline ScanError openError(int status, const QString &message = QStringLiteral("Error during device I/O"))
{
    return ScanError::device(Error{QString::fromLatin1(kSaneOpenErrorDomain), status, message});
}

} // namespace kelvara::test
