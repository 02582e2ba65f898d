/*
 * Turns documents into the data of a copy or drag, and later writes the files that data promises.
 * fillPasteboard() queues early copies through precacheAssets() and has documentsMimeData() build
 * one item per document, with the first item carrying the JSON records of the whole set. Up to
 * that point file locations are only named. When a receiver asks for the URI list or the newest
 * record type, retrieveData() first runs makeCopies(), which sends each missing file through
 * writePromise() and readAssetData(). The temp file locations link both halves: records, URI list,
 * pre-cache and late copies must all use the same paths. dragWriterForRow() decides separately
 * which dragged row carries the records.
 */
#include "core/pasteboard/PasteboardWriter.h"

#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TaxDetails.h"
#include "core/storage/AssetStore.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvara {

namespace {

using namespace Qt::StringLiterals;

// The format of the file copies' URLs.
const QString kCopiesFormat = u"text/uri-list"_s;

// An absent text becomes an empty string, so the record keeps its key and the value stays a
// string.
QVariant textOrEmpty(const std::optional<QString> &text) { return text.value_or(QString()); }
QVariant decimalText(const std::optional<Decimal> &value)
{
    // NaN counts as absent, since JSON has no number for it. Amounts travel as decimal text, so no
    // digits pass through a binary floating-point value.
    return value && !value->isNaN() ? value->toString() : QString();
}
// A present date stays a QDateTime in the variant and its text form is left to the encoder; an
// absent one is an empty string.
QVariant dateOrEmpty(const std::optional<QDateTime> &date) { return date ? QVariant(*date) : QVariant(QString()); }
QVariant uidOrNull(const DocumentSchema &document)
{
    // Unlike the text fields, a missing uid is passed on as a null value and not as an empty
    // string, so the two cases stay distinct in the record.
    return document.uid() ? QVariant(*document.uid()) : QVariant::fromValue(nullptr);
}

std::optional<QByteArray> encoded(const QVariant &payload)
{
    // Empty output from the encoder is treated as no payload, which leaves the item's optional
    // unset instead of holding zero bytes.
    const QByteArray bytes = MxJSONEncoder{}.encodeToData(payload);
    return bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
}

std::shared_ptr<Library> libraryOrCurrent(const std::shared_ptr<Library> &library)
{
    // The given library wins over the current one. The result is still null when neither exists,
    // so callers have to test it.
    return library ? library : CurrentLibrarySlot::current();
}

Error promiseError(PromiseError code)
{
    return Error::make(QString::fromLatin1(kPasteboardHelperErrorDomain), code,
                       code == PromiseError::noItem ? u"No pasteboard item data"_s : u"No data source available"_s);
}

} // namespace

// --- MxPasteboardItem -------------------------------------------------------------------

QVariantMap MxPasteboardItem::toJsonObject() const
{
    // The file name is written even when empty, because fromJsonObject() refuses an object without
    // that key.
    QVariantMap object{{u"fileName"_s, fileName}};
    if (assetUrl)
        object.insert(u"assetUrl"_s, *assetUrl);
    if (tmpFileUrl)
        object.insert(u"tmpFileUrl"_s, tmpFileUrl->toString(QUrl::FullyEncoded));
    // The table holds pointers to the optionals, so the payload bytes are not copied just to be
    // tested. Base64 is needed because a JSON string cannot hold arbitrary bytes.
    const std::pair<const char *, const std::optional<QByteArray> *> payloads[] = {{"r1", &r1}, {"r2", &r2}, {"r3", &r3}};
    for (const auto &[key, bytes] : payloads) {
        if (*bytes)
            object.insert(QLatin1String(key), QString::fromLatin1((*bytes)->toBase64()));
    }
    return object;
}

