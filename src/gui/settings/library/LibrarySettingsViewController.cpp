/*
 * Connects the settings screen to the rest of the program. Requests from the notification center
 * and direct calls both end in selectTab(), which loads the view before passing the tab on.
 * Changes of the activity log reach the screen's mark by a direct connection, and the mark is read
 * again each time the view is about to appear.
 */
#include "gui/settings/library/LibrarySettingsViewController.h"

#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "gui/settings/library/LibrarySettingsView.h"

namespace kelvara {

LibrarySettingsViewController::LibrarySettingsViewController(QObject *parent) : MxViewController(parent)
{
    m_tabRequests = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldSelectLibrarySettingsTab), nullptr, NotificationCenter::Delivery::Main,
        [this](const Notification &notification) {
            // A request without a "tab" entry reads as an empty text; like an unknown name it
            // matches no tab, and the selection stays.
            if (const std::optional<LibrarySettingsTab> tab =
                    librarySettingsTabFromRawValue(notification.userInfo.value(QStringLiteral("tab")).toString()))
                selectTab(*tab);
        });
}

LibrarySettingsViewController::~LibrarySettingsViewController()
{
    // The observer's lambda holds a plain pointer to this controller, so it must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(m_tabRequests);
}

QWidget *LibrarySettingsViewController::loadView()
{
    const std::shared_ptr<Library> owner = library();
    // Here m_settingsView stays null, which the other methods test before they use it.
    if (!owner)
        return new QWidget;
    m_settingsView = new LibrarySettingsView(owner);
    if (const std::shared_ptr<UserLogStore> &activity = owner->userLog())
        connect(activity.get(), &UserLogStore::changed, m_settingsView.data(), &LibrarySettingsView::refreshLogMark);
    return m_settingsView;
}

LibrarySettingsView *LibrarySettingsViewController::settingsView() const
{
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
