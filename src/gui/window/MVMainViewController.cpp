#include "gui/window/MVMainViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LocalSchema.h"
#include "core/model/BaseSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/SidebarRefresh.h"
#include "gui/ui/MxView.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVSettingsPopoverView.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/MVTreeController.h"
#include "gui/window/TreeActions.h"

#include <QAbstractScrollArea>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara {

QPointer<MVSettingsPopoverView> MVMainViewController::s_sharedPopover;

namespace {

const QString kStopImport = QStringLiteral("doStopImport:");
const QString kToggleArchiveVisibility = QStringLiteral("doToggleArchiveVisibility:");
const QString kShowViewControllerFor = QStringLiteral("doShowViewControllerFor:");
const QString kUpdatePlaceholder = QStringLiteral("doUpdatePlaceholder");

// The progress bar's steps: the progress records carry decimals.
constexpr int kProgressSteps = 1000;

} // namespace

MVMainViewController::MVMainViewController(const std::shared_ptr<Library> &library, QObject *parent)
    : MxViewController(parent), m_refresh(std::make_unique<SidebarRefresh>())
{
    setLibrary(library);
    m_refresh->factory().setLibrary(library);
    QObject::connect(m_refresh.get(), &SidebarRefresh::treeContentChanged, this, [this](const TreeNodes &nodes) {
        if (m_treeController)
            m_treeController->setContent(nodes);
    });
    QObject::connect(m_refresh.get(), &SidebarRefresh::badgesApplied, this, [this] {
        if (m_treeController)
            m_treeController->refreshBadges();
    });
}

MVMainViewController::~MVMainViewController()
{
    removeObservers();
    log.debug(QStringLiteral("#deinit ") + description());
}

void MVMainViewController::endLifecycle()
{
    MxViewController::endLifecycle();
    removeObservers();
}

std::optional<QString> MVMainViewController::selectedDocumentUID() const
{
    if (!m_manager || !m_manager->documentListViewController())
        return std::nullopt;
    return m_manager->documentListViewController()->firstSelectedDocumentUID();
}

MVTreeController *MVMainViewController::treeController()
{
    view();
    return m_treeController;
}

MxView *MVMainViewController::destinationView()
{
    view();
    return m_destinationView;
}

const TreeNodes &MVMainViewController::treeContent() const
{
    return m_refresh->treeContent();
}

void MVMainViewController::setRefreshScheduler(std::shared_ptr<RefreshScheduler> scheduler)
{
    m_refresh->setScheduler(std::move(scheduler));
}

QWidget *MVMainViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("mainvc"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, view);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    auto *sidebar = new QWidget(m_splitter);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(180);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_treeController = new MVTreeController(library(), this);
    sidebarLayout->addWidget(m_treeController->view(), 1);
    m_treeActions = new TreeActions(library(), m_treeController, QStringLiteral("#mainvc"), this);
    m_treeActions->setShowViewControllerFor(
        [this](const std::shared_ptr<MVTreeObject> &node) { doShowViewControllerFor(node); });
    m_treeController->setMenuDelegate(m_treeActions);

    m_promotionArea = new QWidget(sidebar);
    m_promotionArea->setObjectName(QStringLiteral("promotionArea"));
    m_promotionArea->setLayout(new QVBoxLayout);
    m_promotionArea->layout()->setContentsMargins(0, 0, 0, 0);
    m_promotionArea->hide(); // until a promotion is attached
    sidebarLayout->addWidget(m_promotionArea);
    m_promotion = new MVSidebarPromoController(this);
    m_promotion->attach(m_promotionArea);

    auto *strip = new QWidget(sidebar);
    strip->setObjectName(QStringLiteral("progressStrip"));
    strip->setFixedHeight(40);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 6, 10, 6);
    m_progressIndicator = new QProgressBar(strip);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumHeight(8);
    m_progressIndicator->hide();
    m_progressStop = new QToolButton(strip);
    m_progressStop->setObjectName(QStringLiteral("progressStop"));
    m_progressStop->setText(QStringLiteral("\u2715"));
    m_progressStop->setToolTip(QStringLiteral("Stop importing"));
    m_progressStop->setAutoRaise(true);
    m_progressStop->hide();
    QObject::connect(m_progressStop, &QToolButton::clicked, this, [this] { performCommand(kStopImport, {}); });
    m_archivedButton = new QPushButton(QStringLiteral("Hide Archived"), strip);
    m_archivedButton->setObjectName(QStringLiteral("archivedButton"));
    m_archivedButton->setCheckable(true);
    m_archivedButton->setFlat(true);
    m_archivedButton->setToolTip(QStringLiteral("Hide archived contacts, categories and tags"));
    QObject::connect(m_archivedButton, &QPushButton::clicked, this,
                     [this] { performCommand(kToggleArchiveVisibility, {}); });
    stripLayout->addWidget(m_progressIndicator, 1);
    stripLayout->addWidget(m_progressStop);
    stripLayout->addWidget(m_archivedButton);
    stripLayout->addStretch();
    sidebarLayout->addWidget(strip);

    m_destinationView = new MxView(m_splitter);
    m_destinationView->setObjectName(QStringLiteral("destinationView"));
    m_splitter->addWidget(sidebar);
    m_splitter->addWidget(m_destinationView);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 760});
    return view;
}

