#pragma once

// A camera for the dialog's tests: photos as the test gives them, a
// camera that comes and goes.

#include "core/scanner/CameraBackend.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMultiMap>

namespace kelvara::test {

// Jobs run on the main thread at the event loop's next turn. Main thread only.
class FakeCameraBackend : public CameraBackend
{
public:
    // Each photo's bytes by its name; all in "/DCIM/100TEST" in this order.
    QList<std::pair<QString, QByteArray>> files;
    std::optional<Error> openError;
    int downloads = 0;
    bool closed = false;

    void post(std::function<void()> job) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
    }
    Result<void> open() override
    {
        if (openError)
            return *openError;
        return {};
    }
    Result<QList<CameraFile>> photos() override
    {
        QList<CameraFile> found;
        for (const auto &[name, bytes] : files)
            found.append(CameraFile{QStringLiteral("/DCIM/100TEST"), name});
        return found;
    }
    Result<QByteArray> download(const CameraFile &file) override
    {
        ++downloads;
        for (const auto &[name, bytes] : files)
            if (name == file.name)
                return bytes;
        return Error{QStringLiteral("test"), 1, QStringLiteral("gone")};
    }
    Result<QImage> thumbnail(const CameraFile &file) override
    {
        const Result<QByteArray> bytes = download(file);
        --downloads;
        if (!bytes)
            return bytes.error();
        return QImage::fromData(bytes.value()).scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
    }
    void close() override { closed = true; }
};

// Cameras attached as the test says, each with one FakeCameraBackend per
// connection (`backends`, by port), set up by `prepareBackend` when set.
class FakeCameraSource : public CameraDeviceSource
{
public:
    QList<ScanDeviceInfo> attached;
    std::function<void(FakeCameraBackend &)> prepareBackend;
    QMultiMap<QString, std::shared_ptr<FakeCameraBackend>> backends;

    void post(std::function<void()> job) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
    }
    QList<ScanDeviceInfo> devices() override { return attached; }
    std::shared_ptr<CameraBackend> connection(const ScanDeviceInfo &device) override
    {
        auto backend = std::make_shared<FakeCameraBackend>();
        if (prepareBackend)
            prepareBackend(*backend);
        backends.insert(device.name, backend);
        return backend;
    }
    // The newest connection to the camera on `port`.
    std::shared_ptr<FakeCameraBackend> latest(const QString &port) const { return backends.value(port); }
};

inline ScanDeviceInfo fakeCamera(const QString &port)
{
    return ScanDeviceInfo{port, QString(), QStringLiteral("Fake Camera"), QStringLiteral("camera"), ScanDeviceInfo::Kind::camera};
}

// A small picture as a camera stores it.
inline QByteArray fakePhoto(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace kelvara::test
