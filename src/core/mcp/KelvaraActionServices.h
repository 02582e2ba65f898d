#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"
#include "core/mcp/KelvaraServiceError.h"
#include "core/mcp/McpRecords.h"
#include "core/mcp/MetadataKinds.h"
#include "core/model/Predicate.h"
#include "core/model/Record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class Context;
class DocumentSchema;
struct DocumentAmounts;
class BaseSchema;
class Library;
class LibraryImportModule;
class LibraryReader;
class OperationQueue;
struct MVImportSession;

// A change of one optional value: give it this value, or remove it. A write
// record's field of this type is itself optional: absent leaves the value.
template<typename T>
struct FieldChange
{
    enum class Kind { set, clear };

    static FieldChange set(T value) { return FieldChange{Kind::set, std::move(value)}; }
    static FieldChange clear() { return FieldChange{Kind::clear, T()}; }

    bool isSet() const { return kind == Kind::set; }
    // The value to give, or nothing for a clear.
    std::optional<T> value() const { return isSet() ? std::optional<T>(m_value) : std::nullopt; }

    Kind kind = Kind::clear;
    T m_value{};
};

// What a create, an update or an import's properties change on a document;
// every field optional, applied in a fixed order (applyWriteProps).
struct ReceiptWriteProps
{
    std::optional<FieldChange<QString>> title;
    std::optional<FieldChange<QString>> reference;
    std::optional<FieldChange<QString>> notes;
    std::optional<FieldChange<QDateTime>> date;
    std::optional<FieldChange<QDateTime>> paymentDate;
    std::optional<FieldChange<QString>> gross; // decimal text
    std::optional<FieldChange<QString>> tax;   // decimal text
    std::optional<QString> currency;
    std::optional<bool> credit;
    std::optional<bool> marked;
    std::optional<bool> confirmed;
    std::optional<bool> isDocument;
    std::optional<bool> trashed;
    std::optional<FieldChange<QString>> iban;
    std::optional<FieldChange<QString>> category; // a category's title
    std::optional<FieldChange<QString>> contact;  // a contact's title
    std::optional<QStringList> tags;              // tag titles: the whole list

    bool isEmpty() const;
};

// What a create or update changes on a category, contact or tag. All but
// title, archived and notes are contact fields.
struct MetadataWriteProps
{
    std::optional<QString> title;
    std::optional<bool> archived;
    std::optional<FieldChange<QString>> notes;
    std::optional<FieldChange<QString>> address;
    std::optional<FieldChange<QString>> email;
    std::optional<FieldChange<QString>> phone;
    std::optional<FieldChange<QString>> website;
    std::optional<FieldChange<QString>> iban;
    std::optional<FieldChange<QString>> accountHolder;
    std::optional<FieldChange<QString>> vatId;
    std::optional<FieldChange<QString>> country;

    bool hasContactFields() const;
};

// The filters of a search, in the order they are applied.
struct ReceiptSearchQuery
{
    std::optional<QString> query; // the document list's search language
    std::optional<QDateTime> dateFrom; // inclusive, as a day
    std::optional<QDateTime> dateTo;   // inclusive, as a day
    bool usePaymentDate = false;       // the dates and the order use the payment date
    std::optional<bool> paid;
    std::optional<bool> credit;
    std::optional<bool> document;
    std::optional<bool> confirmed;
    std::optional<bool> marked;
    int limit = 20; // 1-100 items; below 1 only the count and the totals
    int offset = 0; // below 0 counts as 0
    std::optional<QStringList> restrictToUIDs;
};

// A file to import: a path, or bytes with a file name (the bytes win).
struct ImportFile
{
    std::optional<QString> filePath;
    std::optional<QByteArray> fileData;
    std::optional<QString> filename;
};

// What an AI assistant may do with the open library: search, read, create,
// update, import and replace files. A namespace of operations over the
// current library (CurrentLibrarySlot); it keeps nothing between calls.
// Every operation takes the library anew, fails with KelvaraServiceError's
// errors (their messages are the assistant's texts) and saves what it
// changed at once. A caller answers a change as done only after
// whenWritten(): the import operations do so themselves.
//
// Threads: the reading operations (search, details, file, metadata list)
// run on any thread. While the library's main context holds no unsaved
// changes they read on the calling thread through a read context and reader
// of their own (LibraryReadContexts), so a worker's read neither runs on nor
// waits for the main thread; otherwise they hop to the main thread and read
// the main context, which sees those changes (or, under OffMainThread, fail
// to be run again where they may wait). The counts and sums of a
// search run as SQL, so a search never loads the documents beyond its page.
// Everything else (the writing operations, requireLibrary() aside) is main
// thread only, on the library's main context. The import operations return
// at once and answer later on the main thread, after waiting for the import
// queue without blocking it.
class KelvaraActionServices
{
public:
    KelvaraActionServices() = delete;

