/*
 * Runs MxStorageSystem and SyncInfoFile against temporary package folders and pins the bytes that
 * land on disk. The fixture fixes device id, clock and, where needed, random bytes, so a created
 * info file can be compared with a literal text and its hash. From there the tests follow the
 * record through its life: creation with a hidden twin, decoding, the effect of apiVersion on the
 * storage, restoring from the twin, and reading without a storage. Failures are told apart by
 * error domain and code: file, JSON or storage.
 */
#include "core/storage/SyncInfoFile.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/json/JsonReader.h"
#include "core/storage/LibraryReadme.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "StorageTestSupport.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kelvara {
namespace {

using storagetest::countingBytes;
using test::LogRecorder;
using test::PackageFolder;
using storagetest::scriptedRandom;

using storagetest::kClientId;
// The golden texts below spell this id and the workspace id out again as literals, so a changed
// constant needs the same change there.
const QString kDeviceId = QStringLiteral("1bcdefghjkmnpqrtuvwxyz0123");
const QString kInfoWorkspaceId = QStringLiteral("2cdefghjkmnpqrtuvwxyz01234");

class SyncInfoFileTest : public ::testing::Test
{
protected:
    // The storage member already exists when this runs, so the clock is injected afterwards. Both
    // values end up in the file: "did" becomes createDeviceId, and 1700000000000 milliseconds
    // become a createDate of 1700000000 seconds. They must be set before a test calls
    // createInfoFile.
    void SetUp() override
    {
        UserDefaults::standard().setValue(QStringLiteral("did"), kDeviceId);
        storage.setClock(test::ManualClock(1700000000000).seconds());
    }

