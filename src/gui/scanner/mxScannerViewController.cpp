/*
 * Shows the scanners and cameras that the manager reports in a list, with a panel beside it that
 * follows the selection, and turns what a device delivers into PNG pages for the delegate.
 * Choosing a row closes the previous session and opens a new one, whose callbacks drive the status
 * text, the options and the recovery. Scanned pages and imported photos take different routes but
 * meet in handleScanData(). m_entries and the rows of m_list run in parallel and must change
 * together. scannerWillAppear() hooks into the manager and starts polling; scannerWillDisappear()
 * undoes this and closes the sessions.
 */
#include "gui/scanner/mxScannerViewController.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/image/ImageHelpers.h"
#include "core/scanner/CameraSession.h"
#include "core/scanner/LegacyScannerSession.h"
#include "core/scanner/ScanSnapDetection.h"
#include "core/scanner/ScannerManager.h"
#include "core/scanner/mxScannerDelegate.h"
#include "gui/scanner/ScanOptionPanel.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace kelvara {

namespace {

// A given root wins, then the process's private folder; when that cannot be had, the system's
// temporary directory is used, so the session is still given a path.
QString legacyTemporaryRoot(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    return folder ? folder.value() : QDir::tempPath();
}

// For log lines only; the list shows displayName() alone.
QString describeDevice(const ScanDeviceInfo &device)
{
    // Both strings go into one arg() call, so a "%2" inside a display name stays as it is instead
    // of being replaced by the second string.
    return QStringLiteral("%1 (%2)").arg(device.displayName(), device.name);
}

// The starting settings are written once per process.
std::atomic<bool> g_imageKitDefaultsApplied{false};

// A scan's file larger than this is not read (an A4 page at 1200 dpi in
// colour is about 400 MiB as plain pixels).
constexpr qint64 kLargestScanFileBytes = qint64(1) << 30;

} // namespace

// The list text of the one entry that has no device behind it.
const char *const mxScannerViewController::kScanSnapEntryName = "ScanSnap";
// The key under which chooseDownloadsFolder() stores the folder and downloadsFolder() looks it up.
const char *const mxScannerViewController::kDownloadsFolderKey = "ScannerDownloadsFolder";

