/*
 * Checks the life cycle of a view controller: which state each call leads to, which hooks run on
 * the way and what is logged. A recording subclass writes each hook with the state it saw into a
 * journal owned by the test, and the tests compare whole journals, so a missing, doubled or
 * misplaced hook shows up. The states are reached by direct calls or by showing and hiding the
 * view. Further tests cover represented objects, instance names and the order in which a library
 * is looked up.
 */
#include "gui/ui/MxViewController.h"

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "gui/ui/MVWindowController.h"
#include "support/LogRecorder.h"

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QShowEvent>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Records its hooks with the state each one saw.
class RecordingController : public MxViewController
{
public:
    // Borrows the journal, which has to outlive the controller because a deletion can write to it
    // too.
    explicit RecordingController(QStringList *journal) : m_journal(journal) {}

protected:
    void setupViewController() override { note(QStringLiteral("setup")); }
    void setupViewVisible() override { note(QStringLiteral("visible")); }
    void cleanupViewVisible() override { note(QStringLiteral("cleanup")); }
    void addRepresentedObjectObservers() override { note(QStringLiteral("add ") + representedObject().toString()); }
    void removeRepresentedObjectObservers() override
    {
        // Called while the old object is still in place, so the entry names the one being given
        // up.
        note(QStringLiteral("remove ") + representedObject().toString());
    }

private:
    // Joins hook and state, as in setup@loaded or cleanup@visible. The state part pins down the
    // order: setup and visible run after the state has changed, cleanup before it changes.
    void note(const QString &hook) { m_journal->append(hook + u'@' + viewStateText(viewState())); }

    QStringList *m_journal;
};

enum class Call { willAppear, didAppear, willDisappear, invalidate };

