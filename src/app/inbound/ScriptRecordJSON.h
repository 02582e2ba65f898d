#pragma once

#include <QVariant>

namespace kelvara {

class Record;

// The records the export command answers, as JSON-ready values.
//
// Categories, contacts and tags: the entity reference object {"id": uid,
// "title": title}, each key left out when the record lacks the value.
// Documents: until the document JSON record of the pasteboard area takes
// its place, the keys of that record this area can fill from the document
// alone: "id", "isConfirmed", "isPaid", "isMarked", "title", and "category",
// "contact" and "tags" as entity reference objects of the records the
// document refers to.
//
// Reads inside the record's context; any thread.
QVariant scriptRecordJSONObject(Record &record);

QVariantMap entityReferenceObject(Record &record);

} // namespace kelvara