Result<MxPasteboardItem> MxPasteboardItem::fromJsonObject(const QVariant &value)
{
    // Code 4 stands for a value of the wrong type, code 5 further down for a missing required key.
    const auto typeMismatch = [](const QString &key) {
        return Error{u"JsonError"_s, 4, u"Expected a text for key "_s + key};
    };
    if (value.typeId() != QMetaType::QVariantMap)
        return Error{u"JsonError"_s, 4, u"Expected an object"_s};
    const QVariantMap object = value.toMap();
    const QVariant name = object.value(u"fileName"_s);
    // Only a missing key ends here with code 5. A "fileName" that is present but null is a valid
    // variant of another type, so it falls to the next test and gives code 4.
    if (!name.isValid())
        return Error{u"JsonError"_s, 5, u"No value associated with key fileName"_s};
    if (name.typeId() != QMetaType::QString)
        return typeMismatch(u"fileName"_s);
    MxPasteboardItem item;
    item.fileName = name.toString();
    for (const QString &key : {u"assetUrl"_s, u"tmpFileUrl"_s, u"r1"_s, u"r2"_s, u"r3"_s}) {
        const QVariant entry = object.value(key);
        // For the optional keys a null means the same as a missing key: the field stays unset and
        // reading goes on.
        if (!entry.isValid() || entry.isNull())
            continue;
        if (entry.typeId() != QMetaType::QString)
            return typeMismatch(key);
        const QString text = entry.toString();
        if (key == u"assetUrl"_s) {
            item.assetUrl = text;
        } else if (key == u"tmpFileUrl"_s) {
            // Strict parsing refuses malformed URLs instead of repairing them. An empty text also
            // fails, since an empty QUrl is not valid.
            const QUrl url(text, QUrl::StrictMode);
            if (!url.isValid())
                return typeMismatch(key);
            item.tmpFileUrl = url;
        } else {
            // The default decoder skips characters outside the alphabet and would return altered
            // bytes. Aborting makes one bad character fail the whole object.
            const QByteArray::FromBase64Result bytes =
                QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes)
                return typeMismatch(key);
            (key == u"r1"_s ? item.r1 : key == u"r2"_s ? item.r2 : item.r3) = *bytes;
        }
    }
    return item;
}

// --- Records ----------------------------------------------------------------------------

QVariantMap pasteboardRecordR1(DocumentSchema &document)
{
    // Contact and category may be null, so each use below tests the pointer before asking for a
    // title or uid.
    const ContactSchema *contact = mxContact(document);
    const CategorySchema *category = mxCategory(document);
    const std::optional<QUrl> file = assetFileUrl(document.asset());
    // Gross appears twice on purpose: "amounts" pairs the normalized value with the default
    // currency, "documentAmounts" gives the document's own values with its own currency code.
    // Swapping a value or a currency between the two would pair a number with the wrong currency.
    return {
        {u"provider"_s, textOrEmpty(contact ? contact->title() : std::nullopt)},
        {u"providerUUID"_s, textOrEmpty(contact ? contact->uid() : std::nullopt)},
        {u"category"_s, textOrEmpty(category ? category->title() : std::nullopt)},
        {u"categoryUUID"_s, textOrEmpty(category ? category->uid() : std::nullopt)},
        {u"amounts"_s,
         QVariantMap{{u"gross"_s, decimalText(amountNormalized(document))},
                     {u"currency"_s, defaultCurrencyCode(document)}}},
        {u"documentAmounts"_s,
         QVariantMap{{u"gross"_s, decimalText(document.gross())},
                     {u"tax"_s, decimalText(document.tax())},
                     {u"currency"_s, textOrEmpty(document.currencyCode())}}},
        {u"date"_s, dateOrEmpty(dayDate(document))},
        {u"note"_s, textOrEmpty(document.notes())},
        {u"url"_s, file ? file->toString(QUrl::FullyEncoded) : QString()},
        {u"uuid"_s, uidOrNull(document)},
    };
}