TEST(ViewController, StateTable)
{
    const struct {
        const char *name;
        std::vector<Call> before; // brings the controller into its state
        Call call;
        MxViewState expected;
        QStringList hooks; // of `call` only
    } cases[] = {
        {"will appear from initial sets up", {}, Call::willAppear, MxViewState::loaded, {u"setup@loaded"_s}},
        {"will appear again does nothing", {Call::willAppear, Call::didAppear}, Call::willAppear,
         MxViewState::visible, {}},
        {"did appear when loaded", {Call::willAppear}, Call::didAppear, MxViewState::visible, {u"visible@visible"_s}},
        {"did appear when hidden", {Call::willAppear, Call::didAppear, Call::willDisappear}, Call::didAppear,
         MxViewState::visible, {u"visible@visible"_s}},
        {"did appear twice", {Call::willAppear, Call::didAppear}, Call::didAppear, MxViewState::visible, {}},
        {"did appear from initial is refused", {}, Call::didAppear, MxViewState::initial, {}},
        {"will disappear when visible", {Call::willAppear, Call::didAppear}, Call::willDisappear,
         MxViewState::hidden, {u"cleanup@visible"_s}},
        {"will disappear when loaded", {Call::willAppear}, Call::willDisappear, MxViewState::loaded, {}},
        {"invalidate when visible cleans up", {Call::willAppear, Call::didAppear}, Call::invalidate,
         MxViewState::invalidated, {u"cleanup@visible"_s}},
        {"invalidate when hidden", {Call::willAppear, Call::didAppear, Call::willDisappear}, Call::invalidate,
         MxViewState::invalidated, {}},
        {"invalidate when initial", {}, Call::invalidate, MxViewState::invalidated, {}},
        {"appearing after invalidate does nothing", {Call::invalidate}, Call::willAppear, MxViewState::invalidated,
         {}},
        {"did appear after invalidate does nothing", {Call::willAppear, Call::invalidate}, Call::didAppear,
         MxViewState::invalidated, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList journal;
        RecordingController controller(&journal);
        const auto perform = [&controller](Call call) {
            switch (call) {
            case Call::willAppear:
                return controller.viewWillAppear();
            case Call::didAppear:
                return controller.viewDidAppear();
            case Call::willDisappear:
                return controller.viewWillDisappear();
            case Call::invalidate:
                return controller.invalidate();
            }
        };
        for (Call call : c.before)
            perform(call);
        // The calls that led up to the starting state are dropped from the journal and the
        // recorder starts only now, so both hold just what `call` causes.
        journal.clear();
        test::LogRecorder logs;
        perform(c.call);
        EXPECT_EQ(controller.viewState(), c.expected);
        EXPECT_EQ(journal, c.hooks);
        // The one row that expects a warning: appearing without having been set up. After
        // invalidate the same call is ignored in silence, as the last row expects.
        const bool refusedFromInitial = c.call == Call::didAppear && c.before.empty();
        EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#mxvc ")), refusedFromInitial ? 1 : 0);
        if (refusedFromInitial) {
            EXPECT_TRUE(logs.warnings().at(0).endsWith(QStringLiteral(" viewDidAppear unexpected state=initial")));
        }
    }
}

TEST(ViewController, FollowsItsViewAndIgnoresTheWindowSystemsOwnEvents)
{
    QStringList journal;
    auto *controller = makeController<RecordingController>(&journal);
    QWidget window;
    // The window becomes the parent of both, so they go with it, and as its child the view is
    // shown and hidden along with it.
    controller->setParent(&window);
    controller->view()->setParent(&window);
    window.show();
    window.hide();
    window.show();
    // A window the user minimised and restores: the window system's events.
    QHideEvent spontaneousHide;
    QShowEvent spontaneousShow;
    QSpontaneKeyEvent::setSpontaneous(&spontaneousHide);
    QSpontaneKeyEvent::setSpontaneous(&spontaneousShow);
    // sendEvent() would make them the program's own again.
    QApplication::instance()->notify(controller->view(), &spontaneousHide);
    QApplication::instance()->notify(controller->view(), &spontaneousShow);
    // Setup stands here once: the second show brings only the visible hook.
    EXPECT_EQ(journal,
              (QStringList{u"setup@loaded"_s, u"visible@visible"_s, u"cleanup@visible"_s, u"visible@visible"_s}));
}

TEST(ViewController, DestructionWhileVisibleCleansUpOnceWithAWarning)
{
    for (const bool invalidateFirst : {false, true}) {
        SCOPED_TRACE(invalidateFirst ? "invalidated first" : "destroyed while visible");
        QStringList journal;
        auto *controller = makeController<RecordingController>(&journal);
        // Without a parent the view is a window of its own, and this one call takes the controller
        // from initial to visible.
        controller->view()->show();
        ASSERT_EQ(controller->viewState(), MxViewState::visible);
        if (invalidateFirst)
            controller->invalidate();
        const QString name = controller->description();
        test::LogRecorder logs;
        // The hook must run before the RecordingController part is destroyed, since a virtual call
        // made from a base destructor no longer reaches the override.
        delete controller;
        // One cleanup in both passes: from the deletion in the first, from invalidate() in the
        // second.
        EXPECT_EQ(journal.count(QStringLiteral("cleanup@visible")), 1);
        EXPECT_EQ(logs.warnings(), invalidateFirst ? QStringList()
                                                   : QStringList{QStringLiteral("#mxvc ") + name
                                                                 + QStringLiteral(
                                                                     " #deinit while still visible - calling cleanup")});
    }
}

TEST(ViewController, RepresentedObjectChangesCallTheHooksAroundTheChange)
{
    QStringList journal;
    auto *controller = makeController<RecordingController>(&journal);
    controller->setRepresentedObject(QStringLiteral("X"));
    controller->setRepresentedObject(QStringLiteral("X")); // equal: nothing
    controller->setRepresentedObject(QStringLiteral("Y"));
    // An empty value has nothing to observe, so this step only removes Y and the next one only
    // adds Z.
    controller->setRepresentedObject(QVariant());
    controller->setRepresentedObject(QStringLiteral("Z"));
    delete controller; // holding Z
    EXPECT_EQ(journal, (QStringList{u"add X@initial"_s, u"remove X@initial"_s, u"add Y@initial"_s,
                                    u"remove Y@initial"_s, u"add Z@initial"_s, u"remove Z@initial"_s}));
}

TEST(ViewController, InstancesAreNamedInOrderOfMaking)
{
    MxViewControllerBase first;
    MxViewController second;
    const QString firstName = first.description();
    ASSERT_TRUE(firstName.startsWith(QStringLiteral("MxViewControllerBase.")));
    // Takes the part after the dot, so MxViewControllerBase.12 would give 12. Controllers made
    // earlier in the process use up numbers too, so the checks rely only on the distance from this
    // one.
    const qint64 number = firstName.section(u'.', 1).toLongLong();
    EXPECT_EQ(second.description(), QStringLiteral("MxViewController.") + QString::number(number + 1));
    // Finishing takes no new number, so the third controller is still two after the first,
    // whatever its class.
    second.didFinishInit();
    EXPECT_EQ(second.description(), QStringLiteral("MxViewController.") + QString::number(number + 1));
    MxViewControllerBase third;
    EXPECT_EQ(third.description(), QStringLiteral("MxViewControllerBase.") + QString::number(number + 2));
}

TEST(ViewController, LibraryFallsBackOnTheReferenceControllerThenTheCurrentLibrary)
{
    const std::shared_ptr<Library> current = Library::create();
    CurrentLibrarySlot::assign(current);
    std::shared_ptr<Library> own = Library::create();
    const std::shared_ptr<Library> referenced = Library::create();
    MVWindowController reference;
    MxViewControllerBase controller;

    EXPECT_EQ(controller.library(), current);
    controller.setReferenceController(&reference);
    EXPECT_EQ(controller.library(), current); // the reference has no library
    reference.setLibrary(referenced);
    EXPECT_EQ(controller.library(), referenced);
    controller.setLibrary(own);
    EXPECT_EQ(controller.library(), own);
    // Gives up the test's only reference. The controller must not keep the library alive, and once
    // it is gone the lookup moves on to the reference controller.
    own.reset(); // released
    EXPECT_EQ(controller.library(), referenced);
    // The slot is shared beyond this test, so it is emptied to keep `current` from reaching later
    // ones.
    CurrentLibrarySlot::clear();
}

TEST(ViewController, StateTextsAndNumbers)
{
    EXPECT_EQ(viewStateText(MxViewState::invalidated), QStringLiteral("invalidated"));
    EXPECT_EQ(viewStateFromInt(2), MxViewState::visible);
    // A number past the last state or below zero gives no value, so a caller has to handle the
    // missing state.
    EXPECT_EQ(viewStateFromInt(5), std::nullopt);
    EXPECT_EQ(viewStateFromInt(-1), std::nullopt);
}

} // namespace
} // namespace kelvara
