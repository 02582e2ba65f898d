/*
 * Shows one floating busy panel for however many operations run at once. begin() may be called
 * from a worker thread: it posts the state change and the count increment to the main thread and
 * returns a token, whose finish() posts the matching decrement. The panel appears after a delay if
 * an operation is still counted, and goes when the count reaches zero. Cancelling only raises a
 * lock-guarded flag, which the operation has to poll through its token.
 */
#include "gui/ui/MxBusyHUD.h"

#include "core/foundation/threading/MainThread.h"
#include "gui/ui/MxBusyView.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// The rectangle the panel is centred on (rule 4).
QRect anchorRect(const QWidget *panel)
{
    // Order of preference: the active window, a visible main window, the primary screen, then a
    // fixed rectangle when there is no screen. The panel is skipped so that it is not centred on
    // itself.
    const QWidget *active = QApplication::activeWindow();
    if (active && active != panel)
        return active->frameGeometry();
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window != panel && window->isVisible() && qobject_cast<const QMainWindow *>(window))
            return window->frameGeometry();
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

void runOnMainThreadTimer(std::chrono::milliseconds delay, std::function<void()> work)
{
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
}

} // namespace

// --- MxBusyState ---------------------------------------------------------------

void MxBusyState::begin(const QString &title, const std::optional<QString> &detail, bool showCancel,
                        std::function<void()> onCancel)
{
    m_title = title;
    m_detail = detail;
    m_fraction.reset();
    m_cancelling = false;
    m_showCancel = showCancel;
    // Without a cancel button the callback is dropped, so pressCancel() does nothing.
    m_onCancel = showCancel ? std::move(onCancel) : std::function<void()>();
    Q_EMIT changed();
}

void MxBusyState::setDetail(const std::optional<QString> &detail)
{
    m_detail = detail;
    Q_EMIT changed();
}

void MxBusyState::setFraction(std::optional<double> fraction)
{
    m_fraction = fraction;
    Q_EMIT changed();
}

void MxBusyState::setCancelling(bool cancelling)
{
    m_cancelling = cancelling;
    Q_EMIT changed();
}

void MxBusyState::pressCancel()
{
    if (m_onCancel)
        m_onCancel();
}

// --- MxBusyToken ---------------------------------------------------------------

void MxBusyToken::finish()
{
    {
        // Only the first call gets through, even from two threads at once, so a token lowers the
        // count at most once. The lock is released before the work is posted.
        std::lock_guard locker(m_finishLock);
        if (m_finished)
            return;
        m_finished = true;
    }
    if (const std::shared_ptr<MxBusyHUD> hud = m_hud.lock())
        hud->onMain([](MxBusyHUD &main) { main.endOperation(); });
}

bool MxBusyToken::isCancelled() const
{
    const std::shared_ptr<MxBusyHUD> hud = m_hud.lock();
    return hud && hud->isCancelRequested();
}

// --- MxBusyHUD -----------------------------------------------------------------

std::shared_ptr<MxBusyHUD> MxBusyHUD::shared()
{
    // Never destroyed: operations may end while the program shuts down.
    static const auto *hud = new std::shared_ptr<MxBusyHUD>(make());
    return *hud;
}

std::shared_ptr<MxBusyHUD> MxBusyHUD::make(Scheduler scheduler)
{
    // weak_from_this() works only on an object owned by a shared_ptr, so instances have to be
    // created this way.
    return std::shared_ptr<MxBusyHUD>(new MxBusyHUD(scheduler ? std::move(scheduler) : runOnMainThreadTimer));
}

MxBusyHUD::MxBusyHUD(Scheduler scheduler) : m_scheduler(std::move(scheduler)), m_state(std::make_unique<MxBusyState>())
{
    // Made on whichever thread asked first; the state lives on the main thread.
    if (QCoreApplication *application = QCoreApplication::instance())
        m_state->moveToThread(application->thread());
}

MxBusyHUD::~MxBusyHUD() = default;

void MxBusyHUD::onMain(std::function<void(MxBusyHUD &)> work)
{
    // The weak pointer keeps queued work from extending the HUD's life; if the HUD is gone, the
    // work is dropped.
    mxOnMainAsync([weak = weak_from_this(), work = std::move(work)] {
        if (const std::shared_ptr<MxBusyHUD> hud = weak.lock())
            work(*hud);
    });
}

std::shared_ptr<MxBusyToken> MxBusyHUD::begin(const QString &title, const std::optional<QString> &detail,
                                              bool showCancel, double delaySeconds)
{
    {
        std::lock_guard locker(m_cancelLock);
        m_cancelRequested = false;
    }
    // Negative delays count as zero and fractions round to whole milliseconds: 0.25 gives 250, -1
    // gives 0.
    const auto delay = std::chrono::milliseconds(qRound64(std::max(0.0, delaySeconds) * 1000));
    onMain([title, detail, showCancel, delay](MxBusyHUD &hud) {
        std::function<void()> onCancel;
        if (showCancel) {
            onCancel = [weak = hud.weak_from_this()] {
                if (const std::shared_ptr<MxBusyHUD> owner = weak.lock())
                    owner->cancel();
            };
        }
        hud.m_state->begin(title, detail, showCancel, std::move(onCancel));
        ++hud.m_activeCount;
        hud.schedulePanel(delay);
    });
    return std::make_shared<MxBusyToken>(weak_from_this());
}

void MxBusyHUD::updateDetail(const std::optional<QString> &detail)
{
    onMain([detail](MxBusyHUD &hud) { hud.m_state->setDetail(detail); });
}

void MxBusyHUD::cancel()
{
    {
        std::lock_guard locker(m_cancelLock);
        m_cancelRequested = true;
    }
    onMain([](MxBusyHUD &hud) { hud.m_state->setCancelling(true); });
}

bool MxBusyHUD::isCancelRequested() const
{
    std::lock_guard locker(m_cancelLock);
    return m_cancelRequested;
}

void MxBusyHUD::schedulePanel(std::chrono::milliseconds delay)
{
    // A show already waiting keeps its own delay: a second operation neither shortens nor restarts
    // it.
    if (m_panel || m_pendingShow != 0)
        return;
    const quint64 id = ++m_lastShowId;
    m_pendingShow = id;
    m_scheduler(delay, [weak = weak_from_this(), id] {
        const std::shared_ptr<MxBusyHUD> hud = weak.lock();
        // Say show 1 is due at 500 ms, but its operation ends at 200 and another schedules show 2
        // at 300. Timer 1 then finds 2 pending and leaves; the panel waits for timer 2.
        if (!hud || hud->m_pendingShow != id)
            return; // cancelled, or a later show took its place
        hud->m_pendingShow = 0;
        if (hud->m_activeCount > 0)
            hud->showPanel();
    });
}

void MxBusyHUD::showPanel()
{
    if (m_panel)
        return;
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, !m_state->showCancel());
    auto *layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new MxBusyView(*m_state));
    // The size must be settled before centring. On a 1280 by 800 rectangle at the origin, center()
    // is (639, 399), so a 200 by 100 panel goes to (539, 349).
    panel->adjustSize();
    const QRect anchor = anchorRect(panel.get());
    panel->move(anchor.center().x() - panel->width() / 2, anchor.center().y() - panel->height() / 2);
    panel->show();
    panel->raise();
    m_panel = std::move(panel);
}

void MxBusyHUD::endOperation()
{
    m_activeCount = std::max(0, m_activeCount - 1);
    if (m_activeCount > 0)
        return;
    // A scheduled timer still fires, but with the id cleared its callback returns early.
    m_pendingShow = 0;
    m_panel.reset();
}

} // namespace kelvara