// Carries the same facts as the first format but nests them: contact and category become title and
// uuid pairs, and the document's own amounts sit under "original" inside the normalized ones.
QVariantMap pasteboardRecordR2(DocumentSchema &document)
{
    const ContactSchema *contact = mxContact(document);
    const CategorySchema *category = mxCategory(document);
    const std::optional<QUrl> file = assetFileUrl(document.asset());
    QVariantMap taxDetails;
    // The tax details enter the record as Decimal values, not as the text decimalText() gives, so
    // their JSON form is up to the encoder.
    const QMap<QString, Decimal> details = mxTaxDetailsObject(document);
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        taxDetails.insert(it.key(), QVariant::fromValue(it.value()));
    QVariantList tags;
    for (const QString &uid : mxTagsUIDList(document))
        tags.append(uid);
    // "paid" follows solely from the presence of a payment date; an unpaid document has false
    // there and an empty string as its payment "date".
    return {
        {u"provider"_s,
         QVariantMap{{u"title"_s, textOrEmpty(contact ? contact->title() : std::nullopt)},
                     {u"uuid"_s, textOrEmpty(contact ? contact->uid() : std::nullopt)}}},
        {u"category"_s,
         QVariantMap{{u"title"_s, textOrEmpty(category ? category->title() : std::nullopt)},
                     {u"uuid"_s, textOrEmpty(category ? category->uid() : std::nullopt)}}},
        {u"amounts"_s,
         QVariantMap{
             {u"net"_s, decimalText(mxNetNormalized(document))},
             {u"tax"_s, decimalText(taxNormalized(document))},
             {u"gross"_s, decimalText(amountNormalized(document))},
             {u"currency"_s, defaultCurrencyCode(document)},
             {u"exchangeRate"_s, decimalText(document.exchangeRate())},
             {u"original"_s,
              QVariantMap{{u"net"_s, decimalText(mxNet(document))},
                          {u"gross"_s, decimalText(document.gross())},
                          {u"tax"_s, decimalText(document.tax())},
                          {u"currency"_s, textOrEmpty(document.currencyCode())},
                          {u"taxDetails"_s, taxDetails}}},
         }},
        {u"tags"_s, tags},
        {u"payment"_s,
         QVariantMap{{u"paid"_s, document.paymentDate().has_value()},
                     {u"date"_s, dateOrEmpty(dayPaymentDate(document))}}},
        {u"reference"_s, textOrEmpty(document.name())},
        {u"date"_s, dateOrEmpty(dayDate(document))},
        {u"note"_s, textOrEmpty(document.notes())},
        {u"url"_s, file ? file->toString(QUrl::FullyEncoded) : QString()},
        {u"uuid"_s, uidOrNull(document)},
    };
}

std::optional<MxPasteboardItem> pasteboardWriter(DocumentSchema &item, const QList<DocumentSchema *> *allItems,
                                                 const std::shared_ptr<Library> &given)
{
    const std::shared_ptr<Library> library = libraryOrCurrent(given);
    if (!library) {
        log.warning(u"writer: No current library"_s);
        return std::nullopt;
    }
    MxPasteboardItem writer;
    // This only records where the decrypted copy belongs; the file need not exist yet.
    // makeCopies() fills in the missing ones before the location is handed out.
    writer.tmpFileUrl = assetTempFileLocation(library->assetStore(), item);
    writer.assetUrl = item.asset();
    const QString promised = promisedFileName(item);
    // Only the last path component is kept, so "a/b.pdf" becomes "b.pdf". A name ending in a slash
    // has no last component, and then the whole name is used.
    const QString last = QFileInfo(promised).fileName();
    writer.fileName = last.isEmpty() ? promised : last;
    // A null list and an empty one both mean no payloads; the item then offers just its file.
    if (allItems && !allItems->isEmpty()) {
        QVariantList r1Items;
        QVariantList r2Items;
        QVariantList r3Items;
        for (DocumentSchema *document : *allItems) {
            r1Items.append(pasteboardRecordR1(*document));
            r2Items.append(pasteboardRecordR2(*document));
            // These records name the temp locations of both the asset and its original. That is
            // why both files are also listed as promised copies in documentsMimeData().
            r3Items.append(toJSONObjectForPasteboard(*document, assetTempFileLocation(library->assetStore(), *document),
                                                     assetOriginalTempFileLocation(library->assetStore(), *document)));
        }
        writer.r1 = encoded(QVariantMap{{u"items"_s, r1Items}});
        // Here the creator is one string of name and version, while the third format below keeps
        // the two under separate keys and adds the uid of the library.
        writer.r2 = encoded(QVariantMap{{u"creator"_s, QString(mxBundleName() + u' ' + mxBundleShortVersion())},
                                        {u"version"_s, 2},
                                        {u"items"_s, r2Items}});
        writer.r3 = encoded(QVariantMap{{u"creator"_s, mxBundleName()},
                                        {u"creatorVersion"_s, mxBundleShortVersion()},
                                        {u"apiVersion"_s, u"1.0"_s},
                                        {u"type"_s, u"kelvara"_s},
                                        {u"id"_s, library->uid()},
                                        {u"items"_s, r3Items}});
    }
    return writer;
}

// --- Delivery ---------------------------------------------------------------------------

