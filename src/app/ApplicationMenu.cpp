/*
 * Fills a menu bar from constant tables and passes on what the user chooses there. fill() replaces
 * the bar's CommandTable, then walks kMenus and adds the items that the scope and the table allow.
 * Each command item carries its command's selector as object name and an optional argument as
 * data. When triggered, sendFromMenuBar() turns the name back into a command and gives it to
 * CommandRouter together with the table, which runs the application's own actions. The object
 * names are therefore essential: hiding items also relies on them.
 */
#include "app/ApplicationMenu.h"

#include "app/MenuBarKeys.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "gui/window/CommandRouter.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

namespace kelvara {
namespace ApplicationMenu {
namespace {

// What an Item stands for. The two submenu kinds are built by branches of their own in fill(); a
// kind without such a branch would end in addItem() and be treated as a plain command.
enum class Slot {
    command,
    separator,
    // File ▸ Open Recent, filled each time it opens.
    openRecent,
    // View ▸ Sort By.
    sortBy,
};

// The tables fill this by position, so the order of the fields matters: {Command::UpdateViewMode,
// true, 1, "As Table"} sets command, window, tag and title, and slot keeps its default. Entries
// that skip fields name them instead.
struct Item
{
    Command command = {};
    // A command of the library window and its views: only in a library
    // window's menus, and there whoever answers it.
    bool window = false;
    // The item's tag, handed to its command as argument (-1: none).
    int tag = -1;
    // The item's own title (an interface text) where items of one command
    // differ by their tag; else the command's.
    const char *title = nullptr;
    Slot slot = Slot::command;
};

constexpr Item kSeparator{.slot = Slot::separator};

// `items` does not own its elements. That suits a constant table written with nested braces, whose
// arrays live as long as the table, but not a Menu put together at run time. The title is the
// untranslated text; fill() localizes it.
struct Menu
{
    const char *title;
    std::initializer_list<Item> items;
};

// The order here is the order on screen. Separators may stand between groups that can be missing,
// because fill() drops those that would come first, last or doubled. An item without the window
// flag appears only if the CommandTable answers its command.
const Menu kMenus[] = {
    {"Kelvara",
     {
         {Command::ShowAboutWindow},
         kSeparator,
         {Command::ShowAppSettings},
         kSeparator,
         {Command::CheckForUpdates},
         {Command::CheckForBetaUpdates},
         kSeparator,
         {Command::Quit},
     }},
    {"File",
     {
         {Command::CreateNewDocument},
         {Command::CreateNewDocumentFolder},
         {Command::GenerateFakeData},
         {Command::GenerateFakeDataFolder},
         kSeparator,
         {Command::OpenDocument},
         {.slot = Slot::openRecent},
         {Command::OpenDefaultDocument},
         kSeparator,
         {Command::SaveDocument, true},
         {Command::SaveCopyTo},
         {Command::SaveCopyToFolder},
         kSeparator,
         {Command::NewEntry, true},
         {Command::Import, true},
         {Command::ImportFromScanner},
         {Command::ImportFromScannerWithFileMode},
         {Command::Export, true},
         {Command::Report, true},
         {Command::Tax, true},
         {Command::PrintDocument, true},
         kSeparator,
         {Command::OpenService},
     }},
    {"Edit",
     {
         {Command::Undo, true},
         {Command::Redo, true},
         kSeparator,
         {Command::Copy, true},
         {Command::Paste, true},
         kSeparator,
         {Command::ShowSearch, true},
         {Command::ShowSearchUsingClipboard, true},
     }},
    {"View",
     {
         {Command::ToggleToolbarShown, true},
         kSeparator,
         {Command::UpdateViewMode, true, 0, "As List"},
         {Command::UpdateViewMode, true, 1, "As Table"},
         kSeparator,
         {.window = true, .slot = Slot::sortBy},
     }},
    {"Help",
     {
         {Command::ShowHelp},
         {Command::ShowRevisionHelp},
         {Command::ShowVideos},
         {Command::ShowNewsletter},
         {Command::ShowIOSApp},
         kSeparator,
         {Command::ShowTwitter},
         {Command::ShowMastodon},
         {Command::ShowFacebook},
         kSeparator,
         {Command::ShowBillvane},
         {Command::ShowFlatpage},
         {Command::WriteAppStoreReview},
         kSeparator,
         {Command::ShowSupportForm},
         {Command::OpenLogFile},
         {Command::Error},
         {Command::Crash},
     }},
};

// View ▸ Sort By: the list's sort key, then its direction.
const Item kSortItems[] = {
    {Command::SortByDate},
    {Command::SortByPaymentDate},
    {Command::SortByGross},
    {Command::SortByCurrency},
    {Command::SortByProvider},
    {Command::SortByCategory},
    {Command::SortByUpdated},
    kSeparator,
    {Command::SortAscending},
    {Command::SortDescending},
};

// Their items are built like the others and then made invisible, so they keep their place, name
// and connection in the bar.
const Command kHiddenCommands[] = {Command::Crash, Command::Error, Command::WriteAppStoreReview};

// The item's own title wins: the two UpdateViewMode items read "As List" and "As Table", where the
// command's title would label both alike.
QString titleOf(const Item &item)
{
    return localize(QString::fromUtf8(item.title ? item.title : commandInfo(item.command).title));
}

QKeySequence shortcutOf(Command command)
{
    QKeySequence::StandardKey key = QKeySequence::UnknownKey;
    switch (commandInfo(command).shortcut) {
    case StandardShortcut::none:
        return QKeySequence();
    case StandardShortcut::importFiles:
        return QKeySequence(Qt::CTRL | Qt::Key_I);
    case StandardShortcut::preferences:
        key = QKeySequence::Preferences;
        break;
    case StandardShortcut::quit:
        key = QKeySequence::Quit;
        break;
    case StandardShortcut::newDocument:
        key = QKeySequence::New;
        break;
    case StandardShortcut::open:
        key = QKeySequence::Open;
        break;
    case StandardShortcut::save:
        key = QKeySequence::Save;
        break;
    case StandardShortcut::print:
        key = QKeySequence::Print;
        break;
    case StandardShortcut::undo:
        key = QKeySequence::Undo;
        break;
    case StandardShortcut::redo:
        key = QKeySequence::Redo;
        break;
    case StandardShortcut::copy:
        key = QKeySequence::Copy;
        break;
    case StandardShortcut::paste:
        key = QKeySequence::Paste;
        break;
    case StandardShortcut::find:
        key = QKeySequence::Find;
        break;
    case StandardShortcut::help:
        key = QKeySequence::HelpContents;
        break;
    }
    if (key == QKeySequence::Preferences && QKeySequence::keyBindings(key).isEmpty())
        return QKeySequence(Qt::CTRL | Qt::Key_Comma); // the desktop defines none
    if (key == QKeySequence::Quit && QKeySequence::keyBindings(key).isEmpty())
        return QKeySequence(Qt::CTRL | Qt::Key_Q); // nor this, on some platforms
    return QKeySequence(key);
}

// Searches depth first: an action, then its whole submenu, then the next action. A submenu's own
// action can be found by name too. Null when nothing matches.
QAction *findFirst(const QList<QAction *> &actions, const QString &selector)
{
    for (QAction *action : actions) {
        if (action->objectName() == selector)
            return action;
        if (QMenu *submenu = action->menu()) {
            if (QAction *found = findFirst(submenu->actions(), selector))
                return found;
        }
    }
    return nullptr;
}

// An entry's title: the library's folder name without its package
// extension; the parent folder follows when two entries share a name.
QStringList entryTitles(const QList<QUrl> &libraries)
{
    // Two passes, since a shared name shows only once all names are known.
    // "/a/Work/Books.kelvara-space" and "/a/Home/Books.kelvara-space" both give "Books" and become
    // "Books — Work" and "Books — Home"; a lone "Tax" stays "Tax".
    QStringList names;
    for (const QUrl &url : libraries) {
        QString name = QFileInfo(url.toLocalFile()).fileName();
        // sizeof counts the literal's closing zero: 15 for this extension, so 14 characters are
        // cut.
        if (name.endsWith(QLatin1String(".kelvara-space")))
            name.chop(qsizetype(sizeof(".kelvara-space") - 1));
        names.append(name);
    }
    QStringList titles;
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        // The count includes the entry itself, so 1 means the name is unique.
        if (names.count(names.at(i)) < 2) {
            titles.append(names.at(i));
            continue;
        }
        // The inner path() drops the library's own folder and fileName() takes the last part of
        // the rest: "/a/Work/Books.kelvara-space" gives "/a/Work", then "Work". Entries that share
        // this name as well keep equal titles and differ in their tooltips.
        const QString parent = QFileInfo(QFileInfo(libraries.at(i).toLocalFile()).path()).fileName();
        titles.append(names.at(i) + QStringLiteral(" \u2014 ") + parent);
    }
    return titles;
}

// The menu bar's own table is held weakly: filling the bar again replaces it.
using TableRef = QPointer<QObject>;

void sendFromMenuBar(QMenuBar *menuBar, const TableRef &table, QAction *action)
{
    // Command and argument are read from the action when it is triggered, so its object name must
    // be a selector that commandFromSelector() knows; otherwise nothing is sent. An action without
    // data sends an invalid QVariant.
    const std::optional<Command> command = commandFromSelector(action->objectName());
    if (table && command) // else the item belongs to an earlier filling of the bar
        CommandRouter::send(*command, action->data(), menuBar->window(), table);
}

void fillRecentMenu(QMenuBar *menuBar, const TableRef &table, QMenu *menu, const RecentLibraries &recent)
{
    // Clearing deletes the earlier entries, and their connections go with them because each entry
    // is its own connection's context. The list is then read afresh, and titles and libraries run
    // in step by index.
    menu->clear();
    const QList<QUrl> libraries = recent.libraries();
    const QStringList titles = entryTitles(libraries);
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        QAction *entry = menu->addAction(titles.at(i));
        entry->setObjectName(selectorOf(Command::OpenRecentDocument));
        // Comes back as the argument of performCommand(), which opens this URL; the title is for
        // display only.
        entry->setData(libraries.at(i));
        entry->setToolTip(QDir::toNativeSeparators(libraries.at(i).toLocalFile()));
        QObject::connect(entry, &QAction::triggered, entry, [menuBar, table, entry] { sendFromMenuBar(menuBar, table, entry); });
    }
    if (!libraries.isEmpty())
        menu->addSeparator();
    // The clear item is there even without libraries, but disabled; an empty list thus gives this
    // one grey entry and no separator above it.
    QAction *clear = menu->addAction(localize(QString::fromUtf8(commandInfo(Command::ClearRecentDocuments).title)));
    clear->setObjectName(selectorOf(Command::ClearRecentDocuments));
    clear->setEnabled(!libraries.isEmpty());
    QObject::connect(clear, &QAction::triggered, clear, [menuBar, table, clear] { sendFromMenuBar(menuBar, table, clear); });
}

// The object name by which a later fill() finds the table of the one before.
const char kCommandTableName[] = "kelvaraMenuCommands";

QAction *addItem(QMenuBar *menuBar, const TableRef &table, QMenu *menu, const Item &item)
{
    QAction *action = menu->addAction(titleOf(item));
    action->setObjectName(selectorOf(item.command));
    if (const QKeySequence shortcut = shortcutOf(item.command); !shortcut.isEmpty())
        action->setShortcut(shortcut);
    // Tag 0 is a real argument ("As List"), so only negative tags count as none.
    if (item.tag >= 0)
        action->setData(item.tag);
    QObject::connect(action, &QAction::triggered, action,
                     [menuBar, table, action] { sendFromMenuBar(menuBar, table, action); });
    return action;
}

} // namespace

