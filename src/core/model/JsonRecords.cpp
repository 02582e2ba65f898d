/*
 * Turns schema records into flat maps of plain values. toJsonRecord() enters the record's context
 * and picks a builder by entity; the builder fills the base keys first and then the keys of its
 * kind, reading attributes by name through the entity description. recordValue() settles how each
 * attribute kind appears, so an unset optional attribute looks the same whichever builder reads
 * it. Tags, tax details and tax rates are stored as JSON text and go into the map decoded, as
 * nested maps.
 */
#include "core/model/JsonRecords.h"

#include "core/model/DocumentAmounts.h"
#include "core/model/EntityClasses.h"
#include "core/model/SettingsRecords.h"
#include "core/model/TaxDetails.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDateTime>

namespace kelvara {

namespace {

// Gives a valid QVariant that holds nullptr. It differs from the invalid QVariant that
// QVariantMap::value() returns for a missing key, so readers can tell an unset attribute from an
// absent one.
QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

// The record value of a stored attribute value of the kind.
QVariant recordValue(AttributeKind kind, const QVariant &stored)
{
    // The optional kinds turn an unset value into null. The kinds boolean, int16, int64 and
    // float32 have no null here and fall back to false or 0.
    switch (kind) {
    case AttributeKind::text:
        return stored.isValid() ? QVariant(stored.toString()) : nullValue();
    case AttributeKind::data:
        return stored.isValid() ? QVariant(stored.toByteArray()) : nullValue();
    case AttributeKind::date:
        // Dividing as a double keeps the fraction: 1500 ms after the start of 1970 becomes 1.5.
        return stored.isValid() ? QVariant(double(stored.toDateTime().toMSecsSinceEpoch()) / 1000.0) : nullValue();
    case AttributeKind::decimal:
        return stored.isValid() ? QVariant(stored.value<Decimal>().toDouble()) : nullValue();
    case AttributeKind::optionalBool:
        return stored.isValid() ? QVariant(stored.toBool()) : nullValue();
    case AttributeKind::optionalInteger:
        return stored.isValid() ? QVariant(stored.toLongLong()) : nullValue();
    case AttributeKind::boolean:
        return QVariant(stored.isValid() && stored.toBool());
    case AttributeKind::int16:
        // fromValue() keeps the 16-bit type; the plain QVariant constructor would widen the number
        // to int.
        return QVariant::fromValue(qint16(stored.isValid() ? stored.toLongLong() : 0));
    case AttributeKind::int64:
        return QVariant(qint64(stored.isValid() ? stored.toLongLong() : 0));
    case AttributeKind::float32:
        return QVariant(stored.isValid() ? stored.toFloat() : 0.0f);
    }
    // A kind added to the enumeration without a case above would end up here as null.
    return nullValue();
}

// The record value of the attribute with this name.
QVariant attributeValue(const Record &record, const QString &attribute)
{
    const AttributeDescription *description = record.entity().attribute(attribute);
    // A misspelled name in the key tables shows up when a record is built, not at compile time.
    // The assertion stops a debug build, while a release build carries null under that key.
    Q_ASSERT_X(description, "attributeValue", qPrintable(attribute));
    if (!description)
        return nullValue();
    return recordValue(description->kind, record.value(description->index));
}

// For computed amounts, which have no attribute description and so cannot go through
// recordValue().
QVariant decimalValue(const std::optional<Decimal> &value)
{
    return value ? QVariant(value->toDouble()) : nullValue();
}

// Wraps the values with fromValue(), which also takes types QVariant has no constructor for, such
// as TaxRate. An empty source gives an empty map, not null.
template<typename Value>
QVariantMap toVariantMap(const QMap<QString, Value> &map)
{
    QVariantMap values;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), QVariant::fromValue(it.value()));
    return values;
}

// The base keys (the first three filled first, as the tables list them).
void fillBaseKeys(QVariantMap &values, const BaseSchema &record, const QString &type)
{
    values.insert(QStringLiteral("_deleted"), attributeValue(record, QStringLiteral("deleted_")));
    values.insert(QStringLiteral("_id"), attributeValue(record, QStringLiteral("uid")));
    values.insert(QStringLiteral("_type"), type);
    values.insert(QStringLiteral("created"), attributeValue(record, QStringLiteral("dateCreated")));
    values.insert(QStringLiteral("hide"), attributeValue(record, QStringLiteral("archived")));
    values.insert(QStringLiteral("links"), attributeValue(record, QStringLiteral("linksJson")));
    values.insert(QStringLiteral("name"), attributeValue(record, QStringLiteral("name")));
    values.insert(QStringLiteral("notes"), attributeValue(record, QStringLiteral("notes")));
    values.insert(QStringLiteral("title"), attributeValue(record, QStringLiteral("title")));
    values.insert(QStringLiteral("updated"), attributeValue(record, QStringLiteral("dateUpdated")));
    values.insert(QStringLiteral("via"), attributeValue(record, QStringLiteral("via")));
}

