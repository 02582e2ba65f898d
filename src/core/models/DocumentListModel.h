#pragma once

#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/model/SortDescriptor.h"
#include "core/models/DocumentRows.h"
#include "core/navigation/ListQueryRunner.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace kelvara {

class Context;
class DocumentSchema;
class LibraryReader;
class Store;

// A column of the document table: its identifier (kept in the column
// configuration), its title and the key the table sorts by. The amount, tax
// and net columns ("Amount in EUR") show the values in the library's
// currency; a document in another currency without an exchange rate shows
// a dash there, with the reason as its tool tip.
struct DocumentColumn
{
    QString identifier;
    QString title;
    QString sortKey;
};
const QList<DocumentColumn> &documentColumns();

// The documents of the list as a table model: the ordered object ids and
// uids of the list's query (run as SQL on a reader of the library's
// database) and a bounded cache of rows read in blocks. Never holds every
// document: 100,000 documents cost their ids and uids (which the dashboard
// is told without a read), about 34 bytes each, and once many rows have
// been looked up by id, the order of the ids (4 bytes each) that finds them.
//
// The rows the views ask for through data() are read on the runner's thread
// (ListQueryRunner::submitRead()), never on the caller's: until its block
// arrives a row answers as a placeholder (no values; the values it showed
// before a reload or refresh while they are being read again), then
// dataChanged() names the block's rows. The two blocks after it in the
// direction the rows were last asked in are read ahead. The main context's
// unsaved changes of a document replace its saved values when its block
// arrives.
//
// reload() reads the ids again; an identical list changes nothing, another
// one resets the model. refreshRows() re-reads and repaints the rows of the
// given uids.
//
// Main thread only; a background reload's query and the block reads run on
// the runner's thread.
class DocumentListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kBlockSize = 256;
    static constexpr int kCachedBlocks = 4; // about 1,000 rows
    static constexpr int kReadsQueued = 2;  // blocks asked of the reading thread at once

    // The role whose value is the row's DocumentRow (as a pointer, valid
    // until the next call into the model).
    static constexpr int kRowRole = Qt::UserRole + 1;
    static constexpr int kUidRole = Qt::UserRole + 2;

    explicit DocumentListModel(QObject *parent = nullptr);
    ~DocumentListModel() override;

    // The context rows are read from and the database the ids come from.
    void setContext(const std::shared_ptr<Context> &moc);
    void clearContext();
    bool hasContext() const { return m_moc != nullptr; }

    // Runs the query; true when the ids changed (the model was reset).
    bool reload(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors);
    // Runs the query on a thread of its own (ListQueryRunner: the newest
    // query only, narrowed to the documents of `narrows` where it can) and
    // gives its ids and uids to `arrived`, which passes them to
    // takeDocuments() (keeping what it must around the reset). A reload(), clear(), another context
    // or a newer call first supersedes it: `arrived` is then not called; nor
    // when the query fails (logged).
    void reloadInBackground(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors,
                            std::optional<Predicate> narrows, std::function<void(ListedDocuments listed)> arrived);
    // Takes the ids and uids a query gave, as reload() does: true when the
    // ids changed (the model was reset).
    bool takeDocuments(ListedDocuments listed);
    // A reloadInBackground() has not yet given its ids.
    bool isReloading() const { return m_runner && m_runner->isPending(); }
    // How many background reloads read only the documents of the query
    // they narrowed.
    int narrowedReloadCount() const { return m_runner ? m_runner->narrowedCount() : 0; }
    // Empties the model.
    void clear();

    const std::vector<ObjectID> &objectIDs() const { return m_ids; }
    // The uids in the same order, as the query read them.
    QStringList uids() const { return m_uids.toList(); }
    QString uidAt(int row) const;
    int rowOfObject(ObjectID id) const;
    ObjectID objectIDAt(int row) const;
    // The row's values, read on the calling thread when its block is not
    // cached (data() never does); null outside the rows.
    const DocumentRow *rowAt(int row) const;
    // Rows are being read for data() or read again (refreshRows()).
    bool isReadingRows() const { return !m_reading.empty() || m_rereads > 0; }
    // The thread that reads the rows and the background queries (made on
    // first use; null without a context's store).
    ListQueryRunner *runner() const;
    // The document of the row in the main context; null outside the rows.
    DocumentSchema *documentAt(int row) const;
    int rowOfUid(const QString &uid) const;

    // Forgets the cached values of these uids and repaints their rows;
    // an empty list refreshes every cached row.
    void refreshRows(const QStringList &uids);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The three amount titles with the currency code ("Amount in CHF").
    void setCurrencyCode(const QString &code);
    // Makes the data of a drag of these rows (ascending, each once); without
    // it the rows are not dragged.
    void setDragDataSource(std::function<QMimeData *(const QList<int> &rows)> source)
    {
        m_dragDataSource = std::move(source);
    }

