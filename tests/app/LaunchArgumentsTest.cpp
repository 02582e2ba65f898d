#include "app/LaunchArguments.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LaunchArguments, PathsBecomeFileURLsAndLinksStay)
{
    const LaunchArguments parsed = LaunchArguments::parse(
        {QStringLiteral("kelvara"), QStringLiteral("--test-crash"), QStringLiteral("Books.kelvara-space"),
         QStringLiteral("/home/u/scan.pdf"), QStringLiteral("kelvara://import?content=JVBERi0"),
         QStringLiteral("--unknown"), QStringLiteral("--"), QStringLiteral("--test-resign-active")},
        QStringLiteral("/home/u/Documents"));
    EXPECT_TRUE(parsed.testCrash);
    EXPECT_FALSE(parsed.testResignActive); // after "--" it is a file name
    EXPECT_EQ(parsed.items, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/Books.kelvara-space")),
                                         QUrl::fromLocalFile(QStringLiteral("/home/u/scan.pdf")),
                                         QUrl(QStringLiteral("kelvara://import?content=JVBERi0")),
                                         QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/--test-resign-active"))}));
    EXPECT_EQ(parsed.ignored, QStringList{QStringLiteral("--unknown")});
}

} // namespace
} // namespace kelvara
