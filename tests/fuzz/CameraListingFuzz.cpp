// Fuzz target: what a camera lists of its folders and files (names the
// camera chooses): the photos found below "/" keep within their bounds.
// Each line of the input names one entry by its path on the camera: a
// folder when it ends in "/", else a file.
#include "core/scanner/CameraBackend.h"

#include <QHash>

#include <cstdint>
#include <cstdlib>

namespace {

class Listing final : public kelvara::CameraFolderLister
{
public:
    QHash<QString, QStringList> folderNames;
    QHash<QString, QStringList> fileNames;

    kelvara::Result<QStringList> folders(const QString &folder) override { return folderNames.value(folder); }
    kelvara::Result<QStringList> files(const QString &folder) override { return fileNames.value(folder); }
};

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Listing camera;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : bytes.split('\n')) {
        QString path = QString::fromUtf8(line);
        if (path.endsWith(u'/') && path.size() > 1) {
            path.chop(1);
            camera.folderNames[parentOf(path)].append(path.mid(path.lastIndexOf(u'/') + 1));
        } else if (!path.isEmpty()) {
            camera.fileNames[parentOf(path)].append(path.mid(path.lastIndexOf(u'/') + 1));
        }
    }
    const kelvara::Result<QList<kelvara::CameraFile>> photos = kelvara::CameraPhotos::list(camera);
    if (!photos)
        std::abort(); // this camera lists every folder
    if (photos.value().size() > kelvara::CameraPhotos::kMaxPhotos)
        std::abort();
    for (const kelvara::CameraFile &photo : photos.value()) {
        if (!kelvara::CameraPhotos::isPhoto(photo.name) || photo.name.contains(u'/')
            || photo.folder.count(u'/') > kelvara::CameraPhotos::kMaxFolderDepth || !photo.folder.startsWith(u'/'))
            std::abort();
    }
    return 0;
}
