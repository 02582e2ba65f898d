#include "McpLibrary.h"

#include "core/foundation/threading/Notifications.h"
#include "core/mcp/McpSelectionTracker.h"
#include "core/navigation/MVDocumentArrayController.h"

#include <QPointer>

namespace kelvara::test {
namespace {

// The library window's side of the list: the library it shows.
struct ListOwner : MVDocumentArrayControllerDelegate
{
    explicit ListOwner(const std::shared_ptr<Library> &library) : shown(library) {}
    std::shared_ptr<Library> library() const override { return shown.lock(); }
    std::weak_ptr<Library> shown;
};

class SelectionTest : public McpLibrary
{
protected:
    // The listed documents were never meant to be kept: the close saves nothing.
    ~SelectionTest() override
    {
        controller.setContent({});
        if (moc)
            moc->reset();
    }

    // `count` documents listed by the controller (made once, the first ones
    // of every list).
    QList<Record *> list(int count)
    {
        for (qsizetype i = m_documents.size(); i < count; ++i)
            m_documents.append(
                DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc-%1").arg(i, 5, 10, QChar(u'0'))));
        controller.setManagedObjectContext(moc);
        controller.setEntityName(kDocumentSchemaEntityName);
        controller.setContent(m_documents.mid(0, count));
        return controller.content();
    }
    static QStringList uidsOf(const QList<Record *> &records)
    {
        QStringList uids;
        for (Record *record : records)
            uids.append(*record_cast<DocumentSchema>(record)->uid());
        return uids;
    }

    QList<Record *> m_documents;
    McpSelectionTracker tracker;
    MVDocumentArrayController controller;
    std::shared_ptr<ListOwner> owner = std::make_shared<ListOwner>(library);
};

TEST_F(SelectionTest, TheSelectionElseTheShownDocumentsUpToTheLimit)
{
    ASSERT_TRUE(moc);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::noSelection().message) << "nothing reported yet";
    controller.setDelegate(owner);

    const QList<Record *> shown = list(40);
    ASSERT_EQ(tracker.allowedUIDs().value(), uidsOf(controller.arrangedObjects()));
    controller.setSelectedObjects({shown.at(7), shown.at(3), shown.at(20)});
    EXPECT_EQ(tracker.allowedUIDs().value(), texts({"doc-00007", "doc-00003", "doc-00020"}));
    EXPECT_TRUE(tracker.isExplicitSelection());

    // A selection that is not only documents counts as none.
    controller.setSelectedObjects({shown.at(1), TagSchema::mxCreateRecord(moc.get())});
    EXPECT_EQ(tracker.allowedUIDs().value().size(), 40);

    controller.setSelectedObjects({});
    list(0);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::noSelection().message);

    list(5000);
    EXPECT_EQ(tracker.allowedUIDs().value().size(), 5000);
    list(5001);
    EXPECT_EQ(messageOf(tracker.allowedUIDs()), McpSelectionTracker::selectionTooLarge(5001).message);
}

TEST_F(SelectionTest, OnlyTheCurrentLibrarysListIsFollowed)
{
    ASSERT_TRUE(moc);
    const std::shared_ptr<Library> other = Library::create();
    controller.setDelegate(std::make_shared<ListOwner>(other));
    list(3);
    EXPECT_FALSE(tracker.hasTrackedController()) << "another library's list";

    controller.setDelegate(owner);
    controller.setSelectedObjects({controller.arrangedObjects().first()});
    ASSERT_EQ(tracker.allowedUIDs().value().size(), 1);

    // Anything else that posts the notification changes nothing.
    QObject stranger;
    NotificationCenter::defaultCenter().post(
        QString(mx_didUpdateDocumentsSelection), &stranger,
        {{QLatin1String(MVDocumentArrayController::kControllerKey), QVariant::fromValue(QPointer<QObject>(&stranger))}});
    NotificationCenter::defaultCenter().post(QString(mx_didUpdateDocumentsSelection), &controller);
    EXPECT_EQ(tracker.allowedUIDs().value().size(), 1);
    EXPECT_EQ(controller.activeRecords().size(), 1);
    EXPECT_FALSE(controller.isFullySelected());
}

} // namespace
} // namespace kelvara::test
