/*
 * Takes a password, has it checked on a pool thread and shows the result on the main thread. A
 * check goes from submit() to the worker and returns through finishCheck(), which either switches
 * to a progress page for good or clears the field for another try. The flags m_unlocking and
 * m_succeeded are used on the main thread only and decide whether submit() accepts input. The view
 * reaches its controller through callbacks that do nothing harmful to call after the controller
 * has gone.
 */
#include "gui/library/MxUnlockViewController.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/MxLoadingStatus.h"
#include "gui/ui/KeyboardModifiers.h"
#include "gui/ui/ProgressSpinner.h"
#include "gui/ui/TextStyles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvara {
namespace {

constexpr int kCapsLockDelayMs = 200;

// The connection has `parent` as its context, so the action, which may capture it, cannot run once
// it is destroyed.
QShortcut *windowShortcut(QKeySequence keys, QWidget *parent, std::function<void()> action)
{
    auto *shortcut = new QShortcut(keys, parent);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, parent, std::move(action));
    return shortcut;
}

} // namespace

MxUnlockView::MxUnlockView(MxLoadingStatus &status, std::function<UnlockAction()> unlockAction,
                           std::function<void()> cancelAction, QWidget *parent)
    : QWidget(parent),
      m_status(status),
      m_unlockAction(std::move(unlockAction)),
      m_cancelAction(std::move(cancelAction))
{
    m_pages = new QStackedLayout(this);
    // Both pages come without a parent and are adopted by the layout. Their order makes the form
    // index 0 and the progress page index 1, which finishCheck() switches to.
    m_pages->addWidget(makeForm());
    m_pages->addWidget(makeProgress());

    windowShortcut(QKeySequence(Qt::Key_Escape), this, [this] {
        if (m_cancelAction)
            m_cancelAction();
    });
    windowShortcut(QKeySequence(Qt::Key_Return), this, [this] { submit(); });
    windowShortcut(QKeySequence(Qt::Key_Enter), this, [this] { submit(); });
    // Caps Lock may be switched while another application has the keyboard, when no key press
    // reaches the field.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshCapsLock();
    });
    // Needs the field, button and spinner that makeForm() created; with no text yet it disables
    // the button and hides the spinner.
    updateControls();
}

