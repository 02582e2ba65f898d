/*
 * Turns context changes and reload notifications into one plain callback. Change events are
 * filtered by entity name; a reload passes unfiltered, since it names no record.
 */
#include "gui/settings/library/LibraryRecordWatch.h"

#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/Context.h"

namespace kelvara {

LibraryRecordWatch::LibraryRecordWatch(const std::shared_ptr<Library> &library, QStringList entities,
                                       std::function<void()> changed, QObject *parent)
    : QObject(parent), m_entities(std::move(entities)), m_changed(std::move(changed))
{
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    // Without a context the reload observer is not registered either, so the watch stays silent
    // for its whole life.
    if (!moc)
        return;
    connect(moc.get(), &Context::objectsDidChange, this, [this](const ChangeEvent &event) {
        for (const QList<RecordChange> *changes : {&event.inserted, &event.updated, &event.deleted}) {
            for (const RecordChange &change : *changes) {
                // The first match ends the scan, so an event with ten matching records calls back
                // once.
                if (m_entities.contains(change.entityName)) {
                    m_changed();
                    return;
                }
            }
        }
    });
    // A sync round that wrote straight to the store names no record.
    m_reloads.addObserver(QString(mx_shouldReloadRecords), NotificationCenter::Delivery::Main,
                          [this](const Notification &) { m_changed(); });
}

} // namespace kelvara
