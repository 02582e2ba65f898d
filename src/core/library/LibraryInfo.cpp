// The library's diagnostic texts: libraryInfo (start-up log, support
// requests) and description.
#include "core/library/LibraryInfo.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/MxStorageLocation.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PackageDetection.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TagSchema.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/storage/MxStorage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace kelvara {
namespace {

// A byte count as the file listings of the desktop write it: decimal units
// (1 KB = 1000 bytes), only KB, MB and GB.
QString infoByteCount(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000 * 1000)
        return QString::number(std::max<qint64>(1, (bytes + 500) / 1000)) + QStringLiteral(" KB");
    if (bytes < qint64(1000) * 1000 * 1000)
        return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
}

// The sizes of the regular files below `folder`, hidden ones and links
// skipped (nothing is followed out of the folder); 0 for a folder that
// cannot be read.
qint64 infoFolderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.isFile() && !entry.isSymLink())
            total += entry.size();
    }
    return total;
}

// A moment as the standard date description writes it, in UTC.
QString infoDate(const QDateTime &moment)
{
    return objectDescription(QVariant(moment));
}

// A number of the defaults file, which keeps the numbers of nested lists as
// texts.
std::optional<double> infoNumber(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    if (isNumberKind(kind))
        return toDouble(value);
    if (kind != VariantKind::Text)
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Seconds as C's "%.1f" writes them (a half rounds to even: 0.25 -> "0.2").
QString infoSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return QString::fromLatin1(text);
}

// The recorded load durations, each "<start> (<seconds>s)"; nothing unless
// the default holds a non-empty list of lists of numbers. Entries of fewer
// than two numbers are skipped.
std::optional<QString> infoLoadDurations()
{
    const QVariant stored = UserDefaults::standard().value(QStringLiteral("libraryLoadDurations"));
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QVariantList entries = stored.toList();
    if (entries.isEmpty())
        return std::nullopt;
    // The defaults file cannot tell a list of one entry from the entry.
    if (std::all_of(entries.cbegin(), entries.cend(), [](const QVariant &value) { return infoNumber(value).has_value(); }))
        entries = QVariantList{stored};
    QStringList texts;
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantList && entry.typeId() != QMetaType::QStringList)
            return std::nullopt;
        QList<double> numbers;
        for (const QVariant &value : entry.toList()) {
            const std::optional<double> number = infoNumber(value);
            if (!number)
                return std::nullopt;
            numbers.append(*number);
        }
        if (numbers.size() < 2)
            continue;
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(numbers[0] * 1000.0), QTimeZone::utc());
        texts.append(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(" (")
                     + infoSeconds(numbers[1]) + QStringLiteral("s)"));
    }
    return texts.join(QStringLiteral(", "));
}

QString infoFlag(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString libraryInfo(const Library &library)
{
    QStringList lines;
    lines.append(QStringLiteral("dbEntriesCount = ") + QString::number(library.documentCount()));
    const std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(library);
    const LibrarySourcesModule *sources = modules ? modules->sources() : nullptr;
    lines.append(QStringLiteral("observedFoldersCount = ")
                 + QString::number(sources ? sources->getSourceFilePaths().size() : 0));

    const QUrl url = library.fileURL();
    if (!url.isEmpty()) {
        const QString path = url.toLocalFile();
        const QFileInfo package(path);
        const QDateTime created = package.birthTime();
        if (created.isValid())
            lines.append(QStringLiteral("fsCDate = ") + infoDate(created));
        lines.append(QStringLiteral("fsSize = ") + infoByteCount(infoFolderSize(path)));
        lines.append(QStringLiteral("fsPackage = ")
                     + infoFlag(package.isDir() && hasPackageExtension(package.fileName())));
        lines.append(QStringLiteral("fsLocation = ") + mxClassifyStorageLocation(url, accountHomePath()).description());
        lines.append(QStringLiteral("fsPath = ") + (path.isEmpty() ? QStringLiteral("unknown") : path));
    }

    if (const std::shared_ptr<MxStorage> packageStorage = library.storage()) {
        const Result<SyncInfoFile> info = packageStorage->readInfo();
        if (info) {
            lines.append(QStringLiteral("infoApiVersion = ") + QString::number(info.value().apiVersion));
            lines.append(QStringLiteral("infoCreateDate = ")
                         + infoDate(QDateTime::fromSecsSinceEpoch(info.value().createDate, QTimeZone::utc())));
            const std::optional<QString> algorithm =
                info.value().encryption ? info.value().encryption->algorithm : std::nullopt;
            lines.append(QStringLiteral("infoEnc = ") + algorithm.value_or(QStringLiteral("plain")));
        }
    }

    lines.append(QStringLiteral("cacheSize = ") + infoByteCount(infoFolderSize(tmpFolderUrl().toLocalFile())));
    lines.append(QStringLiteral("tempFolderCleanup = ")
                 + infoFlag(UserDefaults::standard().boolValue(defaultsKey::tempFolderCleanup)));
    if (const std::optional<QString> durations = infoLoadDurations())
        lines.append(QStringLiteral("loadDurations = ") + *durations);
    return lines.join(u'\n');
}

QString libraryDescription(const Library &library)
{
    const std::shared_ptr<Context> context = library.moc();
    if (!context)
        return QStringLiteral("<Library ") + QString::asprintf("%p", static_cast<const void *>(&library)) + u'>';
    const auto count = [&context](const EntityDescription &entity) {
        return QString::number(mxCount(*context, entity.name(), std::nullopt));
    };
    return QStringLiteral("<Library docs=") + count(DocumentSchema::entityDescription()) + QStringLiteral(" contacts=")
           + count(ContactSchema::entityDescription()) + QStringLiteral(" categories=")
           + count(CategorySchema::entityDescription()) + QStringLiteral(" tags=")
           + count(TagSchema::entityDescription()) + u'>';
}

QString libraryDisplayName(const Library &library)
{
    const QUrl url = library.fileURL();
    if (url.isEmpty())
        return QStringLiteral("Kelvara");
    // Only the last extension goes: "Taxes.2024.kelvara-space" shows as "Taxes.2024".
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).completeBaseName();
}

} // namespace kelvara
