/*
 * Drives the recovery of a scanner connection through scripted events and checks what it asks of
 * the dialog, the state it ends in and what it logs. A RecordingHost takes the place of the dialog
 * and notes calls as text, while a ManualScanScheduler takes the place of the clock, so time
 * passes only when a script says so. play() turns each step into a call on the recovery or a
 * change to the host. Further tests cover errors that stay silent, a reset without a scanner and
 * the mapping from engine errors to the dialog's codes.
 */
#include "core/scanner/LegacyScannerRecovery.h"

#include "support/LogRecorder.h"
#include "support/scanner/FakeScanBackend.h"
#include "support/scanner/ManualScanScheduler.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

namespace kelvara {
namespace {

using Recovery = LegacyScannerRecovery;
using test::ManualScanScheduler;

// Its parts reappear in the expected log lines, as in "Noname frontend-tester (id: test:0)", so
// changing them means changing the table too.
const ScanDeviceInfo kScanner{QStringLiteral("test:0"), QStringLiteral("Noname"), QStringLiteral("frontend-tester"),
                              QStringLiteral("virtual device")};
const ScanDeviceInfo kOther{QStringLiteral("test:1"), QStringLiteral("Noname"), QStringLiteral("other"),
                            QStringLiteral("virtual device")};

// The dialog as the recovery sees it; every call it receives is noted.
class RecordingHost : public Recovery::Host
{
public:
    // Emptied by a detach and filled by an attach. Between the two the recovery cannot ask the
    // host which scanner it was and has to remember it.
    std::optional<ScanDeviceInfo> shown = kScanner;
    // What can be found for a reattachment; the unplug step takes kScanner out.
    QList<ScanDeviceInfo> listed{kScanner, kOther};
    bool visible = true;
    QStringList calls;
    // Holds the callback of the last alert until a script closes it, so a test can look at the
    // time in between.
    std::function<void()> pendingDismiss;

