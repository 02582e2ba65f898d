// Badges: which nodes are counted, the counts of a whole tree (siblings
// counted together must give the counts of one query each), and the texts.
#include "core/foundation/environment/UserDefaults.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/NodeBadges.h"
#include "core/navigation/SidebarPredicates.h"

#include "support/navigation/NavigationLibrary.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::NavigationLibrary;

// One decimal is kept and dropped when it is zero: 1049 is 1.049 thousand, shown as 1K, while 1500
// gives 1.5K. The unit is chosen before rounding, so 999999 becomes 1000K and not 1M. T is the
// largest unit, which leaves 1e15 at 1000T.
TEST(Badges, ShortCounts)
{
    const struct {
        qint64 count;
        const char *text;
    } cases[] = {
        {1, "1"},       {7, "7"},         {999, "999"},      {1000, "1K"},         {1049, "1K"},
        {1500, "1.5K"}, {15300, "15.3K"}, {999999, "1000K"}, {1000000, "1M"},      {2500000, "2.5M"},
        {qint64(1e12), "1T"}, {qint64(1e15), "1000T"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(shortCountText(c.count), QString::fromLatin1(c.text));
    }
}

TEST(Badges, WhichNodesAreCounted)
{
    // The three outcomes: without a base the plain unconfirmed predicate is used, with a base and
    // the flag set both are joined, and with a base but no flag the node gets no badge predicate.
    const Predicate base = activeAnd(u"star == TRUE"_s);
    EXPECT_EQ(badgePredicate(std::nullopt, false), unconfirmedActivePredicate());
    EXPECT_EQ(badgePredicate(base, true), Predicate::andPredicate({base, unconfirmedActivePredicate()}));
    EXPECT_EQ(badgePredicate(base, false), std::nullopt);
    EXPECT_EQ(unconfirmedActivePredicate().description(),
              u"(deleted_ != 1 AND archived != 1) AND confirmed != 1"_s);
}

// A library with documents spread over contacts, categories, tags and
// months, some confirmed, archived or deleted.
class TreeBadges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QStringList contacts{u"c1"_s, u"c2"_s, u"c3"_s};
        for (const QString &uid : contacts)
            lib.contact(uid, u"Contact "_s + uid);
        lib.category(u"k1"_s, u"Office"_s);
        lib.category(u"k2"_s, u"Travel"_s);
        lib.tag(u"t1"_s, u"One"_s);
        lib.tag(u"t10"_s, u"Ten"_s); // "t1" is the start of its mark
        // The remainders overlap so that the groups mix. Document 7, for example, is unconfirmed,
        // belongs to c2 and k1, carries t10 but has t1 set to false, is starred and is dated
        // 20240808.
        for (int i = 0; i < 40; ++i) {
            lib.document(u"d%1"_s.arg(i), [&](DocumentSchema &d) {
                d.setConfirmed(i % 4 == 1);
                if (i % 5 != 0)
                    d.setContact(contacts.at(i % 3));
                if (i % 4 != 0)
                    d.setCategory(i % 2 ? u"k1"_s : u"k2"_s);
                // Four shapes of tag data: t1 set, t10 set beside a t1 that is false, an empty
                // object and no text at all. The second must not count towards t1.
                d.setTagsJson(i % 6 == 0   ? u"{\"t1\":true}"_s
                              : i % 6 == 1 ? u"{\"t10\":true,\"t1\":false}"_s
                              : i % 6 == 2 ? u"{}"_s
                                           : QString());
                // The month runs from 1 to 12 and the day from 1 to 28, so every date exists in
                // its month.
                d.setDate(20240000 + (1 + i % 12) * 100 + 1 + i % 28);
                d.setStar(i % 7 == 0);
                if (i % 11 == 0)
                    d.setArchived(true);
                if (i % 13 == 0)
                    d.setDeleted_(true);
            });
        }
        lib.save();
        factory.setLibrary(lib.library);
    }

    NavigationLibrary lib;
    MVTreeFactory factory;
};

