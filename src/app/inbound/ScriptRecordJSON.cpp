/*
 * Turns a model record into the JSON-ready value scripts receive: the full object for a document,
 * a reference object for a category, contact or tag.
 */
#include "app/inbound/ScriptRecordJSON.h"

#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TagSchema.h"

namespace kelvara {

QVariantMap entityReferenceObject(Record &record) { return entityReferenceJSONObject(record); }

QVariant scriptRecordJSONObject(Record &record)
{
    Context *context = record.managedObjectContext();
    // A record without a context gives an invalid value, as does a record of another entity.
    if (!context)
        return {};
    // The call blocks until the block has run, so capturing the record by reference is enough.
    return context->performAndWait([&record]() -> QVariant {
        if (auto *document = record_cast<DocumentSchema>(&record))
            return toJSONObject(*document);
        if (record_cast<CategorySchema>(&record) || record_cast<ContactSchema>(&record)
            || record_cast<TagSchema>(&record))
            return entityReferenceObject(record);
        return {};
    });
}

} // namespace kelvara
