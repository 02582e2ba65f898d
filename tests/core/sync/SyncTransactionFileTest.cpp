/*
 * Pins the exact bytes and hashes of stored transaction files, plain and sealed, and checks that
 * reading them gives back what was written. The inputs that would vary from run to run are fixed:
 * the device id and clock by the fixture, the random bytes by the sealed test. Files chain by
 * hash, the info file's into transaction file 0 and that file's stored hash into file 1, so the
 * pinned tests have to write in that order. The remaining tests damage stored files, map indexes
 * to paths and compare reads made ahead with direct ones.
 */
#include "core/sync/SyncTransactionFile.h"

#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/PathComponent.h"
#include "core/storage/Sealing.h"
#include "core/sync/SyncTransactionError.h"
#include "core/sync/TransactionPrefetcher.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The client id names the folder of the transaction files, and the device id stands in the first
// file's header. Changing the device id therefore changes the pinned bytes and the hashes that
// follow from them.
const QString kClientId = QStringLiteral("0abcdefghjkmnpqrtuvwxyz012");
const QString kFileDeviceId = QStringLiteral("1bcdefghjkmnpqrtuvwxyz0123");
const QString kFileWorkspaceId = QStringLiteral("2cdefghjkmnpqrtuvwxyz01234");

// Bytes first, first + 1, ... (count of them).
QByteArray countingBytes(int first, int count)
{
    // Each value is narrowed to one byte, so first 0x20 with count 12 gives 20..2b, a run easy to
    // recognise at the head of a sealed file.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

// The title holds a character of two UTF-8 bytes and a slash, so the pinned file shows that the
// first is stored as raw UTF-8 and the second without a backslash.
QVariantMap tagChange()
{
    return QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("3defghjkmnpqrtuvwxyz012345")},
        {QStringLiteral("_v"), qint64(1)},
        {QStringLiteral("_type"), QStringLiteral("tag")},
        {QStringLiteral("_deleted"), false},
        {QStringLiteral("title"), QStringLiteral("Stra\u00dfe/Weg")},
    };
}

// The same record as in tagChange(), one version later: _v goes from 1 to 2, and a deletion
// carries no title.
QVariantMap tagDeletion()
{
    return QVariantMap{
        {QStringLiteral("_id"), QStringLiteral("3defghjkmnpqrtuvwxyz012345")},
        {QStringLiteral("_v"), qint64(2)},
        {QStringLiteral("_type"), QStringLiteral("tag")},
        {QStringLiteral("_deleted"), true},
    };
}