std::optional<QByteArray> readAssetData(const QString &assetUrl, const std::shared_ptr<Library> &given)
{
    const std::shared_ptr<Library> library = libraryOrCurrent(given);
    // Having a library is not enough: the asset is read through its storage, so a library without
    // one is reported in the same way as no library.
    if (!library || !library->storage()) {
        log.userWarning(u"Could not resolve asset for export: "_s + assetUrl);
        return std::nullopt;
    }
    // Read through the storage (sealed bytes opened) and checked against
    // the URL's size and checksum.
    return library->assetStore().mxAssetDataForUrl(assetUrl);
}

QString promisedFileNameOf(const MxPasteboardItem *item) { return item ? item->fileName : u"Untitled"_s; }

Result<void> writePromise(const MxPasteboardItem *item, const QString &destination,
                          const std::shared_ptr<Library> &library)
{
    if (!item) {
        log.warning(u"writePromiseTo: No userInfo found"_s);
        return promiseError(PromiseError::noItem);
    }
    // Logs the failure with the name of the file and passes the error on, so each failing step
    // below can return in one statement.
    const auto failed = [item](const Error &error) -> Result<void> {
        log.warning(u"writePromiseTo: Failed to write "_s + item->fileName + u": "_s + error.message);
        return error;
    };
    const QFileInfo target(destination);
    // exists() follows links and is false for a dangling one, hence the extra test. remove()
    // deletes the link itself, not what it points to. Anything that cannot be removed, such as a
    // folder, ends the delivery with an error.
    if (target.exists() || target.isSymLink()) {
        QFile existing(destination);
        if (!existing.remove())
            return failed(Error{u"QFileDevice"_s, 0, existing.errorString()});
    }
    if (item->assetUrl) {
        // Missing bytes lead on to the cached copy below, but a failed write returns at once: the
        // destination is then the trouble, and another source would not help.
        if (const std::optional<QByteArray> bytes = readAssetData(*item->assetUrl, library)) {
            if (Result<void> written = writeFileAtomicallyEnsuringFolder(destination, *bytes); !written)
                return failed(written.error());
            mxSetReadOnly(QUrl::fromLocalFile(destination), false);
            log.info(u"writePromiseTo: Successfully wrote "_s + item->fileName + u" from asset data"_s);
            return {};
        }
    }
    // A missing or non-local URL gives an empty path, which rules this source out.
    const QString cached = item->tmpFileUrl ? item->tmpFileUrl->toLocalFile() : QString();
    // The cached location may be named before any file is there, so it must be an existing file.
    // The cleaned paths are compared to keep a file from being its own source: "/t/./a.pdf" and
    // "/t/a.pdf" count as equal.
    if (!cached.isEmpty() && QFileInfo(cached).isFile() && QDir::cleanPath(cached) != QDir::cleanPath(destination)) {
        // QFile::copy() does not create folders, so the parent has to be made first.
        QDir().mkpath(target.absolutePath());
        QFile source(cached);
        if (!source.copy(destination))
            return failed(Error{u"QFileDevice"_s, 0, source.errorString()});
        // QFile::copy() carries over the permissions of the source, so a read-only cached file
        // would otherwise give the receiver a read-only one.
        mxSetReadOnly(QUrl::fromLocalFile(destination), false);
        log.info(u"writePromiseTo: Successfully copied "_s + item->fileName + u" from cached file"_s);
        return {};
    }
    log.warning(u"writePromiseTo: No data source available for "_s + item->fileName);
    return promiseError(PromiseError::noDataSource);
}

// --- The data of a copy or drag ---------------------------------------------------------

DocumentsMimeData::DocumentsMimeData(QList<MxPasteboardItem> items, QList<PromisedCopy> copies,
                                     std::weak_ptr<Library> library)
    : m_items(std::move(items)), m_copies(std::move(copies)), m_library(std::move(library))
{
}

QStringList DocumentsMimeData::formats() const
{
    QStringList list;
    // The third payload stands for all three, because pasteboardWriter() builds them together. One
    // item with it is enough, as just the first document of a copy has the records.
    const bool payloads = std::any_of(m_items.cbegin(), m_items.cend(), [](const MxPasteboardItem &i) { return i.r3; });
    if (payloads)
        list << PasteboardType::documentV3 << PasteboardType::documentV2 << PasteboardType::documentV1;
    if (std::any_of(m_items.cbegin(), m_items.cend(), [](const MxPasteboardItem &i) { return i.tmpFileUrl; }))
        list << kCopiesFormat;
    return list;
}

