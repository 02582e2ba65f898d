#pragma once

// An encrypted library package, for the suites that open one.

#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/PackageFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// An encrypted library as another device left it: "info.json" with its
// encryption block, and the first (sealed) transaction of that device.
class EncryptedPackage
{
public:
    static QString password() { return QStringLiteral("correct horse"); }
    static QString clientId() { return QStringLiteral("0client0000000000000000001"); }

    EncryptedPackage() : storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        EXPECT_TRUE(storage->writeReadme().ok());
        const Result<QString> infoHash =
            storage->createInfoFile(QStringLiteral("0secret000000000000000001"), std::nullopt, password());
        EXPECT_TRUE(infoHash.ok());
        const QByteArray first = encodeTransactionFile({}, 1700000000, infoHash.valueOr(QString()), std::nullopt,
                                                       std::nullopt, 0);
        EXPECT_TRUE(writeSyncTransaction(*storage, clientId(), 0, first).ok());
    }

    QUrl url() const { return folder.url(); }

    PackageFolder folder;
    std::shared_ptr<MxStorage> storage;
};

} // namespace kelvara::test