    // Declared before the storage because members are initialised in declaration order and the
    // storage needs the folder's URL. Destruction runs in reverse, so the folder outlives the
    // storage.
    PackageFolder package;
    MxStorageSystem storage{package.url()};
};

TEST_F(SyncInfoFileTest, PlainInfoFileHasItsExactBytesAndAnIdenticalHiddenCopy)
{
    const Result<QString> hash = storage.createInfoFile(kInfoWorkspaceId, kClientId, std::nullopt);
    ASSERT_TRUE(hash.ok()) << hash.error().message.toStdString();

    // Members stand in alphabetical order with two-space indents, a space on both sides of the
    // colon and no final newline. Without a password there is no "encryption" member at all, not
    // even a null one. The hash covers these bytes, so a mere change of layout changes it too.
    const QByteArray golden = "{\n"
                              "  \"apiVersion\" : 5,\n"
                              "  \"createClientId\" : \"0abcdefghjkmnpqrtuvwxyz012\",\n"
                              "  \"createDate\" : 1700000000,\n"
                              "  \"createDeviceId\" : \"1bcdefghjkmnpqrtuvwxyz0123\",\n"
                              "  \"workspaceId\" : \"2cdefghjkmnpqrtuvwxyz01234\",\n"
                              "  \"workspaceType\" : \"kelvara2\"\n"
                              "}";
    EXPECT_EQ(package.contents(QStringLiteral("info.json")), golden);
    EXPECT_EQ(package.contents(QStringLiteral(".info.json")), golden);
    EXPECT_EQ(hash.value(), contentHash(golden));
    EXPECT_EQ(hash.value().size(), 43);
    // The storage must report for the file on disk the same hash that createInfoFile returned.
    EXPECT_EQ(storage.infoFileHash(), hash.value());
    EXPECT_FALSE(storage.encryptionKey());
    // Comparing the full listing also catches a temporary file left behind by the write.
    EXPECT_EQ(package.tree(), (QStringList{QStringLiteral(".info.json"), QStringLiteral("info.json")}));
}

TEST_F(SyncInfoFileTest, EncryptedInfoFileHasItsExactBytes)
{
    // Salt 00..0f and nonce 10..1b: salt and proof value are fixed, and the
    // proof value holds a "/" that must stay unescaped.
    storage.setRandomSource(scriptedRandom({countingBytes(0x00, 16), countingBytes(0x10, 12)}));
    // The scripted bytes are handed out in order, 16 for the salt and then 12 for the nonce. An
    // additional draw, or the two in reverse, would change the salt and with it the key and the
    // verify value.
    const Result<QString> hash = storage.createInfoFile(kInfoWorkspaceId, kClientId, QStringLiteral("correct horse"));
    ASSERT_TRUE(hash.ok()) << hash.error().message.toStdString();

    const QByteArray golden = "{\n"
                              "  \"apiVersion\" : 5,\n"
                              "  \"createClientId\" : \"0abcdefghjkmnpqrtuvwxyz012\",\n"
                              "  \"createDate\" : 1700000000,\n"
                              "  \"createDeviceId\" : \"1bcdefghjkmnpqrtuvwxyz0123\",\n"
                              "  \"encryption\" : {\n"
                              "    \"algorithm\" : \"aes-256-gcm\",\n"
                              "    \"kdf\" : \"pbkdf2\",\n"
                              "    \"kdfHash\" : \"sha256\",\n"
                              "    \"kdfIterations\" : 100000,\n"
                              "    \"salt\" : \"AAECAwQFBgcICQoLDA0ODw\",\n"
                              "    \"verify\" : \"EBESExQVFhcYGRobGcFxfD/vJSG639ywCPwXoWR2ommCIDVSQMB8ElufmD1o1iW2kOuFJdSQ0A\"\n"
                              "  },\n"
                              "  \"workspaceId\" : \"2cdefghjkmnpqrtuvwxyz01234\",\n"
                              "  \"workspaceType\" : \"kelvara2\"\n"
                              "}";
    EXPECT_EQ(package.contents(QStringLiteral("info.json")), golden);
    EXPECT_EQ(package.contents(QStringLiteral(".info.json")), golden);
    EXPECT_EQ(hash.value(), contentHash(golden));
    // The storage is keyed with PBKDF2-HMAC-SHA256("correct horse", salt, 100000).
    ASSERT_TRUE(storage.encryptionKey());
    // Checking the raw key as well shows where a failure comes from: if this line holds and the
    // golden text does not, the derivation is intact and the sealing or the layout has changed.
    EXPECT_EQ(storage.encryptionKey()->toData().toHex(),
              QByteArray("57f2c2f0739748d516419b062a884666323c583ea4ae165504a81f7b53c62a09"));
}

TEST_F(SyncInfoFileTest, ReadmeHasItsExactBytesUnderItsName)
{
    ASSERT_TRUE(storage.writeReadme().ok());
    // The spaces before some line breaks belong to the expected bytes, and the last line has no
    // line break. An editor that trims trailing blanks inside strings would break the comparison.
    const QByteArray golden = "****************************************************\n"
                              "*** DO NOT MODIFY FILES IN THIS FOLDER MANUALLY! ***\n"
                              "****************************************************\n"
                              "\n"
                              "All data in this package is managed by the Kelvara application. \n"
                              "https://kelvara.morvane.de \n"
                              "\n"
                              "Do not make any manual changes, as this will cause data corruption and may result in data loss!\n"
                              "\n"
                              "Technical details about the library format can be found here: \n"
                              "https://kelvara.morvane.de/help/library-format\n"
                              "\n"
                              "Details on audit compliance (GoBD for Germany) can be found here:\n"
                              "https://kelvara.morvane.de/help/audit-compliance";
    // Written as bytes because the sign consists of two code points, U+26A0 and the invisible
    // variation selector U+FE0F. A name without the second one can look the same and still be a
    // different file.
    EXPECT_EQ(kLibraryReadmeFileName.toUtf8(), QByteArray("\xE2\x9A\xA0\xEF\xB8\x8F README.txt"));
    EXPECT_EQ(package.contents(kLibraryReadmeFileName), golden);
    // Never sealed, whatever the storage's key.
    storage.setRandomSource(scriptedRandom({countingBytes(0, 16), countingBytes(16, 12)}));
    // Gives the storage a key, so the second writeReadme runs under encryption and has to produce
    // the plain text again over the first file.
    ASSERT_TRUE(storage.createEncryptionInfo(QStringLiteral("pw")).ok());
    ASSERT_TRUE(storage.writeReadme().ok());
    EXPECT_EQ(package.contents(kLibraryReadmeFileName), golden);
}

TEST(SyncInfoFile, DecodingTakesOtherLayoutsAndRefusesMissingOrMistypedMembers)
{
    // The refused objects each spoil one member of an otherwise acceptable record, so a failure
    // points to one rule. Numbers are judged by value: 5.0 passes as 5, while 1.5, "5" and true
    // are refused instead of being rounded or converted. The iteration count 18446744073709551615
    // is 2^64 - 1, above the signed 64-bit maximum of 9223372036854775807, and must fail instead
    // of wrapping to -1.
    const struct {
        const char *name;
        QByteArray json;
        bool decodes;
    } cases[] = {
        {"compact, unknown keys, null optionals",
         R"({"workspaceType":"kelvara2","workspaceId":"w","createDate":1,"apiVersion":2,"extra":[1],"createClientId":null,"encryption":null})",
         true},
        {"integral double", R"({"apiVersion":5.0,"createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})", true},
        {"missing apiVersion", R"({"createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"missing workspaceType", R"({"apiVersion":5,"createDate":1,"workspaceId":"w"})", false},
        {"null workspaceId", R"({"apiVersion":5,"createDate":1,"workspaceId":null,"workspaceType":"kelvara2"})", false},
        {"text apiVersion", R"({"apiVersion":"5","createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"fractional createDate", R"({"apiVersion":5,"createDate":1.5,"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"boolean apiVersion", R"({"apiVersion":true,"createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"numeric client id", R"({"apiVersion":5,"createClientId":7,"createDate":1,"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"encryption not an object", R"({"apiVersion":5,"createDate":1,"encryption":"x","workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"iterations beyond 64 bits", R"({"apiVersion":5,"createDate":1,"encryption":{"kdfIterations":18446744073709551615},"workspaceId":"w","workspaceType":"kelvara2"})", false},
        {"array", "[]", false},
        {"no JSON", "{\"apiVersion\":", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<SyncInfoFile> info = SyncInfoFile::decode(c.json);
        EXPECT_EQ(info.ok(), c.decodes);
        if (!info.ok()) {
            // A missing or mistyped member has to report the same domain as broken syntax; callers
            // need only one check for an undecodable file.
            EXPECT_EQ(info.error().domain, QLatin1String(kJsonErrorDomain));
        }
    }
    // Uses the first row by index, so that row must stay first. It shows that a null optional
    // decodes to an empty one, and that apiVersion 2 is taken from the text and not replaced by a
    // default.
    const SyncInfoFile first = SyncInfoFile::decode(cases[0].json).value();
    EXPECT_EQ(first.apiVersion, 2);
    EXPECT_EQ(first.createDate, 1);
    EXPECT_FALSE(first.createClientId);
    EXPECT_FALSE(first.encryption);
    EXPECT_EQ(first.workspaceId, QStringLiteral("w"));
}

TEST_F(SyncInfoFileTest, EncodedRecordDecodesToItself)
{
    SyncInfoFile info;
    info.createDate = 1700000000;
    info.workspaceId = kInfoWorkspaceId;
    // Mixes set and empty optionals, so the round trip fails if an empty one comes back as an
    // empty string or zero. The slash in "a/b" must survive the encoding.
    info.encryption = SyncEncryptionInfo{std::nullopt, QStringLiteral("pbkdf2"), std::nullopt, 7, QStringLiteral("a/b"), std::nullopt};
    EXPECT_EQ(SyncInfoFile::decode(info.encoded()).value(), info);
}

TEST_F(SyncInfoFileTest, ReadInfoAppliesTheApiVersionRule)
{
    for (const qint64 apiVersion : {2, 3, 5}) {
        SCOPED_TRACE(apiVersion);
        // A new storage per round keeps the extension of one version from leaking into the next.
        // The package is shared, so each round overwrites the info file of the round before.
        MxStorageSystem fresh(package.url());
        SyncInfoFile info;
        info.apiVersion = apiVersion;
        info.workspaceId = kInfoWorkspaceId;
        ASSERT_TRUE(fresh.writeInfoFile(info).ok());
        EXPECT_EQ(fresh.readInfo().value(), info);
        // The limit lies between 2 and 3: version 2 gives files without an extension, 3 and 5 give
        // ".dat".
        EXPECT_EQ(fresh.fileExtension(), apiVersion <= 2 ? QString() : QStringLiteral(".dat"));
    }
}

TEST_F(SyncInfoFileTest, ReadInfoReportsAMissingOrBrokenFile)
{
    const Result<SyncInfoFile> missing = storage.readInfo();
    ASSERT_FALSE(missing.ok());
    // The file error comes through unchanged, so a caller can tell an absent file (ENOENT) from
    // one that exists but does not parse, which reports the JSON domain below.
    EXPECT_EQ(missing.error().domain, QLatin1String(kAtomicFileErrorDomain));
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(storage.infoFileHash());

    package.put(QStringLiteral("info.json"), "{not json");
    ASSERT_FALSE(storage.readInfo().ok());
    EXPECT_EQ(storage.readInfo().error().domain, QLatin1String(kJsonErrorDomain));
    // The hash needs no decoding.
    EXPECT_EQ(storage.infoFileHash(), contentHash("{not json"));
}

TEST_F(SyncInfoFileTest, RestoreCopiesTheHiddenCopyBackByteForByte)
{
    // createInfoFile writes both files, so the hidden copy can be replaced only after it. The hash
    // is kept for the last check.
    const QString hash = storage.createInfoFile(kInfoWorkspaceId, kClientId, std::nullopt).value();
    // Another writer's layout: the restore must keep these bytes, not re-encode.
    const QByteArray copy = R"({"apiVersion":2,"createDate":1,"workspaceId":"2cdefghjkmnpqrtuvwxyz01234","workspaceType":"kelvara2"})";
    package.put(QStringLiteral(".info.json"), copy);
    QFile::remove(package.filePath(QStringLiteral("info.json")));
    // Makes sure the visible file is really gone; otherwise the restore could succeed without
    // having done anything.
    ASSERT_FALSE(storage.readInfo().ok());

    const Result<SyncInfoFile> restored = storage.restoreInfoFileFromBackup();
    ASSERT_TRUE(restored.ok()) << restored.error().message.toStdString();
    EXPECT_EQ(restored.value().apiVersion, 2);
    EXPECT_EQ(package.contents(QStringLiteral("info.json")), copy);
    EXPECT_EQ(storage.infoFileHash(), contentHash(copy));
    // The file created above carried apiVersion 5 and the copy carries 2. The empty extension
    // shows that the restore also applies the record to the storage, not just to the disk.
    EXPECT_EQ(storage.fileExtension(), QString());
    EXPECT_NE(storage.infoFileHash(), hash);
}

TEST_F(SyncInfoFileTest, RestoreRefusesAnUnusableCopyAndWritesNothing)
{
    // Puts the id and the type between quotes as they are, without escaping, so neither may
    // contain a quote or a backslash.
    const auto withType = [](const char *type, const char *id) -> QByteArray {
        return QByteArray(R"({"apiVersion":5,"createDate":1,"workspaceId":")") + id
            + R"(","workspaceType":")" + type + R"("})";
    };
    const struct {
        const char *name;
        std::optional<QByteArray> copy; // nullopt: no hidden copy at all
        QString domain;
        int code;
    } cases[] = {
        {"no copy", std::nullopt, QLatin1String(kAtomicFileErrorDomain), ENOENT},
        {"no JSON", QByteArray("{"), QLatin1String(kJsonErrorDomain), int(JsonError::syntax)},
        {"another workspace type", withType("kelvara1", "w"), QLatin1String(kStorageErrorDomain), int(MxStorageError::noData)},
        {"empty workspace id", withType("kelvara2", ""), QLatin1String(kStorageErrorDomain), int(MxStorageError::noData)},
        {"workspace id leaving its folder", withType("kelvara2", "../x"), QLatin1String(kStorageErrorDomain), int(MxStorageError::noData)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A package of its own per row, so no file from an earlier row can serve as the copy or
        // appear in the listing.
        PackageFolder fresh;
        MxStorageSystem freshStorage(fresh.url());
        if (c.copy)
            fresh.put(QStringLiteral(".info.json"), *c.copy);
        const QStringList before = fresh.tree();
        const Result<SyncInfoFile> restored = freshStorage.restoreInfoFileFromBackup();
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().domain, c.domain);
        EXPECT_EQ(restored.error().code, c.code);
        // The listing would show a new info.json, so a refused copy must be rejected before
        // anything is written.
        EXPECT_EQ(fresh.tree(), before);
    }
}

