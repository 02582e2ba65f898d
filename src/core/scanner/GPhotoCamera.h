#pragma once

#include "core/scanner/CameraBackend.h"

namespace kelvara {

// A camera through libgphoto2: a USB camera (PTP and the models libgphoto2
// knows), or a mounted memory card or phone with a "DCIM" folder, which
// libgphoto2 serves as a "Mass Storage Camera" on a "disk:" port. Opened by
// its model and port as listed; its photos listed by CameraPhotos::list;
// a thumbnail is the camera's own preview, else the photo itself scaled
// down when it is at most kLargestThumbnailSourceBytes.
//
// Every call but post() runs on the camera library's thread (one for the
// process, shared with GPhotoCameraSource); the camera is let go there too.
class GPhotoCamera final : public CameraBackend
{
public:
    static constexpr qint64 kLargestThumbnailSourceBytes = qint64(32) << 20;

    explicit GPhotoCamera(ScanDeviceInfo device);
    ~GPhotoCamera() override;

    void post(std::function<void()> job) override;
    Result<void> open() override;
    Result<QList<CameraFile>> photos() override;
    Result<QByteArray> download(const CameraFile &file) override;
    Result<QImage> thumbnail(const CameraFile &file) override;
    void close() override;

private:
    // The file's bytes of `type` (a CameraFileType), at most `maxBytes`.
    Result<QByteArray> fileData(const CameraFile &file, int type, qint64 maxBytes);

    ScanDeviceInfo m_device;
    void *m_camera = nullptr; // Camera*, on the library's thread
};

// The cameras libgphoto2 finds (its camera drivers loaded once, the ports
// looked at again on every read).
class GPhotoCameraSource final : public CameraDeviceSource
{
public:
    void post(std::function<void()> job) override;
    QList<ScanDeviceInfo> devices() override;
    std::shared_ptr<CameraBackend> connection(const ScanDeviceInfo &device) override;
};

} // namespace kelvara
