/*
 * Converts an earlier library package (an SQLite store, a settings file and a folder of stored
 * files) into a new package at another place. The background entry point queues the whole job;
 * below it, one layer moves a failed target to the Trash, the next checks and opens the earlier
 * store, and migrationBody() writes the new package. Records become change lines of one first
 * transaction, while the files they name are copied on the way. The info file has to come first,
 * because its hash goes into the end of that transaction, which is written last.
 */
#include "core/create/EarlierLibraryMigration.h"
#include "core/create/CreateTargetCheck.h"
#include "core/create/EarlierStore.h"
#include "core/foundation/environment/MVKelvaraSettings.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/types/UTType.h"
#include "core/model/DocumentTextLimits.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/PackageFiles.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QThreadPool>

#include <sqlite3.h>


namespace kelvara {
namespace {

const QString kStoreFile = QStringLiteral("Database.sqlite");
// Used for both packages: the settings file keeps its name in the new one.
const QString kSettingsFile = QStringLiteral("Settings.plist");
const QString kDocumentsFolder = QStringLiteral("Documents");

Error migrationError(MigrationError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kMigrationErrorDomain), code, message);
}

QString folderPath(const QUrl &url, const QString &name)
{
    // A slash is added only where it is missing, so "/a/Lib" and "/a/Lib/" both give
    // "/a/Lib/Database.sqlite".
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
        // cleanPath() drops a trailing slash. Without it "/a/Lib/" would give an empty file name
        // and "/a/Lib" as parent, and every entry would be looked up in the wrong place.
        const QFileInfo package(QDir::cleanPath(url.toLocalFile()));
        parent = package.path();
        name = package.fileName();
    }

    // For log messages; reading goes through the parent and the separate names instead, never
    // through this joined path.
    QString shownPath(const QStringList &inside) const { return (QStringList{parent, name} + inside).join(u'/'); }
    // Three outcomes: an error when reading failed, an empty optional when the entry does not
    // exist, otherwise the bytes. Callers have to test the outer result before the inner one.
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
    // The NUL test matters because system calls end a path at the first NUL, so the name opened
    // would differ from the name checked.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// The orEmpty() and limited() helpers turn an absent value into an invalid QVariant, so the key is