QWidget *MxUnlockView::makeForm()
{
    auto *form = new QWidget;
    const QColor secondary = secondaryTextColor(palette());
    auto *title = makeLabel(lc(QStringLiteral("unlock.title")), TextStyle::title, false, form);
    auto *message = makeLabel(lc(QStringLiteral("unlock.message")), TextStyle::body, true, form);
    for (QLabel *label : {title, message})
        label->setAlignment(Qt::AlignCenter);
    wrapLabel(message, 300);

    m_password = new QLineEdit(form);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(lc(QStringLiteral("unlock.password")));
    m_password->setFixedWidth(280);
    // Lets eventFilter() see the field's key presses, for the Caps Lock hint.
    m_password->installEventFilter(this);
    connect(m_password, &QLineEdit::textChanged, this, &MxUnlockView::updateControls);
    connect(m_password, &QLineEdit::returnPressed, this, &MxUnlockView::submit);

    const QColor orange(0xff, 0x95, 0x00);
    m_capsLock = new QWidget(form);
    auto *capsRow = new QHBoxLayout(m_capsLock);
    capsRow->setContentsMargins(0, 0, 0, 0);
    capsRow->setSpacing(4);
    capsRow->addWidget(makeSymbolLabel(QStringLiteral("capslock.fill"), 12, orange, m_capsLock));
    capsRow->addWidget(makeLabel(lc(QStringLiteral("unlock.capsLockOn")), TextStyle::caption, orange, m_capsLock));
    m_capsLock->hide();
    m_error = makeLabel(QString(), TextStyle::caption, QColor(Qt::red), form);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->hide();
    auto *passwordBlock = new QVBoxLayout;
    passwordBlock->setSpacing(8);
    passwordBlock->addWidget(m_password, 0, Qt::AlignHCenter);
    passwordBlock->addWidget(m_capsLock, 0, Qt::AlignHCenter);
    passwordBlock->addWidget(m_error, 0, Qt::AlignHCenter);

    m_cancel = new QPushButton(lc(QStringLiteral("unlock.cancel")), form);
    m_submit = new QPushButton(lc(QStringLiteral("unlock.submit")), form);
    m_submit->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cancelAction)
            m_cancelAction();
    });
    connect(m_submit, &QPushButton::clicked, this, &MxUnlockView::submit);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    buttons->addStretch(1);

    m_checking = new ProgressSpinner(0.8, form);

    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(makeSymbolLabel(QStringLiteral("lock.fill"), 48, secondary, form), 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addLayout(passwordBlock);
    layout->addLayout(buttons);
    layout->addWidget(m_checking, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return form;
}

QWidget *MxUnlockView::makeProgress()
{
    auto *page = new QWidget;
    auto *spinner = new ProgressSpinner(1.5, page);
    m_message = makeLabel(m_status.message(), TextStyle::title3, true, page);
    m_message->setAlignment(Qt::AlignCenter);
    connect(&m_status, &MxLoadingStatus::messageChanged, m_message, [this] { m_message->setText(m_status.message()); });
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

void MxUnlockView::submit()
{
    // The field, the button and the window's shortcuts all lead here, so a check that is running,
    // or has succeeded, must block another; the shortcuts still work on the progress page.
    if (m_succeeded || m_unlocking || m_password->text().isEmpty())
        return;
    m_unlocking = true;
    m_error->hide();
    updateControls();
    // Fetched here on the main thread, so that the worker holds its own copy and does not reach
    // for the controller.
    const UnlockAction check = m_unlockAction ? m_unlockAction() : UnlockAction();
    // The password is copied out of the field now, because widgets may not be used on the worker.
    QThreadPool::globalInstance()->start([check, password = m_password->text(), view = QPointer<MxUnlockView>(this)] {
        const bool accepted = check && check(password);
        // The view may be destroyed while the check runs; the answer is then dropped.
        mxOnMainAsync([view, accepted] {
            if (view)
                view->finishCheck(accepted);
        });
    });
}

void MxUnlockView::finishCheck(bool accepted)
{
    m_unlocking = false;
    if (accepted) {
        m_succeeded = true;
        m_pages->setCurrentIndex(1);
        return;
    }
    m_error->setText(lc(QStringLiteral("unlock.wrongPassword")));
    m_error->show();
    m_password->clear();
    // Comes before setFocus(), which Qt ignores on a disabled field.
    updateControls();
    m_password->setFocus(Qt::OtherFocusReason);
}

// Derives the controls' state from m_unlocking and the text alone, so it must follow a change of
// m_unlocking that leaves the form in view.
void MxUnlockView::updateControls()
{
    m_password->setEnabled(!m_unlocking);
    m_submit->setEnabled(!m_unlocking && !m_password->text().isEmpty());
    m_checking->setVisible(m_unlocking);
}

void MxUnlockView::refreshCapsLock()
{
    // An unknown state counts as off.
    m_capsLock->setVisible(isCapsLockOn().value_or(false));
}

void MxUnlockView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With the view as context, the delayed call is dropped if the view is destroyed within the
    // 200 ms.
    QTimer::singleShot(kCapsLockDelayMs, this, [this] {
        if (m_password->isEnabled())
            m_password->setFocus(Qt::OtherFocusReason);
        refreshCapsLock();
    });
}

bool MxUnlockView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_password && event->type() == QEvent::KeyPress)
        refreshCapsLock();
    // The press is only observed; the base class lets it go on to the field.
    return QWidget::eventFilter(watched, event);
}

QWidget *MxUnlockViewController::loadView()
{
    // Handlers are looked up at the time of use, so they may be set after the view is made. A
    // controller that has gone yields an empty action, which submit() treats as a refusal.
    const QPointer<MxUnlockViewController> controller(this);
    return new MxUnlockView(
        MxLoadingStatus::shared(),
        [controller]() -> MxUnlockView::UnlockAction {
            if (!controller || !controller->onUnlock)
                return {};
            return controller->onUnlock;
        },
        [controller] {
            if (controller && controller->onCancel)
                controller->onCancel();
        });
}

} // namespace kelvara
