#pragma once

// One device with a library open, for the tests that run the sync engine
// between devices.

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/JsonRecords.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncRound.h"
#include "core/sync/SyncWriteLoop.h"
#include "support/sync/LibraryOpening.h"
#include "support/sync/TestLibrary.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace kelvara::test {

// One device with a library open: the package at a path of its own (so
// its own local folder, database and status on this machine), its own
// storage object on the shared package, main context, sync manager and
// write loop. Two of them on one package (the second reaching it through a
// link) are two machines sharing a library.
// Main thread; the device's operations wait for the work they queue.
class Device
{
public:
    Device(const QUrl &packageUrl, std::shared_ptr<MxStorage> storage)
        : m_packageUrl(packageUrl), m_storage(std::move(storage))
    {
        open();
    }
    ~Device() { close(); }

    // An opening of the library, as the library document does it.
    void open(bool forceRebuild = false)
    {
        library = std::make_shared<TestLibrary>(m_packageUrl, m_storage);
        Result<LibraryOpening> opened = openLibrary(library, forceRebuild);
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        manager = opened.value().manager;
        moc = opened.value().moc;
        m_connection = observeLocalChanges(*moc, manager);
    }
    // The orderly close: the status reaches the disk.
    void close()
    {
        if (!manager)
            return;
        QObject::disconnect(m_connection);
        library->closing = true;
        EXPECT_TRUE(manager->writeStatusAtClose());
        release();
    }
    // The process ends without closing: nothing more is written.
    void kill()
    {
        QObject::disconnect(m_connection);
        library->closing = true;
        manager->writeQueue().waitUntilAllOperationsAreFinished();
        release();
    }

    // A local edit, handled as the main thread's event loop does, and written.
    void edit(const std::function<void()> &change)
    {
        moc->performAndWait(change);
        moc->processPendingChanges();
        EXPECT_TRUE(mxSaveAndHandleError(*moc));
        manager->writeQueue().waitUntilAllOperationsAreFinished();
    }

    // One sync round, run to its end (the main thread keeps serving it).
    std::shared_ptr<SyncOperation> round()
    {
        manager->flushUnwrittenTransactions();
        manager->writeQueue().waitUntilAllOperationsAreFinished();
        auto operation = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(operation);
        while (!operation->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        manager->writeQueue().waitUntilAllOperationsAreFinished();
        return operation;
    }

    DocumentSchema *document(const QString &uid) { return DocumentSchema::mxGetRecord(moc.get(), uid); }

    // Every record of the database as its JSON record, sorted by uid.
    QList<QVariantMap> state()
    {
        QList<QVariantMap> records;
        moc->performAndWait([&] {
            for (BaseSchema *record : mxFetchRecords<BaseSchema>(*moc)) {
                if (std::optional<QVariantMap> json = toJsonRecord(*record))
                    records.append(*json);
            }
        });
        std::sort(records.begin(), records.end(), [](const QVariantMap &left, const QVariantMap &right) {
            return left.value(QStringLiteral("_id")).toString() < right.value(QStringLiteral("_id")).toString();
        });
        return records;
    }

    QString clientId() const { return manager->config().localClientId; }
    qint64 localIndex() const { return manager->statusStorage().value().localIndex; }
    SyncStatus status() const { return manager->statusStorage().value(); }
    QString statusFilePath() const { return manager->config().statusFileUrl.toLocalFile(); }

    std::shared_ptr<TestLibrary> library;
    std::shared_ptr<MxSyncManager> manager;
    std::shared_ptr<Context> moc;

private:
    void release()
    {
        manager->syncQueue().waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents(); // lets go of what finished rounds hand back
        library->setMoc(nullptr);
        moc.reset();
        manager.reset();
    }

    const QUrl m_packageUrl;
    const std::shared_ptr<MxStorage> m_storage;
    QMetaObject::Connection m_connection;
};

} // namespace kelvara::test
