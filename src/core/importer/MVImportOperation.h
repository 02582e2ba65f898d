#pragma once

#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/types/Result.h"
#include "core/importer/ImportError.h"
#include "core/importer/ImportOperationServices.h"
#include "core/payments/ProjectionPaymentCode.h"
#include "core/sync/DuplicateCache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvara {

class DocumentSchema;
class Library;
class MVPrivateManagedObjectContext;
struct MVImportSession;

// What the steps of one import find on the way (`ImportContext`).
struct ImportContext
{
    // The source is a remote URL (not a file URL).
    bool isRemoteURL = false;
    // False when the import goes into an existing document: found values are
    // then not written onto it.
    bool needsValuesFromFeatures = true;
    // The tags of the source file followed by those of its folder (the
    // extended attribute "user.xdg.tags", comma-separated).
    std::optional<QStringList> tagNames;
    // The comment of the source file ("user.xdg.comment").
    std::optional<QString> notes;
    // The feature script's result.
    std::optional<QVariantMap> features;
    // The PDF the text recognition made of the content, with the text
    // layers it drew: while the content's bytes are still these, its words
    // are taken from the layers instead of being read back one by one.
    std::optional<ImportOCR::RecognizedPDF> recognized;
    // A payment code found on the content.
    std::optional<ProjectionPaymentCode> paymentCode;
    // An e-invoice's values were written onto the document: they are exact,
    // so the values the feature script reads from the text do not replace
    // them.
    bool eInvoice = false;
};

// One import (`MVImportOperation`): turns one input (a file, a remote URL,
// or bytes with their type identifier) into one document of the open
// library, or brings new content into an existing document.
//
// A starter makes it with make(), fills the input fields and hands it to the
// library's import queue; the operation then works alone on the queue's
// thread: its own private context under the library's context, the fixed
// step sequence, and exactly one of three outcomes (success, error,
// cancellation) followed by the clean-up. The new document is saved twice:
// busy before any content is read, finished by the success outcome.
//
// Results reach the rest of the program on the main thread: the notification
// mx_didImportItem (sender the library, user info {"docUID": the uid,
// "session": the session as QVariant of std::shared_ptr<MVImportSession>}),
// then mx_shouldSelectDocumentByUID (user info {"uid"}) when the session
// selects; the error entry "<title, else the file name, else Unknown>:
// <message>" appended to the session's errorMessages; the session's
// importCount, counted on the operation's thread.
//
// Threads: the input fields are set before the operation is queued; from
// then on every field belongs to the operation's thread (the recognition
// steps read and write them from there). cancel() and outcome() may be
// called from any thread. Several operations may run side by side: each has
// its own context; the library's duplicate cache and stores are thread-safe.
class MVImportOperation final : public MxAsyncOperation
{
public:
    // How the operation ended, once it has finished.
    enum class Outcome {
        pending,   // not finished, or it never ran (cancelled before it began)
        skipped,   // no library, a closing library, or no context: nothing done
        succeeded, // the success outcome (also after a duplicate ended it)
        failed,    // the error outcome; errorMessage() says why
        cancelled, // the cancellation outcome
    };

    // `init(library:)`: an operation for `library` (held weakly), every
    // input empty. Without a library the warning and the error
    // "MVImportOperation: Library is nil".
    static Result<std::shared_ptr<MVImportOperation>> make(const std::shared_ptr<Library> &library,
                                                           std::shared_ptr<const ImportOperationServices> services = {});

    ~MVImportOperation() override;

    // --- Input (set before queueing) -------------------------------------------------

    // The document whose content the import replaces; none for a new one.
    std::optional<QString> objectUID;
    // The source: a file URL or a remote URL.
    std::optional<QUrl> url;
    // Bytes handed over directly, with their type identifier.
    std::optional<QByteArray> importData;
    std::optional<QString> importUTI;
    // A source address to record on a new document (the page of a PDF).
    std::optional<QString> sourceURLString;
    // The title of a new document.
    std::optional<QString> suggestedTitle;
    // The run; held strongly.
    std::shared_ptr<MVImportSession> importSession;

    // --- Working fields (the operation's thread) --------------------------------------

    // The normalised path of the local source file.
    std::optional<QString> assetOriginal;
    // The content as loaded, and its type identifier.
    std::optional<QByteArray> originalData;
    std::optional<QString> originalUTI;
    // The current content; after the content step the PDF of the document.
    std::optional<QByteArray> data;
    std::optional<QString> uti;
    ImportContext context;
    // The document, in privateMOC.
    DocumentSchema *doc = nullptr;
    std::shared_ptr<MVPrivateManagedObjectContext> privateMOC;

