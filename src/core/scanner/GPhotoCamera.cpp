/*
 * Lists cameras and mounted cards through libgphoto2, opens one by its model and port, and fetches
 * its photos and thumbnails. One process-wide runtime holds the library's context, the driver list
 * and the thread they are used on, and post() of both classes hands jobs to that thread. A device
 * from devices() goes through connection() and then open() before photos(), download() or
 * thumbnail() can work; close() or the destructor gives the camera handle back. Small holder
 * structs free the library's lists and files on each return path.
 */
#include "core/scanner/GPhotoCamera.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/scanner/SerialJobThread.h"

#include <QBuffer>
#include <QImageReader>

#include <gphoto2/gphoto2.h>

#include <QRegularExpression>

#if defined(KELVARA_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace kelvara {

namespace {

#if defined(KELVARA_ADDRESS_SANITIZER)
// What libgphoto2 allocates while it is called here is its own: its drivers
// keep some of it for the run (and are unloaded, so a leak report could not
// name them), and its USB port driver loses the device list it reads.
using LibraryAllocations = __lsan::ScopedDisabler;
#else
// Does nothing without the sanitizer, so the functions below can declare the guard in either
// build.
struct LibraryAllocations
{
    LibraryAllocations() {} // (a guard to the compiler, not an unused value)
};
#endif

const QString kDomain = QStringLiteral("gphoto2");

Error gphotoError(int code)
{
    return Error{kDomain, code, QString::fromUtf8(gp_result_as_string(code))};
}

// The limit is given in bytes and shown in MiB: 33554432 >> 20 reads as 32.
Error tooLarge(qint64 maxBytes)
{
    return Error{kDomain, GP_ERROR_NO_MEMORY, QStringLiteral("The file is larger than %1 MiB").arg(maxBytes >> 20)};
}

// The camera library's thread and what lives on it for the whole run.
struct GPhotoRuntime
{
    // Built on first use, by whichever thread comes first; C++ makes that initialisation happen
    // once even when two threads arrive together.
    static GPhotoRuntime &shared()
    {
        static GPhotoRuntime runtime;
        return runtime;
    }

    // On the thread only.
    GPContext *context = nullptr;
    // Stays null when the list cannot be created, which open() and devices() test for.
    CameraAbilitiesList *abilities = nullptr; // every driver's models, loaded once

    // Declared after the two pointers because members are initialised in that order: the start
    // function writes to them, and a later null initialiser would wipe what it stored. Destruction
    // runs the other way round, so the thread goes while the pointers still exist.
    SerialJobThread thread{[this] {
        const LibraryAllocations library;
        context = gp_context_new();
        if (gp_abilities_list_new(&abilities) < GP_OK || gp_abilities_list_load(abilities, context) < GP_OK)
            log.warning(QStringLiteral("Camera: the camera drivers could not be loaded"));
    }};
};

// The ports as they are now (a card mounted since, a camera plugged in).
struct PortList
{
    // Null after any failure, even when the list was created but not loaded, so callers need a
    // single test.
    GPPortInfoList *list = nullptr;
    PortList()
    {
        if (gp_port_info_list_new(&list) < GP_OK || gp_port_info_list_load(list) < GP_OK) {
            if (list)
                gp_port_info_list_free(list);
            list = nullptr;
        }
    }
    ~PortList()
    {
        if (list)
            gp_port_info_list_free(list);
    }
    // A copy would free the same list a second time.
    PortList(const PortList &) = delete;
    PortList &operator=(const PortList &) = delete;
};

// Owns one reference to a library list; list must be tested for null before use, as the
// constructor reports no error.
struct ListHolder
{
    CameraList *list = nullptr;
    ListHolder() { gp_list_new(&list); }
    ~ListHolder()
    {
        if (list)
            gp_list_unref(list);
    }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
};

// Owns one reference to a library file object. The leading :: picks libgphoto2's CameraFile, since
// inside this namespace the plain name means the photo entry that photos() returns.
struct FileHolder
{
    ::CameraFile *file = nullptr;
    FileHolder() { gp_file_new(&file); }
    ~FileHolder()
    {
        if (file)
            gp_file_unref(file);
    }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;
};

// The header keeps the handle as void * and so needs no libgphoto2 include; this is the one place
// that casts it back.
Camera *cameraOf(void *camera)
{
    return static_cast<Camera *>(camera);
}

// The folder listings of an open camera.
class GPhotoLister final : public CameraFolderLister
{
public:
    explicit GPhotoLister(Camera *camera) : m_camera(camera) {}

