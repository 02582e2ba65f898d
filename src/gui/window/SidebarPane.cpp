/*
 * Runs a window's sidebar: it builds the tree, the promotion area and the progress strip and keeps
 * them in step with the library. Notifications and the context's signals become rebuild or recount
 * requests to one refresh object, whose results return through two signals to the tree controller.
 * Commands from the strip's buttons or from outside are handled here or passed on to the tree
 * actions. makeView creates the widgets, startRefresh and addObservers bring the pane to life, and
 * removeObservers takes it down again. A cancelled flag ties stopping an import to the progress
 * display until the imports have stopped.
 */
#include "gui/window/SidebarPane.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/UserLogStore.h"
#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LocalSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/SidebarRefresh.h"
#include "gui/ui/MxViewControllerBase.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVSettingsPopoverView.h"
#include "gui/window/MVSidebarPromoController.h"
#include "gui/window/MVTreeController.h"
#include "gui/window/TreeActions.h"

#include <QAbstractScrollArea>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara {

// Static, so all panes share one popover and opening one replaces another pane's. The QPointer
// turns null when the popover is destroyed.
QPointer<MVSettingsPopoverView> SidebarPane::s_sharedPopover;

namespace {

// The progress bar's steps: the progress records carry decimals.
constexpr int kSidebarProgressSteps = 1000;

} // namespace

MVTreeController *SidebarPane::treeController() const { return m_treeController; }

// The refresh object exists before any widget does, so both handlers check for the tree
// controller, which makeView creates later.
SidebarPane::SidebarPane(MxViewControllerBase &owner, Layout layout)
    : QObject(&owner), m_owner(owner), m_layout(layout), m_refresh(std::make_unique<SidebarRefresh>())
{
    m_refresh->factory().setLibrary(library());
    QObject::connect(m_refresh.get(), &SidebarRefresh::treeContentChanged, this, [this](const TreeNodes &nodes) {
        if (m_treeController)
            m_treeController->setContent(nodes);
    });
    QObject::connect(m_refresh.get(), &SidebarRefresh::badgesApplied, this, [this] {
        if (m_treeController)
            m_treeController->refreshBadges();
    });
}

SidebarPane::~SidebarPane()
{
    // The registered blocks capture this pane, so none may outlive it. After removeObservers the
    // list is empty and the loop does nothing.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
}

std::shared_ptr<Library> SidebarPane::library() const
{
    return m_owner.library();
}

const TreeNodes &SidebarPane::treeContent() const
{
    return m_refresh->treeContent();
}

void SidebarPane::setRefreshScheduler(std::shared_ptr<RefreshScheduler> scheduler)
{
    m_refresh->setScheduler(std::move(scheduler));
}

void SidebarPane::makeView(QWidget *sidebar)
{
    // A second call returns here, so the widgets are built once.
    if (m_treeController)
        return;
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_treeController = new MVTreeController(library(), this);
    // The stretch of 1 gives the tree the spare height; the promotion area and the strip below
    // take only what they need.
    sidebarLayout->addWidget(m_treeController->view(), 1);
    m_treeActions = new TreeActions(library(), m_treeController,
                                    m_layout == Layout::classic ? QStringLiteral("#mainvc") : QStringLiteral("#sidebar"),
                                    this);
    m_treeController->setMenuDelegate(m_treeActions);

    m_promotionArea = new QWidget(sidebar);
    m_promotionArea->setObjectName(QStringLiteral("promotionArea"));
    m_promotionArea->setLayout(new QVBoxLayout);
    m_promotionArea->layout()->setContentsMargins(0, 0, 0, 0);
    m_promotionArea->hide(); // until a promotion is attached
    sidebarLayout->addWidget(m_promotionArea);
    m_promotion = new MVSidebarPromoController(this);
    m_promotion->attach(m_promotionArea);

    m_strip = new QWidget(sidebar);
    m_strip->setObjectName(QStringLiteral("progressStrip"));
    // A fixed height keeps the tree from jumping when the bar and buttons in the strip are shown
    // or hidden.
    m_strip->setFixedHeight(40);
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(10, 6, 10, 6);
    m_progressIndicator = new QProgressBar(m_strip);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumHeight(8);
    m_progressIndicator->hide();
    m_progressStop = new QToolButton(m_strip);
    m_progressStop->setObjectName(QStringLiteral("progressStop"));
    m_progressStop->setText(QStringLiteral("\u2715"));
    m_progressStop->setToolTip(QStringLiteral("Stop importing"));
    m_progressStop->setAutoRaise(true);
    m_progressStop->hide();
    // Both strip buttons go through performCommand, so a click does the same as the command given
    // from elsewhere.
    QObject::connect(m_progressStop, &QToolButton::clicked, this, [this] { performCommand(Command::StopImport, {}); });
    m_archivedButton = new QPushButton(QStringLiteral("Hide Archived"), m_strip);
    m_archivedButton->setObjectName(QStringLiteral("archivedButton"));
    // A click flips the check mark by itself before the command runs; the command then sets it to
    // match the setting.
    m_archivedButton->setCheckable(true);
    m_archivedButton->setFlat(true);
    m_archivedButton->setToolTip(QStringLiteral("Hide archived contacts, categories and tags"));
    QObject::connect(m_archivedButton, &QPushButton::clicked, this,
                     [this] { performCommand(Command::ToggleArchiveVisibility, {}); });
    stripLayout->addWidget(m_progressIndicator, 1);
    stripLayout->addWidget(m_progressStop);
    stripLayout->addWidget(m_archivedButton);
    // Takes the free width while the progress bar is hidden, so the archive button stays at the
    // leading edge.
    stripLayout->addStretch();
    sidebarLayout->addWidget(m_strip);
}

