/*
 * Checks how long the wait for a sync folder's file goes on and how it ends, without any real
 * waiting. ManualWait supplies the clock, the pause and the cancel check, and a fake service
 * supplies the file's status, so each case can count pauses and download requests exactly.
 */
#include "core/importer/SyncFolderWait.h"

#include "core/importer/ImportError.h"
#include "support/storage/FakeUbiquityService.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;
using namespace std::chrono_literals;

// A wait whose clock moves only by its pauses.
struct ManualWait
{
    std::chrono::steady_clock::time_point clock{};
    int polls = 0;
    // A negative value never cancels; 3 cancels once three pauses have been made.
    int cancelAtPoll = -1;

    SyncFolderWait make()
    {
        SyncFolderWait wait;
        // The three functions refer to this object, so it has to outlive the wait it makes.
        wait.now = [this] { return clock; };
        wait.sleep = [this](std::chrono::milliseconds pause) {
            clock += pause;
            ++polls;
        };
        wait.isCancelled = [this] { return cancelAtPoll >= 0 && polls >= cancelAtPoll; };
        return wait;
    }
};

TEST(SyncFolderWait, WaitsForTheFileUntilItArrivesTimesOutOrIsCancelled)
{
    const QString path = QStringLiteral("/sync/invoice.pdf");
    // Delivery counts status reads while the expectation counts pauses, so an extra read in the
    // wait would shift the third row. By that row's name 20 pauses make ten seconds, half a second
    // each, and at that rate the 120 of the fourth row make a minute.
    const struct {
        const char *name;
        UbiquityItemStatus status;
        int deliveredAtRead; // 0: never
        int cancelAtPoll;
        std::optional<ImportError::Kind> error;
        int polls;
        int downloadRequests;
    } cases[] = {
        {"no sync folder item", UbiquityItemStatus::notCloudItem, 0, -1, std::nullopt, 0, 0},
        {"latest version here", UbiquityItemStatus::current, 0, -1, std::nullopt, 0, 0},
        {"arrives after ten seconds", UbiquityItemStatus::notDownloaded, 22, -1, std::nullopt, 20, 1},
        {"never arrives", UbiquityItemStatus::notDownloaded, 0, -1, ImportError::Kind::iCloudDownloadTimeout, 120, 1},
        {"cancelled while waiting", UbiquityItemStatus::notDownloaded, 0, 3, ImportError::Kind::operationCancelled, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeUbiquityService service;
        service.setStatus(path, c.status);
        if (c.deliveredAtRead > 0)
            service.deliverAtRead(path, c.deliveredAtRead);
        ManualWait manual;
        manual.cancelAtPoll = c.cancelAtPoll;
        const Result<void> result = manual.make().ensureFileIsDownloaded(service, path);
        EXPECT_EQ(result ? std::nullopt : ImportError::kindOf(result.error()), c.error);
        EXPECT_EQ(manual.polls, c.polls);
        EXPECT_EQ(service.downloadRequests(path), c.downloadRequests);
    }
}

} // namespace
} // namespace kelvara