// still written to the change, only without a value.
QVariant orEmpty(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

// A text of the record cut to the limit an imported record has.
QVariant limited(const std::optional<QString> &text, qsizetype limit)
{
    return text ? QVariant(cutDocumentText(*text, limit)) : QVariant();
}

QVariant orEmpty(const std::optional<Decimal> &number)
{
    return number ? QVariant::fromValue(*number) : QVariant();
}

QVariant dayNumberOf(const std::optional<QDateTime> &date)
{
    return date ? QVariant(days(*date)) : QVariant();
}

// The ids of the new library's records. An earlier uid stays as it is when
// it can be a file name, as every id of this program can; one that cannot
// (it would lead out of an export's folder or hide its file) gets a new id,
// the same for every record that names it, so that references still meet.
class ConvertedIds
{
public:
    // The id of a record with `uid`; a new one for a record without.
    QString idOf(const std::optional<QString> &uid)
    {
        // Each call makes another id here, so two records without a uid stay two records.
        if (!uid || uid->isEmpty())
            return mxUUID();
        if (isConfinedFileName(*uid))
            return *uid;
        // Kept by digest: a hostile uid may be long.
        const QByteArray key = QCryptographicHash::hash(uid->toUtf8(), QCryptographicHash::Sha256);
        // A uid met before gives the id chosen then. It makes no difference whether the record or
        // a reference to it is converted first, and the warning below appears once per uid.
        if (const auto found = m_replaced.constFind(key); found != m_replaced.constEnd())
            return *found;
        const QString fresh = mxUUID();
        log.warning(QStringLiteral("#migration: the id \"%1\" cannot name a file; its record takes the new id %2")
                        .arg(uid->left(100), fresh));
        m_replaced.insert(key, fresh);
        return fresh;
    }

    // A reference to a record by its uid: the same id; an empty one as it is.
    QVariant referenceTo(const std::optional<QString> &uid)
    {
        // Must not reach idOf(), which would invent an id that belongs to no record.
        if (!uid || uid->isEmpty())
            return orEmpty(uid);
        return idOf(uid);
    }

private:
    QHash<QByteArray, QString> m_replaced; // digest of the earlier uid -> new id
};

// The fields every converted record starts with. Taking the id from the shared `ids` is what keeps
// it equal to the references other records hold.
QVariantMap changeOf(const EarlierObject &object, const QString &type, ConvertedIds &ids)
{
    QVariantMap change;
    change.insert(QStringLiteral("_id"), ids.idOf(object.text(QStringLiteral("uid"))));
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
    // Keeps a reference to `storage`, which has to outlive the copier.
    StoredFileCopier(const QUrl &oldUrl, MxStorage &storage, QString clientId)
        : m_package(oldUrl), m_storage(storage), m_clientId(std::move(clientId))
    {
    }

    // The next free number and the number of files copied are the same value, because it grows
    // only after a successful write.
    qint64 count() const { return m_index; }
    const QMap<SkippedFileReason, qint64> &skipped() const { return m_skipped; }

    // The asset URL text of the copy, or JSON null.
    QVariant copyStorage(const std::optional<EarlierObject> &storageEntity)
    {
        const QVariant none = QVariant::fromValue(nullptr);
        // A document without a file, or a storage record without a uid, is no loss and is not
        // counted as skipped.
        if (!storageEntity)
            return none;
        const std::optional<QString> uid = storageEntity->text(QStringLiteral("uid"));
        if (!uid)
            return none;
        const QStringList inside{kDocumentsFolder, *uid};
        const QString source = m_package.shownPath(inside);
        // Counts the reason and gives the null that takes the place of the asset URL, so a file
        // that cannot be copied never stops the migration.
        const auto skip = [&](SkippedFileReason reason) {
            ++m_skipped[reason];
            return none;
        };
        // Checked before anything is opened: a uid such as "../x" would otherwise be taken as a
        // path out of "Documents".
        if (!isPlainFileName(*uid)) {
            log.warning(QStringLiteral("asset does not exist ") + QUrl::fromLocalFile(source).toString());
            return skip(SkippedFileReason::unreadable);
        }
        // A link (the file, or "Documents"), a FIFO or a device is refused
        // without being followed or opened; the document keeps no file.
        const Result<std::optional<QByteArray>> bytes = m_package.read(inside, true, kMaxAssetBytes);
        // The read itself went well but found no entry, which is reported as missing and not as an
        // error.
        if (bytes && !bytes.value()) {
            log.warning(QStringLiteral("asset does not exist ") + QUrl::fromLocalFile(source).toString());
            return skip(SkippedFileReason::missing);
        }
        if (!bytes) {
            log.warning(QStringLiteral("Error copying asset file: ") + bytes.error().message);
            // The kinds of read error are told apart only for the summary shown later; each of
            // them leaves the document without this file.
            if (isPackageFileError(bytes.error(), PackageFileError::symbolicLink)
                || isPackageFileError(bytes.error(), PackageFileError::notRegularFile))
                return skip(SkippedFileReason::link);
            if (isPackageFileError(bytes.error(), PackageFileError::tooLarge))
                return skip(SkippedFileReason::tooLarge);
            return skip(SkippedFileReason::unreadable);
        }
        log.info(QStringLiteral("Copying asset file from ") + QUrl::fromLocalFile(source).toString());
        const QByteArray &content = *bytes.value();
        // Four bytes or fewer are skipped, five are copied.
        if (content.size() < 5) {
            log.warning(QStringLiteral("Asset file is empty or too small, skipping copy: ")
                        + QUrl::fromLocalFile(source).toString());
            return skip(SkippedFileReason::tooSmall);
        }
        // The number is used here but not yet taken. If the path or the write fails, the next file
        // gets the same number, so the numbering has no gaps.
        const Result<QStringList> path
            = numberedFilePath(MxStorageType::asset, m_clientId, m_index, m_storage.fileExtension());
        if (!path) {
            log.warning(QStringLiteral("Error copying asset file: ") + path.error().message);
            return skip(SkippedFileReason::unreadable);
        }
        if (const Result<QByteArray> written = m_storage.write(path.value(), content); !written) {
            log.warning(QStringLiteral("Error copying asset file: ") + written.error().message);
            return skip(SkippedFileReason::unreadable);
        }
        // The general binary type stays in place when the record has no type identifier, when the
        // identifier is unknown, or when the known type has no preferred MIME type.
        QString type = QStringLiteral("application/octet-stream");
        if (const std::optional<QString> uti = storageEntity->text(QStringLiteral("uti"))) {
            if (const std::optional<UTType> known = UTType::fromIdentifier(*uti))
                type = known->preferredMIMEType().value_or(type);
        }
        // The earlier title or uid does not go into the name: an extension "pdf" gives "file.pdf",
        // none gives "file.bin".
        const QString name = QStringLiteral("file.")
            + storageEntity->text(QStringLiteral("extension")).value_or(QStringLiteral("bin"));
        // The increment comes after the value is used, so the URL carries the number the file was
        // just written under.
        return assetUrl(m_clientId, m_index++, AssetContent::fromData(content, type, name));
    }

private:
    const EarlierPackageFolder m_package;
    MxStorage &m_storage;
    const QString m_clientId;
    qint64 m_index = 0;
    QMap<SkippedFileReason, qint64> m_skipped;
};

// Builds the change of one document, following its relationships through `store`. It also copies
// the document's files, so calling it twice for one document would copy them twice under new
// numbers.
QVariantMap documentChange(const EarlierStore &store, const EarlierObject &document, StoredFileCopier &files,
                           ConvertedIds &ids)
{
    QVariantMap change = changeOf(document, QStringLiteral("doc"), ids);
    const std::optional<QDateTime> created = document.date(QStringLiteral("dateCreated"));
    // Without a creation date both times are 0, the start of 1970. "updated" takes the creation
    // time as well.
    const qint64 seconds = created ? created->toSecsSinceEpoch() : 0;
    change.insert(QStringLiteral("created"), seconds);
    change.insert(QStringLiteral("updated"), seconds);
    // Short fields are cut to the title limit, the long ones below to the text limit.
    for (const char *key : {"title", "name", "reference"})
        change.insert(QString::fromLatin1(key), limited(document.text(QString::fromLatin1(key)), kMaximumRecordTitleLength));
    for (const char *key : {"content", "notes", "metaData"})
        change.insert(QString::fromLatin1(key), limited(document.text(QString::fromLatin1(key)), kMaximumRecordTextLength));
    change.insert(QStringLiteral("credit"), document.boolean(QStringLiteral("credit")));
    // Two flags change their names here: "inbox" becomes "star" and "archived" becomes "hide".
    change.insert(QStringLiteral("star"), document.boolean(QStringLiteral("inbox")));
    change.insert(QStringLiteral("hide"), document.boolean(QStringLiteral("archived")));
    change.insert(QStringLiteral("busy"), false);
    change.insert(QStringLiteral("ocr"), document.boolean(QStringLiteral("ocr")));
    change.insert(QStringLiteral("confirmed"), document.boolean(QStringLiteral("confirmed")));
    for (const char *key : {"gross", "amount", "tax", "exchangeRate"})
        change.insert(QString::fromLatin1(key), orEmpty(document.decimal(QString::fromLatin1(key))));
    change.insert(QStringLiteral("currency"), limited(document.text(QStringLiteral("currencyCode")), kMaximumRecordTitleLength));
    // Points in time are reduced to day numbers; a missing date stays empty and does not become
    // day 0.
    for (const char *key : {"date", "paymentDate", "importGroupDate"})
        change.insert(QString::fromLatin1(key), dayNumberOf(document.date(QString::fromLatin1(key))));
    change.insert(QStringLiteral("url"), limited(document.text(QStringLiteral("urlString")), kMaximumRecordTextLength));

    const std::optional<EarlierObject> category = store.toOne(document, QStringLiteral("category"));
    // The reference goes through `ids`, so it also meets a category whose uid had to be replaced.
    change.insert(QStringLiteral("category"),
                  category ? ids.referenceTo(category->text(QStringLiteral("uid"))) : QVariant());
    // An earlier sender is a contact in the new library; its records are converted under that type
    // too.
    const std::optional<EarlierObject> sender = store.toOne(document, QStringLiteral("sender"));
    change.insert(QStringLiteral("contact"), sender ? ids.referenceTo(sender->text(QStringLiteral("uid"))) : QVariant());

    QVariantMap tags;
    for (const EarlierObject &tag : store.toMany(document, QStringLiteral("tags"))) {
        // A tag without a uid is left out, since there would be no key for it. The same tag listed
        // twice leaves one entry, because the uid is the key.
        if (const std::optional<QString> uid = tag.text(QStringLiteral("uid")))
            tags.insert(ids.referenceTo(uid).toString(), true); // as every tag map is written: {"<uid>":true}
    }
    change.insert(QStringLiteral("tags"), tags);

    QVariantMap taxDetails;
    for (const EarlierObject &value : store.toMany(document, QStringLiteral("taxValues"))) {
        const std::optional<Decimal> percent = value.decimal(QStringLiteral("percent"));
        const std::optional<Decimal> amount = value.decimal(QStringLiteral("amount"));
        // A tax value counts only with both parts, as the percentage is the key and the amount its
        // value.
        if (percent && amount)
            taxDetails.insert(percent->toString(), QVariant::fromValue(*amount));
    }
    change.insert(QStringLiteral("taxDetails"), taxDetails);

    QVariant iban;
    for (const EarlierObject &bank : store.toMany(document, QStringLiteral("banks"))) {
        const std::optional<QString> text = bank.text(QStringLiteral("iban"));
        // A document has room for one IBAN: the first bank with a text that is not empty supplies
        // it, and the rest are not looked at.
        if (text && !text->isEmpty()) {
            iban = cutDocumentText(*text, kMaximumRecordTitleLength);
            break;
        }
    }
    change.insert(QStringLiteral("iban"), iban);

    // Two steps, from the document to its file record and from there to the storage record. If
    // either is missing, copyStorage() receives nothing and answers null.
    auto storageOf = [&store, &document](const QString &relationship) -> std::optional<EarlierObject> {
        const std::optional<EarlierObject> file = store.toOne(document, relationship);
        return file ? store.toOne(*file, QStringLiteral("storage")) : std::nullopt;
    };
    // The order decides the numbers: if both files of the first document are copied, this one is
    // number 0 and the original number 1.
    change.insert(QStringLiteral("asset"), files.copyStorage(storageOf(QStringLiteral("documentFile"))));
    change.insert(QStringLiteral("assetOriginal"), files.copyStorage(storageOf(QStringLiteral("originalFile"))));
    return change;
}

// The change of a category, contact (an earlier sender) or tag: its texts
// under their own names and "hide" from "archived".
QVariantMap namedRecordChange(const EarlierObject &object, const QString &type, const QString &logName,
                              const QStringList &texts, ConvertedIds &ids)
{
    log.info(QStringLiteral("Migrating ") + logName + QStringLiteral(": ") + titleForLog(object));
    QVariantMap change = changeOf(object, type, ids);
    for (const QString &key : texts) {
        // Only "notes" may be long; every other text, an IBAN among them, is held to the title
        // limit.
        const qsizetype limit = key == QLatin1String("notes") ? kMaximumRecordTextLength : kMaximumRecordTitleLength;
        change.insert(key, limited(object.text(key), limit));
    }
    change.insert(QStringLiteral("hide"), object.boolean(QStringLiteral("archived")));
    return change;
}

// Settings are not essential: a missing or unreadable file, or a failed write, is logged and the
// migration goes on without it.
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
    // A read error is passed on as if the write had failed, so one test and one message cover
    // both.
    Result<void> written = bytes ? writeNewFile(folderPath(toUrl, kSettingsFile), *bytes.value())
                                 : Result<void>(bytes.error());
    if (!written)
        log.warning(QStringLiteral("Error copying Settings.plist: ") + written.error().message);
}

