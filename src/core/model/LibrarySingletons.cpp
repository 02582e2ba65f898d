#include "core/model/LibrarySingletons.h"

#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/DocumentTypeSchema.h"
#include "core/model/LocalSchema.h"
#include "core/foundation/text/Localization.h"
#include "core/model/Schema.h"
#include "core/model/SettingsSchema.h"

namespace kelvara {

namespace {

const QString kViaSingleton = QStringLiteral("singleton");

Context *rootOf(Context *context)
{
    while (context->parentContext())
        context = context->parentContext().get();
    return context;
}

bool canCreate(Context *moc)
{
    return moc->persistentStoreCoordinator() && moc->hasUsableStore() && !moc->mxTearingDown();
}

// Looks the record up in `moc` (soft-deleted ones included) and, when it is
// missing, lets `create` make it, all under `moc`'s and then the root's lock:
// the lookups and creations of one library's contexts run one at a time.
template<typename T, typename Create>
T *findOrCreate(Context *moc, const QString &uid, Create create)
{
    if (!moc)
        return nullptr;
    return moc->performAndWait([&]() -> T * {
        Context *root = rootOf(moc);
        return root->performAndWait([&]() -> T * {
            if (T *found = T::mxGetRecordForce(moc, uid))
                return found;
            if (!canCreate(moc))
                return nullptr;
            return create();
        });
    });
}

} // namespace

template<>
SettingsSchema *mxSingletonWithMoc<SettingsSchema>(Context *moc)
{
    const QString uid = QString::fromLatin1(kSharedSettingsUid);
    return findOrCreate<SettingsSchema>(moc, uid, [&]() -> SettingsSchema * {
        SettingsSchema *created =
            SettingsSchema::mxCreateRecord(moc, uid, QString::fromLatin1(kSharedSettingsTitle), kViaSingleton);
        if (created)
            mxSaveAndHandleError(*moc);
        return created;
    });
}

template<>
LocalSchema *mxSingletonWithMoc<LocalSchema>(Context *moc)
{
    const QString uid = currentDeviceId();
    return findOrCreate<LocalSchema>(moc, uid, [&]() -> LocalSchema * {
        const QString deviceName = currentDeviceName();
        LocalSchema *created = LocalSchema::mxCreateRecord(moc, uid, deviceName, kViaSingleton);
        if (!created)
            return nullptr;
        created->setName(deviceName);
        mxSaveAndHandleError(*moc);
        return created;
    });
}

template<>
DocumentTypeSchema *mxSingleton<DocumentTypeSchema>(Context *moc)
{
    const QString uid = QString::fromLatin1(kDocumentKindDocumentUid);
    return findOrCreate<DocumentTypeSchema>(moc, uid, [&]() -> DocumentTypeSchema * {
        // Made on the root, so that every context of the library sees it
        // before anyone saves; the library context's next save writes it.
        Context *root = rootOf(moc);
        DocumentTypeSchema *created =
            DocumentTypeSchema::mxCreateRecord(root, uid, lc(QStringLiteral("documenttype.default")), kViaSingleton);
        if (!created)
            return nullptr;
        created->setName(QString::fromLatin1(kBuiltInDocumentTypeName));
        if (moc == root)
            return created;
        return DocumentTypeSchema::mxGetRecordForce(moc, uid);
    });
}

void createLibrarySingletons(Context &root)
{
    Q_ASSERT_X(root.isRoot(), "createLibrarySingletons", "the singletons are made on the library's root context");
    mxSingletonWithMoc<SettingsSchema>(&root);
    mxSingletonWithMoc<LocalSchema>(&root);
    mxSingleton<DocumentTypeSchema>(&root);
}

} // namespace kelvara