    // The limits the tools pass.
    static constexpr int kDetailTextLimit = 100000;
    static constexpr qint64 kMaxFileBytes = 20000000;
    static constexpr std::chrono::milliseconds kImportWait{45000};
    static inline const QString kProcessingMessage = QStringLiteral(
        "The import is still processing (OCR and analysis can take a while). Search for the receipt in a moment "
        "to confirm the result.");
    static inline const QString kDuplicateMessage =
        QStringLiteral("The file matches an already existing receipt, so it was not imported again.");
    static inline const QString kNotProcessedMessage = QStringLiteral("The file could not be processed.");

    // --- Reading --------------------------------------------------------------------

    // The current library, ready and with its context; noLibrary or
    // libraryNotReady.
    static Result<std::shared_ptr<Library>> requireLibrary();
    // requireLibrary() with the library's main context: how every service
    // of the library as a whole begins.
    struct LibraryContext
    {
        std::shared_ptr<Library> library;
        std::shared_ptr<Context> moc;
    };
    static Result<LibraryContext> requireLibraryContext();
    // The library's context and its not deleted document `uid`, checked in
    // the order every service of one document checks: the library, its
    // context, the scope, the document (notInScope, notFound).
    struct ScopedDocument
    {
        std::shared_ptr<Context> moc;
        DocumentSchema *document = nullptr;
    };
    static Result<ScopedDocument> scopedDocument(const QString &uid, const std::optional<QStringList> &restrictToUIDs);
    // Which documents a search finds: the active ones matching every filter
    // (names in the query looked up in `context`).
    static Predicate searchFilter(Context &context, const ReceiptSearchQuery &search);
    // The active documents matching every filter, newest first by the date
    // (or payment date); totalCount and totals cover every match.
    static Result<ReceiptSearchResultDTO> searchDocuments(const ReceiptSearchQuery &search);
    // One not deleted document (documents in the trash are found), its text
    // cut to textLimit user-perceived characters.
    static Result<ReceiptDetailDTO> receiptDetails(const QString &uid, int textLimit,
                                                   const std::optional<QStringList> &restrictToUIDs);
    // The bytes of the current file, or of the original (never the current
    // one in its place); at most maxBytes.
    static Result<ReceiptFileDTO> receiptFile(const QString &uid, bool original, qint64 maxBytes,
                                              const std::optional<QStringList> &restrictToUIDs);
    // Categories, contacts or tags whose title contains the query (case and
    // diacritics ignored), by title; limit clamped to 0...2000, 0 all.
    static Result<ReceiptMetadataListDTO> listMetadata(MetadataKind kind, const std::optional<QString> &query,
                                                       int limit);

    // Reading where the main thread must not be waited for (a server thread
    // of the assistant's endpoint, which the main thread waits for when it
    // stops the endpoint): while one lives on a thread, a reading operation
    // there that would go to the main thread (the main context holds
    // unsaved changes, or no read connection of its own can be had) fails at
    // once, with an error that needsMainThread() tells, and reads nothing;
    // its caller runs it again where it may wait. Nests.
    class OffMainThread
    {
    public:
        OffMainThread();
        ~OffMainThread();
        Q_DISABLE_COPY_MOVE(OffMainThread)

        // Whether one lives on the calling thread.
        static bool active();

    private:
        bool m_outer;
    };
    // Whether a read failed because it had to go to the main thread under
    // OffMainThread (never an error the assistant sees).
    static bool needsMainThread(const Error &error);

