/*
 * Walks a camera's folder tree and collects the files that count as photos. Folders still to visit
 * wait in a list instead of a recursion, so one loop tests the photo, folder and depth limits. A
 * folder's files are taken before its subfolders are queued, and both kinds of name pass the same
 * check first.
 */
#include "core/scanner/CameraBackend.h"

#include <QImageReader>
#include <QSet>

namespace kelvara::CameraPhotos {

namespace {

bool isShownName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c == u'/' || c.category() == QChar::Other_Control; });
}

// The root already ends in a slash: "/" and "DCIM" give "/DCIM", then "100CANON" gives
// "/DCIM/100CANON".
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

} // namespace

bool isPhoto(const QString &name)
{
    static const QSet<QString> readable = [] {
        QSet<QString> suffixes;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            suffixes.insert(QString::fromLatin1(format).toLower());
        // Types Qt reads that no camera writes.
        for (const char *other : {"svg", "svgz", "pbm", "pgm", "ppm", "xbm", "xpm", "ico", "cur", "icns", "wbmp"})
            suffixes.remove(QString::fromLatin1(other));
        return suffixes;
    }();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at 0 or a missing one (-1) is refused, so ".jpg" is no photo.
    return isShownName(name) && dot > 0 && readable.contains(name.mid(dot + 1).toLower());
}

Result<QList<CameraFile>> list(CameraFolderLister &lister)
{
    struct Pending
    {
        QString folder;
        int depth;
    };
    QList<CameraFile> photos;
    QList<Pending> pending{{QStringLiteral("/"), 0}};
    int folders = 0;
    // Depth first, each folder's subfolders in the camera's order.
    while (!pending.isEmpty() && photos.size() < kMaxPhotos) {
        const Pending next = pending.takeFirst();
        const Result<QStringList> files = lister.files(next.folder);
        // Below the root a failed file listing counts as empty, and the subfolders are still asked
        // for.
        if (!files && next.depth == 0)
            return files.error();
        for (const QString &name : files ? files.value() : QStringList()) {
            if (photos.size() >= kMaxPhotos)
                break;
            if (isPhoto(name))
                photos.append(CameraFile{next.folder, name});
        }
        if (next.depth >= kMaxFolderDepth)
            continue;
        const Result<QStringList> subfolders = lister.folders(next.folder);
        if (!subfolders) {
            if (next.depth == 0)
                return subfolders.error();
            continue;
        }
        QList<Pending> inside;
        for (const QString &name : subfolders.value()) {
            // The name is tested first, so a refused one uses up none of the folder limit.
            if (!isShownName(name) || ++folders > kMaxFolders)
                continue;
            inside.append(Pending{joined(next.folder, name), next.depth + 1});
        }
        // Put in front for depth first: with B waiting, A's subfolders A1 and A2 give A1, A2, B.
        pending = inside + pending;
    }
    return photos;
}

} // namespace kelvara::CameraPhotos
