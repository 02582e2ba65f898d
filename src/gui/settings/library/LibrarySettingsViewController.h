#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "gui/settings/library/LibrarySettingsTab.h"
#include "gui/ui/MxViewController.h"

#include <QPointer>

namespace kelvara {

class LibrarySettingsView;

// The pane of the sidebar's "Library Settings" node: the library settings
// screen of the controller's library (library()). Without a library the
// view is empty. A request to show a tab (mx_shouldSelectLibrarySettingsTab
// {"tab": raw value}, as the SEPA alert posts after selecting the node)
// selects it; the log tab's mark follows every change of the activity log.
// Main thread only.
class LibrarySettingsViewController : public MxViewController
{
    Q_OBJECT

public:
    explicit LibrarySettingsViewController(QObject *parent = nullptr);
    ~LibrarySettingsViewController() override;

    // The screen, once the view is loaded and when there was a library.
    LibrarySettingsView *settingsView() const;
    // Selects a tab of the screen (loading the view first).
    void selectTab(LibrarySettingsTab tab);
    // The log tab's warning mark follows the activity log.
    void refreshLogMark();

    void viewWillAppear() override;

protected:
    QWidget *loadView() override;

private:
    QPointer<LibrarySettingsView> m_settingsView;
    NotificationToken m_tabRequests;
};

} // namespace kelvara
