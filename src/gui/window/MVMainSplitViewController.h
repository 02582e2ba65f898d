#pragma once

#include "gui/window/MVMainViewController.h"

#include <optional>

namespace kelvara {

// `isLiquidGlassUI`: whether the library window takes the split-view layout.
// Decided once per process; this desktop has no such style, so false unless
// a test forces it (nothing: back to the decision).
bool isLiquidGlassUI();
void forceLiquidGlassUI(std::optional<bool> value);

// The library window's split-view layout: the sidebar pane ("sidebar-vc":
// tree, import progress, archive toggle, promotion) and the content pane
// ("content-vc": the destination the DestinationViewManager fills) side by
// side. The sidebar keeps between 200 and 400 pixels and never collapses, the
// content at least 400; the divider's place is kept in the user defaults
// under "MVMainViewController" and read back when the layout is made again.
//
// The panes' behaviour, registrations and commands (the sidebar's actions,
// forwarded by the layout) are the classic main view's.
//
// Main thread only.
class MVMainSplitViewController : public MVMainViewController
{
    Q_OBJECT

public:
    static constexpr int kSidebarMinimum = 200;
    static constexpr int kSidebarMaximum = 400;
    static constexpr int kContentMinimum = 400;

    explicit MVMainSplitViewController(const std::shared_ptr<Library> &library, QObject *parent = nullptr);
    ~MVMainSplitViewController() override;

    QWidget *sidebarPane() const;
    QWidget *contentPane() const;

protected:
    QWidget *loadView() override;

private:
    void saveDivider() const;
};

} // namespace kelvara
