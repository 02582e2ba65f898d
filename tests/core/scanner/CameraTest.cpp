/*
 * Tests reading photos from a camera at two levels. The folder walk runs against a tree held in
 * memory, which makes limits, odd names and failing folders easy to set up. The camera class then
 * runs through libgphoto2 on a temporary folder laid out like a memory card, with its calls posted
 * as one job and the results checked back on the test's thread. Both compare photos as text made
 * from folder and name. The last test covers how a camera is shown to the user and recognised
 * again.
 */
#include "core/scanner/CameraBackend.h"
#include "core/scanner/GPhotoCamera.h"

#include "support/Files.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <future>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A camera's folders as a map from each folder to its subfolders and files.
class TreeLister final : public CameraFolderLister
{
public:
    QMap<QString, QStringList> folderNames;
    QMap<QString, QStringList> fileNames;
    // A folder named here fails for both its subfolders and its files.
    QStringList failing;

    Result<QStringList> folders(const QString &folder) override
    {
        if (failing.contains(folder))
            return Error{QStringLiteral("test"), 1, QStringLiteral("cannot list ") + folder};
        // QMap::value gives an empty list for a folder that was never set, so a test fills in only
        // the folders that hold something.
        return folderNames.value(folder);
    }
    Result<QStringList> files(const QString &folder) override
    {
        if (failing.contains(folder))
            return Error{QStringLiteral("test"), 1, QStringLiteral("cannot list ") + folder};
        return fileNames.value(folder);
    }
};

// Joins folder and name with a bar, so a comparison also shows where the folder ends:
// /DCIM/100CANON|IMG_0001.JPG.
QStringList paths(const QList<CameraFile> &files)
{
    QStringList found;
    for (const CameraFile &file : files)
        found.append(file.folder + u'|' + file.name);
    return found;
}

// A folder's own pictures come before those of its subfolders, and names keep the order the camera
// gave. That puts top.JPG first and 101CANON after 100CANON.
TEST(CameraPhotos, ListsThePicturesOfEveryFolderDepthFirst)
{
    TreeLister camera;
    camera.folderNames[QStringLiteral("/")] = {QStringLiteral("DCIM"), QStringLiteral("MISC")};
    camera.folderNames[QStringLiteral("/DCIM")] = {QStringLiteral("100CANON"), QStringLiteral("101CANON"), QStringLiteral(".."),
                                                   QStringLiteral("a/b"), QStringLiteral("bad\x01name")};
    camera.fileNames[QStringLiteral("/")] = {QStringLiteral("top.JPG")};
    // Three of these seven names count as pictures, since endings are matched whatever their
    // letter case. The CR2 and MOV files, the bare ending .JPG and the name with a slash are left
    // out.
    camera.fileNames[QStringLiteral("/DCIM/100CANON")] = {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.CR2"),
                                                          QStringLiteral("MVI_0002.MOV"), QStringLiteral("IMG_0003.jpeg"),
                                                          QStringLiteral(".JPG"), QStringLiteral("scan.png"),
                                                          QStringLiteral("with/slash.jpg")};
    camera.fileNames[QStringLiteral("/DCIM/101CANON")] = {QStringLiteral("IMG_0100.PNG")};
    camera.fileNames[QStringLiteral("/MISC")] = {QStringLiteral("notes.txt")};
    const Result<QList<CameraFile>> photos = CameraPhotos::list(camera);
    ASSERT_TRUE(photos.ok());
    EXPECT_EQ(paths(photos.value()),
              (QStringList{QStringLiteral("/|top.JPG"), QStringLiteral("/DCIM/100CANON|IMG_0001.JPG"),
                           QStringLiteral("/DCIM/100CANON|IMG_0003.jpeg"), QStringLiteral("/DCIM/100CANON|scan.png"),
                           QStringLiteral("/DCIM/101CANON|IMG_0100.PNG")}));
}

