/*
 * Checks which document uids the assistant may reach when access is limited to the selection. A
 * fake list posts the selection notification; the tracker picks the list up from it and later asks
 * it for counts and uids when allowedUIDs is called. A change to the fake therefore has to be
 * followed by announce, as the real list would do. The library from the fixture supplies the
 * context that marks a list as belonging to the current library.
 */
#include "McpLibrary.h"

#include "core/foundation/threading/Notifications.h"
#include "core/mcp/McpSelectionTracker.h"
#include "core/navigation/DocumentListSelection.h"

#include <QObject>
#include <QPointer>

namespace kelvara::test {
namespace {

// The library window's list as the scope sees it: uids listed and selected,
// announced as the list announces them.
class FakeList : public QObject, public DocumentListSelection
{
public:
    // The context is borrowed and may be null, which makes the list one the tracker does not
    // follow.
    explicit FakeList(Context *context) : m_context(context) {}

    Context *listContext() const override { return m_context; }
    int selectedDocumentCount() const override { return int(selected.size()); }
    QStringList selectedDocumentUIDs() const override
    {
        ++uidReads;
        return selected;
    }
    // A count of 0 or more overrides the real size, so a huge list can be reported without making
    // its uids.
    int listedDocumentCount() const override { return count >= 0 ? count : int(listed.size()); }
    QStringList listedDocumentUIDs() const override
    {
        ++uidReads;
        return listed;
    }

    void announce()
    {
        // The list names itself both as sender and under kListKey. Without the entry under that
        // key the tracker ignores the post, as the last test shows.
        NotificationCenter::defaultCenter().post(QString(mx_didUpdateDocumentsSelection), this,
                                                 {{QLatin1String(kListKey), QVariant::fromValue(QPointer<QObject>(this))}});
    }
    // `n` listed documents ("doc-00000" ...); the uids are made only when asked.
    void list(int n)
    {
        listed.clear();
        count = -1;
        // Up to the limit the uids are really made: 40 gives doc-00000 to doc-00039. Above it the
        // loop does not run, listed stays empty and count carries the number. The selection is
        // left as it was, so a caller who wants the listed documents must clear it first.
        for (int i = 0; i < n && n <= McpSelectionTracker::kMaxScopedDocuments; ++i)
            listed.append(QStringLiteral("doc-%1").arg(i, 5, 10, QChar(u'0')));
        if (n > McpSelectionTracker::kMaxScopedDocuments)
            count = n;
        announce();
    }

    QStringList selected;
    QStringList listed;
    int count = -1;
    // Mutable because the const getters count their calls; it covers reads of selected and listed
    // uids alike.
    mutable int uidReads = 0;

private:
    Context *m_context;
};

class SelectionTest : public McpLibrary
{
protected:
    // As a member of the derived fixture it is built after the library has been opened and
    // destroyed before the base closes it.
    McpSelectionTracker tracker;
};

TEST_F(SelectionTest, TheSelectionElseTheShownDocumentsUpToTheLimit)
{
    ASSERT_TRUE(moc);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::noSelection().message) << "nothing reported yet";
    FakeList list(moc.get());

    list.list(40);
    ASSERT_EQ(tracker.allowedUIDs().value(), list.listed);
    // Deliberately out of order: the result must keep the order of the selection, not that of the
    // list.
    list.selected = texts({"doc-00007", "doc-00003", "doc-00020"});
    list.announce();
    EXPECT_EQ(tracker.allowedUIDs().value(), texts({"doc-00007", "doc-00003", "doc-00020"}));
    EXPECT_TRUE(tracker.isExplicitSelection());

    // Without this the three selected uids would still apply, and the empty list would not be
    // reached.
    list.selected.clear();
    list.list(0);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::noSelection().message);

    // 5000 is the last size allowed and 5001, at the end, the first refused.
    list.list(5000);
    EXPECT_EQ(tracker.allowedUIDs().value().size(), 5000);
    const int reads = list.uidReads;
    list.list(100000);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::selectionTooLarge(100000).message);
    EXPECT_EQ(list.uidReads, reads) << "a list too large to allow is only counted";
    list.list(5001);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::selectionTooLarge(5001).message);
}

TEST_F(SelectionTest, OnlyTheCurrentLibrarysListIsFollowed)
{
    ASSERT_TRUE(moc);
    FakeList foreign(nullptr); // another library's list
    foreign.list(3);
    EXPECT_FALSE(tracker.hasTrackedController());

    FakeList list(moc.get());
    list.list(3);
    list.selected = texts({"doc-00001"});
    list.announce();
    // One selected uid is the baseline; both posts below must leave it standing.
    ASSERT_EQ(tracker.allowedUIDs().value().size(), 1);

    // Anything else that posts the notification changes nothing.
    QObject stranger;
    // This post has the right key, but the object behind it is a plain QObject and no document
    // list. The next one comes from the followed list and lacks the key.
    NotificationCenter::defaultCenter().post(
        QString(mx_didUpdateDocumentsSelection), &stranger,
        {{QLatin1String(DocumentListSelection::kListKey), QVariant::fromValue(QPointer<QObject>(&stranger))}});
    NotificationCenter::defaultCenter().post(QString(mx_didUpdateDocumentsSelection), &list);
    EXPECT_EQ(tracker.allowedUIDs().value().size(), 1);
}

} // namespace
} // namespace kelvara::test
