#include "app/ApplicationMenu.h"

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
#include <string_view>

namespace kelvara {
namespace ApplicationMenu {
namespace {

struct Item
{
    const char *title; // an interface text: its own translation key
    const char *selector;
    QKeySequence::StandardKey shortcut = QKeySequence::UnknownKey;
    // A command of the library window and its views: only in a library
    // window's menus, and there whoever answers it.
    bool window = false;
    // The item's tag, handed to its command as argument (-1: none).
    int tag = -1;
};

struct Menu
{
    const char *title;
    std::initializer_list<Item> items;
};

// A null title separates groups.
const Menu kMenus[] = {
    {"Kelvara",
     {
         {"About Kelvara", "doShowAboutWindow:"},
         {nullptr, nullptr},
         {"Settings...", "doShowAppSettings:", QKeySequence::Preferences},
         {nullptr, nullptr},
         {"Check for Updates...", "checkForUpdates:"},
         {"Check for Beta Updates...", "checkForBetaUpdates:"},
         {nullptr, nullptr},
         {"Quit Kelvara", "doQuit:", QKeySequence::Quit},
     }},
    {"File",
     {
         {"New Library...", "doCreateNewDocument:", QKeySequence::New},
         {"New Library Folder...", "doCreateNewDocumentFolder:"},
         {"New Sample Library...", "doGenerateFakeData:"},
         {"New Sample Library Folder...", "doGenerateFakeDataFolder:"},
         {nullptr, nullptr},
         {"Open Library...", "doOpenDocument:", QKeySequence::Open},
         {"Open Recent", kOpenRecentMenu},
         {"Open Default Library", "doOpenDefaultDocument:"},
         {nullptr, nullptr},
         {"Save", "saveDocument:", QKeySequence::Save, true},
         {"Save a Copy...", "doSaveCopyTo:"},
         {"Save a Copy as Folder...", "doSaveCopyToFolder:"},
         {nullptr, nullptr},
         {"New Entry", "doNewEntry:", QKeySequence::UnknownKey, true},
         {"Import...", "doImport:", QKeySequence::UnknownKey, true},
         {"Scan...", "doImportFromScanner:"},
         {"Export...", "doExport:", QKeySequence::UnknownKey, true},
         {"Report...", "doReport:", QKeySequence::UnknownKey, true},
         {"Print...", "printDocument:", QKeySequence::Print, true},
         {nullptr, nullptr},
         {"Import Clipboard", "openService:"},
     }},
    {"Edit",
     {
         {"Undo", "undo:", QKeySequence::Undo, true},
         {"Redo", "redo:", QKeySequence::Redo, true},
         {nullptr, nullptr},
         {"Copy", "copy:", QKeySequence::Copy, true},
         {"Paste", "paste:", QKeySequence::Paste, true},
         {nullptr, nullptr},
         {"Find", "doShowSearch:", QKeySequence::Find, true},
         {"Search Using Clipboard", "doShowSearchUsingClipboard:", QKeySequence::UnknownKey, true},
     }},
    {"View",
     {
         {"Show Toolbar", "toggleToolbarShown:", QKeySequence::UnknownKey, true},
         {nullptr, nullptr},
         {"As List", "doUpdateViewMode:", QKeySequence::UnknownKey, true, 0},
         {"As Table", "doUpdateViewMode:", QKeySequence::UnknownKey, true, 1},
         {nullptr, nullptr},
         {"Sort By", kSortMenu, QKeySequence::UnknownKey, true},
     }},
    {"Help",
     {
         {"Kelvara Help", "doShowHelp:", QKeySequence::HelpContents},
         {"What's New", "doShowRevisionHelp:"},
         {"Videos", "doShowVideos:"},
         {"Newsletter", "doShowNewsletter:"},
         {"Kelvara for iPhone and iPad", "doShowIOSApp:"},
         {nullptr, nullptr},
         {"Bluesky", "doShowTwitter:"},
         {"Mastodon", "doShowMastodon:"},
         {"Facebook", "doShowFacebook:"},
         {nullptr, nullptr},
         {"Billvane", "doShowBillvane:"},
         {"Flatpage", "doShowFlatpage:"},
         {"Write a Review", "doWriteAppStoreReview:"},
         {nullptr, nullptr},
         {"Contact Support...", "doShowSupportForm:"},
         {"Open Log File", "doOpenLogFile:"},
         {"Test Error", "doError:"},
         {"Test Crash", "doCrash:"},
     }},
};

// View ▸ Sort By: the list's sort key, then its direction.
const Item kSortItems[] = {
    {"Date", "doSortByDate:"},
    {"Payment Date", "doSortByPaymentDate:"},
    {"Amount", "doSortByGross:"},
    {"Currency", "doSortByCurrency:"},
    {"Contact", "doSortByProvider:"},
    {"Category", "doSortByCategory:"},
    {"Last Modified", "doSortByUpdated:"},
    {nullptr, nullptr},
    {"Ascending", "doSortAscending:"},
    {"Descending", "doSortDescending:"},
};

const char *const kHiddenSelectors[] = {"doCrash:", "doError:", "doWriteAppStoreReview:"};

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
    QStringList names;
    for (const QUrl &url : libraries) {
        QString name = QFileInfo(url.toLocalFile()).fileName();
        if (name.endsWith(QLatin1String(".kelvara-space")))
            name.chop(qsizetype(sizeof(".kelvara-space") - 1));
        names.append(name);
    }
    QStringList titles;
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        if (names.count(names.at(i)) < 2) {
            titles.append(names.at(i));
            continue;
        }
        const QString parent = QFileInfo(QFileInfo(libraries.at(i).toLocalFile()).path()).fileName();
        titles.append(names.at(i) + QStringLiteral(" \u2014 ") + parent);
    }
    return titles;
}

// The menu bar's own table is held weakly: filling the bar again replaces it.
using TableRef = QPointer<QObject>;

void sendFromMenuBar(QMenuBar *menuBar, const TableRef &table, QAction *action)
{
    if (table) // else the item belongs to an earlier filling of the bar
        CommandRouter::send(action->objectName(), action->data(), menuBar->window(), table);
}

void fillRecentMenu(QMenuBar *menuBar, const TableRef &table, QMenu *menu, const RecentLibraries &recent)
{
    menu->clear();
    const QList<QUrl> libraries = recent.libraries();
    const QStringList titles = entryTitles(libraries);
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        QAction *entry = menu->addAction(titles.at(i));
        entry->setObjectName(QString::fromLatin1(kOpenRecentDocument));
        entry->setData(libraries.at(i));
        entry->setToolTip(QDir::toNativeSeparators(libraries.at(i).toLocalFile()));
        QObject::connect(entry, &QAction::triggered, entry, [menuBar, table, entry] { sendFromMenuBar(menuBar, table, entry); });
    }
    if (!libraries.isEmpty())
        menu->addSeparator();
    QAction *clear = menu->addAction(localize(QStringLiteral("Clear Menu")));
    clear->setObjectName(QString::fromLatin1(kClearRecentDocuments));
    clear->setEnabled(!libraries.isEmpty());
    QObject::connect(clear, &QAction::triggered, clear, [menuBar, table, clear] { sendFromMenuBar(menuBar, table, clear); });
}