void MVMainViewController::setupViewVisible()
{
    m_cancelled = false;
    if (!m_treeController) {
        log.error(QStringLiteral("treeController outlet is not connected"));
        return;
    }
    addObservers();
    if (MVKelvaraWindow *window = kelvaraWindow()) {
        window->addSupplementalTarget(this);
        m_registeredWindow = window;
    }
    if (m_manager)
        m_manager->showViewControllerFor(m_treeController->selectedNode());
}

void MVMainViewController::cleanupViewVisible()
{
    QWidget *view = viewIfLoaded();
    if (!view || view->window() == view)
        log.error(QStringLiteral("Assertion failed: cleanupView called but view is not in a window"));
    // A window being destroyed is no MVKelvaraWindow any more.
    if (auto *window = qobject_cast<MVKelvaraWindow *>(m_registeredWindow.data()))
        window->removeSupplementalTarget(this);
    m_registeredWindow = nullptr;
    removeObservers();
}

MVKelvaraWindow *MVMainViewController::kelvaraWindow() const
{
    QWidget *view = viewIfLoaded();
    return view ? qobject_cast<MVKelvaraWindow *>(view->window()) : nullptr;
}

void MVMainViewController::observe(const QString &name, const void *sender, NotificationCenter::Block block)
{
    m_observers.append(NotificationCenter::defaultCenter().addObserver(name, sender, NotificationCenter::Delivery::Main,
                                                                       std::move(block)));
}

void MVMainViewController::addObservers()
{
    m_cancelled = false;
    const std::shared_ptr<Library> owner = library();
    m_refresh->factory().setLibrary(owner);
    m_refresh->setProblemCount([weak = std::weak_ptr<Library>(owner)]() -> std::optional<qint64> {
        const std::shared_ptr<Library> library = weak.lock();
        return library ? userLogProblemCount(*library) : std::nullopt;
    });
    m_refresh->start();
    m_refresh->rebuildNow();
    if (!owner) {
        log.warning(QStringLiteral("addObservers: Library is nil"));
        return;
    }
    m_manager = std::make_unique<DestinationViewManager>(m_destinationView, owner);
    m_manager->setupManager();

    // Delivery on the main thread: saves of background contexts post from theirs.
    observe(QString(mx_didUpdateTreeNodeSelection), m_treeController.data(), [this](const Notification &n) {
        if (const std::shared_ptr<MVTreeObject> node = MVTreeController::selectionNotificationNode(n); node && m_manager)
            m_manager->showViewControllerFor(node);
    });
    observe(QString(mx_shouldSelectTreeNode), nullptr, [this](const Notification &n) {
        const QVariant uid = n.userInfo.contains(QStringLiteral("node")) ? n.userInfo.value(QStringLiteral("node"))
                                                                         : n.userInfo.value(QStringLiteral("uid"));
        if (m_treeController)
            m_treeController->handleSelectTreeNodeWithUID(uid);
    });
    observe(QString(mx_shouldUpdateProgressUI), nullptr, [this](const Notification &n) { handleProgress(n.userInfo); });
    observe(QString(mx_shouldUpdateTree), nullptr, [this](const Notification &) { m_refresh->requestRebuild(); });
    observe(QString(mx_showTreeItemPopover), nullptr,
            [this](const Notification &n) { handleShowTreeItemPopover(n); });
    observe(QString(mx_setTreeNodeTitle), nullptr, [this](const Notification &n) {
        if (m_treeActions)
            m_treeActions->handleSetTreeNodeTitle(n);
    });
    observe(QString(mx_shouldUpdateBadge), nullptr, [this](const Notification &) { m_refresh->requestRecount(); });
    observe(QString(mx_shouldUpdateView), nullptr, [this](const Notification &) { m_refresh->rebuildNow(); });
    observe(QString(mx_didChangeDocumentCount), nullptr, [this](const Notification &) { doUpdatePlaceholder(); });

    if (m_archivedButton)
        m_archivedButton->setChecked(archivedSettingIsOn());
}

