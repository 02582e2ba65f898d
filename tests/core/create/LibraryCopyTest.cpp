/*
 * Runs mxCopyLibrary over a table of source libraries, healthy and damaged, plain and encrypted,
 * and checks the counters, the error and the finished copy. A row supplies a function that builds
 * the source, the copy options, the expected result and, where needed, a closer check. One
 * parametrised test body handles the rows: it builds, copies, stops early for an expected failure,
 * and otherwise opens the copy, verifies it, reads its records back and runs the row's check last.
 * The expected counters stand in the order skipped transactions, documents' files that could not
 * be carried over, and orphans turned into documents.
 */
#include "core/create/LibraryCopy.h"

#include "core/foundation/text/Localization.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/Sealing.h"
#include "support/LogRecorder.h"
#include "CreateTestSupport.h"
#include "SourceLibrary.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {
namespace {

using test::kClientA;
using test::kClientB;
using test::kClientC;
using test::LogRecorder;
using test::SourceLibrary;

// Two distinct contents, so a test can tell which asset was moved to which index.
const QByteArray kFirstPdf("%PDF-1.4 first");
const QByteArray kSecondPdf("%PDF-1.4 second");

// What a test sees of a finished copy.
struct Copy
{
    QUrl url;
    std::shared_ptr<MxStorage> storage; // keyed when the copy is encrypted
    QList<QVariantMap> records;          // as the sync engine builds them
    QStringList log;                     // user-facing lines of the copy
    QStringList progress;                // the texts handed to the progress callback

    // Gives an empty map for a uid the copy does not hold, so comparing with QVariantMap() tests
    // that a document is absent.
    QVariantMap document(const char *uid) const
    {
        return test::recordsOfType(records, QStringLiteral("doc")).value(QString::fromLatin1(uid));
    }
    // Parses the asset field only if it holds a string. A missing document, a cleared link and an
    // unparsable one therefore all come back as nothing; check the document itself where the
    // difference matters.
    std::optional<AssetInfo> link(const char *uid) const
    {
        const QVariant asset = document(uid).value(QStringLiteral("asset"));
        return asset.typeId() == QMetaType::QString ? assetInfoFromAssetUrl(asset.toString()) : std::nullopt;
    }
    // Looks for the file on disk without opening it, so it works for sealed transactions too and
    // says nothing about their contents.
    bool hasTransaction(const QString &clientId, qint64 index) const
    {
        return QFileInfo::exists(url.toLocalFile() + QStringLiteral("/transactions/%1/1/%2.dat").arg(clientId).arg(index));
    }
    // Reads through the opened storage, so sealed files come back as plain bytes. A failed read
    // and a missing file both give an empty array, which means that an empty result cannot say
    // which of the two happened.
    QByteArray assetBytes(const QString &clientId, qint64 index) const
    {
        const Result<std::optional<QByteArray>> bytes = storage->read(
            numberedFilePath(MxStorageType::asset, clientId, index, kStorageFileExtension).value(), true);
        return bytes && bytes.value() ? *bytes.value() : QByteArray();
    }
};

// Spells out the switches so a row can name just the ones it needs: options(true) is repair mode,
// options(false, true) is normal mode with orphans recovered.
LibraryCopyOptions options(bool repairMode, bool reimportOrphans = false, bool skipAssetCheck = false,
                           std::optional<QString> password = std::nullopt)
{
    LibraryCopyOptions made;
    made.repairMode = repairMode;
    made.reimportOrphans = reimportOrphans;
    made.skipAssetCheck = skipAssetCheck;
    made.password = std::move(password);
    return made;
}

// Keeps the order of the matching lines, so callers can compare the whole list or just its size.
// The match is case-sensitive.
QStringList linesWith(const QStringList &lines, const QString &part)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.contains(part))
            found.append(line);
    }
    return found;
}

