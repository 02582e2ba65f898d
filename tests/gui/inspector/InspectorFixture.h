/*
 * Sets up a real library in a package for each test and lets tests change it through saved writes
 * in the main context `moc`. The inspector is made on the first showInspector() call and deleted
 * in TearDown, while its footer commands collect in `sentCommands`. The two-device variant must
 * call openSecondDevice() before any helper that uses `second`; saveAndSync() then carries changes
 * over and roundOnFirst() brings them back. stored() reads through a fresh context, so it sees
 * what was saved and not what `moc` holds in memory.
 */
#pragma once

// A library opened as the application opens it, with documents, contacts,
// categories and tags written through the record store, and an inspector
// on it.

#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/ValueTransformerServices.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "gui/inspector/MVInfoViewController.h"
#include "support/library/OpeningHarness.h"
#include "support/storage/Package.h"
#include "support/Waiting.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "support/sync/Device.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvara::test {

class InspectorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Typed dates are read in the order the shown short dates have (the
        // library's date order follows the user's locale here).
        m_services = ValueTransformerServices::shared();
        // The replacement is a new object with only monthFirst set; nothing else from the previous
        // services is carried over until TearDown puts them back.
        auto services = std::make_shared<ValueTransformerServices>();
        // 1 February tells the orders apart: "2/1/24" or "02/01/2024" starts with the month,
        // "01.02.2024" with the day. A year-first text such as "2024-02-01" also starts with 2 and
        // counts as month first.
        const QString february =
            MVShortDateTransformer().transformedValue(QDateTime(QDate(2024, 2, 1), QTime(12, 0))).toString();
        const bool monthFirst = february.startsWith(u'2') || february.startsWith(QStringLiteral("02"));
        services->monthFirst = [monthFirst] { return monthFirst; };
        ValueTransformerServices::setShared(services);
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with a null library and context.
        library = harness.openReady(package.url());
        ASSERT_TRUE(library);
        moc = library->moc();
        ASSERT_TRUE(moc);
    }
    void TearDown() override
    {
        // The inspector holds the library, so it goes first; the fixture then drops its own
        // references before the harness closes, and the process-wide services are restored last
        // for the next test.
        delete inspector;
        inspector = nullptr;
        moc.reset();
        library.reset();
        harness.closeAll();
        ValueTransformerServices::setShared(m_services);
    }

    // A change in the main context, saved.
    void write(const std::function<void()> &change)
    {
        // The save runs after the change block has returned. A failed save ends only this helper:
        // the failure is recorded and the calling test goes on.
        moc->performAndWait(change);
        ASSERT_TRUE(mxSaveAndHandleError(*moc));
    }
    DocumentSchema *document(const QString &uid) const { return DocumentSchema::mxGetRecord(moc.get(), uid); }
    SettingsSchema &settings() const { return *library->settingsShare(); }
    QString makeDocument(const QString &title, bool receipt = true)
    {
        // The uid follows from the title, "Receipt" giving "doc-Receipt", so each document in a
        // test needs its own title.
        const QString uid = QStringLiteral("doc-") + title;
        write([&] {
            DocumentSchema *made = DocumentSchema::mxCreateRecord(moc.get(), uid, title);
            if (!receipt)
                made->setDoctype(QStringLiteral("0doctype-invoice"));
        });
        return uid;
    }
    void showAllPanels(bool on = true)
    {
        // One write covers all the flags, so they are saved together. The reverse-charge tag is a
        // separate setting and stays as it was.
        write([&] {
            SettingsSchema &s = settings();
            s.setSShowReference(on);
            s.setSShowTitle(on);
            s.setSShowTax(on);
            s.setSShowContact(on);
            s.setSShowCategory(on);
            s.setSShowTag(on);
            s.setSShowNotes(on);
            s.setSShowPayment(on);
            s.setSShowBank(on);
            s.setSShowID(on);
        });
    }
    void setRevisionSafety(qint16 mode)
    {
        write([&] { settings().setSRevisionSafetyMode(mode); });
    }
    MVInfoViewController &showInspector(const QString &uid)
    {
        if (!inspector) {
            // Later calls reuse this inspector and only switch its document. The command callback
            // captures the fixture, which outlives the inspector because TearDown deletes it.
            inspector = makeController<MVInfoViewController>();
            inspector->setLibrary(library);
            inspector->sendCommand = [this](Command command) { sentCommands.append(command); };
            inspector->view()->resize(318, 700);
            inspector->view()->show();
        }
        inspector->setDocumentUid(uid);
        return *inspector;
    }
    template<typename T>
    T *panel() const
    {
        // Gives the first panel of the type, or null if it is not shown. Look it up again after a
        // rebuild, since the panels are then new objects; showInspector() must have run before.
        for (MxInfoPanel *shown : inspector->panels()) {
            if (auto *typed = qobject_cast<T *>(shown))
                return typed;
        }
        return nullptr;
    }

    // Declared first and so destroyed last, after the harness and the library that use its folder.
    Package package;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    std::shared_ptr<Context> moc;
    MVInfoViewController *inspector = nullptr;
    QList<Command> sentCommands;

private:
    std::shared_ptr<const ValueTransformerServices> m_services;
};

// The library of the fixture as the first device, and a second device on
// the same package (reached through a link, as another machine would).
class TwoDeviceInspectorFixture : public InspectorFixture
{
protected:
    void openSecondDevice()
    {
        const QString secondPath = m_links.filePath(QStringLiteral("Second.kelvara-space"));
        // The link gives the same folder a second path and thus a second URL.
        ASSERT_TRUE(QFile::link(package.folder.path(), secondPath));
        const QUrl url = QUrl::fromLocalFile(secondPath);
        second = std::make_unique<Device>(url, std::make_shared<MxStorageSystem>(url));
    }
    void TearDown() override
    {
        // The second device lets go of the shared package before the base class closes the first
        // library.
        second.reset();
        InspectorFixture::TearDown();
    }
    // Saves the first device and lets the second read what it wrote.
    void saveAndSync()
    {
        // The order matters: save, turn the saved changes into transactions, wait until they are
        // written, and only then let the second device read.
        ASSERT_TRUE(mxSaveAndHandleError(*moc));
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
        second->round();
    }
    // A round of the first device, reading what the second wrote.
    void roundOnFirst()
    {
        const std::shared_ptr<MxSyncManager> manager = library->sync();
        auto operation = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(operation);
        // The event loop keeps running while the operation works, and what it posted at its end is
        // handled before returning.
        ASSERT_TRUE(processEventsUntil([&] { return operation->isFinished(); }));
        processPostedEvents();
    }
    QVariantMap onSecond(const QString &uid)
    {
        // Reads in the second device's own context; an unknown document gives an empty map.
        return second->moc->performAndWait([&] {
            const DocumentSchema *document = second->document(uid);
            return document ? document->dictionaryWithValues() : QVariantMap();
        });
    }

    std::unique_ptr<Device> second;

private:
    QTemporaryDir m_links;
};

// The document's values as the store holds them after a save.
inline QVariantMap stored(Context &moc, const QString &uid)
{
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(mxSaveAndHandleError(moc));
    // A new root context on the same coordinator has no records of `moc` in memory, so the values
    // come from the store.
    const std::shared_ptr<Context> reader = Context::makeRoot(moc.persistentStoreCoordinator());
    return reader->performAndWait([&] {
        const DocumentSchema *document = DocumentSchema::mxGetRecord(reader.get(), uid);
        return document ? document->dictionaryWithValues() : QVariantMap();
    });
}

} // namespace kelvara::test
