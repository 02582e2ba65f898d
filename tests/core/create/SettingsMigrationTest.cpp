// The take-over of a converted library's old settings at its first
// synchronisation: the keys of the settings file and of the user defaults,
// values of the wrong kind, and that it runs once, also for other devices.

#include "core/create/EarlierLibraryMigration.h"
#include "core/create/SettingsMigration.h"
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncWriteLoop.h"

#include "CreateTestSupport.h"
#include "support/BinaryPropertyLists.h"
#include "support/Files.h"
#include "support/Gate.h"
#include "support/ScopedUserLocale.h"
#include "support/Waiting.h"
#include "support/create/EarlierPackage.h"
#include "support/library/OpeningHarness.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Passed to the take-over as its clock, so that a date which falls back to the current time can be
// compared exactly.
const QDateTime kNow(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);

// A failed write is reported but does not stop the test; the caller then goes on with empty bytes.
QByteArray plist(const QVariantMap &values)
{
    const Result<QByteArray> xml = PropertyList::write(values);
    EXPECT_TRUE(xml.ok());
    return xml.valueOr(QByteArray());
}

// A converted library whose package holds `settingsFile` (none: no file),
// opened with the take-over as its hook, reading `defaults`.
class SettingsMigrationTest : public ::testing::Test
{
protected:
    // The defaults live in a file inside the temporary folder, so the tests neither read nor
    // change the settings of the user who runs them.
    SettingsMigrationTest() : m_defaults(m_folder.path() + u"/defaults.conf"_s) {}

    // Builds the earlier package, puts the settings file into it and converts it before opening.
    // The target path is the same at each call, so a test that calls this more than once has to
    // close the library and remove the converted folder in between.
    std::shared_ptr<Library> open(const std::optional<QByteArray> &settingsFile)
    {
        test::EarlierPackage earlier;
        earlier.close();
        if (settingsFile)
            earlier.putFile(u"Settings.plist"_s, *settingsFile);
        m_url = QUrl::fromLocalFile(m_folder.path() + u"/Converted.kelvara-space"_s);
        EXPECT_TRUE(migrateEarlierLibrary(earlier.url(), m_url, std::nullopt).ok());
        return openConverted();
    }
    // Opens the library at m_url and waits for its first synchronisation.
    std::shared_ptr<Library> openConverted()
    {
        // The hook is called by the library during its opening and counts its calls in m_runs. It
        // refers to the fixture, whose members it reads at the time of the call, so the one-time
        // functions can be set right up to the opening.
        m_harness.services.migrateSettings = [this](Library &library) {
            ++m_runs;
            // The exchange empties the member before the function runs, so it cannot run again at
            // a later opening, even if the same harness is used.
            if (m_beforeTakeOver)
                std::exchange(m_beforeTakeOver, {})(library);
            migrateSettings(library, m_defaults, [] { return kNow; });
            if (m_afterTakeOver)
                std::exchange(m_afterTakeOver, {})(library);
        };
        // Connects the log handler to the library's own user log, which is where activityWarnings
        // looks for the messages.
        m_harness.services.makeUserLogHandler = [](Library &library) {
            return std::make_shared<UserLogHandler>(library.userLog());
        };
        std::shared_ptr<Library> library = m_harness.openReady(m_url);
        EXPECT_TRUE(library);
        // The checks here do not stop the function, so the library may be null at this point. The
        // condition then stays false until the wait gives up, and null is returned for the
        // caller's ASSERT to catch.
        EXPECT_TRUE(test::processEventsUntil([&] {
            return library && static_cast<const MxSyncEnvironment &>(*library).didCompleteInitialSetup();
        }));
        return library;
    }
    // The settings changes of every transaction in the package, in order.
    QList<QVariantMap> settingsChanges() const
    {
        QList<QVariantMap> found;
        // Opens the package on its own instead of asking the library, so it finds only what has
        // already been written to disk.
        const std::shared_ptr<MxStorage> storage = test::openedStorage(m_url);
        const Result<QStringList> clients = storage->mxStorageClientIdList(MxStorageType::transaction);
        for (const QString &client : clients.valueOr(QStringList{})) {
            // Transactions are numbered from 0 for each client. The first number that cannot be
            // read ends the search for that client, and the next client starts at 0 again.
            for (qint64 index = 0;; ++index) {
                const Result<std::optional<QByteArray>> bytes = storage->read(
                    numberedFilePath(MxStorageType::transaction, client, index, storage->fileExtension()).value(), true);
                if (!bytes || !bytes.value())
                    break;
                // A transaction that cannot be parsed adds nothing, and the search goes on with
                // the next number.
                const Result<ProjectionTransaction> parsed = parseTransactionFile(*bytes.value(), false);
                for (const QVariantMap &line : parsed.valueOr(ProjectionTransaction{}).changes) {
                    if (line.value(u"_type"_s) == u"settings"_s)
                        found.append(line);
                }
            }
        }
        return found;
    }
    QString settingsPath() const { return m_url.toLocalFile() + u"/Settings.plist"_s; }

