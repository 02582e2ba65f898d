/*
 * Keeps the state behind a scanner window and moves it through opening a device, running overviews
 * and scans, and handing over prepared pages. A device list refresh leads to a selection, the
 * selection opens a session, and the session's answers fill in the capabilities and settings that
 * the runs then use. Answers come back through callbacks holding weak pointers, and m_current
 * decides whether a session's result still counts. Capabilities have to be present before stored
 * preferences are applied or saved, because they mark the settings as belonging to the current
 * device. Page preparation leaves the main thread and returns to it before the run is closed.
 */
#include "core/scanner/ScannerViewModel.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/imageprep/PagePreparation.h"
#include "core/scanner/ScanSnapDetection.h"
#include "core/scanner/ScannerDevicePrefs.h"
#include "core/scanner/ScannerManager.h"

#include <QLocale>
#include <QThreadPool>

#include <cmath>

namespace kelvara {

namespace {

// One inch is 25.4 mm, so this is 1 / 25.4: areaValue() multiplies by it (210 mm reads as about
// 8.27) and setAreaValue() divides by it.
constexpr double kInchesPerMM = 0.03937007874015748;
// A share of the bed, not a length. Both sides of a selection must be larger than this for
// startScan() to use it.
constexpr double kSmallestScannedShare = 0.01;

} // namespace

// Only the two page toggles are read from the defaults here. The details state, the device list
// and the manager's callbacks wait for activate().
ScannerViewModel::ScannerViewModel(ScannerManager &manager, UserDefaults &defaults, QString temporaryRoot,
                                   std::shared_ptr<ScanScheduler> scheduler, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_defaults(defaults)
    , m_temporaryRoot(std::move(temporaryRoot))
    , m_scheduler(std::move(scheduler))
    , m_deskew(storedDeskewEnabled(defaults))
    , m_splitSheets(defaults.boolValue(QString::fromLatin1(kScannerV2SplitSheetsKey), false))
{
    usbDevicesRoot = ScanSnapDetection::defaultRoot();
}

ScannerViewModel::~ScannerViewModel()
{
    // The closing session ends its waiting runs, which tell nobody now.
    blockSignals(true);
    // The weak pointers in pending callbacks stay set until the QObject base is destroyed, so a
    // callback made while the session closes still passes its `self` check. These functions are
    // therefore cleared before dropSession(), not after.
    onScanPages = nullptr;
    showAlert = nullptr;
    onDetailsExpandedChange = nullptr;
    dropSession();
}

void ScannerViewModel::setStatus(const QString &text)
{
    // An unchanged text emits nothing. Code that changes several fields at once writes
    // m_statusMessage directly instead and emits a single changed() at the end.
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    Q_EMIT changed();
}

// --- Editing ---------------------------------------------------------------------------

void ScannerViewModel::setResolution(int resolution)
{
    // The value is taken as given, without a check against the capabilities. Like colour mode and
    // duplex, it reaches the defaults only through saveDevicePrefs().
    m_settings.resolution = resolution;
    Q_EMIT changed();
}

void ScannerViewModel::setColorMode(ScanColorMode mode)
{
    m_settings.colorMode = mode;
    Q_EMIT changed();
}

void ScannerViewModel::setDuplex(bool duplex)
{
    m_settings.duplex = duplex;
    Q_EMIT changed();
}

void ScannerViewModel::setSelectionRect(const std::optional<QRectF> &rect)
{
    // The rectangle is in shares of the bed, from 0 to 1, not in millimetres; no value stands for
    // the whole bed in selectionMM().
    m_selectionRect = rect;
    Q_EMIT changed();
}

void ScannerViewModel::setAppendToCurrent(bool append)
{
    m_appendToCurrent = append;
    Q_EMIT changed();
}

void ScannerViewModel::setDeskew(bool deskew)
{
    m_deskew = deskew;
    // Stored at once and for all scanners, unlike resolution, colour mode, duplex and area, which
    // are stored under a device id.
    m_defaults.setValue(QString::fromLatin1(kScannerV2DeskewKey), deskew);
    Q_EMIT changed();
}

void ScannerViewModel::setSplitSheets(bool split)
{
    m_splitSheets = split;
    m_defaults.setValue(QString::fromLatin1(kScannerV2SplitSheetsKey), split);
    Q_EMIT changed();
}

void ScannerViewModel::setDetailsExpanded(bool expanded)
{
    // The early return keeps onDetailsExpandedChange to real changes, so activate() can pass the
    // stored state in without a needless call.
    if (m_detailsExpanded == expanded)
        return;
    m_detailsExpanded = expanded;
    m_defaults.setValue(QString::fromLatin1(kScannerV2DetailsExpandedKey), expanded);
    if (onDetailsExpandedChange)
        onDetailsExpandedChange(expanded);
    Q_EMIT changed();
}

// --- Activation and devices ------------------------------------------------------------

void ScannerViewModel::activate()
{
    QPointer<ScannerViewModel> self(this);
    const auto refreshLater = [self](const ScanDeviceInfo &) {
        // Queued, so that the refresh runs from the event loop and not inside the manager's
        // callback. Each refresh rebuilds the whole list from the manager, so several queued ones
        // in a row end in the same state.
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->refreshDevices();
        }, Qt::QueuedConnection);
    };
    m_manager.onDeviceAdded = refreshLater;
    m_manager.onDeviceRemoved = refreshLater;
    m_manager.setPolling(true);
    // Asked anew at each activation, so an earlier choice by setAppendToCurrent() does not survive
    // a deactivate() and activate().
    m_appendToCurrent = canAppendToCurrentDocument();
    setDetailsExpanded(storedDetailsExpanded(m_defaults));
    refreshScanSnapHint();
    refreshDevices();
}

