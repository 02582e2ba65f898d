/*
 * Turns pasted or dropped data into imports of a library. The MIME data is cut into items, read()
 * walks them in order, and its helpers share one PasteRun holding the session, the module and the
 * URLs gathered so far. Records and inline bytes go to the module at once, while URLs wait for
 * importCollected() after the loop. Promised files get a fresh folder and are imported in a later
 * turn, either as the receiver reports them or by polling that folder until a deadline. Between
 * calls the helper keeps a copy of the last drag and the path of the drop folder.
 */
#include "core/pasteboard/PasteboardHelper.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/library/MVImportSession.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"
#include "core/pasteboard/DirectSaveName.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace kelvara {

namespace {

using namespace Qt::StringLiterals;

const QString kUriList = u"text/uri-list"_s;
const QString kMozillaUrl = u"text/x-moz-url"_s;
const QString kPlainText = u"text/plain"_s;
const QString kPdf = u"application/pdf"_s;
const QString kPng = u"image/png"_s;
const QString kJpeg = u"image/jpeg"_s;
const QString kTiff = u"image/tiff"_s;
const QString kMail = u"message/rfc822"_s;
// The type of an item of the URI list: a file URL or another URL.
const QString kFileURLType = u"public.file-url"_s;
const QString kURLType = u"public.url"_s;
// Its presence beside a PDF switches the session to sidecar mode in readInlineData().
const QString kSidecarInfo = u"com.apple.sidecar.pasteboard-info"_s;
// Limits for the record payloads read from outside.
constexpr qsizetype kMaxPayloadBytes = 64 * 1024 * 1024;

// For the log only: two types give ("image/png", "text/html"), an empty list gives ().
QString listText(const QStringList &types)
{
    QStringList quoted;
    for (const QString &type : types)
        quoted.append(u'"' + type + u'"');
    return u'(' + quoted.join(u", "_s) + u')';
}

// The first line of "text/x-moz-url" (URL, then title, UTF-16).
std::optional<QString> mozillaURL(const QMimeData &data)
{
    if (!data.hasFormat(kMozillaUrl))
        return std::nullopt;
    // The byte order is fixed to little-endian, so the data needs no byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    const QString text = decoder(data.data(kMozillaUrl));
    if (decoder.hasError())
        return std::nullopt;
    // Trimming also removes the carriage return of a CRLF line end. An empty first line counts as
    // no URL even when a title follows.
    const QString first = text.section(u'\n', 0, 0).trimmed();
    return first.isEmpty() ? std::nullopt : std::optional<QString>(first);
}

// A property list or JSON object of a record format (the own types are
// written as JSON, the partners' as XML property lists).
std::optional<QVariant> recordPayload(const QByteArray &bytes)
{
    // The size is checked before parsing, so an oversized payload costs no parser memory; exactly
    // 64 MiB still passes.
    if (bytes.isEmpty() || bytes.size() > kMaxPayloadBytes)
        return std::nullopt;
    // No JSON value can begin with "<", so the first byte that is not white space is enough to
    // pick the reader.
    if (bytes.trimmed().startsWith('<')) {
        Result<QVariant> read = PropertyList::read(bytes);
        return read ? std::optional<QVariant>(read.value()) : std::nullopt;
    }
    Result<QVariant> read = JsonReader().read(bytes);
    return read ? std::optional<QVariant>(read.value()) : std::nullopt;
}

bool isHttpURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

// The key of a URL for the de-duplication: a file URL's standardised path,
// else its absolute text.
QString dedupKey(const QUrl &url)
{
    // cleanPath() works on the text alone: /tmp/a/../b.pdf and /tmp/b.pdf share a key, but a
    // symbolic link and its target stay two keys.
    if (url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// The first item stands for the data as a whole: its formats, its text and normally the first URL.
// Each further URL becomes an item of its own, so three files copied in a file manager give three
// items.
QList<PasteboardItem> pasteboardItems(const QMimeData &data)
{
    QList<PasteboardItem> items;
    // Items live no longer than the data they come from (one read).
    const QMimeData *source = &data;
    const auto reader = [source](const QString &format) { return source->data(format); };
    PasteboardItem first;
    first.data = reader;
    for (const QString &format : data.formats()) {
        // The URI list is left out because its URLs are spread over the items below, each under a
        // file or web URL type.
        if (format != kUriList)
            first.types.append(format);
    }
    if (data.hasText())
        first.stringText = data.text();
    if (const std::optional<QString> moz = mozillaURL(data))
        first.urlText = moz;
    QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>();
    const auto urlItem = [&reader](PasteboardItem &item, const QUrl &url) {
        item.types.append(url.isLocalFile() ? kFileURLType : kURLType);
        item.data = reader;
        if (url.isLocalFile())
            item.fileURLText = url.toString(QUrl::FullyEncoded);
        else
            item.urlText = url.toString(QUrl::FullyEncoded);
    };
    // With own records present the first item gets no URL from the list. read() tests for an
    // existing local file before it looks at records, so an attached file would be imported in
    // their place.
    const bool recordsAlone = first.hasType(PasteboardType::documentV3);
    if (!urls.isEmpty() && (!recordsAlone || first.types.isEmpty())) {
        // The URL of the data itself (a file manager's file with its bytes).
        const QUrl url = urls.takeFirst();
        // A web URL is dropped when text/x-moz-url already supplied one, so a link offered in both
        // formats leads to one import instead of two.
        if (url.isLocalFile() || !first.urlText)
            urlItem(first, url);
    }
    // Without types there was neither a format nor a usable URL; the list then stays empty and
    // read() answers false.
    if (!first.types.isEmpty())
        items.append(first);
    // These items share the reader but list just their URL type, so inline bytes are looked for on
    // the first item and not once per file.
    for (const QUrl &url : urls) {
        PasteboardItem item;
        urlItem(item, url);
        items.append(item);
    }
    return items;
}

// Also used to recognise a promise in offersFilePromise() and to leave these formats out of the
// drag copy, so a type added here takes effect in all of these places.
QStringList filePromiseReadableTypes()
{
    return {PasteboardType::filePromiseMetadata, PasteboardType::promisedFileURL, kDirectSaveType};
}

// Without the metadata type the answer is legacy, which covers a source offering only
// XdndDirectSave0. With metadata, a running drag means modern; after the drag, the promised URL is
// the fallback, and without it the promise is unavailable.
MxFilePromiseStrategy filePromiseStrategy(const QStringList &types, bool duringDragOperation)
{
    if (!types.contains(PasteboardType::filePromiseMetadata))
        return MxFilePromiseStrategy::legacy;
    if (duringDragOperation)
        return MxFilePromiseStrategy::modern;
    if (types.contains(PasteboardType::promisedFileURL))
        return MxFilePromiseStrategy::legacy;
    return MxFilePromiseStrategy::unavailable;
}

PasteboardHelper &PasteboardHelper::shared()
{
    static PasteboardHelper *helper = new PasteboardHelper; // lives as long as the process
    return *helper;
}

const QStringList &PasteboardHelper::supportedPasteboardTypes()
{
    // Built on the first call and kept. Plain text is not listed, so text alone does not count as
    // supported; read() uses text only to confirm a web link.
    static const QStringList types = [] {
        QStringList list{PasteboardType::documentV3, PasteboardType::grandTotalRecords, PasteboardType::moneyMoney,
                         kPdf,  kPng, kTiff, kUriList, kMozillaUrl, kJpeg, kMail};
        for (const QString &type : filePromiseReadableTypes()) {
            if (!list.contains(type))
                list.append(type);
        }
        return list;
    }();
    return types;
}

// One known format is enough. The contents are not read, so a true answer does not promise that
// read() will import something.
bool PasteboardHelper::containsSupportedType(const QMimeData *data)
{
    if (!data)
        return false;
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString &format) { return supportedPasteboardTypes().contains(format); });
}

// Answers none unless the amount is a finite number. For example, id 42 with amount -19.9 gives
// the id "MoneyMoney-42", gross "19.9" and isCredit false.
std::optional<QVariantMap> moneyMoneyRecord(const QVariantMap &transaction, const std::optional<QString> &tagTitle)
{
    const QVariant amountValue = transaction.value(u"amount"_s);
    bool isNumber = false;
    switch (amountValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        isNumber = true;
        break;
    default:
        break;
    }
    if (!isNumber)
        return std::nullopt;
    // Read at full precision: a 32-bit value would turn 1234567.89 into 1234567.9.
    const double amount = amountValue.toDouble();
    if (!std::isfinite(amount))
        return std::nullopt;
    // A missing key becomes an explicit null, so the record has the same keys whatever the
    // transaction left out.
    const auto copied = [&transaction](const QString &key) {
        const QVariant value = transaction.value(key);
        return value.isValid() ? value : QVariant::fromValue(nullptr);
    };
    // A transaction with an id gets the same record id on every paste; without one, each paste
    // makes a new id.
    const QVariant id = transaction.value(u"id"_s);
    // The gross amount loses its sign, which survives only in isCredit; zero counts as no credit.
    // The shortest form writes the fewest digits that read back to the same number, so 0.1 stays
    // "0.1". The payment date falls back to the booking date when no value date is given.
    QVariantMap record{
        {u"id"_s, id.isValid() && !id.isNull() ? u"MoneyMoney-"_s + id.toString() : mxUUID()},
        {u"date"_s, copied(u"bookingDate"_s)},
        {u"datePayment"_s, transaction.value(u"valueDate"_s).isValid() ? copied(u"valueDate"_s)
                                                                         : copied(u"bookingDate"_s)},
        {u"title"_s, copied(u"purpose"_s)},
        {u"notes"_s, copied(u"comment"_s)},
        {u"amountsOriginal"_s,
         QVariantMap{{u"gross"_s, QString::number(std::abs(amount), 'f', QLocale::FloatingPointShortest)},
                     {u"currency"_s, copied(u"currency"_s)}}},
        {u"iban"_s, copied(u"accountNumber"_s)},
        {u"isCredit"_s, amount > 0},
        {u"isConfirmed"_s, true},
        {u"tags"_s, tagTitle ? QVariantList{*tagTitle} : QVariantList{}},
    };
    // Unlike the keys above, contact and category are left out, not set to null, when they are no
    // text.
    const QVariant name = transaction.value(u"name"_s);
    if (name.typeId() == QMetaType::QString)
        record.insert(u"contact"_s, name.toString());
    const QVariant category = transaction.value(u"category"_s);
    if (category.typeId() == QMetaType::QString) {
        // The category is a path and its last part is kept: Home\Power gives "Power". Skipping
        // empty parts makes a trailing backslash harmless, and a text of backslashes alone sets no
        // category.
        const QStringList parts = category.toString().split(u'\\', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            record.insert(u"category"_s, parts.last());
    }
    return record;
}

namespace {

// What one read() gathers over the items of a pasteboard: one session, the
// URLs imported together at the end, whether anything was taken and whether
// the recent imports are shown.
struct PasteRun
{
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryImportModule> module;
    std::optional<QString> existingObjectUID;
    std::shared_ptr<MVImportSession> session;
    // Kept in the order of the items, which decides the URL that goes into an existing document.
    QList<QUrl> collected;
    // What read() answers when the loop runs to its end; formats that end the call early bring
    // their own answer.
    bool result = false;
    bool showRecent = false;

    // Counts as taken at once, although the import itself starts only in importCollected().
    void collect(const QUrl &url)
    {
        collected.append(url);
        result = true;
    }
    // The bytes are handed over immediately and without existingObjectUID, so they do not go into
    // the document the caller named.
    void importData(const QByteArray &bytes, const QString &uti)
    {
        module->addImportData(bytes, uti, session, std::nullopt);
        result = true;
    }
    // `value`, after asking the module to show the recent imports (in a turn
    // of its own) when something new came in.
    bool finish(bool value) const
    {
        if (showRecent) {
            // The lambda copies the module pointer, because this PasteRun is a local of read() and
            // is gone when the timer fires. The copy also keeps the module alive until then.
            QTimer::singleShot(0, qApp, [module = module] { module->selectRecentImports(); });
        }
        return value;
    }
};

// Whether a step took the item (the read goes on with the next item).
enum class ItemRead { taken, notTaken };

// Records of this application; those copied from this very library are
// left alone.
void readOwnRecords(PasteRun &run, const PasteboardItem &item)
{
    log.info(u"#paste from Kelvara"_s);
    const std::optional<QVariant> payload = recordPayload(item.data(PasteboardType::documentV3));
    const QVariantMap object = payload ? payload->toMap() : QVariantMap();
    const QVariant id = object.value(u"id"_s);
    const QVariant records = object.value(u"items"_s);
    const QVariantList list = records.toList();
    // toMap() and toList() turn a wrong type into an empty container, and all_of() is true for an
    // empty list, so the types are checked on the variants themselves. A single entry that is no
    // object rejects the whole batch before the first import.
    const bool valid = payload && payload->typeId() == QMetaType::QVariantMap && id.typeId() == QMetaType::QString
                       && records.typeId() == QMetaType::QVariantList
                       && std::all_of(list.cbegin(), list.cend(),
                                      [](const QVariant &r) { return r.typeId() == QMetaType::QVariantMap; });
    if (valid && id.toString() != run.library->uid()) {
        for (const QVariant &record : list)
            run.module->addImportWithJson(record, run.session, std::nullopt, std::nullopt);
    }
}

void readGrandTotal(PasteRun &run, const PasteboardItem &item)
{
    log.info(u"#paste from GrandTotal"_s);
    if (const std::optional<QVariant> list = recordPayload(item.data(PasteboardType::grandTotalRecords)))
        run.module->importFromGrandTotal(list->toList());
}

// MoneyMoney transactions, each as document JSON tagged with the library's
// MoneyMoney tag.
void readMoneyMoney(PasteRun &run, const PasteboardItem &item)
{
    log.info(u"#paste from MoneyMoney"_s);
    const std::optional<QVariant> payload = recordPayload(item.data(PasteboardType::moneyMoney));
    const QVariant transactions = payload ? payload->toMap().value(u"transactions"_s) : QVariant();
    const QVariantList list = transactions.toList();
    const bool valid = payload && payload->typeId() == QMetaType::QVariantMap
                       && transactions.typeId() == QMetaType::QVariantList
                       && std::all_of(list.cbegin(), list.cend(),
                                      [](const QVariant &t) { return t.typeId() == QMetaType::QVariantMap; });
    if (!valid) {
        // Nothing is imported, yet read() still answers true after this: the format was recognised
        // and ends the call.
        log.warning(u"#paste Unexpected MoneyMoney pasteboard format: "_s + (payload ? payload->toString() : u"nil"_s));
        return;
    }
    // Read once for the whole batch. It stays none without a context or tag, and the records then
    // get an empty tag list.
    std::optional<QString> tagTitle;
    if (const std::shared_ptr<Context> moc = run.library->moc()) {
        // The tag is used only inside its context; just the title text is carried out to the loop
        // below.
        moc->performAndWait([&] {
            if (TagSchema *tag = mxSmartTag(moc.get(), ProjectionSmartTag::moneyMoney))
                tagTitle = tag->title();
        });
    }
    for (const QVariant &transaction : list) {
        // A transaction without a usable amount is passed over alone; the others are still
        // imported.
        if (const std::optional<QVariantMap> record = moneyMoneyRecord(transaction.toMap(), tagTitle))
            run.module->addImportWithJson(*record, run.session, u"moneymoney"_s, std::nullopt);
    }
}

// Inline bytes, always a new document: PDF, then PNG, JPEG, TIFF.
ItemRead readInlineData(PasteRun &run, const PasteboardItem &item)
{
    if (item.hasType(kPdf)) {
        // Set before importData() passes the session on. The session is shared by the run, so an
        // item without the sidecar type has to write false as well.
        run.session->isSidecarMode = item.hasType(kSidecarInfo);
        log.info(u"#paste from PDF with isSidecarMode="_s + (run.session->isSidecarMode ? u"true"_s : u"false"_s));
        run.importData(item.data(kPdf), u"com.adobe.pdf"_s);
        return ItemRead::taken;
    }
    const struct {
        const QString &type;
        const char16_t *shown;
        const char16_t *uti;
    } images[] = {{kPng, u"PNG", u"public.png"}, {kJpeg, u"JPG", u"public.jpeg"}, {kTiff, u"TIFF", u"public.tiff"}};
    // Returning at the first match keeps a picture offered as both PNG and TIFF from being
    // imported twice.
    for (const auto &image : images) {
        if (item.hasType(image.type)) {
            log.info(u"#paste from "_s + QString::fromUtf16(image.shown));
            run.importData(item.data(image.type), QString::fromUtf16(image.uti));
            return ItemRead::taken;
        }
    }
    return ItemRead::notTaken;
}

// A file URL whose file is not there (yet), or a web link a browser gives
// as text and URL.
ItemRead readLinkOrMissingFile(PasteRun &run, const PasteboardItem &item, const std::optional<QUrl> &fileURL)
{
    // read() has already taken files that exist, so what arrives here is missing on disk. Reading
    // *item.fileURLText holds because fileURL is made from it.
    if (fileURL && fileURL->isValid()) {
        log.info(u"#paste from fileUrl="_s + *item.fileURLText + u" -> "_s + fileURL->toString());
        run.collect(*fileURL);
        return ItemRead::taken;
    }
    const std::optional<QUrl> url = item.urlText ? std::optional<QUrl>(QUrl(*item.urlText)) : std::nullopt;
    // The text has to be a web link too. A URL without such text waits for readWebURL(), which
    // runs after the promise test, so an item offering both a promise and a bare URL is received
    // as a file.
    if (item.stringText && (item.stringText->startsWith(u"https://"_s) || item.stringText->startsWith(u"http://"_s))
        && url && url->isValid() && isHttpURL(*url)) {
        log.info(u"#paste from a browser URL="_s + *item.urlText + u" -> "_s + url->toString());
        run.collect(*url);
        return ItemRead::taken;
    }
    return ItemRead::notTaken;
}

// The same URL test without the text, used as the last resort once inline data, links and promises
// did not fit.
ItemRead readWebURL(PasteRun &run, const PasteboardItem &item)
{
    const std::optional<QUrl> url = item.urlText ? std::optional<QUrl>(QUrl(*item.urlText)) : std::nullopt;
    if (!url || !url->isValid() || !isHttpURL(*url))
        return ItemRead::notTaken;
    log.info(u"#paste from generic URL="_s + *item.urlText + u" -> "_s + url->toString());
    run.collect(*url);
    return ItemRead::taken;
}

bool offersFilePromise(const PasteboardItem &item)
{
    const QStringList promiseTypes = filePromiseReadableTypes();
    return std::any_of(item.types.cbegin(), item.types.cend(),
                       [&promiseTypes](const QString &type) { return promiseTypes.contains(type); });
}

// The collected URLs, de-duplicated: into the existing document only the
// first, else all in one manual run.
void importCollected(PasteRun &run)
{
    if (run.collected.isEmpty())
        return;
    // The list keeps the order and the set remembers the keys; a set alone would lose which URL
    // came first.
    QList<QUrl> unique;
    QSet<QString> seen;
    for (const QUrl &url : std::as_const(run.collected)) {
        if (!seen.contains(dedupKey(url))) {
            seen.insert(dedupKey(url));
            unique.append(url);
        }
    }
    // unique holds at least one URL here, since collected was not empty and its first URL is never
    // a duplicate.
    if (run.existingObjectUID) {
        run.module->addImportURL(unique.first(), run.session, run.existingObjectUID);
        return;
    }
    run.session->isManualMode = true;
    run.module->addImportURLs(unique, run.session);
}

} // namespace

void PasteboardHelper::keepDragCopy(const QMimeData &pboard, const QString &name)
{
    // read() may be called with the kept copy itself. Replacing m_lastDrag would then free the
    // data the caller is still reading.
    if (name != u"drag"_s || &pboard == m_lastDrag.get())
        return;
    auto copy = std::make_unique<QMimeData>();
    const QStringList promiseTypes = filePromiseReadableTypes();
    for (const QString &format : pboard.formats()) {
        // In the direct-save protocol, asking for the XdndDirectSave0 data is itself the request
        // to write the file, so a plain copy must not fetch it.
        if (!promiseTypes.contains(format))
            copy->setData(format, pboard.data(format));
    }
    m_lastDrag = std::move(copy);
}

// Per item, in this order (the first that fits decides):
//   1 an existing local file (its URL beats inline data of the same item);
//   2 records of this application (ends the call: nothing when they come
//     from this very library instance);
//   3 GrandTotal records, 4 MoneyMoney transactions (each ends the call);
//   5-8 inline PDF, PNG, JPEG, TIFF (always new documents);
//   9 a file URL whose file does not exist (yet);
//  10 a web link given as text and URL; 11 file promises (ends the call);
//  12 a web URL; 13 nothing (warning).
// URLs are collected and imported together at the end, de-duplicated.
bool PasteboardHelper::read(const QMimeData &pboard, const std::shared_ptr<Library> &library,
                            const std::optional<QString> &existingObjectUID, bool duringDragOperation,
                            const QString &name)
{
    log.info(u"#paste Pasteboard: name="_s + name + u" types="_s + listText(pboard.formats()));
    // Done before the early returns below, so a drag is kept even when no module or item is found.
    keepDragCopy(pboard, name);
    PasteRun run;
    run.library = library;
    // A null library gives a null module, so the steps after this check can use run.library
    // without testing it.
    run.module = library ? importModuleOf(*library) : nullptr;
    if (!run.module) {
        log.warning(u"#paste No import module available"_s);
        return false;
    }
    const QList<PasteboardItem> items = pasteboardItems(pboard);
    if (items.isEmpty())
        return false;
    run.existingObjectUID = existingObjectUID;
    run.session = std::make_shared<MVImportSession>();
    run.session->via = u"paste"_s;
    run.session->isManualMode = true;

    for (const PasteboardItem &item : items) {
        log.info(u"#paste Pasteboard item: "_s + listText(item.types));
        const std::optional<QUrl> fileURL =
            item.fileURLText ? std::optional<QUrl>(QUrl(*item.fileURLText)) : std::nullopt;
        // Existence is checked on disk at this moment; a folder passes as well as a file.
        if (fileURL && fileURL->isValid() && fileURL->isLocalFile() && QFileInfo::exists(fileURL->toLocalFile())) {
            log.info(u"#paste prefer fileUrl over inline data -> "_s + fileURL->toString());
            run.collect(*fileURL);
            if (!existingObjectUID)
                run.showRecent = true;
            continue;
        }
        // Only the first item can carry record formats, so no URL has been collected when they end
        // the call. URL items after it are left unread.
        if (item.hasType(PasteboardType::documentV3)) {
            readOwnRecords(run, item);
            return run.finish(true);
        }
        // Placed after the own records, which do not ask for the recent imports; an import into an
        // existing document does not either.
        if (!existingObjectUID)
            run.showRecent = true;
        if (item.hasType(PasteboardType::grandTotalRecords)) {
            readGrandTotal(run, item);
            return run.finish(true);
        }
        if (item.hasType(PasteboardType::moneyMoney)) {
            readMoneyMoney(run, item);
            return run.finish(true);
        }
        // The order of the two calls matters: the link test runs only when no inline data was
        // taken.
        if (readInlineData(run, item) == ItemRead::taken || readLinkOrMissingFile(run, item, fileURL) == ItemRead::taken)
            continue;
        if (offersFilePromise(item)) {
            log.info(u"#paste from file promise (a mail client?)"_s);
            // The answer comes from the promise alone and does not wait for the files; they are
            // imported later through the same session.
            return run.finish(
                receivePromisedFiles(pboard, run.module, run.session, existingObjectUID, duringDragOperation));
        }
        if (readWebURL(run, item) == ItemRead::taken)
            continue;
        log.warning(u"#paste Unsupported pasteboard type(s): "_s + listText(item.types));
    }
    importCollected(run);
    return run.finish(run.result);
}

// --- File promises ----------------------------------------------------------------------

std::optional<QString> PasteboardHelper::destinationURL()
{
    if (!m_destinationComputed) {
        // Set before the attempt, so a failure is remembered too: later calls answer none without
        // trying again.
        m_destinationComputed = true;
        const QUrl temp = mxAppTempFolder();
        if (!temp.isEmpty()) {
            if (const std::optional<QUrl> made =
                    mxCreateFolderIfNotExists(QUrl::fromLocalFile(QDir(temp.toLocalFile()).filePath(u"Drops"_s))))
                m_destination = made->toLocalFile();
        }
    }
    return m_destination;
}

qint64 PasteboardHelper::nowMs() const
{
    return m_poll.now ? m_poll.now() : QDateTime::currentMSecsSinceEpoch();
}

bool PasteboardHelper::receivePromisedFiles(const QMimeData &pboard,
                                            const std::shared_ptr<LibraryImportModule> &importModule,
                                            const std::shared_ptr<MVImportSession> &session,
                                            const std::optional<QString> &existingObjectUID, bool duringDragOperation)
{
    std::optional<QString> destination;
    if (const std::optional<QString> drops = destinationURL()) {
        // Each drop gets a folder of its own, because the legacy path imports whatever files it
        // finds there. A shared folder would mix in files of earlier drops.
        const QString folder = QDir(*drops).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (QDir().mkpath(folder))
            destination = folder;
    }
    if (!destination) {
        log.warning(u"#paste Failed to create destination folder for promised files"_s);
        return false;
    }
    const MxFilePromiseStrategy strategy = filePromiseStrategy(pboard.formats(), duringDragOperation);
    log.info(u"#paste Receiving "_s + filePromiseStrategyName(strategy) + u" promise(s) into "_s + *destination);
    // Files may arrive long after the drop. The weak pointer does not keep the module alive for
    // them, and a file that comes after its end is ignored.
    const std::weak_ptr<LibraryImportModule> weakModule = importModule;
    const ImportFile importFile = [weakModule, session, existingObjectUID](const QUrl &file) {
        // Queuing on the application object moves the import to its thread, whichever thread
        // delivers the file, and into a later turn of the event loop.
        QMetaObject::invokeMethod(
            qApp,
            [weakModule, session, existingObjectUID, file] {
                if (const std::shared_ptr<LibraryImportModule> module = weakModule.lock())
                    module->addImportURL(file, session, existingObjectUID);
            },
            Qt::QueuedConnection);
    };
    switch (strategy) {
    case MxFilePromiseStrategy::unavailable:
        log.warning(u"#paste Modern promise outside a drag operation and no legacy flavor to fall back to"_s);
        log.userWarning(u"The dragged item could not be handed over. Please drop it on the Kelvara window, or save it as a file first."_s);
        return false;
    case MxFilePromiseStrategy::legacy:
        return receiveLegacyPromise(pboard, *destination, importFile);
    case MxFilePromiseStrategy::modern:
        return receiveModernPromises(pboard, *destination, importFile);
    }
    return false;
}

bool PasteboardHelper::receiveModernPromises(const QMimeData &pboard, const QString &destination,
                                             const ImportFile &importFile)
{
    // It holds its own copy of importFile, so it can still be called after this function has
    // returned.
    const auto delivered = [importFile](const QUrl &file, const std::optional<QString> &error) {
        const QString name = QFileInfo(file.toLocalFile()).fileName();
        if (error) {
            log.warning(u"#paste Promised file "_s + name + u" was not delivered: "_s + *error);
            log.userWarning(u"Could not receive the dragged file "_s + name + u": "_s + *error);
            return;
        }
        log.info(u"#paste Promised file delivered: "_s + file.toLocalFile());
        importFile(file);
    };
    // Without m_receivers the result is none, which is handled like data that yields no receiver.
    const std::optional<QList<bool>> taken =
        m_receivers ? m_receivers->receiveModern(pboard, destination, delivered) : std::nullopt;
    if (!taken || taken->isEmpty()) {
        log.warning(u"#paste Pasteboard announces file promises but yields no receiver: "_s + listText(pboard.formats()));
        return false;
    }
    // One accepted request is enough: true and false give true with one warning, false twice gives
    // false with two. Accepted means requested, not yet delivered.
    bool result = false;
    for (const bool went : *taken) {
        if (went) {
            result = true;
            continue;
        }
        log.warning(u"#paste Promise receiver refused the request, the drag session has probably ended"_s);
        log.userWarning(u"The dragged item could not be handed over. Please drop it on the Kelvara window, or save it as a file first."_s);
    }
    return result;
}

bool PasteboardHelper::receiveLegacyPromise(const QMimeData &pboard, const QString &destination,
                                            const ImportFile &importFile)
{
    const std::optional<QString> resolved = m_receivers ? m_receivers->resolveLegacy(pboard, destination) : std::nullopt;
    // Only none means the source was not reached. An empty answer is logged as nil and still leads
    // to polling, since the files are looked for in the folder and not at the answered path.
    if (!resolved) {
        log.warning(u"#paste Failed to reach the source of the legacy promise"_s);
        return false;
    }
    log.info(u"#paste Legacy promise resolved with: "_s + (resolved->isEmpty() ? u"nil"_s : *resolved));
    // The deadline is a point in time: started at 10000 with a span of 5000, polling ends at
    // 15000. The first look happens right here, so files already written need no timer.
    collectLegacyPromiseFiles(destination, nowMs() + m_poll.deadline.count(), importFile);
    return true;
}

// Looks into the folder once and, if it is empty, schedules itself again, so the event loop keeps
// running while the source writes. The first look that finds a file ends the polling.
void PasteboardHelper::collectLegacyPromiseFiles(const QString &folder, qint64 deadline, const ImportFile &importFile)
{
    QList<QUrl> files;
    for (const QUrl &file : mxListAllVisibleFiles(QUrl::fromLocalFile(folder))) {
        const QFileInfo info(file.toLocalFile());
        // Folders are passed over, so a subfolder alone does not count as a delivery and the
        // polling goes on.
        if (file.isLocalFile() && info.exists() && !info.isDir())
            files.append(file);
    }
    if (!files.isEmpty()) {
        QStringList names;
        for (const QUrl &file : std::as_const(files))
            names.append(QFileInfo(file.toLocalFile()).fileName());
        log.info(u"#paste Legacy promise delivered: "_s + listText(names));
        for (const QUrl &file : std::as_const(files))
            importFile(file);
        return;
    }
    // Tested after the look, so a last one still happens once the deadline is reached. With an
    // interval of 500 and a span of 1000, the looks fall at about 0, 500 and 1000.
    if (nowMs() < deadline) {
        // The lambda copies folder and importFile, whose references would not outlast this call.
        // With this as context, the timer does not fire once the helper is gone.
        QTimer::singleShot(m_poll.interval, this, [this, folder, deadline, importFile] {
            collectLegacyPromiseFiles(folder, deadline, importFile);
        });
        return;
    }
    // read() answered true long before this point, so the warning to the user is the only sign
    // that nothing came.
    log.warning(u"#paste Legacy promise sender did not write into "_s + folder);
    log.userWarning(u"The dragged item was not handed over by the source application. Please try again or save the file first."_s);
}

} // namespace kelvara
