/*
 * Takes what is to be imported (bytes, URLs, folders or JSON) and turns it into operations on the
 * module's queue. Lists of URLs are filtered into candidates first, and each candidate then goes
 * through addImportURL(), which walks folders, reads local JSON on the spot and queues the rest as
 * import operations. JSON is split into records, each with a block of its own that writes a
 * document in a private context. A run's session travels along and collects the error entries, and
 * a completion operation that depends on the queued work is added last.
 */
#include "core/importer/MVImport.h"

#include "core/foundation/files/PackageDetection.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/URLTypeOperations.h"
#include "core/importer/ImportError.h"
#include "core/importer/ImportFileFilter.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"

#include <QFile>
#include <QFileInfo>

namespace kelvara {

namespace {

QString urlListText(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString());
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The name an error entry shows for a file that never became a document.
QString entryName(const QUrl &url)
{
    // A URL that ends in a slash has no file name, so its entry shows the whole URL.
    const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
    return name.isEmpty() ? url.toString() : name;
}

// Entries are appended on the main thread (the operations hop there too).
void addErrorEntry(const LibraryImportModule::Session &session, const QUrl &url, const QString &message)
{
    if (session)
        session->errorMessages.append(entryName(url) + QStringLiteral(": ") + message);
}

// Either sign is enough: a file named DATA.JSON passes by its suffix even when its content type is
// not recognised as JSON.
bool isJSONFile(const QUrl &url)
{
    return mxContentType(url).conforms(UTType::importJSON())
           || url.fileName().endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

} // namespace

// The common end of the URL and data starters. With no library, no factory, or a factory that
// returns null, the request is logged and dropped; the caller is not told, and the session gets no
// error entry.
void MVImport::queueOperation(const ImportRequest &request)
{
    const std::shared_ptr<Library> owner = library();
    const QString shown = request.url ? request.url->toString() : QString();
    std::shared_ptr<MxAsyncOperation> operation;
    if (owner && m_services.makeOperation)
        operation = m_services.makeOperation(owner, request);
    if (!operation) {
        log.warning(request.url ? QStringLiteral("Failed to create import operation for URL ") + shown
                                : QStringLiteral("Failed to create import operation"));
        return;
    }
    log.info(QStringLiteral("#import Queued ") + request.name + u' '
             + (request.url ? shown
                            : request.importUTI.value_or(QString()) + u' '
                                  + QString::number(request.importData ? request.importData->size() : 0)
                                  + QStringLiteral(" bytes")));
    m_queue->addOperation(std::move(operation));
}

// Data without a session counts as started by the user, hence the manual mode.
void MVImport::addImport(const QByteArray &data, const QString &uti)
{
    auto session = std::make_shared<MVImportSession>();
    session->isManualMode = true;
    addImportData(data, uti, session, std::nullopt);
}

void MVImport::addImportData(const QByteArray &data, const QString &uti, const Session &session,
                             const std::optional<QString> &existingObjectUID)
{
    if (data.isEmpty()) {
        log.warning(QStringLiteral("No data to import"));
        return;
    }
    if (!library()) {
        log.warning(QStringLiteral("No library set for import"));
        return;
    }
    ImportRequest request;
    request.name = QStringLiteral("import.data");
    request.session = session;
    request.importData = data;
    request.importUTI = uti;
    // A set uid directs the content at a document that exists already; an empty optional leaves
    // the operation without a target.
    request.objectUID = existingObjectUID;
    queueOperation(request);
}

// Queues the URL as it is: unlike addImportURL() it neither walks a folder nor reads JSON, but it
// carries the source URL and a suggested title along.
void MVImport::addImportItem(const QUrl &url, const Session &session, const std::optional<QString> &sourceURLString,
                             const std::optional<QString> &suggestedTitle)
{
    if (!library()) {
        log.warning(QStringLiteral("Invalid import from URL ") + url.toString());
        return;
    }
    ImportRequest request;
    request.name = QStringLiteral("import.url");
    request.session = session;
    request.url = url;
    request.sourceURLString = sourceURLString;
    request.suggestedTitle = suggestedTitle;
    queueOperation(request);
}

// Chooses between three ways. A local folder is walked and each file comes back through this
// method, a local JSON file is read here and split into records, and everything else becomes an
// import operation. `existingObjectUID` has an effect only in the last case.
void MVImport::addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &existingObjectUID)
{
    if (url.isEmpty()) {
        log.warning(QStringLiteral("Invalid import from nil URL"));
        return;
    }
    if (!library()) {
        log.warning(QStringLiteral("Invalid import from URL ") + url.toString());
        return;
    }
    // A remote URL gives an empty file info, so the folder test below cannot hit a local path by
    // accident.
    const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
    if (url.isLocalFile() && info.isDir()) {
        // A linked folder is not walked (see the candidate filter).
        if (info.isSymLink() || mxIsInsidePackage(url))
            return;
        // The target uid is not passed on, as otherwise all files of the folder would aim at the
        // same document.
        for (const QUrl &file : mxListAllVisibleFiles(url))
            addImportURL(file, session, std::nullopt);
        return;
    }
    // Remote JSON also takes this way, since the reading below works on a local path.
    if (!url.isLocalFile() || !isJSONFile(url)) {
        ImportRequest request;
        request.name = QStringLiteral("import.url");
        request.session = session;
        request.url = url;
        request.objectUID = existingObjectUID;
        queueOperation(request);
        return;
    }
    // Document JSON: never from a watched folder.
    if (session && session->sourceID)
        return;
    QFile file(url.toLocalFile());
    // The size is checked before readAll(), so that an oversized file is not loaded into memory.
    // Whether the file is open afterwards tells the two failures apart: open means too large,
    // closed means that opening failed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumImportFileSize) {
        const QString error = file.isOpen() ? ImportError(ImportError::Kind::fileTooLarge).description()
                                            : file.errorString();
        log.warning(QStringLiteral("Failed to read JSON file at ") + url.toString() + QStringLiteral(", error: ")
                    + error);
        if (session && session->isManualMode)
            addErrorEntry(session, url, error);
        return;
    }
    const Result<QVariant> json = JsonReader().read(file.readAll());
    if (!json) {
        // Skipped; a file the user chose still shows up in the run's report.
        log.warning(QStringLiteral("#import Failed to parse JSON file at ") + url.toString() + QStringLiteral(": ")
                    + json.error().message);
        if (session && session->isManualMode)
            addErrorEntry(session, url, ImportError(ImportError::Kind::unexpectedContentType).description());
        return;
    }
    // The file's own URL goes along as the base URL of its records.
    addImportWithJson(json.value(), session ? session : std::make_shared<MVImportSession>(),
                      QStringLiteral("json-file"), url);
}