Error changesTooLarge()
{
    // Shifting right by 20 divides by 1,048,576 and so turns bytes into whole MiB.
    return migrationError(MigrationError::tooLarge, QStringLiteral("The records of the earlier library take more than %1 MiB")
                                                        .arg(kMaxMigratedChangeBytes >> 20));
}

// Writes the new package in a fixed order: folder, readme, info file, settings, asset files,
// transaction. It returns at the first error and leaves what is already written;
// migrateEarlierLibrary() clears that away.
Result<EarlierLibraryConversion> migrationBody(const EarlierStore &store, const QUrl &fromUrl, const QUrl &toUrl,
                                               const std::optional<QString> &password)
{
    log.info(QStringLiteral("CoreData stack setup successfully, starting migration..."));
    // New ids are made on each run, so migrating one library twice gives two separate workspaces.
    const QString workspaceId = mxUUID();
    const QString clientId = mxUUID();
    const QString path = toUrl.toLocalFile();
    // An existing folder is used as it is; otherwise missing parent folders are created as well.
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return Error{QStringLiteral("files"), EIO, path + QStringLiteral(": the folder could not be created")};
    MxStorageSystem storage(toUrl);
    if (Result<void> readme = storage.writeReadme(); !readme)
        return readme.error();
    // The hash is kept because finish() needs it below. `password` goes into this step alone and
    // is not used for reading the earlier store.
    const Result<QString> infoHash = storage.createInfoFile(workspaceId, clientId, password);
    if (!infoHash)
        return infoHash.error();
    log.info(QStringLiteral("Created info file at ") + toUrl.toString() + QStringLiteral(" with workspaceId: ")
             + workspaceId + QStringLiteral(" and localClientId: ") + clientId);
    copySettingsFile(fromUrl, toUrl);
    log.info(QStringLiteral("Now for the changes..."));

    InitialTransactionWriter lines;
    const Result<EarlierLibraryConversion> conversion = earlierLibraryChanges(store, fromUrl, storage, clientId, lines);
    if (!conversion)
        return conversion.error();
    log.info(QStringLiteral("Done colleting. Migrated %1 changes, %2 assets")
                 .arg(conversion.value().changes)
                 .arg(conversion.value().assets));
    const QByteArray transaction = lines.finish(infoHash.value());
    // Written under number 0, after the asset files, so everything its records name is already in
    // place.
    if (const Result<QString> written = writeSyncTransaction(storage, clientId, 0, transaction); !written)
        return written.error();
    // Left-out files do not make the migration fail. mid(1) drops the heading line, since this
    // message has its own, and keeps the lines per reason.
    if (const qint64 skipped = conversion.value().skippedFileCount(); skipped > 0)
        log.warning(QStringLiteral("#migration: %1 stored file(s) were left out: ").arg(skipped)
                    + skippedFileLines(conversion.value()).mid(1).join(QStringLiteral("; ")));
    return conversion;
}

} // namespace

