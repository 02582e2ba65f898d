#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/model/SortDescriptor.h"
#include "core/navigation/ListQueryRunner.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <list>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelvara {

class Context;
class DocumentSchema;
class LibraryReader;

// What one row of the list shows, read from the document when the row is
// first needed.
struct DocumentRow
{
    ObjectID objectID = 0;
    QString uid;
    QString title;
    QString contactTitle;
    QString categoryTitle;
    std::optional<qint64> date;
    std::optional<qint64> paymentDate;
    QString gross;
    // Their texts, like the dates', are made when their columns are shown:
    // a block holds many more rows than a screen.
    std::optional<Decimal> tax;
    std::optional<Decimal> net;
    QString currencyCode;
    bool defaultCurrency = true;
    bool star = false;
    bool confirmed = false;
    bool credit = false;
    bool hasDoctype = false;
    bool archived = false;
    std::optional<qint64> statusCode;
    QDateTime dateUpdated;
};

// A column of the document table: its identifier (kept in the column
// configuration), its title and the key the table sorts by.
struct DocumentColumn
{
    QString identifier;
    QString title;
    QString sortKey;
};
const QList<DocumentColumn> &documentColumns();

// The documents of the list as a table model: the ordered object ids of the
// list's query (run as SQL on a reader of the library's database), a hash
// from id to row, and a bounded cache of rows read in blocks from the main
// context. Never holds every document: 100,000 documents cost their ids.
//
// reload() reads the ids again; an identical list changes nothing, another
// one resets the model. refreshRows() re-reads and repaints the rows of the
// given uids.
//
// Main thread only; a background reload's query runs on its runner's
// thread.
class DocumentListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kBlockSize = 256;
    static constexpr int kCachedBlocks = 4; // about 1,000 rows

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
    // gives its ids to `arrived`, which passes them to takeIds() (keeping
    // what it must around the reset). A reload(), clear(), another context
    // or a newer call first supersedes it: `arrived` is then not called; nor
    // when the query fails (logged).
    void reloadInBackground(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors,
                            std::optional<Predicate> narrows, std::function<void(std::vector<ObjectID> ids)> arrived);
    // Takes the ids a query gave, as reload() does: true when they changed
    // (the model was reset).
    bool takeIds(std::vector<ObjectID> ids);
    // A reloadInBackground() has not yet given its ids.
    bool isReloading() const { return m_runner && m_runner->isPending(); }
    // How many background reloads read only the documents of the query
    // they narrowed.
    int narrowedReloadCount() const { return m_runner ? m_runner->narrowedCount() : 0; }
    // Empties the model.
    void clear();

    const std::vector<ObjectID> &objectIDs() const { return m_ids; }
    int rowOfObject(ObjectID id) const;
    ObjectID objectIDAt(int row) const;
    // The row's values (read when not cached); null outside the rows.
    const DocumentRow *rowAt(int row) const;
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
    void cancelBackgroundReload();
    const std::vector<DocumentRow> &block(int blockIndex) const;
    std::vector<DocumentRow> readRows(const std::vector<ObjectID> &ids) const;
    LibraryReader *reader() const;

    std::shared_ptr<Context> m_moc;
    mutable std::unique_ptr<LibraryReader> m_reader;
    std::unique_ptr<ListQueryRunner> m_runner;
    std::vector<ObjectID> m_ids;
    QHash<ObjectID, int> m_rows;
    // Cached blocks, most recently used first.
    mutable std::list<std::pair<int, std::vector<DocumentRow>>> m_blocks;
    QString m_currencyCode = QStringLiteral("EUR");
    std::function<QMimeData *(const QList<int> &rows)> m_dragDataSource;
};

} // namespace kelvara
