#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// The change object: one body line of a transaction file, a JSON object that
// carries one record's new state:
//   "_id"       text: the record's uid (26 characters, or a fixed uid)
//   "_v"        integer: the record version this change produces
//   "_type"     text: the record's kind (SyncFieldMap.h)
//   "_deleted"  truth value: the soft-deletion flag (the attribute deleted_)
//   any other   one changed field under its external name (SyncFieldMap.h);
//               attributes whose names end in "Json" travel as JSON values.
inline const QString kSyncChangeIdKey = QStringLiteral("_id");
inline const QString kSyncChangeVersionKey = QStringLiteral("_v");
inline const QString kSyncChangeTypeKey = QStringLiteral("_type");
inline const QString kSyncChangeDeletedKey = QStringLiteral("_deleted");

// Readers of the numbers in change values (other writers may send a number
// as text). Pure; any thread.

// A number's value as a double; a text, trimmed of blanks and tabs at both
// ends (not line breaks), read as a whole as a floating-point number with
// "." as decimal point. Nothing for anything else (true and false included)
// and for a result that is not finite.
std::optional<double> doubleValue(const QVariant &value);

// doubleValue() truncated toward zero; nothing when that gives nothing or
// the value lies outside the signed 64-bit range. Integers, and texts that
// are plain integers, are taken exactly rather than through a double.
std::optional<qint64> intValue(const QVariant &value);

} // namespace kelvara