// Sums over all reasons: one link and two missing files give 3.
qint64 EarlierLibraryConversion::skippedFileCount() const
{
    qint64 count = 0;
    for (const qint64 files : skippedFiles)
        count += files;
    return count;
}

// Gives one heading with the total, then one line for each reason that occurred, in the order of
// the enum because the map is sorted by key. The list is empty when nothing was skipped, so
// callers can show it without a further test.
QStringList skippedFileLines(const EarlierLibraryConversion &conversion)
{
    const qint64 count = conversion.skippedFileCount();
    if (count == 0)
        return {};
    QStringList lines{lcc(QStringLiteral("migration.skipped.message"), {count})};
    for (auto it = conversion.skippedFiles.cbegin(); it != conversion.skippedFiles.cend(); ++it) {
        if (it.value() == 0)
            continue;
        QString key;
        switch (it.key()) {
        case SkippedFileReason::link:
            key = QStringLiteral("migration.skipped.link");
            break;
        case SkippedFileReason::missing:
            key = QStringLiteral("migration.skipped.missing");
            break;
        case SkippedFileReason::tooSmall:
            key = QStringLiteral("migration.skipped.small");
            break;
        case SkippedFileReason::tooLarge:
            key = QStringLiteral("migration.skipped.large");
            break;
        case SkippedFileReason::unreadable:
            key = QStringLiteral("migration.skipped.unreadable");
            break;
        }
        lines.append(QStringLiteral("• ") + lcc(key, {it.value()}));
    }
    return lines;
}

