/*
 * Frames the scanner view in a top-level window and turns showing and closing into calls on it:
 * scannerWillAppear() before a hidden window is shown, scannerWillDisappear() once a close is
 * accepted. Closing only hides the window, so the same view goes through this pair again at the
 * next showing.
 */
#include "gui/scanner/mxScannerWindowController.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/AlertFunctions.h"
#include "gui/ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace kelvara {

mxScannerWindowController::mxScannerWindowController() : mxScannerWindowController(Environment{}) {}

mxScannerWindowController::mxScannerWindowController(Environment environment)
    : QWidget(nullptr, Qt::Window), m_confirmClosingWhileBusy(std::move(environment.confirmClosingWhileBusy))
{
    setObjectName(QStringLiteral("legacyScannerWindow"));
    setWindowTitle(lc(QStringLiteral("scanner.legacy.window.title")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scanViewController = new mxScannerViewController(std::move(environment.view), this);
    layout->addWidget(m_scanViewController);
    resize(720, 520);
}

mxScannerWindowController::~mxScannerWindowController() = default;

void mxScannerWindowController::setScannerDelegate(mxScannerDelegate *delegate)
{
    m_scanViewController->delegate = delegate;
}

void mxScannerWindowController::showWindow()
{
    if (!m_placed) {
        m_placed = true;
        placeNewWindow(*this);
    }
    // Must be tested before show(). A minimised or covered window still counts as visible, so
    // bringing it forward leaves the view's list and selection as they are.
    if (!isVisible())
        m_scanViewController->scannerWillAppear();
    show();
    raise();
    activateWindow();
}

void mxScannerWindowController::closeEvent(QCloseEvent *event)
{
    if (m_scanViewController->busy()) {
        const bool ok = m_confirmClosingWhileBusy
                            ? m_confirmClosingWhileBusy()
                            : mxConfirm(lc(QStringLiteral("scanner.busy.title")), lc(QStringLiteral("scanner.busy.message")));
        // Refusing keeps both the scan and the window; otherwise the scan is cancelled before the
        // scanners are let go.
        if (!ok) {
            event->ignore();
            return;
        }
        m_scanViewController->cancelScan();
    }
    event->accept();
    m_scanViewController->scannerWillDisappear();
}

} // namespace kelvara
