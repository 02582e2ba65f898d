/*
 * Shows the bar below the inspector: a stack with one page for the document's state, and two
 * buttons that switch between panels and history. setDocumentUid() starts watching the library's
 * context, and updateFooterView() reads the document and the settings, derives a state and picks
 * the page. The confirm label also depends on the Alt key, which an application-wide event filter
 * follows while the footer is visible. Confirming, unlocking and switching are passed to
 * callbacks, so the footer itself changes no record.
 */
#include "gui/inspector/MVInfoFooterViewController.h"

#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "gui/ui/AccessibleNaming.h"
#include "gui/ui/ApplicationImages.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {

// A popup that warns before unlocking. It hides itself before it calls onUnlock, so it is already
// off the screen when the callback opens something else or changes the footer.
MVUnlockPopoverView::MVUnlockPopoverView(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto *message = new QLabel(lc(QStringLiteral("gobd.unlockWarningMessage")), this);
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(message);
    m_unlock = new QPushButton(lc(QStringLiteral("gobd.unlockButton")), this);
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    m_unlock->setStyleSheet(QStringLiteral("QPushButton { background-color: #d93025; color: white; "
                                           "border-radius: 5px; padding: 4px 12px; }"));
    layout->addWidget(m_unlock, 0, Qt::AlignHCenter);
    connect(m_unlock, &QPushButton::clicked, this, [this] {
        hide();
        if (onUnlock)
            onUnlock();
    });
}

MVInfoFooterViewController::MVInfoFooterViewController(QObject *parent) : MxViewControllerBase(parent) {}

MVInfoFooterViewController::~MVInfoFooterViewController()
{
    // The filter sits on the application object, which outlives this controller, and is taken off
    // if the footer goes away while still visible.
    if (m_monitoring)
        qApp->removeEventFilter(this);
    delete m_popover;
}

QWidget *MVInfoFooterViewController::loadView()
{
    auto *view = new QWidget;
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *divider = new QFrame(view);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);
    auto *row = new QWidget(view);
    row->setFixedHeight(40);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);

    m_stack = new QStackedWidget(row);
    m_progress = new QProgressBar(m_stack);
    // A range from 0 to 0 makes Qt show a moving busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_lock = new QPushButton(lc(QStringLiteral("gobd.unlockButton")), m_stack);
    m_lock->setObjectName(QStringLiteral("lockButton"));
    m_lock->setIcon(QIcon(QPixmap::fromImage(applicationImage(QStringLiteral("lock.fill"), QSize(14, 14)))));
    // An empty page for the states without an action. The stack keeps its place in the row, so the
    // two buttons on the right do not move.
    m_space = new QWidget(m_stack);
    m_confirm = new QPushButton(m_stack);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    for (QWidget *page : {static_cast<QWidget *>(m_progress), static_cast<QWidget *>(m_lock), m_space,
                          static_cast<QWidget *>(m_confirm)})
        m_stack->addWidget(page);
    m_stack->setCurrentWidget(m_space);
    layout->addWidget(m_stack, 1);

    m_panelsButton = new QToolButton(row);
    m_panelsButton->setIcon(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                             QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    m_historyButton = new QToolButton(row);
    m_historyButton->setIcon(QIcon::fromTheme(QStringLiteral("document-open-recent"),
                                              QApplication::style()->standardIcon(QStyle::SP_BrowserReload)));
    // The two share one tool tip; each is named for what it shows.
    m_panelsButton->setAccessibleName(lc(QStringLiteral("info.showInfo")));
    m_historyButton->setAccessibleName(lc(QStringLiteral("info.showHistory")));
    auto *group = new QButtonGroup(row);
    for (QToolButton *button : {m_panelsButton, m_historyButton}) {
        button->setCheckable(true);
        group->addButton(button);
        layout->addWidget(button);
    }
    group->setExclusive(true);
    m_panelsButton->setChecked(true);
    // A click on the button that is already checked still emits clicked. Comparing with
    // m_showingHistory keeps such a click from toggling the view away.
    connect(m_panelsButton, &QToolButton::clicked, this, [this] {
        if (m_showingHistory && onToggleHistory)
            onToggleHistory();
    });
    connect(m_historyButton, &QToolButton::clicked, this, [this] {
        if (!m_showingHistory && onToggleHistory)
            onToggleHistory();
    });
    outer->addWidget(row);

    connect(m_lock, &QPushButton::clicked, this, &MVInfoFooterViewController::showUnlockPopover);
    connect(m_confirm, &QPushButton::clicked, this, &MVInfoFooterViewController::clickConfirm);
    // Lets eventFilter() see the view being shown and hidden, which starts and ends the watch on
    // the Alt key.
    view->installEventFilter(this);
    return view;
}

void MVInfoFooterViewController::setDocumentUid(const QString &uid)
{
    m_uid = uid;
    // The old observation is ended even if there is no library now, so changes in a former context
    // do not reach the footer. This method does not redraw; that takes a call of
    // updateFooterView() or a matching change.
    disconnect(m_observation);
    const std::shared_ptr<Library> owner = library();
    // The queued connection runs handleChange() from the event loop, after the code that made the
    // change has moved on. It compares with the uid set at that time, which may be a newer one.
    if (const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr)
        m_observation = connect(moc.get(), &Context::objectsDidChange, this,
                                &MVInfoFooterViewController::handleChange, Qt::QueuedConnection);
}