    Result<QStringList> folders(const QString &folder) override
    {
        return names(folder, gp_camera_folder_list_folders);
    }
    Result<QStringList> files(const QString &folder) override { return names(folder, gp_camera_folder_list_files); }

private:
    using Listing = int (*)(Camera *, const char *, CameraList *, GPContext *);
    // Folder and file listings have the same signature in the library, so the caller passes the
    // function and the rest is shared.
    Result<QStringList> names(const QString &folder, Listing listing)
    {
        ListHolder list;
        if (!list.list)
            return gphotoError(GP_ERROR_NO_MEMORY);
        // The temporary from toUtf8() lives until the end of this statement, which is long enough
        // for the call.
        const int result = listing(m_camera, folder.toUtf8().constData(), list.list, GPhotoRuntime::shared().context);
        if (result < GP_OK)
            return gphotoError(result);
        QStringList found;
        const int count = gp_list_count(list.list);
        for (int i = 0; i < count; ++i) {
            const char *name = nullptr;
            // An entry whose name cannot be read is left out and the rest are still returned.
            if (gp_list_get_name(list.list, i, &name) >= GP_OK && name)
                found.append(QString::fromUtf8(name));
        }
        return found;
    }

    // Borrowed from the GPhotoCamera, which must keep it open while the lister is in use.
    Camera *m_camera;
};

// Decodes the bytes into an image no larger than kThumbnailSide either way, keeping its
// proportions and never enlarging it. Data that cannot be decoded gives a null image, which
// thumbnail() tests for.
QImage scaledToThumbnail(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asking the reader for the smaller size lets a format that can decode at reduced size skip
    // the full picture. The limit is a square, so a quarter turn applied by the auto transform
    // still fits it: a 6000 x 4000 photo is bound by its long side before and after turning.
    if (size.isValid() && (size.width() > CameraBackend::kThumbnailSide || size.height() > CameraBackend::kThumbnailSide))
        reader.setScaledSize(size.scaled(CameraBackend::kThumbnailSide, CameraBackend::kThumbnailSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Catches images whose size the reader could not tell before decoding.
    if (image.width() > CameraBackend::kThumbnailSide || image.height() > CameraBackend::kThumbnailSide)
        image = image.scaled(CameraBackend::kThumbnailSide, CameraBackend::kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

GPhotoCamera::GPhotoCamera(ScanDeviceInfo device) : m_device(std::move(device)) {}

GPhotoCamera::~GPhotoCamera()
{
    // Let go of the camera where the library runs (this may be any thread).
    if (void *camera = std::exchange(m_camera, nullptr))
        GPhotoRuntime::shared().thread.post([camera] {
            const LibraryAllocations library;
            gp_camera_exit(cameraOf(camera), GPhotoRuntime::shared().context);
            gp_camera_unref(cameraOf(camera));
        });
}

void GPhotoCamera::post(std::function<void()> job)
{
    GPhotoRuntime::shared().thread.post(std::move(job));
}

// Finds the driver by model and the port by path, then builds and initialises the handle. Opening
// an open camera succeeds without doing anything, and a failed open leaves m_camera null, so it
// can be tried again.
Result<void> GPhotoCamera::open()
{
    if (m_camera)
        return {};
    const LibraryAllocations library;
    GPhotoRuntime &runtime = GPhotoRuntime::shared();
    // Covers only a list that was never created; if loading the drivers failed, the model lookup
    // below refuses the camera instead.
    if (!runtime.abilities)
        return gphotoError(GP_ERROR_LIBRARY);
    // The result is an index or a negative error code. GP_OK is 0, so index 0 is a valid model and
    // only smaller values are failures.
    const int model = gp_abilities_list_lookup_model(runtime.abilities, m_device.model.toUtf8().constData());
    if (model < GP_OK)
        return gphotoError(GP_ERROR_MODEL_NOT_FOUND);
    CameraAbilities abilities;
    if (const int result = gp_abilities_list_get_abilities(runtime.abilities, model, &abilities); result < GP_OK)
        return gphotoError(result);
    // Read afresh for each open, since the port of a replugged camera may have changed. It must
    // stay alive while info, taken from it below, is in use.
    PortList ports;
    if (!ports.list)
        return gphotoError(GP_ERROR_LIBRARY);
    const int port = gp_port_info_list_lookup_path(ports.list, m_device.name.toUtf8().constData());
    if (port < GP_OK)
        return gphotoError(GP_ERROR_UNKNOWN_PORT);
    GPPortInfo info;
    if (const int result = gp_port_info_list_get_info(ports.list, port, &info); result < GP_OK)
        return gphotoError(result);
    Camera *camera = nullptr;
    if (const int result = gp_camera_new(&camera); result < GP_OK)
        return gphotoError(result);
    // Each step runs only if the one before it succeeded, so a single check below releases the
    // half-built handle for all three.
    int result = gp_camera_set_abilities(camera, abilities);
    if (result >= GP_OK)
        result = gp_camera_set_port_info(camera, info);
    if (result >= GP_OK)
        result = gp_camera_init(camera, runtime.context);
    if (result < GP_OK) {
        gp_camera_unref(camera);
        return gphotoError(result);
    }
    m_camera = camera;
    return {};
}

Result<QList<CameraFile>> GPhotoCamera::photos()
{
    if (!m_camera)
        return gphotoError(GP_ERROR_CAMERA_ERROR);
    const LibraryAllocations library;
    GPhotoLister lister(cameraOf(m_camera));
    return CameraPhotos::list(lister);
}

// Fetches through a library-owned file object and returns a copy of its bytes. The size is checked
// twice: up front from the camera's own figures for a whole photo, and again on what actually
// arrived.
Result<QByteArray> GPhotoCamera::fileData(const CameraFile &file, int type, qint64 maxBytes)
{
    if (!m_camera)
        return gphotoError(GP_ERROR_CAMERA_ERROR);
    const LibraryAllocations library;
    GPContext *context = GPhotoRuntime::shared().context;
    const QByteArray folder = file.folder.toUtf8();
    const QByteArray name = file.name.toUtf8();
    if (type == GP_FILE_TYPE_NORMAL) {
        // Checked before the whole file is read into memory.
        CameraFileInfo info;
        // A camera that gives no information or no size is not refused here; the check after the
        // transfer then decides.
        if (gp_camera_file_get_info(cameraOf(m_camera), folder.constData(), name.constData(), &info, context) >= GP_OK
            && (info.file.fields & GP_FILE_INFO_SIZE) && info.file.size > quint64(maxBytes))
            return tooLarge(maxBytes);
    }
    FileHolder holder;
    if (!holder.file)
        return gphotoError(GP_ERROR_NO_MEMORY);
    const int result =
        gp_camera_file_get(cameraOf(m_camera), folder.constData(), name.constData(), CameraFileType(type), holder.file, context);
    if (result < GP_OK)
        return gphotoError(result);
    // data points into the holder's file object and is valid only as long as that lives.
    const char *data = nullptr;
    unsigned long size = 0;
    if (const int got = gp_file_get_data_and_size(holder.file, &data, &size); got < GP_OK)
        return gphotoError(got);
    if (size > quint64(maxBytes))
        return tooLarge(maxBytes);
    // This constructor copies the bytes, so the result outlives the holder.
    return QByteArray(data, qsizetype(size));
}

Result<QByteArray> GPhotoCamera::download(const CameraFile &file)
{
    return fileData(file, GP_FILE_TYPE_NORMAL, kLargestPhotoBytes);
}

Result<QImage> GPhotoCamera::thumbnail(const CameraFile &file)
{
    // A failed preview and one that does not decode both lead to the whole photo below; the
    // preview's own error is dropped, and the caller sees the one from the second attempt.
    if (const Result<QByteArray> preview = fileData(file, GP_FILE_TYPE_PREVIEW, kLargestThumbnailSourceBytes); preview) {
        if (const QImage image = scaledToThumbnail(preview.value()); !image.isNull())
            return image;
    }
    const Result<QByteArray> whole = fileData(file, GP_FILE_TYPE_NORMAL, kLargestThumbnailSourceBytes);
    if (!whole)
        return whole.error();
    const QImage image = scaledToThumbnail(whole.value());
    if (image.isNull())
        return gphotoError(GP_ERROR_CORRUPTED_DATA);
    return image;
}

void GPhotoCamera::close()
{
    // Clearing the member first makes a second close(), or the destructor after it, find nothing
    // to release.
    if (void *camera = std::exchange(m_camera, nullptr)) {
        const LibraryAllocations library;
        gp_camera_exit(cameraOf(camera), GPhotoRuntime::shared().context);
        gp_camera_unref(cameraOf(camera));
    }
}

void GPhotoCameraSource::post(std::function<void()> job)
{
    GPhotoRuntime::shared().thread.post(std::move(job));
}

// Reads the ports twice over at most: a first pass collects disk ports and looks for a USB device,
// and only if there is one does the library's own detection run. Failures give an empty list, not
// an error.
QList<ScanDeviceInfo> GPhotoCameraSource::devices()
{
    const LibraryAllocations library;
    QList<ScanDeviceInfo> found;
    GPhotoRuntime &runtime = GPhotoRuntime::shared();
    PortList ports;
    if (!runtime.abilities || !ports.list)
        return found;
    // A mounted card or phone is a port of its own; a USB camera is one of
    // the USB devices, told by the models' ids. Without a USB device there
    // is nothing to tell (and the USB port driver loses memory at every
    // model it looks for when there is none).
    static const QRegularExpression usbDevice(QStringLiteral("^usb:\\d{3},\\d{3}$"));
    // Set by a port such as "usb:001,004"; the bare "usb:" does not match the pattern.
    bool usbDevices = false;
    const int portCount = gp_port_info_list_count(ports.list);
    for (int i = 0; i < portCount; ++i) {
        GPPortInfo info;
        GPPortType type = GP_PORT_NONE;
        char *path = nullptr;
        // A port that cannot be read is passed over without ending the search.
        if (gp_port_info_list_get_info(ports.list, i, &info) < GP_OK || gp_port_info_get_type(info, &type) < GP_OK
            || gp_port_info_get_path(info, &path) < GP_OK || !path)
            continue;
        const QString port = QString::fromUtf8(path);
        if (type == GP_PORT_DISK && port.startsWith(QLatin1String("disk:/")))
            found.append(ScanDeviceInfo{port, QString(), QStringLiteral("Mass Storage Camera"), QStringLiteral("camera"),
                                        ScanDeviceInfo::Kind::camera});
        usbDevices = usbDevices || (type == GP_PORT_USB && usbDevice.match(port).hasMatch());
    }
    if (!usbDevices)
        return found;
    // From here the list is built from the detection alone, so a disk port noted above cannot
    // appear twice.
    found.clear();
    ListHolder list;
    if (!list.list || gp_abilities_list_detect(runtime.abilities, ports.list, list.list, runtime.context) < GP_OK)
        return found;
    const int count = gp_list_count(list.list);
    for (int i = 0; i < count; ++i) {
        const char *model = nullptr;
        const char *port = nullptr;
        // Detection stores the model as the entry's name and the port path as its value, the two
        // strings open() looks up again.
        if (gp_list_get_name(list.list, i, &model) < GP_OK || gp_list_get_value(list.list, i, &port) < GP_OK || !model || !port)
            continue;
        // The generic "usb:" of a camera found by its model alone names no device.
        if (qstrcmp(port, "usb:") == 0)
            continue;
        found.append(ScanDeviceInfo{QString::fromUtf8(port), QString(), QString::fromUtf8(model), QStringLiteral("camera"),
                                    ScanDeviceInfo::Kind::camera});
    }
    return found;
}

// Only builds the object; the camera is not touched until open().
std::shared_ptr<CameraBackend> GPhotoCameraSource::connection(const ScanDeviceInfo &device)
{
    return std::make_shared<GPhotoCamera>(device);
}

} // namespace kelvara