// Turns the records into lines of `transaction` and copies their files into `storage`, without
// finishing or writing the transaction; that is left to the caller. On an error the lines and
// copied files gathered so far remain, so the caller has to discard them.
Result<EarlierLibraryConversion> earlierLibraryChanges(const EarlierStore &store, const QUrl &oldUrl,
                                                       MxStorage &storage, const QString &clientId,
                                                       InitialTransactionWriter &transaction)
{
    EarlierLibraryConversion conversion;
    // Remembers that the size limit ended the run, as opposed to a read error; the two are
    // reported differently at the end.
    bool full = false;
    ConvertedIds ids;
    // Records are read one at a time and each kept only as its encoded line.
    const auto collect = [&](const QString &entity, const std::function<QVariantMap(const EarlierObject &)> &change) {
        return store.forEach(entity, [&](EarlierObject &&object) {
            // change(object) runs before append() tests the size, so the files of a document are
            // copied even when its line no longer fits.
            switch (transaction.append(change(object), kMaxMigratedChangeBytes)) {
            case InitialTransactionWriter::Outcome::appended:
                ++conversion.changes;
                return true;
            // The record adds nothing to the count of changes, but the run goes on with the next
            // one.
            case InitialTransactionWriter::Outcome::skipped:
                return true;
            case InitialTransactionWriter::Outcome::full:
                full = true;
                return false;
            }
            return false;
        });
    };
    // One copier serves all documents, so the numbering runs on from one document to the next.
    StoredFileCopier files(oldUrl, storage, clientId);
    const auto document = [&](const EarlierObject &object) {
        log.info(QStringLiteral("Migrating document: uid=") + object.text(QStringLiteral("uid")).value_or(QStringLiteral("?")).left(100)
                 + QStringLiteral(" title=") + titleForLog(object));
        return documentChange(store, object, files, ids);
    };
    const QString title = QStringLiteral("title");
    const QString notes = QStringLiteral("notes");
    (void)(collect(QStringLiteral("CategoryEntity"),
                   [&](const EarlierObject &category) {
                       // The kinds are converted one after the other: categories, senders,
                       // documents, tags. The && chain starts a kind only if the one before it
                       // succeeded, and its result is dropped because the reason for a stop is
                       // asked for below.
                       return namedRecordChange(category, QStringLiteral("category"), QStringLiteral("category"),
                                                {title, notes}, ids);
                   })
           && collect(QStringLiteral("SenderEntity"),
                      [&](const EarlierObject &sender) {
                          // Contacts are the one kind here that also carries an IBAN.
                          return namedRecordChange(sender, QStringLiteral("contact"), QStringLiteral("contact"),
                                                   {title, QStringLiteral("iban"), notes}, ids);
                      })
           && collect(QStringLiteral("DocumentEntity"), document)
           && collect(QStringLiteral("TagEntity"), [&](const EarlierObject &tag) {
                  return namedRecordChange(tag, QStringLiteral("tag"), QStringLiteral("tag"), {title, notes}, ids);
              }));
    // Read only after the chain, when the copier has seen every document it will get.
    conversion.assets = files.count();
    conversion.skippedFiles = files.skipped();
    // A read error wins over the size limit and over any partial result: a library that could be
    // read only in part must not pass as converted.
    if (const std::optional<Error> &error = store.readError())
        return *error;
    if (full)
        return changesTooLarge();
    return conversion;
}

