/*
 * Drives the delayed busy panel from begin to finish without real waiting. Work that the HUD
 * schedules lands in ManualScheduler and runs when a test calls advanceTo(), so a delay of 0.6
 * seconds can be checked at exactly 599 and 600. Calls to begin() hand out tokens; the tests check
 * that the panel appears after the delay, shows the latest operation, passes a cancel on to the
 * tokens and goes away with the last finish(). The final test calls in from a second thread and
 * lets a token outlive the HUD.
 */
#include "gui/ui/MxBusyHUD.h"
#include "gui/ui/MxBusyView.h"

#include "core/foundation/text/Localization.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvara {
namespace {

// Runs the panel's delayed work when the test moves its time on.
class ManualScheduler
{
public:
    MxBusyHUD::Scheduler scheduler()
    {
        // The returned function keeps a pointer to this scheduler, so the scheduler must outlive
        // whoever calls it. Due times count from the current test time: a delay of 600 asked for
        // at 300 is due at 900.
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            m_items.push_back({m_now + delay.count(), std::move(work)});
        };
    }

    void advanceTo(qint64 ms)
    {
        m_now = ms;
        // Work may schedule more work, so the loop goes by index and reads size() afresh;
        // iterators would break when the vector grows. An item added on the way runs in the same
        // pass if it is already due.
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].due <= m_now && m_items[i].work) {
                // Emptying the item before the call makes it run once, and the local copy stays
                // valid if the vector reallocates meanwhile.
                auto work = std::exchange(m_items[i].work, {});
                work();
            }
        }
    }

private:
    struct Item
    {
        qint64 due;
        std::function<void()> work;
    };
    qint64 m_now = 0;
    std::vector<Item> m_items;
};

struct BusyPanel : ::testing::Test
{
    // Declared before hud, so it is destroyed after it.
    ManualScheduler time;
    std::shared_ptr<MxBusyHUD> hud = MxBusyHUD::make(time.scheduler());

    // Null while there is no panel, so a test has to assert the panel or the view before it uses
    // the result.
    MxBusyView *view() const { return hud->panel() ? hud->panel()->findChild<MxBusyView *>() : nullptr; }
};

TEST_F(BusyPanel, AnOperationShorterThanTheDelayShowsNothing)
{
    const auto token = hud->begin(QStringLiteral("Export"), std::nullopt, true, 0.6);
    time.advanceTo(500);
    token->finish();
    // The scheduler cannot withdraw work, so the delayed show still comes due here and must find
    // nothing left to show.
    time.advanceTo(600);
    EXPECT_EQ(hud->panel(), nullptr);
    EXPECT_FALSE(hud->isShowPending());
}

TEST_F(BusyPanel, OverlappingOperationsShareOnePanelFromTheFirstDelay)
{
    const auto a = hud->begin(QStringLiteral("Copying the library"), std::nullopt, false, 0.6);
    time.advanceTo(300);
    // Its own delay ends at 900, but the show that a asked for at 600 covers it too. As the latest
    // begin it supplies the title and the detail.
    const auto b = hud->begin(QStringLiteral("Exporting documents"), QStringLiteral("12 of 40"), false, 0.6);
    time.advanceTo(599);
    EXPECT_EQ(hud->panel(), nullptr);
    time.advanceTo(600);
    ASSERT_NE(hud->panel(), nullptr);
    EXPECT_TRUE(hud->panel()->isVisible());
    EXPECT_EQ(view()->titleLabel()->text(), QStringLiteral("Exporting documents"));
    EXPECT_EQ(view()->detailLabel()->text(), QStringLiteral("12 of 40"));
    test::writeTestImage(*hud->panel(), QStringLiteral("busy-panel"));

    a->finish();
    a->finish(); // counted once
    time.advanceTo(900); // B's own delay passes: nothing more happens
    EXPECT_EQ(hud->activeCount(), 1);
    EXPECT_NE(hud->panel(), nullptr);
    b->finish();
    EXPECT_EQ(hud->panel(), nullptr);
    EXPECT_EQ(hud->activeCount(), 0);
}

