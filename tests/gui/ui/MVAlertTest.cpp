/*
 * Checks what an alert dialog answers, where it places an embedded widget and how it runs, both
 * modal and modeless. A modal run blocks its caller, so the tests queue their clicks and key
 * presses with a zero timer first and start the run afterwards; the timer fires inside the modal
 * loop. The modeless test needs no queue, because showing the alert returns at once and the answer
 * goes to a callback.
 */
#include "gui/ui/MVAlert.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kelvara {
namespace {

// Compares the full title and returns null if no button has it.
QPushButton *buttonTitled(MVAlert &alert, const QString &title)
{
    for (QAbstractButton *button : alert.buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Runs `whileShown` once the alert's modal loop runs.
void whenShown(std::function<void()> whileShown) { QTimer::singleShot(0, std::move(whileShown)); }

TEST(MVAlert, AnswersByButtonPosition)
{
    const struct {
        const char *name;
        std::function<void(MVAlert &)> end;
        int expected;
    } cases[] = {
        {"OK", [](MVAlert &a) { buttonTitled(a, QStringLiteral("OK"))->click(); }, MVAlert::kAlertFirstButtonReturn},
        {"Cancel", [](MVAlert &a) { buttonTitled(a, QStringLiteral("Cancel"))->click(); },
         MVAlert::kAlertSecondButtonReturn},
        {"Escape is Cancel", [](MVAlert &a) { QTest::keyClick(&a, Qt::Key_Escape); }, MVAlert::kAlertSecondButtonReturn},
        {"Return is OK", [](MVAlert &a) { QTest::keyClick(&a, Qt::Key_Return); }, MVAlert::kAlertFirstButtonReturn},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = MVAlert::alertWithTitle(QStringLiteral("Delete the document?"),
                                             QStringLiteral("This cannot be undone."), true);
        EXPECT_EQ(alert->text(), QStringLiteral("Delete the document?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("This cannot be undone."));
        ASSERT_EQ(alert->buttons().size(), 2);
        MVAlert *shown = alert.get();
        // Has to be queued before the run, which does not return until the alert is answered.
        // Capturing by reference works because these locals outlive the run.
        whenShown([&] { c.end(*shown); });
        EXPECT_EQ(alert->runModalSheetForWindow(nullptr), c.expected);
    }

    // The last argument decides about the Cancel button: one button here, two above.
    auto single = MVAlert::alertWithTitle(QStringLiteral("Done"), QString(), false);
    EXPECT_TRUE(single->informativeText().isEmpty());
    EXPECT_EQ(single->buttons().size(), 1);
}

TEST(MVAlert, ShowsItsViewControllerAboveTheButtonsAndRunsModalToTheWindow)
{
    QWidget window;
    window.show();
    auto alert = MVAlert::alertWithTitle(QStringLiteral("Name"), QStringLiteral("Enter a name."), true);
    auto *edit = new QLineEdit;
    alert->setViewController(edit);
    EXPECT_EQ(alert->viewController(), edit);
    EXPECT_EQ(edit->parent(), alert.get());

    MVAlert *shown = alert.get();
    bool placed = false, modalToWindow = false;
    // Parent, modality and layout are noted while the alert is up, since the parent is null again
    // after the run.
    whenShown([&] {
        placed = shown->layout()->indexOf(edit) >= 0 && edit->isVisible();
        modalToWindow = shown->parentWidget() == &window && shown->windowModality() == Qt::WindowModal;
        buttonTitled(*shown, QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(alert->runModalSheetForWindow(&window), MVAlert::kAlertFirstButtonReturn);
    EXPECT_TRUE(placed);
    EXPECT_TRUE(modalToWindow);
    EXPECT_EQ(alert->parentWidget(), nullptr); // the caller still owns it
}

// An alert that must not hold up the program (a report after a crash):
// shown at once, above its window, blocking neither that window nor any
// other, answering later and going away by itself.
TEST(MVAlert, AModelessAlertBlocksNoWindowAndAnswersLater)
{
    for (const bool withWindow : {true, false}) {
        SCOPED_TRACE(withWindow ? "above a window" : "a window of its own");
        QWidget window;
        window.show();
        // No owner and no delete here: the alert removes itself after its answer, and the QPointer
        // turns null when it does.
        auto *alert = new MVAlert;
        alert->addButtonWithTitle(QStringLiteral("Report"));
        alert->addButtonWithTitle(QStringLiteral("Cancel"));
        QPointer<MVAlert> shown(alert);
        std::optional<int> answer;
        alert->beginModeless(withWindow ? &window : nullptr, [&answer](int response) { answer = response; });
        ASSERT_TRUE(shown && shown->isVisible());
        EXPECT_EQ(shown->parentWidget(), withWindow ? &window : nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(answer);

        buttonTitled(*shown, QStringLiteral("Report"))->click();
        // The answer is there as soon as click returns, with no event loop in between.
        EXPECT_EQ(answer, std::optional(int(MVAlert::kAlertFirstButtonReturn)));
        QTest::qWait(0);
        // Sends pending deferred deletions by hand, since they otherwise wait for control to
        // return to an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
    }
}

} // namespace
} // namespace kelvara
