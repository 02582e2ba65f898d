/*
 * Presents the documents of a library as the rows of a Qt table. A reload runs the query through a
 * database reader and keeps only the resulting object ids, in order. When a view asks for a cell,
 * the document is read through the context as part of a block of rows, and a small cache holds the
 * blocks used last. The ids, the map from id to row and the cached blocks describe one state, so
 * new ids replace all three within one model reset. A context has to be set before a reload can
 * find anything, and changing it empties the table.
 */
#include "gui/list/DocumentListModel.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Store.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QMimeData>

#include <set>

namespace kelvara {

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Its order is the column order, since data and headerData index into it. data chooses the
// value by identifier and shows the update time for one it has no branch for, so a new column
// needs a branch there.
const QList<DocumentColumn> &documentColumns()
{
    static const QList<DocumentColumn> columns{
        {QStringLiteral("date"), QStringLiteral("Date"), QStringLiteral("date")},
        {QStringLiteral("contact"), QStringLiteral("Contact"), QStringLiteral("mxContact.title")},
        {QStringLiteral("title"), QStringLiteral("Title"), QStringLiteral("title")},
        {QStringLiteral("category"), QStringLiteral("Category"), QStringLiteral("mxCategory.title")},
        {QStringLiteral("amount"), QStringLiteral("Amount in %1"), QStringLiteral("gross")},
        {QStringLiteral("tax"), QStringLiteral("Tax in %1"), QStringLiteral("tax")},
        {QStringLiteral("net"), QStringLiteral("Net in %1"), QStringLiteral("amount")},
        {QStringLiteral("currency"), QStringLiteral("Currency"), QStringLiteral("currencyCode")},
        {QStringLiteral("paymentDate"), QStringLiteral("Paid"), QStringLiteral("paymentDate")},
        {QStringLiteral("updated"), QStringLiteral("Updated"), QStringLiteral("dateUpdated")},
    };
    return columns;
}

namespace {

// Splits a day stored as one decimal number: 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3
// and 20240315 % 100 is 15. A missing value, zero, a negative number or an impossible day such as
// 20240231 gives empty text.
QString rowDayText(const std::optional<qint64> &day)
{
    if (!day || *day <= 0)
        return {};
    const QDate date(int(*day / 10000), int(*day / 100 % 100), int(*day % 100));
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

QString rowDecimalText(const std::optional<Decimal> &value)
{
    return value ? value->toString() : QString();
}

} // namespace

DocumentListModel::DocumentListModel(QObject *parent) : QAbstractTableModel(parent) {}

DocumentListModel::~DocumentListModel() = default;

void DocumentListModel::setContext(const std::shared_ptr<Context> &moc)
{
    if (moc == m_moc)
        return;
    // The reader was opened on the store path of the earlier context, so it has to go along with
    // the rows; the next call of reader() opens one for the new context.
    m_moc = moc;
    m_reader.reset();
    clear();
}

void DocumentListModel::clearContext()
{
    m_moc.reset();
    m_reader.reset();
    clear();
}

// Opens the reader on first use and keeps it until the context changes. A failure is not
// remembered, so the next call tries again. The model keeps ownership of the returned pointer.
LibraryReader *DocumentListModel::reader() const
{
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

// True means that the ids or their order changed. False covers both a failed read, which leaves
// the previous rows standing, and a result equal to the present one.
bool DocumentListModel::reload(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors)
{
    LibraryReader *database = reader();
    if (!database)
        return false;
    Result<std::vector<ObjectID>> ids = DocumentQuery(predicate, sortDescriptors).objectIDs(*database);
    if (!ids.ok()) {
        log.warning(QStringLiteral("#arrayController fetch error: ") + ids.error().message);
        return false;
    }
    // The comparison includes the order, so a mere re-sort resets the model. With equal ids the
    // rows stay in place and only their values are read again, which lets views keep their
    // selection.
    if (ids.value() == m_ids) {
        m_blocks.clear(); // the same documents, perhaps with other values
        // An empty model has no cell to name in the signal, as rowCount() - 1 would be -1.
        if (!m_ids.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return false;
    }
    beginResetModel();
    m_ids = std::move(ids).value();
    m_rows.clear();
    m_rows.reserve(qsizetype(m_ids.size()));
    // For the ids 70, 40, 90 the map holds 40 with row 1, so rowOfObject needs no search.
    for (size_t i = 0; i < m_ids.size(); ++i)
        m_rows.insert(m_ids[i], int(i));
    m_blocks.clear();
    endResetModel();
    return true;
}

void DocumentListModel::clear()
{
    if (m_ids.empty() && m_blocks.empty())
        return;
    beginResetModel();
    m_ids.clear();
    m_rows.clear();
    m_blocks.clear();
    endResetModel();
}

int DocumentListModel::rowOfObject(ObjectID id) const
{
    return m_rows.value(id, -1);
}

// Zero stands for no object, and documentAt tests for it before it asks the context.
ObjectID DocumentListModel::objectIDAt(int row) const
{
    return row >= 0 && size_t(row) < m_ids.size() ? m_ids[size_t(row)] : 0;
}

// Goes from the uid to a record and from its object id to a row, so a document that exists but is
// not in the current result also gives -1.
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

// Copies what the list shows into plain values. If the context has no such document, the row
// carries its id alone but still takes its place, because the position within a block has to match
// the position in m_ids.
DocumentRow DocumentListModel::readRow(ObjectID id) const
{
    DocumentRow row;
    row.objectID = id;
    auto *document = m_moc ? record_cast<DocumentSchema>(m_moc->existingObject(id)) : nullptr;
    if (!document)
        return row;
    row.uid = document->uid().value_or(QString());
    row.title = document->title().value_or(QString());
    row.contactTitle = mxContactTitle(*document).value_or(QString());
    row.categoryTitle = mxCategoryTitle(*document).value_or(QString());
    row.date = document->date();
    row.paymentDate = document->paymentDate();
    row.gross = rowDecimalText(document->gross());
    row.tax = rowDecimalText(document->tax());
    row.net = rowDecimalText(mxNet(*document));
    row.currencyCode = document->currencyCode().value_or(QString());
    row.defaultCurrency = mxIsDefaultCurrency(*document);
    row.star = document->star();
    row.confirmed = document->confirmed();
    row.credit = document->credit();
    row.hasDoctype = document->doctype().has_value();
    row.archived = document->archived().value_or(false);
    row.statusCode = document->statusCode();
    const QDateTime updated = document->dateUpdated().value_or(QDateTime());
    row.dateUpdated = updated.isValid() ? QLocale().toString(updated, QLocale::ShortFormat) : QString();
    return row;
}

// The blocks are kept in order of use with the latest in front, so removal from the back drops the
// one unused for longest. The index must lie within the list, or end - first would wrap around;
// rowAt checks the row before calling.
const std::vector<DocumentRow> &DocumentListModel::block(int blockIndex) const
{
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        if (it->first == blockIndex) {
            // splice relinks the node without copying it, so pointers to its rows stay valid.
            m_blocks.splice(m_blocks.begin(), m_blocks, it);
            return m_blocks.front().second;
        }
    }
    std::vector<DocumentRow> rows;
    const size_t first = size_t(blockIndex) * kBlockSize;
    // The last block may be short: if blocks had 100 rows, 250 ids would leave block 2 with the
    // entries 200 to 249.
    const size_t end = std::min(m_ids.size(), first + kBlockSize);
    rows.reserve(end - first);
    for (size_t i = first; i < end; ++i)
        rows.push_back(readRow(m_ids[i]));
    m_blocks.emplace_front(blockIndex, std::move(rows));
    while (m_blocks.size() > size_t(kCachedBlocks))
        m_blocks.pop_back();
    return m_blocks.front().second;
}

// The pointer leads into the cache and holds only until its block is dropped or the cache is
// cleared. Asking for another row can do that, so use it before the next call.
const DocumentRow *DocumentListModel::rowAt(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return nullptr;
    const std::vector<DocumentRow> &rows = block(row / kBlockSize);
    return &rows[size_t(row % kBlockSize)];
}

// Reads again only what is cached, since other rows are read anyway when they are next shown. No
// uids means that any row may have changed. The ids stay as they are, so a document that now
// enters or leaves the query needs a reload.
void DocumentListModel::refreshRows(const QStringList &uids)
{
    // Blocks exist only for a list with rows, so past this test rowCount() - 1 is a valid row.
    if (m_blocks.empty())
        return;
    if (uids.isEmpty()) {
        m_blocks.clear();
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    const QSet<QString> wanted(uids.begin(), uids.end());
    // The signals wait until the walk is over: a view may answer one by calling data, which can
    // reorder or drop the very blocks being walked.
    std::set<int> rowsChanged;
    for (auto &[blockIndex, cached] : m_blocks) {
        for (size_t i = 0; i < cached.size(); ++i) {
            if (wanted.contains(cached[i].uid)) {
                cached[i] = readRow(cached[i].objectID);
                rowsChanged.insert(blockIndex * kBlockSize + int(i));
            }
        }
    }
    for (int row : rowsChanged)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int DocumentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int DocumentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(documentColumns().size());
}

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    const DocumentRow *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    // Gives the caller the whole row as an untyped pointer, which is valid no longer than the one
    // from rowAt.
    if (role == kRowRole)
        return QVariant::fromValue(static_cast<const void *>(row));
    if (role == kUidRole)
        return row->uid;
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
        return row->gross;
    if (column == u"tax")
        return row->tax;
    if (column == u"net")
        return row->net;
    if (column == u"currency")
        return row->currencyCode;
    if (column == u"paymentDate")
        return rowDayText(row->paymentDate);
    return row->dateUpdated;
}

QVariant DocumentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    const QString &title = documentColumns().at(section).title;
    // With EUR, "Amount in %1" becomes "Amount in EUR". Titles without the marker bypass arg,
    // which would log a warning about them.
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

// A selected row brings one index per column, so the rows already seen are skipped and each gives
// its uid once. Null tells Qt that there is nothing to drag; otherwise the caller owns the result.
QMimeData *DocumentListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList uids;
    QSet<int> seen;
    for (const QModelIndex &index : indexes) {
        if (seen.contains(index.row()))
            continue;
        seen.insert(index.row());
        if (const DocumentRow *row = rowAt(index.row()); row && !row->uid.isEmpty())
            uids.append(row->uid);
    }
    if (uids.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(PasteboardType::documentV3, documentPayloadData(m_libraryUid, uids));
    return mime;
}

Qt::DropActions DocumentListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

void DocumentListModel::setCurrencyCode(const QString &code)
{
    // An empty code is ignored, so the headers keep the last currency they had.
    if (code.isEmpty() || code == m_currencyCode)
        return;
    m_currencyCode = code;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace kelvara
