/*
 * Checks how DesktopEntry writes and reads desktop files. Program paths are quoted as an Exec
 * argument, escaped as a file value, parsed back and reduced to the program again, so the writing
 * and reading halves are tested against each other. Other cases feed in hand-written text to pin
 * down which lines count as entries, and how an Exec line becomes an argument list around a URL.
 * The calls work on strings in memory, with no files and no programs started.
 */
#include "core/support/DesktopEntry.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(DesktopEntry, AProgramPathSurvivesQuotingEscapingAndReadingBack)
{
    // Each path after the first needs special care: a space, shell characters with quotes and a
    // backslash, a percent sign that could pass for a field code, and a tab.
    const QString paths[] = {
        QStringLiteral("/usr/bin/kelvara"),
        QStringLiteral("/home/ann/My Programs/kelvara"),
        QStringLiteral("/opt/$HOME \"q\" `x`/back\\slash/kelvara"),
        QStringLiteral("/opt/100%/kelvara"),
        QStringLiteral("/opt/tab\there/kelvara"),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QString exec = DesktopEntry::quoteExecArgument(path) + QStringLiteral(" %F");
        // Two layers are applied in order, Exec quoting first and value escaping second; parse()
        // must undo the outer one before execProgram() undoes the inner one.
        const QByteArray file = "[Desktop Entry]\nExec=" + DesktopEntry::escapeValue(exec).toUtf8() + '\n';
        const DesktopEntry entry = DesktopEntry::parse(file);
        EXPECT_EQ(DesktopEntry::execProgram(entry.value(DesktopEntry::kMainGroup, QStringLiteral("Exec"))), path);
    }
    EXPECT_EQ(DesktopEntry::quoteExecArgument(QStringLiteral("/usr/bin/kelvara")), QStringLiteral("/usr/bin/kelvara"));
    // An unclosed quote gives no program at all rather than the readable part of the text.
    EXPECT_EQ(DesktopEntry::execProgram(QStringLiteral("\"/never/closed %F")), QString());
    EXPECT_EQ(DesktopEntry::execProgram(QStringLiteral("   ")), QString());
}

TEST(DesktopEntry, ReadsGroupsAndKeysAndSkipsWhatIsNoEntry)
{
    // The mixed \r\n and \n endings are deliberate: a carriage return left on a line would show up
    // in the group name or the value.
    const DesktopEntry entry = DesktopEntry::parse("Stray=outside any group\n"
                                                   "# a comment\n"
                                                   "[Desktop Entry]\r\n"
                                                   "Name = Send to Kelvara\r\n"
                                                   "Name=a second one is ignored\n"
                                                   "Name[de]=An Kelvara senden\n"
                                                   "Comment=\\sleading blank\\nand a line\n"
                                                   "no equals sign here\n"
                                                   "=no key\n"
                                                   "[Desktop Action send]\n"
                                                   "Exec=kelvara %F\n");
    EXPECT_EQ(entry.value(DesktopEntry::kMainGroup, QStringLiteral("Name")), QStringLiteral("Send to Kelvara"));
    EXPECT_EQ(entry.value(DesktopEntry::kMainGroup, QStringLiteral("Name[de]")), QStringLiteral("An Kelvara senden"));
    EXPECT_EQ(entry.value(DesktopEntry::kMainGroup, QStringLiteral("Comment")), QStringLiteral(" leading blank\nand a line"));
    // isNull() is stricter than a comparison with an empty string: a key outside a group is
    // absent, not present and empty.
    EXPECT_TRUE(entry.value(DesktopEntry::kMainGroup, QStringLiteral("Stray")).isNull());
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Action send"), QStringLiteral("Exec")), QStringLiteral("kelvara %F"));
    EXPECT_TRUE(entry.value(QStringLiteral("Missing"), QStringLiteral("Exec")).isNull());
    EXPECT_TRUE(DesktopEntry::parse("no group at all\n").isEmpty());
}

} // namespace
TEST(DesktopEntry, ExecArgumentsCarryTheURLWithoutAShell)
{
    // The blank, $( ) and backticks would split or run in a shell; here the URL has to arrive
    // unchanged as one argument.
    const QString url = QStringLiteral("bank://singlepayment?name=A%20%26%20B&reason1=$(rm) `x`");
    // "--open=%U" becomes one argument with the URL joined on, %i vanishes and "%%done" becomes
    // "%done". A quoted empty argument is kept, while a line without a program, such as a bare
    // "%u", gives an empty list.
    const struct
    {
        const char *exec;
        QStringList expected;
    } cases[] = {
        {"moneymoney %u", {QStringLiteral("moneymoney"), url}},
        {"\"/opt/My Bank/run\" --open=%U %i %%done", {QStringLiteral("/opt/My Bank/run"), QStringLiteral("--open=") + url,
                                                      QStringLiteral("%done")}},
        {"bank \"quoted \\\"arg\\\"\" \"\"", {QStringLiteral("bank"), QStringLiteral("quoted \"arg\""), QString()}},
        {"bank", {QStringLiteral("bank")}},
        {"\"never closed %u", {}},
        {"%u", {}},
        {"   ", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntry::execArguments(QString::fromUtf8(c.exec), url), c.expected);
    }
}

} // namespace kelvara