// The initialisers read m_environment and not the parameter, which has been moved from by then. So
// m_environment must be declared ahead of the members that are built from it.
mxScannerViewController::mxScannerViewController(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_manager(m_environment.manager ? *m_environment.manager : ScannerManager::shared())
    , m_defaults(m_environment.defaults ? *m_environment.defaults : UserDefaults::standard())
    , m_temporaryRoot(legacyTemporaryRoot(m_environment.temporaryRoot))
    , m_recovery(*this, m_environment.scheduler)
{
    setObjectName(QStringLiteral("scannerViewController"));
    auto *layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_list->setMaximumWidth(220);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    // The selection, not the current row: the list makes its first row
    // current when it takes the focus, which must not attach a scanner.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = m_list->selectedItems();
        // An emptied selection is ignored: the attached session stays until another row is chosen
        // or other code detaches it.
        if (!selected.isEmpty())
            selectionDidChange(m_list->row(selected.first()));
    });

    // All panels share one column. A hidden widget takes no room in a layout, so switching means
    // hiding all of them and showing one.
    auto *panels = new QVBoxLayout;
    layout->addLayout(panels, 1);

    m_defaultView = new QWidget(this);
    m_defaultView->setObjectName(QStringLiteral("defaultView"));
    auto *defaultLayout = new QVBoxLayout(m_defaultView);
    auto *hint = new QLabel(lc(QStringLiteral("scanner.legacy.chooseScanner")), m_defaultView);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    defaultLayout->addWidget(hint);
    panels->addWidget(m_defaultView, 1);

    m_scannerView = new QWidget(this);
    m_scannerView->setObjectName(QStringLiteral("scannerView"));
    auto *scannerLayout = new QVBoxLayout(m_scannerView);
    m_status = new QLabel(m_scannerView);
    m_status->setObjectName(QStringLiteral("scannerStatus"));
    m_status->setWordWrap(true);
    scannerLayout->addWidget(m_status);
    // File mode's folder: where each scan is written before it is read.
    m_folderRow = new QWidget(m_scannerView);
    m_folderRow->setObjectName(QStringLiteral("downloadsFolderRow"));
    auto *folderLayout = new QHBoxLayout(m_folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->addWidget(new QLabel(lc(QStringLiteral("scanner.legacy.folder")), m_folderRow));
    m_folderLabel = new QLabel(m_folderRow);
    m_folderLabel->setObjectName(QStringLiteral("downloadsFolder"));
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderLayout->addWidget(m_folderLabel, 1);
    auto *chooseFolder = new QPushButton(lc(QStringLiteral("scanner.legacy.folder.choose")), m_folderRow);
    chooseFolder->setObjectName(QStringLiteral("chooseDownloadsFolder"));
    connect(chooseFolder, &QPushButton::clicked, this, [this] { chooseDownloadsFolder(); });
    folderLayout->addWidget(chooseFolder);
    scannerLayout->addWidget(m_folderRow);
    m_optionPanel = new ScanOptionPanel(m_scannerView);
    scannerLayout->addWidget(m_optionPanel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(lc(QStringLiteral("scanner.v2.action.cancel")), m_scannerView);
    m_cancelButton->setObjectName(QStringLiteral("cancelScan"));
    m_scanButton = new QPushButton(lc(QStringLiteral("scanner.legacy.scan")), m_scannerView);
    m_scanButton->setObjectName(QStringLiteral("scan"));
    m_scanButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_scanButton);
    scannerLayout->addLayout(buttons);
    panels->addWidget(m_scannerView, 1);
    // Edits go straight to the session. The panel is filled again only when the session reports
    // its options through onOptionsChanged.
    connect(m_optionPanel, &ScanOptionPanel::optionEdited, this, [this](const QString &name, const QString &value) {
        if (m_session)
            m_session->setOption(name, value);
    });
    // The session is checked again here although updateScanControls() disables the button, so a
    // click that comes at the wrong moment starts nothing.
    connect(m_scanButton, &QPushButton::clicked, this, [this] {
        if (!m_session || !m_session->isOpen() || m_session->isBusy())
            return;
        // Stays unset outside file mode, and scan() then gets no folder.
        std::optional<QString> folder;
        if (m_fileMode) {
            folder = downloadsFolder();
            const QFileInfo info(*folder);
            // The stored folder may have been deleted or made read-only since it was chosen, so it
            // is checked before each scan. The message names the folder and no scan starts.
            if (!info.isDir() || !info.isWritable()) {
                m_status->setText(lcc(QStringLiteral("scanner.legacy.folder.missing"), {*folder}));
                return;
            }
        }
        // Reset before scan(): onPage and onPageFile count up from here, and onScanEnded takes a
        // total of 0 as "nothing received".
        m_scanPages = 0;
        m_status->clear();
        log.info(QStringLiteral("Scan started on ") + describeDevice(m_session->device())
                 + (folder ? QStringLiteral(" into ") + *folder : QString()));
        m_session->scan(folder);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelScan(); });

    // This panel has no session behind it; its buttons only open the companion application or a
    // help page.
    m_scanSnapView = new QWidget(this);
    m_scanSnapView->setObjectName(QStringLiteral("scanSnapView"));
    auto *scanSnapLayout = new QVBoxLayout(m_scanSnapView);
    auto *scanSnapText = new QLabel(lc(QStringLiteral("scanner.legacy.scansnap.text")), m_scanSnapView);
    scanSnapText->setWordWrap(true);
    scanSnapLayout->addWidget(scanSnapText);
    auto *openApp = new QPushButton(lc(QStringLiteral("scanner.legacy.scansnap.open")), m_scanSnapView);
    auto *openHelp = new QPushButton(lc(QStringLiteral("scanner.legacy.scansnap.help")), m_scanSnapView);
    connect(openApp, &QPushButton::clicked, this, [this] { openScanSnapApp(); });
    connect(openHelp, &QPushButton::clicked, this, [this] { openScanSnapHelp(); });
    scanSnapLayout->addWidget(openApp);
    scanSnapLayout->addWidget(openHelp);
    scanSnapLayout->addStretch(1);
    panels->addWidget(m_scanSnapView, 1);

    // The camera's photos; the chosen ones are imported. Nothing here
    // imports every photo at once.
    m_cameraView = new QWidget(this);
    m_cameraView->setObjectName(QStringLiteral("cameraView"));
    auto *cameraLayout = new QVBoxLayout(m_cameraView);
    m_cameraStatus = new QLabel(m_cameraView);
    m_cameraStatus->setObjectName(QStringLiteral("cameraStatus"));
    m_cameraStatus->setWordWrap(true);
    cameraLayout->addWidget(m_cameraStatus);
    // Row numbers serve as indices into the session's photos, for thumbnails and for importing, so
    // this list must not be sorted or have single rows removed.
    m_photoList = new QListWidget(m_cameraView);
    m_photoList->setObjectName(QStringLiteral("photoList"));
    m_photoList->setViewMode(QListView::IconMode);
    m_photoList->setResizeMode(QListView::Adjust);
    m_photoList->setMovement(QListView::Static);
    m_photoList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_photoList->setIconSize(QSize(CameraBackend::kThumbnailSide, CameraBackend::kThumbnailSide));
    // Each cell is larger than the icon, by 24 pixels across and 36 down, which leaves room for
    // the photo's name.
    m_photoList->setGridSize(QSize(CameraBackend::kThumbnailSide + 24, CameraBackend::kThumbnailSide + 36));
    m_photoList->setWordWrap(true);
    cameraLayout->addWidget(m_photoList, 1);
    auto *cameraButtons = new QHBoxLayout;
    cameraButtons->addStretch(1);
    m_importPhotos = new QPushButton(lc(QStringLiteral("camera.legacy.import")), m_cameraView);
    m_importPhotos->setObjectName(QStringLiteral("importPhotos"));
    m_importPhotos->setDefault(true);
    cameraButtons->addWidget(m_importPhotos);
    cameraLayout->addLayout(cameraButtons);
    panels->addWidget(m_cameraView, 1);
    connect(m_photoList, &QListWidget::itemSelectionChanged, this, [this] { updateCameraControls(); });
    // Activating one photo imports the whole selection, not just the activated item.
    connect(m_photoList, &QListWidget::itemActivated, this, [this] { importChosenPhotos(); });
    connect(m_importPhotos, &QPushButton::clicked, this, [this] { importChosenPhotos(); });

    // What the view's loading does.
    applyImageKitDefaults();
    QStringList preferences;
    for (const QString &key : m_defaults.allKeys())
        preferences.append(key + QStringLiteral(" = ") + m_defaults.value(key).toString());
    log.debug(QStringLiteral("Scanner preferences: {") + preferences.join(QStringLiteral("; ")) + u'}');
    // An Entry without a device stands for the companion application. It is added before any
    // device and scannerWillAppear() keeps it, so it stays at row 0.
    if (ScanSnapDetection::isCompanionAppInstalled())
        addEntry(Entry{});
    // Child widgets become visible along with their parent unless hidden explicitly, so all panels
    // are hidden before the first one is shown.
    hidePanels();
    m_defaultView->show();
    readFileMode();
    updateScanControls();
    updateCameraControls();
}

