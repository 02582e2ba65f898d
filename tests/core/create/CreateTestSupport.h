#pragma once

// Reading back what the creation flows wrote: a package's storage (keyed for
// an encrypted one), a transaction's changes, the records the sync engine
// builds from the package, and the package's bytes for before/after checks.

#include "core/model/Schema.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "core/sync/ProjectionTransaction.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::test {

// A storage on the package, keyed by `password` when the library is encrypted.
inline std::shared_ptr<MxStorage> openedStorage(const QUrl &url, const std::optional<QString> &password = {})
{
    auto storage = std::make_shared<MxStorageSystem>(url);
    const Result<SyncInfoFile> info = storage->readInfo();
    if (info && info.value().encryption) {
        EXPECT_TRUE(password.has_value()) << "an encrypted library needs its password";
        if (password) {
            const Result<std::optional<SymmetricKey>> key = storage->mxRestoreKey(*password, *info.value().encryption);
            EXPECT_TRUE(key.ok() && key.value().has_value());
            if (key && key.value())
                storage->setEncryptionKey(*key.value());
        }
    }
    return storage;
}

// Transaction `index` of `clientId`, opened and parsed (checks on).
inline ProjectionTransaction transactionOf(MxStorage &storage, const QString &clientId, qint64 index)
{
    const Result<QStringList> path = numberedFilePath(MxStorageType::transaction, clientId, index, storage.fileExtension());
    EXPECT_TRUE(path.ok());
    const Result<std::optional<QByteArray>> bytes = storage.read(path.value(), true);
    EXPECT_TRUE(bytes.ok() && bytes.value().has_value()) << clientId.toStdString() << "." << index;
    if (!bytes || !bytes.value())
        return {};
    Result<ProjectionTransaction> parsed = parseTransactionFile(*bytes.value(), false);
    EXPECT_TRUE(parsed.ok());
    return parsed.valueOr(ProjectionTransaction{});
}

// The integrity check of the package finds nothing wrong.
inline void expectVerifiesCleanly(MxStorage &storage)
{
    const std::optional<LibraryVerificationResult> result = runLibraryVerification(storage);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->transactionErrors, 0);
    EXPECT_EQ(result->hashMismatches, 0);
    EXPECT_EQ(result->assetChecksumMismatches, 0);
    EXPECT_EQ(result->assetReferencesUnparseable, 0);
    EXPECT_TRUE(result->missingAssets.isEmpty()) << result->missingAssets.values().join(u' ').toStdString();
}

// The records the sync engine builds from the package when it is opened on
// this machine (one round), as JSON records sorted by uid.
inline QList<QVariantMap> recordsOf(const QUrl &url, const std::shared_ptr<MxStorage> &storage)
{
    Device device(url, storage);
    device.round();
    return device.state();
}

// The records of one kind ("doc", "settings", ...) by uid.
inline QMap<QString, QVariantMap> recordsOfType(const QList<QVariantMap> &records, const QString &type)
{
    QMap<QString, QVariantMap> found;
    for (const QVariantMap &record : records) {
        if (record.value(QStringLiteral("_type")).toString() == type)
            found.insert(record.value(QStringLiteral("_id")).toString(), record);
    }
    return found;
}

// Every file and folder below `root` with the bytes of the files.
inline QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<dir>"));
    }
    return entries;
}

} // namespace kelvara::test
