/*
 * Answers reads of the current library: searches, a document's details or file, and lists of
 * metadata, all as plain result records. These four go through readCurrentLibrary(), which picks
 * either a leased read context on the calling thread or the main context on the main thread and
 * passes it on as a ReadScope. A search builds its filter, reads a page of ids and the totals, and
 * turns the ids into summaries. scopedDocument() differs in that it hands out a live record
 * together with its context. A flag per thread, set by OffMainThread, makes a read fail where it
 * would otherwise move to the main thread.
 */
#include "core/mcp/KelvaraActionServices.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/time/IcuDates.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/mcp/DocumentSummaryFields.h"
#include "core/mcp/DocumentTotals.h"
#include "core/model/AppWorkspace.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/model/SortDescriptor.h"
#include "core/model/StandardPredicates.h"
#include "core/model/Store.h"
#include "core/model/TagSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReadContexts.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/SearchPredicateBuilder.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentFileNames.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <unicode/timezone.h>

#include <algorithm>

namespace kelvara {

namespace {

// A missing value and one that is not a number both become an absent text, so "NaN" does not reach
// an answer.
std::optional<QString> decimalText(const std::optional<Decimal> &value)
{
    if (!value || value->isNaN())
        return std::nullopt;
    return value->toString();
}

// The text cut after `limit` user-perceived characters; whether it was cut.
std::pair<QString, bool> cutToGraphemes(const QString &text, int limit)
{
    if (text.size() <= limit)
        return {text, false}; // never more characters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int counted = 0;
    // toNextBoundary() gives -1 at the end of the text, which ends the count early; the text then
    // has fewer characters than `limit` and is returned whole. For "e", a combining accent and "x"
    // with a limit of 1, the first boundary is at 2, so both units of the accented letter are kept
    // and "x" is cut.
    while (counted < limit && finder.toNextBoundary() >= 0)
        ++counted;
    const qsizetype end = counted < limit ? text.size() : finder.position();
    // Reached when the characters run out exactly at the limit: the same three units with a limit
    // of 2 end at position 3, and nothing was cut.
    if (end >= text.size())
        return {text, false};
    return {text.left(end), true};
}

std::optional<QString> recordTitle(const BaseSchema *record)
{
    if (!record)
        return std::nullopt;
    return record->title();
}

QStringList tagTitles(const QList<TagSchema *> &tags)
{
    QStringList titles;
    for (const TagSchema *tag : tags) {
        // Tags without a title are left out, so the list can be shorter than the tags and its
        // positions do not match theirs.
        if (const std::optional<QString> title = tag->title(); title && !title->isEmpty())
            titles.append(*title);
    }
    return titles;
}

QStringList tagTitles(const DocumentSchema &document)
{
    return tagTitles(mxTags(document));
}

// The library's own reader of its database, kept between calls of the
// main thread while the store stays the same.
struct ReaderSlot
{
    // Weak, so the slot does not keep the store of a closed library alive.
    std::weak_ptr<Store> store;
    std::unique_ptr<LibraryReader> reader;
};

// The slot is a static without a lock, so this may be called on the main thread alone. The pointer
// belongs to the slot and holds until a call with another store replaces the reader.
LibraryReader *readerFor(const std::shared_ptr<Store> &store)
{
    static ReaderSlot slot;
    if (!store || !store->isUsable())
        return nullptr;
    // A store that is gone locks to null, and `store` is not null here, so a reader left from an
    // earlier store cannot match.
    if (slot.reader && slot.store.lock() == store)
        return slot.reader.get();
    // The old reader is dropped before the new one is opened. If opening fails, the slot stays
    // empty and the next call tries again.
    slot.reader.reset();
    Result<std::unique_ptr<LibraryReader>> opened = LibraryReader::open(store->path());
    if (!opened)
        return nullptr;
    slot.reader = std::move(opened).value();
    slot.store = store;
    return slot.reader.get();
}

DocumentSchema *findDocument(Context &moc, const QString &uid)
{
    return DocumentSchema::mxGetRecord(&moc, uid);
}

// What one read of the current library reads through.
struct ReadScope
{
    // The shared pointer keeps the library alive during the read; the context and the reader are
    // borrowed and end with the lease or the slot behind them, so nothing may keep them after the
    // read.
    std::shared_ptr<Library> library;
    Context &context;      // a read context of its own, or the main context on the main thread
    LibraryReader *reader; // the searches' SQL; none when the database cannot be read
};

// Whether an OffMainThread lives on this thread.
thread_local bool t_offMainThread = false;

// needsMainThread() knows the error by this domain alone, so no other error may carry it.
const char kMainThreadNeededDomain[] = "KelvaraActionServices.mainThread";

// Runs `read` over the current library on this thread, through a read
// context of its own (LibraryReadContexts), while the library's main context
// holds no unsaved changes: then the main thread neither runs nor waits for
// it. Otherwise (or when no read connection can be had) it runs on the main
// thread with the main context, which sees them; under OffMainThread it
// fails instead, before reading anything.
template<typename Read>
auto readCurrentLibrary(Read read) -> decltype(read(std::declval<const ReadScope &>()))
{
    using Answer = decltype(read(std::declval<const ReadScope &>()));
    Result<KelvaraActionServices::LibraryContext> current = KelvaraActionServices::requireLibraryContext();
    if (!current)
        return current.error();
    const std::shared_ptr<Context> &moc = current.value().moc;
    // A leased context reads what is stored and would miss unsaved changes, hence the test before
    // a lease is asked for.
    if (!moc->hasChanges()) {
        Result<LibraryReadContexts::Lease> lease =
            LibraryReadContexts::lease(moc->persistentStoreCoordinator(), moc->workspace());
        // The lease ends with this block, right after `read` returns. The answer must therefore be
        // made of values and hold no record or reference from the context.
        if (lease)
            return read(ReadScope{current.value().library, lease.value().context(), &lease.value().reader()});
    }
    // Reached with unsaved changes or without a lease. Failing here lets the caller repeat the
    // whole read on the main thread, as `read` has not run yet.
    if (t_offMainThread)
        return Error{QString::fromLatin1(kMainThreadNeededDomain), 1,
                     QStringLiteral("The read needs the main thread.")};
    return mxOnMain([&]() -> Answer {
        // Asked again, because the current library can change between the check on the calling
        // thread and the turn on the main thread.
        Result<KelvaraActionServices::LibraryContext> onMain = KelvaraActionServices::requireLibraryContext();
        if (!onMain)
            return onMain.error();
        const std::shared_ptr<Context> &mainContext = onMain.value().moc;
        return read(ReadScope{onMain.value().library, *mainContext, readerFor(mainContext->persistentStoreCoordinator())});
    });
}

} // namespace

KelvaraActionServices::OffMainThread::OffMainThread() : m_outer(!t_offMainThread)
{
    t_offMainThread = true;
}

KelvaraActionServices::OffMainThread::~OffMainThread()
{
    // Guards may be nested. An inner one found the flag already set, so it leaves it alone, and
    // the flag falls when the outermost guard ends.
    if (m_outer)
        t_offMainThread = false;
}

bool KelvaraActionServices::OffMainThread::active()
{
    return t_offMainThread;
}

bool KelvaraActionServices::needsMainThread(const Error &error)
{
    return error.domain == QLatin1String(kMainThreadNeededDomain);
}

bool ReceiptWriteProps::isEmpty() const
{
    // A new property has to be listed here too; otherwise a write that sets nothing else counts as
    // empty, and finishImport() would skip it.
    return !title && !reference && !notes && !date && !paymentDate && !gross && !tax && !currency && !credit
        && !marked && !confirmed && !isDocument && !trashed && !iban && !category && !contact && !tags;
}

bool MetadataWriteProps::hasContactFields() const
{
    return address || email || phone || website || iban || accountHolder || vatId || country;
}

// --- Shared routines ---------------------------------------------------------------------

Result<std::shared_ptr<Library>> KelvaraActionServices::requireLibrary()
{
    std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    if (!library)
        return KelvaraServiceError::noLibrary();
    // A library that is still opening or already closing can be the current one, so its state and
    // its context are both tested.
    if (library->libraryState() != LibraryState::ready || !library->moc())
        return KelvaraServiceError::libraryNotReady();
    return library;
}

Result<KelvaraActionServices::LibraryContext> KelvaraActionServices::requireLibraryContext()
{
    Result<std::shared_ptr<Library>> library = requireLibrary();
    if (!library)
        return library.error();
    // The context is asked for a second time, so it is tested a second time; from here on the
    // shared pointer keeps it alive for the caller.
    std::shared_ptr<Context> moc = library.value()->moc();
    if (!moc)
        return KelvaraServiceError::libraryNotReady();
    return LibraryContext{std::move(library.value()), std::move(moc)};
}

std::optional<QString> KelvaraActionServices::formatDayNumber(std::optional<qint64> dayNumber)
{
    if (!dayNumber)
        return std::nullopt;
    // Each answer writes a page of days through ICU's calendar and formatter;
    // a day's text stays the same while the zone it is read in does, so the
    // texts of this thread's recent days are kept (a few thousand at most).
    struct Kept
    {
        std::unique_ptr<icu::TimeZone> zone;
        QHash<qint64, std::optional<QString>> texts;
    };
    // One cache for each thread, so no lock is needed.
    thread_local Kept kept;
    // Read anew on each call, so that a changed time zone is noticed by the next call.
    const Calendar calendar = Calendar::current();
    std::unique_ptr<icu::TimeZone> zone = icudates::makeTimeZone(calendar);
    // A full cache is emptied as a whole: with 4096 texts kept, the next call drops them all, even
    // if its day is among them. Without a zone nothing is kept, because a later change could not
    // be noticed.
    if (!zone || !kept.zone || *zone != *kept.zone || kept.texts.size() >= 4096) {
        kept.texts.clear();
        kept.zone = std::move(zone);
    }
    if (kept.zone) {
        if (const auto found = kept.texts.constFind(*dayNumber); found != kept.texts.cend())
            return *found;
    }
    const std::optional<QDateTime> date = dateFromDayNumber(dayNumber, calendar);
    const std::optional<QString> text = date ? std::optional(mxISODateFormatter().string(*date)) : std::nullopt;
    // A day that gives no date is kept as well, with an absent text, so that it is not converted
    // again.
    if (kept.zone)
        kept.texts.insert(*dayNumber, text);
    return text;
}

// The amounts in the library's default currency. makeOriginalAmounts() gives those in the
// document's own currency, and makeDetail() shows both.
ReceiptAmountsDTO KelvaraActionServices::makeAmounts(const DocumentSchema &document)
{
    const QString currency = defaultCurrencyCode(document);
    return makeAmounts(DocumentAmounts::read(document, currency), currency);
}

ReceiptAmountsDTO KelvaraActionServices::makeAmounts(const DocumentAmounts &stored, const QString &defaultCurrencyCode)
{
    ReceiptAmountsDTO amounts;
    amounts.net = decimalText(mxNetNormalized(stored));
    amounts.gross = decimalText(amountNormalized(stored));
    amounts.tax = decimalText(taxNormalized(stored));
    amounts.currency = defaultCurrencyCode;
    // The rate as stored, next to amounts that are already converted, so it must not be applied to
    // them again.
    amounts.exchangeRate = decimalText(stored.exchangeRate);
    return amounts;
}

ReceiptAmountsDTO KelvaraActionServices::makeOriginalAmounts(const DocumentSchema &document)
{
    ReceiptAmountsDTO amounts;
    amounts.net = decimalText(mxNet(document));
    amounts.gross = decimalText(document.gross());
    amounts.tax = decimalText(document.tax());
    amounts.currency = document.currencyCode();
    amounts.exchangeRate = decimalText(document.exchangeRate());
    return amounts;
}

std::optional<ReceiptFileInfoDTO> KelvaraActionServices::makeFileInfo(DocumentSchema &document)
{
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(document.asset());
    if (!info)
        return std::nullopt;
    ReceiptFileInfoDTO file;
    file.filename = promisedFileName(document);
    // A type without a known MIME type is given by its own name, so the field is filled in either
    // case.
    file.mimeType = MxUTI::mimeType(info->type).value_or(info->type);
    file.size = info->size;
    file.hasOriginal = document.assetOriginal().has_value();
    return file;
}

namespace {

// The summary of a document's fields, with the titles of the records they name.
ReceiptSummaryDTO summaryOf(const DocumentSummaryFields &fields, std::optional<QString> contact,
                            std::optional<QString> category, QStringList tags, const QString &defaultCurrencyCode)
{
    ReceiptSummaryDTO summary;
    // A document without a uid gets an empty text here, as the summary's uid is not optional.
    summary.uid = fields.uid.value_or(QString());
    summary.title = fields.title;
    summary.contact = std::move(contact);
    summary.category = std::move(category);
    summary.tags = std::move(tags);
    summary.date = KelvaraActionServices::formatDayNumber(fields.date);
    summary.paymentDate = KelvaraActionServices::formatDayNumber(fields.paymentDate);
    summary.amounts = KelvaraActionServices::makeAmounts(fields.amounts, defaultCurrencyCode);
    summary.isCredit = fields.amounts.credit;
    summary.isDocument = !fields.amounts.receipt;
    // Paid means that a payment date is stored; there is no flag of its own for it.
    summary.isPaid = fields.paymentDate.has_value();
    summary.isConfirmed = fields.confirmed;
    summary.isMarked = fields.star;
    summary.hasFile = fields.hasFile;
    return summary;
}

// The tags come from the caller, so that summaries() can fetch those of all its documents in one
// call, while makeSummary() fetches them for one.
ReceiptSummaryDTO summaryWithTags(DocumentSchema &document, QStringList tags)
{
    return summaryOf(DocumentSummaryFields::of(document), recordTitle(mxContact(document)),
                     recordTitle(mxCategory(document)), std::move(tags), defaultCurrencyCode(document));
}

// The summaries of documents read without their records: the records they
// name are looked up in `moc`, each once.
std::vector<ReceiptSummaryDTO> summariesOfFields(Context &moc, const std::vector<DocumentSummaryFields> &documents,
                                                 const QString &defaultCurrencyCode)
{
    // One list for each document, empty ones included, so that the tags at position i belong to
    // the document at position i.
    QList<QStringList> tagUIDs;
    tagUIDs.reserve(qsizetype(documents.size()));
    for (const DocumentSummaryFields &fields : documents)
        tagUIDs.append(fields.tagUIDs);
    const QList<QList<TagSchema *>> tags = mxTags(moc, tagUIDs);
    QHash<QString, std::optional<QString>> contacts;
    QHash<QString, std::optional<QString>> categories;
    const auto titleOf = [&moc](QHash<QString, std::optional<QString>> &titles, const std::optional<QString> &uid,
                                auto lookUp) -> std::optional<QString> {
        if (!uid)
            return std::nullopt;
        auto found = titles.find(*uid);
        // A uid that leads to no record is kept too, with an absent title, and is not looked up
        // again. Fifty documents naming the same contact cost one lookup.
        if (found == titles.end())
            found = titles.insert(*uid, recordTitle(lookUp(&moc, uid)));
        return *found;
    };
    std::vector<ReceiptSummaryDTO> made;
    made.reserve(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        const DocumentSummaryFields &fields = documents.at(i);
        made.push_back(summaryOf(fields, titleOf(contacts, fields.contact, &ContactSchema::mxGetRecord),
                                 titleOf(categories, fields.category, &CategorySchema::mxGetRecord),
                                 tagTitles(tags.at(qsizetype(i))), defaultCurrencyCode));
    }
    return made;
}

} // namespace

ReceiptSummaryDTO KelvaraActionServices::makeSummary(DocumentSchema &document)
{
    return summaryWithTags(document, tagTitles(document));
}

std::vector<ReceiptSummaryDTO> KelvaraActionServices::summaries(Context &moc, LibraryReader *reader,
                                                                const std::vector<ObjectID> &ids)
{
    // The rows show what the records would while the context holds no
    // unsaved change, and are read without making the records.
    if (reader && !moc.hasChanges()) {
        const QString currency = defaultCurrencyCodeIn(moc);
        // A failed read is not an error yet: the code goes on below and makes the summaries from
        // the records.
        if (Result<std::vector<DocumentSummaryFields>> rows = DocumentSummaryFields::read(*reader, ids, currency))
            return summariesOfFields(moc, rows.value(), currency);
    }
    QList<DocumentSchema *> documents;
    // The ids may name records of other kinds; the cast drops those, so there can be fewer
    // summaries than ids.
    for (Record *record : moc.existingObjects(ids)) {
        if (auto *document = record_cast<DocumentSchema>(record))
            documents.append(document);
    }
    // Fetched for the whole list after the other records were dropped, so the positions of `tags`
    // and `documents` agree in the loop below.
    const QList<QList<TagSchema *>> tags = mxTags(documents);
    std::vector<ReceiptSummaryDTO> made;
    made.reserve(size_t(documents.size()));
    for (qsizetype i = 0; i < documents.size(); ++i)
        made.push_back(summaryWithTags(*documents.at(i), tagTitles(tags.at(i))));
    return made;
}

ReceiptDetailDTO KelvaraActionServices::makeDetail(DocumentSchema &document, int textLimit)
{
    ReceiptDetailDTO detail;
    detail.uid = document.uid().value_or(QString());
    detail.title = document.title();
    detail.reference = document.name();
    detail.notes = document.notes();
    detail.contact = recordTitle(mxContact(document));
    detail.category = recordTitle(mxCategory(document));
    detail.tags = tagTitles(document);
    detail.doctype = document.doctype();
    detail.via = document.via();
    detail.iban = document.iban();
    detail.date = formatDayNumber(document.date());
    detail.paymentDate = formatDayNumber(document.paymentDate());
    // A missing or invalid creation date leaves the field absent instead of writing an unusable
    // text.
    if (const std::optional<QDateTime> created = document.dateCreated(); created && created->isValid())
        detail.dateAdded = mxISODateFormatter().string(*created);
    detail.amounts = makeAmounts(document);
    detail.amountsOriginal = makeOriginalAmounts(document);
    detail.isCredit = document.credit();
    detail.isDocument = mxIsDocument(document);
    detail.isPaid = document.paymentDate().has_value();
    detail.isConfirmed = document.confirmed();
    detail.isMarked = document.star();
    if (const std::optional<QString> content = document.content()) {
        // A negative limit counts as 0. With 0, a document that has text gets an empty content
        // marked as truncated, which tells it apart from one without content.
        auto [text, cut] = cutToGraphemes(*content, std::max(0, textLimit));
        detail.content = std::move(text);
        detail.contentTruncated = cut;
    }
    detail.file = makeFileInfo(document);
    return detail;
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// Answers one search in one of two ways. A filter driven by an index is read once for the count,
// the page and the totals; any other takes a read for the page and another for the totals. Failed
// reads leave their part of the result empty and do not fail the search.
Result<ReceiptSearchResultDTO> searchIn(const ReadScope &scope, const ReceiptSearchQuery &search)
{
    const std::shared_ptr<Library> &library = scope.library;
    Context *moc = &scope.context;

    const Predicate filter = KelvaraActionServices::searchFilter(*moc, search);
    const QString dateKey = search.usePaymentDate ? QStringLiteral("paymentDate") : QStringLiteral("date");

    // The library keeps its settings record: no fetch per search.
    QString currency = QStringLiteral("USD");
    // USD stays when the library has no settings record or no currency in it.
    if (const SettingsSchema *settings = library->settingsShare()) {
        if (const std::optional<QString> stored = settings->sCurrency())
            currency = *stored;
    }

    // A limit of 250 becomes 100. A limit of 0 or less becomes a page size of 0, which asks for
    // the count and the totals without any items.
    const int pageSize = search.limit >= 1 ? std::min(search.limit, 100) : 0;
    const int offset = std::max(search.offset, 0);

    ReceiptSearchResultDTO result;
    LibraryReader *reader = scope.reader;
    if (!reader)
        return result; // a store that cannot be read answers an empty record
    const DocumentQuery query(filter, {SortDescriptor{dateKey, false, SortDescriptor::Comparison::plain}});
    // The two currencies have different uses: `currency` labels the totals, while
    // `defaultCurrency` decides which documents need an exchange rate.
    const QString defaultCurrency = defaultCurrencyCodeIn(*moc);
    if (pageSize > 0 && isIndexDriven(DocumentSchema::entityDescription(), filter)) {
        // Found through an index: one read of the matches in order gives the
        // count, the page and the sums, where the page and the sums would
        // each look every match up again.
        DocumentTotalsSum sum(currency, defaultCurrency);
        // "pk", the six amount columns from 1 on, then "doctype".
        const QStringList columns = DocumentTotalsSum::columns() + QStringList{QStringLiteral("doctype")};
        // With "pk" in column 0, the seven names fill columns 1 to 7, so the size of the list is
        // also the column of its last name, "doctype".
        const int doctypeColumn = int(columns.size());
        const Result<DocumentPage> page =
            query.readEach(*reader, columns, pageSize, offset, [&sum, doctypeColumn](const ReaderRow &row) {
                // Documents with a type are in the count and on the page but not in the totals,
                // the same rule documentTotals() puts into its filter.
                if (row.isNull(doctypeColumn))
                    sum.add(row, 1);
            });
        if (page) {
            result.totalCount = page.value().count;
            result.items = KelvaraActionServices::summaries(*moc, reader, page.value().objectIDs);
            // Taken after readEach() has returned, when each match has been added. A failed read
            // goes to the other branch, so partial sums are not shown.
            result.totals = sum.totals();
        } else {
            result.totals.currency = currency;
        }
        return result;
    }
    if (pageSize > 0) {
        // When this read fails, the count stays at its default and there are no items, but the
        // totals below are still tried.
        if (Result<DocumentPage> page = query.page(*reader, pageSize, offset)) {
            result.totalCount = page.value().count;
            result.items = KelvaraActionServices::summaries(*moc, reader, page.value().objectIDs);
        }
    } else if (Result<qint64> counted = query.count(*reader)) {
        result.totalCount = counted.value();
    }
    result.totals = documentTotals(*reader, filter, currency, defaultCurrency);
    return result;
}

// The document `uid` as the scope sees it, checked in the order of
// scopedDocument().
Result<DocumentSchema *> scopedDocumentIn(const ReadScope &scope, const QString &uid,
                                          const std::optional<QStringList> &restrictToUIDs)
{
    // A uid outside the list is refused before the lookup, so the answer does not tell whether it
    // exists.
    if (restrictToUIDs && !restrictToUIDs->contains(uid))
        return KelvaraServiceError::notInScope(uid);
    DocumentSchema *document = findDocument(scope.context, uid);
    if (!document)
        return KelvaraServiceError::notFound(uid);
    return document;
}

// The same error stands for a missing asset, one whose bytes cannot be loaded and one without file
// information. Size is tested last, on the loaded bytes.
Result<ReceiptFileDTO> fileOf(DocumentSchema *document, const QString &uid, bool original, qint64 maxBytes)
{
    const std::optional<QString> asset = original ? document->assetOriginal() : document->asset();
    if (!asset)
        return KelvaraServiceError::noAsset(uid);
    const std::optional<QByteArray> bytes = original ? mxAssetToData(*document, asset, false) : mxAssetData(*document);
    if (!bytes)
        return KelvaraServiceError::noAsset(uid);
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(asset);
    if (!info)
        return KelvaraServiceError::noAsset(uid);
    // A file of exactly `maxBytes` is delivered. The error names both the real size and the limit.
    if (bytes->size() > maxBytes)
        return KelvaraServiceError::assetTooLarge(uid, bytes->size(), maxBytes);
    return ReceiptFileDTO{*bytes, MxUTI::mimeType(info->type).value_or(info->type), promisedFileName(*document)};
}

Result<ReceiptMetadataListDTO> metadataIn(Context &context, MetadataKind kind, const std::optional<QString> &query,
                                          int limit)
{
    Context *moc = &context;

    QList<Predicate> filters{mxPredicateNotDeleted(), Predicate::notNil(QStringLiteral("title")),
                             Predicate::compare(QStringLiteral("title"), Predicate::Operator::notEqual, QString())};
    // An empty query counts as none and lists all titles.
    if (query && !query->isEmpty())
        filters.append(Predicate::compare(QStringLiteral("title"), Predicate::Operator::contains, *query,
                                          PredicateOptions{true, true}));
    FetchRequest request = FetchRequest::forEntity(metadataKindRow(kind).entityName);
    request.predicate = Predicate::andPredicate(filters);

    ReceiptMetadataListDTO result;
    result.type = metadataKindText(kind);
    Result<std::vector<FetchedValues>> rows =
        moc->fetchValues(request, {QStringLiteral("uid"), QStringLiteral("title"), QStringLiteral("archived")});
    // A failed fetch gives an empty list of the asked type and not an error.
    if (!rows)
        return result;
    // Counted before rows are skipped and the list is cut, so it can be larger than the number of
    // items and tells the caller that there are more.
    result.totalCount = qint64(rows.value().size());
    for (const FetchedValues &row : rows.value()) {
        const QVariant uid = row.values.at(0);
        const QVariant title = row.values.at(1);
        // The values come untyped from the store; a null or a value of another type would turn
        // into an empty or odd text, so such rows are skipped.
        if (uid.metaType() != QMetaType::fromType<QString>() || title.metaType() != QMetaType::fromType<QString>()
            || title.toString().isEmpty())
            continue;
        result.items.push_back(ReceiptMetadataItemDTO{uid.toString(), title.toString(), row.values.at(2).toBool()});
    }
    // Sorted before the cut below, so that a limit keeps the first titles in the user's order.
    // Equal titles stay in the order they were fetched.
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const ReceiptMetadataItemDTO &a, const ReceiptMetadataItemDTO &b) {
                         return localizedStandardCompare(a.title, b.title) < 0;
                     });
    // A limit of 5000 becomes 2000. A limit of 0 or less becomes 0, which means that the list is
    // not cut.
    const int fetchLimit = std::clamp(limit, 0, 2000);
    if (fetchLimit > 0 && result.items.size() > size_t(fetchLimit))
        result.items.resize(size_t(fetchLimit));
    return result;
}

} // namespace

