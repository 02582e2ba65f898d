#pragma once

#include "core/foundation/types/Result.h"
#include "core/scanner/ScanBackend.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelvara {

// One file on a camera: its folder on the camera ("/DCIM/100CANON") and
// its name. Both come from the camera: they name the file to the camera
// library and are shown, never used as a path of this machine.
struct CameraFile
{
    QString folder;
    QString name;

    friend bool operator==(const CameraFile &, const CameraFile &) = default;
};

// What a camera's folders hold, as the camera library lists them.
class CameraFolderLister
{
public:
    virtual ~CameraFolderLister() = default;
    // The names of the folders and of the files right inside `folder`.
    virtual Result<QStringList> folders(const QString &folder) = 0;
    virtual Result<QStringList> files(const QString &folder) = 0;
};

// The photos of a camera: every file below "/" whose name ends in a
// picture type this program reads, folder by folder in the camera's order.
// Bounded against a camera that lists without end: folders at most
// kMaxFolderDepth deep, at most kMaxFolders folders and kMaxPhotos photos
// (the first ones), names of at most kMaxNameLength characters without "/"
// or control characters, "." and ".." skipped. A folder that cannot be
// listed is skipped; a failure of "/" itself is the result.
namespace CameraPhotos {

inline constexpr int kMaxFolderDepth = 8;
inline constexpr int kMaxFolders = 2000;
inline constexpr int kMaxPhotos = 10000;
inline constexpr int kMaxNameLength = 255;

Result<QList<CameraFile>> list(CameraFolderLister &lister);
// Whether a file of this name is listed as a photo.
bool isPhoto(const QString &name);

} // namespace CameraPhotos

// One connection to one camera, as the camera panel uses it. Every call
// except post() is synchronous and must run inside a job given to post():
// the library's own thread, where calls are serialised.
class CameraBackend
{
public:
    virtual ~CameraBackend() = default;

    // A photo larger than this is not read into memory.
    static constexpr qint64 kLargestPhotoBytes = qint64(256) << 20;
    // The longer side of a thumbnail.
    static constexpr int kThumbnailSide = 160;

    virtual void post(std::function<void()> job) = 0;
    virtual Result<void> open() = 0;
    virtual Result<QList<CameraFile>> photos() = 0;
    // The photo's bytes, at most kLargestPhotoBytes.
    virtual Result<QByteArray> download(const CameraFile &file) = 0;
    // A small picture of the photo, at most kThumbnailSide a side.
    virtual Result<QImage> thumbnail(const CameraFile &file) = 0;
    virtual void close() = 0;
};

// The cameras attached now, and connections to them.
class CameraDeviceSource
{
public:
    virtual ~CameraDeviceSource() = default;

    // Runs `job` where the camera list is read (see CameraBackend::post).
    virtual void post(std::function<void()> job) = 0;
    // The attached cameras (Kind::camera), inside a posted job.
    virtual QList<ScanDeviceInfo> devices() = 0;
    // A new, unopened connection to the camera (any thread).
    virtual std::shared_ptr<CameraBackend> connection(const ScanDeviceInfo &device) = 0;
};

} // namespace kelvara
