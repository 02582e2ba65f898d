#pragma once

#include "gui/ui/MxViewControllerBase.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kelvara {

struct ChangeEvent;

// The unlock popup: a warning and a red unlock button, 280 pixels wide.
class MVUnlockPopoverView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    explicit MVUnlockPopoverView(QWidget *parent = nullptr);
    QPushButton *unlockButton() const { return m_unlock; }
    std::function<void()> onUnlock;

private:
    QPushButton *m_unlock = nullptr;
};

// The bar below the inspector's panels. For the shown document it offers
// the one action that fits: a spinner while the document is busy; the lock
// button (with the unlock popup) for a confirmed document that revision
// safety locks; nothing for another confirmed document; else the confirm
// button ("gobd.finalize" under revision safety, "Confirm and Paid" when
// payments are shown, the document is a receipt and Alt is held, else
// "Confirm and Next"). The confirm click always passes whether Alt is held.
// Beside it a switch between the panels and the history.
//
// The footer decides nothing: it reports through its three callbacks. It
// follows its document and the settings through the context's changes.
//
// Main thread only.
class MVInfoFooterViewController : public MxViewControllerBase
{
    Q_OBJECT
public:
    enum class State { empty, busy, locked, confirmed, confirm };

    explicit MVInfoFooterViewController(QObject *parent = nullptr);
    ~MVInfoFooterViewController() override;

    // The shown document's uid; the settings come from the library.
    void setDocumentUid(const QString &uid);
    void setShowPayment(bool show) { m_showPayment = show; }
    void setShowingHistory(bool showing) { m_showingHistory = showing; }
    bool showingHistory() const { return m_showingHistory; }
    // Rebuilds the bar from the document, the settings and the flags;
    // keeps its content when either record is missing.
    void updateFooterView();

    std::function<void(bool)> onConfirm;
    std::function<void()> onUnlock;
    std::function<void()> onToggleHistory;

    State state() const { return m_state; }
    bool optionKeyDown() const { return m_optionKeyDown; }
    void setOptionKeyDown(bool down);

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *lockButton() const { return m_lock; }
    QProgressBar *progress() const { return m_progress; }
    QToolButton *panelsButton() const { return m_panelsButton; }
    QToolButton *historyButton() const { return m_historyButton; }
    MVUnlockPopoverView *unlockPopover() const { return m_popover; }
    void showUnlockPopover();

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleChange(const ChangeEvent &event);
    void updateConfirmLabel();
    void clickConfirm();

    QString m_uid;
    bool m_showPayment = false;
    bool m_showingHistory = false;
    bool m_optionKeyDown = false;
    bool m_receipt = true;
    qint16 m_mode = 0;
    State m_state = State::empty;
    bool m_monitoring = false;
    QMetaObject::Connection m_observation;

    QStackedWidget *m_stack = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_lock = nullptr;
    QWidget *m_space = nullptr;
    QPushButton *m_confirm = nullptr;
    QToolButton *m_panelsButton = nullptr;
    QToolButton *m_historyButton = nullptr;
    QPointer<MVUnlockPopoverView> m_popover;
};

} // namespace kelvara