// Tests the earlier package from the outside in (the package itself, its store file, the opened
// database) and starts writing only when all three hold. Failures up to that point leave the
// target untouched by this method.
Result<EarlierLibraryConversion> migrateLibraryToNG(const QUrl &fromUrl, const QUrl &toUrl,
                                                    const std::optional<QString> &password)
{
    log.info(QStringLiteral("Migrating library from ") + fromUrl.toString() + QStringLiteral(" to ") + toUrl.toString());
    const EarlierPackageFolder package(fromUrl);
    // Has to come before the store is looked for: that path is built through the package's own
    // path, and opening it would follow the link.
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
    Error why;
    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(storeUrl, &why);
    // Damage is told apart from other failures to open because it has its own error code; the
    // database's own message is kept only in this case.
    if (!store && why.code == SQLITE_CORRUPT)
        return migrationError(MigrationError::damagedStore,
                              QStringLiteral("The database of the earlier library is damaged: ") + why.message);
    if (!store)
        return migrationError(MigrationError::coreDataStackSetupFailed,
                              QStringLiteral("Could not setup CoreData stack for migration"));
    Result<EarlierLibraryConversion> result = migrationBody(*store, fromUrl, toUrl, password);
    if (result)
        log.info(QStringLiteral("Done. Migration completed successfully."));
    return result;
}

