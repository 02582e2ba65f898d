/*
 * Checks the application's alerts and the call that ends editing in a window, from the main thread
 * and from workers. A blocking alert would hold the test, so an ender is set up before the call;
 * it ends the alert and keeps what it showed in `shown`. Calls from a worker need the main thread,
 * which therefore runs its event loop until the worker sets a flag and joins it only then. The
 * editing tests share a window in which a value is typed but not yet committed.
 */
#include "gui/ui/AlertFunctions.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/MVAlert.h"
#include "gui/ui/WindowEditing.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/gui/AlertEnder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace kelvara {
namespace {

using test::clickButton;
using test::NextAlertEnder;
using test::pressKey;

// Runs the main thread's event loop until `done`; false when it never came.
bool serviceMainThreadUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 60000); }

TEST(AlertFunctions, ShowAlertShowsTheTextsGivenAndOneButton)
{
    const struct {
        const char *name;
        QString informativeText;
    } cases[] = {
        {"with an informative text", QStringLiteral("The file was moved.")},
        {"without one", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NextAlertEnder ender(pressKey(Qt::Key_Escape)); // the only button answers Escape too
        mxShowAlert(QStringLiteral("Cannot open the file"), c.informativeText);
        // `shown` is empty when no alert came up, so it is checked before it is read.
        ASSERT_TRUE(ender.shown);
        EXPECT_EQ(ender.shown->text, QStringLiteral("Cannot open the file"));
        EXPECT_EQ(ender.shown->informativeText, c.informativeText);
        // The expected title goes through the same translation as the alert's, so the comparison
        // does not depend on the language in use.
        EXPECT_EQ(ender.shown->buttonTitles, QStringList{lc(QStringLiteral("OK"))});
    }
}

TEST(AlertFunctions, ConfirmIsTrueOnlyForOK)
{
    const QString ok = lc(QStringLiteral("OK"));
    const QString cancel = lc(QStringLiteral("Cancel"));
    // Only the OK button, clicked or chosen by Return, gives true. The last two rows end the alert
    // without pressing any button, and that must count as a refusal.
    const struct {
        const char *name;
        std::function<void(MVAlert &)> end;
        bool expected;
    } cases[] = {
        {"OK", clickButton(ok), true},
        {"Return chooses OK", pressKey(Qt::Key_Return), true},
        {"Cancel", clickButton(cancel), false},
        {"Escape", pressKey(Qt::Key_Escape), false},
        {"closed by the window", [](MVAlert &a) { a.close(); }, false},
        {"rejected without a button", [](MVAlert &a) { a.reject(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NextAlertEnder ender(c.end);
        EXPECT_EQ(mxConfirm(QStringLiteral("Delete 3 documents?"), QStringLiteral("They go to the trash.")),
                  c.expected);
        ASSERT_TRUE(ender.shown);
        EXPECT_EQ(ender.shown->text, QStringLiteral("Delete 3 documents?"));
        EXPECT_EQ(ender.shown->informativeText, QStringLiteral("They go to the trash."));
        EXPECT_EQ(ender.shown->buttonTitles, (QStringList{ok, cancel}));
    }
}

TEST(AlertFunctions, ErrorAlertShowsTheMessageAsTheErrorsDescription)
{
    NextAlertEnder ender(clickButton(lc(QStringLiteral("OK"))));
    mxShowErrorAlert(QStringLiteral("The export failed."));
    ASSERT_TRUE(ender.shown);
    EXPECT_EQ(ender.shown->text, QStringLiteral("The export failed."));
    EXPECT_EQ(ender.shown->informativeText, QString());
    EXPECT_EQ(ender.shown->buttonTitles, QStringList{lc(QStringLiteral("OK"))});
}

// The visible alerts among the top-level widgets.
QList<MVAlert *> visibleAlerts()
{
    QList<MVAlert *> alerts;
    // The list also holds hidden windows and widgets of other kinds. The cast gives null for the
    // latter, and the visibility check drops alerts already closed but not yet deleted.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<MVAlert *>(widget); alert && alert->isVisible())
            alerts.append(alert);
    }
    return alerts;
}

TEST(AlertFunctions, PostedErrorAlertsReturnAtOnceAndShowOneAtATime)
{
    // Has to exist before the flood, because the folded alerts are looked up in it later.
    test::LogRecorder log;
    // Each call returns without an event loop of its own; the flood stacks
    // nothing.
    for (int i = 0; i < 2000; ++i)
        postErrorAlert(QStringLiteral("No library is open."));
    // No event has been processed since the calls, so the alert must already be visible when the
    // call returns.
    QList<MVAlert *> shown = visibleAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->text(), QStringLiteral("No library is open."));
    EXPECT_TRUE(shown.first()->isModal());

    // Becomes null when the alert is deleted, which lets the test wait for its end without
    // touching a dead object.
    QPointer<MVAlert> first = shown.first();
    first->buttons().first()->click();
    // Of 2000 calls one is shown and 1999 are folded into it. The count is in the log as soon as
    // the click returns, before any event loop runs.
    EXPECT_TRUE(log.contains(QStringLiteral("#ui 1999 more error alerts were folded into the one shown")));
    // The alert is deleted from the event loop, not by the click itself, so the loop has to run
    // before the next error is posted.
    ASSERT_TRUE(serviceMainThreadUntil([&] { return first.isNull(); }));

    // Once it is closed, the next error is shown again.
    postErrorAlert(QStringLiteral("Still no library."));
    shown = visibleAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->text(), QStringLiteral("Still no library."));
    QPointer<MVAlert> second = shown.first();
    // Ends the alert without a button; waiting for its deletion keeps it from staying open into
    // the next test.
    second->reject();
    ASSERT_TRUE(serviceMainThreadUntil([&] { return second.isNull(); }));
}

TEST(AlertFunctions, FromAnyThreadRunOnTheMainThreadAndPassTheAnswerBack)
{
    const QString ok = lc(QStringLiteral("OK"));
    const QString cancel = lc(QStringLiteral("Cancel"));
    const struct {
        const char *name;
        bool fromWorker;
        std::function<bool()> call;
        QString button;
        bool expected;
    } cases[] = {
        {"confirmed from a worker", true, [] { return confirmFromAnyThread(QStringLiteral("Repair?")); }, ok, true},
        {"cancelled from a worker", true, [] { return confirmFromAnyThread(QStringLiteral("Repair?")); }, cancel,
         false},
        {"alert from a worker", true,
         [] {
             // This call has no answer of its own, so the row returns true itself; that it came
             // back and showed an alert is what counts.
             showAlertFromAnyThread(QStringLiteral("Some files were skipped"), QStringLiteral("a.pdf"));
             return true;
         },
         ok, true},
        {"confirmed on the main thread", false, [] { return confirmFromAnyThread(QStringLiteral("Repair?")); }, ok,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NextAlertEnder ender(clickButton(c.button));
        // Stays empty if the call gives nothing back, and then equals neither true nor false.
        std::optional<bool> answer;
        if (c.fromWorker) {
            std::atomic<bool> done = false;
            std::thread worker([&] {
                answer = c.call();
                // Set after the answer is written. The main thread reads the answer only after the
                // join, so the two never touch it at once.
                done = true;
            });
            // The worker is waiting for the main thread to show the alert. Joining without running
            // the event loop first would leave each waiting for the other.
            ASSERT_TRUE(serviceMainThreadUntil([&] { return done.load(); }));
            worker.join();
        } else {
            // Already on the main thread, the call has to run the alert directly, since waiting
            // for the main thread here would wait for itself.
            answer = c.call();
        }
        ASSERT_TRUE(ender.shown);
        // Widgets may be created only on the main thread, so the worker's call must be carried
        // over before the alert is made.
        EXPECT_TRUE(ender.shown->madeOnMainThread);
        EXPECT_EQ(answer, c.expected);
    }
}

// A window with a text field and a one-cell table, and an editor open in one
// of them with a value typed but not yet committed.
class WindowEditing : public ::testing::Test
{
protected:
    enum class Editor { Field, TableCell };

    WindowEditing()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        table = new QTableView(&window);
        layout->addWidget(field);
        layout->addWidget(table);
        model.appendRow(new QStandardItem(QStringLiteral("old")));
        table->setModel(&model);
        // Records the text only when the field reports the end of editing. Typed text alone leaves
        // `committedField` as it was, which keeps typed and committed apart.
        QObject::connect(field, &QLineEdit::editingFinished, [this] { committedField = field->text(); });
    }

    // Shows the window, active or behind another one, and opens the editor
    // with "new" typed into it.
    void startEditing(Editor kind, bool activeWindow)
    {
        window.show();
        // Both windows are shown, and the one activated takes the active state. For a window
        // behind, that is the other one.
        QWidget &front = activeWindow ? window : otherWindow;
        otherWindow.show();
        front.activateWindow();
        // Activation is asynchronous. A failing assertion leaves only this helper, so the caller
        // has to ask for a fatal failure itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
        ASSERT_EQ(window.isActiveWindow(), activeWindow);

        switch (kind) {
        case Editor::Field:
            editor = field;
            field->setFocus();
            break;
        case Editor::TableCell:
            table->edit(model.index(0, 0));
            // The cell's editor is created by the view and can be reached as the window's focus
            // widget, which is known even while the window is not active. If it is still the
            // table, no editor was opened.
            editor = window.focusWidget();
            ASSERT_TRUE(editor && editor != table);
            break;
        }
        ASSERT_EQ(window.focusWidget(), editor.data());
        // Selects the old text first, so typing replaces it; otherwise the cell would hold
        // "oldnew".
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("new"));
    }

    // Reads what was committed, not what the editor shows: the field's value as last reported, or
    // the cell's value in the model.
    QString committedValue(Editor kind) const
    {
        switch (kind) {
        case Editor::Field:
            return committedField;
        case Editor::TableCell:
            return model.item(0, 0)->text();
        }
        return QString();
    }

    QWidget window;
    QWidget otherWindow;
    QLineEdit *field = nullptr;
    QTableView *table = nullptr;
    QStandardItemModel model;
    // The cell's editor is deleted by the view when editing ends, and this pointer then turns
    // null. The field stays alive throughout.
    QPointer<QWidget> editor;
    QString committedField;
};