TEST_F(TreeBadges, CountsOfTheWholeTreeAreThoseOfEachNodesQuery)
{
    // The setting is shared by the whole process, so it is removed as soon as the tree is built;
    // the nodes already carry their badge predicates by then.
    UserDefaults::standard().setValue(u"ShowUnconfirmed"_s, true);
    const TreeNodes tree = factory.generateContent();
    UserDefaults::standard().remove(u"ShowUnconfirmed"_s);
    std::unique_ptr<LibraryReader> reader = lib.reader();
    countNodeBadges(tree, *reader, factory.badgeCounts());

    int checked = 0;
    // Walks the tree level by level: each node taken from the front adds its children at the back,
    // and nodes without a badge predicate are passed over only after that.
    QList<std::shared_ptr<MVTreeObject>> pending(tree.cbegin(), tree.cend());
    while (!pending.isEmpty()) {
        const std::shared_ptr<MVTreeObject> node = pending.takeFirst();
        pending.append(node->children());
        if (!node->badgePredicate())
            continue;
        SCOPED_TRACE(node->uid().toStdString());
        const qint64 single = DocumentQuery(*node->badgePredicate()).count(*reader).value();
        // A count of zero may have no entry, so a missing one is read as 0.
        EXPECT_EQ(factory.badgeCounts().count(node->uid()).value_or(0), single);
        ++checked;
    }
    // These guard against a hollow pass: a tree with few counted nodes, or counts that are all
    // zero, would satisfy the loop. March 2024, for one, holds documents 2, 14, 26 and 38, of
    // which only 26 is deleted.
    EXPECT_GT(checked, 20);
    EXPECT_GT(factory.badgeCounts().count(u"c1"_s).value_or(0), 0);
    EXPECT_GT(factory.badgeCounts().count(u"t1"_s).value_or(0), 0);
    EXPECT_GT(factory.badgeCounts().count(u"journal/2024/3"_s).value_or(0), 0);
}

TEST_F(TreeBadges, TextsFollowTheCountsAndTheUserLog)
{
    const TreeNodes tree = factory.generateContent(); // ShowUnconfirmed off: the fixed nodes only
    std::unique_ptr<LibraryReader> reader = lib.reader();
    factory.badgeCounts().setCount(u"c1"_s, 5); // from before: the node is no longer counted
    countNodeBadges(tree, *reader, factory.badgeCounts());
    // Counted by a separate query, so the expected inbox text does not depend on countNodeBadges.
    // Of the 30 unconfirmed documents, 0, 11, 22, 26 and 39 are archived or deleted, which leaves
    // 25.
    const qint64 unconfirmed =
        DocumentQuery(unconfirmedActivePredicate()).count(*reader).value();
    nodeBadgeText(tree, factory.badgeCounts(), 2);

    // An unknown uid gives the text "missing" instead of no value; otherwise the checks for an
    // absent badge would also pass for a node that is not in the tree.
    const auto badgeOf = [&](const QString &uid) {
        for (const auto &node : tree) {
            if (node->uid() == uid)
                return node->badge();
            if (auto found = node->childNodeByUID(uid))
                return found->badge();
        }
        return std::optional<QString>(u"missing"_s);
    };
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), QString::number(unconfirmed));
    EXPECT_EQ(badgeOf(u"all"_s), std::nullopt);
    EXPECT_EQ(badgeOf(u"c1"_s), std::nullopt); // an old count is neither shown nor kept
    EXPECT_EQ(factory.badgeCounts().count(u"c1"_s), std::nullopt);
    EXPECT_EQ(badgeOf(u"settings"_s), u"\u26A0\uFE0F"_s);
    EXPECT_EQ(badgeOf(u"filter/recent"_s), std::nullopt); // no document imported: 0, no entry

    // Texts are held by the nodes, so they must be made again after a change. Without a value for
    // the last argument the warning sign from the earlier call has to be cleared, not left
    // standing.
    nodeBadgeText(tree, factory.badgeCounts(), std::nullopt);
    EXPECT_EQ(badgeOf(u"settings"_s), std::nullopt);
    factory.badgeCounts().setCount(u"filter/inbox"_s, 0);
    nodeBadgeText(tree, factory.badgeCounts(), 0);
    EXPECT_EQ(badgeOf(u"filter/inbox"_s), std::nullopt);
    EXPECT_EQ(factory.badgeCounts().count(u"filter/inbox"_s), std::nullopt);
}

} // namespace
} // namespace kelvara
