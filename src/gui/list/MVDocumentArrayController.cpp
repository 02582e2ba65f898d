/*
 * Keeps a table model and its selection model in step. Each reload notes the selected ids, lets
 * the model swap its rows, selects the ids that are still listed and then emits
 * arrangedObjectsChanged. The setters for predicate and sort order only store their value, so a
 * fetch or rearrange call has to follow before the rows change. m_restoringSelection silences the
 * selection signal while the selection is put back, and an invalidated controller or one without a
 * context does not read at all.
 */
#include "gui/list/MVDocumentArrayController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/models/DocumentListModel.h"

#include <algorithm>

namespace kelvara {

namespace {

// For a controller that was never set up, "fetch" gives "#arrayController fetch: blocked
// (isInvalidated=false, moc=nil)".
QString blockedText(const char *operation, bool invalidated, bool hasContext)
{
    return QStringLiteral("#arrayController %1: blocked (isInvalidated=%2, moc=%3)")
        .arg(QLatin1String(operation), invalidated ? QStringLiteral("true") : QStringLiteral("false"),
             hasContext ? QStringLiteral("set") : QStringLiteral("nil"));
}

} // namespace

MVDocumentArrayController::MVDocumentArrayController(QObject *parent)
    : QObject(parent), m_model(new DocumentListModel(this)), m_selection(new QItemSelectionModel(m_model, this))
{
    // User clicks and selections made in code both arrive here. While keepingSelection() puts the
    // selection back the signal is ignored, because that method decides itself whether to
    // announce.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_restoringSelection)
            announceSelection();
    });
}

MVDocumentArrayController::~MVDocumentArrayController()
{
    log.debug(QStringLiteral("#deinit MVDocumentArrayController"));
}

void MVDocumentArrayController::setup(const std::shared_ptr<Context> &moc)
{
    if (!moc) {
        log.warning(QStringLiteral("#arrayController awakeFromNib: library.moc not yet available, deferring setup"));
        return;
    }
    // A set-up after invalidate() is ignored, so the context released there is not taken up again.
    if (m_invalidated)
        return;
    m_moc = moc;
    m_model->setContext(moc);
}

void MVDocumentArrayController::fetch()
{
    if (isBlocked()) {
        log.debug(blockedText("fetch", m_invalidated, m_moc != nullptr));
        return;
    }
    reloadKeepingSelection();
}

void MVDocumentArrayController::prepareContent()
{
    if (isBlocked()) {
        log.debug(blockedText("prepareContent", m_invalidated, m_moc != nullptr));
        return;
    }
    reloadKeepingSelection();
}

void MVDocumentArrayController::safeFetch()
{
    // Tested here as well as in fetch(), so that a blocked call leaves no line in the log.
    if (isBlocked())
        return;
    fetch();
}

void MVDocumentArrayController::safeSetFilterPredicate(const std::optional<Predicate> &predicate)
{
    if (isBlocked())
        return;
    // The rows stay as they are until the next read. An empty optional means no filter: the read
    // then uses Predicate::truePredicate().
    m_filterPredicate = predicate;
}

void MVDocumentArrayController::setSortDescriptors(const QList<SortDescriptor> &sortDescriptors)
{
    // Accepted even while blocked, unlike the predicate, so an order can be given before setup().
    m_sortDescriptors = sortDescriptors;
}

void MVDocumentArrayController::rearrangeObjects()
{
    if (isBlocked())
        return;
    reloadKeepingSelection();
}

void MVDocumentArrayController::rearrangeObjectsInBackground(std::optional<Predicate> narrows)
{
    if (isBlocked())
        return;
    QPointer<MVDocumentArrayController> self(this);
    m_model->reloadInBackground(m_filterPredicate.value_or(Predicate::truePredicate()), m_sortDescriptors,
                                std::move(narrows), [self](ListedDocuments listed) {
                                    // The controller may be gone or invalidated when the ids
                                    // arrive, hence both tests. The selection is noted at this
                                    // moment and not when the read began, so clicks made in
                                    // between are kept.
                                    if (self && !self->isBlocked())
                                        self->keepingSelection(
                                            [&] { return self->m_model->takeDocuments(std::move(listed)); });
                                });
}

void MVDocumentArrayController::reloadKeepingSelection()
{
    keepingSelection([this] {
        return m_model->reload(m_filterPredicate.value_or(Predicate::truePredicate()), m_sortDescriptors);
    });
}

void MVDocumentArrayController::keepingSelection(const std::function<bool()> &reload)
{
    // Noted as ids before the reload, since row numbers mean something else afterwards.
    const QList<ObjectID> selected = selectedObjectIDs();
    // False means the model kept its rows: the selection is intact and there is nothing to log or
    // announce.
    if (!reload())
        return;
    QStringList order;
    for (const SortDescriptor &descriptor : std::as_const(m_sortDescriptors))
        order.append(descriptor.key + (descriptor.ascending ? QStringLiteral(" ascending") : QStringLiteral(" descending")));
    log.debug(QStringLiteral("#arrayController arranged %1 documents by %2")
                  .arg(m_model->rowCount())
                  .arg(order.isEmpty() ? QStringLiteral("nothing") : order.join(QStringLiteral(", "))));
    // The reset emptied the selection: put back the documents still listed,
    // announcing once, only when the selection really changed.
    m_restoringSelection = true;
    setSelectedObjectIDs(selected);
    m_restoringSelection = false;
    // Both lists are in row order. With A, B and C selected and B no longer listed, [A, C] differs
    // from [A, B, C] and is announced; the same documents in a new order count as a change too.
    // With nothing selected it announces anyway, because the listed documents then stand in for
    // the selection.
    if (selectedObjectIDs() != selected || selected.isEmpty())
        announceSelection();
    Q_EMIT arrangedObjectsChanged();
}

