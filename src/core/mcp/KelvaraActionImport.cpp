// The import operations of KelvaraActionServices: a new document from a
// file, or a new file for an existing document, through the library's
// import module and its queue.

#include "core/mcp/KelvaraActionServices.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/UTType.h"
#include "core/importer/ImportContentTypes.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace kelvara {

namespace {

// The type a file name's extension names as a kind of data; the generic
// data type when it names none.
UTType dataTypeForName(const QString &name)
{
    // A name without an extension gives an empty one. A type that is known but is no kind of data
    // also ends as the generic type, so callers get a type in every case.
    const QString extension = mxPathExtension(name).value_or(QString());
    if (const std::optional<UTType> type = UTType::fromFilenameExtension(extension);
        type && type->conforms(UTType::data()))
        return *type;
    return UTType::data();
}

bool isImportable(const UTType &type)
{
    // Conformance is tested and not equality, so a type passes when it is a special kind of a
    // listed one. A listed identifier that names no type is passed over.
    for (const QString &identifier : supportedImportTypes()) {
        if (const std::optional<UTType> importable = UTType::fromIdentifier(identifier);
            importable && type.conforms(*importable))
            return true;
    }
    return false;
}

// The answer for an import that is still running when the wait ends. The uid is known for a
// replaced file and missing for a new document.
ReceiptImportResultDTO processing(const std::optional<QString> &uid)
{
    return ReceiptImportResultDTO{QStringLiteral("processing"), uid, std::nullopt,
                                  {KelvaraActionServices::kProcessingMessage}};
}

// Runs `work` on the main thread after everything queued there so far: what
// an import posted to the main thread before it finished has run by then.
void afterMainQueue(std::function<void()> work)
{
    // The queued connection is what gives the order: even when called on the main thread, the work
    // is posted behind the events already waiting and does not run at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The library after a wait, with its context: still the current one and
// ready, else libraryNotReady (it closed, or another one took its place
// meanwhile).
Result<KelvaraActionServices::LibraryContext> libraryAfterWait(const std::weak_ptr<Library> &before)
{
    Result<KelvaraActionServices::LibraryContext> current = KelvaraActionServices::requireLibraryContext();
    // When the earlier library is gone, lock() gives null, which never equals the current library,
    // so this case is covered by the same comparison.
    if (!current || current.value().library != before.lock())
        return KelvaraServiceError::libraryNotReady();
    return current;
}

// The library with its context and import module, before anything is queued.
struct ImportTarget
{
    // Holding all three as shared pointers keeps them alive while the checks run and the file is
    // handed over. The wait that follows carries a weak pointer to the library instead.
    std::shared_ptr<Library> library;
    std::shared_ptr<Context> moc;
    std::shared_ptr<LibraryImportModule> importer;
};

Result<ImportTarget> importTarget()
{
    Result<std::shared_ptr<Library>> library = KelvaraActionServices::requireLibrary();
    if (!library)
        return library.error();
    ImportTarget target{library.value(), library.value()->moc(), importModuleOf(*library.value())};
    // The library can be ready and still give no import module, so both pointers are tested here
    // and the callers may use them without a check.
    if (!target.moc || !target.importer)
        return KelvaraServiceError::libraryNotReady();
    return target;
}

// Answers `result` once what the import saved is in the package's
// transaction files, else the error that says it is not.
void answerWhenWritten(const std::shared_ptr<Library> &library, const ReceiptImportResultDTO &result,
                       const KelvaraActionServices::ImportDone &done)
{
    // The result is captured by value, since the write is answered after finishImport() or
    // finishReplace() has returned.
    KelvaraActionServices::whenWritten(library, [result, done](Result<void> written) {
        if (!written)
            return done(written.error());
        done(result);
    });
}

// Ends an import on the main thread with one of three outcomes: an error, "duplicate" when nothing
// new came in, or "imported". The properties are applied before the save, and the answer waits
// until the save is written.
void finishImport(const std::shared_ptr<MVImportSession> &session, const std::optional<ReceiptWriteProps> &properties,
                  const std::weak_ptr<Library> &before, const KelvaraActionServices::ImportDone &done)
{
    Result<KelvaraActionServices::LibraryContext> current = libraryAfterWait(before);
    if (!current)
        return done(current.error());
    const auto &[library, moc] = current.value();

    // The documents of this session, not those of an import beside it.
    DocumentSchema *document = nullptr;
    // Takes the first uid that leads to a record. When none does, `document` stays null and the
    // answer goes out without a uid and a summary.
    for (const QString &uid : session->importedUIDs()) {
        if ((document = DocumentSchema::mxGetRecord(moc.get(), uid)))
            break;
    }
    // Nothing was counted as imported. Messages then mean a failure; without messages the file was
    // already in the library. The properties are not applied to the document found in that case.
    if (session->importCount.load() < 1) {
        library->saveDocument();
        if (!session->errorMessages.isEmpty())
            return done(KelvaraServiceError::importFailed(session->errorMessages));
        ReceiptImportResultDTO result{QStringLiteral("duplicate"), std::nullopt, std::nullopt,
                                      {KelvaraActionServices::kDuplicateMessage}};
        if (document) {
            result.uid = document->uid();
            result.receipt = KelvaraActionServices::makeSummary(*document);
        }
        return answerWhenWritten(library, result, done);
    }
    // Runs before saveDocument(), so that the properties go out with the same save and the summary
    // below already shows them.
    if (document && properties && !properties->isEmpty()) {
        // The imported document stays as the pipeline stored it.
        if (Result<void> applied = KelvaraActionServices::applyWriteProps(*properties, *document, *moc, true);
            !applied)
            return done(applied.error());
    }
    library->saveDocument();
    // Messages gathered by the session go along with a success too, so an import that worked can
    // still report something.
    ReceiptImportResultDTO result{QStringLiteral("imported"), std::nullopt, std::nullopt, session->errorMessages};
    if (document) {
        result.uid = document->uid();
        result.receipt = KelvaraActionServices::makeSummary(*document);
    }
    answerWhenWritten(library, result, done);
}

// Ends a replacement. Unlike finishImport() it knows no duplicate: a count of 0 is a failure here,
// with or without messages.
void finishReplace(const QString &uid, const std::shared_ptr<MVImportSession> &session,
                   const std::weak_ptr<Library> &before, const KelvaraActionServices::ImportDone &done)
{
    Result<KelvaraActionServices::LibraryContext> current = libraryAfterWait(before);
    if (!current)
        return done(current.error());
    const auto &[library, moc] = current.value();
    if (session->importCount.load() == 0) {
        // The importer gave no reason, so a general message takes the place of an empty list.
        if (session->errorMessages.isEmpty())
            return done(KelvaraServiceError::importFailed({KelvaraActionServices::kNotProcessedMessage}));
        return done(KelvaraServiceError::importFailed(session->errorMessages));
    }
    library->saveDocument();
    ReceiptImportResultDTO result{QStringLiteral("replaced"), uid, std::nullopt, session->errorMessages};
    // The record is looked up anew by its uid, as no record pointer is carried across the wait.
    // When it is gone by now, the answer still says "replaced" but has no summary.
    if (DocumentSchema *document = DocumentSchema::mxGetRecord(moc.get(), uid))
        result.receipt = KelvaraActionServices::makeSummary(*document);
    answerWhenWritten(library, result, done);
}

} // namespace

// Checks the file and hands it to the importer. Success means that the file was taken, not that it
// was imported: the outcome is collected in `session` and read after the queue has been waited
// for. An `existingUID` makes it a new file for that document. When both data and a path are
// given, the data is used and the path ignored.
Result<void> KelvaraActionServices::startImport(const ImportFile &file, const std::shared_ptr<MVImportSession> &session,
                                                const std::optional<QString> &existingUID,
                                                LibraryImportModule &importer)
{
    if (file.fileData) {
        if (!file.filename || file.filename->isEmpty())
            return KelvaraServiceError::invalidValue(
                QStringLiteral("filename"), QStringLiteral("A filename is required with 'data' to determine the file type."));
        // A file of exactly kMaxFileBytes passes; one byte more is refused. This comes before the
        // type test, so a large file of an unknown type is reported as too large.
        if (file.fileData->size() > kMaxFileBytes)
            return KelvaraServiceError::dataTooLarge(file.fileData->size(), kMaxFileBytes);
        const UTType type = dataTypeForName(*file.filename);
        if (!isImportable(type))
            return KelvaraServiceError::unsupportedFileType(*file.filename);
        importer.addImportData(*file.fileData, type.identifier(), session, existingUID);
        return {};
    }
    if (file.filePath) {
        const QFileInfo info(*file.filePath);
        if (file.filePath->isEmpty() || !info.exists() || !info.isReadable())
            return KelvaraServiceError::fileNotReadable(*file.filePath);
        if (!isImportable(dataTypeForName(info.fileName())))
            return KelvaraServiceError::unsupportedFileType(info.fileName());
        // The path is made absolute now, since a relative one would depend on the working
        // directory at the time it is read.
        importer.addImportURL(QUrl::fromLocalFile(info.absoluteFilePath()), session, existingUID);
        return {};
    }
    return KelvaraServiceError::invalidValue(QStringLiteral("file_path"),
                                             QStringLiteral("Provide either 'file_path' or 'data'."));
}

// Calls `done` on the main thread with true once the operations now in the queue are through, or
// with false when the timeout comes first. It does not block: an empty operation that depends on
// the queued ones marks the end. Operations added later are not waited for.
void KelvaraActionServices::waitForQueue(OperationQueue &queue, std::chrono::milliseconds timeout,
                                         std::function<void(bool)> done)
{
    // The first of the two to arrive on the main thread answers; the other
    // finds the race settled. The timer is the application's child, so it
    // is destroyed on the main thread whichever side holds the race last.
    struct Race
    {
        bool settled = false; // main thread only
        std::function<void(bool)> done;
        QPointer<QTimer> timer;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    const auto settle = [](const std::shared_ptr<Race> &state, bool finished) {
        // Both sides run on the main thread, one after the other, so a plain bool is enough to
        // keep the answer from being given twice.
        if (state->settled)
            return;
        state->settled = true;
        if (state->timer) {
            // deleteLater() is needed because this can run inside the timer's own timeout signal,
            // where deleting the sender at once would pull it away under the running call.
            state->timer->stop();
            state->timer->deleteLater();
        }
        // Moved out of the race, so that what the callback captured is released after the answer
        // even if the other side still holds the race.
        std::function<void(bool)> answer = std::move(state->done);
        answer(finished);
    };

    // A QTimer must have the thread of its parent and be started there, so this function has to be
    // called on the main thread.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    // The connection below holds the race, and the race points back to the timer without owning
    // it, so there is no cycle. The QPointer turns null if the application destroys the timer
    // first.
    race->timer = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [race, settle] { settle(race, false); });

    auto wait = std::make_shared<BlockOperation>([] {}, QStringLiteral("import.mcpWait"));
    for (const std::shared_ptr<MxAsyncOperation> &queued : queue.operations())
        wait->addDependency(queued);
    // Set before the operation is queued, since with no dependencies it may finish at once. The
    // block may run on another thread, so the race is touched only after the hop to the main
    // queue.
    wait->setCompletionBlock([race, settle] {
        afterMainQueue([race, settle] { settle(race, true); });
    });
    timer->start(timeout);
    queue.addOperation(wait);
}

// Errors found before the file is queued are answered within this call; later ones arrive from the
// main thread's event loop. A caller must therefore be ready for `done` to run before this
// function returns.
void KelvaraActionServices::importReceipt(const ImportFile &file, const std::optional<ReceiptWriteProps> &properties,
                                          ImportDone done, std::chrono::milliseconds timeout)
{
    Result<ImportTarget> target = importTarget();
    if (!target)
        return done(target.error());
    auto session = std::make_shared<MVImportSession>();
    session->via = QStringLiteral("mcp");
    session->userNotify = false;
    if (Result<void> started = startImport(file, session, std::nullopt, *target.value().importer); !started)
        return done(started.error());
    // Weak, so that a pending import does not keep a closed library alive. libraryAfterWait()
    // compares it with the library that is current by then.
    const std::weak_ptr<Library> before = target.value().library;
    waitForQueue(target.value().importer->importQueue(), timeout,
                 [session, properties, before, done](bool finished) {
                     // The timeout ends the wait and not the import, which stays in the queue. No
                     // uid can be given, as the new document is not known yet.
                     if (!finished)
                         return done(processing(std::nullopt));
                     // One more turn of the main queue, so that work posted by what ran just
                     // before this answer is done when finishImport() looks for the documents.
                     afterMainQueue([session, properties, before, done] {
                         finishImport(session, properties, before, done);
                     });
                 });
}

void KelvaraActionServices::replaceReceiptFile(const QString &uid, const ImportFile &file, const QString &via,
                                               const std::optional<QStringList> &restrictToUIDs,
                                               std::chrono::milliseconds timeout, ImportDone done)
{
    Result<ImportTarget> target = importTarget();
    if (!target)
        return done(target.error());
    // Tested before the lookup, so a uid outside the list gets the same answer whether or not such
    // a document exists.
    if (restrictToUIDs && !restrictToUIDs->contains(uid))
        return done(KelvaraServiceError::notInScope(uid));
    DocumentSchema *document = DocumentSchema::mxGetRecord(target.value().moc.get(), uid);
    // These checks come before startImport(), so a deleted or locked document has nothing queued
    // for it.
    if (!document || document->mxIsDeleted())
        return done(KelvaraServiceError::notFound(uid));
    if (mxIsLocked(*document))
        return done(KelvaraServiceError::locked(uid));
    // Here the session takes its `via` from the caller and is marked as unattended, where
    // importReceipt() uses a fixed `via` and leaves that mark alone.
    auto session = std::make_shared<MVImportSession>();
    session->via = via;
    session->userNotify = false;
    session->isUnattended = true;
    if (Result<void> started = startImport(file, session, uid, *target.value().importer); !started)
        return done(started.error());
    const std::weak_ptr<Library> before = target.value().library;
    waitForQueue(target.value().importer->importQueue(), timeout, [uid, session, before, done](bool finished) {
        if (!finished)
            return done(processing(uid));
        afterMainQueue([uid, session, before, done] { finishReplace(uid, session, before, done); });
    });
}

} // namespace kelvara
