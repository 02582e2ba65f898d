#include "gui/settings/library/LibrarySettingsViewController.h"

#include "gui/settings/library/LibrarySettingsView.h"

namespace kelvara {

QWidget *LibrarySettingsViewController::loadView()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner)
        return new QWidget;
    m_settingsView = new LibrarySettingsView(owner);
    return m_settingsView;
}

void LibrarySettingsViewController::selectTab(LibrarySettingsTab tab)
{
    view();
    if (m_settingsView)
        m_settingsView->selectTab(tab);
}

void LibrarySettingsViewController::refreshLogMark()
{
    if (m_settingsView)
        m_settingsView->refreshLogMark();
}

void LibrarySettingsViewController::viewWillAppear()
{
    MxViewController::viewWillAppear();
    refreshLogMark();
}

} // namespace kelvara
