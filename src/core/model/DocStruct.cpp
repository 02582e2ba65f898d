#include "core/model/DocStruct.h"

#include "core/model/DocumentSchema.h"
#include "core/model/JsonRecords.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"

#include <cmath>
#include <limits>

namespace kelvara {

namespace {

// Each field kind's keyed value and the values it is read from; nothing
// for a value of another kind.
template<typename T>
struct Codec;

// Strict on purpose of type: only a value of kind Bool is read, so the number 1 is not taken for
// true.
template<>
struct Codec<bool>
{
    // Appears in the typeMismatch message as the type that was expected; the other codecs' names
    // serve the same use.
    static constexpr const char *name = "Bool";
    static QVariant encode(bool value) { return value; }
    static std::optional<bool> decode(const QVariant &value)
    {
        if (variantKind(value) != VariantKind::Bool)
            return std::nullopt;
        return value.toBool();
    }
};

template<>
struct Codec<QString>
{
    static constexpr const char *name = "String";
    static QVariant encode(const QString &value) { return value; }
    static std::optional<QString> decode(const QVariant &value)
    {
        if (variantKind(value) != VariantKind::Text)
            return std::nullopt;
        return value.toString();
    }
};

template<>
struct Codec<double>
{
    static constexpr const char *name = "Double";
    static QVariant encode(double value) { return value; }
    // What counts as a number is left to jsonNumberValue(); unlike the Int codec, nothing here
    // refuses a fraction.
    static std::optional<double> decode(const QVariant &value) { return jsonNumberValue(value); }
};

template<>
struct Codec<qint64>
{
    static constexpr const char *name = "Int";
    static QVariant encode(qint64 value) { return value; }
    static std::optional<qint64> decode(const QVariant &value)
    {
        switch (variantKind(value)) {
        case VariantKind::Integer:
            return value.toLongLong();
        case VariantKind::Unsigned:
            // A larger value does not fit and would turn negative in the cast below:
            // 9223372036854775808 is refused, 9223372036854775807 passes.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(value.toULongLong());
        case VariantKind::Double:
        case VariantKind::Decimal: {
            // A number with a fraction, or beyond the range, is no Int.
            const double number = variantKind(value) == VariantKind::Double ? value.toDouble()
                                                                              : value.value<Decimal>().toDouble();
            // The limit is 2^63, the first double above the qint64 range. It has to be >= because
            // the largest qint64, 2^63 - 1, has no double of its own and rounds up to 2^63.
            // Casting a double outside the range, or one that is not finite, is undefined, so the
            // test must come before the cast.
            if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2233720368547758e18)
                return std::nullopt;
            return qint64(number);
        }
        default:
            return std::nullopt;
        }
    }
};

template<>
struct Codec<QByteArray>
{
    static constexpr const char *name = "Data";
    static QVariant encode(const QByteArray &value) { return value; }
    static std::optional<QByteArray> decode(const QVariant &value)
    {
        // Bytes that are already bytes are taken as they are; only text goes through base-64.
        if (variantKind(value) == VariantKind::Data)
            return value.toByteArray();
        if (variantKind(value) != VariantKind::Text)
            return std::nullopt;
        const QByteArray text = value.toString().toLatin1();
        // The alphabets differ in two characters: + and / in the first, - and _ in the second.
        // Text with none of them is decoded in the first round; "-_8=" fails there and gives the
        // bytes FB FF in the second. The abort flag is what makes this work: without it Qt skips
        // characters it does not know, so the first round would succeed with wrong bytes.
        for (auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            auto decoded = QByteArray::fromBase64Encoding(text, alphabet | QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        return std::nullopt;
    }
};

// Serves both map fields, tags with bool members and taxDetails with double ones, by handing each
// member to the codec of its own type.
template<typename Value>
struct Codec<QMap<QString, Value>>
{
    static constexpr const char *name = "Dictionary";
    static QVariant encode(const QMap<QString, Value> &map)
    {
        QVariantMap keyed;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            keyed.insert(it.key(), Codec<Value>::encode(it.value()));
        return keyed;
    }
    static std::optional<QMap<QString, Value>> decode(const QVariant &value)
    {
        if (variantKind(value) != VariantKind::Map)
            return std::nullopt;
        QMap<QString, Value> map;
        const QVariantMap keyed = value.toMap();
        for (auto it = keyed.cbegin(); it != keyed.cend(); ++it) {
            // One unreadable member refuses the whole map, so no partial map gets through: {"a":
            // true, "b": "x"} read as a map of bools gives nothing, not {"a": true}. A null member
            // of such a map fails too, since null counts as absent only for a field.
            const std::optional<Value> member = Codec<Value>::decode(it.value());
            if (!member)
                return std::nullopt;
            map.insert(it.key(), *member);
        }
        return map;
    }
};

template<typename T>
void put(QVariantMap &keyed, const char *key, const T &value)
{
    keyed.insert(QLatin1String(key), Codec<T>::encode(value));
}

// Chosen over the overload above for optional members because it is the more specialised template.
// An absent value writes no key at all, not a null, and take() reads the missing key back as
// absent.
template<typename T>
void put(QVariantMap &keyed, const char *key, const std::optional<T> &value)
{
    if (value)
        put(keyed, key, *value);
}

// QVariantMap::value() answers an invalid QVariant for a missing key, so one test covers both a
// missing key and an explicit null.
bool isAbsent(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Absent || kind == VariantKind::Null;
}

Error typeMismatch(const char *key, const char *expected, const QVariant &found)
{
    // All three texts go into a single arg() call, which replaces the markers in one pass; a "%1"
    // inside the found value is therefore left as it is.
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                       QStringLiteral("Expected to decode %1 for key \"%2\" but found %3 instead.")
                           .arg(QLatin1String(expected), QLatin1String(key), objectDescription(found)));
}

// Reads a non-optional field; false with the error when it cannot.
template<typename T>
bool take(const QVariantMap &keyed, const char *key, T &field, std::optional<Error> &error)
{
    const QVariant value = keyed.value(QLatin1String(key));
    // A null in a required field is reported as keyNotFound, not as a type mismatch.
    if (isAbsent(value)) {
        error = Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::keyNotFound,
                            QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
        return false;
    }
    const std::optional<T> decoded = Codec<T>::decode(value);
    if (!decoded) {
        error = typeMismatch(key, Codec<T>::name, value);
        return false;
    }
    // Reached only after a successful decode, so a failed call leaves `field` as it was. Both
    // failing paths above set `error`, which decode() relies on when it dereferences it.
    field = *decoded;
    return true;
}

// Reads an optional field: absent and null leave it absent.
template<typename T>
bool take(const QVariantMap &keyed, const char *key, std::optional<T> &field, std::optional<Error> &error)
{
    const QVariant value = keyed.value(QLatin1String(key));
    if (isAbsent(value)) {
        field.reset();
        return true;
    }
    // Being optional forgives only absence: a value that is present but of the wrong type still
    // fails the whole decode.
    const std::optional<T> decoded = Codec<T>::decode(value);
    if (!decoded) {
        error = typeMismatch(key, Codec<T>::name, value);
        return false;
    }
    field = *decoded;
    return true;
}

} // namespace

// The fields in declaration order; each one's key is its name.
#define KELVARA_DOCSTRUCT_FIELDS(FIELD)                                                                   \
    FIELD(_deleted)                                                                                      \
    FIELD(_id)                                                                                           \
    FIELD(_type)                                                                                         \
    FIELD(amount)                                                                                        \
    FIELD(asset)                                                                                         \
    FIELD(assetOriginal)                                                                                 \
    FIELD(busy)                                                                                          \
    FIELD(category)                                                                                      \
    FIELD(confirmed)                                                                                     \
    FIELD(contact)                                                                                       \
    FIELD(content)                                                                                       \
    FIELD(created)                                                                                       \
    FIELD(credit)                                                                                        \
    FIELD(currency)                                                                                      \
    FIELD(date)                                                                                          \
    FIELD(doctype)                                                                                       \
    FIELD(errorMessage)                                                                                  \
    FIELD(exchangeRate)                                                                                  \
    FIELD(exchangeRateDate)                                                                              \
    FIELD(gross)                                                                                         \
    FIELD(hide)                                                                                          \
    FIELD(iban)                                                                                          \
    FIELD(importGroupDate)                                                                               \
    FIELD(links)                                                                                         \
    FIELD(metaData)                                                                                      \
    FIELD(name)                                                                                          \
    FIELD(net)                                                                                           \
    FIELD(notes)                                                                                         \
    FIELD(ocr)                                                                                           \
    FIELD(paymentDate)                                                                                   \
    FIELD(reference)                                                                                     \
    FIELD(star)                                                                                          \
    FIELD(statusCode)                                                                                    \
    FIELD(statusMessage)                                                                                 \
    FIELD(tags)                                                                                          \
    FIELD(tax)                                                                                           \
    FIELD(taxDetails)                                                                                    \
    FIELD(title)                                                                                         \
    FIELD(updated)                                                                                       \
    FIELD(url)                                                                                           \
    FIELD(via)

// The result is sorted by key, so the order of the field list does not show in it. A member added
// to the struct but not to the list compiles, yet is neither written nor read, while operator==
// still compares it.
QVariantMap DocStruct::encode() const
{
    QVariantMap keyed;
// #field turns the member's name into its key, so renaming a member also changes the keyed form.
#define KELVARA_PUT_FIELD(field) put(keyed, #field, field);
    KELVARA_DOCSTRUCT_FIELDS(KELVARA_PUT_FIELD)
#undef KELVARA_PUT_FIELD
    return keyed;
}

Result<DocStruct> DocStruct::decode(const QVariantMap &keyed)
{
    DocStruct value;
    std::optional<Error> error;
// Expands to a return from decode() itself, so the first failing field in list order decides the
// error and the partly filled value is dropped. With both _id and busy missing, the error names
// _id.
#define KELVARA_TAKE_FIELD(field)                                                                         \
    if (!take(keyed, #field, value.field, error))                                                        \
        return *error;
    KELVARA_DOCSTRUCT_FIELDS(KELVARA_TAKE_FIELD)
#undef KELVARA_TAKE_FIELD
    return value;
}

// Goes through the keyed form, so the document's fields and the struct's members are matched by
// key alone.
DocStruct toDocStruct(const DocumentSchema &document)
{
    QVariantMap values = detail::documentRecordValues(document);
    // Stops a debug build at once; in a release build Q_ASSERT_X does nothing and the branch below
    // takes over.
    Q_ASSERT_X(variantKind(values.value(QStringLiteral("_id"))) == VariantKind::Text, "toDocStruct",
               "the document has no uid");
    if (variantKind(values.value(QStringLiteral("_id"))) != VariantKind::Text)
        values.insert(QStringLiteral("_id"), QString());
    // The record's values always decode: same keys, same kinds.
    Result<DocStruct> mirrored = DocStruct::decode(values);
    Q_ASSERT_X(mirrored.ok(), "toDocStruct", qPrintable(mirrored.ok() ? QString() : mirrored.error().message));
    // If decoding fails where the assertion is compiled out, the caller gets a struct of defaults,
    // with an empty _id, instead of an error.
    return mirrored.valueOr(DocStruct());
}

} // namespace kelvara