void ScannerViewModel::deactivate()
{
    // Has to come first: saving needs the device id, the capabilities and the selection, which are
    // all reset below.
    saveDevicePrefs();
    // A warm-up timer still pending holds the old number and so will not write its text into the
    // cleared status.
    ++m_warmupGeneration;
    m_manager.onDeviceAdded = nullptr;
    m_manager.onDeviceRemoved = nullptr;
    m_manager.setPolling(false);
    dropSession();
    m_currentDeviceID.reset();
    m_selectedDeviceID.reset();
    m_capabilities.reset();
    m_overviewImage = QImage();
    m_selectionRect.reset();
    m_connectionError.reset();
    m_isBusy = false;
    m_statusMessage.clear();
    Q_EMIT changed();
}

void ScannerViewModel::refreshDevices()
{
    // The list is rebuilt from nothing each time; the selected and the current device are then
    // checked against it by id.
    m_devices.clear();
    for (const ScanDeviceInfo &device : m_manager.devices()) {
        if (device.isCamera()) // the older dialog's alone
            continue;
        QString name = device.displayName();
        if (name.isEmpty())
            name = lc(QStringLiteral("scanner.v2.unknown"));
        // A device without a persistent id goes by its shown name, which then also serves as the
        // key for its stored preferences. The question mark is left for the case that even the
        // localised fallback name is empty.
        QString id = device.persistentID();
        if (id.isEmpty())
            id = name.isEmpty() ? QStringLiteral("?") : name;
        m_devices.append(ScannerDeviceItem{id, name, device});
    }
    const auto listed = [this](const std::optional<QString> &id) {
        return id && std::any_of(m_devices.begin(), m_devices.end(), [&id](const ScannerDeviceItem &item) { return item.id == *id; });
    };
    // The selected id is what the window shows as chosen, the current id is the device a
    // connection was last started for. Each is checked on its own, since they are set at different
    // moments.
    if (m_selectedDeviceID && !listed(m_selectedDeviceID)) {
        m_selectedDeviceID.reset();
        m_capabilities.reset();
        m_connectionError.reset();
    }
    // The open scanner went away: its session ends, so that the scanner
    // opens again when it comes back.
    if (m_currentDeviceID && !listed(m_currentDeviceID)) {
        dropSession();
        m_currentDeviceID.reset();
        m_overviewImage = QImage();
        m_isBusy = false;
        m_statusMessage.clear();
    }
    Q_EMIT changed();
    // A lone scanner is opened without a choice by the user; with two or more, nothing is picked.
    // This stands after the resets above, so a sole scanner that was unplugged and comes back is
    // selected and opened again. One whose connection failed stays selected and is not retried
    // here.
    if (!m_selectedDeviceID && m_devices.size() == 1)
        selectDevice(m_devices.first().id);
}

