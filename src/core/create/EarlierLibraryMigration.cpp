#include "core/create/EarlierLibraryMigration.h"
#include "core/create/CreateTargetCheck.h"
#include "core/create/EarlierStore.h"
#include "core/foundation/environment/MVKelvaraSettings.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/types/UTType.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/PackageFiles.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>


namespace kelvara {
namespace {

const QString kStoreFile = QStringLiteral("Database.sqlite");
const QString kSettingsFile = QStringLiteral("Settings.plist");
const QString kDocumentsFolder = QStringLiteral("Documents");

Error migrationError(MigrationError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kMigrationErrorDomain), code, message);
}

QString folderPath(const QUrl &url, const QString &name)
{
    QString path = url.toLocalFile();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + name;
}

// The earlier package as seen from its parent folder: every entry (the
// package itself, "Documents", each stored file, "Settings.plist") is
// opened below the parent without following a link (PackageFiles.h), so
// nothing of the package can lead out of it.
struct EarlierPackageFolder
{
    explicit EarlierPackageFolder(const QUrl &url)
    {
        const QFileInfo package(QDir::cleanPath(url.toLocalFile()));
        parent = package.path();
        name = package.fileName();
    }

    QString shownPath(const QStringList &inside) const { return (QStringList{parent, name} + inside).join(u'/'); }
    Result<std::optional<QByteArray>> read(const QStringList &inside, bool relaxed, qint64 maxSize) const
    {
        return readPackageFile(parent, QStringList{name} + inside, relaxed, maxSize);
    }

    QString parent;
    QString name;
};


// A stored file's uid names a file in "Documents": one plain name, nothing
// that leads elsewhere.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