// Keys carried under their attribute's name or a name of their own.
struct KeyMapping
{
    // Both pointers refer to zero-terminated UTF-16 literals; fillMappedKeys() reads up to the
    // terminator.
    const char16_t *key;
    const char16_t *attribute;
};

void fillMappedKeys(QVariantMap &values, const Record &record, std::initializer_list<KeyMapping> mappings)
{
    // insert() replaces an existing value, so a key in the table that equals a base key would
    // overwrite what fillBaseKeys() stored.
    for (const KeyMapping &mapping : mappings)
        values.insert(QString::fromUtf16(mapping.key), attributeValue(record, QString::fromUtf16(mapping.attribute)));
}

QVariantMap contactRecord(const ContactSchema &contact)
{
    QVariantMap values;
    fillBaseKeys(values, contact, QStringLiteral("contact"));
    // These eleven keys, the tags below and the eleven base keys make the 23 keys of a contact.
    fillMappedKeys(values, contact,
                   {{u"accountHolder", u"accountHolder"},
                    {u"address", u"address"},
                    {u"category", u"category"},
                    {u"country", u"country"},
                    {u"doctype", u"doctype"},
                    {u"dueDays", u"dueDays"},
                    {u"email", u"email"},
                    {u"iban", u"iban"},
                    {u"phone", u"phone"},
                    {u"vatId", u"vatId"},
                    {u"website", u"website"}});
    values.insert(QStringLiteral("tags"), toVariantMap(mxTagsTypescript(contact)));
    return values;
}

QVariantMap documentRecord(const DocumentSchema &document)
{
    QVariantMap values;
    fillBaseKeys(values, document, QStringLiteral("doc"));
    // Two keys differ from their attributes: currency reads currencyCode and url reads urlString.
    // With net, tags and taxDetails below, these nineteen make 22 keys beyond the base ones.
    fillMappedKeys(values, document,
                   {{u"amount", u"amount"},
                    {u"asset", u"asset"},
                    {u"assetOriginal", u"assetOriginal"},
                    {u"busy", u"busy"},
                    {u"category", u"category"},
                    {u"confirmed", u"confirmed"},
                    {u"contact", u"contact"},
                    {u"credit", u"credit"},
                    {u"currency", u"currencyCode"},
                    {u"date", u"date"},
                    {u"doctype", u"doctype"},
                    {u"gross", u"gross"},
                    {u"iban", u"iban"},
                    {u"ocr", u"ocr"},
                    {u"paymentDate", u"paymentDate"},
                    {u"reference", u"reference"},
                    {u"star", u"star"},
                    {u"tax", u"tax"},
                    {u"url", u"urlString"}});
    // The net amount is worked out by mxNet() at each call and is null when that gives no amount.
    values.insert(QStringLiteral("net"), decimalValue(mxNet(document)));
    values.insert(QStringLiteral("tags"), toVariantMap(mxTagsTypescript(document)));
    values.insert(QStringLiteral("taxDetails"), toVariantMap(mxTaxDetailsTypescript(document)));
    return values;
}

// The entity's own attributes whose names begin with the letter, under
// their own names.
void fillPrefixedAttributes(QVariantMap &values, const Record &record, QChar letter)
{
    const EntityDescription &entity = record.entity();
    // An entity's attribute list begins with the inherited ones, so the parent's count is the
    // index of the first own attribute. Without this cut the inherited linksJson, which also
    // begins with "l", would appear in a local record a second time under its attribute name.
    const int firstOwn = entity.parent() ? entity.parent()->attributeCount() : 0;
    for (const AttributeDescription &attribute : entity.attributes().mid(firstOwn)) {
        if (attribute.name.startsWith(letter))
            values.insert(attribute.name, recordValue(attribute.kind, record.value(attribute.index)));
    }
}

QVariantMap localRecord(const LocalSchema &local)
{
    QVariantMap values;
    fillBaseKeys(values, local, QStringLiteral("local"));
    fillPrefixedAttributes(values, local, u'l');
    // Carried as text: base 64 without padding or line breaks.
    if (const std::optional<QByteArray> bytes = local.lTemplate()) {
        // The single byte "M" is "TQ==" in base 64 and is carried as "TQ". The text replaces the
        // raw bytes that fillPrefixedAttributes() stored under the same key; when the template is
        // unset, the null stored there stays.
        QString text = QString::fromLatin1(bytes->toBase64());
        text.remove(u'=');
        text.remove(u'\n');
        text.remove(u'\r');
        values.insert(QStringLiteral("lTemplate"), text);
    }
    return values;
}

QVariantMap settingsRecord(const SettingsSchema &settings)
{
    QVariantMap values;
    fillBaseKeys(values, settings, QStringLiteral("settings"));
    fillPrefixedAttributes(values, settings, u's');
    // The prefixed attributes include the raw JSON text, which is taken out again in favour of the
    // decoded map. One key goes and one comes, so the number of keys stays the same.
    values.remove(QStringLiteral("sTaxRatesJson"));
    values.insert(QStringLiteral("sTaxRates"), toVariantMap(mxTaxRatesTypescript(settings)));
    return values;
}