void ScannerViewModel::selectDevice(const std::optional<QString> &id)
{
    if (!id)
        return;
    // An id that is no longer in the list is ignored and leaves the selection as it was.
    const auto item = std::find_if(m_devices.begin(), m_devices.end(), [&id](const ScannerDeviceItem &i) { return i.id == *id; });
    if (item == m_devices.end())
        return;
    if (m_selectedDeviceID != id) {
        m_selectedDeviceID = id;
        Q_EMIT changed();
    }
    // The current id also stays set after a failed connection, so choosing the same scanner again
    // does nothing; retryConnection() is the way to reopen it.
    if (m_currentDeviceID == id)
        return;
    // Saves under the old id, so it must run before m_currentDeviceID changes and before
    // connectTo() resets the capabilities and the selection.
    saveDevicePrefs();
    m_currentDeviceID = id;
    connectTo(item->device);
}

void ScannerViewModel::retryConnection()
{
    // Goes to connectTo() directly, past the check in selectDevice() that would stop for a device
    // that is already current.
    if (!m_selectedDeviceID)
        return;
    for (const ScannerDeviceItem &item : std::as_const(m_devices))
        if (item.id == *m_selectedDeviceID) {
            m_currentDeviceID = item.id;
            connectTo(item.device);
            return;
        }
}

// --- Sessions ----------------------------------------------------------------------------

void ScannerViewModel::dropSession()
{
    if (!m_current)
        return;
    ScanDeviceSession *session = m_current;
    // Cleared before close(), so that callbacks made during closing find that their session is no
    // longer current and leave the state alone.
    m_current = nullptr;
    session->close();
    // Deletion waits for the event loop, because the session may still be on the call stack when
    // it is dropped.
    session->deleteLater();
}

void ScannerViewModel::connectTo(const ScanDeviceInfo &device)
{
    // The old session closes before the new one is made; on a retry both are for the same scanner.
    // m_settings keeps its old values until the new capabilities arrive, which is why
    // saveDevicePrefs() refuses to work without capabilities.
    dropSession();
    m_overviewImage = QImage();
    m_selectionRect.reset();
    m_capabilities.reset();
    m_connectionError.reset();
    auto *session = new ScanDeviceSession(m_manager.source().connection(device), device.displayName(), m_temporaryRoot,
                                          m_scheduler);
    session->setParent(this);
    m_current = session;
    m_statusMessage = lc(QStringLiteral("scanner.v2.status.connecting"));
    Q_EMIT changed();

    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(session);
    // The timer is not stopped when the open succeeds; openTimedOut() sees from the fields that
    // the attempt has already ended. It covers the selection of the source as well, since
    // capabilities are set only after that.
    m_scheduler->runAfter(std::chrono::milliseconds(kOpenTimeoutMs), session, [self, session] {
        if (self)
            self->openTimedOut(session);
    });
    session->open([self, guard](ScanStatus status) {
        if (!self || !guard)
            return;
        // A status that holds a value is an error; an empty one means the device is open.
        if (status) {
            self->connectFailed(guard, *status);
            return;
        }
        const QList<ScanSourceKind> sources = guard->availableSources();
        // The first source offered is used, so a feeder listed before a flatbed wins. With an
        // empty list the flatbed is tried.
        const ScanSourceKind kind = sources.isEmpty() ? ScanSourceKind::flatbed : sources.first();
        guard->select(kind, [self, guard](ScanOutcome<ScanCapabilities> result) {
            if (!self || !guard)
                return;
            if (!result.ok()) {
                self->connectFailed(guard, result.error());
                return;
            }
            // Another scanner may have been chosen while this one was answering; its capabilities
            // must not land in the new connection's state.
            if (self->m_current != guard)
                return;
            // The order matters: the defaults come from the capabilities, and applyStoredPrefs()
            // then replaces those values that were stored and are still offered, reading
            // m_capabilities to decide.
            self->m_capabilities = result.value();
            self->m_settings = ScanSettings::defaults(result.value());
            self->applyStoredPrefs();
            self->m_statusMessage.clear();
            log.debug(QStringLiteral("ScannerViewModel: ready, source ") + rawValue(self->m_settings.source));
            Q_EMIT self->changed();
        });
    });
}

