/*
 * Creates new libraries and checks them at three levels: the files on disk, the first transaction
 * as written, and the records the sync engine builds from it. A table varies currency, tax rates
 * and password, and its rows share the same structural checks. A second test creates a library
 * through the document controller and waits until it is ready, and a third makes the last write
 * fail to check the error and the clean-up.
 */
#include "core/create/NewLibrary.h"

#include "core/create/DefaultTemplates.h"
#include "core/foundation/json/JsonReader.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/LibraryReadme.h"
#include "core/storage/MxStorageSystem.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"
#include "support/library/OpeningHarness.h"
#include "CreateTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

// Builds the table under the keys the app's own formatter produces, so 19 is stored under "19" and
// 7.5 under "7.5". The formatter's result is dereferenced unchecked, so pass only rates it can
// format. A repeated rate just replaces its entry.
QMap<QString, TaxRate> rates(std::initializer_list<double> values)
{
    QMap<QString, TaxRate> table;
    for (double rate : values)
        table.insert(*mxTaxRateKeyFormatter().string(rate), TaxRate{rate});
    return table;
}

// Follows one creation from the folder listing down to the rebuilt records, so a failure shows at
// which stage a setting went missing.
TEST(NewLibrary, WritesTheSkeletonAndTheFirstChangesThatTheSyncEngineReadsBack)
{
    const struct {
        const char *name;
        NewLibrarySettings settings;
        QString currency;
        // Expected month-first date format: true for the rows that end up with USD, false for EUR
        // and CHF.
        bool mdy;
        // Written out by hand instead of reusing rates(), so that both the keys and the nested
        // shape in the stored change are checked.
        QVariantMap taxRates;
    } cases[] = {
        {"plain", {QStringLiteral("EUR"), rates({19, 7}), std::nullopt}, QStringLiteral("EUR"), false,
         QVariantMap{{QStringLiteral("19"), QVariantMap{{QStringLiteral("rate"), 19}}},
                     {QStringLiteral("7"), QVariantMap{{QStringLiteral("rate"), 7}}}}},
        {"encrypted", {QStringLiteral("USD"), rates({7.5}), QStringLiteral("secret")}, QStringLiteral("USD"), true,
         QVariantMap{{QStringLiteral("7.5"), QVariantMap{{QStringLiteral("rate"), 7.5}}}}},
        {"empty currency", {QString(), rates({19}), std::nullopt}, QStringLiteral("USD"), true,
         QVariantMap{{QStringLiteral("19"), QVariantMap{{QStringLiteral("rate"), 19}}}}},
        {"no tax rates", {QStringLiteral("CHF"), {}, std::nullopt}, QStringLiteral("CHF"), false, QVariantMap{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::PackageFolder folder;
        // Set up before the creation, because unknown keys show up only as logged errors and not
        // in the returned result.
        LogRecorder recorder;
        const Result<CreatedLibrary> created = createNewLibrary(folder.url(), c.settings);
        ASSERT_TRUE(created.ok()) << created.error().message.toStdString();
        EXPECT_EQ(recorder.messages(MxLogLevel_error), QStringList()) << "every key is one the records know";
        const CreatedLibrary &library = created.value();
        EXPECT_EQ(library.workspaceId.size(), 26);
        EXPECT_EQ(library.clientId.size(), 26);
        EXPECT_NE(library.workspaceId, library.clientId);

        const QString cid = library.clientId;
        // Compares the complete listing, so any surplus file or folder fails too. A new library
        // has no assets folder yet, and one client folder with a single transaction.
        EXPECT_EQ(folder.tree(), (QStringList{QStringLiteral(".info.json"), QStringLiteral("info.json"),
                                              QStringLiteral("transactions"), QStringLiteral("transactions/") + cid,
                                              QStringLiteral("transactions/") + cid + QStringLiteral("/1"),
                                              QStringLiteral("transactions/") + cid + QStringLiteral("/1/0.dat"),
                                              kLibraryReadmeFileName}));
        EXPECT_EQ(folder.contents(kLibraryReadmeFileName), libraryReadmeText());
        // The info is stored twice, and the two must be identical.
        EXPECT_EQ(folder.contents(QStringLiteral("info.json")), folder.contents(QStringLiteral(".info.json")));

        // Opens the folder afresh with the password from the settings, so the checks below see
        // what was written and not what the creation still had in memory.
        const std::shared_ptr<MxStorage> storage = test::openedStorage(folder.url(), c.settings.password);
        const Result<SyncInfoFile> info = storage->readInfo();
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info.value().apiVersion, 5);
        EXPECT_EQ(info.value().workspaceId, library.workspaceId);
        // The client recorded as creator is the one whose folder holds the first transaction.
        EXPECT_EQ(info.value().createClientId, cid);
        EXPECT_EQ(info.value().createDeviceId, currentDeviceId());
        EXPECT_EQ(info.value().workspaceType, QStringLiteral("kelvara2"));
        EXPECT_EQ(info.value().encryption.has_value(), c.settings.password.has_value());

        // Only transaction 0 is sealed: a plain one starts with its header.
        const QByteArray stored = folder.contents(QStringLiteral("transactions/") + cid + QStringLiteral("/1/0.dat"));
        EXPECT_EQ(stored.startsWith("{"), !c.settings.password.has_value());

        const ProjectionTransaction first = test::transactionOf(*storage, cid, 0);
        // There is no earlier transaction for number 0 to refer to, so its chain starts from the
        // hash of the info file. The info file must therefore be final before this transaction is
        // written.
        EXPECT_EQ(first.header.previousHash, storage->infoFileHash());
        EXPECT_EQ(first.header.appCode, QStringLiteral("qz"));
        EXPECT_EQ(first.header.deviceId, currentDeviceId());
        // The order is fixed, settings first and the device's local record second; the indices
        // below rely on it.
        ASSERT_EQ(first.changes.size(), 2);
        const QVariantMap &settings = first.changes[0];
        const QVariantMap &local = first.changes[1];
        // 21 members of the change, and the two the writer adds.
        EXPECT_EQ(settings.size(), 23);
        // The settings record has a fixed id, the same in every new library, whereas the local
        // record further down uses the id of the current device.
        EXPECT_EQ(settings.value(QStringLiteral("_id")), QStringLiteral("00000000000000000000000001"));
        EXPECT_EQ(settings.value(QStringLiteral("_type")), QStringLiteral("settings"));
        EXPECT_EQ(settings.value(QStringLiteral("_v")), 0);
        EXPECT_EQ(settings.value(QStringLiteral("_deleted")), false);
        // For the row with an empty currency this is USD, not the empty string that was passed in,
        // and the date format follows that fallback.
        EXPECT_EQ(settings.value(QStringLiteral("sCurrency")), c.currency);
        EXPECT_EQ(settings.value(QStringLiteral("sFeatureDateFormatMDY")), c.mdy);
        EXPECT_EQ(settings.value(QStringLiteral("sTaxRates")), c.taxRates);
        EXPECT_EQ(settings.value(QStringLiteral("sShowReference")), false);
        for (const char *shown : {"sShowTitle", "sShowTax", "sShowContact", "sShowCategory", "sShowTag", "sShowNotes",
                                  "sShowPayment", "sShowBank"})
            EXPECT_EQ(settings.value(QLatin1String(shown)), true) << shown;
        EXPECT_EQ(settings.value(QStringLiteral("sTemplateExport")), defaultTemplateExport());
        EXPECT_EQ(settings.value(QStringLiteral("sTemplateReference")), defaultTemplateReference());
        // The title belongs to the local record, which gets the device's name; the settings change
        // must not carry one.
        EXPECT_FALSE(settings.contains(QStringLiteral("title")));
        EXPECT_EQ(local.size(), 8);
        EXPECT_EQ(local.value(QStringLiteral("_id")), currentDeviceId());
        EXPECT_EQ(local.value(QStringLiteral("_type")), QStringLiteral("local"));
        EXPECT_EQ(local.value(QStringLiteral("title")), currentDeviceName());
        EXPECT_EQ(local.value(QStringLiteral("name")), currentDeviceName());
        EXPECT_EQ(local.value(QStringLiteral("lExportPDF")), true);
        EXPECT_EQ(local.value(QStringLiteral("lExportXLS")), true);

        test::expectVerifiesCleanly(*storage);

        // The sync engine builds the two records from it.
        const QList<QVariantMap> records = test::recordsOf(folder.url(), storage);
        const QMap<QString, QVariantMap> settingsRecords = test::recordsOfType(records, QStringLiteral("settings"));
        // Asserted before first() is called, which needs a map that is not empty.
        ASSERT_EQ(settingsRecords.size(), 1);
        const QVariantMap &record = settingsRecords.first();
        EXPECT_EQ(record.value(QStringLiteral("sCurrency")), c.currency);
        EXPECT_EQ(record.value(QStringLiteral("sFeatureDateFormatMDY")), c.mdy);
        EXPECT_EQ(record.value(QStringLiteral("sTemplatePDFTopLeft")), defaultTemplatePDFTopLeft());
        const QMap<QString, QVariantMap> localRecords = test::recordsOfType(records, QStringLiteral("local"));
        // Checked first because value() would quietly return an empty map for an unknown device
        // id, and the next line would then fail without saying why.
        ASSERT_TRUE(localRecords.contains(currentDeviceId()));
        EXPECT_EQ(localRecords.value(currentDeviceId()).value(QStringLiteral("title")), currentDeviceName());
    }
}

// Creates and opens in one call, then reads the settings from the live library instead of from the
// files.
TEST(NewLibrary, OpensThroughTheDocumentControllerWithItsSettings)
{
    test::PackageFolder folder;
    test::OpeningHarness harness;
    const Result<CreatedLibrary> created
        = createAndOpenLibrary(harness.controller(), folder.url(), {QStringLiteral("EUR"), rates({19}), std::nullopt});
    ASSERT_TRUE(created.ok()) << created.error().message.toStdString();

    // A successful return does not mean that the library is ready. Events have to be processed,
    // and the current document may be null until then, so both are tested on each pass.
    ASSERT_TRUE(test::processEventsUntil([&] {
        const std::shared_ptr<Library> library = harness.controller().currentDocument();
        return library && library->isReady();
    }));
    const std::shared_ptr<Library> library = harness.controller().currentDocument();
    EXPECT_EQ(library->fileURL(), folder.url());
    SettingsSchema *settings = library->settingsShare();
    // Stops the test here if there is no settings record, because the lines below dereference the
    // pointer.
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->sCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(settings->sFeatureDateFormatMDY(), false);
}

// Makes creation fail at its transaction step and checks the returned error, the log and the
// folder.
TEST(NewLibrary, AFailedCreationLeavesNothingAndSaysWhy)
{
    test::PackageFolder folder;
    // Kept as a string, since it is needed for the message and for the final check once the folder
    // is gone.
    const QString target = folder.path();
    // A file where the transactions' folder must go: the last write fails.
    folder.put(QStringLiteral("transactions"), "in the way");
    LogRecorder recorder;

    // Default settings are enough: the failure comes from the blocked path, not from the values.
    const Result<CreatedLibrary> created = createNewLibrary(folder.url(), {});

    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().domain, QString::fromLatin1(kNewLibraryErrorDomain));
    // The code names the step that failed, which shows that the earlier steps got through and the
    // blocker was what stopped it.
    EXPECT_EQ(created.error().code, int(NewLibraryError::transaction));
    EXPECT_TRUE(created.error().message.startsWith(QStringLiteral("Failed to create new library at ") + target))
        << created.error().message.toStdString();
    // The failure is logged exactly once, with the same text that the caller receives.
    EXPECT_EQ(recorder.messages(MxLogLevel_error), QStringList{created.error().message});
    // The whole target folder has to go, including the blocking file that was there before the
    // creation started.
    EXPECT_FALSE(QFileInfo::exists(target)) << "the folder goes to the Trash";
}

} // namespace
} // namespace kelvara
