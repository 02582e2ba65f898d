#pragma once

// A library package made the way the creation flows make one, for the
// suites of the storage and the sync engine.

#include "core/storage/MxStorageSystem.h"
#include "support/PackageFolder.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// A package with its README and "info.json" (workspace `workspaceId`,
// unencrypted), opened with a plain storage.
class Package
{
public:
    explicit Package(const QString &workspaceId = QStringLiteral("0workspace0000000000000001"))
        : storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        EXPECT_TRUE(storage->writeReadme().ok());
        const Result<QString> hash = storage->createInfoFile(workspaceId, std::nullopt, std::nullopt);
        EXPECT_TRUE(hash.ok());
        infoHash = hash.valueOr(QString());
    }

    QUrl url() const { return folder.url(); }

    PackageFolder folder;
    std::shared_ptr<MxStorage> storage;
    QString infoHash;
};

} // namespace kelvara::test
