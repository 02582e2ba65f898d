#pragma once

#include "gui/ui/MxViewControllerBase.h"

#include <QString>

#include <optional>

namespace kelvara {

// The life cycle of an MxViewController.
enum class MxViewState : int {
    initial = 0,
    loaded = 1,
    visible = 2,
    hidden = 3,
    invalidated = 4,
};

// "initial", "loaded", "visible", "hidden", "invalidated".
QString viewStateText(MxViewState state);
// The state of that number; none outside 0 to 4.
std::optional<MxViewState> viewStateFromInt(int value);

// A view controller of a pane that comes and goes (the document list, the
// filter bar, the detail pane, the inspector, the sidebar, settings panes).
// Its screen starts observers, bindings and timers when it becomes visible
// (setupViewVisible()), stops them when that ends (cleanupViewVisible()), and
// does its one-time set-up once (setupViewController()).
//
// State machine (viewState(); the appearance calls come from the view's
// show and hide events, see MxViewControllerBase):
//
//   call               state before              action                         after
//   viewWillAppear     initial                   setupViewController            loaded
//   viewDidAppear      loaded, hidden            setupViewVisible               visible
//   viewDidAppear      initial                   warning "... unexpected state" initial
//   viewWillDisappear  visible                   cleanupViewVisible             hidden
//   invalidate         visible                   cleanupViewVisible             invalidated
//   invalidate         initial, loaded, hidden   -                              invalidated
//   destruction        visible                   warning, cleanupViewVisible    hidden
//   anything else                                -                              unchanged
//
// The state already reads `loaded` during setupViewController(), `visible`
// during setupViewVisible(), and still `visible` during
// cleanupViewVisible(). So: setupViewController() runs at most once and
// before the first setupViewVisible(); every setupViewVisible() is followed
// by exactly one cleanupViewVisible(); once invalidated no hook runs again.
// Owners call invalidate() before they drop a controller they may have
// shown. Make instances with makeController() so that destruction while
// visible reaches the subclass's cleanupViewVisible().
//
// Main thread only.
class MxViewController : public MxViewControllerBase
{
    Q_OBJECT

public:
    explicit MxViewController(QObject *parent = nullptr);
    ~MxViewController() override;

    MxViewState viewState() const { return m_viewState; }

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    // Ends the life cycle for good.
    virtual void invalidate();

protected:
    virtual void setupViewController() {}
    virtual void setupViewVisible() {}
    virtual void cleanupViewVisible() {}

    void endLifecycle() override;

private:
    MxViewState m_viewState = MxViewState::initial;
};

} // namespace kelvara
