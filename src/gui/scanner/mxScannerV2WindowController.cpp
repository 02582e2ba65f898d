/*
 * Runs the scanner window: it owns the view model and the root view, links the model's callbacks
 * to the delegate and switches between a compact window of fixed size and an expanded one that can
 * be resized. Each mode has its own stored frame, saved when the mode is left or the window
 * closes. Showing the window sets the callbacks, activates the model if the window was hidden,
 * then applies the mode and places the window. Closing goes the other way: confirm and cancel a
 * running scan, save the frame, deactivate the model.
 */
#include "gui/scanner/mxScannerV2WindowController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/text/Localization.h"
#include "core/scanner/ScannerDevicePrefs.h"
#include "core/scanner/ScannerManager.h"
#include "core/scanner/ScannerViewModel.h"
#include "core/scanner/mxScannerDelegate.h"
#include "core/scanner/ScanDeviceSession.h"
#include "gui/scanner/ScannerRootView.h"
#include "gui/ui/AlertFunctions.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>

namespace kelvara {

namespace {

// A given path wins, then the private folder; the system's temporary directory is used only when
// the private folder cannot be had.
QString temporaryRootFor(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    return folder ? folder.value() : QDir::tempPath();
}

} // namespace

mxScannerV2WindowController::mxScannerV2WindowController() : mxScannerV2WindowController(Environment{}) {}

mxScannerV2WindowController::mxScannerV2WindowController(Environment environment)
    : QWidget(nullptr, Qt::Window)
    , m_environment(std::move(environment))
    , m_defaults(m_environment.defaults ? *m_environment.defaults : UserDefaults::standard())
{
    ScannerManager &manager = m_environment.manager ? *m_environment.manager : ScannerManager::shared();
    m_model = new ScannerViewModel(manager, m_defaults, temporaryRootFor(m_environment.temporaryRoot), m_environment.scheduler, this);
    setObjectName(QStringLiteral("scannerWindow"));
    setWindowTitle(lc(QStringLiteral("scanner.v2.window.title")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_root = new ScannerRootView(*m_model, this);
    layout->addWidget(m_root);
    layout->setSizeConstraint(QLayout::SetNoConstraint); // only this controller sizes the window
    resize(kCompactContentSize);
    m_model->showAlert = [](const QString &message, const QString &informative) { mxShowAlert(message, informative); };
}

mxScannerV2WindowController::~mxScannerV2WindowController() = default;

void mxScannerV2WindowController::showWindow()
{
    QPointer<mxScannerV2WindowController> self(this);
    // The callbacks hold a QPointer, which turns null when the window is destroyed, so a late call
    // from the model ends quietly.
    m_model->onScanPages = [self](const QList<QByteArray> &pages, ScanDestination destination) {
        if (!self || !self->delegate)
            return;
        // True means the delegate took the pages as a batch. Otherwise they are handed over one by
        // one, and the window and delegate are tested again before each page because handling the
        // one before may have removed them.
        if (self->delegate->handleScannedPages(pages, destination))
            return;
        for (const QByteArray &page : pages)
            if (self && self->delegate)
                self->delegate->handleScanData(page);
    };
    m_model->canAppendToCurrentDocument = [self] {
        // No window, no delegate or no answer from the delegate all count as no.
        return self && self->delegate && self->delegate->scannerCanAppendToCurrentDocument().value_or(false);
    };
    m_model->scanSnapHelpURL = [self]() -> std::optional<QUrl> {
        return self && self->delegate ? self->delegate->scanSnapHelpURL() : std::nullopt;
    };
    m_model->companionAppURL = [self]() -> std::optional<QUrl> {
        return self && self->delegate ? self->delegate->scannerCompanionAppURL() : std::nullopt;
    };
    m_model->onDetailsExpandedChange = [self](bool expanded) {
        if (self)
            self->applyMode(expanded);
    };
    // Only a hidden window activates the model, so calling this on a visible window does not
    // activate it twice without the deactivate() in closeEvent().
    if (!isVisible())
        m_model->activate();
    applyMode(m_model->detailsExpanded());
    // Runs after applyMode(), which sets both m_isExpanded and the size used for centring. A
    // stored frame keeps its own position.
    if (!m_didInitialShow) {
        m_didInitialShow = true;
        const char *key = m_isExpanded ? kScannerV2ExpandedFrameKey : kScannerV2CompactFrameKey;
        if (!storedRect(m_defaults, QString::fromLatin1(key)))
            if (QScreen *screen = QGuiApplication::primaryScreen())
                move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void mxScannerV2WindowController::applyMode(bool expanded)
{
    // Must run before m_isExpanded changes, because saveFrame() picks the key from it. The first
    // call has no earlier mode whose frame is worth saving.
    if (m_didApplyInitialMode && expanded != m_isExpanded)
        saveFrame();
    m_isExpanded = expanded;
    const QSize minimum = expanded ? kExpandedMinContentSize : kCompactContentSize;
    setMinimumSize(minimum);
    // In compact mode the maximum equals the minimum, which fixes the size.
    setMaximumSize(expanded ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : kCompactContentSize);
    const std::optional<QRectF> stored =
        storedRect(m_defaults, QString::fromLatin1(expanded ? kScannerV2ExpandedFrameKey : kScannerV2CompactFrameKey));
    // Width of the window decoration on each side. With the frame at (100, 100) and the content at
    // (101, 130), left is 1 and top is 30.
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    QRect target;
    if (!stored) {
        // The top-left corner stays where it is.
        const QSize content = expanded ? kDefaultExpandedContentSize : kCompactContentSize;
        target = QRect(frameGeometry().topLeft(), content.grownBy(frame));
    } else {
        target = fittedToScreen(stored->toRect());
    }
    // Stored frames include the decoration, so the minimum must too: content of 400 by 300 with
    // margins 1, 30, 1 and 1 needs a frame of 402 by 331. Compact mode takes exactly this size,
    // whatever was stored.
    const QSize smallest = minimum.grownBy(frame);
    target.setSize(target.size().expandedTo(smallest));
    if (!expanded)
        target.setSize(smallest);
    // Place the frame: Qt takes the position of the frame and the size of the content.
    move(target.topLeft());
    resize(target.size().shrunkBy(frame));
    m_didApplyInitialMode = true;
}

QRect mxScannerV2WindowController::fittedToScreen(const QRect &frame) const
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return frame;
    const QRect visible = screen->availableGeometry();
    // Moves without resizing. On a range of 0 to 1920, a width of 800 at 1500 gives min(1120,
    // 1500) = 1120. A width of 2500 gives 0, so a frame that is too large keeps its left or top
    // edge visible.
    const auto fit = [](int origin, int size, int low, int high) { return std::min(std::max(low, high - size), std::max(origin, low)); };
    QRect fitted = frame;
    fitted.moveTo(fit(frame.x(), frame.width(), visible.left(), visible.left() + visible.width()),
                  fit(frame.y(), frame.height(), visible.top(), visible.top() + visible.height()));
    return fitted;
}

void mxScannerV2WindowController::saveFrame()
{
    const QRect frame = frameGeometry();
    m_defaults.setValue(QString::fromLatin1(m_isExpanded ? kScannerV2ExpandedFrameKey : kScannerV2CompactFrameKey),
                        QVariantList{frame.x(), frame.y(), frame.width(), frame.height()});
}

void mxScannerV2WindowController::closeEvent(QCloseEvent *event)
{
    if (m_model->isBusy()) {
        // A confirmation given by the environment replaces the dialog. Refusing leaves the window
        // open and the scan running.
        const bool ok = m_environment.confirmClosingWhileBusy
                            ? m_environment.confirmClosingWhileBusy()
                            : mxConfirm(lc(QStringLiteral("scanner.busy.title")), lc(QStringLiteral("scanner.busy.message")));
        if (!ok) {
            event->ignore();
            return;
        }
        m_model->cancel();
    }
    // A window closed before any mode was applied has no frame worth storing.
    if (m_didApplyInitialMode)
        saveFrame();
    m_model->deactivate();
    event->accept();
}

} // namespace kelvara