    std::optional<ScanDeviceInfo> shownScanner() const override { return shown; }
    void detachScanner() override
    {
        calls.append(QStringLiteral("detach"));
        shown.reset();
    }
    void attachScanner(const ScanDeviceInfo &device) override
    {
        calls.append(QStringLiteral("attach ") + device.name);
        shown = device;
    }
    // Looks only in listed, not at shown, so an unplugged scanner is not found even if it was
    // attached a moment ago.
    std::optional<ScanDeviceInfo> scannerWithPersistentID(const QString &id) const override
    {
        for (const ScanDeviceInfo &device : listed)
            if (device.persistentID() == id)
                return device;
        return std::nullopt;
    }
    bool isListed(const ScanDeviceInfo &device) const override { return listed.contains(device); }
    bool isWindowVisible() const override { return visible; }
    void showDefaultPanel() override { calls.append(QStringLiteral("default panel")); }
    void showAlert(Recovery::Alert alert, std::function<void()> dismissed) override
    {
        calls.append(alert == Recovery::Alert::reconnecting ? QStringLiteral("alert reconnecting")
                                                            : QStringLiteral("alert connection failed"));
        pendingDismiss = std::move(dismissed);
    }
};

// The same status serves two cases, and the domain decides: from opening it is the passing error
// worth a retry, from work it is a communication error.
ScanError ioError(const char *domain)
{
    return ScanError::device(Error{QString::fromLatin1(domain), SANE_STATUS_IO_ERROR, QStringLiteral("Error during device I/O")});
}

// Steps of a script: what happens to the dialog, one word each.
//   "select"     the user selects the shown scanner (or the window shows)
//   "fail"       its session fails to open with a passing error (-21345)
//   "failOther"  the same for another device
//   "denied"     its session fails to open with another error
//   "opened"     its session opens
//   "wait N"     N ms pass
//   "comm"       a communication error during work
//   "code N"     an error with the code N during work
//   "dismiss"    the user closes the alert
//   "close"      the window closes
//   "unplug"     the scanner leaves the list
//   "reset"      a reset is asked for (renewing the budget)
void play(const QString &step, Recovery &recovery, RecordingHost &host, ManualScanScheduler &scheduler)
{
    const QString word = step.section(u' ', 0, 0);
    // A step without a number gives 0; only wait and code read it.
    const int number = step.section(u' ', 1, 1).toInt();
    if (word == QLatin1String("select")) {
        // An earlier detach may have emptied shown, as after giving up, so a selection has to fill
        // it again.
        host.shown = kScanner;
        recovery.scannerSelected();
    } else if (word == QLatin1String("fail")) {
        recovery.sessionOpened(kScanner, ioError(kSaneOpenErrorDomain));
    } else if (word == QLatin1String("failOther")) {
        recovery.sessionOpened(kOther, ioError(kSaneOpenErrorDomain));
    } else if (word == QLatin1String("denied")) {
        // Access denied keeps its own status as the code and so does not count as the passing
        // error: the retries end and the count returns to 0.
        recovery.sessionOpened(kScanner, test::openError(SANE_STATUS_ACCESS_DENIED, QStringLiteral("Access denied")));
    } else if (word == QLatin1String("opened")) {
        recovery.sessionOpened(kScanner, std::nullopt);
    } else if (word == QLatin1String("wait")) {
        // Even wait 0 is needed after a failed open, because a reset without delay is queued with
        // the scheduler and not run inside sessionOpened().
        scheduler.advance(number);
    } else if (word == QLatin1String("comm")) {
        recovery.scannerError(legacyScannerErrorCode(ioError(kSaneErrorDomain)), QStringLiteral("Error during device I/O"));
    } else if (word == QLatin1String("code")) {
        recovery.scannerError(number, QStringLiteral("some error"));
    } else if (word == QLatin1String("dismiss")) {
        // ASSERT_TRUE and FAIL only leave play(), which must return void for them; the script then
        // goes on with its next step.
        ASSERT_TRUE(host.pendingDismiss);
        // Takes the callback out before running it, so an alert shown from inside it can store its
        // own, and closing the same alert twice fails the check above.
        std::function<void()> dismissed = std::exchange(host.pendingDismiss, {});
        if (dismissed)
            dismissed();
    } else if (word == QLatin1String("close")) {
        // Changed before the call, so a recovery that asks during windowClosed() already sees a
        // hidden window.
        host.visible = false;
        recovery.windowClosed();
    } else if (word == QLatin1String("unplug")) {
        // The recovery is not told; it finds out when it next looks for the scanner.
        host.listed.removeAll(kScanner);
    } else if (word == QLatin1String("reset")) {
        recovery.resetScannerConnection(true);
    } else {
        FAIL() << "unknown step " << step.toStdString();
    }
}

using Words = std::vector<const char *>;

// Takes the left side by value, so firstReset and twoResets stay unchanged while many rows build
// on them.
Words operator+(Words a, const Words &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads UTF-8 because some expected log lines contain a dash outside ASCII.
QStringList texts(const Words &words)
{
    QStringList list;
    for (const char *word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

struct Row
{
    const char *name;
    Words steps;
    // Every call the host receives, in exact order; one too many fails the row.
    Words calls;
    Recovery::State state;
    // Failed opens counted when the script ends, not the number of resets carried out.
    int retryCount;
    Words logged; // lines the log holds, in order (not all of them)
};

TEST(LegacyScannerRecovery, StatesAndTransitions)
{
    using State = Recovery::State;
    // The first reset has no delay, so wait 0 detaches the scanner, and 1500 ms later it is
    // attached again.
    const Words firstReset{"select", "fail", "wait 0", "wait 1500"};
    // The second reset first waits 1000 ms, so the scanner is back 2500 ms after the failure.
    const Words twoResets = firstReset + Words{"fail", "wait 1000", "wait 1500"};
    // The budget is two resets: failures count 1 and 2, and the third gives up and sets the count
    // back to 0. A successful open, another kind of error or a failure of another device also
    // bring it to 0, while closing the window or losing the scanner leaves it at 1. After a
    // dismissed alert the scanner is detached within the callback, so those rows need no wait
    // before the detach.
    const Row rows[] = {
        {"a failed open waits for the reset", {"select", "fail"}, {}, State::waitingForReset, 1,
         {"Session open failed (-21345), retrying via connection reset in 0s (attempt 1/2)"}},
        {"the first reset detaches at once", {"select", "fail", "wait 0"}, {"detach"}, State::detached, 1,
         {"Resetting scanner connection for: Noname frontend-tester (id: test:0)"}},
        {"and attaches again after 1.5 s", firstReset, {"detach", "attach test:0"}, State::attached, 1,
         {"Scanner connection reset initiated"}},
        {"not before", {"select", "fail", "wait 0", "wait 1499"}, {"detach"}, State::detached, 1, {}},
        {"the second reset waits 1 s more", firstReset + Words{"fail", "wait 999"}, {"detach", "attach test:0"},
         State::waitingForReset, 2, {"Session open failed (-21345), retrying via connection reset in 1s (attempt 2/2)"}},
        {"and attaches again too", twoResets, {"detach", "attach test:0", "detach", "attach test:0"}, State::attached, 2, {}},
        {"the third failure gives up", twoResets + Words{"fail", "wait 0"},
         {"detach", "attach test:0", "detach", "attach test:0", "detach", "default panel", "alert connection failed"},
         State::givenUp, 0, {"Scanner connection failed after 2 retries — scanner may be in use by another app"}},
        {"a new selection gives a fresh budget", twoResets + Words{"fail", "wait 0", "select", "fail"},
         {"detach", "attach test:0", "detach", "attach test:0", "detach", "default panel", "alert connection failed"},
         State::waitingForReset, 1, {}},
        {"a successful open renews the budget", firstReset + Words{"opened"}, {"detach", "attach test:0"},
         State::attached, 0, {"didOpenSessionWithError: success"}},
        {"another device's failure resets the count", firstReset + Words{"failOther", "wait 5000"},
         {"detach", "attach test:0"}, State::attached, 0, {}},
        {"another error resets the count", firstReset + Words{"denied", "wait 5000"}, {"detach", "attach test:0"},
         State::attached, 0, {}},
        {"closing during the reset drops the reattachment", {"select", "fail", "wait 0", "close", "wait 5000"},
         {"detach"}, State::idle, 1, {}},
        {"a hidden window skips the reset", {"select", "fail", "close", "wait 5000"}, {}, State::idle, 1, {}},
        {"a scanner gone at the reattachment gives up", {"select", "fail", "wait 0", "unplug", "wait 1500"},
         {"detach", "default panel", "alert connection failed"}, State::givenUp, 1,
         {"Scanner Noname frontend-tester is no longer available — aborting reset"}},
        {"a communication error asks first", {"select", "comm"}, {"alert reconnecting"}, State::attached, 0,
         {"Scanner error (communicationError -9925): Error during device I/O"}},
        {"and resets once the alert is dismissed, renewing the budget",
         firstReset + Words{"comm", "dismiss", "wait 1500"},
         {"detach", "attach test:0", "alert reconnecting", "detach", "attach test:0"}, State::attached, 0, {}},
        {"an inconsistent bit depth does the same", {"select", "code -9933", "dismiss"},
         {"alert reconnecting", "detach"}, State::detached, 0, {"Scanner error (inconsistentBitdepth -9933): some error"}},
        {"a jammed feeder is only logged", {"select", "code -9937"}, {}, State::attached, 0,
         {"Scanner error (feederJammed -9937): some error"}},
        {"an unknown code is logged as such", {"select", "code 4"}, {}, State::attached, 0,
         {"Scanner error (unknown 4): some error"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::LogRecorder recorder;
        RecordingHost host;
        // Shared with the recovery, so the test can advance the same clock on which the recovery
        // has queued its work.
        auto scheduler = std::make_shared<ManualScanScheduler>();
        Recovery recovery(host, scheduler);
        for (const QString &step : texts(row.steps)) {
            if (step == QLatin1String("select"))
                host.visible = true;
            play(step, recovery, host, *scheduler);
        }
        EXPECT_EQ(host.calls, texts(row.calls));
        EXPECT_EQ(recovery.state(), row.state);
        EXPECT_EQ(recovery.sessionOpenRetryCount(), row.retryCount);
        const QStringList messages = recorder.messages();
        qsizetype from = 0;
        for (const QString &line : texts(row.logged)) {
            // Compares whole messages, not parts of them. Starting after the last match enforces
            // the order, and other messages may lie in between.
            const qsizetype at = messages.indexOf(line, from);
            EXPECT_GE(at, 0) << "missing " << line.toStdString() << "\n" << messages.join(u'\n').toStdString();
            // A missing line leaves the position alone, so the lines after it are still looked
            // for.
            from = at < 0 ? from : at + 1;
        }
    }
}

TEST(LegacyScannerRecovery, QuietErrorsLeaveNoTrace)
{
    for (ScannerErrorCode code : {ScannerErrorCode::userCanceled, ScannerErrorCode::deviceLocked, ScannerErrorCode::devicePreparing}) {
        SCOPED_TRACE(scannerErrorCodeName(code).toStdString());
        test::LogRecorder recorder;
        RecordingHost host;
        Recovery recovery(host, std::make_shared<ManualScanScheduler>());
        recovery.scannerError(int(code), QStringLiteral("quiet"));
        EXPECT_TRUE(host.calls.isEmpty());
        // Only the error line is ruled out; other messages may be logged.
        EXPECT_FALSE(recorder.messages().join(u'\n').contains(QStringLiteral("Scanner error")));
    }
    // A cancelled scan is one of them.
    EXPECT_EQ(legacyScannerErrorCode(ScanError::cancelled()), int(ScannerErrorCode::userCanceled));
}

TEST(LegacyScannerRecovery, ResetWithoutScannerOnlyWarns)
{
    test::LogRecorder recorder;
    RecordingHost host;
    // With no scanner shown there is nothing to detach or to remember for later.
    host.shown.reset();
    auto scheduler = std::make_shared<ManualScanScheduler>();
    Recovery recovery(host, scheduler);
    recovery.resetScannerConnection(true);
    // Longer than any delay in the table above, so a reset queued by mistake would reach the host
    // before the check.
    scheduler->advance(5000);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(recorder.messages().contains(QStringLiteral("No scanner device to reset")));
}

// The domain counts as well as the status: an I/O error gives communicationError during work but
// kSessionOpenFailedCode on opening. Access denied on opening passes through as the plain status,
// and an error without data gives 0.
TEST(LegacyScannerRecovery, EngineErrorsMapToTheDialogsCodes)
{
    const struct
    {
        ScanError error;
        int code;
    } rows[] = {
        {ioError(kSaneErrorDomain), int(ScannerErrorCode::communicationError)},
        {ioError(kSaneOpenErrorDomain), kSessionOpenFailedCode},
        {test::openError(SANE_STATUS_ACCESS_DENIED), SANE_STATUS_ACCESS_DENIED},
        {ScanError::device(Error{QString::fromLatin1(kSaneErrorDomain), SANE_STATUS_JAMMED, {}}), int(ScannerErrorCode::feederJammed)},
        {ScanError::device(Error{QString::fromLatin1(kSaneErrorDomain), SANE_STATUS_NO_DOCS, {}}), int(ScannerErrorCode::feederEmpty)},
        {ScanError::device(Error{QString::fromLatin1(kSaneErrorDomain), SANE_STATUS_DEVICE_BUSY, {}}), int(ScannerErrorCode::scannerInUse)},
        {ScanError::device(Error{QString::fromLatin1(kSaneErrorDomain), kSaneStatusWarmingUp, {}}), int(ScannerErrorCode::devicePreparing)},
        {ScanError::noData(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(legacyScannerErrorCode(row.error), row.code);
    }
    // A number close to known codes is not enough: -9925 is communicationError, but -9926 belongs
    // to no code and gives an empty result.
    EXPECT_FALSE(scannerErrorCodeFromRawValue(-9926).has_value());
    EXPECT_EQ(scannerErrorCodeFromRawValue(-9954), ScannerErrorCode::devicePreparing);
}

} // namespace
} // namespace kelvara