// A list is taken apart by recursion, so nested lists work too, and each map becomes one queued
// record. Other values, such as a bare string or number, are logged and skipped.
void MVImport::addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &via,
                                 const std::optional<QUrl> &baseURL)
{
    // Made once at the top and passed down, so that the elements of a list share one session when
    // the caller gave none.
    const Session run = session ? session : std::make_shared<MVImportSession>();
    if (json.typeId() == QMetaType::QVariantList) {
        // An explicit marker wins over the session's. With neither, it stays unset and
        // queueJSONRecord() chooses its own default.
        std::optional<QString> marker = via;
        if (!marker && !run->via.isEmpty())
            marker = run->via;
        for (const QVariant &element : json.toList())
            addImportWithJson(element, run, marker, baseURL);
        return;
    }
    if (json.typeId() == QMetaType::QVariantMap) {
        queueJSONRecord(json.toMap(), run, via, baseURL);
        return;
    }
    log.warning(QStringLiteral("Unexpected JSON object to import ") + json.toString());
}

// Queues the writing of one record. The block finds or creates the document in a private context,
// lets `fill` write the values, saves, and then has the exchange rate updated on the library's
// thread.
void MVImport::queueJSONRecord(const QVariantMap &record, const Session &session, const std::optional<QString> &via,
                               const std::optional<QUrl> &baseURL)
{
    const QVariant idValue = record.value(QStringLiteral("id"));
    // Only a text counts as an id: "42" is looked up, while the number 42 is treated as no id, and
    // a new document is made that keeps the uid it was created with.
    const std::optional<QString> uid =
        idValue.typeId() == QMetaType::QString ? std::optional<QString>(idValue.toString()) : std::nullopt;
    // Day and marker are taken from the session now, so the block works on copies and does not
    // touch the session from the queue's thread.
    const qint64 group = mxDayNumber(session->date, Calendar::current());
    const QString sessionVia = session->via;
    auto body = [weak = std::weak_ptr<Shared>(m_shared), library = m_library, fill = m_services.fillFromJSON,
                 updateRate = m_services.updateExchangeRate, uid, via, sessionVia, group, record, baseURL] {
        const std::shared_ptr<Library> owner = library.lock();
        // The block keeps neither the module nor the library alive while it waits; when either is
        // gone or the library is closing, the record is dropped.
        if (weak.expired() || !owner || owner->isClosing())
            return;
        const std::shared_ptr<Context> moc = owner->moc();
        if (!moc)
            return;
        const std::shared_ptr<MVPrivateManagedObjectContext> privateMOC = moc->mxCreatePrivateManagedObjectContext();
        std::optional<QString> savedUID;
        privateMOC->performAndWait([&] {
            DocumentSchema *document = nullptr;
            bool isDuplicate = false;
            if (uid) {
                // The lookup also returns records that are marked as deleted. Such a document is
                // revived and filled like a new one, whereas a live one is passed to `fill` as a
                // duplicate.
                if (auto *existing = dynamic_cast<DocumentSchema *>(BaseSchema::mxGetAnyRecord(privateMOC.get(), uid))) {
                    document = existing;
                    if (existing->mxIsDeleted()) {
                        existing->setMxIsDeleted(false);
                        existing->setStatusCode(0);
                    } else {
                        isDuplicate = true;
                    }
                }
            }
            if (!document) {
                document = createDocument(privateMOC.get());
                if (!document)
                    return;
                if (uid) {
                    document->setUid(*uid);
                    // For example, a record from a JSON file gets "json-file"; one without a
                    // marker gets the session's, or "json" when that is empty as well.
                    document->setVia(via ? *via : (!sessionVia.isEmpty() ? sessionVia : QStringLiteral("json")));
                }
            }
            document->setImportGroupDate(group);
            if (fill)
                fill(*document, record, isDuplicate, baseURL);
            // Stays unset when no document could be created, which skips the rate update below.
            savedUID = document->uid();
        });
        privateMOC->mxSaveToParent();
        privateMOC->mxDisconnectFromParent();
        if (!savedUID || owner->isClosing() || !updateRate)
            return;
        // The update runs after the save, on the main context's copy of the document, because the
        // private context has been disconnected by then. The library may close before the queued
        // call arrives, so it is checked again.
        QMetaObject::invokeMethod(
            owner.get(),
            [library, updateRate, savedUID] {
                const std::shared_ptr<Library> live = library.lock();
                if (!live || live->isClosing())
                    return;
                const std::shared_ptr<Context> main = live->moc();
                if (!main)
                    return;
                if (DocumentSchema *document = DocumentSchema::mxGetRecord(main.get(), savedUID))
                    updateRate(*document);
            },
            Qt::QueuedConnection);
    };
    m_queue->addOperation(std::make_shared<BlockOperation>(std::move(body), QStringLiteral("import.json")));
}

