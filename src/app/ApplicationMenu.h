#pragma once

#include <QHash>
#include <QString>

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
// Main thread only.
namespace ApplicationMenu {

using Actions = QHash<QString, std::function<void()>>;

// Fills `menuBar` (emptied first) and hides the hidden items.
void fill(QMenuBar *menuBar, const Actions &actions);

// Searches the menus depth first for the first item of each of the three
// hidden actions and hides it.
void hideHiddenItems(QMenuBar *menuBar);

} // namespace ApplicationMenu

} // namespace kelvara
