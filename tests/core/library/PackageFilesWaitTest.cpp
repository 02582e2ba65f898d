/*
 * Runs a wait for undelivered package files against a fake drive and checks what it tells and how
 * it stops. UndeliveredPackage writes two files, marks them as not downloaded and hands the drive
 * to the wait through its settings. The drive delivers a file at a chosen status read, which makes
 * the order of arrivals predictable without real downloads. One test polls quickly to the end, the
 * other destroys the wait while it sleeps between passes.
 */
#include "core/library/PackageFilesWait.h"

#include "support/PackageFolder.h"
#include "support/Waiting.h"
#include "support/storage/FakeUbiquityService.h"

#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using storagetest::FakeUbiquityService;

// A package with two transaction files the fake drive has not delivered.
struct UndeliveredPackage
{
    UndeliveredPackage()
    {
        for (const QString &relative : {QStringLiteral("transactions/a/1.dat"), QStringLiteral("transactions/a/2.dat")}) {
            package.put(relative, QByteArrayLiteral("x"));
            files.append(package.filePath(relative));
            // The file exists on disk, so what makes it count as missing is the status the fake
            // drive reports.
            drive->setStatus(files.last(), UbiquityItemStatus::notDownloaded);
        }
    }

    PackageFilesWait::Settings settings(std::chrono::milliseconds pollInterval) const
    {
        PackageFilesWait::Settings settings;
        settings.pollInterval = pollInterval;
        settings.service = drive;
        return settings;
    }

    test::PackageFolder package;
    std::shared_ptr<FakeUbiquityService> drive = std::make_shared<FakeUbiquityService>();
    QStringList files;
};

TEST(PackageFilesWait, TellsScanArrivalsAndTheEndInOrder)
{
    UndeliveredPackage undelivered;
    undelivered.drive->deliverAtRead(undelivered.files.at(0), 2); // the scan's read, then the first pass
    // One read later than the first file, which puts this arrival in the second pass and gives 1/2
    // and 2/2 as separate signals.
    undelivered.drive->deliverAtRead(undelivered.files.at(1), 3);
    PackageFilesWait wait(undelivered.settings(std::chrono::milliseconds(1)));
    QStringList heard;
    QObject::connect(&wait, &PackageFilesWait::scanned, [&](int total) { heard << QStringLiteral("scanned %1").arg(total); });
    QObject::connect(&wait, &PackageFilesWait::progressed, [&](int downloaded, int total) {
        heard << QStringLiteral("arrived %1/%2").arg(downloaded).arg(total);
    });
    QObject::connect(&wait, &PackageFilesWait::finished, [&](const Result<void> &outcome) {
        heard << (outcome ? u"finished"_s : u"failed"_s);
        EXPECT_FALSE(wait.isWaiting()); // over when it is told
    });

    wait.start(undelivered.package.path());
    // Still waiting straight after start: the outcome arrives while events are processed below.
    EXPECT_TRUE(wait.isWaiting());
    ASSERT_TRUE(test::processEventsUntil([&] { return !wait.isWaiting(); }));
    EXPECT_EQ(heard, (QStringList{u"scanned 2"_s, u"arrived 1/2"_s, u"arrived 2/2"_s, u"finished"_s}));
}

TEST(PackageFilesWait, EndingTheWaitCancelsTheDownload)
{
    UndeliveredPackage undelivered;
    {
        PackageFilesWait wait(undelivered.settings(std::chrono::hours(1)));
        wait.start(undelivered.package.path());
        // The first read belongs to the scan, so a second one shows that polling has begun.
        ASSERT_TRUE(test::waitUntil([&] { return undelivered.drive->statusReads(undelivered.files.at(0)) >= 2; }));
    } // polling now, an hour until the next pass
    // With an hour between passes, the pool can become idle within the deadline only if destroying
    // the wait also ends its pause.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(test::kGenerousDeadlineMs));
    test::processPostedEvents(); // its end reaches nobody
}

} // namespace
} // namespace kelvara
