#pragma once

#include "core/model/Context.h"
#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace kelvara {

class Record;

// The records behind a list or pop-up menu of one entity (the contacts,
// categories or tags of a library), fetched from a context, and the part of
// them the list shows.
//
// The controller holds `content` (the fetched records) and `arrangedObjects`
// (content matching the filter predicate, in the order of the sort
// descriptors, then by object id). fetch() and prepareContent() load the
// content on the next turn of the event loop (with the fetch predicate);
// mxForceLoad() loads it at once (without the fetch predicate, but hiding
// soft-deleted records). With automaticallyPreparesContent the controller
// also watches its context's change events and takes in inserted records of
// its entity that match the fetch predicate, drops deleted ones and
// re-arranges after updates; records written straight to the store
// (Context::storeChangedBehind()) make it fetch again.
//
// The controller is *blocked* while it is invalidated or has no context: it
// then fetches nothing and keeps its last content. The owner calls
// invalidate() when the library closes; the controller stays blocked for
// good, so a fetch scheduled earlier or a change event arriving late never
// reaches a closing library.
//
// Ownership: the controller holds its context, and, as long as it holds
// records, the context those records belong to (so the records stay valid
// after invalidate() let go of the context).
//
// Threading: owned by one thread (the main thread, together with the library
// context); every member must be called there. Change events are received
// through a queued connection, whatever thread sent them.
class MxSafeArrayController : public QObject
{
    Q_OBJECT
public:
    explicit MxSafeArrayController(QObject *parent = nullptr);
    ~MxSafeArrayController() override;

    // --- Configuration ------------------------------------------------------

    const std::shared_ptr<Context> &managedObjectContext() const { return m_context; }
    void setManagedObjectContext(std::shared_ptr<Context> context);
    const QString &entityName() const { return m_entityName; }
    void setEntityName(const QString &entityName);
    // Which records fetch() loads (all of the entity when absent).
    const std::optional<Predicate> &fetchPredicate() const { return m_fetchPredicate; }
    void setFetchPredicate(const std::optional<Predicate> &predicate);
    // Which records of the content arrangedObjects() shows (all when absent).
    const std::optional<Predicate> &filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const std::optional<Predicate> &predicate);
    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor> &descriptors);
    bool automaticallyPreparesContent() const { return m_automaticallyPreparesContent; }
    void setAutomaticallyPreparesContent(bool prepares);

    // --- Content --------------------------------------------------------------

    const QList<Record *> &content() const { return m_content; }
    // Records of one context, which must stay alive while the controller
    // holds them (the controller keeps it alive from here on).
    void setContent(const QList<Record *> &records);
    const QList<Record *> &arrangedObjects() const { return m_arrangedObjects; }
    // Applies the filter predicate and the sort descriptors to the content
    // anew (records' values may have changed).
    void rearrangeObjects();

    // --- Loading --------------------------------------------------------------

    bool isInvalidated() const { return m_isInvalidated; }
    bool isBlocked() const { return m_isInvalidated || !m_context; }

    // Schedules a fetch with defaultFetchRequest() for the next turn of the
    // event loop; the content is replaced then. Blocked: logs "#safeArrayController
    // fetch: blocked" at debug level and does nothing.
    void fetch();
    // The content's preparation: with an entity name, a fetch as fetch() does.
    // Blocked: logs "#safeArrayController prepareContent: blocked" at debug
    // level and does nothing.
    void prepareContent();
    // The request fetch() uses: the entity, the fetch predicate and the sort
    // descriptors. Blocked: logs "#safeArrayController defaultFetchRequest:
    // blocked, returning empty fetch request" at debug level and returns a
    // request without entity whose predicate is always false.
    FetchRequest defaultFetchRequest() const;
    // Loads the content now: the records of the entity that are not
    // soft-deleted (archived ones included), in the order of the sort
    // descriptors. Nothing without an entity name or a context; a failing
    // fetch logs the warning "Failed to fetch data: <error>" and keeps the
    // content. Does not test isInvalidated().
    void mxForceLoad();

    // Cancels a fetch scheduled for the next turn (delayed work a sleeping or
    // closing library drops); the controller stays as it was otherwise.
    void cancelScheduledFetch();
    bool hasScheduledFetch() const { return m_scheduledFetch.isActive(); }

    // Makes the controller blocked for good (the library is closing): cancels
    // a scheduled fetch, stops watching the context's change events and lets
    // go of the context. The content stays as it was.
    void invalidate();

Q_SIGNALS:
    void contentChanged();
    void arrangedObjectsChanged();

private:
    void performScheduledFetch();
    void cancelPendingWork();
    void updateObservation();
    void contextDidChange(const ChangeEvent &event);
    bool isOfEntity(const QString &entityName) const;
    void replaceContent(const QList<Record *> &records);

    std::shared_ptr<Context> m_context;
    std::shared_ptr<Context> m_contentContext; // keeps the content's records alive
    QString m_entityName;
    std::optional<Predicate> m_fetchPredicate;
    std::optional<Predicate> m_filterPredicate;
    QList<SortDescriptor> m_sortDescriptors;
    bool m_automaticallyPreparesContent = false;
    bool m_isInvalidated = false;

    QList<Record *> m_content;
    QList<Record *> m_arrangedObjects;

    QTimer m_scheduledFetch; // single shot, 0 ms: the fetch of the next turn
    QMetaObject::Connection m_observation;
    QMetaObject::Connection m_storeObservation; // the root's storeChangedBehind()
};

} // namespace kelvara