void MVMainViewController::removeObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
    m_refresh->stop();
    m_refresh->factory().setLibrary({});
    if (m_manager) {
        m_manager->cleanupManager();
        m_manager.reset();
    }
    // The outline lives in the view, which may have gone with its window.
    if (m_treeController && viewIfLoaded())
        m_treeController->setContent({});
}

bool MVMainViewController::archivedSettingIsOn() const
{
    const std::shared_ptr<Library> owner = library();
    const LocalSchema *local = owner ? owner->settingsLocal() : nullptr;
    return local && local->lShowArchived();
}

// --- Actions -------------------------------------------------------------------------------

void MVMainViewController::doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node)
{
    if (m_manager)
        m_manager->showViewControllerFor(node);
}

MVSettingsPopoverView *MVMainViewController::sharedPopover()
{
    return s_sharedPopover;
}

void MVMainViewController::handleShowTreeItemPopover(const Notification &notification)
{
    const QVariant object = notification.userInfo.value(QStringLiteral("node"));
    const auto node = object.value<std::shared_ptr<MVTreeObject>>();
    if (!node) {
        if (s_sharedPopover)
            s_sharedPopover->deleteLater();
        s_sharedPopover = nullptr;
        return;
    }
    // Contacts, categories and tags have a record to edit; the "unassigned"
    // nodes and the other drop targets have none.
    if (!std::dynamic_pointer_cast<MVDragDestinationTreeObject>(node))
        return;
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc || !view())
        return;
    const BaseSchema *record = BaseSchema::mxGetAnyRecord(moc.get(), node->uid());
    if (!record || record->mxIsDeleted()
        || !(std::dynamic_pointer_cast<MVContactTreeObject>(node) || std::dynamic_pointer_cast<MVCategoryTreeObject>(node)
             || std::dynamic_pointer_cast<MVTagTreeObject>(node)))
        return;
    if (s_sharedPopover)
        s_sharedPopover->deleteLater();
    auto *popover = new MVSettingsPopoverView(moc, node->uid(), view()->window());
    s_sharedPopover = popover;

    // Beside the cell's action button; without one, a 50 × 50 square near
    // the right edge of this view, centred vertically.
    QRect anchor;
    auto *sender = qobject_cast<QWidget *>(notification.userInfo.value(QStringLiteral("sender")).value<QObject *>());
    const QRect senderRect = notification.userInfo.value(QStringLiteral("rect")).toRect();
    if (sender && senderRect.isValid()) {
        QWidget *viewport = qobject_cast<QAbstractScrollArea *>(sender) ? qobject_cast<QAbstractScrollArea *>(sender)->viewport()
                                                                       : sender;
        anchor = QRect(viewport->mapToGlobal(senderRect.topLeft()), senderRect.size());
    } else {
        const QRect bounds = view()->rect();
        anchor = QRect(view()->mapToGlobal(QPoint(bounds.width() - 100, bounds.height() / 2 - 25)), QSize(50, 50));
    }
    popover->showBeside(anchor);
}

void MVMainViewController::doUpdatePlaceholder()
{
    if (m_manager && m_treeController)
        m_manager->updatePlaceholderFor(m_treeController->selectedNode());
}

