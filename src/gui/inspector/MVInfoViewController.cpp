/*
 * Runs a sidebar that shows one document as a stack of panels with a footer below, and can put a
 * history view in the stack's place. A new represented object leads to updateView(), which makes
 * new panels, swaps them into the listed view and then restores scroll position, keyboard and tab
 * order. Later notifications either start a timer that ends in the same updateView() or refresh
 * just the footer. Widgets are made on the first view() call and several are held by guarded
 * pointers, so code here creates the view or tests those pointers before use.
 */
#include "gui/inspector/MVInfoViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/documents/DocumentActions.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "gui/inspector/InfoDate.h"
#include "gui/inspector/InfoPayment.h"
#include "gui/inspector/InfoReverseCharge.h"
#include "gui/inspector/InfoRecordPanels.h"
#include "gui/inspector/MVInfoTags.h"
#include "gui/inspector/InfoTextPanels.h"
#include "gui/inspector/MVInfoBank.h"
#include "gui/inspector/MVInfoFooterViewController.h"
#include "gui/inspector/MVInfoGross.h"
#include "gui/inspector/MVInfoTaxValues.h"
#include "gui/inspector/MxInfoPanel.h"
#include "gui/inspector/MxListedView.h"
#include "gui/ui/WebViews.h"
#include "gui/window/CommandRouter.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// Where the keyboard is among the panels: the panel (by its name) and its
// control (by object name, else by its place among the panel's controls the
// keyboard reaches). A rebuild makes every panel anew; the control of the
// same panel and name takes the keyboard back.
struct PanelFocus
{
    // Empty when no panel held the keyboard; restore() then changes nothing.
    QString panel;
    QString control;
    // Stays -1 for a control outside reachable(), such as one focused by click only;
    // QList::value(-1) then gives null.
    qsizetype place = -1;

    // Tests one bit of the policy, so Qt::StrongFocus and Qt::WheelFocus count and Qt::ClickFocus
    // does not. Hidden and disabled children are listed too. of() and restore() both index into
    // this list, so a place carries over as long as the rebuilt panel creates its controls in the
    // same order.
    static QList<QWidget *> reachable(QWidget *panelView)
    {
        QList<QWidget *> controls;
        for (QWidget *child : panelView->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                controls.append(child);
        }
        return controls;
    }

    // Has to run while the old panels are still in place, since it finds the panel by asking whose
    // view contains the focus widget.
    static PanelFocus of(const QList<MxInfoPanel *> &panels, QWidget *focus)
    {
        PanelFocus noted;
        for (MxInfoPanel *panel : panels) {
            QWidget *panelView = panel->viewIfLoaded();
            if (!focus || !panelView || !panelView->isAncestorOf(focus))
                continue;
            noted.panel = panel->objectName();
            noted.control = focus->objectName();
            noted.place = reachable(panelView).indexOf(focus);
        }
        return noted;
    }

