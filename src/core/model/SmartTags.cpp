/*
 * Finds the automatic tag of a kind through the uid kept in the settings record, making both on
 * demand. mxSmartTag() tries the stored uid first and the kind's title second; the second way
 * writes the uid back, so later calls find the tag even after it is renamed.
 */
#include "core/model/SmartTags.h"

#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagCache.h"
#include "core/model/TagSchema.h"

namespace kelvara {

QString smartTagTitle(ProjectionSmartTag kind)
{
    switch (kind) {
    case ProjectionSmartTag::eInvoice:
        return QStringLiteral("e-invoice");
    case ProjectionSmartTag::grandTotal:
        return QStringLiteral("GrandTotal");
    case ProjectionSmartTag::moneyMoney:
        return QStringLiteral("MoneyMoney");
    }
    return {};
}

QString smartTagSettingsKey(ProjectionSmartTag kind)
{
    switch (kind) {
    case ProjectionSmartTag::eInvoice:
        return QStringLiteral("sTagEInvoice");
    case ProjectionSmartTag::grandTotal:
        return QStringLiteral("sTagGrandTotal");
    case ProjectionSmartTag::moneyMoney:
        return QStringLiteral("sTagMoneyMoney");
    }
    return {};
}

TagSchema *mxSmartTag(Context *moc, ProjectionSmartTag kind)
{
    if (!moc || !moc->persistentStoreCoordinator() || moc->mxTearingDown())
        return nullptr;
    const QString key = smartTagSettingsKey(kind);
    return moc->performAndWait([&]() -> TagSchema * {
        SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
        if (!settings)
            return nullptr;
        const QVariant stored = settings->valueForKey(key);
        // Validity separates a setting never made from the empty text; testing only for emptiness
        // would take an absent attribute as switched off, and no tag would ever be made.
        if (stored.isValid()) {
            const QString uid = stored.toString();
            if (uid.isEmpty())
                return nullptr; // switched off
            if (TagSchema *tag = TagSchema::mxGetRecord(moc, uid))
                return tag;
        }
        const std::optional<QString> uid = mxGetOrCreateTagUID(moc, smartTagTitle(kind), true);
        if (!uid)
            return nullptr;
        TagSchema *tag = TagSchema::mxGetRecord(moc, *uid);
        if (!tag)
            return nullptr;
        // Stored only once the record has been fetched, so a failed lookup leaves the setting
        // unchanged and the next call tries again.
        settings->mxSetValue(*uid, key);
        mxSaveAndHandleError(*moc);
        return tag;
    });
}

} // namespace kelvara
