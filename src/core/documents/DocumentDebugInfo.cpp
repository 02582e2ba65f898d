/*
 * Turns a document into readable JSON by asking for its properties by key and collecting the
 * answers in one map. Each plain value passes through orNull(), and the two properties that hold
 * JSON as text pass through parsedObject(), so they appear as nested objects instead of escaped
 * strings. Nothing is kept between calls except the fixed key list, which lets a caller decide
 * when to build the text again.
 */
#include "core/documents/DocumentDebugInfo.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/model/DocumentSchema.h"

#include <QVariantMap>

namespace kelvara {
namespace {

// An invalid variant is replaced by one that holds a null pointer, so the member stays in the
// object as a null.
QVariant orNull(const QVariant &value)
{
    return value.isValid() ? value : QVariant::fromValue(nullptr);
}

QVariant parsedObject(const QVariant &text)
{
    if (!text.isValid())
        return QVariant::fromValue(nullptr);
    const Result<QVariant> read = JsonReader().read(text.toString().toUtf8());
    // Only a map passes: the text {"a":1} is nested as an object, while [1] parses well but
    // becomes null like broken text.
    if (!read || read.value().typeId() != QMetaType::QVariantMap)
        return QVariant::fromValue(nullptr);
    return read.value();
}

} // namespace

const QStringList &documentDebugInfoKeys()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList keys{
        QStringLiteral("deleted_"),      QStringLiteral("uid"),        QStringLiteral("title"),
        QStringLiteral("doctype"),       QStringLiteral("credit"),     QStringLiteral("amount"),
        QStringLiteral("gross"),         QStringLiteral("asset"),      QStringLiteral("date"),
        QStringLiteral("dateCreated"),   QStringLiteral("dateUpdated"), QStringLiteral("archived"),
        QStringLiteral("tagsJson"),      QStringLiteral("taxDetailsJson"), QStringLiteral("notes"),
        QStringLiteral("category"),      QStringLiteral("contact"),    QStringLiteral("paymentDate"),
        QStringLiteral("iban"),          QStringLiteral("currencyCode"), QStringLiteral("metaData"),
        QStringLiteral("content"),       QStringLiteral("assetOriginal"),
    };
    return keys;
}

QString documentDebugInfo(const DocumentSchema *document)
{
    if (!document)
        return {};
    const auto value = [document](const char *key) { return orNull(document->valueForKey(QLatin1String(key))); };
    // Some member names differ from the property behind them, such as "source" from `urlString`
    // and "currency" from `currencyCode`, so renaming a property means changing the key inside
    // value() and not the member. The order written here has no effect: the map sorts by character
    // code, which puts "X1_token" before "_deleted" and that before "amount".
    const QVariantMap info{
        {QStringLiteral("_id"), value("uid")},
        {QStringLiteral("_deleted"), value("deleted_")},
        {QStringLiteral("credit"), value("credit")},
        {QStringLiteral("title"), value("title")},
        {QStringLiteral("date"), value("date")},
        {QStringLiteral("doctype"), value("doctype")},
        {QStringLiteral("amount"), value("amount")},
        {QStringLiteral("gross"), value("gross")},
        {QStringLiteral("paymentDate"), value("paymentDate")},
        {QStringLiteral("iban"), value("iban")},
        {QStringLiteral("currency"), value("currencyCode")},
        {QStringLiteral("tags"), parsedObject(document->valueForKey(QStringLiteral("tagsJson")))},
        {QStringLiteral("taxDetails"), parsedObject(document->valueForKey(QStringLiteral("taxDetailsJson")))},
        {QStringLiteral("notes"), value("notes")},
        {QStringLiteral("category"), value("category")},
        {QStringLiteral("contact"), value("contact")},
        {QStringLiteral("asset"), value("asset")},
        {QStringLiteral("assetOriginal"), value("assetOriginal")},
        {QStringLiteral("source"), value("urlString")},
        {QStringLiteral("archived"), value("archived")},
        {QStringLiteral("X1_token"), value("metaData")},
        {QStringLiteral("X2_text"), value("content")},
    };
    // When encoding fails the caller gets an empty text, the same as without a document.
    const std::optional<QByteArray> json = toJSONDataPretty(info);
    return json ? QString::fromUtf8(*json) : QString();
}

} // namespace kelvara
