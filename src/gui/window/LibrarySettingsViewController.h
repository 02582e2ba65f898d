#pragma once

#include "gui/ui/MxViewController.h"

namespace kelvara {

// The pane of the sidebar's "Library Settings" node. Until the settings
// screens exist it shows the title and the library's name.
//
// Main thread only.
class LibrarySettingsViewController : public MxViewController
{
    Q_OBJECT

public:
    using MxViewController::MxViewController;

protected:
    QWidget *loadView() override;
};

} // namespace kelvara