// Callbacks still set on the manager mean that scannerWillDisappear() has not run since the last
// scannerWillAppear(); it is then run here, so that polling stops and open sessions are closed.
mxScannerViewController::~mxScannerViewController()
{
    if (m_manager.onDeviceAdded || m_manager.onDeviceRemoved)
        scannerWillDisappear();
}

// Writes the starting values into the settings. Only the first controller of a process does this,
// with its own m_defaults; a later one with other settings gets nothing written.
void mxScannerViewController::applyImageKitDefaults()
{
    // exchange() sets the flag and returns its old value in one step, so only the first caller
    // gets past this line.
    if (g_imageKitDefaultsApplied.exchange(true))
        return;
    // The stored flag keeps this block to one run per settings store, so values changed afterwards
    // survive the next start. attachScannerDevice() reads two of them, the resolution (300) and
    // the bit depth (8).
    if (!m_defaults.boolValue(QStringLiteral("ScannerSetup3"))) {
        m_defaults.setValue(QStringLiteral("ScannerSetup3"), true);
        m_defaults.setValue(QStringLiteral("IK_DocumentKind_0"), 0);
        m_defaults.setValue(QStringLiteral("IK_DetectSeparateItemsScanMode"), 0);
        m_defaults.setValue(QStringLiteral("IK_ScanBitDepth"), 8);
        m_defaults.setValue(QStringLiteral("IK_ScanResolution"), 300);
        m_defaults.setValue(QStringLiteral("IK_UseCustomScanSize"), 0);
        m_defaults.setValue(QStringLiteral("IK_ScannerDocumentType"), 1);
    }
    // Outside the block above: these three are set again in every process, whatever was stored.
    m_defaults.setValue(QStringLiteral("IK_Camera_selectedPathType"), 2);
    m_defaults.setValue(QStringLiteral("IK_Camera_preferPostPocessingApp"), 0);
    m_defaults.setValue(QStringLiteral("IK_Camera_selectedTag"), 1000);
}