    // Gives the keyboard back; to the stack itself when the panel or its
    // control is gone.
    void restore(const QList<MxInfoPanel *> &panels, QWidget *stack) const
    {
        // The keyboard was outside the panels, perhaps in the footer, and a rebuild must not pull
        // it away from there.
        if (panel.isEmpty())
            return;
        for (MxInfoPanel *made : panels) {
            QWidget *panelView = made->viewIfLoaded();
            if (made->objectName() != panel || !panelView)
                continue;
            const QList<QWidget *> controls = reachable(panelView);
            // An unnamed control is found by place, and value() gives null out of range: place 3
            // in a panel that now has two controls finds nothing, and the stack takes the
            // keyboard.
            QWidget *target = control.isEmpty() ? controls.value(place) : panelView->findChild<QWidget *>(control);
            // isVisibleTo() asks whether the control would show once its panel does, so the test
            // also works while the window itself is hidden.
            if (target && target->isVisibleTo(panelView)) {
                target->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        stack->setFocus(Qt::OtherFocusReason);
    }
};

} // namespace

// --- Inspector ------------------------------------------------------------------------

MVInfoViewController::MVInfoViewController(QObject *parent) : MxViewControllerBase(parent)
{
    // Calling start() on a pending timer just restarts it, so three notifications in one turn of
    // the event loop end in one timeout.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &MVInfoViewController::updateView);
    // The window is looked up when a command is sent, because no view exists yet at construction.
    sendCommand = [this](Command command) {
        CommandRouter::send(command, QVariant(), viewIfLoaded() ? viewIfLoaded()->window() : nullptr);
    };
}

// Observers and the timer go first, so neither can start a rebuild during teardown. The history
// widget is deleted through its guarded pointer, which is null if the view has already taken the
// widget with it.
MVInfoViewController::~MVInfoViewController()
{
    log.debug(QStringLiteral("#deinit MVInfoViewController"));
    removeObservers();
    if (m_listedView)
        m_listedView->removeAllViewControllers();
    delete m_historyWidget.data();
    delete m_footer;
}

QWidget *MVInfoViewController::loadView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_listedView = new MxListedView(view);
    m_listedView->setViewController(this);
    m_listedView->setAccessibleName(lc(QStringLiteral("Document Details")));
    // The panels keep their width of 318 pixels beside the scroller.
    view->setMinimumWidth(MxInfoPanel::kInitialWidth + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The listed view is item 0 and the footer container item 1 of this layout; setupHistory()
    // relies on that order.
    layout->addWidget(m_listedView, 1);
    m_footerContainer = new QWidget(view);
    auto *footerLayout = new QVBoxLayout(m_footerContainer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_footerContainer);

    m_footer = makeController<MVInfoFooterViewController>();
    m_footer->setReferenceController(this);
    // The footer's callbacks hold a guarded pointer, so one that arrives after this controller is
    // gone does nothing.
    QPointer<MVInfoViewController> self = this;
    m_footer->onConfirm = [self](bool andPaid) {
        // sendCommand is public and replaceable, and calling an empty std::function throws, hence
        // the second test.
        if (self && self->sendCommand)
            self->sendCommand(andPaid ? Command::ConfirmAndPaid : Command::Confirm);
    };
    m_footer->onUnlock = [self] {
        if (self)
            self->unlockDocument();
    };
    m_footer->onToggleHistory = [self] {
        if (self)
            self->setShowingHistory(!self->m_showingHistory);
    };
    footerLayout->addWidget(m_footer->view());
    return view;
}

// An empty uid becomes an invalid QVariant, so "no document" has a single form as represented
// object; documentUid() reads it back as an empty string.
void MVInfoViewController::setDocumentUid(const QString &uid)
{
    setRepresentedObject(uid.isEmpty() ? QVariant() : QVariant(uid));
}

MxInfoPanel *MVInfoViewController::makePanel(InspectorPanel panel) const
{
    // Each InspectorPanel value needs a case below, because the pointer is used unchecked after
    // the switch.
    MxInfoPanel *made = nullptr;
    switch (panel) {
    case InspectorPanel::inOutDoc:
        made = makeController<MVInfoInOutDoc>();
        break;
    case InspectorPanel::reference:
        made = makeController<InfoReference>();
        break;
    case InspectorPanel::title:
        made = makeController<MVInfoTitle>();
        break;
    case InspectorPanel::date:
        made = makeController<InfoDate>();
        break;
    case InspectorPanel::gross:
        made = makeController<MVInfoGross>();
        break;
    case InspectorPanel::taxValues:
        made = makeController<MVInfoTaxValues>();
        break;
    case InspectorPanel::reverseCharge:
        made = makeController<InfoReverseCharge>();
        break;
    case InspectorPanel::contact:
        made = makeController<MVInfoContact>();
        break;
    case InspectorPanel::category:
        made = makeController<MVInfoCategory>();
        break;
    case InspectorPanel::tags:
        made = makeController<MVInfoTags>();
        break;
    case InspectorPanel::notes:
        made = makeController<MVInfoNotes>();
        break;
    case InspectorPanel::payment:
        made = makeController<InfoPayment>();
        break;
    case InspectorPanel::bank:
        made = makeController<MVInfoBank>();
        break;
    case InspectorPanel::id:
        made = makeController<MVInfoID>();
        break;
    case InspectorPanel::debug:
        made = makeController<MVInfoDebug>();
        break;
    }
    // PanelFocus matches old and new panels by this name, so it must be the same for a kind at
    // each rebuild and differ between kinds.
    made->setObjectName(inspectorPanelName(panel));
    made->setLibrary(library());
    made->didFinishInit();
    return made;
}

// Gives an empty list without a library, context, uid or record, which updateView() takes as a
// reason to leave the present panels alone.
QList<MxInfoPanel *> MVInfoViewController::panelControllers() const
{
    QList<MxInfoPanel *> made;
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc || documentUid().isEmpty())
        return made;
    QList<InspectorPanel> kinds;
    // The record is read only inside the context's block; just the list of kinds leaves it, and
    // the panels are made afterwards.
    moc->performAndWait([&] {
        const DocumentSchema *document = DocumentSchema::mxGetRecord(moc.get(), documentUid());
        if (document)
            kinds = inspectorPanels(*document, owner->settingsShare(), mxIsDebug());
    });
    for (const InspectorPanel kind : std::as_const(kinds))
        made.append(makePanel(kind));
    return made;
}

