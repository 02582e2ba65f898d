/*
 * Ties each settings pane to a toolbar button and a page of a stack. The constructor makes all
 * three for each table entry; the identifier names both the view and its action, and the action's
 * data holds the page index. selectPane() checks the action and turns to its page, and the checked
 * action is the only record of the current pane, which currentPane() and showSettings() read.
 */
#include "gui/settings/SettingsWindow.h"

#include "core/foundation/text/Localization.h"
#include "gui/settings/GeneralScreen.h"
#include "gui/settings/McpScreen.h"
#include "gui/settings/OcrScreen.h"
#include "gui/ui/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>

namespace kelvara {

SettingsWindow::SettingsWindow(Options options, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(localize(QStringLiteral("Settings")));
    auto *toolbar = addToolBar(QStringLiteral("panes"));
    toolbar->setObjectName(QStringLiteral("settingsPanes"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_panes = new QActionGroup(this);
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    // Checked in debug builds only; the table below dereferences the pointer in any build.
    Q_ASSERT_X(options.mcpEndpoint, "SettingsWindow", "made without the assistant endpoint's controller");
    // The order here is the order of the buttons, the pages and paneIdentifiers(), and the first
    // entry is the pane opened by default. The views have no parent until their scroll area takes
    // them.
    const struct {
        const char *identifier;
        const char *titleKey;
        const char *icon;
        QWidget *view;
    } panes[] = {
        {"general", "g.general", "preferences-system",
         new GeneralScreen(options.defaults, std::move(options.checkForUpdates))},
        {"ocr", "g.ocr", "edit-find", new OcrScreen(options.defaults, options.languages)},
        {"mcp", "g.mcp", "network-server", new McpScreen(options.defaults, *options.mcpEndpoint)},
    };
    for (const auto &pane : panes) {
        const QString identifier = QString::fromLatin1(pane.identifier);
        pane.view->setObjectName(identifier);
        auto *scroll = new QScrollArea;
        scroll->setWidget(pane.view);
        // A pane has no controls before its first show, so the area must resize it once they
        // appear.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        m_stack->addWidget(scroll);
        QAction *action = toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(pane.icon)),
                                             lc(QString::fromLatin1(pane.titleKey)));
        action->setObjectName(identifier);
        action->setCheckable(true);
        // The index of the page just added: 0 for the first pane, 1 for the second.
        action->setData(m_stack->count() - 1);
        m_panes->addAction(action);
        // triggered is not sent by setChecked(), so selectPane() does not call itself through
        // this.
        connect(action, &QAction::triggered, this, [this, identifier] { selectPane(identifier); });
    }
    // A pane is 540 wide (480 and twice 30), which leaves 20 to spare.
    resize(560, 620);
}

void SettingsWindow::showSettings()
{
    if (!m_panes->checkedAction())
        selectPane(paneIdentifiers().constFirst());
    // Placed once only, so that a window the user has moved stays there when shown again.
    if (!m_placed) {
        m_placed = true;
        placeNewWindow(*this);
    }
    show();
    raise();
    activateWindow();
}

// An unknown identifier changes nothing. The action group is exclusive, so checking one action
// unchecks the one before.
void SettingsWindow::selectPane(const QString &identifier)
{
    for (QAction *action : m_panes->actions()) {
        if (action->objectName() == identifier) {
            action->setChecked(true);
            m_stack->setCurrentIndex(action->data().toInt());
        }
    }
}

QString SettingsWindow::currentPane() const
{
    const QAction *checked = m_panes->checkedAction();
    return checked ? checked->objectName() : QString();
}

QStringList SettingsWindow::paneIdentifiers() const
{
    QStringList identifiers;
    for (const QAction *action : m_panes->actions())
        identifiers << action->objectName();
    return identifiers;
}

// Searches below the stack, through the scroll areas; nullptr for an unknown identifier.
QWidget *SettingsWindow::pane(const QString &identifier) const
{
    return m_stack->findChild<QWidget *>(identifier);
}

} // namespace kelvara