// Whatever fails, the target goes to the Trash, so no half-written library stays behind. This
// takes the whole item at `toUrl`, including anything that was there before the call, so the place
// has to be meant for the new library alone. The outcome of the move is ignored and the
// migration's own error is returned.
Result<EarlierLibraryConversion> migrateEarlierLibrary(const QUrl &fromUrl, const QUrl &toUrl,
                                                       const std::optional<QString> &password)
{
    Result<EarlierLibraryConversion> result = migrateLibraryToNG(fromUrl, toUrl, password);
    if (!result) {
        (void)moveTargetToTrash(toUrl);
        log.warning(QStringLiteral("Error migrating library: ") + result.error().message);
    }
    return result;
}

QFuture<Result<EarlierLibraryConversion>> migrateEarlierLibraryInBackground(const QUrl &fromUrl, const QUrl &toUrl,
                                                                            const std::optional<QString> &password)
{
    // A QPromise cannot be copied. Holding it by shared pointer lets the job be copied and keeps
    // the promise alive until the job has ended.
    auto promise = std::make_shared<QPromise<Result<EarlierLibraryConversion>>>();
    QFuture<Result<EarlierLibraryConversion>> future = promise->future();
    // Started before the job is queued, so the caller already receives a running future while the
    // job waits for a thread.
    promise->start();
    // Captured by value, because the caller's arguments may be gone when the job runs. The job
    // never looks at the promise's cancelled state, so cancelling the future does not stop a
    // migration.
    QThreadPool::globalInstance()->start([promise, fromUrl, toUrl, password] {
        promise->addResult(migrateEarlierLibrary(fromUrl, toUrl, password));
        promise->finish();
    });
    return future;
}

// Judges by the text of the path alone and does not touch the file system.
bool isCloudFolderPath(const QUrl &url)
{
    // Markers with a closing slash match a whole folder name, the others also a longer one:
    // "/OneDrive" is found in "/home/a/OneDrive - Work/Lib", while "/Dropbox/" is not found in
    // "/home/a/Dropbox2/Lib".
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