// Empty before the view is made and after it is deleted, so callers can loop over the result
// without a test of their own.
QList<MxInfoPanel *> MVInfoViewController::panels() const
{
    QList<MxInfoPanel *> shown;
    if (!m_listedView)
        return shown;
    for (MxViewControllerBase *controller : m_listedView->viewControllers()) {
        if (auto *panel = qobject_cast<MxInfoPanel *>(controller))
            shown.append(panel);
    }
    return shown;
}

// Null when the shown panels include no gross panel. Ask again after a rebuild instead of keeping
// the pointer, since the rebuilt panel has a field of its own.
QLineEdit *MVInfoViewController::grossTextField() const
{
    for (MxInfoPanel *panel : panels()) {
        if (auto *gross = qobject_cast<MVInfoGross *>(panel))
            return gross->grossTextField();
    }
    return nullptr;
}

QLineEdit *MVInfoViewController::dateTextField() const
{
    for (MxInfoPanel *panel : panels()) {
        if (auto *date = qobject_cast<InfoDate *>(panel))
            return date->dateTextField();
    }
    return nullptr;
}

void MVInfoViewController::updateView()
{
    // A direct call also covers a rebuild that is still queued, which would otherwise repeat the
    // work on the next turn.
    m_rebuildTimer.stop();
    view();
    const std::shared_ptr<Library> owner = library();
    if (documentUid().isEmpty() || !owner || !owner->moc())
        return;
    // The new panels are made before the old ones are removed, so an empty result returns with the
    // stack, its scroll position and the footer untouched.
    const QList<MxInfoPanel *> made = panelControllers();
    if (made.isEmpty())
        return;
    ++m_rebuilds;
    // Scroll position and focus are noted here because both belong to the old panels, which the
    // next step removes.
    const QPoint origin = m_listedView->visibleOrigin();
    const PanelFocus focus = PanelFocus::of(panels(), m_listedView->window()->focusWidget());
    m_listedView->removeAllViewControllers();
    m_listedView->addViewControllers({made.cbegin(), made.cend()});
    // Panels need their places before the old offset can mean anything, so layout comes before
    // scrolling.
    m_listedView->layoutViewControllers();
    m_listedView->scrollTo(origin);
    focus.restore(made, m_listedView);
    // The panels are made after the footer; the keyboard meets them first,
    // as the eye does.
    QWidget *previous = nullptr;
    // Each panel with a reachable control overwrites the last, so this ends at the final control
    // of the lowest such panel, or null if there is none.
    for (MxInfoPanel *panel : made) {
        if (QWidget *panelView = panel->viewIfLoaded(); panelView && !PanelFocus::reachable(panelView).isEmpty())
            previous = PanelFocus::reachable(panelView).constLast();
    }
    // Chains the footer behind that control: with P last in the panels and A and B in the footer,
    // the calls are (P, A) and then (A, B). Without a panel control or a footer the list is empty.
    for (QWidget *control : previous && m_footerContainer ? PanelFocus::reachable(m_footerContainer) : QList<QWidget *>()) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    updateFooter();
    // The history view keeps its own current document, so it has to be told of the new one while
    // it is showing.
    if (HistoryWebView *history = historyWebViewController(); m_showingHistory && history) {
        history->setCurrentDocument(documentUid());
        history->emitCurrentHistory();
    }
}

