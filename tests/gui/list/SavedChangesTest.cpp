// Every saved change reaches the rows on screen without a click: a title
// edited here, a document a background context saved (as an import saves
// its documents), a contact renamed, and a title changed on a second device
// and brought in by the real sync engine.
#include "ListFixture.h"

#include "core/library/Library.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "support/library/OpeningHarness.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/Waiting.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

class SavedChangesTest : public ::testing::Test
{
protected:
    SavedChangesTest() { library = harness.openReady(package.url()); }
    ~SavedChangesTest() override
    {
        // The controller goes first, while its library and the host of its view still exist. As a
        // QPointer, `list` reads as null if the controller is already gone. The second device and
        // the library are let go before closeAll() runs.
        if (list) {
            list->performDeinit();
            delete list.data();
        }
        host.reset();
        second.reset();
        library.reset();
        harness.closeAll();
    }

    Context &moc() { return *library->moc(); }
    // A change here, saved as the main thread saves, and written to the package.
    void write(const std::function<void()> &change)
    {
        moc().performAndWait(change);
        ASSERT_TRUE(mxSaveAndHandleError(moc()));
        flush();
    }
    void flush()
    {
        // Queues what is still unwritten, then blocks until the write queue is empty. Without the
        // wait the second device could read the package before the change is in it.
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
    }
    // A round here, reading what the second device wrote.
    void roundHere()
    {
        const std::shared_ptr<MxSyncManager> manager = library->sync();
        auto operation = std::make_shared<SyncOperation>(manager, library);
        // Awaited in the event loop, not with a blocking wait, so work posted to this thread
        // meanwhile can run.
        manager->syncQueue().addOperation(operation);
        ASSERT_TRUE(processEventsUntil([&] { return operation->isFinished(); }));
    }
    void openSecondDevice()
    {
        // The link gives the same folder a second path: the second device has its own URL and
        // storage object, yet shares the files.
        const QString secondPath = links.filePath(u"Second.kelvara-space"_s);
        ASSERT_TRUE(QFile::link(package.folder.path(), secondPath));
        const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
        second = std::make_unique<Device>(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
        second->round();
    }
    void showAll()
    {
        list = makeController<MVDocumentListViewController>();
        list->setLibrary(library);
        list->didFinishInit();
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->addWidget(list->view());
        host->resize(900, 600);
        host->show();
        // The one selection the test makes. Nothing selects again after it, so later changes of
        // the rows have to come from the saves.
        list->setRepresentedObject(nodeVariant(allNode()));
    }
    // The rows as "title/contact", sorted.
    QStringList rows() const
    {
        QStringList shown;
        DocumentListModel &model = *list->arrayController()->model();
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.rowAt(row)->title + u'/' + model.rowAt(row)->contactTitle);
        // Sorted, the result does not depend on the list's own order. A document without a contact
        // ends in the slash, as in "Scan/".
        shown.sort();
        return shown;
    }

    Package package;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    QTemporaryDir links;
    std::unique_ptr<Device> second;
    QPointer<MVDocumentListViewController> list;
    std::unique_ptr<QWidget> host;
};

// The caller saves the record. `date` is year, month and day in one number, 20250301 for 1 March
// 2025; with 0, setDate() is not called.
DocumentSchema *documentIn(Context &context, const QString &uid, const QString &title, qint64 date)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(&context, uid, title);
    document->setBusy(false);
    if (date)
        document->setDate(date);
    return document;
}

TEST_F(SavedChangesTest, TheRowsFollowEverySaveWithoutAClick)
{
    // A constructor cannot end a test with a fatal assertion, so a library that did not open is
    // caught here, before it is dereferenced.
    ASSERT_TRUE(library);
    write([&] {
        ContactSchema::mxCreateRecord(&moc(), u"c1"_s, u"Amazon"_s);
        documentIn(moc(), u"d1"_s, u"Receipt"_s, 20250301)->setContact(u"c1"_s);
    });
    // Comes after write(), so the second device's first round finds d1 and c1. A fatal failure in
    // the helper only returns from the helper; the wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(openSecondDevice());
    showAll();
    ASSERT_EQ(rows(), QStringList{u"Receipt/Amazon"_s});

    // The steps build on each other: Ferry from the first is still expected in the third, Kestrel
    // from the second in the last. Reordering them changes the lists that follow.
    const struct
    {
        const char *name;
        std::function<void()> change;
        QStringList shown;
    } steps[] = {
        {"a title edited here",
         [&] { write([&] { DocumentSchema::mxGetRecord(&moc(), u"d1"_s)->setTitle(u"Ferry"_s); }); },
         {u"Ferry/Amazon"_s}},
        {"a contact renamed here",
         [&] { write([&] { ContactSchema::mxGetRecord(&moc(), u"c1"_s)->setTitle(u"Kestrel"_s); }); },
         {u"Ferry/Kestrel"_s}},
        {"a document without date saved by a background context",
         [&] {
             const std::shared_ptr<Context> child = Context::makeChild(library->moc());
             child->performAndWait([&] {
                 documentIn(*child, u"d2"_s, u"Scan"_s, 0);
                 ASSERT_TRUE(child->save().ok());
             });
             ASSERT_TRUE(mxSaveAndHandleError(moc()));
             flush();
         },
         {u"Ferry/Kestrel"_s, u"Scan/"_s}},
        {"a title changed on another device",
         [&] {
             second->round(); // it knows the title edited here, and changes it after that
             second->edit([&] { second->document(u"d1"_s)->setTitle(u"Train"_s); });
             second->round();
             roundHere();
         },
         {u"Scan/"_s, u"Train/Kestrel"_s}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The rows may follow a save some turns later, so they are compared again and again while
        // events run. A mismatch prints the rows and lets the later steps go on.
        EXPECT_TRUE(processEventsUntil([&] { return rows() == step.shown; })) << rows().join(u", ").toStdString();
    }
}

} // namespace
} // namespace kelvara::test
