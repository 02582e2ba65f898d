#pragma once

#include "gui/ui/CommandTarget.h"

#include <QHash>
#include <QObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QMenuBar;

namespace kelvara {

// The application's menus, as one table of items that each name their
// command (Command::ShowHelp); titles and shortcuts are the commands'. A
// window's menu bar is filled from the table with the actions the delegate
// offers; an item whose action is not offered is left out. Each QAction's
// object name is its command's selector ("doShowHelp:").
//
// Items send their command through the command router (CommandRouter) in
// the menu bar's window, the delegate's actions (a CommandTable) asked
// last; each menu validates its items through the router when it is about
// to show. A library window's menu bar (MenuScope::libraryWindow) also has
// the commands of the window and its views, which are always in the menu
// and enabled only while some target in the window answers them.
//
// The items of the crash reporter's tests (Command::Crash, Command::Error)
// and of the store review (Command::WriteAppStoreReview) are in the menu but
// never visible
// (hideHiddenItems()).
//
// File ▸ Open Recent lists the recent libraries, read again each time the
// menu opens: one item per library (Command::OpenRecentDocument, the URL as
// its data), then "Clear Menu" (Command::ClearRecentDocuments, disabled when the list
// is empty). The submenu's own item is named kOpenRecentMenu.
//
// View holds the document view's mode (Command::UpdateViewMode, tag 0 the list,
// 1 the table; the tag is each item's data, and the mode shown carries the
// check mark) and the submenu Sort By (kSortMenu) with the list's sort keys
// and directions (Command::SortByDate ... Command::SortDescending), which the shown
// list answers and marks.
//
// Main thread only.
namespace ApplicationMenu {

using Actions = QHash<Command, std::function<void()>>;

inline constexpr char kOpenRecentMenu[] = "openRecentMenu";
inline constexpr char kSortMenu[] = "sortMenu";

struct RecentLibraries
{
    // The libraries to offer, most recent first.
    std::function<QList<QUrl>()> libraries;
    std::function<void(const QUrl &url)> open;
    std::function<void()> clear;
};

// The delegate's actions and Open Recent's as a command target: it answers
// the commands of `actions` that have a function, Command::OpenRecentDocument
// (the URL as argument) and Command::ClearRecentDocuments (enabled while the
// list holds a library) when `recent` has its hooks.
class CommandTable : public QObject, public CommandTarget
{
    Q_OBJECT

public:
    CommandTable(Actions actions, RecentLibraries recent, QObject *parent = nullptr);

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

private:
    bool hasRecent() const { return m_recent.libraries && m_recent.open && m_recent.clear; }

    Actions m_actions;
    RecentLibraries m_recent;
};

enum class MenuScope {
    // The menus of the application alone (the first-launch window).
    application,
    // Those and the commands of a library window and its views.
    libraryWindow,
};

// Fills `menuBar` (emptied first) and hides the hidden items. Open Recent is
// left out when `recent` has no hooks.
void fill(QMenuBar *menuBar, const Actions &actions, const RecentLibraries &recent = {},
          MenuScope scope = MenuScope::application);

// Searches the menus depth first for the first item of each of the three
// hidden actions and hides it.
void hideHiddenItems(QMenuBar *menuBar);

// Gives a window without the application's menus (the settings window) the
// Quit command's shortcut, answered by `actions`' Quit while the window is
// active.
void addQuitShortcut(QWidget *window, const Actions &actions);

} // namespace ApplicationMenu

} // namespace kelvara