QVariant orEmpty(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

QVariant orEmpty(const std::optional<Decimal> &number)
{
    return number ? QVariant::fromValue(*number) : QVariant();
}

QVariant dayNumberOf(const std::optional<QDateTime> &date)
{
    return date ? QVariant(days(*date)) : QVariant();
}

QVariantMap changeOf(const EarlierObject &object, const QString &type)
{
    QVariantMap change;
    const std::optional<QString> uid = object.text(QStringLiteral("uid"));
    change.insert(QStringLiteral("_id"), uid && !uid->isEmpty() ? *uid : mxUUID());
    change.insert(QStringLiteral("_v"), qint64(0));
    change.insert(QStringLiteral("_type"), type);
    return change;
}

// A title as the log names it; a long one cut, so that no record fills the log.
QString titleForLog(const EarlierObject &object)
{
    constexpr qsizetype kShown = 200;
    const QString title = object.text(QStringLiteral("title")).value_or(QStringLiteral("unknown"));
    return title.size() <= kShown ? title : title.left(kShown) + QStringLiteral("…");
}

// Copies the stored files of the old "Documents" folder into the new
// package, numbering them as they come.
class StoredFileCopier
{
public:
    StoredFileCopier(const QUrl &oldUrl, MxStorage &storage, QString clientId)
        : m_package(oldUrl), m_storage(storage), m_clientId(std::move(clientId))
    {
    }

    qint64 count() const { return m_index; }

    // The asset URL text of the copy, or JSON null.
    QVariant copyStorage(const std::optional<EarlierObject> &storageEntity)
    {
        const QVariant none = QVariant::fromValue(nullptr);
        if (!storageEntity)
            return none;
        const std::optional<QString> uid = storageEntity->text(QStringLiteral("uid"));
        if (!uid)
            return none;
        const QStringList inside{kDocumentsFolder, *uid};
        const QString source = m_package.shownPath(inside);
        if (!isPlainFileName(*uid)) {
            log.warning(QStringLiteral("asset does not exist ") + QUrl::fromLocalFile(source).toString());
            return none;
        }
        // A link (the file, or "Documents"), a FIFO or a device is refused
        // without being followed or opened; the document keeps no file.
        const Result<std::optional<QByteArray>> bytes = m_package.read(inside, true, kMaxAssetBytes);
        if (bytes && !bytes.value()) {
            log.warning(QStringLiteral("asset does not exist ") + QUrl::fromLocalFile(source).toString());
            return none;
        }
        if (!bytes) {
            log.warning(QStringLiteral("Error copying asset file: ") + bytes.error().message);
            return none;
        }
        log.info(QStringLiteral("Copying asset file from ") + QUrl::fromLocalFile(source).toString());
        const QByteArray &content = *bytes.value();
        if (content.size() < 5) {
            log.warning(QStringLiteral("Asset file is empty or too small, skipping copy: ")
                        + QUrl::fromLocalFile(source).toString());
            return none;
        }
        const Result<QStringList> path
            = numberedFilePath(MxStorageType::asset, m_clientId, m_index, m_storage.fileExtension());
        if (!path) {
            log.warning(QStringLiteral("Error copying asset file: ") + path.error().message);
            return none;
        }
        if (const Result<QByteArray> written = m_storage.write(path.value(), content); !written) {
            log.warning(QStringLiteral("Error copying asset file: ") + written.error().message);
            return none;
        }
        QString type = QStringLiteral("application/octet-stream");
        if (const std::optional<QString> uti = storageEntity->text(QStringLiteral("uti"))) {
            if (const std::optional<UTType> known = UTType::fromIdentifier(*uti))
                type = known->preferredMIMEType().value_or(type);
        }
        const QString name = QStringLiteral("file.")
            + storageEntity->text(QStringLiteral("extension")).value_or(QStringLiteral("bin"));
        return assetUrl(m_clientId, m_index++, AssetContent::fromData(content, type, name));
    }

private:
    const EarlierPackageFolder m_package;
    MxStorage &m_storage;
    const QString m_clientId;
    qint64 m_index = 0;
};

QVariantMap documentChange(const EarlierStore &store, const EarlierObject &document, StoredFileCopier &files)
{
    QVariantMap change = changeOf(document, QStringLiteral("doc"));
    const std::optional<QDateTime> created = document.date(QStringLiteral("dateCreated"));
    const qint64 seconds = created ? created->toSecsSinceEpoch() : 0;
    change.insert(QStringLiteral("created"), seconds);
    change.insert(QStringLiteral("updated"), seconds);
    for (const char *key : {"title", "name", "reference", "content", "notes", "metaData"})
        change.insert(QString::fromLatin1(key), orEmpty(document.text(QString::fromLatin1(key))));
    change.insert(QStringLiteral("credit"), document.boolean(QStringLiteral("credit")));
    change.insert(QStringLiteral("star"), document.boolean(QStringLiteral("inbox")));
    change.insert(QStringLiteral("hide"), document.boolean(QStringLiteral("archived")));
    change.insert(QStringLiteral("busy"), false);
    change.insert(QStringLiteral("ocr"), document.boolean(QStringLiteral("ocr")));
    change.insert(QStringLiteral("confirmed"), document.boolean(QStringLiteral("confirmed")));
    for (const char *key : {"gross", "amount", "tax", "exchangeRate"})
        change.insert(QString::fromLatin1(key), orEmpty(document.decimal(QString::fromLatin1(key))));
    change.insert(QStringLiteral("currency"), orEmpty(document.text(QStringLiteral("currencyCode"))));
    for (const char *key : {"date", "paymentDate", "importGroupDate"})
        change.insert(QString::fromLatin1(key), dayNumberOf(document.date(QString::fromLatin1(key))));
    change.insert(QStringLiteral("url"), orEmpty(document.text(QStringLiteral("urlString"))));

    const std::optional<EarlierObject> category = store.toOne(document, QStringLiteral("category"));
    change.insert(QStringLiteral("category"), category ? orEmpty(category->text(QStringLiteral("uid"))) : QVariant());
    const std::optional<EarlierObject> sender = store.toOne(document, QStringLiteral("sender"));
    change.insert(QStringLiteral("contact"), sender ? orEmpty(sender->text(QStringLiteral("uid"))) : QVariant());

    QVariantMap tags;
    for (const EarlierObject &tag : store.toMany(document, QStringLiteral("tags"))) {
        if (const std::optional<QString> uid = tag.text(QStringLiteral("uid")))
            tags.insert(*uid, true); // as every tag map is written: {"<uid>":true}
    }
    change.insert(QStringLiteral("tags"), tags);

    QVariantMap taxDetails;
    for (const EarlierObject &value : store.toMany(document, QStringLiteral("taxValues"))) {
        const std::optional<Decimal> percent = value.decimal(QStringLiteral("percent"));
        const std::optional<Decimal> amount = value.decimal(QStringLiteral("amount"));
        if (percent && amount)
            taxDetails.insert(percent->toString(), QVariant::fromValue(*amount));
    }
    change.insert(QStringLiteral("taxDetails"), taxDetails);

    QVariant iban;
    for (const EarlierObject &bank : store.toMany(document, QStringLiteral("banks"))) {
        const std::optional<QString> text = bank.text(QStringLiteral("iban"));
        if (text && !text->isEmpty()) {
            iban = *text;
            break;
        }
    }
    change.insert(QStringLiteral("iban"), iban);

    auto storageOf = [&store, &document](const QString &relationship) -> std::optional<EarlierObject> {
        const std::optional<EarlierObject> file = store.toOne(document, relationship);
        return file ? store.toOne(*file, QStringLiteral("storage")) : std::nullopt;
    };
    change.insert(QStringLiteral("asset"), files.copyStorage(storageOf(QStringLiteral("documentFile"))));
    change.insert(QStringLiteral("assetOriginal"), files.copyStorage(storageOf(QStringLiteral("originalFile"))));
    return change;
}

// The change of a category, contact (an earlier sender) or tag: its texts
// under their own names and "hide" from "archived".
QVariantMap namedRecordChange(const EarlierObject &object, const QString &type, const QString &logName,
                              const QStringList &texts)
{
    log.info(QStringLiteral("Migrating ") + logName + QStringLiteral(": ") + titleForLog(object));
    QVariantMap change = changeOf(object, type);
    for (const QString &key : texts)
        change.insert(key, orEmpty(object.text(key)));
    change.insert(QStringLiteral("hide"), object.boolean(QStringLiteral("archived")));
    return change;
}

void copySettingsFile(const QUrl &fromUrl, const QUrl &toUrl)
{
    const EarlierPackageFolder package(fromUrl);
    const Result<std::optional<QByteArray>> bytes
        = package.read({kSettingsFile}, true, MVKelvaraSettings::kMaxFileSize);
    if (bytes && !bytes.value()) {
        log.warning(QStringLiteral("Settings.plist does not exist at ")
                    + QUrl::fromLocalFile(package.shownPath({kSettingsFile})).toString()
                    + QStringLiteral(", skipping copy."));
        return;
    }
    Result<void> written = bytes ? writeNewFile(folderPath(toUrl, kSettingsFile), *bytes.value())
                                 : Result<void>(bytes.error());
    if (!written)
        log.warning(QStringLiteral("Error copying Settings.plist: ") + written.error().message);
}

// Adds up what the change objects take as written, so that a store whose
// records would not fit is refused before they are all held.
class ChangeBudget
{
public:
    bool take(const QVariantMap &change)
    {
        m_bytes += MxJSONEncoder().encodeToData(change).size();
        return m_bytes <= kMaxMigratedChangeBytes;
    }

    static Error exceeded()
    {
        return migrationError(MigrationError::tooLarge,
                              QStringLiteral("The records of the earlier library take more than %1 MiB")
                                  .arg(kMaxMigratedChangeBytes >> 20));
    }

private:
    qint64 m_bytes = 0;
};

Result<void> migrationBody(const EarlierStore &store, const QUrl &fromUrl, const QUrl &toUrl,
                           const std::optional<QString> &password)
{
    log.info(QStringLiteral("CoreData stack setup successfully, starting migration..."));
    const QString workspaceId = mxUUID();
    const QString clientId = mxUUID();
    const QString path = toUrl.toLocalFile();
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return Error{QStringLiteral("files"), EIO, path + QStringLiteral(": the folder could not be created")};
    MxStorageSystem storage(toUrl);
    if (Result<void> readme = storage.writeReadme(); !readme)
        return readme.error();
    const Result<QString> infoHash = storage.createInfoFile(workspaceId, clientId, password);
    if (!infoHash)
        return infoHash.error();
    log.info(QStringLiteral("Created info file at ") + toUrl.toString() + QStringLiteral(" with workspaceId: ")
             + workspaceId + QStringLiteral(" and localClientId: ") + clientId);
    copySettingsFile(fromUrl, toUrl);
    log.info(QStringLiteral("Now for the changes..."));

    qint64 assets = 0;
    const Result<QVariantList> changes = earlierLibraryChanges(store, fromUrl, storage, clientId, &assets);
    if (!changes)
        return changes.error();
    log.info(QStringLiteral("Done colleting. Migrated %1 changes, %2 assets").arg(changes.value().size()).arg(assets));
    const QByteArray transaction = transactionInitalChanges(changes.value(), infoHash.value());
    if (const Result<QString> written = writeSyncTransaction(storage, clientId, 0, transaction); !written)
        return written.error();
    return {};
}

} // namespace