void ScannerViewModel::connectFailed(ScanDeviceSession *session, const ScanError &error)
{
    // A late failure of a replaced session must not show as an error of the present one.
    if (m_current != session)
        return;
    m_statusMessage.clear();
    // A cancelled open only clears the status and sets no connection error.
    if (!error.isCancelled()) {
        m_connectionError = error.description();
        log.warning(QStringLiteral("ScannerViewModel: connect failed: ") + error.description());
    }
    Q_EMIT changed();
}

void ScannerViewModel::openTimedOut(ScanDeviceSession *session)
{
    // Does nothing if the session was replaced, became ready or has already failed. Otherwise the
    // timer would close a working connection 30 seconds after it was started.
    if (m_current != session || m_capabilities || m_connectionError)
        return;
    log.warning(QStringLiteral("ScannerViewModel: connect failed: no answer within %1 s").arg(kOpenTimeoutMs / 1000));
    // The current id is kept, so neither a refresh nor a new selection reopens the device by
    // itself; that is left to retryConnection().
    dropSession();
    m_statusMessage.clear();
    m_connectionError = lc(QStringLiteral("scanner.v2.error.timeout"));
    Q_EMIT changed();
}

void ScannerViewModel::switchSource(ScanSourceKind kind)
{
    if (!m_current)
        return;
    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(m_current);
    // The capabilities and the source in m_settings change only once the device has accepted the
    // new source, so a failed switch leaves the earlier ones in place.
    m_current->select(kind, [self, guard, kind](ScanOutcome<ScanCapabilities> result) {
        if (!self)
            return;
        if (!result.ok()) {
            self->handle(result.error());
            return;
        }
        if (!guard || self->m_current != guard)
            return;
        const ScanCapabilities &capabilities = result.value();
        self->m_capabilities = capabilities;
        self->m_settings.source = kind;
        const QList<int> &offered = capabilities.resolutions;
        // The resolution is kept if the new source offers it. If not, 300 is taken when offered,
        // else the last in the list: 600 becomes 300 with 150, 300 on offer, and 200 with 100,
        // 200. An empty list leaves it unchanged.
        if (!offered.isEmpty() && !offered.contains(self->m_settings.resolution))
            self->m_settings.resolution = offered.contains(300) ? 300 : offered.last();
        // The image and the selection were made on the previous source, and the selection is in
        // shares of that source's bed.
        self->m_overviewImage = QImage();
        self->m_selectionRect.reset();
        log.debug(QStringLiteral("ScannerViewModel: ready, source ") + rawValue(kind));
        Q_EMIT self->changed();
    });
}

// --- Runs --------------------------------------------------------------------------------

void ScannerViewModel::installProgress(ScanDeviceSession *session, const QString &baseText, std::optional<ScanSourceKind> kind)
{
    // `baseText` is the text to return to after a warm-up notice. `kind` is empty for an overview,
    // which therefore never shows a page count.
    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(session);
    session->onProgress = [self, guard, baseText, kind](const ScanProgress &progress) {
        if (!self || !guard || self->m_current != guard)
            return;
        switch (progress.kind) {
        case ScanProgress::Kind::warmingUp: {
            self->setStatus(lc(QStringLiteral("scanner.v2.status.warmingUp")));
            // The number ties the timer to this notice. If this notice makes it 5 and the end of
            // the warm-up makes it 6, the timer still holds 5 and does nothing. Without a further
            // report, the base text returns after kWarmUpResetMs.
            const quint64 generation = ++self->m_warmupGeneration;
            self->m_scheduler->runAfter(std::chrono::milliseconds(kWarmUpResetMs), self, [self, generation, baseText] {
                if (self && self->m_warmupGeneration == generation && self->m_isBusy)
                    self->setStatus(baseText);
            });
            break;
        }
        case ScanProgress::Kind::warmingUpDone:
            ++self->m_warmupGeneration;
            self->setStatus(baseText);
            break;
        case ScanProgress::Kind::pageCompleted:
            log.debug(QStringLiteral("ScannerViewModel: page %1 scanned").arg(progress.pages));
            if (kind != ScanSourceKind::documentFeeder)
                break;
            // Without this step, a warm-up timer still running would replace the page count with
            // the base text.
            ++self->m_warmupGeneration;
            self->setStatus(lcc(QStringLiteral("scanner.v2.status.pageCount"), {progress.pages}));
            break;
        }
    };
}

