// Sidebar nodes: their derived values, the tree walks, identity, and what a
// drop of documents onto each kind of node writes.
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/library/LibraryWindows.h"
#include "core/model/DocumentTags.h"
#include "core/navigation/MVDragDestinationTreeObject.h"

#include "support/navigation/NavigationLibrary.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::NavigationLibrary;

// An empty uid is not set, so the node keeps the one it was constructed with. The equality test
// makes its "Child" and "More" nodes that way.
std::shared_ptr<MVTreeObject> node(const QString &title, const QString &uid = {})
{
    auto made = std::make_shared<MVTreeObject>(title);
    if (!uid.isEmpty())
        made->setUid(uid);
    return made;
}

// Covers the values a node works out from others: the cell name from the group flag, the shown
// badge from the stored one, the dashboard title from the title and the hash string from uid and
// date.
TEST(TreeNodes, DefaultsAndDerivedValues)
{
    MVTreeObject untitled;
    // A node built without arguments reports the same text as title, uid and hash string, so two
    // such nodes cannot be told apart by uid.
    EXPECT_EQ(untitled.title(), u"Untitled"_s);
    EXPECT_EQ(untitled.uid(), u"Untitled"_s);
    EXPECT_EQ(untitled.hashString(), u"Untitled"_s);
    EXPECT_EQ(untitled.image(), u"Action"_s);
    EXPECT_EQ(untitled.cellName(), u"DataCell"_s);
    EXPECT_EQ(untitled.description(), u"<MVTreeObject: uid=Untitled>"_s);
    // The group flag alone switches the cell from "DataCell" to "HeaderCell"; nothing else on the
    // node is changed between the two checks.
    untitled.setSourceGroup(true);
    EXPECT_EQ(untitled.cellName(), u"HeaderCell"_s);

    // The stored text and the badge to display are separate. An empty text and exactly "0" are
    // shown as no badge, while "00" and "1.5K" pass through unchanged, so the badge is compared as
    // text and not parsed as a number.
    const struct {
        std::optional<QString> stored;
        std::optional<QString> shown;
    } badges[] = {{std::nullopt, std::nullopt}, {u""_s, std::nullopt}, {u"0"_s, std::nullopt}, {u"00"_s, u"00"_s},
                  {u"1.5K"_s, u"1.5K"_s}};
    // One node goes through all rows, so each setBadge has to replace the value of the row before.
    for (const auto &b : badges) {
        untitled.setBadge(b.stored);
        EXPECT_EQ(untitled.badge(), b.shown);
    }

    // The dashboard title falls back to the plain title until a private one is set, which then
    // takes precedence.
    MVJournalTreeObject month(u"March"_s);
    EXPECT_EQ(month.dashboardTitle(), u"March"_s);
    month.setPrivateTitleDashboard(u"March 2024"_s);
    EXPECT_EQ(month.dashboardTitle(), u"March 2024"_s);
    // An import node's hash string is its uid followed directly by the date string, with no
    // separator: "filter/recent" and "2024-05-10 00:00:00 +0000" run together. Two such nodes with
    // one uid but different dates therefore differ in it.
    MVImportTreeObject recent(u"Recent"_s);
    recent.setUid(u"filter/recent"_s);
    recent.setDateString(u"2024-05-10 00:00:00 +0000"_s);
    EXPECT_EQ(recent.hashString(), u"filter/recent2024-05-10 00:00:00 +0000"_s);
}

// Setting the title a node already has must be silent. Only a real change writes one log line and
// posts one notification, so observers are not woken for nothing.
TEST(TreeNodes, TitleChangesAreLoggedAndAnnounced)
{
    MVTreeObject tree(u"Old"_s);
    tree.setUid(u"k1"_s);
    int posted = 0;
    const void *sender = nullptr;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The count is checked straight after setTitle with no event processing in between, so the
    // handler has to run before setTitle returns. The null in second place leaves the sender open;
    // the handler notes which one it was.
    const NotificationToken token =
        center.addObserver(mx_setTreeNodeTitle, nullptr, NotificationCenter::Delivery::Posting, [&](const Notification &n) {
            ++posted;
            sender = n.sender;
        });
    // Created after the constructor and setUid, so that only what setTitle logs is recorded.
    test::LogRecorder recorder;
    tree.setTitle(u"Old"_s);
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(recorder.messages().isEmpty());
    tree.setTitle(u"New"_s);
    // The handler holds references to locals of this test and the center is shared by the whole
    // process, so the observer must be gone before the test ends.
    center.removeObserver(token);
    EXPECT_EQ(posted, 1);
    // The sender is the node's own address, which lets an observer tell nodes with equal uids
    // apart.
    EXPECT_EQ(sender, &tree);
    EXPECT_EQ(recorder.messages(), QStringList({u"MVTreeObject: TITLE changed to 'New' (uid: k1)"_s}));
}

