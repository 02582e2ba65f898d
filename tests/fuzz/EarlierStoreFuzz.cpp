// Fuzz target: the store of a library of the earlier product, opened from
// its copy, with every record of every entity and their relationships read,
// and the conversion's change objects made from it (within its limits).
#include "core/create/EarlierLibraryMigration.h"
#include "core/create/EarlierStore.h"
#include "core/create/EarlierStoreModel.h"
#include "core/storage/MxStorageSystem.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvara;
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Database.sqlite");
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const std::unique_ptr<EarlierStore> store = EarlierStore::openKelvara1Store(QUrl::fromLocalFile(path));
    if (!store)
        return 0;
    {
        // The package has no "Documents": no file is copied into the target.
        MxStorageSystem target(QUrl::fromLocalFile(folder.path() + QStringLiteral("/target")));
        InitialTransactionWriter lines;
        (void)earlierLibraryChanges(*store, QUrl::fromLocalFile(folder.path()), target, QStringLiteral("fuzz"), lines);
    }
    for (const EarlierEntity &entity : EarlierStoreModel::entities()) {
        for (const EarlierObject &object : store->fetch(entity.name)) {
            for (const EarlierAttribute &attribute : EarlierStoreModel::allAttributes(object.entity)) {
                (void)object.text(attribute.name);
                (void)object.decimal(attribute.name);
                (void)object.date(attribute.name);
            }
            for (const QString &owner : EarlierStoreModel::lineage(object.entity)) {
                for (const EarlierRelationship &relationship : EarlierStoreModel::entity(owner)->relationships) {
                    if (relationship.toMany)
                        (void)store->toMany(object, relationship.name);
                    else
                        (void)store->toOne(object, relationship.name);
                }
            }
        }
    }
    return 0;
}
