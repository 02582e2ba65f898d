#include "gui/window/MVMainSplitViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "gui/ui/MxView.h"

#include <QSplitter>

namespace kelvara {

namespace {

std::optional<bool> g_forcedGlass;

const QString kAutosaveName = QStringLiteral("MVMainViewController");

} // namespace

bool isLiquidGlassUI() { return g_forcedGlass.value_or(false); }

void forceLiquidGlassUI(std::optional<bool> value) { g_forcedGlass = value; }

MVMainSplitViewController::MVMainSplitViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MVMainViewController(library, parent)
{
}

MVMainSplitViewController::~MVMainSplitViewController() { log.debug(QStringLiteral("#deinit MVMainSplitViewController")); }

QWidget *MVMainSplitViewController::loadView()
{
    QWidget *view = MVMainViewController::loadView();
    if (!library()) {
        log.error(QStringLiteral("#split viewDidLoad: Library is nil"));
        return view;
    }
    QSplitter *panes = splitter();
    QWidget *sidebar = sidebarPane();
    QWidget *content = contentPane();
    if (!panes || !sidebar || !content)
        return view;
    view->setObjectName(QStringLiteral("splitvc"));
    sidebar->setObjectName(QStringLiteral("sidebar-vc"));
    content->setObjectName(QStringLiteral("content-vc"));
    sidebar->setMinimumWidth(kSidebarMinimum);
    sidebar->setMaximumWidth(kSidebarMaximum);
    content->setMinimumWidth(kContentMinimum);
    panes->setChildrenCollapsible(false);
    panes->setCollapsible(0, false);
    panes->setCollapsible(1, false);
    const QVariantList sizes = UserDefaults::standard().value(kAutosaveName).toList();
    if (sizes.size() == 2)
        panes->setSizes({sizes.at(0).toInt(), sizes.at(1).toInt()});
    connect(panes, &QSplitter::splitterMoved, this, [this] { saveDivider(); });
    return view;
}

QWidget *MVMainSplitViewController::sidebarPane() const
{
    QSplitter *panes = splitter();
    return panes && panes->count() == 2 ? panes->widget(0) : nullptr;
}

QWidget *MVMainSplitViewController::contentPane() const
{
    QSplitter *panes = splitter();
    return panes && panes->count() == 2 ? panes->widget(1) : nullptr;
}

void MVMainSplitViewController::saveDivider() const
{
    QSplitter *panes = splitter();
    if (!panes || panes->count() != 2)
        return;
    const QList<int> sizes = panes->sizes();
    UserDefaults::standard().setValue(kAutosaveName, QVariantList{sizes.at(0), sizes.at(1)});
}

} // namespace kelvara
