#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QMenuBar;

namespace kelvara {

// The application's menus, as one table of items that each name their
// action by its selector ("doShowHelp:"). A window's menu bar is filled from
// the table with the actions the delegate offers; an item whose action is
// not offered is left out. Each QAction's object name is its selector.
//
// The items of the crash reporter's tests ("doCrash:", "doError:") and of the
// store review ("doWriteAppStoreReview:") are in the menu but never visible
// (hideHiddenItems()).
//
// File ▸ Open Recent lists the recent libraries, read again each time the
// menu opens: one item per library ("openRecentDocument:", the URL as its
// data), then "Clear Menu" ("clearRecentDocuments:", disabled when the list
// is empty). The submenu's own item is named kOpenRecentMenu.
//
// Main thread only.
namespace ApplicationMenu {

using Actions = QHash<QString, std::function<void()>>;

inline constexpr char kOpenRecentMenu[] = "openRecentMenu";
inline constexpr char kOpenRecentDocument[] = "openRecentDocument:";
inline constexpr char kClearRecentDocuments[] = "clearRecentDocuments:";

struct RecentLibraries
{
    // The libraries to offer, most recent first.
    std::function<QList<QUrl>()> libraries;
    std::function<void(const QUrl &url)> open;
    std::function<void()> clear;
};

// Fills `menuBar` (emptied first) and hides the hidden items. Open Recent is
// left out when `recent` has no hooks.
void fill(QMenuBar *menuBar, const Actions &actions, const RecentLibraries &recent = {});

// Searches the menus depth first for the first item of each of the three
// hidden actions and hides it.
void hideHiddenItems(QMenuBar *menuBar);

} // namespace ApplicationMenu

} // namespace kelvara
