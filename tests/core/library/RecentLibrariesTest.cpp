#include "core/library/RecentLibraries.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class RecentLibrariesTest : public ::testing::Test
{
protected:
    // A library folder below the test's folder (made unless `make` is false).
    QUrl library(const QString &name, bool make = true)
    {
        const QString path = root.filePath(name);
        if (make)
            QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir root;
    UserDefaults defaults{root.filePath(QStringLiteral("defaults.conf"))};
};

TEST_F(RecentLibrariesTest, TheLastOpenedComesFirstEachOnceAndTheOldestBeyondTenLeave)
{
    RecentLibraries recent(defaults);
    EXPECT_TRUE(recent.urls().isEmpty());
    QList<QUrl> opened;
    for (int i = 0; i < 12; ++i)
        opened.append(library(QStringLiteral("L%1, with a comma.kelvara-space").arg(i)));
    for (const QUrl &url : opened)
        recent.note(url);
    // Opened again, with a trailing slash: it moves to the front, once.
    recent.note(QUrl::fromLocalFile(opened.at(5).toLocalFile() + u'/'));

    QList<QUrl> expected{opened.at(5)};
    for (int i = 11; expected.size() < RecentLibraries::kCapacity; --i) {
        if (i != 5)
            expected.append(opened.at(i));
    }
    EXPECT_EQ(recent.urls(), expected);
    // What is stored is read back by another reader of the same file.
    EXPECT_EQ(RecentLibraries(defaults).urls(), expected);
    // Only file URLs are noted.
    recent.note(QUrl(QStringLiteral("https://example.com/a.kelvara-space")));
    EXPECT_EQ(recent.urls(), expected);
}

TEST_F(RecentLibrariesTest, MissingFoldersAndUnreadableEntriesAreDroppedWhenShown)
{
    const QUrl kept = library(QStringLiteral("Kept.kelvara-space"));
    const QUrl gone = library(QStringLiteral("Gone.kelvara-space"), false);
    const QUrl older = library(QStringLiteral("Older.kelvara-space"));
    defaults.setValue(QString::fromLatin1(RecentLibraries::kDefaultsKey),
                      QStringList{kept.toString(), QStringLiteral("not a url"), QStringLiteral("relative/Books"),
                                  QStringLiteral("https://example.com/x"), gone.toString(), older.toString()});
    RecentLibraries recent(defaults);
    // The launch reads the stored list: an unreachable last library is not passed over.
    EXPECT_EQ(recent.urls(), (QList<QUrl>{kept, gone, older}));
    EXPECT_EQ(recent.shown(), (QList<QUrl>{kept, older}));
    EXPECT_EQ(recent.urls(), (QList<QUrl>{kept, older}));

    recent.clear();
    EXPECT_TRUE(recent.urls().isEmpty());
    EXPECT_TRUE(recent.shown().isEmpty());
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(RecentLibraries::kDefaultsKey)));
}

} // namespace
} // namespace kelvara