TEST_F(WindowEditing, EndEditingCommitsTheValueBeingTypedAndLeavesTheFocusOnTheWindow)
{
    const struct {
        const char *name;
        Editor editor;
        bool activeWindow;
        bool fromWorker;
    } cases[] = {
        {"field in the active window", Editor::Field, true, false},
        {"field in a window behind another", Editor::Field, false, false},
        {"table cell in the active window", Editor::TableCell, true, false},
        {"table cell in a window behind another", Editor::TableCell, false, false},
        {"table cell, called from a worker", Editor::TableCell, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so "new" left by the row before would make the next one pass
        // without a commit.
        model.item(0, 0)->setText(QStringLiteral("old"));
        field->setText(QStringLiteral("old"));
        committedField.clear();
        startEditing(c.editor, c.activeWindow);
        ASSERT_FALSE(HasFatalFailure());
        // Proves that the typed value is still uncommitted, without which the check after the call
        // would show nothing.
        ASSERT_NE(committedValue(c.editor), QStringLiteral("new"));

        if (c.fromWorker) {
            std::atomic<bool> done = false;
            std::thread worker([&] {
                mxEndEditing(table); // a widget inside stands for its window
                done = true;
            });
            ASSERT_TRUE(serviceMainThreadUntil([&] { return done.load(); }));
            worker.join();
        } else {
            mxEndEditing(table);
        }

        EXPECT_EQ(committedValue(c.editor), QStringLiteral("new"));
        // The focus lies on the window itself, so none of its children can take further typing.
        EXPECT_EQ(window.focusWidget(), &window);
        // The view disposes of the cell's editor by deferred deletion, so those events are
        // delivered here before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.editor == Editor::TableCell)
            EXPECT_TRUE(editor.isNull()) << "the cell's editor is still open";
        else
            EXPECT_FALSE(field->hasFocus());
    }
}

} // namespace
} // namespace kelvara
