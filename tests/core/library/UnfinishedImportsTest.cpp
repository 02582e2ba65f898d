#include "core/library/UnfinishedImports.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvara {
namespace {

// One library's list in a defaults file of its own.
struct Listed
{
    QTemporaryDir root;
    QString file = root.filePath(QStringLiteral("defaults.conf"));
    UserDefaults defaults{file};
    UnfinishedImports list{QUrl::fromLocalFile(root.filePath(QStringLiteral("A.kelvara-space"))), defaults};
};

// Each change is one write of both keys; what the file holds after each step
// is read by a fresh reader of the file, as the next load reads it.
TEST(UnfinishedImports, TheFileListsEachUidWithItsNameUntilItsRemoval)
{
    Listed listed;
    const QString &file = listed.file;
    const UnfinishedImports &list = listed.list;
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

// A removal while other imports run waits for a write to take it along: the
// file (read as the next load reads it) still lists the document until the
// last import ends, with its removal or leaving its own document listed.
TEST(UnfinishedImports, RemovalsReachTheFileWhenTheLastImportEnds)
{
    struct Case
    {
        const char *name;
        bool lastLeavesListed;
    };
    for (const Case c : {Case{"last removes", false}, Case{"last leaves listed", true}}) {
        SCOPED_TRACE(c.name);
        Listed listed;
        const QString &file = listed.file;
        UserDefaults &defaults = listed.defaults;
        const UnfinishedImports &list = listed.list;
        const auto stored = [&file] {
            UserDefaults reader(file);
            return QStringList(reader.value(reader.allKeys().filter(QStringLiteral("UnfinishedImports ")).value(0))
                                   .toStringList());
        };
        list.add(QStringLiteral("first"), QStringLiteral("/home/u/first.pdf"));
        list.add(QStringLiteral("second"), QStringLiteral("/home/u/second.pdf"));
        list.remove(QStringLiteral("first"));
        EXPECT_EQ(stored(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        if (c.lastLeavesListed) {
            UnfinishedImports::leaveListed(defaults);
            EXPECT_EQ(stored(), QStringList{QStringLiteral("second")});
        } else {
            list.remove(QStringLiteral("second"));
            EXPECT_EQ(stored(), QStringList());
            EXPECT_TRUE(UserDefaults(file).allKeys().isEmpty());
        }
    }
}

// Imports side by side, in two libraries: the changes that meet in one
// write each keep their place, none is lost.
TEST(UnfinishedImports, ChangesFromManyThreadsAllReachTheFile)
{
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.conf")));
    const UnfinishedImports first(QUrl::fromLocalFile(root.filePath(QStringLiteral("A.kelvara-space"))), defaults);
    const UnfinishedImports second(QUrl::fromLocalFile(root.filePath(QStringLiteral("B.kelvara-space"))), defaults);
    constexpr int kThreads = 6;
    constexpr int kEach = 8;
    const auto uid = [](int thread, int n) { return QStringLiteral("uid-%1-%2").arg(thread).arg(n); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const UnfinishedImports &list = t % 2 ? second : first;
            for (int n = 0; n < kEach; ++n)
                list.add(uid(t, n), QStringLiteral("/home/u/%1-%2.pdf").arg(t).arg(n));
            for (int n = 0; n < kEach; n += 2)
                list.remove(uid(t, n));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const UnfinishedImports *list : {&first, &second}) {
        const QStringList uids = list->uids();
        EXPECT_EQ(uids.size(), kThreads / 2 * kEach / 2);
        for (int t = list == &first ? 0 : 1; t < kThreads; t += 2) {
            for (int n = 0; n < kEach; ++n) {
                SCOPED_TRACE(uid(t, n).toStdString());
                EXPECT_EQ(uids.contains(uid(t, n)), n % 2 == 1);
                EXPECT_EQ(list->name(uid(t, n)).isEmpty(), n % 2 == 0);
            }
        }
    }
}

} // namespace
} // namespace kelvara