// One row of the table. The members after expected have defaults, so a row can end as soon as it
// has nothing more to say.
struct CopyCase
{
    const char *name;
    std::optional<QString> sourcePassword;
    std::function<void(SourceLibrary &)> build;
    LibraryCopyOptions options;
    std::optional<LibraryCopyResult> expected; // nothing: the copy fails
    // Looked at only when no result is expected; the domain tells which layer refused, the copy
    // itself, the transaction reader or the sealing.
    QString errorDomain = {};
    std::vector<const char *> documents = {};  // uids the copy holds
    // Set when the copy keeps links whose files it does not bring along. The strict verification
    // would object to those, so a narrower one is used.
    bool linksKeptAsSource = false;
    // Runs after the shared checks, with the records and log already filled in; may be empty.
    std::function<void(const Copy &)> check = {};
};

// GoogleTest finds this by the argument's namespace and prints the row's name in place of a dump
// of the object's bytes.
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

// The table is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid.
const std::vector<CopyCase> &copyCases()
{
    static const QString noChecksum = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    static const std::vector<CopyCase> cases = {
        {"healthy library of two clients, normal mode", std::nullopt,
         [](SourceLibrary &s) {
             // addAsset stores the file and returns its link, which has to exist before the
             // transaction that mentions it is written.
             const QString first = s.addAsset(kClientA, 0, kFirstPdf);
             s.addTransaction(kClientA, 0, {{QStringLiteral("d1"), first}});
             s.addTransaction(kClientA, 1, {{QStringLiteral("d2"), QString()}});
             const QString second = s.addAsset(kClientB, 0, kSecondPdf);
             s.addTransaction(kClientB, 0, {{QStringLiteral("d3"), second}});
         },
         {}, LibraryCopyResult{}, {}, {"d1", "d2", "d3"}, false,
         [](const Copy &copy) {
             // Without gaps nothing is renumbered: both assets keep their client and index,
             // although each client has its own index 0.
             EXPECT_EQ(copy.assetBytes(kClientA, 0), kFirstPdf);
             EXPECT_EQ(copy.assetBytes(kClientB, 0), kSecondPdf);
             EXPECT_EQ(copy.link("d3")->clientId, kClientB);
             const ProjectionTransaction first = test::transactionOf(*copy.storage, kClientA, 0);
             ASSERT_EQ(first.changes.size(), 1);
             EXPECT_FALSE(first.changes[0].contains(QStringLiteral("busy"))) << "left out of copies";
             EXPECT_EQ(first.header.deviceId, QStringLiteral("device"));
             EXPECT_EQ(test::transactionOf(*copy.storage, kClientA, 1).header.deviceId, std::nullopt);
         }},
        {"gap 0-4 and 10-12, repair mode", std::nullopt,
         [](SourceLibrary &s) {
             // Eight transactions with 5 to 9 missing, so 5 are skipped.
             for (qint64 index : {0, 1, 2, 3, 4, 10, 11, 12})
                 s.addTransaction(kClientA, index, {{QStringLiteral("g%1").arg(index), QString()}});
         },
         options(true), LibraryCopyResult{5, 0, 0}, {},
         {"g0", "g1", "g2", "g3", "g4", "g10", "g11", "g12"}, false,
         [](const Copy &copy) {
             // The survivors are closed up: 0-4 stay, and 10, 11 and 12 become 5, 6 and 7. Index 7
             // is then the last one and 8 must not exist.
             EXPECT_TRUE(copy.hasTransaction(kClientA, 7));
             EXPECT_FALSE(copy.hasTransaction(kClientA, 8));
             // A run of missing indices is logged as one line giving its count and range, not as
             // five lines.
             EXPECT_EQ(linesWith(copy.log, QStringLiteral("missing transaction")),
                       QStringList{QStringLiteral("Copy library: Skipped 5 missing transaction(s) at index 5-9 for client ")
                                   + kClientA});
         }},
        {"gap in normal mode", std::nullopt,
         [](SourceLibrary &s) {
             // Index 1 is missing. Normal mode refuses a gap as an error of the copy itself, hence
             // the copy's own error domain.
             s.addTransaction(kClientA, 0, {{QStringLiteral("g0"), QString()}});
             s.addTransaction(kClientA, 2, {{QStringLiteral("g2"), QString()}});
         },
         {}, std::nullopt, QString::fromLatin1(kLibraryCopyErrorDomain)},
        {"damaged file at 3, repair mode", std::nullopt,
         [](SourceLibrary &s) {
             // Six transactions are written and number 3 is spoiled afterwards, which costs
             // exactly one: 4 and 5 move down to 3 and 4.
             for (qint64 index = 0; index < 6; ++index)
                 s.addTransaction(kClientA, index, {{QStringLiteral("x%1").arg(index), QString()}});
             s.damageTransaction(kClientA, 3);
         },
         options(true), LibraryCopyResult{1, 0, 0}, {}, {"x0", "x1", "x2", "x4", "x5"}, false,
         [](const Copy &copy) {
             EXPECT_TRUE(copy.hasTransaction(kClientA, 4));
             EXPECT_FALSE(copy.hasTransaction(kClientA, 5));
             // The damaged transaction held the sole change for x3, so that document is gone while
             // its neighbours remain.
             EXPECT_EQ(copy.document("x3"), QVariantMap());
         }},
        {"damaged file, normal mode", std::nullopt,
         [](SourceLibrary &s) {
             // The damaged transaction is the only one, so no gap is involved, and the error comes
             // from reading the transaction.
             s.addTransaction(kClientA, 0, {{QStringLiteral("x0"), QString()}});
             s.damageTransaction(kClientA, 0);
         },
         {}, std::nullopt, QStringLiteral("ProjectionTransactionError")},
        {"sealed file that does not open, repair mode", QStringLiteral("pw"),
         [](SourceLibrary &s) {
             // In an encrypted library the damage shows up when the file is unsealed, before its
             // content can be parsed. Repair mode treats it like a damaged plain file and counts
             // one skipped transaction.
             s.addTransaction(kClientA, 0, {{QStringLiteral("s0"), QString()}});
             s.addTransaction(kClientA, 1, {{QStringLiteral("s1"), QString()}});
             s.addTransaction(kClientA, 2, {{QStringLiteral("s2"), QString()}});
             s.damageTransaction(kClientA, 1);
         },
         options(true), LibraryCopyResult{1, 0, 0}, {}, {"s0", "s2"}},
        {"sealed file that does not open, normal mode", QStringLiteral("pw"),
         [](SourceLibrary &s) {
             // The same damage without repair mode stops the copy, with the error of the sealing
             // layer instead of the one for plain transactions.
             s.addTransaction(kClientA, 0, {{QStringLiteral("s0"), QString()}});
             s.damageTransaction(kClientA, 0);
         },
         {}, std::nullopt, QString::fromLatin1(kSealErrorDomain)},
        {"sealed document file that does not open, repair mode", QStringLiteral("pw"),
         [](SourceLibrary &s) {
             // Here the transaction is intact and only its asset is damaged. The document survives
             // with its link cleared, and the loss is counted in the second counter, not the
             // first.
             s.addTransaction(kClientA, 0, {{QStringLiteral("u"), s.addAsset(kClientA, 0, kFirstPdf)}});
             s.damageAsset(kClientA, 0);
         },
         options(true), LibraryCopyResult{0, 1, 0}, {}, {"u"}, false,
         [](const Copy &copy) { EXPECT_EQ(copy.link("u"), std::nullopt); }},
        {"sealed document file that does not open, normal mode", QStringLiteral("pw"),
         [](SourceLibrary &s) {
             // An asset that is present but does not open ends a normal-mode copy, whereas one
             // that is simply missing is tolerated and counted, as a later case shows.
             s.addTransaction(kClientA, 0, {{QStringLiteral("u"), s.addAsset(kClientA, 0, kFirstPdf)}});
             s.damageAsset(kClientA, 0);
         },
         {}, std::nullopt, QString::fromLatin1(kSealErrorDomain)},
        {"C.10 sorts before C.2", std::nullopt,
         [](SourceLibrary &s) {
             // Assets are ordered by their names as text, where "10" comes before "2". With no
             // other files for that client, old index 10 becomes 0 and old index 2 becomes 1.
             s.addTransaction(kClientA, 0, {{QStringLiteral("two"), s.addAsset(kClientC, 2, kFirstPdf)},
                                            {QStringLiteral("ten"), s.addAsset(kClientC, 10, kSecondPdf)}});
         },
         {}, LibraryCopyResult{}, {}, {"two", "ten"}, false,
         [](const Copy &copy) {
             // The links have to follow the renumbering, and the bytes have to move with them;
             // checking both catches a swap on either side.
             EXPECT_EQ(copy.link("ten")->index, 0);
             EXPECT_EQ(copy.link("two")->index, 1);
             EXPECT_EQ(copy.assetBytes(kClientC, 0), kSecondPdf);
             EXPECT_EQ(copy.assetBytes(kClientC, 1), kFirstPdf);
         }},
        {"wrong checksum is corrected in the links", std::nullopt,
         [](SourceLibrary &s) {
             // The link is given a checksum that does not belong to the content. The copy keeps
             // the file, so all counters stay at zero.
             s.addTransaction(kClientA, 0, {{QStringLiteral("w"), s.addAsset(kClientA, 0, kFirstPdf, noChecksum)}});
         },
         {}, LibraryCopyResult{}, {}, {"w"}, false,
         [](const Copy &copy) {
             // The document's link must carry the checksum computed from the actual bytes, or
             // verification of the copy would report a mismatch.
             EXPECT_EQ(copy.link("w")->checksum, assetContentChecksum(kFirstPdf));
             EXPECT_EQ(linesWith(copy.log, QStringLiteral("checksum mismatch")).size(), 2);
         }},
        {"missing referenced asset", std::nullopt,
         [](SourceLibrary &s) {
             // The link names index 5 while the file sits at 0. The document is kept without a
             // link, counted once. The file at 0 is now an orphan, but recovery is off, so the
             // third counter stays at zero.
             QString link = s.addAsset(kClientA, 0, kFirstPdf);
             link.replace(QStringLiteral("/0/"), QStringLiteral("/5/"));
             s.addTransaction(kClientA, 0, {{QStringLiteral("m"), link}});
         },
         {}, LibraryCopyResult{0, 1, 0}, {}, {"m"}, false,
         [](const Copy &copy) { EXPECT_EQ(copy.link("m"), std::nullopt); }},
        {"orphans become documents", std::nullopt,
         [](SourceLibrary &s) {
             s.addTransaction(kClientA, 0, {{QStringLiteral("o"), s.addAsset(kClientA, 0, kFirstPdf)}});
             // No document refers to this asset, which makes it the one orphan; the link returned
             // by addAsset is dropped on purpose.
             s.addAsset(kClientA, 1, kSecondPdf);
         },
         options(false, true), LibraryCopyResult{0, 0, 1}, {}, {"o"}, false,
         [](const Copy &copy) {
             const QMap<QString, QVariantMap> documents = test::recordsOfType(copy.records, QStringLiteral("doc"));
             ASSERT_EQ(documents.size(), 2);
             // The uid of the recovered document is not known beforehand, so the loop passes over
             // "o" and checks the one that is left.
             for (const QVariantMap &document : documents) {
                 if (document.value(QStringLiteral("_id")) == QStringLiteral("o"))
                     continue;
                 EXPECT_EQ(document.value(QStringLiteral("title")), lc(QStringLiteral("library.rescue.recoveredTitle")));
                 const std::optional<AssetInfo> link = assetInfoFromAssetUrl(document.value(QStringLiteral("asset")).toString());
                 ASSERT_TRUE(link.has_value());
                 // The recovered file was at index 1 in the source and sits at index 0 in the
                 // copy, under the client named by its new link.
                 EXPECT_EQ(link->index, 0);
                 EXPECT_EQ(copy.assetBytes(link->clientId, 0), kSecondPdf);
                 EXPECT_EQ(link->name, lc(QStringLiteral("library.rescue.recoveredFile")) + QStringLiteral("-1.pdf"));
             }
         }},
        {"skipAssetCheck with orphans", std::nullopt,
         [](SourceLibrary &s) {
             // With the asset check skipped, the file used by "k" counts as recoverable just like
             // the unused one. Hence 2 recovered, and with "k" itself 3 documents in all.
             s.addTransaction(kClientA, 0, {{QStringLiteral("k"), s.addAsset(kClientA, 0, kFirstPdf)}});
             s.addAsset(kClientA, 1, kSecondPdf);
         },
         options(false, true, true), LibraryCopyResult{0, 0, 2}, {}, {"k"}, true,
         [](const Copy &copy) {
             EXPECT_EQ(copy.link("k")->clientId, kClientA);
             // The helper returns empty bytes because the file is not there; the link of "k" still
             // points to it, which is why this row sets linksKeptAsSource.
             EXPECT_EQ(copy.assetBytes(kClientA, 0), QByteArray()) << "no asset file is copied";
             EXPECT_EQ(test::recordsOfType(copy.records, QStringLiteral("doc")).size(), 3);
         }},
        {"password: new salt and key", std::nullopt,
         [](SourceLibrary &s) {
             s.addTransaction(kClientA, 0, {{QStringLiteral("p"), s.addAsset(kClientA, 0, kFirstPdf)}});
         },
         options(false, false, false, QStringLiteral("new secret")), LibraryCopyResult{}, {}, {"p"}, false,
         [](const Copy &copy) {
             EXPECT_TRUE(copy.storage->readInfo().value().encryption.has_value());
             // Opened directly, past the storage, to see the stored form: a plain transaction
             // begins with a brace, a sealed one must not. The asset check after it goes through
             // the keyed storage and must give the original bytes.
             QFile sealed(copy.url.toLocalFile() + QStringLiteral("/transactions/") + kClientA + QStringLiteral("/1/0.dat"));
             ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
             EXPECT_FALSE(sealed.readAll().startsWith("{"));
             EXPECT_EQ(copy.assetBytes(kClientA, 0), kFirstPdf);
         }},
        {"progress every 10 assets and 25 transactions", std::nullopt,
         [](SourceLibrary &s) {
             // Exactly 10 assets and 25 transactions, so each threshold is reached once. All ten
             // documents share transaction 0, and the 24 that follow it are empty.
             QList<std::pair<QString, QString>> documents;
             for (qint64 index = 0; index < 10; ++index)
                 documents.append({QStringLiteral("f%1").arg(index), s.addAsset(kClientA, index, kFirstPdf + QByteArray::number(index))});
             s.addTransaction(kClientA, 0, documents);
             for (qint64 index = 1; index < 25; ++index)
                 s.addTransaction(kClientA, index, {});
         },
         options(false, true), LibraryCopyResult{}, {}, {"f0", "f9"}, false,
         [](const Copy &copy) {
             // Order matters: assets are reported before transactions, and the recovery text comes
             // last. It appears because recovery is switched on, even though there is no orphan
             // and the result stays at zero.
             EXPECT_EQ(copy.progress, (QStringList{lcc(QStringLiteral("busy.copy.progressAssets"), {10}),
                                                   lcc(QStringLiteral("busy.copy.progressDocuments"), {25}),
                                                   lc(QStringLiteral("busy.copy.recovering"))}));
         }},
        {"encrypted source copied plain", QStringLiteral("old secret"),
         [](SourceLibrary &s) {
             // The source has a password and the options have none: the copy takes its encryption
             // from the options, not from the source.
             s.addTransaction(kClientA, 0, {{QStringLiteral("e"), s.addAsset(kClientA, 0, kFirstPdf)}});
         },
         {}, LibraryCopyResult{}, {}, {"e"}, false,
         [](const Copy &copy) {
             EXPECT_FALSE(copy.storage->readInfo().value().encryption.has_value());
             // Read straight from disk, since reading through the storage would not show whether
             // the file had been left sealed.
             QFile plain(copy.url.toLocalFile() + QStringLiteral("/assets/") + kClientA + QStringLiteral("/1/0.dat"));
             ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
             EXPECT_EQ(plain.readAll(), kFirstPdf);
         }},
    };
    return cases;
}