// The tree is Root with A and B below it, and A1 below A. A1 and B share the uid "x" on purpose,
// so that the lookup shows which of two matches wins.
TEST(TreeNodes, WalksFindDescendantsInPreOrder)
{
    auto root = node(u"Root"_s, u"root"_s);
    auto a = node(u"A"_s, u"a"_s);
    auto a1 = node(u"A1"_s, u"x"_s);
    auto b = node(u"B"_s, u"x"_s);
    a->appendChild(a1);
    root->setChildren({a, b});
    // Called on the root once the tree is complete. Afterwards A1 two levels down knows its parent
    // as well as B directly below the root does.
    root->updateParents();
    EXPECT_EQ(a1->parentNode(), a);
    EXPECT_EQ(b->parentNode(), root);

    EXPECT_EQ(root->childNodeByUID(u"x"_s), a1); // the first in pre-order
    // The search covers descendants only: the node it starts from is not found by its own uid.
    EXPECT_EQ(root->childNodeByUID(u"root"_s), nullptr);
    // The uid comes as a variant, and a number matches no node here instead of causing an error.
    EXPECT_EQ(root->childNodeByUID(QVariant(42)), nullptr);
    QStringList visited;
    // The visitor ends the walk through its second argument, and the return value tells whether it
    // did. A is visited first, then its child A1 sets the flag, so B is never reached and the
    // result is true.
    EXPECT_TRUE(root->enumerateChildrenRecursive([&](MVTreeObject &n, bool &stop) {
        visited.append(n.title());
        stop = n.title() == u"A1";
    }));
    EXPECT_EQ(visited, QStringList({u"A"_s, u"A1"_s}));
    // A visitor that leaves the flag alone sees the walk through to its end, which gives false.
    EXPECT_FALSE(root->enumerateChildrenRecursive([](MVTreeObject &, bool &) {}));
}

// Two separately built trees are equal when their content is. Badge, image and sorting do not
// count, whereas dimming, predicate, uid and children do.
TEST(TreeNodes, EqualityIgnoresBadgeImageAndOrder)
{
    const Predicate starred = Predicate::fromFormat(u"star == TRUE"_s).value();
    // Builds a new tree on each call, so that equality cannot come from two pointers to the same
    // node. Only the predicate value is common to them.
    const auto make = [&] {
        auto made = node(u"Starred"_s, u"filter/starred"_s);
        made->setPredicate(starred);
        made->appendChild(node(u"Child"_s));
        return made;
    };
    auto a = make();
    auto b = make();
    b->setBadge(u"3"_s);
    b->setImage(u"Other"_s);
    b->setSorting(QList<SortDescriptor>{{u"date"_s, true, SortDescriptor::Comparison::plain}});
    EXPECT_TRUE(a->isEqual(*b));
    // Equal nodes must have equal hashes, or lookups in a hashed container would miss them; a
    // value left out of the comparison therefore has to stay out of the hash too.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_TRUE(treesEqual({a}, {b}));

    // Each entry alters one property of an otherwise equal tree. The third renames a child and the
    // fourth adds one, which shows that the comparison goes below the node itself.
    const std::function<void(MVTreeObject &)> changes[] = {
        [](MVTreeObject &n) { n.setDimmed(true); },
        [](MVTreeObject &n) { n.setPredicate(std::nullopt); },
        [](MVTreeObject &n) { n.children().constFirst()->setTitle(u"Other"_s); },
        [](MVTreeObject &n) { n.appendChild(node(u"More"_s)); },
        [](MVTreeObject &n) { n.setUid(u"other"_s); },
    };
    for (const auto &change : changes) {
        // A fresh tree for every change, since changes piling up on one tree would hide an entry
        // that makes no difference by itself.
        auto c = make();
        change(*c);
        EXPECT_FALSE(a->isEqual(*c));
    }
}