// Starts a whole run: sort out libraries, make sure there is a session, collect the candidates,
// queue each of them, then queue the completion.
void MVImport::addImportURLs(const QList<QUrl> &urls, const Session &given)
{
    if (!library() || urls.isEmpty()) {
        log.warning(QStringLiteral("Invalid import files ") + urlListText(urls));
        return;
    }
    // The first library in the list takes over the call. One library among three PDFs is opened,
    // if there is a handler for it, and none of the PDFs is imported.
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && isLibraryURL(url)) {
            if (m_services.openLibrary)
                m_services.openLibrary(url);
            else
                log.info(QStringLiteral("#import Library handed over for import, not opened: ") + url.toString());
            return;
        }
    }
    Session session = given;
    if (!session) {
        session = std::make_shared<MVImportSession>();
        session->isManualMode = true;
    }
    // A session with a source ID comes from a watched folder: it leaves the user's selection
    // alone, and its folders are not offered for watching again.
    if (!session->sourceID)
        selectRecentImports();
    const ImportCandidates found = importCandidates(urls, [this, &session](const QUrl &folder) {
        if (!session->sourceID && m_services.offerToWatchFolder)
            m_services.offerToWatchFolder(folder);
    });
    // In a run the user started, what was given and is not there is said in
    // the report instead of vanishing.
    if (session->isManualMode) {
        for (const QUrl &missing : found.missing)
            addErrorEntry(session, missing, ImportError(ImportError::Kind::dataMissing).description());
    }
    // A manual run in which every item was missing has no files but does have error entries. It
    // goes on, so that its completion operation is still queued.
    if (found.files.isEmpty() && session->errorMessages.isEmpty()) {
        log.debug(QStringLiteral("No valid candidates found for import"));
        return;
    }
    const QList<QUrl> ordered = orderPDFsFirst(found.files);
    log.debug(QStringLiteral("Candidates for import: ") + urlListText(ordered));
    session->completionOperation = makeImportCompletionOperation(session);
    for (const QUrl &candidate : ordered)
        addImportURL(candidate, session, std::nullopt);
    // Taken out of the session and queued only after all candidates, because the dependencies are
    // those operations that are in the queue at this moment. That includes work of other runs, but
    // not their completions, so one completion does not wait for another.
    if (const std::shared_ptr<MxAsyncOperation> completion = std::exchange(session->completionOperation, nullptr)) {
        for (const std::shared_ptr<MxAsyncOperation> &operation : m_queue->operations()) {
            if (operation != completion && operation->name() != QLatin1String("import.completion"))
                completion->addDependency(operation);
        }
        m_queue->addOperation(completion);
    }
}

} // namespace kelvara