    // The library, while it exists.
    std::shared_ptr<Library> library() const { return m_library.lock(); }
    const ImportOperationServices &services() const { return *m_services; }

    // `utiConforms(to:)`: `uti` is set, names a known type, and that type
    // conforms to one of `identifiers` (unknown identifiers are skipped).
    bool utiConforms(const QStringList &identifiers) const;

    // The operation is cancelled, or its library is closing (a library that
    // has gone does not count).
    bool isCancelledOrClosing() const;

    // --- Outcome (any thread) ---------------------------------------------------------

    Outcome outcome() const;
    // The uid of the document the success outcome saved; none otherwise.
    std::optional<QString> importedDocumentUID() const;
    // The message of the error outcome; none otherwise.
    std::optional<QString> errorMessage() const;

    // The operation's name for log lines ("unknown" without one).
    QString logName() const;

protected:
    void mainAsync() override;

private:
    MVImportOperation(std::weak_ptr<Library> library, std::shared_ptr<const ImportOperationServices> services);

    // `performImportSteps()`; the duplicate tests end it early without error.
    Result<void> performImportSteps();
    Result<void> checkCancellation() const;

    // The outcomes and the clean-up.
    void handleSuccessfulImport();
    void handleImportError(const Error &error);
    void handleCancellation();
    void cleanupImport();
    void setOutcome(Outcome outcome, std::optional<QString> uid = {}, std::optional<QString> message = {});

    // Document and assets (ImportDocumentSteps.cpp).
    Result<void> loadExistingDocument();
    void takeImportData();
    Result<void> createDocument();
    // What the import brings in, as the user named it: the suggested title,
    // else the source file's path or the link, else the document's title.
    QString importedName() const;
    Result<void> finishDocument();
    Result<void> storeAssets();

    // Loading (ImportLoading.cpp).
    Result<void> prepareDataFromURL();
    Result<void> processRemoteContent();
    Result<void> processRemoteAddress();
    Result<void> loadDataFromURL(const QUrl &url, const QString &type);
    Result<void> processLocalContent();
    Result<void> loadLocalFileData(const QString &path);
    // A watched folder's file: read only when it is no link.
    bool isFromWatchedFolder() const;
    Result<void> convertHTMLData();
    Result<void> processPDFContent();
    // Fails with unreadablePDF when QtPdf or qpdf cannot open `data`.
    Result<void> checkPDFIsReadable() const;
    Result<void> convertHTMLToPDF(const HtmlSource &source);
    void removeSidecarBorderIfNeeded();

    // Conversion (ImportConversion.cpp).
    Result<void> processImageContent();
    Result<void> processEmailContent();

    // Duplicates (ImportDuplicates.cpp); true: end the import now.
    Result<bool> handleDuplicateIfNeeded();
    bool isDuplicate();
    bool handlePostExtractionDuplicateIfNeeded();
    bool isPostExtractionDuplicate();
    bool applyDuplicateMark(const QString &uid, bool lateTest);
    bool askImportDuplicate();
    void releaseDuplicateReservations();

    // The trash of the source file (ImportTrash.cpp).
    void trashSourceFileIfNeeded();

    const std::weak_ptr<Library> m_library;
    const std::shared_ptr<const ImportOperationServices> m_services;
    // The source file's path as given, symbolic links not resolved: the item
    // the trash step moves (a link, never its target).
    std::optional<QString> m_sourcePath;
    // Keys the duplicate tests reserved; handed back unless the import stored
    // its content.
    std::vector<DuplicateReservation> m_reservations;
    bool m_assetsStored = false;
    // The uid of the document this operation created, listed among the
    // library's unfinished imports from its first save until its final
    // state (finished or removed) has reached the library's store.
    std::optional<QString> m_createdUID;
    // The library's close cut the import short: the created document stays
    // listed for the next load to remove.
    bool m_leftForNextLoad = false;

    mutable std::mutex m_outcomeLock;
    Outcome m_outcome = Outcome::pending;      // guarded by m_outcomeLock
    std::optional<QString> m_importedUID;       // guarded by m_outcomeLock
    std::optional<QString> m_errorMessage;      // guarded by m_outcomeLock
};

} // namespace kelvara