// Drops of documents of the current library, as the pasteboard carries them.
TEST(TreeNodes, ViewStatesAreEqualByTheirNodeOnly)
{
    // Two objects with the same title and uid, so the states below can match by the node's value
    // and not by its address.
    const auto all = node(u"All"_s, u"all"_s);
    const auto allAgain = node(u"All"_s, u"all"_s);
    const auto inbox = node(u"Unconfirmed"_s, u"filter/inbox"_s);
    const Predicate filter = Predicate::fromFormat(u"star == TRUE"_s).value();
    // The second row gives one state a filter and the other none, and they still count as equal:
    // the filter plays no part.
    const struct {
        const char *name;
        MVState a, b;
        bool equal;
    } cases[] = {
        {"both empty", {}, {}, true},
        {"an equal node, another filter", {all, filter}, {allAgain, std::nullopt}, true},
        {"another node", {all, std::nullopt}, {inbox, std::nullopt}, false},
        {"one empty", {all, std::nullopt}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statesEqual(c.a, c.b), c.equal);
        // Compared the other way round as well, because the row with one empty state could pass in
        // one direction and fail in the other.
        EXPECT_EQ(statesEqual(c.b, c.a), c.equal);
    }
    // The text names the node by its own description and an empty state as "nil".
    EXPECT_EQ(stateDescription(MVState{all, std::nullopt}), u"<MVState: currentTreeObject=<MVTreeObject: uid=all>>"_s);
    EXPECT_EQ(stateDescription(MVState{}), u"<MVState: currentTreeObject=nil>"_s);

    NavigationLibrary lib; // the library's windows have their state from the start
    EXPECT_TRUE(statesEqual(LibraryWindows::attach(*lib.library)->state(), MVState{}));
}

// Each test starts from two saved documents. d1 has the category "k-old"; d2 has none and is not
// confirmed. Contact c1 brings the category "k-rule", which a drop on a contact may hand on to a
// document.
class TreeDrops : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.contact(u"c1"_s, u"Amazon"_s)->setCategory(u"k-rule"_s);
        lib.document(u"d1"_s, [](DocumentSchema &d) { d.setCategory(u"k-old"_s); });
        lib.document(u"d2"_s, [](DocumentSchema &d) { d.setConfirmed(false); });
        // Saved here so that a later hasChanges() tells about the drop alone and not about this
        // preparation.
        lib.save();
    }

    // Builds the list a drop receives: one map with the library's uid and, under "items", one map
    // with an id per document. Without a second argument it names this fixture's library; any
    // other uid makes the documents foreign ones.
    QVariantList payload(const QStringList &uids, const QString &library = {}) const
    {
        QVariantList items;
        for (const QString &uid : uids)
            items.append(QVariantMap{{u"id"_s, uid}});
        return {QVariantMap{{u"id"_s, library.isEmpty() ? lib.library->uid() : library}, {u"items"_s, items}}};
    }

    // Reads the record anew from the same context the drop writes to. The result is dereferenced
    // unchecked, so pass only uids of documents that exist.
    DocumentSchema &doc(const QString &uid) { return *DocumentSchema::mxGetRecord(lib.moc.get(), uid); }

    NavigationLibrary lib;
};

