#include "core/models/DocumentListModel.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Store.h"
#include "core/model/TitleCache.h"
#include "core/model/ValueTexts.h"
#include "core/library/LibraryCurrencies.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QMimeData>

#include <algorithm>
#include <set>

namespace kelvara {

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

QString rowDayText(const std::optional<qint64> &day)
{
    if (!day || *day <= 0)
        return {};
    const QDate date(int(*day / 10000), int(*day / 100 % 100), int(*day % 100));
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

// The amount as every screen shows one (the amount transformer's text).
QString rowDecimalText(const std::optional<Decimal> &value)
{
    return amountText(value);
}

std::optional<Decimal> decimalValue(const QVariant &value)
{
    return value.isValid() && value.canConvert<Decimal>() ? std::optional<Decimal>(value.value<Decimal>()) : std::nullopt;
}

std::optional<qint64> integerValue(const QVariant &value)
{
    return value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
}

bool isZeroAsFloat(const Decimal &value)
{
    return float(value.toDouble()) == 0.0f;
}

// The attributes a row shows, in the order rowFromValues() reads them.
const QStringList &rowKeys()
{
    static const QStringList keys{
        QStringLiteral("uid"),      QStringLiteral("title"),        QStringLiteral("contact"),
        QStringLiteral("category"), QStringLiteral("date"),         QStringLiteral("paymentDate"),
        QStringLiteral("gross"),    QStringLiteral("tax"),          QStringLiteral("currencyCode"),
        QStringLiteral("star"),     QStringLiteral("confirmed"),    QStringLiteral("credit"),
        QStringLiteral("doctype"),  QStringLiteral("archived"),     QStringLiteral("statusCode"),
        QStringLiteral("dateUpdated"),
    };
    return keys;
}

} // namespace

DocumentListModel::DocumentListModel(QObject *parent) : QAbstractTableModel(parent) {}

DocumentListModel::~DocumentListModel() = default;

void DocumentListModel::setContext(const std::shared_ptr<Context> &moc)
{
    if (moc == m_moc)
        return;
    m_moc = moc;
    m_reader.reset();
    m_runner.reset();
    clear();
}

void DocumentListModel::clearContext()
{
    m_moc.reset();
    m_reader.reset();
    m_runner.reset();
    clear();
}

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

bool DocumentListModel::reload(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors)
{
    cancelBackgroundReload();
    LibraryReader *database = reader();
    if (!database)
        return false;
    Result<std::vector<ObjectID>> ids = DocumentQuery(predicate, sortDescriptors).objectIDs(*database);
    if (!ids.ok()) {
        log.warning(QStringLiteral("#arrayController fetch error: ") + ids.error().message);
        return false;
    }
    return takeIds(std::move(ids).value());
}

void DocumentListModel::reloadInBackground(const Predicate &predicate, const QList<SortDescriptor> &sortDescriptors,
                                           std::optional<Predicate> narrows,
                                           std::function<void(std::vector<ObjectID> ids)> arrived)
{
    if (!m_runner) {
        const std::shared_ptr<Store> store = m_moc ? m_moc->persistentStoreCoordinator() : nullptr;
        if (!store)
            return;
        m_runner = std::make_unique<ListQueryRunner>(store->path());
    }
    m_runner->submit(DocumentQuery(predicate, sortDescriptors), std::move(narrows),
                     [arrived = std::move(arrived)](const Result<std::vector<ObjectID>> &ids) {
                         if (!ids.ok())
                             log.warning(QStringLiteral("#arrayController fetch error: ") + ids.error().message);
                         else if (arrived)
                             arrived(ids.value());
                     });
}

void DocumentListModel::cancelBackgroundReload()
{
    if (m_runner)
        m_runner->cancel();
}

bool DocumentListModel::takeIds(std::vector<ObjectID> ids)
{
    if (ids == m_ids) {
        m_blocks.clear(); // the same documents, perhaps with other values
        if (!m_ids.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return false;
    }
    beginResetModel();
    m_ids = std::move(ids);
    m_rows.clear();
    m_rows.reserve(qsizetype(m_ids.size()));
    for (size_t i = 0; i < m_ids.size(); ++i)
        m_rows.insert(m_ids[i], int(i));
    m_blocks.clear();
    endResetModel();
    return true;
}

void DocumentListModel::clear()
{
    cancelBackgroundReload();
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

ObjectID DocumentListModel::objectIDAt(int row) const
{
    return row >= 0 && size_t(row) < m_ids.size() ? m_ids[size_t(row)] : 0;
}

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

std::vector<DocumentRow> DocumentListModel::readRows(const std::vector<ObjectID> &ids) const
{
    // The values alone, as the main context sees them (unsaved changes
    // included), without registering a record per row in it.
    std::vector<DocumentRow> rows(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        rows[i].objectID = ids[i];
    if (!m_moc || ids.empty())
        return rows;
    QVariantList wanted;
    wanted.reserve(qsizetype(ids.size()));
    for (ObjectID id : ids)
        wanted.append(qint64(id));
    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = Predicate::compare(QStringLiteral("SELF"), Predicate::Operator::in, wanted);
    const Result<std::vector<FetchedValues>> fetched = m_moc->fetchValues(request, rowKeys());
    if (!fetched.ok()) {
        log.warning(QStringLiteral("#arrayController fetch error: ") + fetched.error().message);
        return rows;
    }
    QHash<ObjectID, size_t> positions;
    for (size_t i = 0; i < ids.size(); ++i)
        positions.insert(ids[i], i);
    const QString defaultCurrency = libraryCurrency(m_moc.get());
    const std::shared_ptr<TitleCache> titles = TitleCache::forContext(*m_moc);
    for (const FetchedValues &values : fetched.value()) {
        const auto position = positions.constFind(values.objectID);
        if (position == positions.constEnd() || values.values.size() != size_t(rowKeys().size()))
            continue;
        const std::vector<QVariant> &v = values.values;
        DocumentRow &row = rows[*position];
        row.uid = v[0].toString();
        row.title = v[1].toString();
        if (const QString contact = v[2].toString(); !contact.isEmpty())
            row.contactTitle = titles->title(TitleCache::Kind::contact, contact, *m_moc).value_or(QString());
        if (const QString category = v[3].toString(); !category.isEmpty())
            row.categoryTitle = titles->title(TitleCache::Kind::category, category, *m_moc).value_or(QString());
        row.date = integerValue(v[4]);
        row.paymentDate = integerValue(v[5]);
        const std::optional<Decimal> gross = decimalValue(v[6]);
        const std::optional<Decimal> tax = decimalValue(v[7]);
        row.gross = rowDecimalText(gross);
        row.tax = tax;
        if (gross && !isZeroAsFloat(*gross))
            row.net = tax && !isZeroAsFloat(*tax) ? *gross - *tax : *gross;
        row.currencyCode = v[8].toString();
        row.defaultCurrency = v[8].isValid() && row.currencyCode == defaultCurrency;
        row.star = v[9].toBool();
        row.confirmed = v[10].toBool();
        row.credit = v[11].toBool();
        row.hasDoctype = v[12].isValid();
        row.archived = v[13].toBool();
        row.statusCode = integerValue(v[14]);
        row.dateUpdated = v[15].toDateTime();
    }
    return rows;
}

const std::vector<DocumentRow> &DocumentListModel::block(int blockIndex) const
{
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        if (it->first == blockIndex) {
            m_blocks.splice(m_blocks.begin(), m_blocks, it);
            return m_blocks.front().second;
        }
    }
    const size_t first = size_t(blockIndex) * kBlockSize;
    const size_t end = std::min(m_ids.size(), first + kBlockSize);
    m_blocks.emplace_front(blockIndex, readRows(std::vector<ObjectID>(m_ids.begin() + qsizetype(first),
                                                                      m_ids.begin() + qsizetype(end))));
    while (m_blocks.size() > size_t(kCachedBlocks))
        m_blocks.pop_back();
    return m_blocks.front().second;
}

const DocumentRow *DocumentListModel::rowAt(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return nullptr;
    const std::vector<DocumentRow> &rows = block(row / kBlockSize);
    return &rows[size_t(row % kBlockSize)];
}

void DocumentListModel::refreshRows(const QStringList &uids)
{
    if (m_blocks.empty())
        return;
    if (uids.isEmpty()) {
        m_blocks.clear();
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    const QSet<QString> wanted(uids.begin(), uids.end());
    std::set<int> rowsChanged;
    for (auto &[blockIndex, cached] : m_blocks) {
        for (size_t i = 0; i < cached.size(); ++i) {
            if (wanted.contains(cached[i].uid)) {
                cached[i] = readRows({cached[i].objectID}).front();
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
        return rowDecimalText(row->tax);
    if (column == u"net")
        return rowDecimalText(row->net);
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
    if (code.isEmpty() || code == m_currencyCode)
        return;
    m_currencyCode = code;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace kelvara