QList<ObjectID> MVDocumentArrayController::arrangedObjectIDs() const
{
    const std::vector<ObjectID> &ids = m_model->objectIDs();
    return QList<ObjectID>(ids.begin(), ids.end());
}

int MVDocumentArrayController::arrangedCount() const
{
    return m_model->rowCount();
}

QList<int> MVDocumentArrayController::selectedRowNumbers() const
{
    // A row counts as selected when any of its cells is: the list hides
    // every column but the first.
    QList<int> rows;
    for (const QItemSelectionRange &range : m_selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // Ranges come in the order they were selected and may share rows: 5, then 2 to 3, becomes 2,
    // 3, 5. std::unique() drops only neighbouring duplicates, so the sort has to come first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<ObjectID> MVDocumentArrayController::selectedObjectIDs() const
{
    const QList<int> rows = selectedRowNumbers();
    QList<ObjectID> ids;
    ids.reserve(rows.size());
    for (int row : rows)
        ids.append(m_model->objectIDAt(row));
    return ids;
}

QList<DocumentSchema *> MVDocumentArrayController::selectedObjects() const
{
    QList<DocumentSchema *> documents;
    if (!m_moc)
        return documents;
    // All or nothing: a single id without a DocumentSchema record makes the result empty.
    for (ObjectID id : selectedObjectIDs()) {
        if (auto *document = record_cast<DocumentSchema>(m_moc->existingObject(id)))
            documents.append(document);
        else
            return {}; // not all of them are documents
    }
    return documents;
}

QList<DocumentSchema *> MVDocumentArrayController::activeRecords() const
{
    QList<DocumentSchema *> selected = selectedObjects();
    if (!selected.isEmpty() || !m_moc)
        return selected;
    QList<DocumentSchema *> arranged;
    // Here an id without a document record is passed over, where selectedObjects() would give up
    // the whole list.
    for (ObjectID id : m_model->objectIDs()) {
        if (auto *document = record_cast<DocumentSchema>(m_moc->existingObject(id)))
            arranged.append(document);
    }
    return arranged;
}

QStringList MVDocumentArrayController::activeDocumentUIDs() const
{
    const QList<int> selected = selectedRowNumbers();
    return selected.isEmpty() ? listedDocumentUIDs() : uidsOfRows(selected);
}

int MVDocumentArrayController::activeRecordCount() const
{
    // Counted in rows, so no record has to be looked up.
    const qsizetype selected = selectedRowNumbers().size();
    return selected > 0 ? int(selected) : arrangedCount();
}

bool MVDocumentArrayController::isFullySelected() const
{
    // No selection counts as full, in line with activeRecords(). Of 3 listed documents, 0 or 3
    // selected give true, 1 or 2 give false.
    const qsizetype selected = selectedRowNumbers().size();
    return selected == 0 || selected == arrangedCount();
}

void MVDocumentArrayController::setSelectedObjectIDs(const QList<ObjectID> &ids)
{
    // Collected first and applied in one select() call, so the whole change raises
    // selectionChanged at most once.
    QItemSelection selection;
    for (ObjectID id : ids) {
        const int row = m_model->rowOfObject(id);
        if (row >= 0)
            selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    }
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current cell moves to the last id so that the keyboard continues from there; NoUpdate
    // leaves the selection just made alone.
    if (!ids.isEmpty()) {
        const int row = m_model->rowOfObject(ids.last());
        if (row >= 0)
            m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
}

void MVDocumentArrayController::selectOnly(ObjectID id)
{
    setSelectedObjectIDs({id});
}

void MVDocumentArrayController::clearSelection()
{
    m_selection->clearSelection();
}

void MVDocumentArrayController::invalidate()
{
    if (m_invalidated)
        return;
    // Set first, so everything below already runs on a blocked controller. The selection signal is
    // cut before the model loses its context, so emptying the rows announces nothing.
    m_invalidated = true;
    m_selection->disconnect(this);
    m_moc.reset();
    m_model->clearContext();
}

void MVDocumentArrayController::announceSelection()
{
    if (m_invalidated)
        return;
    // The list travels as a guarded pointer: a receiver that keeps it finds null once this
    // controller is deleted.
    NotificationCenter::defaultCenter().post(
        QString(mx_didUpdateDocumentsSelection), this,
        {{QLatin1String(kListKey), QVariant::fromValue(QPointer<QObject>(this))}});
}

int MVDocumentArrayController::selectedDocumentCount() const { return int(selectedObjectIDs().size()); }

QStringList MVDocumentArrayController::selectedDocumentUIDs() const
{
    return uidsOfRows(selectedRowNumbers());
}

QStringList MVDocumentArrayController::listedDocumentUIDs() const
{
    if (!m_moc)
        return {};
    QStringList uids = m_model->uids();
    // A null string equals an empty one, so documents without a uid drop out and the result can be
    // shorter than arrangedCount().
    uids.removeAll(QString());
    return uids;
}

QStringList MVDocumentArrayController::uidsOfRows(const QList<int> &rows) const
{
    QStringList uids;
    if (!m_moc)
        return uids;
    uids.reserve(rows.size());
    for (int row : rows) {
        if (QString uid = m_model->uidAt(row); !uid.isEmpty())
            uids.append(std::move(uid));
    }
    return uids;
}

} // namespace kelvara
