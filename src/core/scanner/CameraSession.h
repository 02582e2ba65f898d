#pragma once

#include "core/scanner/CameraBackend.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// One camera in the older scanner dialog's camera panel: open() opens it
// and lists its photos, then reads their thumbnails one after the other;
// download() reads chosen photos into memory, one after the other (before
// the thumbnails still to come), and hands each on.
//
// Every call into the backend runs on its thread; the results come back on
// the main thread. After close() (or destruction) no callback runs and the
// work still queued is skipped.
//
// Main thread only.
class CameraSession : public QObject
{
    Q_OBJECT

public:
    CameraSession(std::shared_ptr<CameraBackend> backend, ScanDeviceInfo device, QObject *parent = nullptr);
    ~CameraSession() override;

    // The end of open(): the photos, or why the camera could not be opened
    // or listed.
    std::function<void(const Result<QList<CameraFile>> &)> onOpened;
    // A thumbnail of the photo at `index` of the list.
    std::function<void(int index, const QImage &)> onThumbnail;
    // A photo read, or why it could not be.
    std::function<void(const CameraFile &, const Result<QByteArray> &)> onDownloaded;
    // Started or ended reading photos.
    std::function<void()> onBusyChanged;

    const ScanDeviceInfo &device() const { return m_device; }
    const QList<CameraFile> &photos() const { return m_photos; }
    bool isOpen() const { return m_open; }
    bool isBusy() const { return m_downloading > 0; }

    void open();
    // Ignored before the camera is open.
    void download(const QList<CameraFile> &files);
    void close();

private:
    static void readThumbnails(const std::shared_ptr<CameraBackend> &backend, const QPointer<CameraSession> &self,
                               const std::shared_ptr<std::atomic<bool>> &closed, const QList<CameraFile> &photos, int index);

    std::shared_ptr<CameraBackend> m_backend;
    ScanDeviceInfo m_device;
    // Set by close(); queued jobs see it and do nothing.
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
    QList<CameraFile> m_photos;
    bool m_open = false;
    int m_downloading = 0; // photos asked for and not handed on yet
};

} // namespace kelvara