private:
    using Block = std::pair<int, std::vector<DocumentRow>>;

    void cancelBackgroundReload();
    // Forgets the blocks read and those being read; the rows read stay shown
    // while they are read again.
    void forgetBlocks();
    // The ids changed: rows are looked up by searching them again.
    void forgetRowIndex();
    // The row from the cache, else from what was shown before; asks for its
    // block. Null while there is neither.
    const DocumentRow *shownRow(int row) const;
    const std::vector<DocumentRow> *cachedBlock(int blockIndex) const;
    void cacheBlock(int blockIndex, std::vector<DocumentRow> rows) const;
    std::vector<ObjectID> blockIds(int blockIndex) const;
    // Asks for the block to be read; queues the blocks asked for, else those
    // ahead, while fewer than kReadsQueued reads are queued.
    void want(int blockIndex) const;
    void readNext() const;
    // False without a runner.
    bool submitBlockRead(int blockIndex) const;
    bool isBeingRead(int blockIndex) const;
    // The block is no longer being read (nor read again).
    void readEnded(int blockIndex);
    // `readAt`: the store's commit count when the read began.
    void blockArrived(quint64 generation, int blockIndex, std::vector<DocumentRow> rows, quint64 readAt);
    // Rows read again (refreshRows()) replace those cached of their
    // documents; `again`: read a second time after a commit.
    void rowsArrived(std::vector<DocumentRow> rows, quint64 readAt, bool again);
    void readAgain(std::vector<ObjectID> ids, bool again) const;
    // The values the main context holds unsaved replace the saved ones,
    // unless the store committed since the read began (`readAt`): the
    // saved values may be older than the context's then. Busy while
    // another thread holds the context.
    enum class Taken { done, busy, outdated };
    Taken takeUnsavedChanges(std::vector<DocumentRow> &rows, quint64 readAt) const;
    // The store's commit count (0 without a store).
    static quint64 commitCount(const std::weak_ptr<Store> &store);
    // The rows as the main context sees them now, read on this thread.
    std::vector<DocumentRow> readRowsNow(const std::vector<ObjectID> &ids) const;
    LibraryReader *reader() const;

    std::shared_ptr<Context> m_moc;
    mutable std::unique_ptr<LibraryReader> m_reader;
    mutable std::unique_ptr<ListQueryRunner> m_runner;
    // The runner's thread alone reads with it (its reads run one at a time).
    mutable std::shared_ptr<DocumentRowReader> m_rowReader;
    mutable std::weak_ptr<Store> m_store; // the runner's
    std::vector<ObjectID> m_ids;
    DocumentUids m_uids; // at the positions of m_ids
    // The rows in the order of their ids, made by the lookup that follows
    // kLookupsBeforeIndex lookups of this list (a few, as a reload's
    // selection makes, search the ids instead). Empty until then.
    static constexpr int kLookupsBeforeIndex = 16;
    mutable std::vector<int> m_rowsById;
    mutable int m_lookups = 0;
    // Cached blocks, most recently used first.
    mutable std::list<Block> m_blocks;
    // Rows shown before their blocks were forgotten, by document, until
    // they are read again.
    mutable QHash<ObjectID, DocumentRow> m_shownBefore;
    // Counts the forgettings: a block read for an earlier one is dropped.
    quint64 m_generation = 0;
    mutable std::vector<int> m_reading;  // the blocks being read, in the order asked
    mutable std::set<int> m_staleReads;  // those that may have been read before a change
    mutable int m_rereads = 0; // refreshRows() reads not yet taken
    mutable std::set<int> m_readingAgain; // read again after a commit: taken as they come
    mutable std::list<int> m_wanted;      // blocks asked for, latest first
    mutable int m_lastAsked = -1;
    mutable int m_direction = 1;
    QString m_currencyCode = QStringLiteral("EUR");
    std::function<QMimeData *(const QList<int> &rows)> m_dragDataSource;
};

} // namespace kelvara
