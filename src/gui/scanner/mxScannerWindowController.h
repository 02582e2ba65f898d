#pragma once

#include "gui/scanner/mxScannerViewController.h"

#include <QWidget>

#include <functional>

namespace kelvara {

class mxScannerDelegate;

// The older scanner dialog's window: mxScannerViewController, told when
// the window shows and when it closes. Closing while a scan runs asks
// first; "OK" cancels the scan, "Cancel" keeps the window open.
//
// Made by the application delegate when "UseLegacyScannerDialog" is on,
// on first use, and kept for the run. Main thread only.
class mxScannerWindowController : public QWidget
{
    Q_OBJECT

public:
    struct Environment
    {
        mxScannerViewController::Environment view;
        // Asks the busy question; true for "OK". The modal alert when unset.
        std::function<bool()> confirmClosingWhileBusy;
    };

    mxScannerWindowController();
    explicit mxScannerWindowController(Environment environment);
    ~mxScannerWindowController() override;

    // The owner the pages go to; not owned. Set once, after construction.
    void setScannerDelegate(mxScannerDelegate *delegate);

    mxScannerViewController &scanViewController() { return *m_scanViewController; }

    // Shows the window (the first time centred on the screen, no larger
    // than it); the view is told first when it was not on screen.
    void showWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_confirmClosingWhileBusy;
    mxScannerViewController *m_scanViewController = nullptr;
    bool m_placed = false;
};

} // namespace kelvara
