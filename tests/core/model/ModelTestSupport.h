#pragma once

// Fixtures of the record-store tests: whole-state views of records and
// events that compare with EXPECT_EQ. The temporary library and the log
// recorder are the shared ones of tests/support.

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/EntityClasses.h"
#include "core/model/Store.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <mutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::test {

// An optional text as the tables expect it: "(none)" when there is none.
inline QString text(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("(none)"));
}

// The rows of the database as a second connection reads them, by uid: what
// is on disk right now, independent of every context.
inline QMap<QString, QVariantMap> rowsOnDisk(const QString &path)
{
    Result<std::shared_ptr<Store>> store = Store::open(path);
    EXPECT_TRUE(store.ok());
    if (!store)
        return {};
    RowQuery query;
    query.entities = Schema::shared().entities();
    Result<std::vector<StoredRow>> rows = store.value()->fetchRows(query);
    EXPECT_TRUE(rows.ok());
    QMap<QString, QVariantMap> byUid;
    for (const StoredRow &row : rows.valueOr({})) {
        QVariantMap values;
        for (const AttributeDescription &attribute : row.entity->attributes()) {
            if (row.values[attribute.index].isValid())
                values.insert(attribute.name, row.values[attribute.index]);
        }
        values.insert(QStringLiteral("(entity)"), row.entity->name());
        byUid.insert(values.value(QStringLiteral("uid")).toString(), values);
    }
    return byUid;
}

// A record's whole state with its entity, as rowsOnDisk() gives it.
inline QVariantMap stateOf(const Record *record)
{
    QVariantMap values = record->dictionaryWithValues();
    values.insert(QStringLiteral("(entity)"), record->entityName());
    return values;
}

// The records' states by uid.
template<typename List>
QMap<QString, QVariantMap> statesByUid(const List &records)
{
    QMap<QString, QVariantMap> byUid;
    for (const Record *record : records)
        byUid.insert(record->valueForKey(QStringLiteral("uid")).toString(), stateOf(record));
    return byUid;
}

// A change event as a plain value: {"origin", "author", "inserted":
// [{"entity", "uid", "changed"}], "updated": ..., "deleted": ...}. Absent
// previous values show as "(absent)" so that they print.
inline QVariantMap describe(const ChangeEvent &event)
{
    const auto changes = [](const QList<RecordChange> &list) {
        QVariantList described;
        for (const RecordChange &change : list) {
            QVariantMap changed;
            for (auto it = change.changedValues.cbegin(); it != change.changedValues.cend(); ++it)
                changed.insert(it.key(), it.value().isValid() ? it.value() : QVariant(QStringLiteral("(absent)")));
            described.append(QVariantMap{{QStringLiteral("entity"), change.entityName},
                                         {QStringLiteral("uid"), change.uid},
                                         {QStringLiteral("changed"), changed}});
        }
        return described;
    };
    return QVariantMap{
        {QStringLiteral("origin"),
         event.origin == ChangeEvent::Origin::localEdit ? QStringLiteral("localEdit") : QStringLiteral("childSave")},
        {QStringLiteral("author"), event.author},
        {QStringLiteral("inserted"), changes(event.inserted)},
        {QStringLiteral("updated"), changes(event.updated)},
        {QStringLiteral("deleted"), changes(event.deleted)},
    };
}

// Records the change events of a context, delivered in the event.
class EventRecorder
{
public:
    explicit EventRecorder(Context &context)
    {
        m_connection = QObject::connect(&context, &Context::objectsDidChange, &context,
                                        [this](const ChangeEvent &event) {
                                            std::unique_lock locker(m_lock);
                                            m_events.append(describe(event));
                                        },
                                        Qt::DirectConnection);
    }
    ~EventRecorder() { QObject::disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(EventRecorder)

    QVariantList take()
    {
        std::unique_lock locker(m_lock);
        return std::exchange(m_events, {});
    }

private:
    QMetaObject::Connection m_connection;
    std::mutex m_lock;
    QVariantList m_events;
};

inline QVariant absentValue()
{
    return QVariant(QStringLiteral("(absent)"));
}

} // namespace kelvara::test
