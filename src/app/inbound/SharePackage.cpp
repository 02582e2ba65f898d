#include "app/inbound/SharePackage.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/MVImportSession.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/PackageFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelvara {
namespace {

const QString kInfoFileName = QStringLiteral("Info.json");
const QString kFilesFolderName = QStringLiteral("Files");
// A GrandTotal export is a small property list.
constexpr qint64 kMaxGrandTotalSize = 64 * 1024 * 1024;

QString displayPath(const QUrl &url) { return assetNoteShortPath(url.toLocalFile()); }

std::optional<QString> textMember(const QVariantMap &object, const QString &key)
{
    const QVariant value = object.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The bytes of the regular file at `components` below `folder`: each opened
// without following a link, the file without blocking, then checked to be
// a regular file of at most `limit` bytes, so nothing can swap a FIFO or a
// link in between.
std::optional<QByteArray> readRegularFile(const QString &folder, const QStringList &components, qint64 limit)
{
    Result<std::optional<QByteArray>> bytes = readPackageFile(folder, components, true, limit);
    if (!bytes.ok() || !bytes.value())
        return std::nullopt;
    return std::move(*bytes.value());
}

// A package seen from the folder it lies in, so that the package itself is
// opened like everything in it: a package that is a link is never followed.
struct PackagePlace
{
    explicit PackagePlace(const QUrl &package)
    {
        const QFileInfo info(QDir::cleanPath(package.toLocalFile()));
        parent = info.path();
        name = info.fileName();
    }

    QString path() const { return parent + u'/' + name; }

    QString parent;
    QString name;
};

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
           && !name.contains(QChar(0));
}

// A shared link is imported from its address only over the web.
bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

std::optional<SharePackageItem> itemOf(const QVariantMap &entry, const QUrl &package)
{
    const std::optional<QString> source = textMember(entry, QStringLiteral("url"));
    std::optional<QString> title = textMember(entry, QStringLiteral("title"));
    if (!title)
        title = textMember(entry, QStringLiteral("name"));
    if (const std::optional<QString> fileName = textMember(entry, QStringLiteral("filename"))) {
        // With a file, "url" is only the text of where it came from.
        const PackagePlace place(package);
        // Joined as text: QDir would take a name starting with ":" for a
        // resource path of its own and leave the folder.
        const QString path = place.path() + u'/' + kFilesFolderName + u'/' + *fileName;
        if (!isPlainFileName(*fileName)) {
            log.warning(QStringLiteral("#open Skipping share package file outside its folder: ") + *fileName);
            return std::nullopt;
        }
        // A missing file is left to the import to report; anything there
        // must be a regular file, and no link on the way (the package and
        // "Files" included).
        const std::optional<PackageEntry::Kind> kind
            = packageEntryKind(place.parent, {place.name, kFilesFolderName, *fileName});
        if (kind && *kind != PackageEntry::Kind::file) {
            log.warning(QStringLiteral("#open Skipping share package entry that is no regular file: ") + *fileName);
            return std::nullopt;
        }
        return SharePackageItem{QUrl::fromLocalFile(path), source, title};
    }
    if (source) {
        const QUrl url(*source, QUrl::StrictMode);
        if (isWebLink(url))
            return SharePackageItem{url, std::nullopt, title};
        log.warning(QStringLiteral("#open Skipping share package link that is no web address: ") + *source);
    }
    return std::nullopt;
}

} // namespace

std::optional<SharePackageInfo> SharePackage::read(const QUrl &package)
{
    const PackagePlace place(package);
    const std::optional<QByteArray> bytes = readRegularFile(place.parent, {place.name, kInfoFileName}, kMaxInfoSize);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, package);
}

std::optional<SharePackageInfo> SharePackage::parse(const QByteArray &infoJson, const QUrl &package)
{
    static const JsonReader strict(JsonReader::Options{false, false, false});
    const Result<QVariant> json = strict.read(infoJson);
    if (!json.ok() || json.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap object = json.value().toMap();
    SharePackageInfo info;
    info.keys = object.keys(); // QVariantMap keeps its keys sorted
    if (const std::optional<QString> note = textMember(object, QStringLiteral("note")); note && !note->isEmpty())
        info.note = note;
    const QVariant files = object.value(QStringLiteral("files"));
    if (files.typeId() != QMetaType::QVariantList)
        return info;
    const QVariantList entries = files.toList();
    if (!std::all_of(entries.cbegin(), entries.cend(),
                     [](const QVariant &entry) { return entry.typeId() == QMetaType::QVariantMap; }))
        return info;
    info.hasFiles = true;
    for (const QVariant &entry : entries) {
        if (std::optional<SharePackageItem> item = itemOf(entry.toMap(), package))
            info.items.append(std::move(*item));
    }
    return info;
}

int handlePackageImport(const QUrl &package, const LibraryImportModule::Session &session,
                        LibraryImportModule *module)
{
    const std::optional<SharePackageInfo> info = SharePackage::read(package);
    if (!info) {
        log.userWarning(QStringLiteral("No Info.json found in package ") + displayPath(package));
        return 0;
    }
    log.debug(QStringLiteral("Package info keys: [") + info->keys.join(QStringLiteral(", ")) + u']');
    if (info->note && session)
        session->notes = *info->note;
    if (!info->hasFiles) {
        log.userWarning(QStringLiteral("No 'files' array in package ") + displayPath(package));
        return 0;
    }
    if (!module)
        return 0;
    for (const SharePackageItem &item : info->items)
        module->addImportItem(item.url, session, item.sourceURLString, item.suggestedTitle);
    return int(info->items.size());
}

void handleGrandTotalImport(const QUrl &file, LibraryImportModule *module)
{
    log.debug(QStringLiteral("handleGrandTotalImport"));
    const QFileInfo info(file.toLocalFile());
    const std::optional<QByteArray> bytes = readRegularFile(info.path(), {info.fileName()}, kMaxGrandTotalSize);
    const Result<QVariant> plist = bytes ? PropertyList::read(*bytes) : Result<QVariant>(Error{});
    QString failure;
    if (!bytes)
        failure = QStringLiteral("The file could not be read.");
    else if (!plist.ok())
        failure = plist.error().message;
    else if (plist.value().typeId() != QMetaType::QVariantList)
        failure = QStringLiteral("The property list is no array.");
    if (!failure.isEmpty()) {
        log.userWarning(QStringLiteral("Failed to import from GrandTotal via ") + displayPath(file)
                        + QStringLiteral(": ") + failure);
        return;
    }
    if (module)
        module->importFromGrandTotal(plist.value().toList());
}

} // namespace kelvara