// A library package made through its storage as library creation makes it:
// the info file (at a fixed time, by a fixed device), then a client's first
// two transaction files, chained.
class SyncTransactionFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before anything in SetUp can fail, because TearDown also runs after a failed SetUp
        // and puts back whatever is held here.
        m_previousDeviceId = UserDefaults::standard().value(QStringLiteral("did"));
        UserDefaults::standard().setValue(QStringLiteral("did"), kFileDeviceId);
        ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("Test.kelvara-space")));
        // The time enters the info file, whose hash is pinned and passed on to the first
        // transaction file; with a running clock neither would repeat.
        storage.setClock(test::ManualClock(1700000000000).seconds());
    }
    void TearDown() override
    {
        // An invalid QVariant means there was no device id before, so the key is removed rather
        // than stored with an empty value.
        if (m_previousDeviceId.isValid())
            UserDefaults::standard().setValue(QStringLiteral("did"), m_previousDeviceId);
        else
            UserDefaults::standard().remove(QStringLiteral("did"));
    }

    QString packagePath() const { return m_root.path() + QStringLiteral("/Test.kelvara-space"); }
    QByteArray contents(const QString &relative) const
    {
        QFile file(packagePath() + u'/' + relative);
        // A file that can't be opened reads as empty, so a comparison with pinned bytes fails
        // without a separate check.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void put(const QString &relative, const QByteArray &bytes) const
    {
        QFile file(packagePath() + u'/' + relative);
        // A failed ASSERT leaves only this helper, not the test that called it. Truncating matters
        // when the new bytes are shorter than the old, as with the file cut to 20 bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Writes the two files of the client and returns their stored hashes.
    std::pair<QString, QString> writeTwoFiles(const QString &infoHash)
    {
        // Only the first file is given an app code and a device id. The second passes nullopt for
        // both, and their keys are then absent from its header.
        const QByteArray first = encodeTransactionFile({tagChange()}, 1700000000, infoHash, kFileDeviceId,
                                                       QString::fromLatin1(kSyncTransactionAppCode), 4711);
        Result<QString> firstHash = writeSyncTransaction(storage, kClientId, 0, first);
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. After
        // a failure valueOr() supplies an empty hash and the later checks fail too.
        EXPECT_TRUE(firstHash) << firstHash.error().message.toStdString();
        const QByteArray second
            = encodeTransactionFile({tagDeletion()}, 1700000060, firstHash.valueOr({}), std::nullopt, std::nullopt, 4711);
        Result<QString> secondHash = writeSyncTransaction(storage, kClientId, 1, second);
        EXPECT_TRUE(secondHash) << secondHash.error().message.toStdString();
        return {firstHash.valueOr({}), secondHash.valueOr({})};
    }

    // Reads both files back and checks that they chain from the info file.
    void expectChainReadsBack(const QString &infoHash, const std::pair<QString, QString> &hashes)
    {
        Result<std::optional<SyncTransactionRead>> first = readSyncTransaction(storage, kClientId, 0, false);
        // Two layers are tested before the value is used: the Result says whether the read worked,
        // the optional inside it whether there was a file. The transaction is a further Result, so
        // a damaged file can still report its hash.
        ASSERT_TRUE(first && first.value());
        EXPECT_EQ(first.value()->hash, hashes.first);
        ASSERT_TRUE(first.value()->transaction);
        const SyncTransactionDescription &zero = first.value()->transaction.value();
        EXPECT_EQ(zero.header.previousHash, infoHash);
        // Written out and not taken from kSyncTransactionAppCode, so that a change of the constant
        // shows up here as a change of the file format.
        EXPECT_EQ(zero.header.appCode, QStringLiteral("qz"));
        EXPECT_EQ(zero.header.deviceId, kFileDeviceId);
        EXPECT_EQ(zero.lines, QList<QVariantMap>{tagChange()});

        Result<std::optional<SyncTransactionRead>> second = readSyncTransaction(storage, kClientId, 1, false);
        ASSERT_TRUE(second && second.value());
        EXPECT_EQ(second.value()->hash, hashes.second);
        ASSERT_TRUE(second.value()->transaction);
        const SyncTransactionDescription &one = second.value()->transaction.value();
        EXPECT_EQ(one.header.previousHash, hashes.first);
        EXPECT_FALSE(one.header.appCode);
        EXPECT_FALSE(one.header.deviceId);
        EXPECT_EQ(one.header.timestamp, 1700000060);
        EXPECT_EQ(one.lines, QList<QVariantMap>{tagDeletion()});

        // Index 2 was never written. The end of a client's files is a successful read with an
        // empty optional, not an error.
        Result<std::optional<SyncTransactionRead>> missing = readSyncTransaction(storage, kClientId, 2, false);
        ASSERT_TRUE(missing);
        EXPECT_FALSE(missing.value());
    }

    QTemporaryDir m_root; // before the storage, which is made on it
    MxStorageSystem storage{QUrl::fromLocalFile(packagePath())};

private:
    QVariant m_previousDeviceId;
};

const QString kFirstFile = QStringLiteral("transactions/0abcdefghjkmnpqrtuvwxyz012/1/0.dat");
const QString kSecondFile = QStringLiteral("transactions/0abcdefghjkmnpqrtuvwxyz012/1/1.dat");

TEST_F(SyncTransactionFileTest, PlainFilesAreStoredByteForByteAndChained)
{
    const Result<QString> infoHash = storage.createInfoFile(kFileWorkspaceId, kClientId, std::nullopt);
    ASSERT_TRUE(infoHash);
    ASSERT_EQ(infoHash.value(), QStringLiteral("ZF9SsTsaSCNiP6zTgrjcZAZJHSEcg4JxXO0YhQ6dmUc"));
    // The storage has to report the same hash itself once the info file is made, not just return
    // it from the creating call.
    ASSERT_EQ(storage.infoFileHash(), infoHash.value());

    const auto hashes = writeTwoFiles(infoHash.value());
    // The header's s is the byte length of what follows the newline: 96 here, with the two-byte
    // character counted as two, and 73 in the second file. The string literal is split after \x9f
    // because the next letter, e, is a hex digit and would be read as part of the escape.
    EXPECT_EQ(contents(kFirstFile),
              "{\"app\":\"qz\",\"b\":4711,\"c\":\"ky8xCrxRlUI8-_O0DPJaAjb9QBNR7ImLgMqPv5zPxLE\","
              "\"did\":\"1bcdefghjkmnpqrtuvwxyz0123\",\"p\":\"ZF9SsTsaSCNiP6zTgrjcZAZJHSEcg4JxXO0YhQ6dmUc\","
              "\"s\":96,\"t\":1700000000,\"v\":1}\n"
              "{\"_deleted\":false,\"_id\":\"3defghjkmnpqrtuvwxyz012345\",\"_type\":\"tag\",\"_v\":1,"
              "\"title\":\"Stra\xc3\x9f" "e/Weg\"}");
    EXPECT_EQ(contents(kSecondFile),
              "{\"b\":4711,\"c\":\"H4l2hdmL46Y07HZTHEfMZoAhIlMILwfGKcIlPNxDeXY\","
              "\"p\":\"xONMimpcm9-FnlO1LUZfahzNXv4tgehZRkqDv_iRwVE\",\"s\":73,\"t\":1700000060,\"v\":1}\n"
              "{\"_deleted\":true,\"_id\":\"3defghjkmnpqrtuvwxyz012345\",\"_type\":\"tag\",\"_v\":2}");
    // This is the value the second file carries as p, which is what chains the two.
    EXPECT_EQ(hashes.first, QStringLiteral("xONMimpcm9-FnlO1LUZfahzNXv4tgehZRkqDv_iRwVE"));
    EXPECT_EQ(hashes.second, QStringLiteral("MIDITQfojwU7tFPaFfx97RKwHAHVfUYbyTDaFE0xf48"));
    expectChainReadsBack(infoHash.value(), hashes);
}

TEST_F(SyncTransactionFileTest, EncryptedFilesAreSealedByteForByteAndChainedOverTheSealedBytes)
{
    // Salt 00..0f and proof nonce 10..1b for the info file, then the nonces
    // 20..2b and 30..3b for the two transaction files.
    QList<QByteArray> random{countingBytes(0x00, 16), countingBytes(0x10, 12), countingBytes(0x20, 12),
                             countingBytes(0x30, 12)};
    // Draws are served in list order and their sizes checked, so an added, dropped or reordered
    // draw fails the test. An exhausted list yields zero bytes, as takeFirst() must not be called
    // on an empty list. The source has to be set before createInfoFile(), which takes the first
    // two entries, and it refers to a local list, so draws must stay within this test.
    storage.setRandomSource([&random](qsizetype count) {
        EXPECT_FALSE(random.isEmpty());
        const QByteArray next = random.isEmpty() ? QByteArray(count, '\0') : random.takeFirst();
        EXPECT_EQ(next.size(), count);
        return next;
    });
    const Result<QString> infoHash = storage.createInfoFile(kFileWorkspaceId, kClientId, QStringLiteral("correct horse"));
    ASSERT_TRUE(infoHash);
    ASSERT_EQ(infoHash.value(), QStringLiteral("OYn53DJa3CRyqy2MdfDtPXoEoeFpvTH0QSFYw5P51Jo"));

    // Nonce, then AES-256-GCM of the plain file, then the tag; the plain
    // files are those of the plain library with this library's hashes.
    const auto hashes = writeTwoFiles(infoHash.value());
    // The first 16 base64 characters are the 12 nonce bytes, 20..2b. Sealing adds 28 bytes, 12 of
    // nonce and 16 of tag, so the second file grows from 212 to 240.
    EXPECT_EQ(contents(kFirstFile).toBase64(),
              "ICEiIyQlJicoKSorfacHJHS87kIu8R/JkIU8EhjOPFFCQu0DjavMTFRpudX8rADoV2I1IjMUr406eCFQLkH91AUO3jIitgem2UE+"
              "9+PICDS/bjT7Jdg1UqcjlsuIfarv+4fAWEmduwwyFoOlL3zcEnNYfgLzC5HgqSvzPnnWzGTnCE+bkU+SYHxJ2waJIYMCHh5GdiCt"
              "o1Ypf13tp3nIZS20E4AHdvuyPfYG7nEdj98b/XY9M9FoGsGpUnAogLTyZmQGGTd0qzq5DXCzf5BAWMAMcI2f8+x1VrAnWUV6tZmj"
              "1fKsle6twmAG7khosFrojEbX5PbwbxPShtR6Yvi4iPR3HELtzwQY3h9PdZ57OCs7W3YGck/xnH9Tmad1xvto0ZLULMHssdx/0714"
              "Lmmkc6kdrsxM");
    EXPECT_EQ(contents(kSecondFile).toBase64(),
              "MDEyMzQ1Njc4OTo75kCAIGM1PS6C3d85knhOvuztjOOCmL/lPx/zAKat/ZN2MgZ591aVKBVM0aaqgE8P/oQ3lmPVKheBhOb4BWx2"
              "sQOLRBc4COO+lwgf2sRc14icVCAr4Pqctk9yOq3EzhAUSKgcRypse4CNF2kFQu/WbCD2JPf+QpmGSfaSYYtkxrSof7HRRPcF0xF8"
              "PeQAM68ui5wG7gE0STIbo9JHeB3OEq1pJ2cCOr9Ni6fg3uw5hkTBj2XCfiH0ICUIvHLZeDqy3Z2b0f6RBYEHNsUdhCJKUIgy6Y/y"
              "1TPhK8cIgSaM5OX4+B7v");
    // The hashes cover the sealed bytes, so they differ from those of the plain library although
    // the changes written are the same.
    EXPECT_EQ(hashes.first, QStringLiteral("BI_Rocs253SAdUKczYE7IDM4MpWjUgCZOXc42yARmxY"));
    EXPECT_EQ(hashes.second, QStringLiteral("kjG2zClujeVo9O8fHRbWCjU9IzCtmZKmZ-L2UeURKW8"));
    expectChainReadsBack(infoHash.value(), hashes);

    // A sealed file changed by one byte, or cut below the seal's size, does
    // not open: a damaged file, with the hash of what lies on disk.
    QByteArray changed = contents(kSecondFile);
    // Byte 20 lies past the 12-byte nonce, in the encrypted part. The shortened copy below keeps
    // bytes 0 to 19 and so leaves the changed byte out: it fails for its size alone, 20 being less
    // than 28.
    changed[20] = char(changed.at(20) ^ 0x01);
    const std::pair<QByteArray, SealError> rows[] = {{changed, SealError::authenticationFailure},
                                                       {changed.left(20), SealError::incorrectParameterSize}};
    for (const auto &[damaged, code] : rows) {
        SCOPED_TRACE(damaged.size());
        put(kSecondFile, damaged);
        // The checksum check is skipped here, yet the read still reports an error: it comes from
        // opening the seal, which that flag does not turn off.
        Result<std::optional<SyncTransactionRead>> read = readSyncTransaction(storage, kClientId, 1, true);
        ASSERT_TRUE(read && read.value());
        EXPECT_EQ(read.value()->hash, contentHash(damaged));
        ASSERT_FALSE(read.value()->transaction);
        EXPECT_EQ(read.value()->transaction.error().domain, QLatin1String(kSealErrorDomain));
        EXPECT_EQ(read.value()->transaction.error().code, int(code));
    }
}

TEST_F(SyncTransactionFileTest, DamagedStoredFileKeepsItsHashBesideTheError)
{
    const QString infoHash = storage.createInfoFile(kFileWorkspaceId, kClientId, std::nullopt).value();
    writeTwoFiles(infoHash);
    QByteArray damaged = contents(kFirstFile);
    // Swaps one letter for another of the same size, so the length still agrees with s and the
    // line is still valid JSON. Only the checksum can notice.
    damaged[damaged.indexOf("Stra") + 1] = 'T';
    put(kFirstFile, damaged);

    Result<std::optional<SyncTransactionRead>> checked = readSyncTransaction(storage, kClientId, 0, false);
    ASSERT_TRUE(checked && checked.value());
    // The next file is compared with the hash of what lies on disk.
    EXPECT_EQ(checked.value()->hash, contentHash(damaged));
    ASSERT_FALSE(checked.value()->transaction);
    EXPECT_EQ(checked.value()->transaction.error(), syncTransactionError(SyncTransactionError::invalidChecksum));

    // With the check skipped the same file parses, and the altered title comes through as it lies
    // on disk.
    Result<std::optional<SyncTransactionRead>> skipping = readSyncTransaction(storage, kClientId, 0, true);
    ASSERT_TRUE(skipping && skipping.value() && skipping.value()->transaction);
    EXPECT_EQ(skipping.value()->transaction.value().lines.at(0).value(QStringLiteral("title")),
              QStringLiteral("STra\u00dfe/Weg"));
}

TEST_F(SyncTransactionFileTest, PathsStayInsideTheClientsFolder)
{
    // The index is split at the thousands, and the folder before the parts is their number: 1000
    // gives 2, 1, 0 and 12345 gives 2, 12, 345, while 0 gives 1, 0. The parts are not padded with
    // zeros.
    EXPECT_EQ(syncTransactionPath(storage, kClientId, 1000).value(),
              (QStringList{QStringLiteral("transactions"), kClientId, QStringLiteral("2"), QStringLiteral("1"),
                           QStringLiteral("0.dat")}));
    storage.setFileExtension(QString()); // a library of apiVersion 2 or lower
    EXPECT_EQ(syncTransactionPath(storage, kClientId, 12345).value(),
              (QStringList{QStringLiteral("transactions"), kClientId, QStringLiteral("2"), QStringLiteral("12"),
                           QStringLiteral("345")}));

    EXPECT_EQ(syncTransactionPath(storage, QStringLiteral(".."), 0).error().domain,
              QLatin1String(kPathComponentErrorDomain));
    // A negative index is refused with a storage error, while a bad client id gives a path
    // component error.
    EXPECT_EQ(syncTransactionPath(storage, kClientId, -1).error(), storageError(MxStorageError::pathEmpty));
    Result<QString> refused = writeSyncTransaction(storage, QStringLiteral("a/b"), 0, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, QLatin1String(kPathComponentErrorDomain));
    // The client id is checked before any folder is made, so a refused write leaves nothing behind
    // in the package.
    EXPECT_FALSE(QDir(packagePath() + QStringLiteral("/transactions")).exists());
}

// The files read ahead are those a direct read gives, in ascending order, on
// a jump back or forward, past the last file, and for a file that fails its
// checksum.
TEST_F(SyncTransactionFileTest, PrefetchedReadsEqualDirectReads)
{
    // Any text will do as the first previous hash: a read of one file does not compare it with
    // anything, and this test makes no info file.
    QString previous = QStringLiteral("info");
    for (qint64 index = 0; index < 5; ++index) {
        QVariantMap change = tagChange();
        // A different version in each file makes its lines distinct, so a read that returned a
        // neighbouring file would be caught.
        change.insert(QStringLiteral("_v"), index + 1);
        previous = writeSyncTransaction(storage, kClientId, index,
                                        encodeTransactionFile({change}, 1700000000 + index, previous, std::nullopt,
                                                              std::nullopt, 4711))
                       .valueOr({});
    }
    QByteArray broken = contents(QStringLiteral("transactions/0abcdefghjkmnpqrtuvwxyz012/1/3.dat"));
    // Done after file 4 was written, and with the length kept. File 3 then fails its checksum,
    // while file 4 still reads although its previous hash no longer matches file 3's bytes.
    broken.replace("tag", "TAG");
    put(QStringLiteral("transactions/0abcdefghjkmnpqrtuvwxyz012/1/3.dat"), broken);

    // The deleter does nothing because the fixture owns the storage. The prefetcher is a local, so
    // it is gone before the storage is destroyed.
    const std::shared_ptr<MxStorage> shared(&storage, [](MxStorage *) {});
    TransactionPrefetcher prefetcher(shared, kClientId, 0, 2);
    // Steps back after 2, 6 and 4, meets the broken file 3 in the middle of a run, and asks twice
    // past the last file, at 5 and 6.
    for (const qint64 index : {0, 1, 2, 1, 2, 3, 4, 5, 6, 4, 0}) {
        SCOPED_TRACE(index);
        Result<std::optional<SyncTransactionRead>> ahead = prefetcher.read(index);
        Result<std::optional<SyncTransactionRead>> direct = readSyncTransaction(storage, kClientId, index, false);
        ASSERT_TRUE(ahead && direct);
        ASSERT_EQ(ahead.value().has_value(), direct.value().has_value());
        EXPECT_EQ(ahead.value().has_value(), index < 5);
        // Both reads agree on whether the file exists, by the ASSERT above, so testing one is
        // enough before either is dereferenced.
        if (!direct.value())
            continue;
        EXPECT_EQ(ahead.value()->hash, direct.value()->hash);
        ASSERT_EQ(bool(ahead.value()->transaction), bool(direct.value()->transaction));
        // Keeps the comparison from passing merely because both reads fail alike: file 3 is the
        // one that must not parse.
        EXPECT_EQ(bool(direct.value()->transaction), index != 3);
        if (direct.value()->transaction)
            EXPECT_EQ(ahead.value()->transaction.value().lines, direct.value()->transaction.value().lines);
        else
            EXPECT_EQ(ahead.value()->transaction.error(), direct.value()->transaction.error());
    }
}

} // namespace
} // namespace kelvara
