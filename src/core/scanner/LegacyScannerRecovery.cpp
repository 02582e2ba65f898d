/*
 * Turns engine errors into the older dialog's codes and drives the detach, wait and reattach cycle
 * that tries to win back a scanner. A failed open reported to sessionOpened() schedules
 * resetScannerConnection(), which detaches the scanner and schedules reattach(); attaching opens a
 * new session, whose result comes back to sessionOpened() and closes the loop. The retry count
 * bounds that loop, and a token marks the one reattachment still wanted. The scheduled steps check
 * the window or the token when they run, since both can change during the wait.
 */
#include "core/scanner/LegacyScannerRecovery.h"

#include "core/foundation/logging/MxLogger.h"

#include <sane/sane.h>

namespace kelvara {

namespace {

// Serves both lookups below, so a code missing here is unknown to them and is logged as "unknown".
constexpr struct
{
    ScannerErrorCode code;
    const char *name;
} kCodeNames[] = {
    {ScannerErrorCode::userCanceled, "userCanceled"},
    {ScannerErrorCode::communicationError, "communicationError"},
    {ScannerErrorCode::scanInProgress, "scanInProgress"},
    {ScannerErrorCode::scannerInUse, "scannerInUse"},
    {ScannerErrorCode::inconsistentBitdepth, "inconsistentBitdepth"},
    {ScannerErrorCode::feederEmpty, "feederEmpty"},
    {ScannerErrorCode::feederJammed, "feederJammed"},
    {ScannerErrorCode::deviceLocked, "deviceLocked"},
    {ScannerErrorCode::devicePreparing, "devicePreparing"},
};

// Codes that scannerError() drops without a log line or alert. An empty optional equals none of
// them, so an unknown code is not quiet.
bool isQuiet(std::optional<ScannerErrorCode> code)
{
    return code == ScannerErrorCode::userCanceled || code == ScannerErrorCode::deviceLocked
           || code == ScannerErrorCode::devicePreparing;
}

} // namespace

std::optional<ScannerErrorCode> scannerErrorCodeFromRawValue(int raw)
{
    for (const auto &row : kCodeNames)
        if (int(row.code) == raw)
            return row.code;
    return std::nullopt;
}

QString scannerErrorCodeName(ScannerErrorCode code)
{
    for (const auto &row : kCodeNames)
        if (row.code == code)
            return QString::fromLatin1(row.name);
    return QStringLiteral("unknown");
}

// The order of the tests matters: a cancel wins whatever the error's kind, and a passing open
// error gives kSessionOpenFailedCode even if its status, a busy device for example, has a code of
// its own in the switch.
int legacyScannerErrorCode(const ScanError &error)
{
    if (error.isCancelled())
        return int(ScannerErrorCode::userCanceled);
    if (error.kind() != ScanError::Kind::deviceError)
        return 0;
    if (error.underlying().domain == QLatin1String(kSaneOpenErrorDomain) && error.isTransientOpenError())
        return kSessionOpenFailedCode;
    switch (error.underlying().code) {
    case SANE_STATUS_CANCELLED:
        return int(ScannerErrorCode::userCanceled);
    case SANE_STATUS_IO_ERROR:
        return int(ScannerErrorCode::communicationError);
    case SANE_STATUS_DEVICE_BUSY:
        return int(ScannerErrorCode::scannerInUse);
    case SANE_STATUS_NO_DOCS:
        return int(ScannerErrorCode::feederEmpty);
    case SANE_STATUS_JAMMED:
        return int(ScannerErrorCode::feederJammed);
    case kSaneStatusWarmingUp:
        return int(ScannerErrorCode::devicePreparing);
    default:
        return error.underlying().code;
    }
}

// The context is a plain QObject that exists only to be destroyed with the recovery, which ends
// the waits scheduled on it.
LegacyScannerRecovery::LegacyScannerRecovery(Host &host, std::shared_ptr<ScanScheduler> scheduler)
    : m_host(host), m_scheduler(std::move(scheduler)), m_context(std::make_unique<QObject>())
{
}

LegacyScannerRecovery::~LegacyScannerRecovery() = default;

void LegacyScannerRecovery::scannerSelected()
{
    m_retryCount = 0;
    m_state = State::attached;
}

void LegacyScannerRecovery::windowClosed()
{
    // Tokens start at 1, so no reattachment on its way can match 0.
    m_pendingReset = 0;
    m_state = State::idle;
}

void LegacyScannerRecovery::scannerError(int code, const QString &description)
{
    const std::optional<ScannerErrorCode> known = scannerErrorCodeFromRawValue(code);
    if (isQuiet(known))
        return;
    log.warning(QStringLiteral("Scanner error (%1 %2): %3")
                    .arg(known ? scannerErrorCodeName(*known) : QStringLiteral("unknown"), QString::number(code), description));
    // An unknown code is an empty optional, differs from both values and so ends here, logged but
    // without an alert.
    if (known != ScannerErrorCode::communicationError && known != ScannerErrorCode::inconsistentBitdepth)
        return;
    // The reset waits until the user has closed the alert. It renews the budget, as this error
    // came from a working session and not from a run of failed opens.
    m_host.showAlert(Alert::reconnecting, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            resetScannerConnection(true);
    });
}

