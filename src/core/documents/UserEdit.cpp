#include "core/documents/UserEdit.h"

#include "core/model/Context.h"
#include "core/model/MVUndoManager.h"
#include "core/model/Record.h"

#include <QList>
#include <QPointer>

#include <memory>

namespace kelvara {
namespace {

// One record's part of an edit: the attributes' values before and after.
struct RecordEdit
{
    ObjectID objectID = 0;
    bool inserted = false;
    QVariantMap before;
    QVariantMap after;
};

void write(Context &context, const QList<RecordEdit> &edits, bool undo)
{
    context.performAndWait([&] {
        for (const RecordEdit &edit : edits) {
            Record *record = context.registeredObject(edit.objectID);
            if (!record)
                record = context.existingObject(edit.objectID);
            if (!record)
                continue;
            const int deleted = record->entity().indexOf(QStringLiteral("deleted_"));
            if (edit.inserted) {
                if (deleted >= 0)
                    record->setValue(deleted, undo ? QVariant(true) : QVariant());
                if (undo)
                    continue;
            }
            const QVariantMap &values = undo ? edit.before : edit.after;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                const int index = record->entity().indexOf(it.key());
                if (index < 0 || (edit.inserted && index == deleted))
                    continue;
                // Tags travel to other devices as a patch of their set: a
                // set that was absent comes back as the empty set, which
                // the patch can express.
                if (!it.value().isValid() && it.key() == QLatin1String("tagsJson"))
                    record->setValue(index, QStringLiteral("{}"));
                else
                    record->setValue(index, it.value());
            }
        }
    });
    context.processPendingChanges();
}

} // namespace

void performUserEdit(Context &context, const QString &actionName, const std::function<void()> &edit)
{
    MVUndoManager *undo = context.undoManager();
    if (!undo) {
        context.performAndWait(edit);
        return;
    }
    // Earlier edits belong to their own event, not to this step.
    context.processPendingChanges();

    QList<RecordEdit> edits;
    const auto collect = [&edits](const QList<RecordChange> &changes, bool inserted) {
        for (const RecordChange &change : changes) {
            RecordEdit recordEdit{change.objectID, inserted, change.changedValues, {}};
            for (auto it = change.changedValues.cbegin(); it != change.changedValues.cend(); ++it)
                recordEdit.after.insert(it.key(), change.record ? change.record->valueForKey(it.key()) : QVariant());
            edits.append(std::move(recordEdit));
        }
    };
    const QMetaObject::Connection connection = QObject::connect(
        &context, &Context::objectsDidChange, &context,
        [&](const ChangeEvent &event) {
            if (event.origin != ChangeEvent::Origin::localEdit)
                return;
            collect(event.inserted, true);
            collect(event.updated, false);
        },
        Qt::DirectConnection);
    context.performAndWait(edit);
    context.processPendingChanges();
    QObject::disconnect(connection);
    if (edits.isEmpty())
        return;

    // The step holds the context weakly: a library that closes takes its
    // context and undo manager with it.
    const std::weak_ptr<Context> weak = context.shared_from_this();
    undo->registerStep({actionName,
                        [weak, edits] {
                            if (const std::shared_ptr<Context> held = weak.lock())
                                write(*held, edits, true);
                        },
                        [weak, edits] {
                            if (const std::shared_ptr<Context> held = weak.lock())
                                write(*held, edits, false);
                        }});
}

} // namespace kelvara