// Gives the record as a T when its entity is T's or descends from it, otherwise null. The
// static_cast relies on record objects being created with the class of their entity, as
// detail::makeRecordObject() does.
template<typename T>
const T *recordAs(const BaseSchema &record)
{
    return record.entity().isKindOf(T::entityDescription()) ? static_cast<const T *>(&record) : nullptr;
}

// How the record names itself in log messages.
QString recordDescription(const Record &record)
{
    // The arg() overload with several texts fills the places in one pass, so a percent sign inside
    // an entity name is not taken for another place.
    return QStringLiteral("<%1: 0x%2> (entity: %1; id: %3)")
        .arg(record.entityName(), QString::number(quintptr(&record), 16), QString::number(record.objectID()));
}

// Decodes all or nothing: one member that is no flag empties the whole result. {"a": true, "b": 1}
// gives a and b as true, while {"a": true, "b": 2} gives the empty map and not just a. Absent or
// unreadable text gives the same empty map, so callers cannot tell these cases apart.
QMap<QString, bool> boolMapFromJson(const std::optional<QString> &json)
{
    if (!json)
        return {};
    const Result<QVariant> parsed = JsonReader().read(json->toUtf8());
    if (!parsed || variantKind(parsed.value()) != VariantKind::Map)
        return {};
    QMap<QString, bool> flags;
    const QVariantMap members = parsed.value().toMap();
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        const QVariant &value = it.value();
        switch (variantKind(value)) {
        case VariantKind::Bool:
            flags.insert(it.key(), value.toBool());
            break;
        case VariantKind::Integer:
        case VariantKind::Unsigned:
        case VariantKind::Double:
            // A number stands for a flag when it is 0 or 1.
            if (value.toDouble() != 0 && value.toDouble() != 1)
                return {};
            flags.insert(it.key(), value.toDouble() == 1);
            break;
        default:
            return {};
        }
    }
    return flags;
}

} // namespace

std::optional<QVariantMap> toJsonRecord(const BaseSchema &record)
{
    // The context is used without a test, so the record must still belong to one.
    return record.managedObjectContext()->performAndWait([&]() -> std::optional<QVariantMap> {
        const QString &entity = record.entityName();
        // Tested before the uid, so that a watched folder without uid still gives the empty map
        // and no warning.
        if (entity == kSourceSchemaEntityName || entity == kBaseSchemaEntityName)
            return QVariantMap();
        if (!record.uid()) {
            log.warning(QStringLiteral("toJsonRecord: uid is nil for ") % recordDescription(record));
            return std::nullopt;
        }
        if (const auto *document = recordAs<DocumentSchema>(record))
            return documentRecord(*document);
        if (const auto *contact = recordAs<ContactSchema>(record))
            return contactRecord(*contact);
        if (const auto *local = recordAs<LocalSchema>(record))
            return localRecord(*local);
        if (const auto *settings = recordAs<SettingsSchema>(record))
            return settingsRecord(*settings);
        // Categories, tags and document types need no builder of their own. An entity that matches
        // none of the three names leaves the map empty.
        QVariantMap values;
        if (entity == kCategorySchemaEntityName)
            fillBaseKeys(values, record, QStringLiteral("category"));
        else if (entity == kTagSchemaEntityName)
            fillBaseKeys(values, record, QStringLiteral("tag"));
        else if (entity == kDocumentTypeSchemaEntityName)
            fillBaseKeys(values, record, QStringLiteral("doctype"));
        return values;
    });
}

// The stored text is parsed anew at each call, so the result reflects a tagsJson that was changed
// just before.
QMap<QString, bool> mxTagsTypescript(const DocumentSchema &document)
{
    return boolMapFromJson(document.tagsJson());
}

QMap<QString, bool> mxTagsTypescript(const ContactSchema &contact)
{
    return boolMapFromJson(contact.tagsJson());
}

// The decoding and its warning are left to mxTaxDetailsObject(); here the exact decimals are
// merely turned into doubles, so the result suits output rather than further sums.
QMap<QString, double> mxTaxDetailsTypescript(const DocumentSchema &document)
{
    QMap<QString, double> amounts;
    const QMap<QString, Decimal> details = mxTaxDetailsObject(document);
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        amounts.insert(it.key(), it.value().toDouble());
    return amounts;
}

QMap<QString, TaxRate> mxTaxRatesTypescript(const SettingsSchema &settings)
{
    return mxTaxRates(settings);
}

namespace detail {

// Like toJsonRecord(), this needs a record that still has a context, and it blocks the caller
// until that context has run the block.
QVariantMap documentRecordValues(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&] { return documentRecord(document); });
}

} // namespace detail

} // namespace kelvara