void MVInfoFooterViewController::handleChange(const ChangeEvent &event)
{
    const auto touches = [this](const QList<RecordChange> &changes) {
        for (const RecordChange &change : changes) {
            // A settings change counts for whichever document is shown, because the revision
            // safety mode decides between the locked and the plain confirmed state.
            if (change.uid == m_uid || change.entityName == QLatin1String("SettingsSchema"))
                return true;
        }
        return false;
    };
    if (touches(event.updated) || touches(event.inserted))
        updateFooterView();
}

void MVInfoFooterViewController::updateFooterView()
{
    view();
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc || m_uid.isEmpty())
        return;
    bool found = false;
    bool busy = false;
    bool confirmed = false;
    // The records are read inside the context's block and only plain values are carried out. The
    // block fills local variables by reference, which works because the call waits for it to
    // finish.
    moc->performAndWait([&] {
        const DocumentSchema *document = DocumentSchema::mxGetRecord(moc.get(), m_uid);
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc.get());
        if (!document || !settings)
            return;
        found = true;
        busy = document->busy();
        confirmed = document->confirmed();
        m_receipt = mxReadIsReceipt(*document);
        m_mode = settings->sRevisionSafetyMode();
    });
    // If the document or the settings cannot be found, the footer keeps the page it had.
    if (!found)
        return;
    // The order matters: busy hides the other states. A confirmed document with mode 1 is locked
    // and offers unlocking, with mode 0 it shows the empty page, and an unconfirmed one gets the
    // confirm button in either mode.
    if (busy)
        m_state = State::busy;
    else if (confirmed && m_mode != 0)
        m_state = State::locked;
    else if (confirmed)
        m_state = State::confirmed;
    else
        m_state = State::confirm;
    switch (m_state) {
    case State::busy:
        m_stack->setCurrentWidget(m_progress);
        break;
    case State::locked:
        m_stack->setCurrentWidget(m_lock);
        break;
    case State::empty:
    case State::confirmed:
        m_stack->setCurrentWidget(m_space);
        break;
    case State::confirm:
        m_stack->setCurrentWidget(m_confirm);
        break;
    }
    updateConfirmLabel();
    (m_showingHistory ? m_historyButton : m_panelsButton)->setChecked(true);
    // The tip names what a switch would bring: while the history is shown it offers the info, and
    // the other way round. Checking a button from code emits no clicked signal, so onToggleHistory
    // is not called here.
    const QString help = lc(m_showingHistory ? QStringLiteral("info.showInfo") : QStringLiteral("info.showHistory"));
    m_panelsButton->setToolTip(help);
    m_historyButton->setToolTip(help);
}

void MVInfoFooterViewController::updateConfirmLabel()
{
    // The Alt state may be set before the view is loaded, when there is no button yet.
    if (!m_confirm)
        return;
    // A mode other than 0 sets the label regardless of Alt. In mode 0, a receipt with payment
    // shown reads "Confirm and Paid" while Alt is down and "Confirm and Next" after its release.
    if (m_mode != 0)
        m_confirm->setText(lc(QStringLiteral("gobd.finalize")));
    else if (m_showPayment && m_receipt && m_optionKeyDown)
        m_confirm->setText(lc(QStringLiteral("Confirm and Paid")));
    else
        m_confirm->setText(lc(QStringLiteral("Confirm and Next")));
    nameForAssistiveTechnology(m_confirm); // follows the label
}

void MVInfoFooterViewController::setOptionKeyDown(bool down)
{
    // Held keys repeat and other keys report the Alt state too, so the label is renewed only on a
    // real change.
    if (m_optionKeyDown == down)
        return;
    m_optionKeyDown = down;
    updateConfirmLabel();
}

void MVInfoFooterViewController::clickConfirm()
{
    if (onConfirm)
        onConfirm(m_optionKeyDown);
}

void MVInfoFooterViewController::showUnlockPopover()
{
    if (!m_popover) {
        m_popover = new MVUnlockPopoverView(m_lock);
        m_popover->onUnlock = [this] {
            if (onUnlock)
                onUnlock();
        };
    }
    // Sized first, since its width and height enter the position: centred on the button and
    // directly above it. With the button at (100, 700) and 200 wide, a popup of 280 by 120 goes to
    // x = 100 + (200 - 280) / 2 = 60 and y = 700 - 120 = 580.
    m_popover->adjustSize();
    const QPoint below = m_lock->mapToGlobal(QPoint(0, 0));
    m_popover->move(below.x() + (m_lock->width() - m_popover->width()) / 2, below.y() - m_popover->height());
    m_popover->show();
}

bool MVInfoFooterViewController::eventFilter(QObject *watched, QEvent *event)
{
    // While the watch is on, events of the view pass here twice, through the application's filter
    // and the view's own. The m_monitoring flag makes the second pass do nothing.
    if (watched == viewIfLoaded()) {
        // The Alt key is watched only while the footer is on screen.
        if (event->type() == QEvent::Show && !m_monitoring) {
            qApp->installEventFilter(this);
            m_monitoring = true;
        } else if (event->type() == QEvent::Hide && m_monitoring) {
            qApp->removeEventFilter(this);
            m_monitoring = false;
        }
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // For the Alt key itself the event type decides. Other keys carry the modifier state,
        // which corrects a release that happened while another application had the focus.
        if (key->key() == Qt::Key_Alt)
            setOptionKeyDown(event->type() == QEvent::KeyPress);
        else
            setOptionKeyDown(key->modifiers().testFlag(Qt::AltModifier));
    }
    // Key events are only observed and then passed on, so they still reach the widget they were
    // meant for unless the base class stops them.
    return MxViewControllerBase::eventFilter(watched, event);
}

} // namespace kelvara
