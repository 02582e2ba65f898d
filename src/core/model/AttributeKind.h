#pragma once

#include <QString>
#include <QVariant>

namespace kelvara {

// The value kinds of record attributes, and how each is held in memory and
// in the local SQLite database. One table for the schema, the store, the
// predicates and the JSON records, so that all of them agree:
//
//   kind             in memory (QVariant)     in SQLite
//   text             QString                  TEXT
//   data             QByteArray               BLOB
//   date             QDateTime (UTC)          REAL, seconds since 1970
//   decimal          kelvara::Decimal         TEXT, Decimal::toString()
//   optionalBool     bool                     INTEGER 0/1
//   optionalInteger  qint64                   INTEGER
//   boolean          bool                     INTEGER 0/1
//   int16            qint64                   INTEGER
//   int64            qint64                   INTEGER
//   float32          float                    REAL
//
// An absent value is an invalid QVariant in memory and NULL in SQLite. The
// scalar kinds (boolean, int16, int64, float32) read as false or 0 when
// absent; the optional kinds keep absent apart from NO and 0.
enum class AttributeKind {
    text,
    data,
    date,
    decimal,
    optionalBool,
    optionalInteger,
    boolean,
    int16,
    int64,
    float32,
};

// True for the kinds that read as false or 0 when absent.
bool isScalar(AttributeKind kind);

// The SQLite column type of the kind ("TEXT", "BLOB", "REAL", "INTEGER").
const char *sqlColumnType(AttributeKind kind);

// The value converted to the kind's in-memory form: numbers and texts are
// read leniently, anything that does not convert becomes absent. Used where
// values come from outside (the sync log, JSON, SQLite rows).
QVariant normalizedValue(AttributeKind kind, const QVariant &value);

// A value of a column of the local database (in the form SQLite gives it:
// invalid for NULL, else qint64, double, QString or QByteArray) in the
// kind's in-memory form, as the store reads it. Every connection reading
// records uses this one conversion.
QVariant storedValue(AttributeKind kind, const QVariant &raw);

} // namespace kelvara
