// Fuzz target: the change lines of a transaction body, read by the
// transaction parser (behind a fixed header) and applied one by one to a
// library database, as the read loop applies another device's file. The
// numbers in every change go through the change value readers too.
//
// The database lives for the whole run, so an input meets the records the
// inputs before it made, as a real read round does.
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/sync/EntityCache.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/sync/SyncChange.h"
#include "core/sync/SyncFieldMap.h"
#include "core/sync/TransactionLines.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kelvara {
namespace {

// One library database and the apply step of a read round.
struct Device
{
    Device()
        : library(mxSetupCoreDataStack(QUrl::fromLocalFile(folder.filePath(QStringLiteral("fuzz.sqlite"))),
                                       std::make_shared<AppWorkspace>())),
          applier(SyncChangeApplier::Parts{caches, history, kinds, fields, QStringLiteral("l0000000000000000000000000"),
                                           false, 1, nullptr})
    {
    }

    QTemporaryDir folder;
    std::shared_ptr<Context> library;
    std::atomic<bool> freshBuild{false};
    EntityCache caches{freshBuild};
    MxSyncHistoryCache history;
    const MXStringMapper kinds = makeSyncKindMap();
    const MXStringMapper fields = makeSyncFieldReadMap();
    SyncTaxValueCache taxValues;
    MxThreadSafe<SyncStatus> status{SyncStatus{}};
    PendingChangeMap pendingChanges;
    SyncChangeApplier applier;
    qint64 index = 0;
};

} // namespace
} // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvara;
    static Device device;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<SyncTransactionDescription> transaction =
        parseTransactionData(QByteArrayLiteral("{\"b\":1,\"c\":\"\",\"s\":0,\"t\":1704443407,\"v\":1}\n") + body, true);
    if (!transaction)
        return 0;
    for (const QVariantMap &line : transaction.value().lines) {
        for (const QVariant &value : line) {
            (void)doubleValue(value);
            (void)intValue(value);
        }
    }
    qint64 appliedChanges = 0;
    applyTransactionLines(device.applier, device.status, transaction.value(), QStringLiteral("r0000000000000000000000000"),
                          device.index++, device.library.get(), device.taxValues, device.pendingChanges,
                          appliedChanges);
    return 0;
}