// Counts failed opens in a row. The first finds made = 0 and resets after 0 s, the second finds 1
// and resets after 1 s, and the third finds 2, equal to kMaxResets, and gives up. An empty result
// means success.
void LegacyScannerRecovery::sessionOpened(const ScanDeviceInfo &device, const ScanStatus &result)
{
    if (!result) {
        log.info(QStringLiteral("didOpenSessionWithError: success"));
        m_retryCount = 0;
        return;
    }
    const int code = legacyScannerErrorCode(*result);
    log.warning(QStringLiteral("didOpenSessionWithError (%1): %2").arg(QString::number(code), result->description()));
    const std::optional<ScanDeviceInfo> shown = m_host.shownScanner();
    // Only the scanner on show is worth a reset; a late result for another device, or any other
    // code, ends the run of failures.
    if (!shown || *shown != device || code != kSessionOpenFailedCode) {
        m_retryCount = 0;
        return;
    }
    const int made = m_retryCount;
    if (made >= kMaxResets) {
        m_retryCount = 0;
        m_state = State::givenUp;
        log.error(QStringLiteral("Scanner connection failed after 2 retries — scanner may be in use by another app"));
        // Detaching closes the session, so it is left to the scheduler instead of being done
        // inside that session's own report.
        m_scheduler->runAfter(std::chrono::milliseconds(0), m_context.get(), [this] {
            m_host.detachScanner();
            m_host.showDefaultPanel();
            m_host.showAlert(Alert::connectionFailed, {});
        });
        return;
    }
    m_retryCount = made + 1;
    m_state = State::waitingForReset;
    log.info(QStringLiteral("Session open failed (-21345), retrying via connection reset in %1s (attempt %2/2)")
                 .arg(double(made))
                 .arg(made + 1));
    // Passing false keeps the count; renewing it here would let a scanner that never opens be
    // reset without end.
    m_scheduler->runAfter(std::chrono::seconds(made), m_context.get(), [this] {
        if (m_host.isWindowVisible())
            resetScannerConnection(false);
    });
}

void LegacyScannerRecovery::sessionClosed(const ScanStatus &result)
{
    log.info(QStringLiteral("didCloseSessionWithError ") + (result ? result->description() : QStringLiteral("(none)")));
}

void LegacyScannerRecovery::resetScannerConnection(bool resetRetryBudget)
{
    const std::optional<ScanDeviceInfo> device = m_host.shownScanner();
    if (!device) {
        log.warning(QStringLiteral("No scanner device to reset"));
        return;
    }
    // Drops a reattachment still due from an earlier reset before the scanner is detached again.
    m_pendingReset = 0;
    const QString id = device->persistentID();
    const QString name = device->displayName().isEmpty() ? QStringLiteral("unknown") : device->displayName();
    log.info(QStringLiteral("Resetting scanner connection for: %1 (id: %2)").arg(name, id.isEmpty() ? QStringLiteral("-") : id));
    m_host.detachScanner();
    m_state = State::detached;
    const quint64 token = m_nextToken++;
    m_pendingReset = token;
    // The device is copied into the job, because after detaching the panel can no longer be asked
    // which scanner it showed.
    m_scheduler->runAfter(std::chrono::milliseconds(kReattachDelayMs), m_context.get(),
                          [this, token, noted = *device, resetRetryBudget] { reattach(token, noted, resetRetryBudget); });
}

void LegacyScannerRecovery::reattach(quint64 token, const ScanDeviceInfo &noted, bool resetRetryBudget)
{
    // If reset 1 is followed by reset 2 within the delay, the job with token 1 finds 2 pending and
    // leaves; only the second attaches.
    if (m_pendingReset != token)
        return;
    m_pendingReset = 0;
    if (!m_host.isWindowVisible())
        return;
    // The persistent id is tried first, as it can find the scanner under a changed entry; the
    // noted device serves only if it is still listed as it was.
    std::optional<ScanDeviceInfo> device;
    if (const QString id = noted.persistentID(); !id.isEmpty())
        device = m_host.scannerWithPersistentID(id);
    if (!device && m_host.isListed(noted))
        device = noted;
    if (!device) {
        const QString name = noted.displayName().isEmpty() ? QStringLiteral("unknown") : noted.displayName();
        log.warning(QStringLiteral("Scanner %1 is no longer available — aborting reset").arg(name));
        m_state = State::givenUp;
        m_host.showDefaultPanel();
        m_host.showAlert(Alert::connectionFailed, {});
        return;
    }
    // Count and state are set before attaching, because the session this opens reports to
    // sessionOpened(), which reads and changes both.
    if (resetRetryBudget)
        m_retryCount = 0;
    m_state = State::attached;
    m_host.attachScanner(*device);
    log.info(QStringLiteral("Scanner connection reset initiated"));
}

} // namespace kelvara
