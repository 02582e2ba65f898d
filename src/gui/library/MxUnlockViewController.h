#pragma once

#include "gui/ui/MxViewControllerBase.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace kelvara {

class MxLoadingStatus;
class ProgressSpinner;

// The password entry of an encrypted library.
//
// The form: a lock, the title "unlock.title", the text "unlock.message", a
// masked field (placeholder "unlock.password", 280 pixels wide), the Caps
// Lock hint "unlock.capsLockOn" while Caps Lock is on, the error text when
// the last password was wrong, the buttons "unlock.cancel" (Escape) and
// "unlock.submit" (Return; disabled while the field is empty or a check
// runs), and a small spinner while a check runs.
//
// Submitting (Return, or the submit button): nothing while the field is
// empty or a check runs; otherwise the error text goes, the field is
// disabled and the check runs on a worker of the global thread pool with
// the action of that moment (no action: the password is refused). Its answer
// comes back on the main thread: accepted, the form gives way to a large
// spinner and the load's message (the status given); refused, the error
// text "unlock.wrongPassword" shows and the field is emptied and focused
// again. So at most one check runs at a time. Escape and the cancel button
// call the cancel action, also while a check runs.
//
// Caps Lock (isCapsLockOn(); unknown counts as off) is read 200 ms after
// the view is shown (which also focuses the field), whenever the
// application becomes active, and on every key press in the field (the key
// still reaches the field).
//
// Main thread only.
class MxUnlockView : public QWidget
{
    Q_OBJECT

public:
    using UnlockAction = std::function<bool(const QString &password)>;

    // `unlockAction` answers the check to run when a submit begins.
    MxUnlockView(MxLoadingStatus &status, std::function<UnlockAction()> unlockAction,
                 std::function<void()> cancelAction, QWidget *parent = nullptr);

    bool isUnlocking() const { return m_unlocking; }
    bool unlockSucceeded() const { return m_succeeded; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    QWidget *capsLockHint() const { return m_capsLock; }
    QLabel *messageLabel() const { return m_message; }

    void submit();
    void refreshCapsLock();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeForm();
    QWidget *makeProgress();
    void finishCheck(bool accepted);
    void updateControls();

    MxLoadingStatus &m_status;
    const std::function<UnlockAction()> m_unlockAction;
    const std::function<void()> m_cancelAction;
    bool m_unlocking = false;
    bool m_succeeded = false;

    QStackedLayout *m_pages = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_capsLock = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    ProgressSpinner *m_checking = nullptr;
    QLabel *m_message = nullptr;
};

// The controller of the password entry: its actions are the library's (set
// them before or after the view is made: the view asks for them when it
// uses them). onUnlock runs on a worker thread and must be safe there;
// onCancel runs on the main thread. Main thread only otherwise.
class MxUnlockViewController : public MxViewControllerBase
{
    Q_OBJECT

public:
    using MxViewControllerBase::MxViewControllerBase;

    std::function<bool(const QString &password)> onUnlock;
    std::function<void()> onCancel;

    MxUnlockView *unlockView() { return static_cast<MxUnlockView *>(view()); }

protected:
    QWidget *loadView() override;
};

} // namespace kelvara