// Starts a period of showing the window: hooks into the manager, rebuilds the device rows, returns
// to the default panel and starts polling. The hooks are set before the list is filled, so no
// device is missed in between; addEntry() drops one that arrives both ways.
void mxScannerViewController::scannerWillAppear()
{
    log.info(QStringLiteral("Scanner window will appear"));
    // The manager keeps these callbacks, so they hold a guarded pointer and do nothing once the
    // controller is gone.
    QPointer<mxScannerViewController> self(this);
    m_manager.onDeviceAdded = [self](const ScanDeviceInfo &device) {
        if (self)
            self->addEntry(Entry{device});
    };
    m_manager.onDeviceRemoved = [self](const ScanDeviceInfo &device) {
        if (self)
            self->removeDevice(device);
    };
    m_recovery.scannerSelected();
    {
        // Taking rows out can move the selection, and without the blocker that would attach a
        // scanner while the list is being rebuilt.
        const QSignalBlocker blocker(m_list);
        // Runs from the end so that a removal does not shift rows still to be visited. With the
        // companion entry, A and B, rows 2 and 1 go and row 0 stays.
        for (qsizetype row = m_entries.size() - 1; row >= 0; --row)
            if (m_entries[row].device) {
                m_entries.removeAt(row);
                delete m_list->takeItem(int(row));
            }
        m_list->clearSelection();
    }
    for (const ScanDeviceInfo &device : m_manager.devices())
        addEntry(Entry{device});
    hidePanels();
    m_defaultView->show();
    readFileMode();
    // Cameras are switched on before refresh(), so that this refresh already runs with them
    // included.
    m_manager.setListsCameras(true);
    m_manager.setPolling(true);
    m_manager.refresh();
}

// The counterpart of scannerWillAppear(). It also ends a running scan and closes both kinds of
// session, whichever is open.
void mxScannerViewController::scannerWillDisappear()
{
    log.info(QStringLiteral("Scanner window will disappear"));
    m_recovery.windowClosed();
    // Cleared before cameras are switched off below: a removal reported from here on can no longer
    // reach removeDevice(), which would show the disconnected alert while the window goes away.
    m_manager.onDeviceAdded = nullptr;
    m_manager.onDeviceRemoved = nullptr;
    m_manager.setPolling(false);
    m_manager.setListsCameras(false);
    if (busy())
        cancelScan();
    detachScanner();
    detachCamera();
}

// Counts the scanner session only; a running photo import does not make the controller busy.
bool mxScannerViewController::busy() const
{
    return m_session && m_session->isBusy();
}

// Only passes the request on, and does nothing without a session. The outcome comes through
// onScanEnded, which leaves the status text alone for a cancelled scan.
void mxScannerViewController::cancelScan()
{
    if (m_session)
        m_session->cancel();
}

// Works through the list, so the row is attached by the same path as a click. A row that is
// already selected gives no signal and is not attached again.
void mxScannerViewController::selectRow(int row)
{
    m_list->setCurrentRow(row);
}

QStringList mxScannerViewController::entryNames() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names.append(entry.device ? entry.device->displayName() : QString::fromLatin1(kScanSnapEntryName));
    return names;
}

// Keeps the entries unique: at most one without a device, and each device once. A repeated report
// from the manager therefore changes nothing.
void mxScannerViewController::addEntry(const Entry &entry)
{
    if (!entry.device) {
        for (const Entry &existing : std::as_const(m_entries))
            if (!existing.device)
                return;
    } else {
        for (const Entry &existing : std::as_const(m_entries))
            if (existing.device == entry.device)
                return;
    }
    // Devices that appear never change the selection (they go at the end).
    m_entries.append(entry);
    const bool camera = entry.device && entry.device->isCamera();
    // Appended at the end just like the entry above, which keeps row n of the list equal to
    // m_entries[n].
    m_list->addItem(new QListWidgetItem(QIcon::fromTheme(camera ? QStringLiteral("camera-photo") : QStringLiteral("scanner")),
                                        entry.device ? entry.device->displayName() : QString::fromLatin1(kScanSnapEntryName)));
}

// Drops the device's row and then closes its session if it is the attached one. The session checks
// do not depend on the row being found.
void mxScannerViewController::removeDevice(const ScanDeviceInfo &device)
{
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].device != device)
            continue;
        // Removing the selected row makes the list select a neighbour; unblocked, that would
        // attach a scanner nobody chose.
        const QSignalBlocker blocker(m_list);
        m_entries.removeAt(row);
        delete m_list->takeItem(int(row));
        // addEntry() refuses duplicates, so there is no second row to look for. Stopping here also
        // keeps the loop from running on over a shortened list.
        break;
    }
    if (m_session && m_session->device() == device)
        detachScanner();
    if (m_cameraSession && m_cameraSession->device() == device)
        cameraRemoved(device);
}

// Switches the panel and the session to the chosen row. An index outside m_entries is ignored.
void mxScannerViewController::selectionDidChange(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    m_recovery.scannerSelected();
    // A copy, because attaching calls into the manager and the session; a change to m_entries
    // meanwhile would leave a reference dangling.
    const Entry entry = m_entries[row];
    const QString description = entry.device ? describeDevice(*entry.device) : QString::fromLatin1(kScanSnapEntryName);
    log.info(QStringLiteral("selected device: ") + description);
    hidePanels();
    if (!entry.device) {
        detachScanner();
        detachCamera();
        m_scanSnapView->show();
        return;
    }
    // Each branch closes the other kind of session itself, since the attach functions close only
    // their own kind.
    if (entry.device->isCamera()) {
        detachScanner();
        attachCamera(*entry.device);
        m_cameraView->show();
    } else {
        detachCamera();
        attachScannerDevice(*entry.device);
        m_scannerView->show();
    }
    log.info(QStringLiteral("selected device setup complete: ") + description);
}

