#pragma once

#include "core/model/Predicate.h"
#include "core/model/Record.h"
#include "core/model/SortDescriptor.h"
#include "core/models/DocumentListModel.h"
#include "core/navigation/DocumentListSelection.h"

#include <QItemSelectionModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Context;
class DocumentSchema;

// The documents of the list: the list's filter predicate and sort order, the
// model of their rows (DocumentListModel: ids from SQL, rows on demand) and
// the user's selection, which it announces (mx_didUpdateDocumentsSelection,
// this controller as sender and, as a DocumentListSelection, in the user
// info) when it changes, and when the listed documents
// change while nothing is selected.
//
// Blocked while invalidated or without a context: fetch() and
// prepareContent() then only log why ("#arrayController fetch: blocked
// (isInvalidated=true, moc=nil)"); safeFetch() and safeSetFilterPredicate()
// do nothing. invalidate() blocks it for good.
//
// Re-filtering keeps the selection by document: an identical list changes
// nothing; another one resets the model and selects the previously selected
// documents that are still listed.
//
// Main thread only.
class MVDocumentArrayController : public QObject, public DocumentListSelection
{
    Q_OBJECT

public:
    explicit MVDocumentArrayController(QObject *parent = nullptr);
    ~MVDocumentArrayController() override;

    // The library's main context: set-up ("awakeFromNib"); a missing context
    // logs "#arrayController awakeFromNib: library.moc not yet available,
    // deferring setup".
    void setup(const std::shared_ptr<Context> &moc);
    Context *managedObjectContext() const { return m_moc.get(); }
    bool isInvalidated() const { return m_invalidated; }
    bool isBlocked() const { return m_invalidated || !m_moc; }

    DocumentListModel *model() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }

    void fetch();
    void prepareContent();
    void safeFetch();
    void safeSetFilterPredicate(const std::optional<Predicate> &predicate);
    const std::optional<Predicate> &filterPredicate() const { return m_filterPredicate; }
    void setSortDescriptors(const QList<SortDescriptor> &sortDescriptors);
    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    // Reads the listed documents again with the current predicate and order.
    void rearrangeObjects();
    // The same off the main thread (a search being typed): the list changes
    // when the ids arrive, unless a newer read comes first. `narrows`: the
    // predicate of an earlier read that lists every document the current
    // predicate lists (DocumentListModel::reloadInBackground()).
    void rearrangeObjectsInBackground(std::optional<Predicate> narrows);

    // The listed documents' ids in order.
    QList<ObjectID> arrangedObjectIDs() const;
    int arrangedCount() const;
    // The selected documents' ids in the order of the list.
    QList<ObjectID> selectedObjectIDs() const;
    QList<DocumentSchema *> selectedObjects() const;
    // The selected documents, else every listed one.
    QList<DocumentSchema *> activeRecords() const;
    // Their uids in list order, as the list's query read them with the ids:
    // no read, no record per document in the context (the dashboard asks
    // this of every listed document).
    QStringList activeDocumentUIDs() const;
    int activeRecordCount() const;
    bool isFullySelected() const;

    // Makes exactly these documents selected (those listed).
    void setSelectedObjectIDs(const QList<ObjectID> &ids);
    void selectOnly(ObjectID id);
    void clearSelection();
    bool canAdd() const { return !isBlocked(); }

    // Ends the controller for good.
    void invalidate();

    // --- DocumentListSelection ------------------------------------------------------------

    Context *listContext() const override { return m_moc.get(); }
    int selectedDocumentCount() const override;
    QStringList selectedDocumentUIDs() const override;
    int listedDocumentCount() const override { return arrangedCount(); }
    QStringList listedDocumentUIDs() const override;

Q_SIGNALS:
    void arrangedObjectsChanged();

private:
    QList<int> selectedRowNumbers() const;
    // The uids of these rows, in their order (documents without one left out).
    QStringList uidsOfRows(const QList<int> &rows) const;
    void announceSelection();
    void reloadKeepingSelection();
    // Runs `reload` (true: the model was reset) and puts the selection back.
    void keepingSelection(const std::function<bool()> &reload);

    QPointer<DocumentListModel> m_model;
    QPointer<QItemSelectionModel> m_selection;
    std::shared_ptr<Context> m_moc;
    std::optional<Predicate> m_filterPredicate;
    QList<SortDescriptor> m_sortDescriptors;
    bool m_invalidated = false;
    bool m_restoringSelection = false;
};

} // namespace kelvara