// Ends a run on success, failure and cancellation alike. `session` may be null, when it was
// deleted before its result arrived.
void ScannerViewModel::finishRun(ScanDeviceSession *session)
{
    m_isBusy = false;
    m_statusMessage.clear();
    // A progress report that comes after the end would otherwise put a status text back into an
    // idle window.
    if (session)
        session->onProgress = nullptr;
    ++m_warmupGeneration;
    Q_EMIT changed();
}

void ScannerViewModel::runOverview()
{
    if (!m_current || !m_capabilities || !m_capabilities->supportsOverview)
        return;
    ScanDeviceSession *session = m_current;
    m_isBusy = true;
    const QString base = lc(QStringLiteral("scanner.v2.status.preview"));
    m_statusMessage = base;
    Q_EMIT changed();
    installProgress(session, base, std::nullopt);
    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(session);
    session->overviewScan([self, guard](ScanOutcome<QImage> result) {
        if (!self)
            return;
        if (!result.ok())
            self->handle(result.error());
        else if (guard && self->m_current == guard)
            self->m_overviewImage = result.value();
        // Reached on every path while this object lives, so the busy state also ends when the
        // result itself was dropped.
        self->finishRun(guard);
    });
}

void ScannerViewModel::startScan()
{
    if (!m_current)
        return;
    ScanSettings settings = m_settings;
    // The area is worked out for this run on a copy of the settings. A selection 0.005 wide and
    // 0.5 high fails the width test and leaves the area unset, as does one of exactly 0.01.
    settings.area.reset();
    if (m_selectionRect && m_selectionRect->width() > kSmallestScannedShare && m_selectionRect->height() > kSmallestScannedShare)
        settings.area = m_selectionRect;
    // Saved before the run, so the choices are kept whatever its outcome.
    saveDevicePrefs();
    runScan(m_current, settings, m_appendToCurrent ? ScanDestination::currentDocument : ScanDestination::newDocument);
}

void ScannerViewModel::runScan(ScanDeviceSession *session, ScanSettings settings, ScanDestination destination)
{
    m_isBusy = true;
    const QString base = lc(QStringLiteral("scanner.v2.status.scanning"));
    m_statusMessage = base;
    Q_EMIT changed();
    installProgress(session, base, settings.source);
    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(session);
    // The settings are captured by value: pages are prepared in the colour mode they were scanned
    // with, even if the user changes it during the run.
    session->scan(settings, [self, guard, settings, destination](ScanOutcome<QList<ScannedPage>> result) {
        if (!self)
            return;
        if (!result.ok()) {
            self->handle(result.error());
        } else if (guard && self->m_current == guard) {
            // Returns without finishRun(): the window stays busy until preparePages() ends the run
            // itself.
            self->preparePages(guard, result.value(), settings.colorMode, destination);
            return;
        }
        self->finishRun(guard);
    });
}

