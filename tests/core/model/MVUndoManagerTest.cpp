/*
 * Checks that an undo manager treats the steps between beginLongGroup() and endLongGroup() as one
 * action, and that single edits outside such a group stay separate. The fixture's edit() changes a
 * number and registers the matching undo and redo closures, so the number tells which steps are in
 * effect. The captured log tells how many steps one undo() or redo() ran, counting the markers at
 * both ends of a group.
 */
#include "core/model/MVUndoManager.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// An undo manager over one number: each step adds its amount, so the number
// shows exactly which steps are in effect.
class MVUndoManagerTest : public ::testing::Test
{
protected:
    // The change is made here, before the step is registered; registering must not run the redo
    // closure, or the amount would count twice.
    void edit(int amount)
    {
        value += amount;
        undo.registerStep({QStringLiteral("Edit"), [this, amount] { value -= amount; },
                           [this, amount] { value += amount; }});
    }

    // Picks the log lines that report how many steps a call ran, in the order they were logged.
    QStringList runCounts() const { return log.messages().filter(QStringLiteral(" times")); }

    int value = 0;
    MVUndoManager undo;
    test::LogRecorder log;
};

TEST_F(MVUndoManagerTest, AnImportRunUndoesAndRedoesAsOneStep)
{
    undo.beginLongGroup();
    // Powers of two give each subset of the edits its own sum, so a wrong total would show which
    // edits were left out.
    for (int amount : {1, 2, 4, 8, 16})
        edit(amount);
    undo.endLongGroup();
    ASSERT_EQ(value, 31);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Import"));

    undo.undo();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(value, 31);
    EXPECT_FALSE(undo.canRedo());
    // Five edits plus the begin and end markers make 7 steps. Undo runs backwards and meets the
    // end marker first, redo meets the begin marker first.
    EXPECT_EQ(runCounts(), (QStringList{QStringLiteral("Undo: undo, 7 times"), QStringLiteral("Undo: redo, 7 times")}));
    EXPECT_EQ(log.messages().filter(QStringLiteral("Long Marker")),
              (QStringList{QStringLiteral("Undo: Long Marker = 1 | end"), QStringLiteral("Undo: Long Marker = 0 | begin"),
                           QStringLiteral("Undo: Long Marker = 1 | begin"), QStringLiteral("Undo: Long Marker = 0 | end")}));
}

TEST_F(MVUndoManagerTest, WhileAnImportRunsUndoIsNotOfferedAndTakesTheWholeGroup)
{
    edit(100);
    undo.beginLongGroup();
    // The second begin is ignored while a group is open: the log shows a single begin, and the
    // later undo runs 4 steps, two markers and two edits.
    undo.beginLongGroup();
    edit(1);
    edit(2);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    undo.undo(); // closes the group first
    EXPECT_FALSE(undo.isLongGroupActive());
    // Only the group is taken back, 103 - 1 - 2 = 100; the edit made before it remains as the next
    // action to undo.
    EXPECT_EQ(value, 100);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(runCounts(), QStringList{QStringLiteral("Undo: undo, 4 times")});
    EXPECT_EQ(log.countExactly(MxLogLevel_debug, QStringLiteral("Undo: Begin Long Group")), 1);
}

TEST_F(MVUndoManagerTest, RepeatedBeginAndEndRecordOnePairOfMarkers)
{
    undo.beginLongGroup();
    undo.beginLongGroup();
    // Groups do not nest: the first end closes the group and the second has no effect, which
    // leaves 2 steps, the markers themselves.
    undo.endLongGroup();
    undo.endLongGroup();
    undo.undo();
    EXPECT_EQ(runCounts(), QStringList{QStringLiteral("Undo: undo, 2 times")});
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MVUndoManagerTest, AnEditAfterAnImportIsUndoneAlone)
{
    undo.beginLongGroup();
    edit(1);
    edit(2);
    undo.endLongGroup();
    edit(10);

    // The value goes from 13 to 3 when the single edit is undone, then to 0 when the group's two
    // edits and two markers are.
    undo.undo();
    EXPECT_EQ(value, 3);
    undo.undo();
    EXPECT_EQ(value, 0);
    undo.redo();
    EXPECT_EQ(value, 3);
    undo.redo();
    EXPECT_EQ(value, 13);
    EXPECT_EQ(runCounts(), (QStringList{QStringLiteral("Undo: undo, 1 times"), QStringLiteral("Undo: undo, 4 times"),
                                        QStringLiteral("Undo: redo, 4 times"), QStringLiteral("Undo: redo, 1 times")}));
}

TEST_F(MVUndoManagerTest, RemovingAllActionsForgetsAnOpenImport)
{
    undo.beginLongGroup();
    edit(1);
    // This drops the recorded steps but not their effect, so the value stays 1. The open group is
    // dropped too, and the end that follows must neither log nor record a marker.
    undo.removeAllActions();
    EXPECT_FALSE(undo.isLongGroupActive());
    undo.endLongGroup();
    EXPECT_EQ(log.countExactly(MxLogLevel_debug, QStringLiteral("Undo: End Long Group")), 0);
    EXPECT_FALSE(undo.canUndo());

    // An edit after the reset is an ordinary single step: the value goes to 6, and undo brings it
    // back to 1.
    edit(5);
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(value, 1);
}

} // namespace
} // namespace kelvara