    // The activity log's warnings, once the queued entries have arrived.
    static QStringList activityWarnings(const Library &library)
    {
        test::processPostedEvents();
        QStringList warnings;
        for (const UserLogEntry &entry : library.userLog()->entries(UserLogLevel::warn))
            warnings.append(entry.message);
        return warnings;
    }

    // Has to stay the first member: the constructor takes the path for m_defaults from it, and as
    // members are destroyed in reverse order, the harness has let go of its libraries before the
    // folder is deleted.
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
    test::OpeningHarness m_harness;
    // The library that openConverted opens and that settingsPath and settingsChanges refer to; a
    // test may point it at another package.
    QUrl m_url;
    int m_runs = 0;
    // Run once, right before and right after the next take-over.
    std::function<void(Library &library)> m_beforeTakeOver;
    std::function<void(Library &library)> m_afterTakeOver;
};

TEST_F(SettingsMigrationTest, TakesOverTheFileAndTheUserDefaultsOnceAndTheFlagReachesOtherDevices)
{
    const QByteArray templateData("\x01\x02\x03\x04", 4); // base64 "AQIDBA=="
    // The flags are stored as booleans, as the integers 0 and 1 and as the text "YES", and each
    // form has to be understood when it comes from the user defaults.
    m_defaults.setValue(u"showTitle"_s, false);
    m_defaults.setValue(u"showReference"_s, true);
    m_defaults.setValue(u"showSender"_s, 0);
    m_defaults.setValue(u"ExportZIP"_s, 1);
    m_defaults.setValue(u"ExportPDF"_s, false);
    m_defaults.setValue(u"ExportPDFMode"_s, 1);
    m_defaults.setValue(u"ExportSign"_s, true);
    m_defaults.setValue(u"DateFormatMDY"_s, u"YES"_s);
    const std::shared_ptr<Library> library = open(plist({
        {u"MVDefaultCurrency"_s, u"CHF"_s},
        {u"MVPrefRatesVAT"_s, QVariantList{8.1, qint64(19), 2.6, qint64(19)}},
        {u"SepaDebitorName"_s, u"Müller GmbH"_s},
        {u"SepaDebitorIBAN"_s, u"CH9300762011623852957"_s},
        {u"JournalViewPerYear"_s, qint64(0)},
        {u"exportPattern"_s, templateData},
        {u"referencePattern"_s, u"text is no template"_s},
        {u"referenceCounter"_s, qint64(4711)},
        {u"recentImportDate"_s, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {u"ExportCSV"_s, true},
        {u"ReportShowSum"_s, true},
        {u"ReportTitle"_s, u"Quartal"_s},
    }));
    ASSERT_TRUE(library);
    // The hook ran a single time, although the opening also went through the first
    // synchronisation.
    EXPECT_EQ(m_runs, 1);

    SettingsSchema *share = library->settingsShare();
    LocalSchema *local = library->settingsLocal();
    ASSERT_TRUE(share && local);
    EXPECT_EQ(share->sCurrency(), u"CHF"_s);
    // The list has four members but gives three rates, since the rates are keyed by their text and
    // 19 occurs twice. The floating-point 8.1 and the integer 19 are both accepted as numbers.
    EXPECT_EQ(mxTaxRates(*share), (QMap<QString, TaxRate>{{u"8.1"_s, {8.1}}, {u"19"_s, {19}}, {u"2.6"_s, {2.6}}}));
    EXPECT_EQ(share->sSepaDebitorName(), u"Müller GmbH"_s);
    EXPECT_EQ(share->sSepaDebitorIBAN(), u"CH9300762011623852957"_s);
    // The key is missing from the file, and a missing text becomes an empty text, not an absent
    // value.
    EXPECT_EQ(share->sSepaDebitorBIC(), u""_s);
    EXPECT_EQ(share->sJournalViewPerYear(), 0);
    // The four bytes are kept as base64 without the padding, so "AQIDBA==" is stored as "AQIDBA".
    EXPECT_EQ(share->sTemplateExport(), u"AQIDBA"_s);
    // Text where bytes are expected leaves the template unset, while the other keys of the same
    // file are still taken over.
    EXPECT_EQ(share->sTemplateReference(), std::nullopt);
    EXPECT_EQ(share->sReferenceCounter(), 4711);
    // 2020-01-02 03:04:05 UTC is 1577934245 seconds after the epoch. A float has steps of 128 at
    // this size, so the cast gives 1577934208, and the expected value has to be rounded in the
    // same way.
    EXPECT_EQ(share->sImportDateRecent(), float(1577934245));
    // Rows marked as missing have their key in neither source and show the default, which is true
    // for some flags and false for others. The local record is filled from both sources: CSV and
    // the report sum come from the file, ZIP, PDF and the signature from the user defaults.
    const struct
    {
        const char *name;
        bool value;
        bool expected;
    } flags[] = {
        {"sShowTitle", share->sShowTitle(), false},
        {"sShowReference", share->sShowReference(), true},
        {"sShowContact", share->sShowContact(), false},
        {"sShowTax (missing)", share->sShowTax(), true},
        {"sPaymentDateSignificant (missing)", share->sPaymentDateSignificant(), false},
        {"sFeatureDateFormatMDY", share->sFeatureDateFormatMDY(), true},
        {"lExportZIP", local->lExportZIP(), true},
        {"lExportPDF", local->lExportPDF(), false},
        {"lExportXLS (missing)", local->lExportXLS(), true},
        {"lExportSign", local->lExportSign(), true},
        {"lExportCSV", local->lExportCSV(), true},
        {"lReportSum", local->lReportSum(), true},
        {"lReportSign (missing)", local->lReportSign(), false},
        {"sFeatureIdentifier", share->sFeatureIdentifier(), false},
        {"sFeatureCurrency", share->sFeatureCurrency(), true},
        {"sDuplicateDetection", share->sDuplicateDetection(), true},
        {"sExchangeRate", share->sExchangeRate(), true},
        {"sFeatureClassification", share->sFeatureClassification(), true},
        {"sDidMigrateFromPlist", share->sDidMigrateFromPlist(), true},
    };
    for (const auto &flag : flags)
        EXPECT_EQ(flag.value, flag.expected) << flag.name;
    EXPECT_EQ(local->lExportPDFMode(), 1);
    EXPECT_EQ(local->lReportTitle(), u"Quartal"_s);
    // The file goes once the take-over is written, behind the save on the write queue.
    EXPECT_TRUE(test::processEventsUntil([&] { return !QFile::exists(settingsPath()); }));

    // Once only: a file placed later stays, and nothing changes.
    ASSERT_TRUE(test::writeFile(settingsPath(), plist({{u"MVDefaultCurrency"_s, u"JPY"_s}})));
    // Called directly on the open library, with a file that is readable and names another
    // currency. Both CHF and the file staying show that this call took nothing over.
    migrateSettings(*library, m_defaults);
    EXPECT_EQ(share->sCurrency(), u"CHF"_s);
    EXPECT_TRUE(QFile::exists(settingsPath()));

    // Saved into this device's transactions, which the other devices read.
    ASSERT_TRUE(test::processEventsUntil([&] { return !settingsChanges().isEmpty(); }));
    // The last change is the one to look at, as earlier settings changes may precede it. The flag
    // and the currency stand in the same change, so a device that reads the flag has the values
    // with it.
    const QVariantMap change = settingsChanges().last();
    EXPECT_EQ(change.value(u"sDidMigrateFromPlist"_s), true);
    EXPECT_EQ(change.value(u"sCurrency"_s), u"CHF"_s);
}

TEST_F(SettingsMigrationTest, ValuesOfTheWrongKindTakeTheDefaults)
{
    // Set before the opening, because the fallbacks for currency and tax rates are taken from the
    // locale: EUR, with 19 and 7 percent.
    test::ScopedUserLocale locale("de_DE");
    m_defaults.setValue(u"ExportPDFMode"_s, u"two"_s);
    // Each value is well-formed but of another kind than its key expects, such as a number for the
    // currency, a text for the date or a boolean for the counter. A bad value costs only its own
    // setting.
    const std::shared_ptr<Library> library = open(plist({
        {u"MVDefaultCurrency"_s, qint64(978)},
        {u"MVPrefRatesVAT"_s, u"19, 7"_s},
        {u"SepaDebitorName"_s, QVariantList{}},
        {u"JournalViewPerYear"_s, u"2"_s},
        {u"referenceCounter"_s, true},
        {u"recentImportDate"_s, u"2020-01-02"_s},
        {u"ExportCSV"_s, qint64(1)},
        {u"ReportTitle"_s, qint64(7)},
        {u"bottomLeftPattern"_s, qint64(1)},
    }));
    ASSERT_TRUE(library);
    SettingsSchema *share = library->settingsShare();
    LocalSchema *local = library->settingsLocal();
    ASSERT_TRUE(share && local);
    EXPECT_EQ(share->sCurrency(), u"EUR"_s) << "the locale's currency";
    EXPECT_EQ(mxTaxRates(*share), (QMap<QString, TaxRate>{{u"19"_s, {19}}, {u"7"_s, {7}}})) << "the region's rates";
    EXPECT_EQ(share->sSepaDebitorName(), u""_s);
    // The text "2" is not converted to a number; the default of 1 applies.
    EXPECT_EQ(share->sJournalViewPerYear(), 1);
    // The boolean true does not count as 1, so the counter starts at 0.
    EXPECT_EQ(share->sReferenceCounter(), 0);
    // The text is not read as a date, so the clock of the take-over is used: 1706933106 seconds,
    // which becomes 1706933120 as a float.
    EXPECT_EQ(share->sImportDateRecent(), float(kNow.toSecsSinceEpoch()));
    // Stricter than the user defaults: the integer 1 is no boolean in the settings file, whereas
    // ExportZIP given as 1 in the user defaults counts as true in the test above.
    EXPECT_FALSE(local->lExportCSV());
    EXPECT_EQ(local->lReportTitle(), u""_s);
    EXPECT_EQ(share->sTemplatePDFBottomLeft(), std::nullopt);
    EXPECT_EQ(local->lExportPDFMode(), 0);
    // Falling back to defaults still completes the take-over; wrong kinds do not leave it open for
    // another attempt.
    EXPECT_TRUE(share->sDidMigrateFromPlist());
}

TEST_F(SettingsMigrationTest, ReadsTheBinaryForm)
{
    // {"MVDefaultCurrency": "EUR", "ReportTitle": "Jahr", "ExportCSV": true}, written by another binary writer.
    const QByteArray binary = QByteArray::fromHex(
        "62706c6973743030d3010203040506594578706f72744353565f10114d5644656661756c7443757272656e63795b5265706f72745469"
        "746c650953455552544a616872080f192d393a3e0000000000000101000000000000000700000000000000000000000000000043");
    // Checked on its own first, so that a failure of the reader is not mistaken for one of the
    // take-over.
    ASSERT_TRUE(PropertyList::read(binary).ok());
    const std::shared_ptr<Library> library = open(binary);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->settingsShare()->sCurrency(), u"EUR"_s);
    EXPECT_TRUE(library->settingsLocal()->lExportCSV());
    EXPECT_TRUE(library->settingsShare()->sDidMigrateFromPlist());
}