void MVMainViewController::doToggleArchiveVisibility()
{
    const std::shared_ptr<Library> owner = library();
    LocalSchema *local = owner ? owner->settingsLocal() : nullptr;
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!local || !moc)
        return;
    local->setLShowArchived(!local->lShowArchived());
    mxSaveAndHandleError(*moc);
    // A save of this device's settings alone may not ask for a rebuild.
    m_refresh->requestRebuild();
}

void MVMainViewController::handleProgress(const QVariantMap &progress)
{
    if (const std::optional<ImportProgressDisplay> display = importProgressDisplay(progress, m_cancelled))
        applyProgress(*display);
}

void MVMainViewController::applyProgress(const ImportProgressDisplay &display)
{
    if (!m_progressIndicator)
        return;
    if (display.indeterminate) {
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, kProgressSteps);
        const double fraction = display.maximum > 0 ? std::clamp(display.value / display.maximum, 0.0, 1.0) : 0.0;
        m_progressIndicator->setValue(int(fraction * kProgressSteps));
    }
    m_progressIndicator->setHidden(display.indicatorHidden);
    m_archivedButton->setHidden(display.archiveButtonHidden);
    m_progressStop->setHidden(display.stopButtonHidden);
}

void MVMainViewController::setIndicatorAlpha(double alpha)
{
    if (!m_progressIndicator)
        return;
    if (alpha >= 1.0) {
        m_progressIndicator->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(m_progressIndicator);
    effect->setOpacity(alpha);
    m_progressIndicator->setGraphicsEffect(effect);
}

void MVMainViewController::doStopImport()
{
    m_cancelled = true;
    if (m_progressStop)
        m_progressStop->hide();
    setIndicatorAlpha(0.5);
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<LibraryImportModule> module = owner ? owner->importModule() : nullptr;
    if (!module)
        return;
    QPointer<MVMainViewController> self(this);
    stopAllImports(*module, [self] {
        if (!self)
            return;
        if (self->m_progressIndicator)
            self->m_progressIndicator->hide();
        if (self->m_archivedButton)
            self->m_archivedButton->show();
        if (self->m_progressStop)
            self->m_progressStop->hide();
        self->setIndicatorAlpha(1.0);
        self->m_cancelled = false;
    });
}

// --- CommandTarget -------------------------------------------------------------------------

bool MVMainViewController::answersCommand(const QString &selector) const
{
    return selector == kStopImport || selector == kToggleArchiveVisibility || selector == kShowViewControllerFor
           || selector == kUpdatePlaceholder || (m_treeActions && m_treeActions->answersCommand(selector));
}

void MVMainViewController::validateCommand(const QString &selector, CommandState &state) const
{
    if (selector == kToggleArchiveVisibility) {
        const std::shared_ptr<Library> owner = library();
        state.enabled = owner && owner->settingsLocal();
        state.checked = archivedSettingIsOn();
    } else if (selector == kStopImport) {
        state.enabled = !m_cancelled && m_progressStop && !m_progressStop->isHidden();
    } else if (m_treeActions && m_treeActions->answersCommand(selector)) {
        m_treeActions->validateCommand(selector, state);
    }
}

void MVMainViewController::performCommand(const QString &selector, const QVariant &argument)
{
    if (selector == kStopImport) {
        doStopImport();
    } else if (selector == kToggleArchiveVisibility) {
        doToggleArchiveVisibility();
        if (m_archivedButton)
            m_archivedButton->setChecked(archivedSettingIsOn());
    } else if (selector == kShowViewControllerFor) {
        if (std::shared_ptr<MVTreeObject> node = nodeFromVariant(argument))
            doShowViewControllerFor(node);
        else if (m_treeController && argument.metaType().id() == QMetaType::QString)
            doShowViewControllerFor(m_treeController->nodeForUID(argument.toString()));
    } else if (selector == kUpdatePlaceholder) {
        doUpdatePlaceholder();
    } else if (m_treeActions && m_treeActions->answersCommand(selector)) {
        m_treeActions->performCommand(selector, argument);
    }
}

} // namespace kelvara