Result<QVariantList> earlierLibraryChanges(const EarlierStore &store, const QUrl &oldUrl, MxStorage &storage,
                                           const QString &clientId, qint64 *assetCount)
{
    QVariantList changes;
    ChangeBudget budget;
    // Records are read one at a time and each kept only as its change.
    const auto collect = [&](const QString &entity, const std::function<QVariantMap(const EarlierObject &)> &change) {
        return store.forEach(entity, [&](EarlierObject &&object) {
            changes.append(change(object));
            return budget.take(changes.constLast().toMap());
        });
    };
    StoredFileCopier files(oldUrl, storage, clientId);
    const auto document = [&](const EarlierObject &object) {
        log.info(QStringLiteral("Migrating document: uid=") + object.text(QStringLiteral("uid")).value_or(QStringLiteral("?"))
                 + QStringLiteral(" title=") + titleForLog(object));
        return documentChange(store, object, files);
    };
    const QString title = QStringLiteral("title");
    const QString notes = QStringLiteral("notes");
    const bool complete
        = collect(QStringLiteral("CategoryEntity"),
                  [&](const EarlierObject &category) {
                      return namedRecordChange(category, QStringLiteral("category"), QStringLiteral("category"),
                                               {title, notes});
                  })
          && collect(QStringLiteral("SenderEntity"),
                     [&](const EarlierObject &sender) {
                         return namedRecordChange(sender, QStringLiteral("contact"), QStringLiteral("contact"),
                                                  {title, QStringLiteral("iban"), notes});
                     })
          && collect(QStringLiteral("DocumentEntity"), document)
          && collect(QStringLiteral("TagEntity"), [&](const EarlierObject &tag) {
                 return namedRecordChange(tag, QStringLiteral("tag"), QStringLiteral("tag"), {title, notes});
             });
    if (assetCount)
        *assetCount = files.count();
    if (const std::optional<Error> &error = store.readError())
        return *error;
    if (!complete)
        return ChangeBudget::exceeded();
    return changes;
}