TEST_F(SettingsMigrationTest, ReadsABinaryFileThatNamesOneValueOften)
{
    // {"MVDefaultCurrency": "CHF", "MVPrefRatesVAT": [19, 7, 19, 7, ...]}: 16 references to two numbers,
    // as a binary writer stores them.
    const QByteArray binary = QByteArray::fromHex(
        "62706c6973743030d2010203045f10114d5644656661756c7443757272656e63795e4d5650726566526174657356415453434846af1010"
        "0506050605060506050605060506050610131007080d2130344749000000000000010100000000000000070000000000000000000000"
        "000000004b");
    const std::shared_ptr<Library> library = open(binary);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->settingsShare()->sCurrency(), u"CHF"_s);
    // The sixteen members name two numbers again and again, and the map keeps one entry for each.
    EXPECT_EQ(mxTaxRates(*library->settingsShare()), (QMap<QString, TaxRate>{{u"19"_s, {19}}, {u"7"_s, {7}}}));
    EXPECT_TRUE(library->settingsShare()->sDidMigrateFromPlist());
    // Naming the same object repeatedly is allowed and must not be confused with a list that
    // contains itself, which is refused with a warning.
    EXPECT_EQ(activityWarnings(*library), QStringList());
}

// The moment of a kill: the take-over has returned, and this device's
// transactions wait on the write queue. What is on disk then, opened anew
// (as after a crash: the database rebuilt from the package), still holds
// the settings.
TEST_F(SettingsMigrationTest, AKillRightAfterTheTakeOverLosesNothing)
{
    // Holds back the write queue in three steps: the function before the take-over queues an
    // operation that waits at the gate, the take-over queues its writes behind it, and the
    // function after the take-over copies the package and then opens the gate.
    test::Gate writes;
    const QString atKill = m_folder.path() + u"/At the kill.kelvara-space"_s;
    m_afterTakeOver = [&](Library &library) {
        // Copies the package file by file while the queue is blocked. Directories are marked by
        // "<dir>" in place of contents and are created as such, so empty ones are kept as well.
        for (auto [path, bytes] : test::snapshot(library.fileURL().toLocalFile()).asKeyValueRange()) {
            if (bytes == "<dir>")
                QDir().mkpath(atKill + u'/' + path);
            else
                ASSERT_TRUE(test::writeFile(atKill + u'/' + path, bytes));
        }
        // Opened only after the copy is complete; any earlier, and the copy could already contain
        // the new transactions. Without this the queue would stay blocked and the settings file
        // would never go.
        writes.open();
    };
    m_beforeTakeOver = [&writes](Library &library) {
        // Nothing is written behind this until the gate opens.
        library.sync()->writeQueue().addOperation(makeWriteQueueOperation([&writes] { writes.pass(); }));
    };
    const QByteArray settings = plist({{u"MVDefaultCurrency"_s, u"CHF"_s}, {u"ReportTitle"_s, u"Quartal"_s}});
    const std::shared_ptr<Library> first = open(settings);
    ASSERT_TRUE(first);
    // Shows that the function after the take-over really ran and made the copy; the rest of the
    // test depends on it.
    ASSERT_TRUE(QFileInfo::exists(atKill));
    // The flag is set in the open library at once, ahead of the writing.
    EXPECT_TRUE(first->settingsShare()->sDidMigrateFromPlist());
    EXPECT_TRUE(test::processEventsUntil([&] { return !QFile::exists(settingsPath()); }))
        << "the file goes once the settings are written";
    // The first library is closed before the same harness opens the copy.
    m_harness.closeAll();

    // From here on openConverted and settingsPath refer to the copy, not to the library that was
    // able to finish its writes.
    m_url = QUrl::fromLocalFile(atKill);
    // Both one-time functions were emptied by the first opening, so this one runs without the gate
    // and without another copy.
    const std::shared_ptr<Library> reopened = openConverted();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->settingsShare()->sCurrency(), u"CHF"_s);
    EXPECT_EQ(reopened->settingsLocal()->lReportTitle(), u"Quartal"_s);
    EXPECT_TRUE(reopened->settingsShare()->sDidMigrateFromPlist());
}

