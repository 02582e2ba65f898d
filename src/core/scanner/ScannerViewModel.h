#pragma once

#include "core/scanner/PaperSize.h"
#include "core/scanner/ScanBackend.h"
#include "core/scanner/ScanDeviceSession.h"
#include "core/scanner/ScanScheduler.h"
#include "core/scanner/ScanTypes.h"
#include "core/scanner/mxScannerDelegate.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

class ScannerManager;
class UserDefaults;

// One scanner in the window's device list.
struct ScannerDeviceItem
{
    QString id;   // the device's persistent id
    QString name; // its name, else the localised "unknown scanner"
    ScanDeviceInfo device;

    friend bool operator==(const ScannerDeviceItem &, const ScannerDeviceItem &) = default;
};

// The state and logic behind the scanner window: the attached scanners, a
// session with the chosen one, its capabilities and the scan settings, the
// overview image and the scan area, runs of overviews and scans whose pages
// are prepared (split, straightened, black and white) and handed to
// `onScanPages`; per-scanner settings and three toggles in the user
// defaults; the ScanSnap hint.
//
// The states follow from the fields: no session (`current()` none);
// connecting (a session, no capabilities, the "connecting" status);
// connection failed (`connectionError`); ready (capabilities, not busy);
// previewing or scanning (busy). A result that arrives for a session that
// is no longer current is dropped.
//
// When the open scanner goes away its session is closed and
// `currentDeviceID` cleared, so that plugging it in again opens it again;
// an open that has not ended after kOpenTimeoutMs is given up, closed and
// shown as a failed connection (with Retry).
//
// Main thread only. Every change of a shown value emits changed().
class ScannerViewModel : public QObject
{
    Q_OBJECT

public:
    enum class SelectionField { x, y, width, height };

    static constexpr int kOpenTimeoutMs = 30000;
    static constexpr int kWarmUpResetMs = 2000;

    // `temporaryRoot`: where sessions make their page folders.
    ScannerViewModel(ScannerManager &manager, UserDefaults &defaults, QString temporaryRoot,
                     std::shared_ptr<ScanScheduler> scheduler = ScanScheduler::standard(), QObject *parent = nullptr);
    ~ScannerViewModel() override;

    // --- What the window shows and edits ----------------------------------------------
    const QList<ScannerDeviceItem> &devices() const { return m_devices; }
    const std::optional<QString> &selectedDeviceID() const { return m_selectedDeviceID; }
    const std::optional<ScanCapabilities> &capabilities() const { return m_capabilities; }
    const ScanSettings &settings() const { return m_settings; }
    void setResolution(int resolution);
    void setColorMode(ScanColorMode mode);
    void setDuplex(bool duplex);
    const QImage &overviewImage() const { return m_overviewImage; }
    const std::optional<QRectF> &selectionRect() const { return m_selectionRect; }
    void setSelectionRect(const std::optional<QRectF> &rect);
    bool isBusy() const { return m_isBusy; }
    const QString &statusMessage() const { return m_statusMessage; }
    const std::optional<QString> &connectionError() const { return m_connectionError; }
    bool appendToCurrent() const { return m_appendToCurrent; }
    void setAppendToCurrent(bool append);
    bool deskew() const { return m_deskew; }
    void setDeskew(bool deskew);
    bool splitSheets() const { return m_splitSheets; }
    void setSplitSheets(bool split);
    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool expanded);
    bool scanSnapHintVisible() const { return m_scanSnapHintVisible; }
    bool scanSnapAppInstalled() const { return m_scanSnapAppInstalled; }
    const std::optional<QString> &scanSnapDeviceName() const { return m_scanSnapDeviceName; }
    QString scanSnapHintText() const;
    // Hides the hint for good.
    void dismissScanSnapHint();
    ScanDeviceSession *current() const { return m_current; }
    const std::optional<QString> &currentDeviceID() const { return m_currentDeviceID; }

    // --- Set by the window controller ---------------------------------------------------
    std::function<void(bool)> onDetailsExpandedChange;
    std::function<void(const QList<QByteArray> &, ScanDestination)> onScanPages;
    std::function<bool()> canAppendToCurrentDocument = [] { return false; };
    std::function<std::optional<QUrl>()> scanSnapHelpURL = [] { return std::nullopt; };
    std::function<std::optional<QUrl>()> companionAppURL = [] { return std::nullopt; };
    // Shows a modal alert (message, informative text); unset: logged only.
    std::function<void(const QString &, const QString &)> showAlert;
    // Where the ScanSnap detection looks (the kernel's USB list by default).
    QString usbDevicesRoot;
    // Runs the preparation of a scan's pages away from the main thread (the
    // application's thread pool when unset); the pages come back to the main
    // thread by its event loop.
    std::function<void(std::function<void()>)> runInBackground;

    // --- Operations -----------------------------------------------------------------------
    void activate();
    void deactivate();
    void refreshDevices();
    void selectDevice(const std::optional<QString> &id);
    void retryConnection();
    void switchSource(ScanSourceKind kind);
    void runOverview();
    void startScan();
    // Ends a running overview or scan; it ends silently.
    void cancel();

    // --- The scan area in millimetres or inches -------------------------------------
    std::optional<QSizeF> bedSizeMM() const;
    QRectF selectionMM() const;
    // In inches under the US measurement system of the current locale.
    double areaValue(SelectionField field) const;
    void setAreaValue(SelectionField field, double value);
    std::optional<PaperSize> matchingPaperSize() const;
    static QRectF unitSelection(const QRectF &mm, const QSizeF &bedSizeMM);
    static bool usesInches();

Q_SIGNALS:
    void changed();

private:
    void connectTo(const ScanDeviceInfo &device);
    void connectFailed(ScanDeviceSession *session, const ScanError &error);
    void openTimedOut(ScanDeviceSession *session);
    void dropSession();
    void runScan(ScanDeviceSession *session, ScanSettings settings, ScanDestination destination);
    // Prepares the pages of a finished scan in the background, hands them on
    // and ends the run.
    void preparePages(ScanDeviceSession *session, const QList<ScannedPage> &scanned, ScanColorMode colorMode,
                      ScanDestination destination);
    void installProgress(ScanDeviceSession *session, const QString &baseText, std::optional<ScanSourceKind> kind);
    void finishRun(ScanDeviceSession *session);
    void handle(const ScanError &error);
    void saveDevicePrefs();
    void applyStoredPrefs();
    void refreshScanSnapHint();
    void setStatus(const QString &text);

    ScannerManager &m_manager;
    UserDefaults &m_defaults;
    QString m_temporaryRoot;
    std::shared_ptr<ScanScheduler> m_scheduler;

    QList<ScannerDeviceItem> m_devices;
    std::optional<QString> m_selectedDeviceID;
    std::optional<ScanCapabilities> m_capabilities;
    ScanSettings m_settings;
    QImage m_overviewImage;
    std::optional<QRectF> m_selectionRect;
    bool m_isBusy = false;
    QString m_statusMessage;
    std::optional<QString> m_connectionError;
    bool m_appendToCurrent = false;
    bool m_deskew = true;
    bool m_splitSheets = false;
    bool m_detailsExpanded = false;
    bool m_scanSnapHintVisible = false;
    bool m_scanSnapAppInstalled = false;
    std::optional<QString> m_scanSnapDeviceName;
    QPointer<ScanDeviceSession> m_current;
    std::optional<QString> m_currentDeviceID;
    quint64 m_warmupGeneration = 0; // a new value cancels the pending return from the warm-up text
};

} // namespace kelvara
