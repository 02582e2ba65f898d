#pragma once

// A library package written the way devices write one, with the damage the
// copy and rescue tests need: gaps, damaged files, wrong checksums, orphans.

#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "support/PackageFolder.h"

#include <QHash>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::test {

inline const QString kClientA = QStringLiteral("a0000000000000000000000000");
inline const QString kClientB = QStringLiteral("b0000000000000000000000000");
inline const QString kClientC = QStringLiteral("c0000000000000000000000000");

class SourceLibrary
{
public:
    explicit SourceLibrary(const std::optional<QString> &libraryPassword = std::nullopt)
        : password(libraryPassword), storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        EXPECT_TRUE(storage->writeReadme().ok());
        const Result<QString> hash
            = storage->createInfoFile(QStringLiteral("w0000000000000000000000000"), kClientA, libraryPassword);
        EXPECT_TRUE(hash.ok());
        infoHash = hash.valueOr(QString());
    }

    QUrl url() const { return folder.url(); }

    // Stores `bytes` as asset `index` of `clientId`; the link names it with
    // its own checksum unless `claimedChecksum` says otherwise.
    QString addAsset(const QString &clientId, qint64 index, const QByteArray &bytes,
                     const std::optional<QString> &claimedChecksum = std::nullopt)
    {
        AssetContent content = AssetContent::fromData(bytes, QStringLiteral("application/pdf"),
                                                      QStringLiteral("file-%1.pdf").arg(index));
        if (claimedChecksum)
            content.checksum = *claimedChecksum;
        const Result<QStringList> path = numberedFilePath(MxStorageType::asset, clientId, index, kStorageFileExtension);
        EXPECT_TRUE(path.ok() && storage->write(path.value(), bytes).ok());
        return assetUrl(clientId, index, content);
    }

    // Transaction `index` of `clientId` with one document change per entry
    // (uid -> asset link, empty for none), chained to the client's last file.
    void addTransaction(const QString &clientId, qint64 index, const QList<std::pair<QString, QString>> &documents)
    {
        QVariantList changes;
        for (const auto &[uid, asset] : documents) {
            QVariantMap change{{QStringLiteral("_id"), uid},
                               {QStringLiteral("_type"), QStringLiteral("doc")},
                               {QStringLiteral("_v"), 1},
                               {QStringLiteral("_deleted"), false},
                               {QStringLiteral("title"), QString(QStringLiteral("Title of ") + uid)},
                               {QStringLiteral("busy"), false},
                               {QStringLiteral("created"), 1704443407},
                               {QStringLiteral("updated"), 1704443407}};
            if (!asset.isEmpty())
                change.insert(QStringLiteral("asset"), asset);
            changes.append(change);
        }
        const QString previous = m_lastHash.value(clientId, infoHash);
        const QByteArray file = mxTransactionToData(changes, 1704443407, previous, QStringLiteral("device"),
                                                    QStringLiteral("qz"));
        const Result<QString> hash = writeSyncTransaction(*storage, clientId, index, file);
        EXPECT_TRUE(hash.ok());
        m_lastHash.insert(clientId, hash.valueOr(QString()));
    }

    // Spoils transaction `index` of `clientId` where it lies: a plain file
    // gets a wrong body, a sealed one a flipped byte.
    void damageTransaction(const QString &clientId, qint64 index)
    {
        const QString relative = QStringLiteral("transactions/%1/1/%2.dat").arg(clientId).arg(index);
        QByteArray bytes = folder.contents(relative);
        ASSERT_FALSE(bytes.isEmpty());
        if (password)
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
        else
            bytes.append("\n{\"tampered\":true}");
        folder.put(relative, bytes);
    }

    // Flips the last byte of asset `index` of `clientId` as stored.
    void damageAsset(const QString &clientId, qint64 index)
    {
        const QString relative = QStringLiteral("assets/%1/1/%2.dat").arg(clientId).arg(index);
        QByteArray bytes = folder.contents(relative);
        ASSERT_FALSE(bytes.isEmpty());
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
        folder.put(relative, bytes);
    }

    PackageFolder folder;
    std::optional<QString> password;
    std::shared_ptr<MxStorage> storage; // keyed when encrypted
    QString infoHash;

private:
    QHash<QString, QString> m_lastHash;
};

} // namespace kelvara::test
