#include "app/ApplicationMenu.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace kelvara {
namespace ApplicationMenu {
namespace {

struct Item
{
    const char *title; // an interface text: its own translation key
    const char *selector;
    QKeySequence::StandardKey shortcut = QKeySequence::UnknownKey;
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
         {"Check for Updates...", "checkForUpdates:"},
         {"Check for Beta Updates...", "checkForBetaUpdates:"},
         {nullptr, nullptr},
         {"Quit Kelvara", "doQuit:", QKeySequence::Quit},
     }},
    {"File",
     {
         {"Open Library...", "doOpenDocument:", QKeySequence::Open},
         {"Open Default Library", "doOpenDefaultDocument:"},
         {nullptr, nullptr},
         {"Import Clipboard", "openService:"},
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

} // namespace

void fill(QMenuBar *menuBar, const Actions &actions)
{
    menuBar->clear();
    for (const Menu &menu : kMenus) {
        QMenu *submenu = menuBar->addMenu(localize(QString::fromUtf8(menu.title)));
        // `menuWillOpen:`; continuity content from nearby devices does not exist here.
        QObject::connect(submenu, &QMenu::aboutToShow, submenu, [] { log.debug(QStringLiteral("Menu will open")); });
        bool separatorPending = false;
        for (const Item &item : menu.items) {
            if (!item.title) {
                separatorPending = !submenu->isEmpty();
                continue;
            }
            const auto handler = actions.constFind(QString::fromUtf8(item.selector));
            if (handler == actions.cend() || !handler.value())
                continue;
            if (separatorPending)
                submenu->addSeparator();
            separatorPending = false;
            QAction *action = submenu->addAction(localize(QString::fromUtf8(item.title)));
            action->setObjectName(QString::fromUtf8(item.selector));
            if (item.shortcut != QKeySequence::UnknownKey)
                action->setShortcut(item.shortcut);
            QObject::connect(action, &QAction::triggered, action, [run = handler.value()] { run(); });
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
