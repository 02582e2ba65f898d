#include "app/inbound/ScriptRecordJSON.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/JsonRecords.h"
#include "core/model/TagSchema.h"

namespace kelvara {
namespace {

void insertText(QVariantMap &object, const QString &key, const QVariant &value)
{
    if (!value.isNull() && value.isValid() && !value.toString().isEmpty())
        object.insert(key, value.toString());
}

template<typename Schema>
void insertReference(QVariantMap &object, const QString &key, Context *context, const QVariant &uid)
{
    if (uid.toString().isEmpty())
        return;
    if (Schema *related = Schema::mxGetRecord(context, uid.toString()))
        object.insert(key, entityReferenceObject(*related));
}

QVariantMap documentObject(DocumentSchema &document)
{
    QVariantMap object;
    Context *context = document.managedObjectContext();
    object.insert(QStringLiteral("id"), document.valueForKey(QStringLiteral("uid")).toString());
    object.insert(QStringLiteral("isConfirmed"), document.valueForKey(QStringLiteral("confirmed")).toBool());
    const QVariant paymentDate = document.valueForKey(QStringLiteral("paymentDate"));
    object.insert(QStringLiteral("isPaid"), paymentDate.isValid() && !paymentDate.isNull());
    object.insert(QStringLiteral("isMarked"), document.valueForKey(QStringLiteral("star")).toBool());
    insertText(object, QStringLiteral("title"), document.valueForKey(QStringLiteral("title")));
    insertReference<CategorySchema>(object, QStringLiteral("category"), context,
                                    document.valueForKey(QStringLiteral("category")));
    insertReference<ContactSchema>(object, QStringLiteral("contact"), context,
                                   document.valueForKey(QStringLiteral("contact")));
    QVariantList tags;
    const QMap<QString, bool> tagMap = mxTagsTypescript(document);
    for (auto it = tagMap.cbegin(); it != tagMap.cend(); ++it) {
        if (!it.value())
            continue;
        if (TagSchema *tag = TagSchema::mxGetRecord(context, it.key()))
            tags.append(entityReferenceObject(*tag));
    }
    object.insert(QStringLiteral("tags"), tags);
    return object;
}

} // namespace

QVariantMap entityReferenceObject(Record &record)
{
    QVariantMap object;
    insertText(object, QStringLiteral("id"), record.valueForKey(QStringLiteral("uid")));
    insertText(object, QStringLiteral("title"), record.valueForKey(QStringLiteral("title")));
    return object;
}

QVariant scriptRecordJSONObject(Record &record)
{
    Context *context = record.managedObjectContext();
    if (!context)
        return {};
    return context->performAndWait([&record]() -> QVariant {
        if (auto *document = record_cast<DocumentSchema>(&record))
            return documentObject(*document);
        if (record_cast<CategorySchema>(&record) || record_cast<ContactSchema>(&record)
            || record_cast<TagSchema>(&record))
            return entityReferenceObject(record);
        return {};
    });
}

} // namespace kelvara