// Opens a session for the camera and fills the photo list once it answers. The panel is shown by
// the caller.
void mxScannerViewController::attachCamera(const ScanDeviceInfo &device)
{
    detachCamera();
    CameraDeviceSource *cameras = m_manager.cameraSource();
    // Without a camera source no session is made; the photo list stays empty and the import button
    // disabled.
    if (!cameras)
        return;
    m_cameraSession = new CameraSession(cameras->connection(device), device, this);
    CameraSession *session = m_cameraSession;
    // An error leaves the session attached but not open, with the message in the panel; the import
    // button stays disabled because updateCameraControls() asks isOpen().
    session->onOpened = [this](const Result<QList<CameraFile>> &photos) {
        if (!photos) {
            log.warning(QStringLiteral("cameraDeviceView error: ") + photos.error().message);
            m_cameraStatus->setText(photos.error().message);
            updateCameraControls();
            return;
        }
        const QIcon placeholder = QIcon::fromTheme(QStringLiteral("image-x-generic"), style()->standardIcon(QStyle::SP_FileIcon));
        // Items are added in the order of the reported photos, so a photo's index is also its row.
        for (const CameraFile &photo : photos.value()) {
            auto *item = new QListWidgetItem(placeholder, photo.name, m_photoList);
            item->setToolTip(photo.folder);
        }
        log.info(QStringLiteral("Camera: %1 photo(s) on %2").arg(photos.value().size()).arg(describeDevice(m_cameraSession->device())));
        m_cameraStatus->setText(photos.value().isEmpty() ? lc(QStringLiteral("camera.legacy.empty")) : QString());
        updateCameraControls();
    };
    session->onThumbnail = [this](int index, const QImage &thumbnail) {
        // item() returns null for an index outside the list, so a thumbnail without a row is
        // skipped.
        if (QListWidgetItem *item = m_photoList->item(index))
            item->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
    };
    session->onDownloaded = [this](const CameraFile &file, const Result<QByteArray> &data) {
        // Exactly one of data and error is filled in here; the photo comes in memory, so no
        // location is given.
        cameraDeviceViewDidDownloadFile(file, std::nullopt, data ? data.value() : QByteArray(),
                                        data ? std::nullopt : std::optional<Error>(data.error()));
    };
    session->onBusyChanged = [this] { updateCameraControls(); };
    // Set before open(), so that an answer arriving during the call is not overwritten by the
    // "connecting" text. The callbacks are in place by then for the same reason.
    m_cameraStatus->setText(lc(QStringLiteral("scanner.v2.status.connecting")));
    session->open();
    updateCameraControls();
}

// Closes the camera session and empties its panel; harmless to call when there is none.
void mxScannerViewController::detachCamera()
{
    if (!m_cameraSession)
        return;
    // The member is cleared first, so code that runs during close() finds no session and a nested
    // call returns at once.
    CameraSession *session = std::exchange(m_cameraSession, nullptr);
    session->close();
    // Deleted later and not here, as this can be reached from one of the session's own callbacks.
    session->deleteLater();
    m_photoList->clear();
    m_cameraStatus->clear();
    updateCameraControls();
}

// Called only for the camera that is attached. The session and panel are cleaned up before the
// alert, so nothing behind it still refers to the lost device.
void mxScannerViewController::cameraRemoved(const ScanDeviceInfo &device)
{
    log.warning(QStringLiteral("Camera ") + device.displayName() + QStringLiteral(" is no longer available"));
    detachCamera();
    hidePanels();
    showDefaultPanel();
    showAlert(LegacyScannerRecovery::Alert::cameraDisconnected, {});
}

void mxScannerViewController::updateCameraControls()
{
    const bool open = m_cameraSession && m_cameraSession->isOpen();
    // `open` comes first, as it is false when there is no session and so keeps the pointer from
    // being used.
    m_importPhotos->setEnabled(open && !m_cameraSession->isBusy() && !m_photoList->selectedItems().isEmpty());
}

