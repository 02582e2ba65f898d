/*
 * Backs a table of documents with an ordered list of ids and uids plus a small cache of row
 * values. A query's result enters through takeDocuments(), which resets the model if the ids
 * differ and asks for the first block. From then on data() answers from what is at hand and queues
 * missing blocks, while blockArrived() and rowsArrived() merge the main context's unsaved changes
 * into what the runner's thread read and announce the rows. Commit counts, a generation number and
 * the sets of stale and repeated reads decide whether an arriving result is still usable. Callers
 * that need values at once use rowAt(), which reads on their own thread.
 */
#include "core/models/DocumentListModel.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Store.h"
#include "core/model/TitleCache.h"
#include "core/model/ValueTexts.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QMimeData>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <set>

namespace kelvara {

// The order here is the column order of the model. headerData() fills the "%1" of a title with the
// currency code, and data() picks a value by identifier, with the last column as its fall-through,
// so a new column needs its own branch there.
const QList<DocumentColumn> &documentColumns()
{
    static const QList<DocumentColumn> columns{
        {QStringLiteral("date"), QStringLiteral("Date"), QStringLiteral("date")},
        {QStringLiteral("contact"), QStringLiteral("Contact"), QStringLiteral("mxContact.title")},
        {QStringLiteral("title"), QStringLiteral("Title"), QStringLiteral("title")},
        {QStringLiteral("category"), QStringLiteral("Category"), QStringLiteral("mxCategory.title")},
        {QStringLiteral("amount"), QStringLiteral("Amount in %1"), QStringLiteral("gross")},
        {QStringLiteral("tax"), QStringLiteral("Tax in %1"), QStringLiteral("tax")},
        {QStringLiteral("net"), QStringLiteral("Net in %1"), QString::fromLatin1(kNetSortKey)},
        {QStringLiteral("currency"), QStringLiteral("Currency"), QStringLiteral("currencyCode")},
        {QStringLiteral("paymentDate"), QStringLiteral("Paid"), QStringLiteral("paymentDate")},
        {QStringLiteral("updated"), QStringLiteral("Updated"), QStringLiteral("dateUpdated")},
    };
    return columns;
}

namespace {

// The day is a decimal number of the form yyyymmdd: 20240315 gives 20240315 / 10000 = 2024, 202403
// % 100 = 3 and 20240315 % 100 = 15. Missing, zero, negative and impossible days such as 20240231
// give an empty text.
QString rowDayText(const std::optional<qint64> &day)
{
    if (!day || *day <= 0)
        return {};
    const QDate date(int(*day / 10000), int(*day / 100 % 100), int(*day % 100));
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

// An amount of the library's currency as every screen shows one (the
// amount transformer's text); for a row without an exchange rate a dash,
// never its own currency's figure, and as the tool tip why.
QVariant rowAmount(const DocumentRow &row, const std::optional<Decimal> &value, int role)
{
    if (!row.lacksExchangeRate)
        return amountText(value);
    if (role == Qt::ToolTipRole)
        return lcc(QStringLiteral("No exchange rate for %@: not converted"), {row.currencyCode});
    return QStringLiteral("\u2014");
}

} // namespace

DocumentListModel::DocumentListModel(QObject *parent) : QAbstractTableModel(parent) {}

// Defined here because the header only forward declares LibraryReader, and a unique_ptr needs the
// complete type to destroy it.
DocumentListModel::~DocumentListModel() = default;

void DocumentListModel::setContext(const std::shared_ptr<Context> &moc)
{
    // Setting the same context again keeps the reader, the runner and the cached rows.
    if (moc == m_moc)
        return;
    m_moc = moc;
    // The reader, the runner and the store all belong to the old context's database, so they go
    // together and are made again on first use. With the runner gone, the cancelling calls inside
    // clear() have nothing left to do.
    m_reader.reset();
    m_runner.reset();
    m_rowReader.reset();
    m_store.reset();
    clear();
}

void DocumentListModel::clearContext()
{
    m_moc.reset();
    m_reader.reset();
    m_runner.reset();
    m_rowReader.reset();
    m_store.reset();
    clear();
}

LibraryReader *DocumentListModel::reader() const
{
    // Opened on first use. A failure leaves m_reader empty, so the next call tries again.
    if (m_reader || !m_moc)
        return m_reader.get();
    const std::shared_ptr<Store> store = m_moc->persistentStoreCoordinator();
    if (!store)
        return nullptr;
    Result<std::unique_ptr<LibraryReader>> opened = LibraryReader::open(store->path());
    if (!opened.ok()) {
        log.warning(QStringLiteral("#arrayController cannot read the library's database: ") + opened.error().message);
        return nullptr;
    }
    m_reader = std::move(opened).value();
    return m_reader.get();
}

ListQueryRunner *DocumentListModel::runner() const
{
    if (m_runner || !m_moc)
        return m_runner.get();
    const std::shared_ptr<Store> store = m_moc->persistentStoreCoordinator();
    if (!store)
        return nullptr;
    // The runner and m_store are set together, so the commit counts compared later are those of
    // the database the runner reads.
    m_runner = std::make_unique<ListQueryRunner>(store->path());
    m_rowReader = std::make_shared<DocumentRowReader>();
    m_store = store;
    return m_runner.get();
}

bool DocumentListModel::reload(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors)
{
    // Without this a background query started earlier could still deliver its ids after this
    // reload and replace the newer list.
    cancelBackgroundReload();
    LibraryReader *database = reader();
    if (!database)
        return false;
    Result<ListedDocuments> listed = DocumentQuery(predicate, sortDescriptors).listedDocuments(*database);
    // After a failed query the old list stays in place. False therefore means "not reset", either
    // because the ids are the same or because nothing could be read.
    if (!listed.ok()) {
        log.warning(QStringLiteral("#arrayController fetch error: ") + listed.error().message);
        return false;
    }
    return takeDocuments(std::move(listed).value());
}

void DocumentListModel::reloadInBackground(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors,
                                           std::optional<Predicate> narrows,
                                           std::function<void(ListedDocuments listed)> arrived)
{
    // Without a store there is no runner, and `arrived` is dropped without being called.
    ListQueryRunner *queries = runner();
    if (!queries)
        return;
    queries->submit(DocumentQuery(predicate, sortDescriptors), std::move(narrows),
                    [arrived = std::move(arrived)](const Result<ListedDocuments> &listed) {
                        if (!listed.ok())
                            log.warning(QStringLiteral("#arrayController fetch error: ") + listed.error().message);
                        else if (arrived)
                            arrived(listed.value());
                    });
}

void DocumentListModel::cancelBackgroundReload()
{
    if (m_runner)
        m_runner->cancel();
}

bool DocumentListModel::takeDocuments(ListedDocuments listed)
{
    Q_ASSERT_X(listed.ids.size() == size_t(listed.uids.size()), "DocumentListModel::takeDocuments",
               "an id without its uid");
    // The row index survives this branch because the positions are unchanged. Only the values are
    // read again, and until they arrive the views show those that forgetBlocks() sets aside.
    if (listed.ids == m_ids) {
        // The same documents, perhaps with other values.
        forgetBlocks();
        if (!m_ids.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return false;
    }
    beginResetModel();
    forgetBlocks();
    m_ids = std::move(listed.ids);
    m_uids = std::move(listed.uids);
    // Must accompany each change of m_ids: the index holds positions in the old list, which could
    // point past the end of a shorter one.
    forgetRowIndex();
    endResetModel();
    // The first rows are read while the view is being laid out.
    if (!m_ids.empty())
        want(0);
    return true;
}

void DocumentListModel::clear()
{
    cancelBackgroundReload();
    forgetBlocks();
    // Has to follow forgetBlocks(), which moves the cached rows into m_shownBefore. In the other
    // order the rows of the emptied list would stay there.
    m_shownBefore.clear();
    if (m_ids.empty())
        return;
    beginResetModel();
    m_ids.clear();
    m_uids.clear();
    forgetRowIndex();
    endResetModel();
}

void DocumentListModel::forgetBlocks()
{
    // Cancelling the runner's reads is not enough, since a block may be waiting in the retry timer
    // of blockArrived(). The new generation makes that call return without effect.
    ++m_generation;
    if (m_runner)
        m_runner->cancelReads();
    m_reading.clear();
    m_staleReads.clear();
    m_readingAgain.clear();
    m_rereads = 0;
    m_wanted.clear();
    // Bounded: what was shown before the last few forgettings.
    if (m_shownBefore.size() > 2 * kCachedBlocks * kBlockSize)
        m_shownBefore.clear();
    // The size check comes before this loop, so the rows cached until now are kept even when older
    // ones are dropped. With 4 blocks of 256 rows the limit is 2048 rows, and this loop adds at
    // most 1024 to them.
    for (auto &[blockIndex, rows] : m_blocks) {
        for (DocumentRow &row : rows) {
            // Rows without a uid are blanks, for a deleted document or one that could not be read,
            // and have no values worth showing.
            if (!row.uid.isEmpty())
                m_shownBefore.insert(row.objectID, std::move(row));
        }
    }
    m_blocks.clear();
}

void DocumentListModel::forgetRowIndex()
{
    m_rowsById = std::vector<int>();
    m_lookups = 0;
}

// m_rowsById holds row numbers sorted by the id at each row. For the ids 30, 10, 20 it is 1, 2, 0;
// looking up 20 lands on its second entry, which is row 2. An id that is not in the list gives -1.
int DocumentListModel::rowOfObject(ObjectID id) const
{
    // Lookups 1 to 16 after a change of the list scan the ids, whether they find one or not; the
    // 17th goes on to build the index.
    if (m_rowsById.empty() && ++m_lookups <= kLookupsBeforeIndex) {
        const auto found = std::find(m_ids.cbegin(), m_ids.cend(), id);
        return found == m_ids.cend() ? -1 : int(found - m_ids.cbegin());
    }
    // The sizes differ only while the index is unbuilt, because forgetRowIndex() empties it when
    // the ids change. An empty list matches at once and falls through to -1.
    if (m_rowsById.size() != m_ids.size()) {
        std::vector<std::pair<ObjectID, int>> byId;
        byId.reserve(m_ids.size());
        for (size_t row = 0; row < m_ids.size(); ++row)
            byId.emplace_back(m_ids[row], int(row));
        std::sort(byId.begin(), byId.end());
        m_rowsById.resize(byId.size());
        std::transform(byId.cbegin(), byId.cend(), m_rowsById.begin(), [](const auto &entry) { return entry.second; });
    }
    const auto found = std::lower_bound(m_rowsById.cbegin(), m_rowsById.cend(), id,
                                        [this](int row, ObjectID wanted) { return m_ids[size_t(row)] < wanted; });
    return found != m_rowsById.cend() && m_ids[size_t(*found)] == id ? *found : -1;
}

ObjectID DocumentListModel::objectIDAt(int row) const
{
    // 0 stands for "no document" outside the rows, and documentAt() relies on that.
    return row >= 0 && size_t(row) < m_ids.size() ? m_ids[size_t(row)] : 0;
}

QString DocumentListModel::uidAt(int row) const
{
    return row >= 0 && row < m_uids.size() ? m_uids.at(row) : QString();
}

// Goes through the context's record to its object id, so that it can use the index of
// rowOfObject() instead of comparing uid strings row by row.
int DocumentListModel::rowOfUid(const QString &uid) const
{
    if (!m_moc || uid.isEmpty())
        return -1;
    DocumentSchema *document = DocumentSchema::mxGetRecordForce(m_moc.get(), uid);
    return document ? rowOfObject(document->objectID()) : -1;
}

DocumentSchema *DocumentListModel::documentAt(int row) const
{
    const ObjectID id = objectIDAt(row);
    if (!id || !m_moc)
        return nullptr;
    return record_cast<DocumentSchema>(m_moc->existingObject(id));
}

// Static and given the store as an argument because the runner's thread calls it too and must not
// touch the model's members. The weak pointer keeps the model from holding the store open.
quint64 DocumentListModel::commitCount(const std::weak_ptr<Store> &store)
{
    const std::shared_ptr<Store> held = store.lock();
    return held ? held->commitCount() : 0;
}

DocumentListModel::Taken DocumentListModel::takeUnsavedChanges(std::vector<DocumentRow> &rows, quint64 readAt) const
{
    if (!m_moc)
        return Taken::done;
    // Only the function below changes this value, so it stays busy when the context's lock was not
    // obtained and the function did not run.
    Taken taken = Taken::busy;
    // Under the context's lock: a save of it commits either before (the
    // count tells) or after (its changes are still the context's).
    m_moc->tryPerformAndWait([&] {
        // If the count was 7 when the read began and is 8 now, a save happened in between. The
        // context may then report no changes although the rows still hold the values from before
        // that save, so merging would leave old values on screen.
        if (commitCount(m_store) != readAt) {
            taken = Taken::outdated;
            return;
        }
        taken = Taken::done;
        if (!m_moc->hasChanges())
            return;
        const QString currency = libraryCurrency(m_moc.get());
        std::shared_ptr<TitleCache> titles;
        for (DocumentRow &row : rows) {
            const Record *record = m_moc->registeredObject(row.objectID);
            // Rows without a changed record in the context keep the values read from the database.
            if (!record || !record->hasChanges())
                continue;
            // A document deleted but not yet saved still has its place in the list. It becomes a
            // blank row with its id, so that the rows keep matching the ids by position.
            if (record->isDeleted()) {
                const ObjectID id = row.objectID;
                row = DocumentRow();
                row.objectID = id;
                continue;
            }
            std::vector<QVariant> values;
            values.reserve(size_t(documentRowKeys().size()));
            for (const QString &key : documentRowKeys())
                values.push_back(record->valueForKey(key));
            // Fetched only once a changed record turns up, since most blocks need no titles from
            // the context.
            if (!titles)
                titles = TitleCache::forContext(*m_moc);
            const RowTitle title = [&](bool contact, const QString &uid) {
                return titles->title(contact ? TitleCache::Kind::contact : TitleCache::Kind::category, uid, *m_moc)
                    .value_or(QString());
            };
            row = documentRow(row.objectID, values, title, currency);
        }
    });
    return taken;
}

// Returns exactly one row per id, in the same order. When nothing can be read the rows carry just
// their ids, so callers can index the result without checking its size.
std::vector<DocumentRow> DocumentListModel::readRowsNow(const std::vector<ObjectID> &ids) const
{
    std::vector<DocumentRow> bare(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        bare[i].objectID = ids[i];
    LibraryReader *database = reader();
    if (!database || !m_moc)
        return bare;
    runner(); // the store whose commits tell an outdated read
    for (;;) {
        // Taken before the read, so that a commit during the read shows as a difference. When it
        // does, the loop reads everything again with a fresh count.
        const quint64 readAt = commitCount(m_store);
        Result<std::vector<DocumentRow>> rows = readDocumentRows(*database, ids, libraryCurrency(m_moc.get()));
        if (!rows.ok() || rows.value().size() != ids.size()) {
            if (!rows.ok())
                log.warning(QStringLiteral("#arrayController fetch error: ") + rows.error().message);
            return bare;
        }
        // Waits, like every read on the calling thread, for a save on another.
        Taken taken = Taken::busy;
        // The rows already read are kept while another thread holds the context; only the merge is
        // tried again. This blocks the calling thread.
        while ((taken = takeUnsavedChanges(rows.value(), readAt)) == Taken::busy)
            QThread::msleep(Context::kBusyRetryMs);
        if (taken == Taken::done)
            return std::move(rows).value();
    }
}

// The last block may be short and a block past the end is empty. With 600 ids, block 2 covers 512
// to 599, which is 88 ids, and block 3 would start at 768 and has none.
std::vector<ObjectID> DocumentListModel::blockIds(int blockIndex) const
{
    const size_t first = size_t(blockIndex) * kBlockSize;
    const size_t end = std::min(m_ids.size(), first + kBlockSize);
    return first < end ? std::vector<ObjectID>(m_ids.begin() + qsizetype(first), m_ids.begin() + qsizetype(end))
                       : std::vector<ObjectID>();
}

const std::vector<DocumentRow> *DocumentListModel::cachedBlock(int blockIndex) const
{
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        if (it->first == blockIndex) {
            // Marks the block as most recently used. Splicing relinks the list node without moving
            // the rows, so pointers into the block stay valid.
            m_blocks.splice(m_blocks.begin(), m_blocks, it);
            return &m_blocks.front().second;
        }
    }
    return nullptr;
}

// The new block goes to the front, where rowAt() picks it up right after the call, and the blocks
// unused for longest are dropped from the back. Its rows leave m_shownBefore because newer values
// now exist for them.
void DocumentListModel::cacheBlock(int blockIndex, std::vector<DocumentRow> rows) const
{
    for (const DocumentRow &row : rows)
        m_shownBefore.remove(row.objectID);
    std::erase_if(m_blocks, [blockIndex](const Block &block) { return block.first == blockIndex; });
    m_blocks.emplace_front(blockIndex, std::move(rows));
    while (m_blocks.size() > size_t(kCachedBlocks))
        m_blocks.pop_back();
}

bool DocumentListModel::isBeingRead(int blockIndex) const
{
    return std::find(m_reading.begin(), m_reading.end(), blockIndex) != m_reading.end();
}

void DocumentListModel::readEnded(int blockIndex)
{
    std::erase(m_reading, blockIndex);
    m_staleReads.erase(blockIndex);
    m_readingAgain.erase(blockIndex);
}

void DocumentListModel::want(int blockIndex) const
{
    if (isBeingRead(blockIndex))
        return;
    // Asking again moves the block to the front, so the rows on screen now are read before those
    // scrolled past. Requests beyond the four latest are dropped and come back if their rows are
    // shown again.
    m_wanted.remove(blockIndex);
    m_wanted.push_front(blockIndex);
    while (m_wanted.size() > size_t(kCachedBlocks))
        m_wanted.pop_back();
    readNext();
}

void DocumentListModel::readNext() const
{
    if (!m_moc)
        return;
    const auto isCached = [this](int blockIndex) {
        return std::any_of(m_blocks.begin(), m_blocks.end(),
                           [blockIndex](const Block &block) { return block.first == blockIndex; });
    };
    // Two reads queued: the thread starts the second as it hands over the
    // first, instead of waiting for this thread to take it and ask again.
    while (m_reading.size() < size_t(kReadsQueued)) {
        // Requests that were cached or submitted in the meantime are discarded here, since a block
        // can be read between being wanted and having its turn.
        std::optional<int> next;
        while (!next && !m_wanted.empty()) {
            const int blockIndex = m_wanted.front();
            m_wanted.pop_front();
            if (!isCached(blockIndex) && !isBeingRead(blockIndex))
                next = blockIndex;
        }
        // Read ahead in the direction the rows were last asked in.
        for (int step = 1; !next && m_lastAsked >= 0 && step <= kReadsQueued; ++step) {
            // Runs only when no wanted block is left. With block 5 asked last while scrolling up,
            // the direction is -1 and the candidates are 4, then 3; blocks outside the list are
            // skipped.
            const int ahead = m_lastAsked + step * m_direction;
            if (ahead >= 0 && size_t(ahead) * kBlockSize < m_ids.size() && !isCached(ahead) && !isBeingRead(ahead))
                next = ahead;
        }
        if (!next || !submitBlockRead(*next))
            return;
    }
}

bool DocumentListModel::submitBlockRead(int blockIndex) const
{
    ListQueryRunner *rows = runner();
    if (!rows)
        return false;
    m_reading.push_back(blockIndex);
    // This read begins after whatever change made an earlier one stale, so the mark no longer
    // applies to it.
    m_staleReads.erase(blockIndex);
    const quint64 generation = m_generation;
    auto *self = const_cast<DocumentListModel *>(this);
    // Everything the read needs is copied into the function here, on the model's thread. The
    // pointer to the model is only passed on to the answer and not used while reading.
    rows->submitRead([self, generation, blockIndex, ids = blockIds(blockIndex), store = m_store,
                      rowReader = m_rowReader,
                      currency = libraryCurrency(m_moc.get())](LibraryReader &reader) -> std::function<void()> {
        const quint64 readAt = commitCount(store);
        Result<std::vector<DocumentRow>> read = rowReader->read(reader, ids, currency);
        if (!read.ok())
            log.warning(QStringLiteral("#arrayController fetch error: ") + read.error().message);
        // Answered on the model's thread while the runner, a member of the
        // model, lives.
        return [self, generation, blockIndex, readAt, read = std::move(read)]() mutable {
            self->blockArrived(generation, blockIndex,
                               read.ok() ? std::move(read).value() : std::vector<DocumentRow>(), readAt);
        };
    });
    return true;
}

// Checks run from cheapest to final: a forgotten generation, a failed read, a read overtaken by a
// change, and then the merge with the context. Only a block that passes them all is cached and
// announced.
void DocumentListModel::blockArrived(quint64 generation, int blockIndex, std::vector<DocumentRow> rows,
                                     quint64 readAt)
{
    if (generation != m_generation)
        return;
    if (rows.empty() || rows.size() != blockIds(blockIndex).size()) {
        readEnded(blockIndex); // not read (logged): asked for again when shown again
        return;
    }
    // Marked by refreshRows() or by rowAt() while the read was under way. After rowAt() the cache
    // usually holds newer rows and this result is simply dropped; otherwise the block is read
    // again.
    if (m_staleReads.contains(blockIndex)) {
        readEnded(blockIndex);
        if (!cachedBlock(blockIndex))
            want(blockIndex);
        else
            readNext();
        return;
    }
    // Noted now because readEnded() below clears the mark.
    const bool again = m_readingAgain.contains(blockIndex);
    const Taken taken = takeUnsavedChanges(rows, readAt);
    // The block stays in m_reading while it waits, so no second read of it is started. The retry
    // checks the generation again.
    if (taken == Taken::busy) {
        // A save on another thread holds the main context: back shortly.
        QTimer::singleShot(Context::kBusyRetryMs, this, [this, generation, blockIndex, readAt, rows = std::move(rows)] {
            blockArrived(generation, blockIndex, rows, readAt);
        });
        return;
    }
    readEnded(blockIndex);
    // One more read is made after a commit. If that one is overtaken as well it is cached as it
    // came, so frequent saves cannot keep a block from appearing.
    if (taken == Taken::outdated && !again) {
        // Shown while read once more.
        for (DocumentRow &row : rows) {
            if (!row.uid.isEmpty())
                m_shownBefore.insert(row.objectID, std::move(row));
        }
        // Set after readEnded(), which would erase it, and before want(), which may submit the
        // read at once.
        m_readingAgain.insert(blockIndex);
        want(blockIndex);
        return;
    }
    cacheBlock(blockIndex, std::move(rows));
    // With 600 rows, block 2 is announced as rows 512 to 599, not up to 767.
    const int first = blockIndex * kBlockSize;
    const int last = std::min(rowCount(), first + kBlockSize) - 1;
    Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
    readNext();
}

const DocumentRow *DocumentListModel::shownRow(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return nullptr;
    const int blockIndex = row / kBlockSize;
    // Direction and read-ahead are updated only when the asked row lies in another block, so
    // repainting rows of one block does not queue reads each time. Going from block 3 to block 2
    // sets the direction to -1.
    const bool turned = blockIndex != m_lastAsked;
    if (turned) {
        if (m_lastAsked >= 0)
            m_direction = blockIndex > m_lastAsked ? 1 : -1;
        m_lastAsked = blockIndex;
    }
    if (const std::vector<DocumentRow> *rows = cachedBlock(blockIndex)) {
        if (turned)
            readNext(); // the block ahead
        return &(*rows)[size_t(row % kBlockSize)];
    }
    want(blockIndex);
    // Found by document, not by row, so a document that moved in a new list still shows its former
    // values while its block is read.
    const auto before = m_shownBefore.constFind(m_ids[size_t(row)]);
    return before != m_shownBefore.constEnd() ? &*before : nullptr;
}

const DocumentRow *DocumentListModel::rowAt(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return nullptr;
    const int blockIndex = row / kBlockSize;
    const std::vector<DocumentRow> *rows = cachedBlock(blockIndex);
    if (!rows) {
        // The mark makes blockArrived() drop the read under way, which would otherwise replace
        // these rows with possibly older ones.
        if (isBeingRead(blockIndex))
            m_staleReads.insert(blockIndex); // this read is the newer
        cacheBlock(blockIndex, readRowsNow(blockIds(blockIndex)));
        rows = &m_blocks.front().second;
    }
    return &(*rows)[size_t(row % kBlockSize)];
}

void DocumentListModel::refreshRows(const QStringList &uids)
{
    // With nothing cached and nothing being read there are no old values to replace; later reads
    // find the new ones.
    if (m_blocks.empty() && m_reading.empty())
        return;
    if (uids.isEmpty()) {
        forgetBlocks();
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    // The blocks being read may have been read before the change: they are
    // read again when they arrive.
    m_staleReads.insert(m_reading.begin(), m_reading.end());
    const QSet<QString> wanted(uids.begin(), uids.end());
    std::vector<ObjectID> ids;
    // Only cached rows are read again. They stay in the cache with their old values until
    // rowsArrived() replaces them, so the views do not fall back to placeholders.
    for (const auto &[blockIndex, cached] : m_blocks) {
        for (const DocumentRow &row : cached) {
            if (wanted.contains(row.uid))
                ids.push_back(row.objectID);
        }
    }
    if (!ids.empty())
        readAgain(std::move(ids), false);
}

void DocumentListModel::readAgain(std::vector<ObjectID> ids, bool again) const
{
    ListQueryRunner *rows = runner();
    if (!rows)
        return;
    auto *self = const_cast<DocumentListModel *>(this);
    rows->submitRead([self, ids = std::move(ids), again, store = m_store, rowReader = m_rowReader,
                      currency = libraryCurrency(m_moc.get())](LibraryReader &reader) {
        const quint64 readAt = commitCount(store);
        Result<std::vector<DocumentRow>> read = rowReader->read(reader, ids, currency);
        if (!read.ok())
            log.warning(QStringLiteral("#arrayController fetch error: ") + read.error().message);
        return std::function<void()>([self, readAt, again, read = std::move(read)] {
            if (read.ok())
                self->rowsArrived(read.value(), readAt, again);
            else
                --self->m_rereads;
        });
    });
    // Lowered again when the read fails or when rowsArrived() takes the rows, but not while they
    // wait for a busy context, so isReadingRows() stays true for that time.
    ++m_rereads;
}

void DocumentListModel::rowsArrived(std::vector<DocumentRow> rows, quint64 readAt, bool again)
{
    const Taken taken = takeUnsavedChanges(rows, readAt);
    if (taken == Taken::busy) {
        QTimer::singleShot(Context::kBusyRetryMs, this,
                           [this, readAt, again, rows = std::move(rows)] { rowsArrived(rows, readAt, again); });
        return;
    }
    --m_rereads;
    if (taken == Taken::outdated && !again) {
        std::vector<ObjectID> ids;
        for (const DocumentRow &row : rows)
            ids.push_back(row.objectID);
        // Passing true limits this to one repetition: the next result is used even if another
        // commit overtook it.
        readAgain(std::move(ids), true);
        return;
    }
    std::set<int> changed;
    for (DocumentRow &read : rows) {
        // The list may have been replaced during the read, so the position is looked up anew and
        // documents no longer listed are skipped. Row 600, for instance, is entry 88 of block 2.
        const int row = rowOfObject(read.objectID);
        if (row < 0)
            continue;
        for (auto &[blockIndex, cached] : m_blocks) {
            if (blockIndex != row / kBlockSize)
                continue;
            DocumentRow &shown = cached[size_t(row % kBlockSize)];
            if (shown.objectID == read.objectID) {
                shown = std::move(read);
                changed.insert(row);
            }
            break;
        }
    }
    // Signalled after the loop because a connected view may call data(), which reorders m_blocks
    // through cachedBlock(), and the loop above is walking that list.
    for (const int row : changed)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int DocumentListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_ids.size());
}

int DocumentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(documentColumns().size());
}

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    // Uses shownRow(), not rowAt(), so painting does not wait for the database; a row without any
    // values yet gives an empty variant for each role.
    const DocumentRow *row = index.isValid() ? shownRow(index.row()) : nullptr;
    if (!row)
        return {};
    if (role == kRowRole)
        return QVariant::fromValue(static_cast<const void *>(row));
    if (role == kUidRole)
        return row->uid;
    // The tool tip repeats the cell's text, except for amounts without an exchange rate, where
    // rowAmount() gives the reason.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const QString &column = documentColumns().at(index.column()).identifier;
    if (column == u"date")
        return rowDayText(row->date);
    if (column == u"contact")
        return row->contactTitle;
    if (column == u"title")
        return row->title;
    if (column == u"category")
        return row->categoryTitle;
    if (column == u"amount")
        return rowAmount(*row, row->amount, role);
    if (column == u"tax")
        return rowAmount(*row, row->tax, role);
    if (column == u"net")
        return rowAmount(*row, row->net, role);
    if (column == u"currency")
        return row->currencyCode;
    if (column == u"paymentDate")
        return rowDayText(row->paymentDate);
    return row->dateUpdated.isValid() ? QLocale().toString(row->dateUpdated, QLocale::ShortFormat) : QString();
}

QVariant DocumentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    const QString &title = documentColumns().at(section).title;
    // Titles without a place marker skip arg(), which would print a warning about the missing
    // argument.
    return title.contains(QStringLiteral("%1")) ? title.arg(m_currencyCode) : title;
}

Qt::ItemFlags DocumentListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList DocumentListModel::mimeTypes() const
{
    return {PasteboardType::documentV3};
}

QMimeData *DocumentListModel::mimeData(const QModelIndexList &indexes) const
{
    // A selection of whole rows brings one index per column. Indexes in rows 7, 7 and 3 become the
    // rows 3 and 7.
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows.isEmpty() || !m_dragDataSource ? nullptr : m_dragDataSource(rows);
}

Qt::DropActions DocumentListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

void DocumentListModel::setCurrencyCode(const QString &code)
{
    // An empty code keeps the previous one, so the titles do not lose their currency. Only the
    // header is repainted; the cached amounts are left as they are.
    if (code.isEmpty() || code == m_currencyCode)
        return;
    m_currencyCode = code;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace kelvara