const char kCommandTableName[] = "kelvaraMenuCommands";

QAction *addItem(QMenuBar *menuBar, const TableRef &table, QMenu *menu, const Item &item)
{
    QAction *action = menu->addAction(localize(QString::fromUtf8(item.title)));
    action->setObjectName(QString::fromUtf8(item.selector));
    if (item.shortcut == QKeySequence::Preferences && QKeySequence::keyBindings(item.shortcut).isEmpty())
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma)); // the desktop defines none
    else if (item.shortcut != QKeySequence::UnknownKey)
        action->setShortcut(item.shortcut);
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

bool CommandTable::answersCommand(const QString &selector) const
{
    if (selector == QLatin1String(kOpenRecentDocument) || selector == QLatin1String(kClearRecentDocuments))
        return hasRecent();
    const auto action = m_actions.constFind(selector);
    return action != m_actions.cend() && action.value();
}

void CommandTable::validateCommand(const QString &selector, CommandState &state) const
{
    if (selector == QLatin1String(kClearRecentDocuments))
        state.enabled = !m_recent.libraries().isEmpty();
}

void CommandTable::performCommand(const QString &selector, const QVariant &argument)
{
    if (selector == QLatin1String(kOpenRecentDocument)) {
        m_recent.open(argument.toUrl());
        return;
    }
    if (selector == QLatin1String(kClearRecentDocuments)) {
        m_recent.clear();
        return;
    }
    if (const std::function<void()> action = m_actions.value(selector))
        action();
}

void fill(QMenuBar *menuBar, const Actions &actions, const RecentLibraries &recent, MenuScope scope)
{
    menuBar->clear();
    delete menuBar->findChild<CommandTable *>(QLatin1String(kCommandTableName), Qt::FindDirectChildrenOnly);
    auto *ownTable = new CommandTable(actions, recent, menuBar);
    ownTable->setObjectName(QLatin1String(kCommandTableName));
    const TableRef table = ownTable;
    for (const Menu &menu : kMenus) {
        const bool hasItems = std::any_of(menu.items.begin(), menu.items.end(), [scope](const Item &item) {
            return item.title && (!item.window || scope == MenuScope::libraryWindow);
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
            if (!item.title) {
                separatorPending = !submenu->isEmpty();
                continue;
            }
            if (std::string_view(item.selector) == kOpenRecentMenu) {
                if (!recent.libraries || !recent.open || !recent.clear)
                    continue;
                if (separatorPending)
                    submenu->addSeparator();
                separatorPending = false;
                QMenu *recentMenu = submenu->addMenu(localize(QString::fromUtf8(item.title)));
                recentMenu->menuAction()->setObjectName(QString::fromLatin1(kOpenRecentMenu));
                fillRecentMenu(menuBar, table, recentMenu, recent);
                QObject::connect(recentMenu, &QMenu::aboutToShow, recentMenu, [menuBar, table, recentMenu, recent] {
                    fillRecentMenu(menuBar, table, recentMenu, recent);
                });
                CommandRouter::validateOnShow(recentMenu, table);
                continue;
            }
            if (item.window ? scope != MenuScope::libraryWindow
                            : !ownTable->answersCommand(QString::fromUtf8(item.selector)))
                continue;
            if (separatorPending)
                submenu->addSeparator();
            separatorPending = false;
            if (std::string_view(item.selector) == kSortMenu) {
                QMenu *sortMenu = submenu->addMenu(localize(QString::fromUtf8(item.title)));
                sortMenu->menuAction()->setObjectName(QString::fromLatin1(kSortMenu));
                for (const Item &sortItem : kSortItems) {
                    if (sortItem.title)
                        addItem(menuBar, table, sortMenu, sortItem);
                    else
                        sortMenu->addSeparator();
                }
                CommandRouter::validateOnShow(sortMenu, table);
                continue;
            }
            addItem(menuBar, table, submenu, item);
        }
    }
    hideHiddenItems(menuBar);
}

void hideHiddenItems(QMenuBar *menuBar)
{
    for (const char *selector : kHiddenSelectors) {
        if (QAction *action = findFirst(menuBar->actions(), QString::fromUtf8(selector)))
            action->setVisible(false);
    }
}

} // namespace ApplicationMenu
} // namespace kelvara