// Returns early without a footer, library, uid or settings record, which leaves the footer as it
// was. The values are set first and updateFooterView() then applies them together.
void MVInfoViewController::updateFooter()
{
    const std::shared_ptr<Library> owner = library();
    if (!m_footer || !owner || documentUid().isEmpty())
        return;
    const SettingsSchema *settings = owner->settingsShare();
    if (!settings)
        return;
    m_footer->setDocumentUid(documentUid());
    m_footer->setShowPayment(settings->sShowPayment());
    m_footer->setShowingHistory(m_showingHistory);
    m_footer->updateFooterView();
}

// Does nothing while a history widget exists. If the view was deleted along with that widget, the
// guarded pointer is null and a later call makes a new one. WebViews::get() can give null, so
// callers test for the history afterwards.
void MVInfoViewController::setupHistory()
{
    if (historyWebViewController() || !library())
        return;
    WebViews *views = WebViews::get();
    if (!views)
        return;
    view();
    m_history = views->makeHistory(library());
    m_historyWidget = m_history->widget();
    auto *layout = static_cast<QVBoxLayout *>(viewIfLoaded()->layout());
    // Index 1 puts the history between the listed view and the footer container. The cast holds
    // because loadView() gives the view a QVBoxLayout.
    layout->insertWidget(1, m_historyWidget, 1);
    m_historyWidget->hide();
}

void MVInfoViewController::setShowingHistory(bool showing)
{
    // Outlives a change of document: addRepresentedObjectObservers() and updateView() read it to
    // carry the history on to the next one.
    m_showingHistory = showing;
    view();
    // The history's web view is made when it first shows.
    if (showing)
        setupHistory();
    m_listedView->setVisible(!showing);
    if (m_historyWidget)
        m_historyWidget->setVisible(showing);
    if (m_footer) {
        m_footer->setShowingHistory(showing);
        m_footer->updateFooterView();
    }
    if (HistoryWebView *history = historyWebViewController(); showing && history && !documentUid().isEmpty()) {
        history->setCurrentDocument(documentUid());
        history->emitCurrentHistory();
    }
}

void MVInfoViewController::unlockDocument()
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    // Unlocking is what takes a locked document's confirmation away.
    if (DocumentSchema *document = moc ? DocumentSchema::mxGetRecord(moc.get(), documentUid()) : nullptr)
        DocumentActions(*moc, owner).unconfirm({document}, DocumentActions::LockedDocuments::included);
    // Rebuilds at once, and also when no record was found.
    updateView();
}

void MVInfoViewController::addRepresentedObjectObservers()
{
    // Comes before updateView(), which hands the document only to a history view that already
    // exists.
    if (m_showingHistory)
        setupHistory();
    updateView();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<MVInfoViewController> self = this;
    m_observers.append(center.addObserver(QString(mx_shouldUpdateView), nullptr, NotificationCenter::Delivery::Main,
                                          [self](const Notification &) {
                                              if (self)
                                                  self->m_rebuildTimer.start();
                                          }));
    m_observers.append(center.addObserver(QString(mx_didImportItem), nullptr, NotificationCenter::Delivery::Main,
                                          [self](const Notification &notification) {
                                              // Imports of other documents are ignored, as the uid
                                              // in the notification must equal the shown one when
                                              // it arrives.
                                              if (self
                                                  && notification.userInfo.value(QStringLiteral("docUID")).toString()
                                                         == self->documentUid())
                                                  self->m_rebuildTimer.start();
                                          }));
    m_observers.append(center.addObserver(QString(mx_didChangeRevisionSafetyMode), nullptr,
                                          NotificationCenter::Delivery::Main, [self](const Notification &) {
                                              if (self)
                                                  self->updateFooter();
                                          }));
}

void MVInfoViewController::removeRepresentedObjectObservers()
{
    removeObservers();
    // The panels stay until the next rebuild but show nothing any more.
    for (MxInfoPanel *panel : panels())
        panel->setRepresentedObject(QVariant());
}

// Runs on a change of document and again from the destructor; clearing the tokens makes a repeated
// call harmless.
void MVInfoViewController::removeObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationToken &token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
    // Drops a rebuild queued for the old document; the next document gets its own updateView()
    // when its observers are added.
    m_rebuildTimer.stop();
}

} // namespace kelvara