    // The records of one document (on its context's thread).
    static ReceiptSummaryDTO makeSummary(DocumentSchema &document);
    // The summaries of the documents with these ids that the context holds,
    // in order (the tags of all fetched at once): read from their rows with
    // `reader` while the context holds no unsaved change, else from its
    // records.
    static std::vector<ReceiptSummaryDTO> summaries(Context &moc, LibraryReader *reader,
                                                    const std::vector<ObjectID> &ids);
    static ReceiptDetailDTO makeDetail(DocumentSchema &document, int textLimit);
    static ReceiptAmountsDTO makeAmounts(const DocumentSchema &document);
    // The same of amounts read before, in the library's default currency.
    static ReceiptAmountsDTO makeAmounts(const DocumentAmounts &stored, const QString &defaultCurrencyCode);
    static ReceiptAmountsDTO makeOriginalAmounts(const DocumentSchema &document);
    static std::optional<ReceiptFileInfoDTO> makeFileInfo(DocumentSchema &document);
    // The day text of a day number: "yyyy-MM-ddT12:00:00.000Z"; nothing for
    // none, a number below 1 or a year below 1001.
    static std::optional<QString> formatDayNumber(std::optional<qint64> dayNumber);

    // --- Writing --------------------------------------------------------------------

    static Result<ReceiptDetailDTO> createReceipt(const ReceiptWriteProps &props);
    static Result<ReceiptDetailDTO> updateReceipt(const QString &uid, const ReceiptWriteProps &props,
                                                  const std::optional<QStringList> &restrictToUIDs);
    static Result<ReceiptMetadataItemDTO> createMetadata(MetadataKind kind, const QString &title,
                                                         const MetadataWriteProps &props);
    static Result<ReceiptMetadataItemDTO> updateMetadata(MetadataKind kind, const QString &uid,
                                                         const MetadataWriteProps &props);
    // Checks every field first (tags are found, or made when mayCreate), then
    // changes the document; a failed check changes nothing on it.
    static Result<void> applyWriteProps(const ReceiptWriteProps &props, DocumentSchema &document, Context &moc,
                                        bool mayCreate);
    static Result<void> applyMetadataProps(const MetadataWriteProps &props, BaseSchema &record, MetadataKind kind,
                                           bool skipTitle);
    // A decimal text read with "." as separator; nothing for no text.
    static Result<std::optional<Decimal>> parseDecimal(const std::optional<QString> &text, const QString &field);
    // Three ASCII letters, upper-cased.
    static Result<QString> validateCurrency(const QString &text);

    // How long an answer to a change waits for the change to reach the
    // library's files.
    static constexpr std::chrono::milliseconds kWriteWait{20000};
    // Calls `done` on the main thread once every change `library` has saved
    // so far is in transaction files of its package, where a crash can no
    // longer lose it (a rebuild reads it back): what a tool must wait for
    // before it answers a change as done. notWritten when it cannot be
    // written, or not within `timeout`. A library gone or without its sync
    // engine holds nothing to wait for (its close drained the write loop and
    // kept what it could not write in its status file, written first at the
    // next opening): `done` runs at once. Main thread; returns at once.
    static void whenWritten(const std::shared_ptr<Library> &library, std::function<void(Result<void>)> done,
                            std::chrono::milliseconds timeout = kWriteWait);

    // --- Import and file replacement -------------------------------------------------

    using ImportDone = std::function<void(const Result<ReceiptImportResultDTO> &result)>;

    // Imports the file as a new document, waits for the import queue (at
    // most `timeout`) and answers "imported", "duplicate" or "processing";
    // the properties are applied to the session's own document. "imported"
    // and "duplicate" come once the library's changes are written
    // (whenWritten()). `done` runs on the main thread, at once for a check
    // that fails before anything is queued.
    static void importReceipt(const ImportFile &file, const std::optional<ReceiptWriteProps> &properties,
                              ImportDone done, std::chrono::milliseconds timeout = kImportWait);
    // Gives the document a new file, unattended, and answers "replaced"
    // (once written, as above) or "processing".
    static void replaceReceiptFile(const QString &uid, const ImportFile &file, const QString &via,
                                   const std::optional<QStringList> &restrictToUIDs, std::chrono::milliseconds timeout,
                                   ImportDone done);
    // Checks the file in order and queues it on the import module.
    static Result<void> startImport(const ImportFile &file, const std::shared_ptr<MVImportSession> &session,
                                    const std::optional<QString> &existingUID, LibraryImportModule &importer);
    // Calls `done` on the main thread with true once every operation queued
    // now has finished ("import.mcpWait" behind them), or with false once the
    // timeout has passed, whichever comes first. Returns at once.
    static void waitForQueue(OperationQueue &queue, std::chrono::milliseconds timeout, std::function<void(bool)> done);
};

} // namespace kelvara
