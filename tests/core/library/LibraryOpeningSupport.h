#pragma once

// Opening libraries through the document controller, on packages made by
// the storage layer, with the real record store and sync engine.

#include "core/library/Library.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/SyncInfoFile.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "LibraryTestSupport.h"
#include "support/library/OpeningHarness.h"
#include "support/sync/EncryptedPackage.h"
#include "support/PackageFolder.h"
#include "support/Waiting.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara::test {

// Rewrites "info.json" and its copy with `change` applied to the record.
inline void rewriteInfo(MxStorage &storage, const std::function<void(SyncInfoFile &)> &change)
{
    Result<SyncInfoFile> info = storage.readInfo();
    ASSERT_TRUE(info.ok());
    change(info.value());
    ASSERT_TRUE(storage.writeInfoFile(info.value()).ok());
}

// The local database of the library at `url` on this machine.
inline QString localDatabasePath(const QString &workspaceId, const QUrl &url)
{
    return localDatabaseUrl(workspaceId, url).value().toLocalFile();
}

// The index of the first line that begins with `start`; -1 when none does.
inline qsizetype lineStartingWith(const QStringList &lines, const QString &start)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(start))
            return i;
    }
    return -1;
}

} // namespace kelvara::test