TEST_F(SettingsMigrationTest, WithoutAReadableFileNothingChanges)
{
    // Binary files a hostile package may hold: refused, and the activity log says so.
    const QByteArray yes(1, char(0x09));
    // Two objects, a list and the value it refers to, so that the damaged offset belongs to an
    // object that is needed while reading.
    QByteArray offsetBeyond = test::binaryPlist({test::arrayOf({1}), yes});
    // A binary property list ends with a trailer of 32 bytes, right after the offset table. With
    // offsets of two bytes the last one starts at size - 34, and it becomes 65535, far beyond the
    // end of these few bytes.
    offsetBeyond.replace(offsetBeyond.size() - 34, 2, "\xff\xff"); // the offset of `yes`
    // The length of 12 is given explicitly because the bytes include a zero, at which a plain C
    // string would end.
    const QByteArray hugeCount = test::binaryPlist({QByteArray("\xaf\x13\x3f\xff\xff\xff\xff\xff\xff\xff\x00\x01", 12), yes});
    // A row with a file has to produce exactly one warning; if it names a reason, the warning must
    // contain that text as well. For "no property list" only the warning itself is asked for, not
    // its wording. The nested row goes one level past kMaxDepth, so it tests the limit itself.
    const struct
    {
        const char *name;
        std::optional<QByteArray> file;
        const char *reason; // in the activity log; none: nothing logged
    } rows[] = {
        {"no file", std::nullopt, nullptr},
        {"no property list", QByteArray("{\"MVDefaultCurrency\": \"EUR\"}"), nullptr},
        {"no dictionary", PropertyList::write(QVariantList{u"a"_s}).valueOr(QByteArray()), "no dictionary"},
        {"a list that contains itself", test::binaryPlist({test::arrayOf({0})}), "contains itself"},
        {"nested too deeply", test::nestedArrays(PropertyList::kMaxDepth + 1), "nested too deeply"},
        {"an object offset beyond the bytes", offsetBeyond, "offset out of range"},
        {"a huge count", hugeCount, "container out of range"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Closed first, then removed: open converts to the same path in each round, and the
        // library of the previous round may still be using that folder.
        m_harness.closeAll();
        QDir(m_folder.path() + u"/Converted.kelvara-space"_s).removeRecursively();
        const std::shared_ptr<Library> library = open(row.file);
        ASSERT_TRUE(library);
        // The opening itself succeeds, but the take-over does not count as done, so the library is
        // usable with its settings unmigrated.
        EXPECT_FALSE(library->settingsShare()->sDidMigrateFromPlist());
        EXPECT_EQ(QFile::exists(settingsPath()), row.file.has_value()) << "an unreadable file stays";
        const QStringList warnings = activityWarnings(*library);
        // A library without a settings file is an ordinary case and must not bother the user with
        // a warning.
        if (!row.file) {
            EXPECT_EQ(warnings, QStringList());
            continue;
        }
        // Stops this test if the count is wrong, since the checks below read the first entry.
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings[0].startsWith(u"The settings of the earlier library were not taken over: "_s))
            << warnings[0].toStdString();
        if (row.reason) {
            EXPECT_TRUE(warnings[0].contains(QLatin1String(row.reason))) << warnings[0].toStdString();
        }
    }
}

} // namespace
} // namespace kelvara