Result<void> migrateLibraryToNG(const QUrl &fromUrl, const QUrl &toUrl, const std::optional<QString> &password)
{
    log.info(QStringLiteral("Migrating library from ") + fromUrl.toString() + QStringLiteral(" to ") + toUrl.toString());
    const EarlierPackageFolder package(fromUrl);
    if (packageEntryKind(package.parent, {package.name}) == PackageEntry::Kind::symbolicLink) {
        const QString message
            = fromUrl.toString() + QStringLiteral(": the earlier library is a symbolic link, which is never followed");
        log.warning(message);
        return Error::make(QString::fromLatin1(kPackageFileErrorDomain), PackageFileError::symbolicLink, message);
    }
    const QUrl storeUrl = QUrl::fromLocalFile(folderPath(fromUrl, kStoreFile));
    if (!mxIsReadableRegularFile(storeUrl)) {
        const QString message = QStringLiteral("SQLite file does not exist at ") + storeUrl.toString();
        log.warning(message);
        return migrationError(MigrationError::sqliteFileNotFound, message);
    }
    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl);
    if (!store)
        return migrationError(MigrationError::coreDataStackSetupFailed,
                              QStringLiteral("Could not setup CoreData stack for migration"));
    Result<void> result = migrationBody(*store, fromUrl, toUrl, password);
    if (result)
        log.info(QStringLiteral("Done. Migration completed successfully."));
    return result;
}

Result<void> migrateEarlierLibrary(const QUrl &fromUrl, const QUrl &toUrl, const std::optional<QString> &password)
{
    Result<void> result = migrateLibraryToNG(fromUrl, toUrl, password);
    if (!result) {
        (void)moveTargetToTrash(toUrl);
        log.warning(QStringLiteral("Error migrating library: ") + result.error().message);
    }
    return result;
}

QFuture<Result<void>> migrateEarlierLibraryInBackground(const QUrl &fromUrl, const QUrl &toUrl,
                                                        const std::optional<QString> &password)
{
    auto promise = std::make_shared<QPromise<Result<void>>>();
    QFuture<Result<void>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fromUrl, toUrl, password] {
        promise->addResult(migrateEarlierLibrary(fromUrl, toUrl, password));
        promise->finish();
    });
    return future;
}

bool isCloudFolderPath(const QUrl &url)
{
    static const QStringList markers{
        QStringLiteral("/Library/Mobile Documents/"), QStringLiteral("com~apple~CloudDocs"),
        QStringLiteral("/Dropbox/"), QStringLiteral("/OneDrive"), QStringLiteral("/Google Drive"),
        QStringLiteral("/GoogleDrive"), QStringLiteral("/pCloud"), QStringLiteral("/Nextcloud"),
        QStringLiteral("/ownCloud"), QStringLiteral("/Box Sync"), QStringLiteral("/MEGA"),
        QStringLiteral("/Seafile"),
    };
    const QString path = url.path();
    for (const QString &marker : markers) {
        if (path.contains(marker, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace kelvara
