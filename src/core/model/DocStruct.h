#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <concepts>
#include <optional>

namespace kelvara {

class DocumentSchema;

// A typed record value: encodes itself into a keyed form (a map whose keys
// are the field names) and decodes from one.
template<typename T>
concept RecordStruct = requires(const T &value, const QVariantMap &keyed) {
    { value.encode() } -> std::same_as<QVariantMap>;
    { T::decode(keyed) } -> std::same_as<Result<T>>;
};

// The typed mirror of a document's JSON record, made by toDocStruct(); the
// search index builds its entries from it. The field names are its keys.
//
// The fields that share a name with a key of the document's JSON record
// hold that key's value. content, errorMessage, exchangeRate,
// exchangeRateDate, importGroupDate, metaData, statusCode and statusMessage
// name document attributes that the JSON record does not carry; nothing
// fills them.
//
// Keyed form: encode() writes the seven non-optional fields and every
// present optional one (values as in JsonRecords.h: bool, QString, double,
// qint64, QByteArray, maps). decode() needs the seven non-optional keys with
// values of their type, reads the others when present (a null value counts
// as absent) and ignores unknown keys; a value of the wrong type fails
// (JsonError domain: keyNotFound, typeMismatch). Data is also read from
// base-64 text (either alphabet), as it arrives from JSON text.
//
// A plain value.
struct DocStruct
{
    std::optional<bool> _deleted;
    QString _id;
    QString _type;
    std::optional<double> amount;
    std::optional<QString> asset;
    std::optional<QString> assetOriginal;
    bool busy = false;
    std::optional<QString> category;
    bool confirmed = false;
    std::optional<QString> contact;
    std::optional<QString> content;
    std::optional<double> created;
    bool credit = false;
    std::optional<QString> currency;
    std::optional<qint64> date;
    std::optional<QString> doctype;
    std::optional<QString> errorMessage;
    std::optional<double> exchangeRate;
    std::optional<qint64> exchangeRateDate;
    std::optional<double> gross;
    std::optional<bool> hide;
    std::optional<QString> iban;
    std::optional<qint64> importGroupDate;
    std::optional<QByteArray> links;
    std::optional<QString> metaData;
    std::optional<QString> name;
    std::optional<double> net;
    std::optional<QString> notes;
    bool ocr = false;
    std::optional<qint64> paymentDate;
    std::optional<QString> reference;
    bool star = false;
    std::optional<qint64> statusCode;
    std::optional<QString> statusMessage;
    std::optional<QMap<QString, bool>> tags;
    std::optional<double> tax;
    std::optional<QMap<QString, double>> taxDetails;
    std::optional<QString> title;
    std::optional<double> updated;
    std::optional<QString> url;
    std::optional<QString> via;

    QVariantMap encode() const;
    static Result<DocStruct> decode(const QVariantMap &keyed);

    friend bool operator==(const DocStruct &, const DocStruct &) = default;
};

static_assert(RecordStruct<DocStruct>);

// The document's values as its JSON record holds them (tags and taxDetails
// always present). The document must have a uid: callers check first.
DocStruct toDocStruct(const DocumentSchema &document);

} // namespace kelvara
