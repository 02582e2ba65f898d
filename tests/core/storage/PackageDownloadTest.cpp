/*
 * Runs the package scan and the download against a fake cloud drive, where the test sets the
 * status of each file, the errors and the read at which a file arrives. The scan lists the files
 * still to be fetched; a started download requests them and then polls their status until all have
 * arrived, the time limit passes or it is cancelled. Its three callbacks fill one record, and the
 * tests wait for the outcome in it. A manual clock lets minutes pass without real waiting.
 */
#include "core/storage/PackageDownload.h"
#include "core/storage/PackageDownloadScan.h"

#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/PackageFolder.h"
#include "support/Waiting.h"
#include "support/storage/FakeUbiquityService.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;

// A package whose files the fake cloud drive reports as given.
struct CloudPackage
{
    test::PackageFolder package;
    std::shared_ptr<FakeUbiquityService> drive = std::make_shared<FakeUbiquityService>();

    // The file is put on disk whatever its status says. Without a status the drive is told nothing
    // about it, which stands for a file that is no cloud item. Returns the full path, under which
    // the drive knows the file.
    QString put(const QString &relative, std::optional<UbiquityItemStatus> status)
    {
        package.put(relative, QByteArrayLiteral("x"));
        if (status)
            drive->setStatus(package.filePath(relative), *status);
        return package.filePath(relative);
    }
    QStringList relative(const QStringList &paths) const
    {
        QStringList names;
        // Cuts off the package path and the slash after it, so it only suits paths inside the
        // package.
        for (const QString &path : paths)
            names.append(path.mid(package.path().size() + 1));
        return names;
    }
};

