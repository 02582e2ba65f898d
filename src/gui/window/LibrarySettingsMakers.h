#pragma once

#include "gui/ui/MxViewController.h"

#include <functional>

namespace kelvara {

// Where the destination gets the controller of the sidebar's "Library
// Settings" node: the settings screens register a maker when they are built
// into the program; without one the node gets a stand-in that shows the
// title and the library's name. The maker lives for the process. Main
// thread only.
class LibrarySettingsMakers
{
public:
    using Maker = std::function<MxViewControllerBase *()>;

    static void setMaker(Maker maker);
    // A new controller, owned by the caller.
    static MxViewControllerBase *make();
};

// The stand-in pane of the "Library Settings" node.
class LibrarySettingsStandInController : public MxViewController
{
    Q_OBJECT

public:
    using MxViewController::MxViewController;

protected:
    QWidget *loadView() override;
};

} // namespace kelvara
