/*
 * Checks that the three modifier queries report what the most recent key event carried, with Alt
 * read as Option, Control as Command and Meta as none of them. Each case sends a press with its
 * modifiers to a window and compares all three flags, then a release without modifiers and expects
 * them cleared.
 */
#include "gui/ui/KeyboardModifiers.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

struct ModifierState
{
    bool shift, option, command;
    friend bool operator==(const ModifierState &, const ModifierState &) = default;
    // GoogleTest finds this by its name and argument type, so a failed comparison prints the flags
    // instead of raw bytes.
    friend void PrintTo(const ModifierState &s, std::ostream *out)
    {
        *out << "{shift " << s.shift << ", option " << s.option << ", command " << s.command << '}';
    }
};

ModifierState current() { return {mxIsShiftKeyDown(), mxIsOptionKeyDown(), mxIsCommandKeyDown()}; }

TEST(KeyboardModifiers, FollowTheModifiersOfTheLastKeyEvent)
{
    // Windows and key events need a QGuiApplication; a bare QCoreApplication ends the test here.
    ASSERT_NE(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), nullptr);
    QWindow window;
    window.show();

    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ModifierState expected;
    } cases[] = {
        {"Shift", Qt::Key_Shift, Qt::ShiftModifier, {true, false, false}},
        {"Alt is Option", Qt::Key_Alt, Qt::AltModifier, {false, true, false}},
        {"Control is Command", Qt::Key_Control, Qt::ControlModifier, {false, false, true}},
        {"Meta is none of them", Qt::Key_Meta, Qt::MetaModifier, {false, false, false}},
        {"all three", Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, {true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyPress(&window, c.key, c.modifiers);
        EXPECT_EQ(current(), c.expected);
        QTest::keyRelease(&window, c.key, Qt::NoModifier);
        EXPECT_EQ(current(), (ModifierState{false, false, false}));
    }
}

} // namespace
} // namespace kelvara