Predicate KelvaraActionServices::searchFilter(Context &context, const ReceiptSearchQuery &search)
{
    // The conditions are joined by "and", so each one added below can narrow the result but not
    // widen it.
    QList<Predicate> filters{mxPredicateActive()};
    // A list that is given but empty still adds its condition; only an absent list leaves the
    // search open.
    if (search.restrictToUIDs)
        filters.append(Predicate::compare(QStringLiteral("uid"), Predicate::Operator::in, *search.restrictToUIDs));
    const SearchPredicateBuilder builder(&context, SearchPredicateBuilder::WholeIds::thatDocumentAlone);
    // A text that yields no predicate adds no condition, so the search then rests on the other
    // filters.
    if (std::optional<Predicate> query = builder.predicate(search.query))
        filters.append(*query);
    const QString dateKey = search.usePaymentDate ? QStringLiteral("paymentDate") : QStringLiteral("date");
    const Calendar calendar = Calendar::current();
    // Both ends are inclusive and compared as day numbers: the same date for both ends asks for
    // that single day.
    if (search.dateFrom)
        filters.append(Predicate::compare(dateKey, Predicate::Operator::greaterOrEqual,
                                          mxDayNumber(*search.dateFrom, calendar)));
    if (search.dateTo)
        filters.append(
            Predicate::compare(dateKey, Predicate::Operator::lessOrEqual, mxDayNumber(*search.dateTo, calendar)));
    // An unset option adds nothing, so false and unset differ: false asks for documents without
    // the flag, unset for both kinds.
    const auto flag = [&filters](const QString &key, const std::optional<bool> &value) {
        if (value)
            filters.append(Predicate::compare(key, Predicate::Operator::equal, *value));
    };
    // Some yes-or-no options are stored as the presence of a value: paid as true asks for a
    // payment date, document as false for no document type.
    const auto presence = [&filters](const QString &key, const std::optional<bool> &present) {
        if (present)
            filters.append(*present ? Predicate::notNil(key) : Predicate::isNil(key));
    };
    presence(QStringLiteral("paymentDate"), search.paid);
    flag(QStringLiteral("credit"), search.credit);
    presence(QStringLiteral("doctype"), search.document);
    flag(QStringLiteral("confirmed"), search.confirmed);
    flag(QStringLiteral("star"), search.marked);
    return Predicate::andPredicate(filters);
}