// acceptsDrop judges by the offered types alone, before any data is read. performDrop then checks
// the payload itself and returns false, writing nothing, when it does not fit.
TEST_F(TreeDrops, OnlyTheApplicationsDocumentsOfThisLibraryAreAccepted)
{
    MVStarTreeObject star(u"Starred"_s);
    MVTagTreeObject tag(u"Tag"_s);
    MVTreeObject plain(u"All"_s);
    const QStringList ours{PasteboardType::documentV3, u"text/uri-list"_s};
    EXPECT_EQ(star.acceptsDrop(ours, false), DragOperation::link);
    EXPECT_EQ(star.acceptsDrop({u"text/uri-list"_s}, false), DragOperation::none);
    // With the second argument true, the Option key in the drops below, a tag offers to remove
    // itself instead of linking.
    EXPECT_EQ(tag.acceptsDrop(ours, true), DragOperation::deleteOperation);
    EXPECT_EQ(tag.acceptsDrop({u"text/uri-list"_s}, true), DragOperation::none);

    // Three payloads without a usable document: one names another library, one holds entries that
    // are no maps, one has a uid no document bears. d1 must still be without its star afterwards.
    EXPECT_FALSE(star.performDrop(payload({u"d1"_s}, u"other"_s), *lib.moc, false));
    EXPECT_FALSE(star.performDrop({QVariant(u"no map"_s), QVariant()}, *lib.moc, false));
    EXPECT_FALSE(star.performDrop(payload({u"missing"_s}), *lib.moc, false));
    EXPECT_FALSE(doc(u"d1"_s).star());
    // Even a payload with the right uid is refused once no library is current. This comes last
    // because the slot stays empty for the rest of the test.
    CurrentLibrarySlot::clear();
    EXPECT_FALSE(star.performDrop(payload({u"d1"_s}), *lib.moc, false));
    EXPECT_FALSE(doc(u"d1"_s).star());
}

