#include "core/library/UnfinishedImports.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Each change is one write of both keys; what the file holds after each step
// is read by a fresh reader of the file, as the next load reads it.
TEST(UnfinishedImports, TheFileListsEachUidWithItsNameUntilItsRemoval)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("defaults.conf"));
    UserDefaults defaults(file);
    const UnfinishedImports list(QUrl::fromLocalFile(root.filePath(QStringLiteral("A.kelvara-space"))), defaults);
    const auto stored = [&file] {
        UserDefaults reader(file);
        return reader.allKeys().size();
    };

    list.add(QStringLiteral("uid1"), QStringLiteral("/home/u/one.pdf"));
    list.add(QStringLiteral("uid2"));
    list.add(QStringLiteral("uid3"), QStringLiteral("/home/u/three.pdf"));
    list.add(QStringLiteral("uid1"), QStringLiteral("/home/u/other.pdf")); // listed already: unchanged
    EXPECT_EQ(list.uids(), (QStringList{QStringLiteral("uid1"), QStringLiteral("uid2"), QStringLiteral("uid3")}));
    EXPECT_EQ(list.name(QStringLiteral("uid1")), QStringLiteral("/home/u/one.pdf"));
    EXPECT_EQ(list.name(QStringLiteral("uid2")), QString());
    EXPECT_EQ(stored(), 2);

    list.remove(QStringLiteral("uid1"));
    list.remove(QStringLiteral("uid1")); // gone already: nothing written
    EXPECT_EQ(list.uids(), (QStringList{QStringLiteral("uid2"), QStringLiteral("uid3")}));
    EXPECT_EQ(list.name(QStringLiteral("uid1")), QString());
    EXPECT_EQ(list.name(QStringLiteral("uid3")), QStringLiteral("/home/u/three.pdf"));

    // The last name leaves with its uid, the list with the last uid.
    list.remove(QStringLiteral("uid3"));
    EXPECT_EQ(list.uids(), QStringList{QStringLiteral("uid2")});
    EXPECT_EQ(stored(), 1);
    list.remove(QStringLiteral("uid2"));
    EXPECT_EQ(list.uids(), QStringList());
    EXPECT_EQ(stored(), 0);
}

} // namespace
} // namespace kelvara