TEST_F(SyncInfoFileTest, ReadInfoFileTakesThePackageOrItsInfoFile)
{
    ASSERT_TRUE(storage.createInfoFile(kInfoWorkspaceId, kClientId, std::nullopt).ok());
    const std::optional<SyncInfoFile> byPackage = readInfoFile(package.url());
    ASSERT_TRUE(byPackage);
    EXPECT_EQ(byPackage->workspaceId, kInfoWorkspaceId);
    // Safe to compare as optionals, since byPackage is known to hold a value: an empty result
    // would not match.
    EXPECT_EQ(readInfoFile(QUrl::fromLocalFile(package.filePath(QStringLiteral("info.json")))), byPackage);
    EXPECT_EQ(readInfoFile(QUrl::fromLocalFile(package.path() + u'/')), byPackage);
    EXPECT_FALSE(readInfoFile(QUrl()));

    // Created only now, so the calls above do not count. The expected message ends in a space
    // after the URL, and it must be the only one logged.
    LogRecorder logs;
    PackageFolder empty;
    EXPECT_FALSE(readInfoFile(empty.url()));
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Error reading file: ") + empty.url().toString() + u' '), 1);
    EXPECT_EQ(logs.messages().size(), 1);
}

TEST(SyncInfoFile, RecoveredRecordIsStablePerUrl)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/data/Books.kelvara-space/"));
    const SyncInfoFile first = recoveredInfoFile(url);
    const SyncInfoFile second = recoveredInfoFile(url);
    // Only the workspace id is compared, not the two records as a whole.
    EXPECT_EQ(first.workspaceId, second.workspaceId);
    EXPECT_TRUE(first.workspaceId.startsWith(QLatin1String("recovered-")));
    // "recovered-" takes 10 of the 62 characters, which leaves 52 for the part that has to differ
    // between URLs.
    EXPECT_EQ(first.workspaceId.size(), 62);
    EXPECT_NE(recoveredInfoFile(QUrl::fromLocalFile(QStringLiteral("/data/Other.kelvara-space/"))).workspaceId,
              first.workspaceId);
    EXPECT_EQ(first.apiVersion, 5);
    EXPECT_EQ(first.workspaceType, QStringLiteral("kelvara2"));
    EXPECT_FALSE(first.createClientId);
    EXPECT_FALSE(first.encryption);
    // This test runs without the fixture and its fixed device id, so it can only check that some
    // id is present.
    EXPECT_TRUE(first.createDeviceId);
}

} // namespace
} // namespace kelvara