void mxScannerViewController::importChosenPhotos()
{
    if (!m_cameraSession || !m_cameraSession->isOpen())
        return;
    QList<CameraFile> chosen;
    const QList<CameraFile> &photos = m_cameraSession->photos();
    // Goes through the rows instead of selectedItems(), so photos are imported in list order
    // whatever the order of clicking: choosing row 4 and then row 1 downloads 1 before 4. The size
    // check keeps a row without a photo from being indexed.
    for (int row = 0; row < m_photoList->count(); ++row)
        if (m_photoList->item(row)->isSelected() && row < photos.size())
            chosen.append(photos[row]);
    if (chosen.isEmpty())
        return;
    log.info(QStringLiteral("Camera: importing %1 photo(s)").arg(chosen.size()));
    m_cameraSession->download(chosen);
}

// Takes the first source that applies: data, then a file, then the error. A download that
// succeeded with no bytes matches none of them and passes without a message.
void mxScannerViewController::cameraDeviceViewDidDownloadFile(const CameraFile &file, const std::optional<QString> &location,
                                                              const QByteArray &data, const std::optional<Error> &error)
{
    if (!data.isEmpty()) {
        handleScanData(data);
        return;
    }
    if (location) {
        const Result<QByteArray> read = readRegularFile(*location, CameraBackend::kLargestPhotoBytes);
        // A failed read becomes an empty array, which handleScanData() logs and drops. The file is
        // removed either way.
        handleScanData(read ? read.value() : QByteArray());
        QFile::remove(*location);
        return;
    }
    if (error) {
        log.warning(QStringLiteral("cameraDeviceView download error: ") + file.name + QStringLiteral(": ") + error->message);
        m_cameraStatus->setText(file.name + QStringLiteral(": ") + error->message);
    }
}

// Replaces any scanner session with one for this device. All callbacks are set before open(), so
// an early answer is not lost.
void mxScannerViewController::attachScannerDevice(const ScanDeviceInfo &device)
{
    detachScanner();
    m_session = new LegacyScannerSession(m_manager.source().connection(device), device, m_temporaryRoot, this);
    LegacyScannerSession *session = m_session;
    // No status means success, and the empty text then replaces "connecting"; otherwise its
    // description is shown. The recovery is told in both cases.
    session->onOpened = [this, session](const ScanStatus &status) {
        m_status->setText(status ? status->description() : QString());
        m_recovery.sessionOpened(session->device(), status);
        updateScanControls();
    };
    session->onOptionsChanged = [this, session] { m_optionPanel->setOptions(session->options()); };
    // Counts what the scanner delivered, before decoding. A page that handleScanData() later drops
    // still counts, so onScanEnded does not report an empty scan for it.
    session->onPage = [this](const QByteArray &page) {
        ++m_scanPages;
        scannerDeviceViewDidScanToURL(std::nullopt, page);
    };
    session->onPageFile = [this](const QString &file) {
        ++m_scanPages;
        scannerDeviceViewDidScanToURL(file, {});
    };
    // A status means that the scan failed or was cancelled: the recovery hears of both, but only a
    // failure is written to the panel. Without a status, the page count tells an empty scan from a
    // finished one.
    session->onScanEnded = [this](const ScanStatus &status) {
        if (status) {
            m_recovery.scannerError(legacyScannerErrorCode(*status), status->description());
            if (!status->isCancelled())
                m_status->setText(status->description());
        } else if (m_scanPages == 0) {
            log.warning(QStringLiteral("Did not receive any data from scanner"));
        } else {
            log.info(QStringLiteral("Scan: %1 page(s) scanned").arg(m_scanPages));
            m_status->clear();
        }
    };
    session->onBusyChanged = [this] {
        updateScanControls();
        Q_EMIT busyChanged();
    };
    // Read again for each scanner, so a changed setting takes effect with the next one attached.
    readFileMode();
    m_status->setText(lc(QStringLiteral("scanner.v2.status.connecting")));
    // The dialog's stored starting values, where the scanner has them.
    session->open({{QStringLiteral("resolution"), m_defaults.value(QStringLiteral("IK_ScanResolution"), 300).toString()},
                   {QStringLiteral("depth"), m_defaults.value(QStringLiteral("IK_ScanBitDepth"), 8).toString()}});
    updateScanControls();
}

// Leaves no panel visible; the caller has to show one afterwards.
void mxScannerViewController::hidePanels()
{
    m_defaultView->hide();
    m_scannerView->hide();
    m_scanSnapView->hide();
    m_cameraView->hide();
}

// Copies the setting into m_fileMode, which the scan button goes by. A change to the setting has
// no effect until the next call.
void mxScannerViewController::readFileMode()
{
    m_fileMode = m_defaults.boolValue(QStringLiteral("ScannerShowFileType"));
    m_folderRow->setVisible(m_fileMode);
    m_folderLabel->setText(QDir::toNativeSeparators(downloadsFolder()));
}

