#pragma once

#include "core/scanner/ScanScheduler.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace kelvara {

class ScannerManager;
class ScannerRootView;
class ScannerViewModel;
class UserDefaults;
class mxScannerDelegate;

// The scanner window: ScannerRootView over its ScannerViewModel, compact
// (500 × 310, fixed) or expanded (at least 760 × 520, 900 × 640 at first),
// as the model's `detailsExpanded` says. Each mode remembers its window
// frame ("ScannerV2CompactFrame", "ScannerV2ExpandedFrame": x, y, width,
// height of the outer frame, top-left origin), saved when the window leaves
// the mode and when it closes. Closing while a scan runs asks first; "OK"
// cancels the scan. Finished pages go to the delegate: all at once when it
// takes them so, else one by one; without a delegate they are dropped.
//
// Made by the application delegate on first use and kept for the run.
// Main thread only.
class mxScannerV2WindowController : public QWidget
{
    Q_OBJECT

public:
    struct Environment
    {
        ScannerManager *manager = nullptr; // the shared one when null
        UserDefaults *defaults = nullptr;  // the standard ones when null
        QString temporaryRoot;             // the process's private folder when empty
        std::shared_ptr<ScanScheduler> scheduler = ScanScheduler::standard();
        // Asks the busy question; true for "OK". The modal alert when unset.
        std::function<bool()> confirmClosingWhileBusy;
    };

    static constexpr QSize kCompactContentSize{500, 310};
    static constexpr QSize kExpandedMinContentSize{760, 520};
    static constexpr QSize kDefaultExpandedContentSize{900, 640};

    mxScannerV2WindowController();
    explicit mxScannerV2WindowController(Environment environment);
    ~mxScannerV2WindowController() override;

    // The owner; not owned (the application delegate outlives the window).
    mxScannerDelegate *delegate = nullptr;

    ScannerViewModel &model() { return *m_model; }
    ScannerRootView &rootView() { return *m_root; }
    bool isExpanded() const { return m_isExpanded; }

    // Shows the window (activating the model when it was hidden) in the
    // model's mode; the first time, centred unless a frame is stored.
    void showWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applyMode(bool expanded);
    void saveFrame();
    QRect fittedToScreen(const QRect &frame) const;

    Environment m_environment;
    UserDefaults &m_defaults;
    ScannerViewModel *m_model = nullptr;
    ScannerRootView *m_root = nullptr;
    bool m_isExpanded = false;
    bool m_didApplyInitialMode = false;
    bool m_didInitialShow = false;
};

} // namespace kelvara
