/*
 * Tests how a DocumentFileLoader passes on changes announced for its document. An announcement may
 * be made on any thread, but the loader's signals are delivered later through the main thread's
 * event queue. The tests therefore announce first, then call processPostedEvents(), and only then
 * read the list in which the fixture notes each signal.
 */
#include "core/documents/DocumentFileLoader.h"

#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "support/Waiting.h"
#include "support/model/TemporaryLibrary.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A document in a database of its own, and what a loader of it signalled.
class DocumentFileLoaderTest : public ::testing::Test
{
protected:
    // Both documents live in the same context, so a loader that ignored which document an
    // announcement is about would be noticed. Only the shown one gets an asset.
    void SetUp() override
    {
        m_context = m_database.open();
        ASSERT_TRUE(m_context);
        shown = DocumentSchema::mxCreateRecord(m_context.get(), QStringLiteral("shown"));
        other = DocumentSchema::mxCreateRecord(m_context.get(), QStringLiteral("other"));
        ASSERT_TRUE(shown && other);
        shown->setAsset(QStringLiteral("local://assets/c1/1.pdf"));
    }

    // The lambdas write to the fixture's list without a lock and run on whichever thread emits the
    // signal, so they depend on delivery on the main thread. They also capture the fixture, which
    // must outlive the loader.
    std::unique_ptr<DocumentFileLoader> makeLoader()
    {
        auto loader = std::make_unique<DocumentFileLoader>(*shown);
        QObject::connect(loader.get(), &DocumentFileLoader::fileWillChange, [this] { heard << u"file will change"_s; });
        QObject::connect(loader.get(), &DocumentFileLoader::fileChanged, [this] { heard << u"file changed"_s; });
        QObject::connect(loader.get(), &DocumentFileLoader::stateChanged, [this] { heard << u"state changed"_s; });
        return loader;
    }

    // Declared before the context, so it is destroyed after it and the database outlasts the
    // test's own hold on the context.
    test::TemporaryLibrary m_database;
    std::shared_ptr<Context> m_context;
    DocumentSchema *shown = nullptr;
    DocumentSchema *other = nullptr;
    QStringList heard;
};

// Six announcements give three signals. The asset key reports both the coming and the finished
// change, the state key only the finished one, and neither another key nor another document is
// heard at all.
TEST_F(DocumentFileLoaderTest, AnnouncementsFromAnyThreadArriveQueuedOnTheMainThread)
{
    const std::unique_ptr<DocumentFileLoader> loader = makeLoader();
    std::thread worker([this] {
        const auto asset = QStringLiteral("asset");
        const auto state = QStringLiteral("mxAssetLoadingState");
        announceDocumentKeyChange(*shown, asset, DocumentKeyChange::willChange);
        announceDocumentKeyChange(*shown, asset, DocumentKeyChange::didChange);
        announceDocumentKeyChange(*shown, state, DocumentKeyChange::willChange); // only the change itself counts
        announceDocumentKeyChange(*shown, state, DocumentKeyChange::didChange);
        announceDocumentKeyChange(*shown, QStringLiteral("title"), DocumentKeyChange::didChange);
        announceDocumentKeyChange(*other, asset, DocumentKeyChange::didChange);
    });
    // Joining before the check makes sure that all announcements have been made, so an empty list
    // means they are waiting and not that they are still to come.
    worker.join();
    EXPECT_TRUE(heard.isEmpty()); // nothing reached the main thread yet
    test::processPostedEvents();
    EXPECT_EQ(heard, (QStringList{u"file will change"_s, u"file changed"_s, u"state changed"_s}));
}

// Covers both sides of the loader's end: the first announcement is already queued when the loader
// goes, the second is made when nobody listens any more.
TEST_F(DocumentFileLoaderTest, ALoaderGoneBeforeItsSignalsWereDeliveredHearsNothing)
{
    std::unique_ptr<DocumentFileLoader> loader = makeLoader();
    announceDocumentKeyChange(*shown, QStringLiteral("asset"), DocumentKeyChange::didChange);
    loader.reset();
    announceDocumentKeyChange(*shown, QStringLiteral("asset"), DocumentKeyChange::didChange);
    test::processPostedEvents();
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(DocumentFileLoaderTest, RetryForgetsTheFailedLoadAndAnnouncesTheFileAgain)
{
    const std::unique_ptr<DocumentFileLoader> loader = makeLoader();
    setMxAssetLoadingState(*shown, MxAssetLoadingState::failed);
    EXPECT_EQ(loader->state(), MxAssetLoadingState::failed);
    // Setting the failed state is announced too. Delivering that signal and clearing the list
    // leaves only what retry() causes.
    test::processPostedEvents();
    heard.clear();

    loader->retry();
    EXPECT_EQ(loader->state(), MxAssetLoadingState::ready);
    test::processPostedEvents();
    // The state goes back to ready before the file is announced, so whoever reloads on the file
    // signals no longer finds the failed state.
    EXPECT_EQ(heard, (QStringList{u"state changed"_s, u"file will change"_s, u"file changed"_s}));
}

} // namespace
} // namespace kelvara
