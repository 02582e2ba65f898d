/*
 * Checks that an identifier may serve as one file or folder name only if it cannot point
 * elsewhere, and that an accepted one comes back unchanged.
 */
#include "core/storage/PathComponent.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(PathComponent, RefusesWhatCouldLeaveItsFolder)
{
    // The inner NUL matters because C path functions would stop reading there.
    const QString refused[] = {
        QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
        QStringLiteral("/abs"), QStringLiteral("a\\b"), QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
    };
    for (const QString &identifier : refused) {
        SCOPED_TRACE(identifier.toStdString());
        const auto checked = checkedPathComponent(identifier, QStringLiteral("client id"));
        ASSERT_FALSE(checked.ok());
        EXPECT_TRUE(checked.error().message.startsWith(QLatin1String("Invalid client id: ")));
    }
    // Dots are refused only when they are the whole name.
    for (const QString &identifier : {QStringLiteral("0abcdefghjkmnpqrtuvwxyz012"), QStringLiteral("..a"), QStringLiteral("a.b")}) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_EQ(checkedPathComponent(identifier, QStringLiteral("client id")).value(), identifier);
    }
}

} // namespace
} // namespace kelvara