// Has no members of its own; it gives the parametrised test its suite name and its parameter type.
class LibraryCopyCase : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(LibraryCopyCase, CopiesRepairsAndReportsTheSource)
{
    const CopyCase &c = GetParam();
    SourceLibrary source(c.sourcePassword);
    c.build(source);
    // Saved before the copy runs, to be compared byte for byte afterwards.
    const QByteArray sourceInfo = source.folder.contents(QStringLiteral("info.json"));
    QTemporaryDir destRoot;
    const QUrl dest = QUrl::fromLocalFile(destRoot.filePath(QStringLiteral("Copy.kelvara-space")));
    // Has to exist before the copy starts, or the lines that the copy logs would be missed.
    LogRecorder recorder;

    QStringList progress;
    const Result<LibraryCopyResult> result = mxCopyLibrary(*source.storage, source.url(), dest, c.options,
                                                           [&progress](const QString &text) { progress.append(text); });

    // An expected failure ends here, before anything at the destination is opened, so what a
    // failed copy leaves behind is not examined.
    if (!c.expected) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, c.errorDomain) << result.error().message.toStdString();
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value(), *c.expected);
    // Opened with the password of the copy's options, not the source's. Records and log start
    // empty and are filled in below, ahead of the row's own check.
    Copy copy{dest, test::openedStorage(dest, c.options.password), {}, {}, progress};
    // Collected level by level, warnings first, so the list does not show the order in which lines
    // of different levels were logged.
    for (VarIvoLevel level : {MxLogLevel_userWarn, MxLogLevel_user})
        copy.log += recorder.messages(level);
    EXPECT_EQ(source.folder.contents(QStringLiteral("info.json")), sourceInfo) << "the source is only read";
    EXPECT_EQ(copy.storage->readInfo().value().workspaceId, QStringLiteral("w0000000000000000000000000"));
    // The workspace id stays the same, so a different hash shows that the info file itself was
    // written anew for the new password.
    if (c.options.password) {
        EXPECT_NE(copy.storage->infoFileHash(), source.storage->infoFileHash());
    }

    // Where links point to files that were not copied, only transaction errors and hash mismatches
    // are required to be zero; other findings are allowed.
    if (c.linksKeptAsSource) {
        const std::optional<LibraryVerificationResult> verified = runLibraryVerification(*copy.storage);
        ASSERT_TRUE(verified.has_value());
        EXPECT_EQ(verified->transactionErrors, 0);
        EXPECT_EQ(verified->hashMismatches, 0);
    } else {
        test::expectVerifiesCleanly(*copy.storage);
    }
    copy.records = test::recordsOf(dest, copy.storage);
    const QMap<QString, QVariantMap> documents = test::recordsOfType(copy.records, QStringLiteral("doc"));
    // Looks for the listed uids only, so extra documents do not fail here. Rows that care about
    // the total count them in their own check.
    for (const char *name : c.documents) {
        const QString uid = QString::fromLatin1(name);
        EXPECT_EQ(documents.value(uid).value(QStringLiteral("title")), QString(QStringLiteral("Title of ") + uid)) << name;
    }
    if (c.check)
        c.check(copy);
}

// GoogleTest allows only letters, digits and underscores in these names, so other characters
// become underscores: "gap in normal mode" turns into "gap_in_normal_mode". Row names must still
// differ after that.
INSTANTIATE_TEST_SUITE_P(LibraryCopy, LibraryCopyCase, ::testing::ValuesIn(copyCases()),
                         [](const ::testing::TestParamInfo<CopyCase> &param) {
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char may hold.
                             for (const char *p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
} // namespace kelvara
