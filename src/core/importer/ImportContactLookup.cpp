/*
 * Finds the contact an imported document belongs to and returns its uid. The evidence is tried one
 * kind after the other, from account numbers and VAT ids to names in the text, and the first hit
 * ends the search. Number look-ups accept a contact only if it is the sole match, while the text
 * search picks the best placed name. Some look-ups also write: a match by IBAN sets the document's
 * IBAN, and the one for an invoice party fills empty fields of the contact.
 */
#include "core/importer/ImportContactLookup.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/payments/MxIBAN.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TextFolding.h"

namespace kelvara {

namespace {

// The one active contact whose attribute is one of the values.
ContactSchema *uniqueContact(DocumentSchema &document, const char *attribute, const QStringList &values)
{
    Context *context = document.managedObjectContext();
    if (values.isEmpty() || !context)
        return nullptr;
    // Only the attribute name is put into the text here; "%@" stays in place and is filled with
    // the list of values by the predicate.
    const Result<Predicate> predicate = mxActivePredicate(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND %1 in %@").arg(QLatin1String(attribute)),
        {QVariant(values)});
    if (!predicate) {
        log.warning(QStringLiteral("#import Contact lookup: ") + predicate.error().message);
        return nullptr;
    }
    const QList<ContactSchema *> contacts = mxFetchRecords<ContactSchema>(*context, predicate.value());
    // Two contacts that share a value are as good as none, because the document cannot be told to
    // belong to either.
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
    // All white space goes, also inside the value, and letters become capitals: "de12 34" gives
    // "DE1234". The look-up then compares this form with the stored one.
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text.toUpper();
}

QStringList foundValues(const QVariantList &found, const QString &type)
{
    // Items of another type or shape are skipped; order and repeats are kept.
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
    // The document takes the IBAN as the contact holds it, not as it was found in the file.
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

// Text and contact names go through the same folding and white space collapsing, so they can be
// compared directly. The name that appears earliest wins, and at the same place the longer one: in
// "invoice acme berlin", "acme berlin" beats "acme", as both start at 8.
std::optional<QString> mxContactUIDByName(DocumentSchema &document, const QString &text)
{
    Context *context = document.managedObjectContext();
    const QString searched = foldText(mxCollapsingWhitespace(text));
    if (!context || searched.isEmpty())
        return std::nullopt;
    // Accepts a hit only between characters that are neither letters nor digits, so "art" is not
    // found in "party". The tests for the start and the end come first and keep the index within
    // the text.
    const auto standsAlone = [&](qsizetype at, qsizetype length) {
        const qsizetype after = at + length;
        return (at == 0 || !searched.at(at - 1).isLetterOrNumber())
               && (after == searched.size() || !searched.at(after).isLetterOrNumber());
    };
    ContactSchema *best = nullptr;
    qsizetype bestAt = 0, bestLength = 0;
    for (ContactSchema *contact : mxFetchRecords<ContactSchema>(*context, mxPredicateActive())) {
        const QString name = foldText(mxCollapsingWhitespace(contact->title().value_or(QString())));
        // Very short names would turn up by chance. This also keeps out contacts without a title,
        // whose empty name would match anywhere.
        if (name.size() < 3)
            continue;
        // Goes on one character after a refused hit: for "art" in "party art" the hit at 1 is
        // refused and the one at 6 is taken.
        for (qsizetype at = searched.indexOf(name); at >= 0; at = searched.indexOf(name, at + 1)) {
            if (!standsAlone(at, name.size()))
                continue;
            if (!best || at < bestAt || (at == bestAt && name.size() > bestLength)) {
                best = contact;
                bestAt = at;
                bestLength = name.size();
            }
            // Later hits of the same name cannot come earlier in the text, so the first one
            // standing alone is enough.
            break;
        }
    }
    return best ? best->uid() : std::nullopt;
}

// Tries the IBAN, then the VAT id, then the name, each only if the step before gave no contact.
std::optional<QString> mxContactUIDOfInvoiceParty(DocumentSchema &document, const QVariantMap &party,
                                                  const std::optional<QString> &iban)
{
    const auto text = [&](const char *key) {
        const QVariant value = party.value(QLatin1String(key));
        return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    };
    const QString vatId = text("vatId");
    ContactSchema *contact = iban ? uniqueContact(document, "iban", {*iban}) : nullptr;
    if (!contact && !vatId.isEmpty())
        contact = uniqueContact(document, "vatId", {vatId});
    if (!contact && !text("name").isEmpty())
        contact = record_cast<ContactSchema>(
            mxAssignByTitleWithEntityName(document, kContactSchemaEntityName, text("name"), std::nullopt));
    if (!contact)
        return std::nullopt;
    // Writes only where the contact's value is blank and the invoice gives one, so details already
    // held are not replaced.
    const auto fill = [](std::optional<QString> held, const QString &given, auto set) {
        if (held.value_or(QString()).trimmed().isEmpty() && !given.isEmpty())
            set(given);
    };
    fill(contact->vatId(), vatId, [&](const QString &v) { contact->setVatId(v); });
    fill(contact->iban(), iban.value_or(QString()), [&](const QString &v) { contact->setIban(v); });
    fill(contact->address(), text("address"), [&](const QString &v) { contact->setAddress(v); });
    fill(contact->country(), text("country"), [&](const QString &v) { contact->setCountry(v); });
    // Comes after the filling, so an IBAN just added counts too. A contact found by VAT id or name
    // that holds a different IBAN leaves the document's IBAN alone.
    if (contact->iban() && iban && normalizedIBAN(contact->iban()) == iban)
        document.setIban(contact->iban());
    return contact->uid();
}

std::optional<QString> mxContactUIDFromFeatures(DocumentSchema &document, const QVariantMap &features,
                                                const std::optional<QString> &iban)
{
    // The IBAN handed in goes first and by itself, so others found in the file cannot make its
    // match ambiguous.
    if (iban) {
        if (std::optional<QString> uid = mxContactUIDByIBAN(document, {*iban}))
            return uid;
    }
    const QVariant found = features.value(QStringLiteral("found"));
    if (!features.isEmpty() && found.typeId() == QMetaType::QVariantList) {
        const QVariantList list = found.toList();
        // All found IBANs are looked up together: if two of them belong to two contacts, there is
        // no single match and the search moves on to the VAT ids.
        if (std::optional<QString> uid = mxContactUIDByIBAN(document, foundValues(list, QStringLiteral("iban"))))
            return uid;
        if (std::optional<QString> uid = mxContactUIDByVatID(document, list))
            return uid;
    }
    const QVariant text = features.value(QStringLiteral("text"));
    if (text.typeId() == QMetaType::QString) {
        if (std::optional<QString> uid = mxContactUIDByName(document, text.toString()))
            return uid;
    }
    // The last resort when neither numbers nor text named a contact; its answer is returned as it
    // is, which may be nothing.
    return mxSuggestedContactUID(document);
}

} // namespace kelvara
