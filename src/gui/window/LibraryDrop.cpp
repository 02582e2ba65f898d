/*
 * Decides whether a drop holds something to import and hands it to the library's import module.
 * Local files come first, then the data types in table order. The check only asks whether a format
 * is offered, while read() needs actual bytes, so a true answer from the first does not promise an
 * import by the second.
 */
#include "gui/window/LibraryDrop.h"

#include "core/library/Library.h"
#include "core/library/LibraryModules.h"

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace kelvara {
namespace LibraryDrop {
namespace {

// MIME type and type identifier of the data the window imports, in the
// order it prefers them.
const std::pair<const char *, const char *> kDataTypes[] = {
    {"application/pdf", "com.adobe.pdf"},
    {"image/png", "public.png"},
    {"image/jpeg", "public.jpeg"},
    {"image/tiff", "public.tiff"},
};

// Filters out remote URLs and those with an empty path; a drop of one web link and one local file
// yields just the file.
QList<QUrl> localFiles(const QMimeData &data)
{
    QList<QUrl> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

} // namespace

bool containsSupportedType(const QMimeData &data)
{
    if (!localFiles(data).isEmpty())
        return true;
    for (const auto &[mimeType, uti] : kDataTypes) {
        if (data.hasFormat(QLatin1String(mimeType)))
            return true;
    }
    return false;
}

bool read(const QMimeData &data, const std::shared_ptr<Library> &library)
{
    const std::shared_ptr<LibraryImportModule> module = library ? library->importModule() : nullptr;
    if (!module)
        return false;
    if (const QList<QUrl> files = localFiles(data); !files.isEmpty()) {
        module->addImport(files);
        return true;
    }
    // The first type with bytes wins and the rest are ignored: a drop with both TIFF and PNG data
    // imports the PNG. A type that is offered but empty is passed over.
    for (const auto &[mimeType, uti] : kDataTypes) {
        const QByteArray bytes = data.data(QLatin1String(mimeType));
        if (!bytes.isEmpty()) {
            module->addImport(bytes, QLatin1String(uti));
            return true;
        }
    }
    return false;
}

QString describeTypes(const QMimeData &data)
{
    QStringList quoted;
    for (const QString &format : data.formats())
        quoted.append(u'"' + format + u'"');
    return u'(' + quoted.join(QLatin1String(", ")) + u')';
}

} // namespace LibraryDrop
} // namespace kelvara