bool DocumentsMimeData::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

// Returns the payload of the first item that has one; payloads of later items are not merged in.
// Any type other than the third or second format is taken for the first, so the caller must have
// checked the type.
std::optional<QByteArray> DocumentsMimeData::payload(const QString &mimeType) const
{
    for (const MxPasteboardItem &item : m_items) {
        const std::optional<QByteArray> &bytes = mimeType == PasteboardType::documentV3   ? item.r3
                                                 : mimeType == PasteboardType::documentV2 ? item.r2
                                                                                          : item.r1;
        if (bytes)
            return bytes;
    }
    return std::nullopt;
}

void DocumentsMimeData::makeCopies() const
{
    if (m_copiesMade)
        return;
    // Set before the work starts, so a copy that fails is not tried again when the receiver goes
    // on to ask for another format.
    m_copiesMade = true;
    const std::shared_ptr<Library> library = m_library.lock();
    for (const PromisedCopy &copy : m_copies) {
        const QString path = copy.location.toLocalFile();
        // A file already there, for example from the pre-cache, is used as it is. An empty path
        // means the location is not a local file.
        if (path.isEmpty() || QFileInfo(path).isFile())
            continue;
        // The item gets no tmpFileUrl, as that is the very file to be made. writePromise() can
        // therefore draw on the stored asset alone.
        MxPasteboardItem item;
        item.fileName = QFileInfo(path).fileName();
        item.assetUrl = copy.assetUrl;
        // A failure is logged and the loop goes on, so one unreadable asset does not cost the
        // receiver the other files.
        if (Result<void> written = writePromise(&item, path, library); !written)
            log.warning(u"#paste Could not make the copy "_s + path + u": "_s + written.error().message);
    }
}

QVariant DocumentsMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    Q_UNUSED(type)
    if (mimeType == kCopiesFormat) {
        // The copies must come before the list, since a receiver may open the URLs as soon as it
        // has them.
        makeCopies();
        QByteArray list;
        for (const MxPasteboardItem &item : m_items) {
            // Each URL ends in CRLF, the line ending of text/uri-list. Items without a location
            // are left out.
            if (item.tmpFileUrl)
                list += item.tmpFileUrl->toEncoded() + "\r\n";
        }
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    // Of the three record types only the third names the temp copies. The older two hold the URL
    // of the stored asset, so asking for them writes no files.
    if (mimeType == PasteboardType::documentV3 || mimeType == PasteboardType::documentV2
        || mimeType == PasteboardType::documentV1) {
        // The records name the copies as their files.
        if (mimeType == PasteboardType::documentV3)
            makeCopies();
        const std::optional<QByteArray> bytes = payload(mimeType);
        return bytes ? QVariant(*bytes) : QVariant();
    }
    return {};
}

DocumentsMimeData *documentsMimeData(const QList<DocumentWriterSpec> &writers, const std::shared_ptr<Library> &given)
{
    const std::shared_ptr<Library> library = libraryOrCurrent(given);
    QList<MxPasteboardItem> items;
    QList<DocumentsMimeData::PromisedCopy> copies;
    for (const DocumentWriterSpec &spec : writers) {
        DocumentSchema &document = *spec.document;
        if (std::optional<MxPasteboardItem> writer =
                pasteboardWriter(document, spec.allItems ? &*spec.allItems : nullptr, given))
            items.append(std::move(*writer));
        // Without a library there is no asset store to give a location, and pasteboardWriter() has
        // yielded no item either.
        if (!library)
            continue;
        // The asset and its original are promised separately. The URI list names only the copy of
        // the asset; the original's copy is reached through the third record format.
        if (const std::optional<QUrl> at = assetTempFileLocation(library->assetStore(), document); at && document.asset())
            copies.append({*document.asset(), *at});
        if (const std::optional<QUrl> at = assetOriginalTempFileLocation(library->assetStore(), document);
            at && document.assetOriginal())
            copies.append({*document.assetOriginal(), *at});
    }
    // Happens when there are no writers or no library. Callers must be ready for a null result.
    if (items.isEmpty())
        return nullptr;
    // The caller owns the returned object until it hands it to a clipboard or drag, which takes it
    // over. The library goes in as a weak pointer, so data left on the clipboard does not keep it
    // alive.
    return new DocumentsMimeData(std::move(items), std::move(copies), library);
}

