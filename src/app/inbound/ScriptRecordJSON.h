#pragma once

#include <QVariant>

namespace kelvara {

class Record;

// The records the export command answers, as JSON-ready values.
//
// Categories, contacts and tags: the entity reference object {"id": uid,
// "title": title}, each key left out when the record lacks the value.
// Documents: the document JSON record (core/documentrecord/DocumentJSONRecord.h).
//
// Reads inside the record's context; any thread.
QVariant scriptRecordJSONObject(Record &record);

QVariantMap entityReferenceObject(Record &record);

} // namespace kelvara
