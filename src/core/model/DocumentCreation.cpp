/*
 * Inserts new document records into a context, either with the library's defaults or as a copy of
 * another document. A copy starts on the same path: mxDuplicate has createDocument insert a
 * default record and then overwrites its attributes. The writes to the new record run under the
 * target context's lock.
 */
#include "core/model/DocumentCreation.h"

#include "core/model/Context.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"

#include <vector>

namespace kelvara {

DocumentSchema *createDocument(Context *moc)
{
    if (!moc)
        return nullptr;
    // Read before the lock below is taken. A missing setting and a missing value both end as an
    // empty optional, which equals neither uid, so `credit` stays false and `kind` empty: an
    // expense receipt.
    const std::optional<QString> defaultDoctype = mxSettingsValue(moc, &SettingsSchema::sDefaultDoctype).value_or(std::nullopt);
    const bool credit = defaultDoctype == QLatin1String(kDocumentKindIncomeUid);
    const std::optional<QString> kind = defaultDoctype == QLatin1String(kDocumentKindDocumentUid)
        ? std::optional<QString>(QString::fromLatin1(kDocumentKindDocumentUid))
        : std::nullopt;

    return moc->performAndWait([&]() -> DocumentSchema * {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(moc);
        if (!document)
            return nullptr;
        document->setCurrencyCode(defaultCurrencyCode(*document));
        document->setBusy(false);
        document->setArchived(false);
        document->setStar(false);
        document->setCredit(credit);
        document->setDoctype(kind);
        document->setConfirmed(false);
        document->setOcr(false);
        return document;
    });
}

DocumentSchema *mxDuplicate(const DocumentSchema &source, Context *moc, const QString &via)
{
    DocumentSchema *copy = createDocument(moc);
    if (!copy)
        return nullptr;
    // Read the source on its context, then write on the target's: never both
    // locks at once, whichever way the two contexts are related.
    const EntityDescription &entity = source.entity();
    // One slot per attribute, addressed by attribute.index in both passes, so each value returns
    // to the attribute it came from.
    std::vector<QVariant> values(entity.attributeCount());
    source.managedObjectContext()->performAndWait([&] {
        for (const AttributeDescription &attribute : entity.attributes())
            values[attribute.index] = source.value(attribute.index);
    });
    const QString uidKey = QStringLiteral("uid");
    const QString viaKey = QStringLiteral("via");
    moc->performAndWait([&] {
        for (const AttributeDescription &attribute : entity.attributes()) {
            // The copy keeps the uid createDocument gave it, or two records would share one; `via`
            // comes from the parameter after the loop.
            if (attribute.name != uidKey && attribute.name != viaKey)
                copy->setValue(attribute.index, values[attribute.index]);
        }
        copy->setVia(via);
    });
    return copy;
}

} // namespace kelvara