// --- Life cycle ----------------------------------------------------------------------------

bool SidebarPane::startRefresh()
{
    // A stop left over from before must not affect the progress of the new run.
    m_cancelled = false;
    const std::shared_ptr<Library> owner = library();
    m_refresh->factory().setLibrary(owner);
    // The callback holds the library weakly, so the refresh object does not keep a closed library
    // alive; once it is gone the count is simply absent.
    m_refresh->setProblemCount([weak = std::weak_ptr<Library>(owner)]() -> std::optional<qint64> {
        const std::shared_ptr<Library> library = weak.lock();
        return library ? userLogProblemCount(*library) : std::nullopt;
    });
    m_refresh->start();
    m_refresh->rebuildNow();
    // False means there was no library; the refresh has been started and a rebuild asked for all
    // the same.
    return owner != nullptr;
}

// Registers a block for main thread delivery and keeps its token, without which the block could
// not be removed later.
void SidebarPane::observe(const QString &name, NotificationCenter::Block block)
{
    m_observers.append(NotificationCenter::defaultCenter().addObserver(name, nullptr, NotificationCenter::Delivery::Main,
                                                                       std::move(block)));
}

// Adds without checking for earlier registrations, so each call needs a removeObservers before the
// next; otherwise blocks run twice and the first two signal connections can no longer be
// disconnected. Call it after makeView if the archive button is to show the saved setting.
void SidebarPane::addObservers()
{
    observe(QString(mx_shouldSelectTreeNode), [this](const Notification &n) {
        // A "node" entry wins whenever the key is present, even if its value is empty; "uid" is
        // read only when the key is missing.
        const QVariant uid = n.userInfo.contains(QStringLiteral("node")) ? n.userInfo.value(QStringLiteral("node"))
                                                                         : n.userInfo.value(QStringLiteral("uid"));
        if (m_treeController)
            m_treeController->handleSelectTreeNodeWithUID(uid);
    });
    observe(QString(mx_shouldUpdateProgressUI), [this](const Notification &n) { handleProgress(n.userInfo); });
    observe(QString(mx_shouldUpdateTree), [this](const Notification &) { m_refresh->requestRebuild(); });
    observe(QString(mx_shouldUpdateBadge), [this](const Notification &) { m_refresh->requestRecount(); });
    // A badge may count any attribute of a document (its contact, category,
    // tags): every saved change recounts, once per recount interval.
    if (const std::shared_ptr<Library> owner = library(); owner && owner->moc()) {
        // Queued, so the recount is requested on this pane's thread whichever thread reports the
        // change.
        m_recordsConnection = connect(owner->moc().get(), &Context::recordsDidChange, this,
                                      [this](const ChangedUids &) { m_refresh->requestRecount(); }, Qt::QueuedConnection);
        // Saves run on any thread: only the answer crosses to the main thread.
        m_savesConnection = connect(
            owner->moc().get(), &Context::didSave, this,
            [this](const SaveEvent &event) {
                if (saveAltersTree(event))
                    QMetaObject::invokeMethod(this, [this] { m_refresh->requestRebuild(); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    observe(QString(mx_shouldUpdateView), [this](const Notification &) { m_refresh->rebuildNow(); });
    observe(QString(mx_setTreeNodeTitle), [this](const Notification &n) {
        if (m_treeActions)
            m_treeActions->handleSetTreeNodeTitle(n);
    });
    observe(QString(mx_showTreeItemPopover), [this](const Notification &n) { handleShowTreeItemPopover(n); });

    if (m_archivedButton)
        m_archivedButton->setChecked(archivedSettingIsOn());
}

// Undoes addObservers and startRefresh: first the sources of requests go, then the refresh stops,
// then the library and the tree's nodes are let go.
void SidebarPane::removeObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
    // Cleared so that the destructor does not remove the same tokens again.
    m_observers.clear();
    disconnect(m_recordsConnection);
    disconnect(m_savesConnection);
    m_refresh->stop();
    m_refresh->factory().setLibrary({});
    // The outline lives in the owner's view, which may have gone with its window.
    if (m_treeController && m_owner.viewIfLoaded())
        m_treeController->setContent({});
}

bool SidebarPane::archivedSettingIsOn() const
{
    // Reads as off when there is no library or no local settings record.
    const std::shared_ptr<Library> owner = library();
    const LocalSchema *local = owner ? owner->settingsLocal() : nullptr;
    return local && local->lShowArchived();
}

// --- Actions -------------------------------------------------------------------------------

MVSettingsPopoverView *SidebarPane::sharedPopover()
{
    return s_sharedPopover;
}

// Opens the popover for the posted node, or closes the open one when the notification carries no
// node. Every other refusal below returns before the shared popover is touched, so it stays open.
void SidebarPane::handleShowTreeItemPopover(const Notification &notification)
{
    const QVariant object = notification.userInfo.value(QStringLiteral("node"));
    const auto node = object.value<std::shared_ptr<MVTreeObject>>();
    if (!node) {
        // deleteLater lets an event handler of the popover that is still running finish first.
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
    QWidget *view = m_owner.view();
    if (!moc || !view)
        return;
    // The node can outlive its record in the tree, so the record is looked up again and must exist
    // and not be deleted.
    const BaseSchema *record = BaseSchema::mxGetAnyRecord(moc.get(), node->uid());
    if (!record || record->mxIsDeleted()
        || !(std::dynamic_pointer_cast<MVContactTreeObject>(node) || std::dynamic_pointer_cast<MVCategoryTreeObject>(node)
             || std::dynamic_pointer_cast<MVTagTreeObject>(node)))
        return;
    if (s_sharedPopover)
        s_sharedPopover->deleteLater();
    // The window is the parent and so destroys the popover with itself; the static pointer only
    // observes it.
    auto *popover = new MVSettingsPopoverView(moc, node->uid(), view->window());
    s_sharedPopover = popover;

    // Beside the cell's action button; without one, a 50 × 50 square near
    // the right edge of the owner's view, centred vertically.
    QRect anchor;
    auto *sender = qobject_cast<QWidget *>(notification.userInfo.value(QStringLiteral("sender")).value<QObject *>());
    const QRect senderRect = notification.userInfo.value(QStringLiteral("rect")).toRect();
    if (sender && senderRect.isValid()) {
        // The rectangle is in viewport coordinates, whose origin can differ from the scroll area's
        // own by its frame or header, so it is mapped from the viewport.
        QWidget *viewport = qobject_cast<QAbstractScrollArea *>(sender) ? qobject_cast<QAbstractScrollArea *>(sender)->viewport()
                                                                       : sender;
        anchor = QRect(viewport->mapToGlobal(senderRect.topLeft()), senderRect.size());
    } else {
        const QRect bounds = view->rect();
        // For a view of 240 × 600 the square starts at x 240 - 100 = 140 and y 300 - 25 = 275, so
        // its middle lies at height 300.
        anchor = QRect(view->mapToGlobal(QPoint(bounds.width() - 100, bounds.height() / 2 - 25)), QSize(50, 50));
    }
    popover->showBeside(anchor);
}

// Flips the stored setting, saves it and has the tree rebuilt. The classic layout does nothing
// without local settings and a context; the split layout carries on with whichever of them it has.
void SidebarPane::doToggleArchiveVisibility()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner)
        return;
    LocalSchema *local = owner->settingsLocal();
    const std::shared_ptr<Context> moc = owner->moc();
    switch (m_layout) {
    case Layout::classic:
        if (!local || !moc)
            return;
        local->setLShowArchived(!local->lShowArchived());
        mxSaveAndHandleError(*moc);
        // A save of this device's settings alone may not ask for a rebuild.
        m_refresh->requestRebuild();
        return;
    case Layout::split: {
        // Without settings there is nothing to flip, so the state counts as on and only the button
        // and the tree follow.
        const bool hideArchived = local ? !local->lShowArchived() : true;
        if (local)
            local->setLShowArchived(hideArchived);
        if (moc)
            mxSaveAndHandleError(*moc);
        if (m_archivedButton)
            m_archivedButton->setChecked(hideArchived);
        // Posted rather than requested directly: this pane gets it through its own observer, and
        // so does anyone else who observes the tree.
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateTree));
        return;
    }
    }
}

void SidebarPane::handleProgress(const QVariantMap &progress)
{
    // When the progress values yield no display, the strip stays as it is. The cancelled flag goes
    // along so that late reports can be judged after a stop.
    if (const std::optional<ImportProgressDisplay> display = importProgressDisplay(progress, m_cancelled))
        applyProgress(*display);
}

void SidebarPane::applyProgress(const ImportProgressDisplay &display)
{
    // makeView creates the bar and both buttons together, so this one check covers all three.
    if (!m_progressIndicator)
        return;
    if (display.indeterminate) {
        // An empty range makes QProgressBar show a busy animation instead of a share.
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, kSidebarProgressSteps);
        // A value of 37.5 out of 150 gives 0.25 and so step 250 of 1000. A maximum of zero counts
        // as no progress, which avoids the division, and values out of range are clamped.
        const double fraction = display.maximum > 0 ? std::clamp(display.value / display.maximum, 0.0, 1.0) : 0.0;
        m_progressIndicator->setValue(int(fraction * kSidebarProgressSteps));
    }
    m_progressIndicator->setHidden(display.indicatorHidden);
    m_archivedButton->setHidden(display.archiveButtonHidden);
    m_progressStop->setHidden(display.stopButtonHidden);
}