// The stored folder is returned unchecked; the scan button tests it before use. Otherwise it is
// the pictures folder if that exists, else the home folder.
QString mxScannerViewController::downloadsFolder() const
{
    const QString stored = m_defaults.value(QString::fromLatin1(kDownloadsFolderKey)).toString();
    if (!stored.isEmpty())
        return stored;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void mxScannerViewController::chooseDownloadsFolder()
{
    QPointer<mxScannerViewController> self(this);
    // Both choosers end here, perhaps long after this function has returned, hence the guarded
    // pointer. An empty folder means that nothing was chosen and leaves the setting as it is.
    const auto chosen = [self](const QString &folder) {
        if (!self || folder.isEmpty())
            return;
        self->m_defaults.setValue(QString::fromLatin1(kDownloadsFolderKey), folder);
        self->m_folderLabel->setText(QDir::toNativeSeparators(folder));
        // Removes a "folder missing" message, which would otherwise still refer to the previous
        // folder.
        self->m_status->clear();
    };
    if (m_environment.chooseFolder) {
        m_environment.chooseFolder(downloadsFolder(), chosen);
        return;
    }
    // Window-modal and without an event loop of its own.
    auto *dialog = new QFileDialog(window(), lc(QStringLiteral("scanner.legacy.folder.title")), downloadsFolder());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    dialog->open();
}

// Derives the controls from the session's state, so it must be called after each change to
// m_session, its opening or its being busy. Options are locked during a scan, and the cancel
// button exists for the user only then.
void mxScannerViewController::updateScanControls()
{
    const bool open = m_session && m_session->isOpen();
    const bool running = busy();
    m_scanButton->setEnabled(open && !running);
    m_cancelButton->setVisible(running);
    m_optionPanel->setEnabled(open && !running);
}

std::optional<ScanDeviceInfo> mxScannerViewController::shownScanner() const
{
    return m_session ? std::optional<ScanDeviceInfo>(m_session->device()) : std::nullopt;
}

// Closes the scanner session and resets its panel, without changing which panel is shown or which
// row is selected.
void mxScannerViewController::detachScanner()
{
    if (!m_session)
        return;
    // Cleared before close(), so that busy() is already false and a nested call returns at once.
    LegacyScannerSession *session = std::exchange(m_session, nullptr);
    // Asked before close(), which may end the scan and with it the answer.
    const bool wasBusy = session->isBusy();
    session->close();
    session->deleteLater();
    m_recovery.sessionClosed(std::nullopt);
    m_optionPanel->setOptions({});
    m_status->clear();
    updateScanControls();
    // Sent last, when busy() gives false and the controls are up to date for whoever listens.
    if (wasBusy)
        Q_EMIT busyChanged();
}

// Unlike choosing a row, this leaves the selection, the visible panel and any camera session
// alone.
void mxScannerViewController::attachScanner(const ScanDeviceInfo &device)
{
    attachScannerDevice(device);
}

std::optional<ScanDeviceInfo> mxScannerViewController::scannerWithPersistentID(const QString &id) const
{
    return m_manager.device(id);
}

// Asks the manager and not m_entries, so the answer does not depend on the rows shown.
bool mxScannerViewController::isListed(const ScanDeviceInfo &device) const
{
    return m_manager.devices().contains(device);
}

bool mxScannerViewController::isWindowVisible() const
{
    return window() && window()->isVisible();
}

// The companion panel is not hidden here; cameraRemoved() calls hidePanels() first for that.
void mxScannerViewController::showDefaultPanel()
{
    m_scannerView->hide();
    m_cameraView->hide();
    m_defaultView->show();
    // So that choosing the scanner again attaches it again.
    const QSignalBlocker blocker(m_list);
    m_list->clearSelection();
}

// `dismissed` may be empty. It runs after the alert is closed, not before this function returns.
void mxScannerViewController::showAlert(LegacyScannerRecovery::Alert alert, std::function<void()> dismissed)
{
    if (m_environment.showAlert) {
        m_environment.showAlert(alert, std::move(dismissed));
        return;
    }
    // Each alert has two texts under a common prefix, for example
    // "scanner.error.reconnecting.title" and "scanner.error.reconnecting.message". A new alert
    // needs a case here and both texts.
    QString prefix;
    switch (alert) {
    case LegacyScannerRecovery::Alert::reconnecting:
        prefix = QStringLiteral("scanner.error.reconnecting.");
        break;
    case LegacyScannerRecovery::Alert::connectionFailed:
        prefix = QStringLiteral("scanner.error.connection.failed.");
        break;
    case LegacyScannerRecovery::Alert::cameraDisconnected:
        prefix = QStringLiteral("camera.error.disconnected.");
        break;
    }
    // Window-modal and without an event loop of its own: the answer comes back through `finished`.
    auto *box = new QMessageBox(QMessageBox::Warning, lc(prefix + QStringLiteral("title")),
                                lc(prefix + QStringLiteral("message")), QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // `finished` comes however the box is closed, by its button or otherwise. With `this` as the
    // context, the callback is not run once the controller is gone.
    connect(box, &QMessageBox::finished, this, [dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
    });
    box->open();
}

// Takes a page from memory or from a file: onPage passes only data, onPageFile only a path. If
// both were given, data would win and the file would be left in place.
void mxScannerViewController::scannerDeviceViewDidScanToURL(const std::optional<QString> &file, const QByteArray &data)
{
    log.info(QStringLiteral("didScanToURL %1 fileData.length %2").arg(file.value_or(QStringLiteral("(none)"))).arg(data.size()));
    if (!data.isEmpty()) {
        handleScanData(data);
        return;
    }
    if (file) {
        // The file was made by this scan; a link put in its place is not followed.
        const Result<QByteArray> read = readRegularFile(*file, kLargestScanFileBytes);
        // Removed once it has been read, even if reading failed, so in file mode the folder holds
        // a page only until it is handed on.
        QFile::remove(*file);
        if (read && !read.value().isEmpty()) {
            handleScanData(read.value());
            return;
        }
        if (!read)
            log.warning(QStringLiteral("Scanner result error: ") + read.error().message);
    }
    // Reached when there was neither data nor a file with readable content; an unreadable file has
    // then logged its own error as well.
    log.warning(QStringLiteral("Did not receive any data from scanner"));
}

// The common end of both routes: decodes the bytes, encodes the image as PNG and passes it to the
// delegate. A page that fails at any step is logged and dropped, and the pages after it are not
// affected.
void mxScannerViewController::handleScanData(const QByteArray &page)
{
    if (page.isEmpty()) {
        log.warning(QStringLiteral("handleScanData called with nil data"));
        return;
    }
    // Turned as the file says (a photo taken upright), with its resolution.
    QBuffer buffer;
    // Has to come before open(), since an open QBuffer refuses new data.
    buffer.setData(page);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        log.warning(QStringLiteral("handleScanData: NSImage init failed for %1 bytes — dropping scan").arg(page.size()));
        return;
    }
    logScanDPIInfo(image);
    const QByteArray png = smartDataForPNG(image);
    if (png.isEmpty()) {
        log.warning(QStringLiteral("handleScanData: smartDataForPNG returned nil — dropping scan"));
        return;
    }
    if (delegate)
        delegate->handleScanData(png);
}

// Writes to the log only and does not alter the image.
void mxScannerViewController::logScanDPIInfo(const QImage &image)
{
    const double dpi = smartDPI(image);
    // A point is 1/72 inch: 2480 pixels at 300 dpi give 2480 × 72 / 300 = 595.2 points. Without a
    // usable resolution the size is logged as 0 instead of dividing by zero.
    const double pointWidth = dpi > 0 ? image.width() * 72.0 / dpi : 0;
    const double pointHeight = dpi > 0 ? image.height() * 72.0 / dpi : 0;
    log.debug(QStringLiteral("Scan image size points=(%1, %2) pixels=(%3, %4) dpi=%5")
                  .arg(pointWidth)
                  .arg(pointHeight)
                  .arg(image.width())
                  .arg(image.height())
                  .arg(dpi));
    // Photos from a camera come without a scanner session, so there is no setting to compare with.
    if (!m_session)
        return;
    double resolution = 0;
    for (const ScanOption &option : m_session->options())
        if (option.name == QLatin1String("resolution") && option.value.isValid())
            resolution = option.value.toDouble();
    // 0 stands for a missing option or a value that is not a number. Otherwise the difference is
    // logged: a setting of 300 with an image at 72 dpi gives a delta of 228.
    if (resolution < 1)
        log.debug(QStringLiteral("Scanner scanResolution not available"));
    else
        log.debug(QStringLiteral("Scanner scanResolution=%1 image dpi=%2 delta=%3")
                      .arg(resolution)
                      .arg(dpi)
                      .arg(std::abs(resolution - dpi)));
}

// The delegate's address is preferred; the website's page is used when there is no delegate, or
// when it gives none or an invalid one.
void mxScannerViewController::openScanSnapHelp()
{
    std::optional<QUrl> url = delegate ? delegate->scanSnapHelpURL() : std::nullopt;
    if (!url || !url->isValid())
        url = appWebsiteURL(QStringLiteral("/help?ref=app&kw=scansnap#scansnap"));
    QDesktopServices::openUrl(*url);
}

void mxScannerViewController::openScanSnapApp()
{
    // Looked up at each click, as the application may have been removed since its entry was added;
    // then nothing happens.
    if (const std::optional<QString> app = ScanSnapDetection::companionAppPath())
        QDesktopServices::openUrl(QUrl::fromLocalFile(*app));
}

} // namespace kelvara