TEST(PackageDownloadScan, FindsWhatTheSyncClientHasNotDelivered)
{
    CloudPackage cloud;
    cloud.put(QStringLiteral("info.json"), std::nullopt); // no cloud item
    cloud.put(QStringLiteral("transactions/a/1.dat"), UbiquityItemStatus::current);
    cloud.put(QStringLiteral("transactions/a/2.dat"), UbiquityItemStatus::notDownloaded);
    cloud.put(QStringLiteral("transactions/a/3.dat"), UbiquityItemStatus::downloaded); // an older version
    cloud.put(QStringLiteral("transactions/b/.4.dat.icloud"), std::nullopt); // stands for the missing 4.dat
    cloud.put(QStringLiteral("transactions/b/5.dat"), UbiquityItemStatus::current);
    cloud.put(QStringLiteral("transactions/b/.5.dat.icloud"), std::nullopt); // 5.dat is here after all
    const QString unreadable = cloud.put(QStringLiteral("transactions/b/6.dat"), UbiquityItemStatus::notDownloaded);
    // The status set above would call for a download, but reading it fails. Such a file is left
    // out of the result and leaves one debug line.
    cloud.drive->setStatusError(unreadable, QStringLiteral("no status"));
    cloud.put(QStringLiteral("assets/a/1.dat"), UbiquityItemStatus::notDownloaded);
    // The folder name excludes its files at any depth and in any letter case.
    cloud.put(QStringLiteral("deep/er/ASSETS/1.dat"), UbiquityItemStatus::notDownloaded);
    cloud.put(QStringLiteral(".hidden.dat"), UbiquityItemStatus::notDownloaded);
    cloud.put(QStringLiteral(".folder/1.dat"), UbiquityItemStatus::notDownloaded);
    const QString outside = cloud.put(QStringLiteral("../outside.dat"), UbiquityItemStatus::notDownloaded);
    // The link leads to a file that is not downloaded, but it lies outside the package and must
    // not be listed through the link.
    ASSERT_TRUE(QFile::link(outside, cloud.package.filePath(QStringLiteral("transactions/link.dat"))));

    const PackageDownloadScan scan(cloud.drive);
    test::LogRecorder logs;
    // 4.dat is listed by its real name although only its placeholder is on disk, while 5.dat is
    // not, because the file itself is there and current.
    EXPECT_EQ(cloud.relative(scan.collect(cloud.package.path())),
              (QStringList{QStringLiteral("transactions/a/2.dat"), QStringLiteral("transactions/a/3.dat"),
                           QStringLiteral("transactions/b/4.dat")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud Skipping excluded directory: assets")));
    EXPECT_EQ(logs.count(MxLogLevel_debug, QStringLiteral("#icloud Could not get resource values for ")), 1);

    // Gives a yes or no for the same files; the log names 2.dat, the first one in the list above.
    EXPECT_TRUE(scan.needsDownload(cloud.package.path()));
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud Found file needing download: 2.dat")));

    // Asked once per entry: the eleventh question gives 11 > 11, still false, and the twelfth
    // gives true. What was found until then is returned.
    int asked = 0;
    // Cancelled before the twelfth entry (transactions/a/3.dat), with one file found.
    EXPECT_EQ(cloud.relative(scan.collect(cloud.package.path(), [&asked] { return ++asked > 11; })),
              QStringList{QStringLiteral("transactions/a/2.dat")});
}

TEST(PackageDownloadScan, GapsOnlyInAssetsOrHiddenFilesNeedNothing)
{
    CloudPackage cloud;
    cloud.put(QStringLiteral("transactions/a/1.dat"), UbiquityItemStatus::current);
    cloud.put(QStringLiteral("Assets/a/1.dat"), UbiquityItemStatus::notDownloaded);
    cloud.put(QStringLiteral("x/assets/1.dat"), UbiquityItemStatus::notDownloaded);
    cloud.put(QStringLiteral(".status.json"), UbiquityItemStatus::notDownloaded);
    EXPECT_FALSE(PackageDownloadScan(cloud.drive).needsDownload(cloud.package.path()));
    // A plain folder: nothing is a cloud item.
    EXPECT_FALSE(PackageDownloadScan(std::make_shared<PlainFolderUbiquityService>()).needsDownload(cloud.package.path()));
    EXPECT_FALSE(PackageDownloadScan(cloud.drive).needsDownload(QString()));
}

// What a download reported, in order.
struct Reports
{
    // Lists and not single values, so that a callback that comes twice is noticed.
    std::vector<int> scanned;
    std::vector<std::pair<int, int>> progressed;
    std::optional<Result<void>> finished;

    // The callbacks hold a pointer to this object, so it must stay where it is until the download
    // has finished.
    PackageDownload::Events events()
    {
        return {[this](int total) { scanned.push_back(total); },
                [this](int downloaded, int total) { progressed.push_back({downloaded, total}); },
                [this](const Result<void> &outcome) { finished = outcome; }};
    }
    // Returns true for a failed outcome too; the caller checks which one it was.
    bool wait() { return test::processEventsUntil([this] { return finished.has_value(); }); }
};

TEST(PackageDownload, ReportsArrivalsAndGoesOnAfterTheTimeLimit)
{
    CloudPackage cloud;
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files.append(cloud.put(QStringLiteral("transactions/a/%1.dat").arg(i), UbiquityItemStatus::notDownloaded));
        // The first 4 of the 10 files arrive at the first pass, the other 6 never do.
        if (i < 4)
            cloud.drive->deliverAtRead(files.last(), 2); // the scan's read, then the first pass
    }
    test::ManualClock clock;
    clock.setStepPerReading(60'000); // each pass a minute later
    test::LogRecorder logs;
    Reports reports;
    // The limit of 5 minutes is 300000 ms, so five clock steps of 60000 reach it within a moment
    // of real time.
    PackageDownload::start(cloud.package.path(),
                           {std::chrono::milliseconds(1), std::chrono::minutes(5), clock.milliseconds(), cloud.drive, {}},
                           reports.events());
    ASSERT_TRUE(reports.wait());

    // Running out of time is still a success; the 10 - 4 = 6 missing files show up only as a
    // warning.
    EXPECT_TRUE(reports.finished->ok());
    EXPECT_EQ(reports.scanned, std::vector<int>{10});
    // A single entry, although there are several passes: a pass without new arrivals reports no
    // progress.
    EXPECT_EQ(reports.progressed, (std::vector<std::pair<int, int>>{{4, 10}}));
    for (const QString &file : files)
        EXPECT_EQ(cloud.drive->downloadRequests(file), 1);
    EXPECT_EQ(logs.warnings(), QStringList{QStringLiteral("#icloud Timeout: 6 files still pending")});
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud Found 10 files to download")));
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud All downloads complete")));
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud Progress: 4/10 files downloaded")));
}

TEST(PackageDownload, EndsWhenEverythingArrivedEvenWhenDownloadRequestsAreRefused)
{
    CloudPackage cloud;
    const QString first = cloud.put(QStringLiteral("transactions/a/1.dat"), UbiquityItemStatus::notDownloaded);
    const QString second = cloud.put(QStringLiteral("transactions/a/2.dat"), UbiquityItemStatus::notDownloaded);
    // Read 1 is the scan's, so the first file arrives at the first pass and the second at the
    // next, which gives the progress 1 of 2 and then 2 of 2.
    cloud.drive->deliverAtRead(first, 2);
    cloud.drive->deliverAtRead(second, 3);
    cloud.drive->setDownloadError(QStringLiteral("refused")); // the files still arrive
    test::LogRecorder logs;
    Reports driven;
    PackageDownload::Settings settings;
    settings.pollInterval = std::chrono::milliseconds(1);
    settings.service = cloud.drive;
    // The returned pointer is dropped, so a running download has to last until its outcome without
    // the caller's help.
    PackageDownload::start(cloud.package.path(), settings, driven.events());
    ASSERT_TRUE(driven.wait());
    EXPECT_TRUE(driven.finished->ok());
    EXPECT_EQ(driven.progressed, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_TRUE(logs.warnings().isEmpty());
}

TEST(PackageDownload, ACancelWakesThePollingAndFails)
{
    CloudPackage cloud;
    const QString file = cloud.put(QStringLiteral("transactions/a/1.dat"), UbiquityItemStatus::notDownloaded);
    Reports reports;
    PackageDownload::Settings settings;
    // With an hour between passes, the test can only end in time if the cancel interrupts the
    // wait.
    settings.pollInterval = std::chrono::hours(1);
    settings.service = cloud.drive;
    const std::shared_ptr<PackageDownload> download =
        PackageDownload::start(cloud.package.path(), settings, reports.events());
    // The first read is the scan's and the second the first pass, so the cancel comes after
    // polling has begun.
    ASSERT_TRUE(test::waitUntil([&] { return cloud.drive->statusReads(file) >= 2; })); // polling
    download->cancel();
    ASSERT_TRUE(reports.wait());
    ASSERT_FALSE(reports.finished->ok());
    EXPECT_EQ(reports.finished->error().domain, kPackageDownloadErrorDomain);
    EXPECT_EQ(reports.finished->error().code, static_cast<int>(PackageDownloadError::cancelled));
    EXPECT_TRUE(reports.progressed.empty());
}

} // namespace
} // namespace kelvara
