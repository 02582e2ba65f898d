/*
 * Checks the command table against the Command enum and against the selector texts by which
 * commands are looked up. The table has one entry for each enum value, in enum order, and a lookup
 * by selector or by value must lead back to that entry.
 */
#include "core/foundation/commands/Command.h"

#include <QSet>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(Command, EachCommandHasItsOwnSelectorAndIsFoundByIt)
{
    const std::span<const CommandInfo> commands = allCommands();
    // Holds while ZoomOut is the last command; one added behind it makes this fail.
    ASSERT_EQ(commands.size(), std::size_t(Command::ZoomOut) + 1);
    QSet<QString> selectors;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CommandInfo &info = commands[i];
        const QString selector = selectorOf(info.command);
        SCOPED_TRACE(selector.toStdString());
        EXPECT_EQ(info.command, Command(i));
        EXPECT_FALSE(selector.isEmpty());
        EXPECT_FALSE(selectors.contains(selector)) << "named twice";
        selectors.insert(selector);
        EXPECT_EQ(commandFromSelector(selector), info.command);
        // Compares addresses: the lookup hands out the table's own entry, not a copy.
        EXPECT_EQ(&commandInfo(info.command), &info);
    }
}

TEST(Command, TextThatNamesNoCommandFindsNone)
{
    EXPECT_EQ(commandFromSelector(QStringLiteral("doConfirm:")), Command::Confirm);
    EXPECT_EQ(commandFromSelector(QStringLiteral("copy:")), Command::Copy);
    // The match is exact: case, the colon and blanks count.
    for (const char *text : {"", ":", "doConfirm", "DOCONFIRM:", "doConfirm: ", " copy:", "openRecentMenu", "Confirm"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(commandFromSelector(QString::fromLatin1(text)), std::nullopt);
    }
}

TEST(Command, MenuCommandsCarryTheirTitleAndShortcut)
{
    EXPECT_STREQ(commandInfo(Command::ShowHelp).title, "Kelvara Help");
    EXPECT_EQ(commandInfo(Command::ShowHelp).shortcut, StandardShortcut::help);
    EXPECT_EQ(commandInfo(Command::SaveDocument).shortcut, StandardShortcut::save);
    EXPECT_EQ(commandInfo(Command::Confirm).title, nullptr);
    EXPECT_EQ(commandInfo(Command::Confirm).shortcut, StandardShortcut::none);
}

} // namespace
} // namespace kelvara