Result<ReceiptSearchResultDTO> KelvaraActionServices::searchDocuments(const ReceiptSearchQuery &search)
{
    // Capturing by reference is fine, because readCurrentLibrary() returns after the read has run,
    // on whichever thread.
    return readCurrentLibrary([&search](const ReadScope &scope) { return searchIn(scope, search); });
}

Result<KelvaraActionServices::ScopedDocument>
KelvaraActionServices::scopedDocument(const QString &uid, const std::optional<QStringList> &restrictToUIDs)
{
    // The record comes from the library's main context and not from a lease, so it outlives this
    // call. The context is returned with it and has to be held as long as the pointer is used.
    Result<LibraryContext> current = requireLibraryContext();
    if (!current)
        return current.error();
    std::shared_ptr<Context> moc = std::move(current.value().moc);
    if (restrictToUIDs && !restrictToUIDs->contains(uid))
        return KelvaraServiceError::notInScope(uid);
    DocumentSchema *document = findDocument(*moc, uid);
    if (!document)
        return KelvaraServiceError::notFound(uid);
    return ScopedDocument{std::move(moc), document};
}

Result<ReceiptDetailDTO> KelvaraActionServices::receiptDetails(const QString &uid, int textLimit,
                                                                const std::optional<QStringList> &restrictToUIDs)
{
    // The details are made inside the read, since the record belongs to the scope's context and
    // must not leave it.
    return readCurrentLibrary([&](const ReadScope &scope) -> Result<ReceiptDetailDTO> {
        Result<DocumentSchema *> document = scopedDocumentIn(scope, uid, restrictToUIDs);
        if (!document)
            return document.error();
        return makeDetail(*document.value(), textLimit);
    });
}

Result<ReceiptFileDTO> KelvaraActionServices::receiptFile(const QString &uid, bool original, qint64 maxBytes,
                                                          const std::optional<QStringList> &restrictToUIDs)
{
    return readCurrentLibrary([&](const ReadScope &scope) -> Result<ReceiptFileDTO> {
        Result<DocumentSchema *> document = scopedDocumentIn(scope, uid, restrictToUIDs);
        if (!document)
            return document.error();
        // The bytes are loaded while the record is still valid, and the answer carries them by
        // value.
        return fileOf(document.value(), uid, original, maxBytes);
    });
}

Result<ReceiptMetadataListDTO> KelvaraActionServices::listMetadata(MetadataKind kind,
                                                                   const std::optional<QString> &query, int limit)
{
    // Needs the context alone, so it also works where the scope has no reader.
    return readCurrentLibrary([&](const ReadScope &scope) { return metadataIn(scope.context, kind, query, limit); });
}

} // namespace kelvara