DocumentsMimeData *fillPasteboard(const QList<DocumentSchema *> &documents, const std::shared_ptr<Library> &given)
{
    const qsizetype count = documents.size();
    // The limit is inclusive: 50 documents are pre-cached, 51 are not. Skipping is harmless to the
    // result, because makeCopies() makes what is missing when a receiver asks.
    if (count <= 50) {
        if (const std::shared_ptr<Library> library = libraryOrCurrent(given))
            precacheAssets(documents, library);
    } else {
        log.info(u"fillPasteboard: "_s + QString::number(count) + u" items, skipping asset pre-cache"_s);
    }
    QList<DocumentWriterSpec> writers;
    // With three documents, the first writer gets the list of all three and the other two get
    // none. Giving each the list would encode every record three times, while payload() reads only
    // the first set.
    for (qsizetype i = 0; i < count; ++i)
        writers.append({documents.at(i), i == 0 ? std::optional<QList<DocumentSchema *>>(documents) : std::nullopt});
    return documentsMimeData(writers, given);
}

void precacheAssets(const QList<DocumentSchema *> &documents, const std::shared_ptr<Library> &library)
{
    const std::shared_ptr<LibraryImportModule> module = library ? importModuleOf(*library) : nullptr;
    for (DocumentSchema *document : documents) {
        // Uid and flags are read here, on the caller's side, because the queued operation runs
        // later and must not touch a document of the main context.
        const std::optional<QString> uid = document->uid();
        const bool hasAsset = document->asset().has_value();
        const bool hasOriginal = document->assetOriginal().has_value();
        // The module is null when there is no library, and then every document is skipped here.
        if (!uid || (!hasAsset && !hasOriginal) || !module)
            continue;
        const std::weak_ptr<Library> weak = library;
        // The operation holds the library weakly, so a waiting queue does not prolong its life,
        // and takes the other values by copy because this loop will have ended by then.
        module->importQueue().addOperation(std::make_shared<BlockOperation>([weak, uid, hasAsset, hasOriginal] {
            const std::shared_ptr<Library> owner = weak.lock();
            const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
            // The library may have gone or begun to close while the operation waited; the
            // pre-cache is then simply dropped.
            if (!owner || owner->isClosing() || !moc)
                return;
            // The work gets a context of its own and finds the document again by uid. A document
            // that can no longer be found is passed over.
            const std::shared_ptr<MVPrivateManagedObjectContext> child = moc->mxCreatePrivateManagedObjectContext();
            child->performAndWait([&] {
                DocumentSchema *found = DocumentSchema::mxGetRecord(child.get(), uid);
                if (!found)
                    return;
                // The returned URLs are not needed; the calls are made for the files they leave at
                // the temp locations.
                if (hasAsset)
                    assetTempFileUrl(owner->assetStore(), *found);
                if (hasOriginal)
                    assetOriginalTempFileUrl(owner->assetStore(), *found);
            });
            // The reset runs inside the child context, as it drops the records loaded there, and
            // comes before the context is cut off from its parent.
            child->performAndWait([&] { child->reset(); });
            child->mxDisconnectFromParent();
        }));
    }
}

std::optional<DragWriterRow> dragWriterForRow(int row, int rowCount, const QList<int> &selectedRows, bool laidOut)
{
    if (row < 0 || row >= rowCount || !laidOut)
        return std::nullopt;
    // Dragging a row outside the selection moves that row alone and ignores the selection.
    if (!selectedRows.contains(row))
        return DragWriterRow{row, QList<int>{row}};
    // Rows beyond the list are dropped, then sorting brings equal rows together, which std::unique
    // needs. With 5 rows and a selection of 4, 2, 2, 9 this gives 2, 4; row 2 then carries both
    // and row 4 carries no list.
    QList<int> rows;
    for (const int selected : selectedRows) {
        if (selected >= 0 && selected < rowCount)
            rows.append(selected);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The selection cannot be empty here, since it contains the row, so the iterator may be
    // dereferenced.
    const int first = *std::min_element(selectedRows.cbegin(), selectedRows.cend());
    // The row still gives a writer, but without a list, so the dragged rows are described just
    // once.
    if (row != first)
        return DragWriterRow{row, std::nullopt};
    return DragWriterRow{row, rows};
}

} // namespace kelvara
