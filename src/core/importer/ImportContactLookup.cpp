#include "core/importer/ImportContactLookup.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"

namespace kelvara {

namespace {

// The one active contact whose attribute is one of the values.
ContactSchema *uniqueContact(DocumentSchema &document, const char *attribute, const QStringList &values)
{
    Context *context = document.managedObjectContext();
    if (values.isEmpty() || !context)
        return nullptr;
    const Result<Predicate> predicate = mxActivePredicate(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND %1 in %@").arg(QLatin1String(attribute)),
        {QVariant(values)});
    if (!predicate) {
        log.warning(QStringLiteral("#import Contact lookup: ") + predicate.error().message);
        return nullptr;
    }
    const QList<ContactSchema *> contacts = mxFetchRecords<ContactSchema>(*context, predicate.value());
    return contacts.size() == 1 ? contacts.first() : nullptr;
}

} // namespace

std::optional<QString> foundValue(const QVariant &item, const QString &type)
{
    if (item.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = item.toMap();
    const QVariant itemType = map.value(QStringLiteral("type"));
    if (itemType.typeId() != QMetaType::QString || itemType.toString() != type)
        return std::nullopt;
    const QVariant value = map.value(QStringLiteral("value"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text.toUpper();
}

QStringList foundValues(const QVariantList &found, const QString &type)
{
    QStringList values;
    for (const QVariant &item : found) {
        if (std::optional<QString> value = foundValue(item, type))
            values.append(*value);
    }
    return values;
}

std::optional<QString> mxContactUIDByIBAN(DocumentSchema &document, const QStringList &ibans)
{
    ContactSchema *contact = uniqueContact(document, "iban", ibans);
    if (!contact)
        return std::nullopt;
    document.setIban(contact->iban());
    return contact->uid();
}

std::optional<QString> mxContactUIDByVatID(DocumentSchema &document, const QVariantList &found)
{
    ContactSchema *contact = uniqueContact(document, "vatId", foundValues(found, QStringLiteral("vatid")));
    if (!contact)
        return std::nullopt;
    return contact->uid();
}

std::optional<QString> mxContactUIDFromFeatures(DocumentSchema &document, const QVariantMap &features,
                                                const std::optional<QString> &iban)
{
    if (iban) {
        if (std::optional<QString> uid = mxContactUIDByIBAN(document, {*iban}))
            return uid;
    }
    const QVariant found = features.value(QStringLiteral("found"));
    if (!features.isEmpty() && found.typeId() == QMetaType::QVariantList) {
        const QVariantList list = found.toList();
        if (std::optional<QString> uid = mxContactUIDByIBAN(document, foundValues(list, QStringLiteral("iban"))))
            return uid;
        if (std::optional<QString> uid = mxContactUIDByVatID(document, list))
            return uid;
    }
    return mxSuggestedContactUID(document);
}

} // namespace kelvara
