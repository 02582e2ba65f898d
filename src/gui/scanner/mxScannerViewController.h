#pragma once

#include "core/scanner/CameraBackend.h"
#include "core/scanner/LegacyScannerRecovery.h"
#include "core/scanner/ScanBackend.h"
#include "core/scanner/ScanScheduler.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace kelvara {

class CameraSession;
class LegacyScannerSession;
class ScanOptionPanel;
class ScannerManager;
class UserDefaults;
class mxScannerDelegate;

// The older scanner dialog's content: the attached scanners and cameras in
// a list (and one "ScanSnap" entry when the ScanSnap companion application
// is installed) beside one of four panels: the scanner's own options with
// Scan, the camera's photos with Import (the chosen ones are read into
// memory; there is no control that imports them all), the ScanSnap panel,
// or the default panel while nothing usable is selected. A camera
// unplugged while it shows goes back to the default panel with an alert. Each scanned page goes to the owner's handleScanData() as PNG
// with its resolution; in file mode it passes through a file in a folder
// the user chooses, which is read and deleted. A connection that fails is
// recovered by LegacyScannerRecovery, whose host this view is.
//
// The first loading writes the dialog's starting settings to the user
// defaults ("ScannerSetup3" and the "IK_" keys); a scanner's options start
// at "IK_ScanResolution" and "IK_ScanBitDepth" when it offers them.
//
// Main thread only.
class mxScannerViewController : public QWidget, private LegacyScannerRecovery::Host
{
    Q_OBJECT

public:
    struct Environment
    {
        ScannerManager *manager = nullptr; // the shared one when null
        UserDefaults *defaults = nullptr;  // the standard ones when null
        QString temporaryRoot;             // the process's private folder when empty
        std::shared_ptr<ScanScheduler> scheduler = ScanScheduler::standard();
        // Shows an alert and calls `dismissed` once it is closed; a window-
        // modal message box when unset.
        std::function<void(LegacyScannerRecovery::Alert, std::function<void()> dismissed)> showAlert;
        // Asks for the folder scans go to in file mode, starting at
        // `start`, and calls `chosen` with it (not when the user cancels);
        // a window-modal folder dialog when unset.
        std::function<void(const QString &start, std::function<void(const QString &)> chosen)> chooseFolder;
    };

    // Where file mode puts the scans: the user default of this name, else
    // the user's pictures folder, else the home folder.
    static const char *const kDownloadsFolderKey;

    explicit mxScannerViewController(Environment environment, QWidget *parent = nullptr);
    ~mxScannerViewController() override;

    // The owner; not owned.
    mxScannerDelegate *delegate = nullptr;

    // The window shows: the list is made afresh and the default panel shown.
    void scannerWillAppear();
    // The window closed: every scanner is let go.
    void scannerWillDisappear();

    // A scan runs.
    bool busy() const;
    // Ends the running scan.
    void cancelScan();

    // Selects the list's row (as a click does).
    void selectRow(int row);
    // The entries' names, in the list's order.
    QStringList entryNames() const;

    // The panels (one shows at a time, none after a failed attachment).
    QWidget *defaultView() const { return m_defaultView; }
    QWidget *scannerView() const { return m_scannerView; }
    QWidget *cameraView() const { return m_cameraView; }
    QWidget *scanSnapView() const { return m_scanSnapView; }
    ScanOptionPanel &optionPanel() const { return *m_optionPanel; }
    LegacyScannerRecovery &recovery() { return m_recovery; }
    // The session of the scanner shown in the scanner panel.
    LegacyScannerSession *session() const { return m_session; }
    // The session of the camera shown in the camera panel.
    CameraSession *cameraSession() const { return m_cameraSession; }
    // Reads the photos chosen in the camera panel (as its Import button does).
    void importChosenPhotos();
    // A photo as the camera delivers it: its bytes, else the file at
    // `location`, which is read and then deleted; a download error is logged.
    void cameraDeviceViewDidDownloadFile(const CameraFile &file, const std::optional<QString> &location,
                                         const QByteArray &data, const std::optional<Error> &error);

    // A scanned page as the scanner delivers it: its bytes, or in file mode
    // (no bytes) its file, which is read and deleted. Without either, or
    // with an empty file, only the warning "Did not receive any data from
    // scanner" is logged.
    void scannerDeviceViewDidScanToURL(const std::optional<QString> &file, const QByteArray &data);
    // One page as scanned: turned into PNG with its resolution and given to
    // the owner; dropped (with a warning) when it is no image.
    void handleScanData(const QByteArray &page);

    // File mode ("ScannerShowFileType", read at every showing and every
    // attachment of a scanner): the scans go to downloadsFolder().
    bool fileMode() const { return m_fileMode; }
    QString downloadsFolder() const;
    // Asks for another folder (as the "Choose…" button does).
    void chooseDownloadsFolder();

    static const char *const kScanSnapEntryName;

Q_SIGNALS:
    void busyChanged();

private:
    struct Entry
    {
        std::optional<ScanDeviceInfo> device; // none for the ScanSnap entry
    };

    // LegacyScannerRecovery::Host
    std::optional<ScanDeviceInfo> shownScanner() const override;
    void detachScanner() override;
    void attachScanner(const ScanDeviceInfo &device) override;
    std::optional<ScanDeviceInfo> scannerWithPersistentID(const QString &id) const override;
    bool isListed(const ScanDeviceInfo &device) const override;
    bool isWindowVisible() const override;
    void showDefaultPanel() override;
    void showAlert(LegacyScannerRecovery::Alert alert, std::function<void()> dismissed) override;

    void applyImageKitDefaults();
    void addEntry(const Entry &entry);
    void removeDevice(const ScanDeviceInfo &device);
    void selectionDidChange(int row);
    void attachScannerDevice(const ScanDeviceInfo &device);
    void attachCamera(const ScanDeviceInfo &device);
    void detachCamera();
    void cameraRemoved(const ScanDeviceInfo &device);
    void updateCameraControls();
    void hidePanels();
    void readFileMode();
    void updateScanControls();
    void logScanDPIInfo(const QImage &image);
    void openScanSnapApp();
    void openScanSnapHelp();

    Environment m_environment;
    ScannerManager &m_manager;
    UserDefaults &m_defaults;
    QString m_temporaryRoot;
    LegacyScannerRecovery m_recovery;
    QList<Entry> m_entries;
    QListWidget *m_list = nullptr;
    QWidget *m_defaultView = nullptr;
    QWidget *m_scannerView = nullptr;
    QWidget *m_scanSnapView = nullptr;
    QWidget *m_cameraView = nullptr;
    QListWidget *m_photoList = nullptr;
    QLabel *m_cameraStatus = nullptr;
    QPushButton *m_importPhotos = nullptr;
    ScanOptionPanel *m_optionPanel = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_folderRow = nullptr;
    QLabel *m_folderLabel = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    LegacyScannerSession *m_session = nullptr;
    CameraSession *m_cameraSession = nullptr;
    int m_scanPages = 0; // pages handed on by the running scan
    bool m_fileMode = false;
};

} // namespace kelvara
