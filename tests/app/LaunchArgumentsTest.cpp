/*
 * Checks how a command line is sorted into a request, test flags and a list of URLs to open. Both
 * tests hand LaunchArguments::parse a full argument list, program name first, with the folder that
 * relative names are resolved against, and compare the fields of the returned value. One follows a
 * single mixed launch closely, the other runs a table of command lines through one loop.
 */
#include "app/LaunchArguments.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using Request = LaunchArguments::Request;

TEST(LaunchArguments, PathsBecomeFileURLsAndLinksStay)
{
    // The second argument is the working folder: the bare Books.kelvara-space is joined to it,
    // while /home/u/scan.pdf is absolute and stays as it is.
    const LaunchArguments parsed = LaunchArguments::parse(
        {QStringLiteral("kelvara"), QStringLiteral("--test-crash"), QStringLiteral("Books.kelvara-space"),
         QStringLiteral("/home/u/scan.pdf"), QStringLiteral("kelvara://import?content=JVBERi0"),
         QStringLiteral("--"), QStringLiteral("--test-resign-active")},
        QStringLiteral("/home/u/Documents"));
    EXPECT_EQ(parsed.request, Request::launch);
    EXPECT_TRUE(parsed.testCrash);
    EXPECT_FALSE(parsed.testResignActive); // after "--" it is a file name
    // Items keep the order of the command line. The program name, the switch and the "--" itself
    // leave no entry.
    EXPECT_EQ(parsed.items, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/Books.kelvara-space")),
                                         QUrl::fromLocalFile(QStringLiteral("/home/u/scan.pdf")),
                                         QUrl(QStringLiteral("kelvara://import?content=JVBERi0")),
                                         QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/--test-resign-active"))}));
}

TEST(LaunchArguments, SwitchesDecideWhatTheStartIsForAndQtsOwnOptionsPassWithTheirValues)
{
    // An unknownSwitch of {} expects an empty string. In the row of Qt options, -platform and
    // --style each take the next argument, -stylesheet= carries its value and -reverse has none,
    // so a.pdf alone is left and becomes /w/a.pdf.
    const struct {
        const char *name;
        QStringList arguments;
        Request request;
        QString unknownSwitch;
        QStringList itemPaths;
    } cases[] = {
        {"nothing", {}, Request::launch, {}, {}},
        {"help", {QStringLiteral("--help")}, Request::help, {}, {}},
        {"short help", {QStringLiteral("-h")}, Request::help, {}, {}},
        {"version", {QStringLiteral("--version")}, Request::version, {}, {}},
        {"help wins over version", {QStringLiteral("--version"), QStringLiteral("--help")}, Request::help, {}, {}},
        {"unknown switch", {QStringLiteral("a.pdf"), QStringLiteral("--frobnicate")}, Request::usageError,
         QStringLiteral("--frobnicate"), {}},
        {"unknown switch after help", {QStringLiteral("--help"), QStringLiteral("-x")}, Request::usageError,
         QStringLiteral("-x"), {}},
        {"a lone dash", {QStringLiteral("-")}, Request::usageError, QStringLiteral("-"), {}},
        {"script command", {QStringLiteral("--script"), QStringLiteral("export"), QStringLiteral("--bogus")},
         Request::script, {}, {}},
        {"script only as the first argument", {QStringLiteral("a.pdf"), QStringLiteral("--script")},
         Request::usageError, QStringLiteral("--script"), {}},
        // The value of a Qt option is no file to open.
        {"Qt options with values", {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--style"),
                                    QStringLiteral("fusion"), QStringLiteral("-stylesheet=a.qss"),
                                    QStringLiteral("-reverse"), QStringLiteral("a.pdf")},
         Request::launch, {}, {QStringLiteral("/w/a.pdf")}},
        {"a Qt option's value that looks like a switch", {QStringLiteral("-name"), QStringLiteral("--help")},
         Request::launch, {}, {}},
        {"after the double dash", {QStringLiteral("--"), QStringLiteral("--help"), QStringLiteral("-platform")},
         Request::launch, {}, {QStringLiteral("/w/--help"), QStringLiteral("/w/-platform")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The program name goes in front, so the first entry of a row is the first real argument,
        // which the two --script rows depend on.
        const LaunchArguments parsed =
            LaunchArguments::parse(QStringList{QStringLiteral("kelvara")} + c.arguments, QStringLiteral("/w"));
        EXPECT_EQ(parsed.request, c.request);
        EXPECT_EQ(parsed.unknownSwitch, c.unknownSwitch);
        QStringList paths;
        for (const QUrl &item : parsed.items)
            paths.append(item.toLocalFile());
        // Other requests leave their items unchecked: the row with a.pdf before --frobnicate lists
        // no paths, whatever parse collected.
        if (c.request == Request::launch) {
            EXPECT_EQ(paths, c.itemPaths);
        }
    }
}

} // namespace
} // namespace kelvara