void SidebarPane::setIndicatorAlpha(double alpha)
{
    if (!m_progressIndicator)
        return;
    // Full opacity removes the effect altogether instead of drawing through one that changes
    // nothing.
    if (alpha >= 1.0) {
        m_progressIndicator->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(m_progressIndicator);
    effect->setOpacity(alpha);
    // The widget takes ownership of the effect and deletes the one it had, so repeated calls do
    // not pile up.
    m_progressIndicator->setGraphicsEffect(effect);
}

void SidebarPane::doStopImport()
{
    // Set before the imports are asked to stop, so progress arriving meanwhile is already treated
    // as cancelled and the stop command is disabled.
    m_cancelled = true;
    if (m_progressStop)
        m_progressStop->hide();
    setIndicatorAlpha(0.5);
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<LibraryImportModule> module = owner ? importModuleOf(*owner) : nullptr;
    if (!module)
        return;
    // The imports may finish stopping after the pane is gone, so the callback holds it weakly and
    // checks before touching a member.
    QPointer<SidebarPane> self(this);
    stopAllImports(*module, [self] {
        if (!self)
            return;
        if (self->m_progressIndicator)
            self->m_progressIndicator->hide();
        if (self->m_archivedButton)
            self->m_archivedButton->show();
        if (self->m_progressStop)
            self->m_progressStop->hide();
        // The dimmed bar returns to full opacity while hidden, ready for the next import, and
        // clearing the flag lets progress show again.
        self->setIndicatorAlpha(1.0);
        self->m_cancelled = false;
    });
}

// --- CommandTarget -------------------------------------------------------------------------

bool SidebarPane::answersCommand(Command command) const
{
    switch (command) {
    // Answered even while they cannot run; whether they are enabled is up to validateCommand.
    case Command::StopImport:
    case Command::ToggleArchiveVisibility:
        return true;
    default:
        return m_treeActions && m_treeActions->answersCommand(command);
    }
}

void SidebarPane::validateCommand(Command command, CommandState &state) const
{
    switch (command) {
    case Command::ToggleArchiveVisibility: {
        const std::shared_ptr<Library> owner = library();
        // Matches doToggleArchiveVisibility: the split layout can toggle without local settings,
        // the classic one cannot.
        state.enabled = owner && (m_layout == Layout::split || owner->settingsLocal());
        state.checked = archivedSettingIsOn();
        break;
    }
    case Command::StopImport:
        // isHidden reports whether the button itself was hidden, unlike isVisible, which is also
        // false while the window is not shown.
        state.enabled = !m_cancelled && m_progressStop && !m_progressStop->isHidden();
        break;
    default:
        // If the tree actions do not answer the command, the state is left as the caller passed
        // it.
        if (m_treeActions && m_treeActions->answersCommand(command))
            m_treeActions->validateCommand(command, state);
        break;
    }
}

void SidebarPane::performCommand(Command command, const QVariant &argument)
{
    switch (command) {
    case Command::StopImport:
        doStopImport();
        break;
    case Command::ToggleArchiveVisibility:
        doToggleArchiveVisibility();
        // The classic toggle may return without changing anything, yet the click has already
        // flipped the check mark, so it is read back from the setting. The split layout sets the
        // button itself.
        if (m_archivedButton && m_layout == Layout::classic)
            m_archivedButton->setChecked(archivedSettingIsOn());
        break;
    default:
        // Commands nobody answers are dropped silently.
        if (m_treeActions && m_treeActions->answersCommand(command))
            m_treeActions->performCommand(command, argument);
        break;
    }
}

TreeActions *SidebarPane::treeActions() const
{
    return m_treeActions;
}

MVSidebarPromoController *SidebarPane::promotion() const
{
    return m_promotion;
}

} // namespace kelvara