TEST_F(BusyPanel, CancelReachesEveryTokenUntilTheNextBegin)
{
    const auto first = hud->begin(QStringLiteral("Copy"), std::nullopt, true, 0.6);
    const auto second = hud->begin(QStringLiteral("Export"), std::nullopt, true, 0.6);
    time.advanceTo(600);
    ASSERT_NE(view(), nullptr);
    EXPECT_FALSE(hud->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The same pointer is checked again after the third begin, so the view has to keep its button
    // instead of building a new one.
    QPushButton *cancel = view()->cancelButton();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), lc(QStringLiteral("Cancel")));
    cancel->click();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(cancel->text(), lc(QStringLiteral("busy.cancelling")));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_NE(hud->panel(), nullptr); // until the operations finish

    // A begin without Cancel: no button, but the panel still takes clicks.
    const auto third = hud->begin(QStringLiteral("Repair"), QString(), false, 0.6);
    // A new begin withdraws the earlier cancel, so a token's answer can go from true back to
    // false.
    EXPECT_FALSE(first->isCancelled());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(hud->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(view()->detailLabel()->isVisible()); // an empty detail shows no line
    hud->updateDetail(QStringLiteral("3 of 7"));
    EXPECT_TRUE(view()->detailLabel()->isVisible());
    hud->updateDetail(std::nullopt);
    EXPECT_FALSE(view()->detailLabel()->isVisible());
    for (const auto &token : {first, second, third})
        token->finish();
    EXPECT_EQ(hud->panel(), nullptr);
}

TEST_F(BusyPanel, IsCentredOnTheScreenWithoutWindowsAndIgnoresClicksWithoutCancel)
{
    // An active window would make this a different case from the one tested.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const auto token = hud->begin(QStringLiteral("Copying the library"), std::nullopt, false, 0.6);
    time.advanceTo(600);
    ASSERT_NE(hud->panel(), nullptr);
    EXPECT_TRUE(hud->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect panel = hud->panel()->geometry();
    // QRect::center() rounds to whole pixels, so the two centres may differ by one.
    EXPECT_LE(std::abs(panel.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(panel.center().y() - screen.center().y()), 1);
    EXPECT_GE(view()->width(), MxBusyView::kMinimumWidth);
    EXPECT_LE(view()->width(), MxBusyView::kMaximumWidth);
    token->finish();
}

TEST_F(BusyPanel, StaysInFrontWhileAnotherProgramHasTheFocus)
{
    const auto token = hud->begin(QStringLiteral("Copying the library"), std::nullopt, true, 0.6);
    time.advanceTo(600);
    ASSERT_NE(hud->panel(), nullptr);
    for (const Qt::ApplicationState away : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationActive}) {
        SCOPED_TRACE(int(away));
        // Emitting the signal by hand replaces a real change of focus, which would depend on the
        // desktop the test runs on.
        Q_EMIT qGuiApp->applicationStateChanged(away);
        EXPECT_TRUE(hud->panel()->isVisible());
    }
    token->finish();
}

TEST_F(BusyPanel, TokensFromAnotherThreadAndTokensThatOutliveThePanel)
{
    std::shared_ptr<MxBusyToken> token;
    std::thread([this, &token] {
        token = hud->begin(QStringLiteral("Background"), std::nullopt, true, 0.6);
        // The cancel has to count at once: after join() the token reads as cancelled before the
        // main thread has processed any events.
        hud->cancel();
        token->finish(); // reaches the main thread after the begin
    }).join();
    EXPECT_TRUE(token->isCancelled());
    // The title shows that the begin has arrived; the next call delivers what is still posted, the
    // finish included, before the count is read.
    ASSERT_TRUE(test::processEventsUntil([this] { return hud->state().title() == QStringLiteral("Background"); }));
    test::processPostedEvents();
    EXPECT_EQ(hud->activeCount(), 0);
    time.advanceTo(600);
    EXPECT_EQ(hud->panel(), nullptr);

    const auto orphan = hud->begin(QStringLiteral("Orphan"), std::nullopt, true, 0.6);
    hud->cancel();
    hud.reset();
    // Cancelled a moment ago, yet without the HUD the token answers false.
    EXPECT_FALSE(orphan->isCancelled());
    orphan->finish(); // only marks it finished
}

} // namespace
} // namespace kelvara
