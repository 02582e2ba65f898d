// The assistant's selection scope over the library window's real document
// list: what the array controller announces is what an assistant may reach.
#include "ListFixture.h"

#include "core/mcp/McpSelectionTracker.h"
#include "gui/window/DocumentListViewController.h"

namespace kelvara::test {
namespace {

// Connects a selection tracker to the list fixture. The list reports its selection and rows, the
// tracker keeps them, and scopeText shows what may be reached. As a member of the derived class
// the tracker is built after the library and destroyed before it.
class ListSelectionScope : public ListTestBase
{
protected:
    // Puts the allowed uids and the refusal into one text, so a test can compare either outcome
    // the same way. An empty scope gives the message of the refusal, not an empty text.
    QString scopeText() const
    {
        const Result<QStringList> allowed = tracker.allowedUIDs();
        return allowed ? allowed.value().join(u' ') : allowed.error().message;
    }
    static QString uids(const char *first, int from, int to) // "d<to> ... d<from>", newest first
    {
        QStringList list;
        for (int i = to; i >= from; --i)
            list.append(QString::fromLatin1(first) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        return list.join(u' ');
    }
    // Both ends are included. The list drops the documents only when it queries again, hence the
    // save and updatePredicate.
    void archive(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            doc(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))).setArchived(true);
        lib.save();
        list->updatePredicate();
    }

    McpSelectionTracker tracker;
};

TEST_F(ListSelectionScope, TheSelectionElseTheListedDocumentsInListOrder)
{
    const QString none = McpSelectionTracker::noSelection().message;
    addDocuments(40);
    EXPECT_EQ(scopeText(), none) << "no list has reported";
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    // Without a selection the scope is the whole list. show has cleared the stored sort, so the
    // default applies, newest first: d40 down to d01.
    EXPECT_EQ(scopeText(), uids("d", 1, 40));
    EXPECT_EQ(scopeText(), listedUids().join(u' '));

    // Selected out of order on purpose: the scope follows the list's order and not the order of
    // selecting.
    select(names({"d07", "d03", "d20"}));
    EXPECT_TRUE(tracker.isExplicitSelection());
    EXPECT_EQ(scopeText(), selectedUids().join(u' '));
    EXPECT_EQ(scopeText(), QStringLiteral("d20 d07 d03"));

    // A selected document that leaves the list leaves the scope.
    archive(20, 20);
    EXPECT_EQ(scopeText(), QStringLiteral("d07 d03"));

    // With the selection gone the scope falls back to the listed documents. Archiving 13 to 40
    // leaves d12 down to d01, and archiving those leaves nothing to reach.
    array().clearSelection();
    EXPECT_FALSE(tracker.isExplicitSelection());
    archive(13, 40);
    EXPECT_EQ(scopeText(), uids("d", 1, 12));
    archive(1, 12);
    EXPECT_EQ(listedUids().size(), 0);
    EXPECT_EQ(scopeText(), none);
}

TEST_F(ListSelectionScope, AListOfAnotherLibraryIsNotFollowed)
{
    addDocuments(5);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    select(names({"d02"}));
    ASSERT_EQ(scopeText(), QStringLiteral("d02"));

    NavigationLibrary other;
    other.document(QStringLiteral("x1"));
    other.save();
    // Opening a second library makes it the current one, which the rest of the test depends on.
    ASSERT_EQ(CurrentLibrarySlot::current(), other.library);
    // These changes happen in the first library's list, which is no longer current, so the tracker
    // keeps d02, the last selection it accepted.
    select(names({"d04", "d05"}));
    array().clearSelection();
    EXPECT_EQ(scopeText(), QStringLiteral("d02")) << "the window of a library that is not current";

    // Once its library is current again, the next selection in this list counts.
    CurrentLibrarySlot::assign(lib.library);
    select(names({"d04"}));
    EXPECT_EQ(scopeText(), QStringLiteral("d04"));
}

// The limit over a real list: its count decides, before any uid is read.
TEST_F(ListSelectionScope, FiveThousandListedPassAndOneMoreIsRefused)
{
    // Makes one document more than the limit, n00000 to n05000.
    for (int i = 0; i < McpSelectionTracker::kMaxScopedDocuments + 1; ++i)
        lib.document(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')));
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    ASSERT_EQ(model().rowCount(), 5001);
    EXPECT_EQ(scopeText(), McpSelectionTracker::selectionTooLarge(5001).message);

    // Archiving one document brings the list to exactly 5000, which is still allowed, so both
    // sides of the limit are tested.
    doc(QStringLiteral("n00000")).setArchived(true);
    lib.save();
    list->updatePredicate();
    const Result<QStringList> allowed = tracker.allowedUIDs();
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed.value(), listedUids());
    EXPECT_FALSE(allowed.value().contains(QStringLiteral("n00000")));
}

} // namespace
} // namespace kelvara::test
