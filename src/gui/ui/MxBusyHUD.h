#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QWidget;

namespace kelvara {

class MxBusyHUD;

// What the busy panel shows: the title and detail of the most recent
// operation, an optional fraction (a determinate bar; the operations here
// never set one), and whether it offers Cancel and the user pressed it.
// changed() follows every change. Main thread only.
class MxBusyState : public QObject
{
    Q_OBJECT

public:
    const QString &title() const { return m_title; }
    const std::optional<QString> &detail() const { return m_detail; }
    std::optional<double> fraction() const { return m_fraction; }
    bool showCancel() const { return m_showCancel; }
    bool cancelling() const { return m_cancelling; }

    // The content of a new operation: no fraction, not cancelling; Cancel
    // calls `onCancel` when the operation offers it.
    void begin(const QString &title, const std::optional<QString> &detail, bool showCancel,
               std::function<void()> onCancel);
    void setDetail(const std::optional<QString> &detail);
    void setFraction(std::optional<double> fraction);
    void setCancelling(bool cancelling);
    // What the panel's Cancel button does.
    void pressCancel();

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    std::optional<QString> m_detail;
    std::optional<double> m_fraction;
    bool m_showCancel = false;
    bool m_cancelling = false;
    std::function<void()> m_onCancel;
};

// The handle of one operation shown by the busy panel. Thread-safe.
class MxBusyToken
{
public:
    explicit MxBusyToken(std::weak_ptr<MxBusyHUD> hud) : m_hud(std::move(hud)) {}
    Q_DISABLE_COPY_MOVE(MxBusyToken)

    // Ends the operation; only the first call counts. Any thread.
    void finish();
    // Whether the user pressed Cancel since the last begin(); false once
    // the panel's owner is gone. Any thread.
    bool isCancelled() const;

private:
    const std::weak_ptr<MxBusyHUD> m_hud;
    std::mutex m_finishLock;
    bool m_finished = false; // guarded by m_finishLock
};

// The process-wide busy panel of long operations that block the user's work
// (an export, a full copy or repair of a library): a small floating panel
// with a spinner, a title, an optional detail line and an optional Cancel
// button, shared by every operation that runs.
//
// Rules:
//  1. The panel is shown only from the first expiry of a delay (the one of
//     the begin() that scheduled it; begins while a show is pending or the
//     panel is shown schedule nothing) at which an operation still runs,
//     until no operation runs: short operations never flash it.
//  2. It shows the content of the most recent begin(); each begin()
//     withdraws a Cancel made before it, for every token.
//  3. Whether the panel takes mouse clicks is decided when it is made (only
//     when that operation offers Cancel) and stays while it is shown.
//  4. It is centred on the active window, else on the first visible main
//     window, else on the primary screen's available area, else on the
//     rectangle 1280 × 800 at the origin.
//
// Threading: begin(), updateDetail(), cancel() and the tokens may be used
// from any thread and return at once; what touches the panel, the state or
// the count of running operations runs on the main thread (at once there,
// else queued, in the order of the calling thread). `m_cancelLock` guards
// the cancel request. A token is valid at once.
class MxBusyHUD : public std::enable_shared_from_this<MxBusyHUD>
{
public:
    // Runs `work` on the main thread once `delay` has passed; called there.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    // The shared panel, made on first use.
    static std::shared_ptr<MxBusyHUD> shared();
    // A panel of its own; `scheduler` defaults to a timer on the main thread.
    static std::shared_ptr<MxBusyHUD> make(Scheduler scheduler = {});
    ~MxBusyHUD();
    Q_DISABLE_COPY_MOVE(MxBusyHUD)

    std::shared_ptr<MxBusyToken> begin(const QString &title, const std::optional<QString> &detail, bool showCancel,
                                       double delaySeconds);
    void updateDetail(const std::optional<QString> &detail);
    // What the panel's Cancel button does.
    void cancel();
    bool isCancelRequested() const;

    // Main thread.
    MxBusyState &state() { return *m_state; }
    QWidget *panel() const { return m_panel.get(); }
    int activeCount() const { return m_activeCount; }
    bool isShowPending() const { return m_pendingShow != 0; }

private:
    explicit MxBusyHUD(Scheduler scheduler);
    friend class MxBusyToken;

    void schedulePanel(std::chrono::milliseconds delay);
    void showPanel();
    void endOperation();
    // On the main thread: at once there, else queued; nothing once the HUD is gone.
    void onMain(std::function<void(MxBusyHUD &)> work);

    const Scheduler m_scheduler;
    std::unique_ptr<MxBusyState> m_state;
    std::unique_ptr<QWidget> m_panel;
    quint64 m_pendingShow = 0; // the id of the scheduled show; 0 when none
    quint64 m_lastShowId = 0;
    int m_activeCount = 0;

    mutable std::mutex m_cancelLock;
    bool m_cancelRequested = false; // guarded by m_cancelLock
};

} // namespace kelvara