CommandTable::CommandTable(Actions actions, RecentLibraries recent, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_recent(std::move(recent))
{
}

// An action that is listed but holds an empty function counts as unanswered, so fill() leaves its
// item out just as if it were not listed.
bool CommandTable::answersCommand(Command command) const
{
    switch (command) {
    case Command::OpenRecentDocument:
    case Command::ClearRecentDocuments:
        return hasRecent();
    default: {
        const auto action = m_actions.constFind(command);
        return action != m_actions.cend() && action.value();
    }
    }
}

// Changes the state only for the clear command and leaves it as the caller set it for others. The
// list function is called unchecked here; an empty std::function would throw.
void CommandTable::validateCommand(Command command, CommandState &state) const
{
    if (command == Command::ClearRecentDocuments)
        state.enabled = !m_recent.libraries().isEmpty();
}

void CommandTable::performCommand(Command command, const QVariant &argument)
{
    switch (command) {
    case Command::OpenRecentDocument:
        m_recent.open(argument.toUrl());
        break;
    case Command::ClearRecentDocuments:
        m_recent.clear();
        break;
    default:
        // value() returns a copy, so the function being run outlasts this table if the action
        // fills the menu bar again and thereby deletes it. A command without an action gives an
        // empty function and nothing happens.
        if (const std::function<void()> action = m_actions.value(command))
            action();
        break;
    }
}

// Gives a window the quit key through an action of its own, without needing a menu item. Does
// nothing if no quit action is supplied. Call it once per window: Qt treats two active actions
// with the same shortcut as ambiguous and triggers neither.
void addQuitShortcut(QWidget *window, const Actions &actions)
{
    const std::function<void()> quit = actions.value(Command::Quit);
    if (!quit)
        return;
    auto *action = new QAction(titleOf({Command::Quit}), window);
    action->setObjectName(selectorOf(Command::Quit));
    action->setShortcut(shortcutOf(Command::Quit));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, quit);
    // Being the action's parent is not enough: Qt listens for a shortcut only once the action has
    // been added to a widget.
    window->addAction(action);
}

