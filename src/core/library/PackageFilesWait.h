#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/PackageDownload.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kelvara {

// The wait, before a library's first sync round, for the files of its
// package that the sync client has not delivered yet (a PackageDownload on
// a worker), told as signals: scanned() once, progressed() any number of
// times, finished() once, in this order, on the main thread.
//
// Destroying the wait or cancel() cancels the download; its later events
// then reach nobody. Main thread only.
class PackageFilesWait : public QObject
{
    Q_OBJECT

public:
    using Settings = PackageDownload::Settings;

    explicit PackageFilesWait(Settings settings = {}, QObject *parent = nullptr);
    ~PackageFilesWait() override;

    const Settings &settings() const { return m_settings; }
    bool isWaiting() const { return m_download != nullptr; }

    // Starts waiting for the files under `packageFolder`.
    void start(const QString &packageFolder);
    // Cancels the download; its finished() comes with the cancelled error
    // unless it had finished already.
    void cancel();

Q_SIGNALS:
    void scanned(int total);
    void progressed(int downloaded, int total);
    void finished(const kelvara::Result<void> &outcome);

private:
    const Settings m_settings;
    std::shared_ptr<PackageDownload> m_download;
};

} // namespace kelvara
