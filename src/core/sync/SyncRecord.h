#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// Reads one sync record (a transaction header, a history record, the status
// file ...) from its JSON object, by the rules all of them share:
//  1. fields are the JSON keys, spelled exactly as the record names them;
//  2. an optional field may be missing or null; a required one must be
//     present and not null (a JSON null reads as "no value");
//  3. a value of the wrong kind fails the whole record, optional or not;
//     unknown keys are ignored;
//  4. integers are JSON numbers with a whole value in range (5.0 counts as
//     5, true does not); texts are strings; truth values are true/false; a
//     map or list is an object or array; an "any" value is any JSON value.
//
// Every accessor returns a neutral value once something failed; the first
// failure is kept and reported by error()/result(), so a decoder reads all
// fields in a row and checks once at the end.
//
// A plain value owned by one decoding call.
class SyncRecordReader
{
public:
    explicit SyncRecordReader(QVariantMap object) : m_object(std::move(object)) {}

    // The object of a record's JSON text: plain JSON (no JSON5), numbers as
    // integers or doubles. JsonError when the text is no JSON or no object.
    static Result<QVariantMap> parseObject(QByteArrayView json);

    QString text(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    std::optional<quint32> optionalUInt32(const QString &key);
    std::optional<bool> optionalBool(const QString &key);
    // Any JSON value, null included (so only a missing key fails).
    QVariant any(const QString &key);
    // An object whose members may hold any JSON value.
    std::optional<QVariantMap> optionalObject(const QString &key);
    // An array, elements as they are.
    QVariantList list(const QString &key);

    bool ok() const { return !m_error.has_value(); }
    // The first failure; only when !ok().
    const Error &error() const { return *m_error; }
    // Records the failure of a nested record read by the caller (only the
    // first failure is kept).
    void fail(Error error);

    template<typename T>
    Result<T> result(T value) const
    {
        if (m_error)
            return *m_error;
        return value;
    }

private:
    // The value under `key`; nullopt when missing or null.
    std::optional<QVariant> present(const QString &key) const;
    void missing(const QString &key);
    void mismatch(const QString &key, const char *expected);

    QVariantMap m_object;
    std::optional<Error> m_error;
};

// Writing a record: an optional field without value is left out, never
// written as null.
template<typename T>
void insertIfPresent(QVariantMap &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, QVariant::fromValue(*value));
}

} // namespace kelvara