// A camera answers what it likes: listing stops at its bounds.
TEST(CameraPhotos, StopsAtItsBoundsAndSkipsFoldersThatFail)
{
    const struct
    {
        const char *name;
        std::function<void(TreeLister &)> camera;
        // Expected number of photos; it is compared only when the listing succeeds.
        qsizetype photos;
        bool fails;
    } cases[] = {
        {"folders deeper than the limit",
         [](TreeLister &camera) {
             // Builds the chain /, /d, /d/d and so on, 20 folders with one photo each. The top is
             // depth 0, so a limit of N gives N + 1 photos. The chain must stay longer than that
             // for the limit to be reached.
             QString folder = QStringLiteral("/");
             for (int depth = 0; depth < 20; ++depth) {
                 camera.fileNames[folder] = {QStringLiteral("p.jpg")};
                 camera.folderNames[folder] = {QStringLiteral("d")};
                 // Only the top already ends in a slash; a second one would store the key //d in
                 // place of /d.
                 folder += folder.endsWith(u'/') ? QStringLiteral("d") : QStringLiteral("/d");
             }
         },
         CameraPhotos::kMaxFolderDepth + 1, false},
        {"more photos than the limit",
         [](TreeLister &camera) {
             // The photos all lie in the top folder, so neither the depth nor the number of
             // folders can end the listing first.
             QStringList many;
             for (int i = 0; i < CameraPhotos::kMaxPhotos + 50; ++i)
                 many.append(QStringLiteral("IMG_%1.JPG").arg(i));
             camera.fileNames[QStringLiteral("/")] = many;
         },
         CameraPhotos::kMaxPhotos, false},
        {"more folders than the limit",
         [](TreeLister &camera) {
             QStringList many;
             // Every folder holds one photo and the top holds none, so the photos found equal the
             // subfolders read. This needs a photo limit no lower than the folder limit.
             for (int i = 0; i < CameraPhotos::kMaxFolders + 50; ++i) {
                 many.append(QStringLiteral("F%1").arg(i));
                 camera.fileNames[QStringLiteral("/F%1").arg(i)] = {QStringLiteral("p.jpg")};
             }
             camera.folderNames[QStringLiteral("/")] = many;
         },
         CameraPhotos::kMaxFolders, false},
        {"a folder that cannot be listed",
         [](TreeLister &camera) {
             camera.folderNames[QStringLiteral("/")] = {QStringLiteral("A"), QStringLiteral("B")};
             camera.fileNames[QStringLiteral("/A")] = {QStringLiteral("a.jpg")};
             camera.fileNames[QStringLiteral("/B")] = {QStringLiteral("b.jpg")};
             // The failing folder loses its own photo only; /B still gives the one that is
             // expected.
             camera.failing = {QStringLiteral("/A")};
         },
         1, false},
        {"a camera whose top cannot be listed", [](TreeLister &camera) { camera.failing = {QStringLiteral("/")}; }, 0, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        TreeLister camera;
        row.camera(camera);
        const Result<QList<CameraFile>> photos = CameraPhotos::list(camera);
        ASSERT_EQ(!photos.ok(), row.fails);
        // A failed result has no list to count. In this table that is just the camera whose top
        // folder fails, since there is then nothing to go on with.
        if (photos) {
            EXPECT_EQ(photos.value().size(), row.photos);
        }
    }
}

QByteArray jpeg(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // Writes straight into bytes, which is declared first and therefore outlives the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// libgphoto2's own driver for a folder with a "DCIM" folder (a memory card,
// a phone), on a "disk:" port: the photos, their thumbnails and bytes.
TEST(GPhotoCamera, AFolderServedAsACameraGivesItsPhotos)
{
    QTemporaryDir card;
    const QByteArray first = jpeg(QSize(640, 480), Qt::red);
    // Differs from the first picture in size and colour, so the byte comparison below would notice
    // if the wrong file were downloaded.
    const QByteArray second = jpeg(QSize(300, 400), Qt::blue);
    ASSERT_TRUE(test::writeFile(card.filePath(QStringLiteral("DCIM/100TEST/IMG_0001.JPG")), first));
    ASSERT_TRUE(test::writeFile(card.filePath(QStringLiteral("DCIM/100TEST/IMG_0002.JPG")), second));
    ASSERT_TRUE(test::writeFile(card.filePath(QStringLiteral("DCIM/100TEST/notes.txt")), "not a photo"));

    GPhotoCamera camera(ScanDeviceInfo{QStringLiteral("disk:") + card.path(), QString(), QStringLiteral("Mass Storage Camera"),
                                       QStringLiteral("camera"), ScanDeviceInfo::Kind::camera});
    // The calls belong on the camera library's thread; the test waits for them.
    std::promise<void> done;
    Result<void> opened;
    // Starts as an error, like the results after it, so a step the job skips shows up as a failure
    // and not as an empty value.
    Result<QList<CameraFile>> photos = Error{};
    Result<QByteArray> bytes = Error{};
    Result<QImage> thumbnail = Error{};
    Result<QByteArray> missing = Error{};
    // The job captures these locals by reference, so the test must not leave this scope before the
    // job has ended.
    camera.post([&] {
        opened = camera.open();
        photos = camera.photos();
        // Guards the indexes below: with any other number of photos, bytes and thumbnail keep
        // their initial errors.
        if (photos && photos.value().size() == 2) {
            bytes = camera.download(photos.value()[1]);
            thumbnail = camera.thumbnail(photos.value()[0]);
        }
        // The folder exists but the file does not, which has to come back as a failed result.
        missing = camera.download(CameraFile{QStringLiteral("/DCIM/100TEST"), QStringLiteral("IMG_9999.JPG")});
        camera.close();
        // Comes last, after close(), so the waiting test reads the results only once the job has
        // written them all.
        done.set_value();
    });
    done.get_future().wait();
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    ASSERT_TRUE(photos.ok()) << photos.error().message.toStdString();
    EXPECT_EQ(paths(photos.value()), (QStringList{QStringLiteral("/DCIM/100TEST|IMG_0001.JPG"), QStringLiteral("/DCIM/100TEST|IMG_0002.JPG")}));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message.toStdString();
    EXPECT_EQ(bytes.value(), second);
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().message.toStdString();
    // The 640x480 picture keeps its 4:3 shape: a height of 120 goes with a width of 160.
    EXPECT_EQ(thumbnail.value().size(), QSize(CameraBackend::kThumbnailSide, 120));
    EXPECT_FALSE(missing.ok());
}

TEST(ScanDeviceInfo, ACameraIsNamedByItsModelAndKnownAgainByIt)
{
    const ScanDeviceInfo card{QStringLiteral("disk:/media/me/EOS_DIGITAL"), QString(), QStringLiteral("Mass Storage Camera"),
                              QStringLiteral("camera"), ScanDeviceInfo::Kind::camera};
    // For a disk port the last part of the path is added, which tells apart cards that share the
    // same model name.
    EXPECT_EQ(card.displayName(), QStringLiteral("Mass Storage Camera (EOS_DIGITAL)"));
    EXPECT_EQ(card.persistentID(), QStringLiteral("disk:/media/me/EOS_DIGITAL"));
    const ScanDeviceInfo usb{QStringLiteral("usb:001,007"), QString(), QStringLiteral("Canon EOS 80D"), QStringLiteral("camera"),
                             ScanDeviceInfo::Kind::camera};
    EXPECT_EQ(usb.displayName(), QStringLiteral("Canon EOS 80D"));
    // The numbers in a USB port change when the camera is plugged in again, so the model takes
    // their place in the lasting ID. A disk port keeps its path.
    EXPECT_EQ(usb.persistentID(), QStringLiteral("usb:Canon EOS 80D"));
}

} // namespace
} // namespace kelvara
