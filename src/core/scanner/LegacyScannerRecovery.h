#pragma once

#include "core/scanner/ScanBackend.h"
#include "core/scanner/ScanScheduler.h"
#include "core/scanner/ScanTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// The errors the older scanner dialog tells apart, by the codes it has
// always used for them.
enum class ScannerErrorCode : int {
    userCanceled = -9924,
    communicationError = -9925,
    scanInProgress = -9930,
    scannerInUse = -9931,
    inconsistentBitdepth = -9933,
    feederEmpty = -9936,
    feederJammed = -9937,
    deviceLocked = -9943,
    devicePreparing = -9954,
};

// The code of a known error; none for any other.
std::optional<ScannerErrorCode> scannerErrorCodeFromRawValue(int raw);
// "userCanceled" and so on.
QString scannerErrorCodeName(ScannerErrorCode code);

// The code of a session that failed to open in a way a reconnection may mend.
inline constexpr int kSessionOpenFailedCode = -21345;

// The code under which the dialog handles an engine error. SANE's statuses
// map to the dialog's codes so:
//
//   cancelled (and any cancel)   userCanceled
//   SANE_STATUS_IO_ERROR         communicationError
//   SANE_STATUS_DEVICE_BUSY      scannerInUse
//   SANE_STATUS_NO_DOCS          feederEmpty
//   SANE_STATUS_JAMMED           feederJammed
//   warming up (12)              devicePreparing
//   opening: a passing error     kSessionOpenFailedCode
//
// Any other status keeps its own number (0..11, no clash with the codes
// above); errors of the engine that are no device error give 0.
int legacyScannerErrorCode(const ScanError &error);

// How the older scanner dialog gets a scanner back whose connection failed.
// When the session of the shown scanner fails to open with
// kSessionOpenFailedCode, the scanner is detached and attached again a
// moment later, at most twice in a row, before the dialog gives up with the
// "connection failed" alert. A communication error during work does the
// same reset after telling the user.
//
// States of the shown scanner: attached (selected, or attached again by a
// reset); waiting for the reset (an open failed, fewer than two resets
// made); detached (the first half of a reset ran, the second is due after
// kReattachDelayMs); given up (the third failed open in a row, or the
// scanner gone when it was to be attached again); idle (the window closed).
//
// The retry count returns to 0 at a successful open, at an open error of
// another device or with another code, when the retries run out, at every
// selection and showing (scannerSelected()), and when a reset that renews
// the budget attaches the scanner again.
//
// Main thread only. Waits run on the injected scheduler; they do nothing
// once the recovery is gone, and a pending reattachment is dropped by every
// new reset and by windowClosed().
class LegacyScannerRecovery
{
public:
    enum class State { idle, attached, waitingForReset, detached, givenUp };
    // The dialog's alerts: the recovery's two, and the camera panel's for
    // a camera unplugged while it shows (the dialog raises that one itself).
    enum class Alert { reconnecting, connectionFailed, cameraDisconnected };

    // What the recovery needs of the dialog.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The scanner shown in the scanner panel.
        virtual std::optional<ScanDeviceInfo> shownScanner() const = 0;
        // Takes the scanner out of the panel; its session closes.
        virtual void detachScanner() = 0;
        // Prepares the scanner and shows it in the panel, which opens a new
        // session (its result comes back through sessionOpened()). Leaves
        // the panels' visibility as it is.
        virtual void attachScanner(const ScanDeviceInfo &device) = 0;
        // The attached scanner with this persistent id.
        virtual std::optional<ScanDeviceInfo> scannerWithPersistentID(const QString &id) const = 0;
        virtual bool isListed(const ScanDeviceInfo &device) const = 0;
        virtual bool isWindowVisible() const = 0;
        // Hides the scanner panel and shows the default one.
        virtual void showDefaultPanel() = 0;
        // Shows the alert; `dismissed` runs once the user has closed it.
        virtual void showAlert(Alert alert, std::function<void()> dismissed) = 0;
    };

    static constexpr int kMaxResets = 2;
    static constexpr int kReattachDelayMs = 1500;

    LegacyScannerRecovery(Host &host, std::shared_ptr<ScanScheduler> scheduler);
    ~LegacyScannerRecovery();

    State state() const { return m_state; }
    int sessionOpenRetryCount() const { return m_retryCount; }
    bool hasPendingReset() const { return m_pendingReset != 0; }

    // The user selected a scanner, or the window is showing: a fresh budget.
    void scannerSelected();
    // The window closed: a pending reattachment is dropped.
    void windowClosed();

    // An error the scanner panel reported during work (a scan or preview).
    void scannerError(int code, const QString &description);
    // The end of opening `device`'s session.
    void sessionOpened(const ScanDeviceInfo &device, const ScanStatus &result);
    void sessionClosed(const ScanStatus &result);

    // Detaches the shown scanner now and attaches it again after
    // kReattachDelayMs; `resetRetryBudget` sets the count back to 0 then.
    void resetScannerConnection(bool resetRetryBudget);

private:
    void reattach(quint64 token, const ScanDeviceInfo &noted, bool resetRetryBudget);

    Host &m_host;
    std::shared_ptr<ScanScheduler> m_scheduler;
    // The context of the scheduled waits: they end with it.
    std::unique_ptr<QObject> m_context;
    // Held weakly by the alert's callback, which may outlive the recovery.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    State m_state = State::idle;
    int m_retryCount = 0;
    quint64 m_pendingReset = 0; // the token of the due reattachment, 0 for none
    quint64 m_nextToken = 1;
};

} // namespace kelvara