void ScannerViewModel::preparePages(ScanDeviceSession *session, const QList<ScannedPage> &scanned, ScanColorMode colorMode,
                                    ScanDestination destination)
{
    // A page takes up to a second or so to prepare: the window stays live
    // meanwhile, and the run ends once the pages are handed on.
    QPointer<ScannerViewModel> self(this);
    QPointer<ScanDeviceSession> guard(session);
    // Copied on the main thread, so the job reads no members of this object from the worker.
    // `self` and `guard` are only carried through it and tested once back on the main thread.
    const PagePreparation::Toggles toggles{m_splitSheets, m_deskew};
    auto job = [self, guard, scanned, colorMode, destination, toggles] {
        PagePreparation preparation(toggles);
        QList<QByteArray> pages;
        for (const ScannedPage &page : scanned)
            pages.append(preparation.normalizedPNGs(page.data, colorMode));
        // The two counts may differ, because one scanned page yields a list of prepared ones.
        log.info(QStringLiteral("Scan: %1 page(s) scanned, %2 handed on").arg(scanned.size()).arg(pages.size()));
        mxOnMainAsync([self, guard, pages, destination] {
            if (!self)
                return;
            // Checked again, since the session may have been dropped during the preparation. An
            // empty result is not handed on.
            if (guard && self->m_current == guard && !pages.isEmpty() && self->onScanPages)
                self->onScanPages(pages, destination);
            self->finishRun(guard);
        });
    };
    if (runInBackground)
        runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

void ScannerViewModel::cancel()
{
    // Only asks the session to stop. The run's own callback then brings a cancelled error, which
    // handle() keeps silent, and finishRun() clears the busy state.
    if (m_current)
        m_current->cancel();
}

// Clears the status but not the busy state; callers that started a run follow it with finishRun().
void ScannerViewModel::handle(const ScanError &error)
{
    log.warning(QStringLiteral("ScannerViewModel: ") + error.description());
    setStatus(QString());
    if (error.isCancelled())
        return;
    if (showAlert)
        showAlert(lc(QStringLiteral("scanner.v2.error.title")), error.description());
}

// --- Stored settings ---------------------------------------------------------------------

void ScannerViewModel::saveDevicePrefs()
{
    // Without capabilities, m_settings may still hold the previous scanner's values. If A was set
    // to 600 and the user goes on from B to C before B has answered, nothing is saved, where A's
    // 600 would otherwise be stored for B.
    if (!m_currentDeviceID || !m_capabilities)
        return;
    ScannerDevicePrefs prefs;
    prefs.area = m_selectionRect;
    prefs.resolution = m_settings.resolution;
    prefs.colorMode = m_settings.colorMode;
    prefs.duplex = m_settings.duplex;
    prefs.save(m_defaults, *m_currentDeviceID);
}

void ScannerViewModel::applyStoredPrefs()
{
    // Needs the current id as the key and the capabilities as the filter, so connectTo() calls it
    // only after both are set.
    if (!m_currentDeviceID || !m_capabilities)
        return;
    const std::optional<ScannerDevicePrefs> stored = ScannerDevicePrefs::load(m_defaults, *m_currentDeviceID);
    if (!stored)
        return;
    // A stored value the device does not offer is ignored, never moved to a near one.
    if (stored->resolution && m_capabilities->resolutions.contains(*stored->resolution))
        m_settings.resolution = *stored->resolution;
    if (stored->colorMode && m_capabilities->colorModes.contains(*stored->colorMode))
        m_settings.colorMode = *stored->colorMode;
    if (stored->duplex && m_capabilities->supportsDuplex)
        m_settings.duplex = *stored->duplex;
    // A stored area is used only on a device with an overview. On others the selection becomes
    // empty, and the next save stores it so.
    m_selectionRect = m_capabilities->supportsOverview ? stored->area : std::nullopt;
    Q_EMIT changed();
}

// --- ScanSnap hint -------------------------------------------------------------------------

void ScannerViewModel::refreshScanSnapHint()
{
    m_scanSnapAppInstalled = ScanSnapDetection::isCompanionAppInstalled();
    m_scanSnapDeviceName = ScanSnapDetection::detectConnectedScanSnap(usbDevicesRoot);
    // Either sign is enough, the installed application or a connected device, unless the hint was
    // dismissed, which is stored in the defaults and outlasts the run.
    m_scanSnapHintVisible = (m_scanSnapAppInstalled || m_scanSnapDeviceName)
                            && !m_defaults.boolValue(QString::fromLatin1(kScannerV2ScanSnapHintDismissedKey), false);
    Q_EMIT changed();
}

void ScannerViewModel::dismissScanSnapHint()
{
    m_scanSnapHintVisible = false;
    m_defaults.setValue(QString::fromLatin1(kScannerV2ScanSnapHintDismissedKey), true);
    Q_EMIT changed();
}

QString ScannerViewModel::scanSnapHintText() const
{
    // Without a detected device there is no name to insert, so the general text is used; otherwise
    // the installed application decides between two texts that both take the name.
    if (!m_scanSnapDeviceName)
        return lc(QStringLiteral("scanner.v2.scansnap.hint"));
    return lcc(m_scanSnapAppInstalled ? QStringLiteral("scanner.v2.scansnap.hint.device") : QStringLiteral("scanner.v2.scansnap.hint.software"),
               {*m_scanSnapDeviceName});
}

// --- The area in millimetres -------------------------------------------------------------

bool ScannerViewModel::usesInches()
{
    // Only the US system counts; a locale with the UK imperial system gets millimetres.
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem;
}

std::optional<QSizeF> ScannerViewModel::bedSizeMM() const
{
    // A side of 1 mm or less counts as an unknown size. This also keeps zero out of the divisions
    // in unitSelection().
    if (!m_capabilities || m_capabilities->physicalSizeMM.width() <= 1 || m_capabilities->physicalSizeMM.height() <= 1)
        return std::nullopt;
    return m_capabilities->physicalSizeMM;
}

QRectF ScannerViewModel::selectionMM() const
{
    const QSizeF bed = bedSizeMM().value_or(QSizeF());
    // No selection counts as the whole bed. On a bed of 210 x 297, a selection of (0.5, 0, 0.5, 1)
    // gives x 105, y 0, width 105 and height 297; with an unknown bed everything is 0.
    const QRectF unit = m_selectionRect.value_or(QRectF(0, 0, 1, 1));
    return QRectF(unit.x() * bed.width(), unit.y() * bed.height(), unit.width() * bed.width(), unit.height() * bed.height());
}

double ScannerViewModel::areaValue(SelectionField field) const
{
    if (!bedSizeMM())
        return 0;
    const QRectF mm = selectionMM();
    double value = 0;
    switch (field) {
    case SelectionField::x:
        value = mm.x();
        break;
    case SelectionField::y:
        value = mm.y();
        break;
    case SelectionField::width:
        value = mm.width();
        break;
    case SelectionField::height:
        value = mm.height();
        break;
    }
    return usesInches() ? value * kInchesPerMM : value;
}

void ScannerViewModel::setAreaValue(SelectionField field, double value)
{
    const std::optional<QSizeF> bed = bedSizeMM();
    if (!bed)
        return;
    // Converted to millimetres first, so that everything after this line works in one unit.
    const double mmValue = usesInches() ? value / kInchesPerMM : value;
    QRectF mm = selectionMM();
    switch (field) {
    case SelectionField::x:
        // Moving keeps the size, while setting a width or height keeps the left or top edge.
        // unitSelection() then fits the result to the bed: a width of 100 at x 150 on a 210 mm bed
        // ends at x 110.
        mm.moveLeft(mmValue);
        break;
    case SelectionField::y:
        mm.moveTop(mmValue);
        break;
    case SelectionField::width:
        mm.setWidth(mmValue);
        break;
    case SelectionField::height:
        mm.setHeight(mmValue);
        break;
    }
    setSelectionRect(unitSelection(mm, *bed));
}

QRectF ScannerViewModel::unitSelection(const QRectF &rect, const QSizeF &bed)
{
    // A negative size is turned round: x 50 with width -20 becomes x 30 with width 20.
    const QRectF mm = rect.normalized();
    // Only NaN is replaced, as it would pass through std::clamp unchanged; infinite values are
    // caught by the limits below.
    const auto finite = [](double v) { return std::isnan(v) ? 0.0 : v; };
    // The inner maximum keeps the upper limit from falling under the lower one, which std::clamp
    // does not allow. The size is fixed before the position, which depends on it.
    const double width = std::clamp(finite(mm.width()), 1.0, std::max(1.0, bed.width()));
    const double height = std::clamp(finite(mm.height()), 1.0, std::max(1.0, bed.height()));
    // The outer maximum comes last, so a bed narrower than the 1 mm minimum gives 0 and not a
    // negative position.
    const double x = std::max(0.0, std::min(finite(mm.x()), bed.width() - width));
    const double y = std::max(0.0, std::min(finite(mm.y()), bed.height() - height));
    return QRectF(x / bed.width(), y / bed.height(), width / bed.width(), height / bed.height());
}

std::optional<PaperSize> ScannerViewModel::matchingPaperSize() const
{
    // The selection is tested on its own, because selectionMM() would otherwise report the whole
    // bed and match a paper nobody chose.
    if (!bedSizeMM() || !m_selectionRect)
        return std::nullopt;
    const QRectF mm = selectionMM();
    for (const PaperSize &paper : PaperSize::all())
        if (std::abs(paper.widthMM - mm.width()) < 1 && std::abs(paper.heightMM - mm.height()) < 1)
            return paper;
    return std::nullopt;
}

} // namespace kelvara