// May be called again on the same bar, for instance with other actions or another scope; the bar
// is then rebuilt from the start. The scope decides about window items, the new table about the
// application's own.
void fill(QMenuBar *menuBar, const Actions &actions, const RecentLibraries &recent, MenuScope scope)
{
    menuBar->clear();
    // Deleted at once rather than later, so that weak references held by items of the earlier
    // filling are already null if one of them still fires. On a first filling nothing is found,
    // and deleting null does nothing.
    delete menuBar->findChild<CommandTable *>(QLatin1String(kCommandTableName), Qt::FindDirectChildrenOnly);
    auto *ownTable = new CommandTable(actions, recent, menuBar);
    ownTable->setObjectName(QLatin1String(kCommandTableName));
    const TableRef table = ownTable;
    for (const Menu &menu : kMenus) {
        // Looks at the scope only, not at the table. Edit and View consist entirely of window
        // items, so they are missing outside a library window.
        const bool hasItems = std::any_of(menu.items.begin(), menu.items.end(), [scope](const Item &item) {
            return item.slot != Slot::separator && (!item.window || scope == MenuScope::libraryWindow);
        });
        if (!hasItems)
            continue;
        QMenu *submenu = menuBar->addMenu(localize(QString::fromUtf8(menu.title)));
        // `menuWillOpen:`; continuity content from nearby devices does not exist here.
        QObject::connect(submenu, &QMenu::aboutToShow, submenu, [] { log.debug(QStringLiteral("Menu will open")); });
        QObject::connect(submenu, &QMenu::hovered, submenu,
                         [](QAction *item) { log.debug(QStringLiteral("Menu item active: ") + item->text()); });
        CommandRouter::validateOnShow(submenu, table);
        bool separatorPending = false;
        for (const Item &item : menu.items) {
            if (item.slot == Slot::separator) {
                // A separator is only remembered here and drawn before the next item that is
                // really added. If both update items are left out, the two separators around them
                // become one line between settings and quit. In a menu that is still empty it is
                // forgotten.
                separatorPending = !submenu->isEmpty();
                continue;
            }
            if (item.slot == Slot::openRecent) {
                // All three functions are needed, as the submenu lists, opens and clears. When it
                // is skipped a pending separator stays pending and goes to the next item added.
                if (!recent.libraries || !recent.open || !recent.clear)
                    continue;
                if (separatorPending)
                    submenu->addSeparator();
                separatorPending = false;
                QMenu *recentMenu = submenu->addMenu(localize(QStringLiteral("Open Recent")));
                recentMenu->menuAction()->setObjectName(QString::fromLatin1(kOpenRecentMenu));
                fillRecentMenu(menuBar, table, recentMenu, recent);
                // Filled above already and again at each opening, so changes to the list show up.
                // The lambda holds its own copy of `recent` and does not depend on the caller's
                // object.
                QObject::connect(recentMenu, &QMenu::aboutToShow, recentMenu, [menuBar, table, recentMenu, recent] {
                    fillRecentMenu(menuBar, table, recentMenu, recent);
                });
                CommandRouter::validateOnShow(recentMenu, table);
                continue;
            }
            // Window items depend on the scope alone: SaveDocument appears in a library window
            // even if the table has no action for it. Quit has no window flag and appears in
            // either scope, but only with an action.
            if (item.window ? scope != MenuScope::libraryWindow
                            : item.slot == Slot::command && !ownTable->answersCommand(item.command))
                continue;
            if (separatorPending)
                submenu->addSeparator();
            separatorPending = false;
            if (item.slot == Slot::sortBy) {
                QMenu *sortMenu = submenu->addMenu(localize(QStringLiteral("Sort By")));
                sortMenu->menuAction()->setObjectName(QString::fromLatin1(kSortMenu));
                // Added without the test above: these are window commands though their entries
                // lack the flag, and the submenu's own entry has already passed the scope test.
                for (const Item &sortItem : kSortItems) {
                    if (sortItem.slot == Slot::separator)
                        sortMenu->addSeparator();
                    else
                        addItem(menuBar, table, sortMenu, sortItem);
                }
                CommandRouter::validateOnShow(sortMenu, table);
                continue;
            }
            addItem(menuBar, table, submenu, item);
        }
    }
    // Must come after the loop, since it searches the finished bar by name.
    hideHiddenItems(menuBar);
    // Looked for among the bar's direct children first, so filling the bar again does not add a
    // second one.
    if (!menuBar->findChild<MenuBarKeys *>(QString(), Qt::FindDirectChildrenOnly))
        new MenuBarKeys(menuBar);
}

// Commands that have no item in this bar are passed over. Only the first item found for each
// command is hidden, so a hidden command should stand in the tables once.
void hideHiddenItems(QMenuBar *menuBar)
{
    for (const Command command : kHiddenCommands) {
        if (QAction *action = findFirst(menuBar->actions(), selectorOf(command)))
            action->setVisible(false);
    }
}

} // namespace ApplicationMenu
} // namespace kelvara