// documentPayloadItems takes a property list holding either one map or an array of maps and gives
// a list in both cases. Data it cannot use gives an empty list, never an error the caller has to
// handle.
TEST_F(TreeDrops, DraggedBytesGivePayloadsOnlyWhenTheyAreAPropertyList)
{
    // Written out by hand because payload() already wraps its map in a list, and the bare map is
    // the case to be tested here.
    const QVariantMap one{{u"id"_s, lib.library->uid()}, {u"items"_s, QVariantList{QVariantMap{{u"id"_s, u"d1"_s}}}}};
    const QByteArray single = PropertyList::write(one).value();
    const QByteArray several = PropertyList::write(QVariantList{one, one}).value();
    const struct {
        const char *name;
        QByteArray data;
        qsizetype items;
    } cases[] = {
        {"one payload", single, 1},
        {"an array of payloads", several, 2},
        {"no data", {}, 0},
        {"not a property list", "<plist version=\"1.0\"><dict><key>id", 0},
        {"too large", QByteArray(kMaxDocumentPayloadBytes + 1, ' '), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(documentPayloadItems(c.data).size(), c.items);
    }
    MVStarTreeObject star(u"Starred"_s);
    // Takes the items read from bytes through a real drop, so that reader and drop agree on the
    // keys "id" and "items".
    EXPECT_TRUE(star.performDrop(documentPayloadItems(single), *lib.moc, false));
    EXPECT_TRUE(doc(u"d1"_s).star());
}

// The drops build on each other, each starting from what the one before left in d1 and d2, so
// their order matters.
TEST_F(TreeDrops, EachKindWritesItsValueAndSaves)
{
    MVStarTreeObject star(u"Starred"_s);
    MVTrashTreeObject trash(u"Trash"_s);
    MVTagTreeObject tag(u"Tag"_s);
    tag.setUid(u"t1"_s);
    MVTagTreeObject untagged(u"No Tags"_s);
    // The uids for "unassigned" turn a node into one that clears its value: a drop on it removes
    // tags, contact or category instead of setting one.
    untagged.setUid(kTagsUnassignedUid);
    MVContactTreeObject contact(u"Amazon"_s);
    contact.setUid(u"c1"_s);
    MVContactTreeObject noContact(u"No Contact"_s);
    noContact.setUid(kContactsUnassignedUid);
    MVCategoryTreeObject category(u"Office"_s);
    category.setUid(u"k-office"_s);
    MVCategoryTreeObject noCategory(u"No Category"_s);
    noCategory.setUid(kCategoriesUnassignedUid);
    const QVariantList both = payload({u"d1"_s, u"d2"_s});

    EXPECT_TRUE(star.performDrop(both, *lib.moc, false));
    EXPECT_TRUE(doc(u"d1"_s).star());
    // performDrop saves by itself; a caller needs no save of its own.
    EXPECT_FALSE(lib.moc->hasChanges()); // saved
    EXPECT_TRUE(star.performDrop(both, *lib.moc, true)); // Option clears
    EXPECT_FALSE(doc(u"d2"_s).star());
    EXPECT_TRUE(trash.performDrop(both, *lib.moc, false));
    EXPECT_EQ(doc(u"d1"_s).archived(), true);
    EXPECT_TRUE(trash.performDrop(both, *lib.moc, true)); // Option restores
    EXPECT_EQ(doc(u"d1"_s).archived(), false);

    EXPECT_TRUE(tag.performDrop(both, *lib.moc, false));
    EXPECT_EQ(mxTagsUIDList(doc(u"d2"_s)), QStringList({u"t1"_s}));
    EXPECT_TRUE(untagged.performDrop(both, *lib.moc, true));
    EXPECT_EQ(mxTagsUIDList(doc(u"d2"_s)), QStringList());

    // A document without category gets the contact's; one with keeps its own.
    EXPECT_TRUE(contact.performDrop(both, *lib.moc, false));
    EXPECT_EQ(doc(u"d1"_s).contact(), u"c1"_s);
    EXPECT_EQ(doc(u"d1"_s).category(), u"k-old"_s);
    EXPECT_EQ(doc(u"d2"_s).category(), u"k-rule"_s);
    // Taking the contact away leaves the category it brought along: d2 got "k-rule" from c1 and
    // keeps it.
    EXPECT_TRUE(noContact.performDrop(both, *lib.moc, false));
    EXPECT_EQ(doc(u"d2"_s).contact(), std::nullopt);
    EXPECT_EQ(doc(u"d2"_s).category(), u"k-rule"_s);
    // Dropped directly on a category, a document takes it even if it has one already: "k-rule"
    // becomes "k-office".
    EXPECT_TRUE(category.performDrop(both, *lib.moc, false));
    EXPECT_EQ(doc(u"d2"_s).category(), u"k-office"_s);
    EXPECT_TRUE(noCategory.performDrop(both, *lib.moc, false));
    EXPECT_EQ(doc(u"d2"_s).category(), std::nullopt);
}

// A lock protects contact and category but not star and tags, which can be written at any time.
TEST_F(TreeDrops, LockedDocumentsKeepContactAndCategoryButTakeStarsAndTags)
{
    lib.settings().setSRevisionSafetyMode(1);
    lib.save();
    // Under this mode d1 is locked and the unconfirmed d2 is not. Both are asserted first, since
    // without a locked d1 the checks below would prove nothing.
    ASSERT_TRUE(mxIsLocked(doc(u"d1"_s)));
    ASSERT_FALSE(mxIsLocked(doc(u"d2"_s))); // not confirmed
    MVContactTreeObject contact(u"Amazon"_s);
    contact.setUid(u"c1"_s);
    MVCategoryTreeObject noCategory(u"No Category"_s);
    noCategory.setUid(kCategoriesUnassignedUid);
    MVStarTreeObject star(u"Starred"_s);
    MVTagTreeObject tag(u"Tag"_s);
    tag.setUid(u"t1"_s);

    // True means that the drop was handled, not that a value changed; a caller cannot conclude
    // from it that something was written.
    EXPECT_TRUE(contact.performDrop(payload({u"d1"_s}), *lib.moc, false)); // success all the same
    EXPECT_TRUE(noCategory.performDrop(payload({u"d1"_s}), *lib.moc, false));
    EXPECT_EQ(doc(u"d1"_s).contact(), std::nullopt);
    EXPECT_EQ(doc(u"d1"_s).category(), u"k-old"_s);
    EXPECT_TRUE(star.performDrop(payload({u"d1"_s}), *lib.moc, false));
    EXPECT_TRUE(tag.performDrop(payload({u"d1"_s}), *lib.moc, false));
    EXPECT_TRUE(doc(u"d1"_s).star());
    EXPECT_EQ(mxTagsUIDList(doc(u"d1"_s)), QStringList({u"t1"_s}));
}

} // namespace
} // namespace kelvara
