#pragma once

// A library opened on a real package made by the storage layer, and the
// stand-ins for the subsystems a library is made with (the ones other
// suites use too live in support/library).

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/RecordingDialogs.h"
#include "support/library/RecordingImportModule.h"
#include "support/storage/Package.h"
#include "support/Waiting.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::test {

// Closes `library` and lets events run until its close has ended; whether it did.
inline bool closeAndWait(Library &library)
{
    library.close();
    return processEventsUntil([&library] { return library.libraryState() == LibraryState::closed; });
}

class FakeSources : public LibrarySourcesModule
{
public:
    explicit FakeSources(QStringList paths) : m_paths(std::move(paths)) {}
    QStringList getSourceFilePaths() const override { return m_paths; }

private:
    QStringList m_paths;
};

// Counts the servers made and stopped; a server serves once `port` is set.
struct WebServerLog
{
    int made = 0;
    int stopped = 0;
    qint64 port = 4711;
};

class FakeWebServer : public LibraryWebServer
{
public:
    explicit FakeWebServer(WebServerLog &log) : m_log(log) { ++m_log.made; }
    qint64 port() const override { return m_log.port; }
    void stop() override { ++m_log.stopped; }

private:
    WebServerLog &m_log;
};

// A library on a package in a temporary folder: the package's storage and
// presenter attached as reading attaches them, made the current library,
// with its sync manager and its local database open, as finishing the load
// leaves it (state initializing).
class OpenedLibrary
{
public:
    explicit OpenedLibrary(LibraryServices services = {})
    {
        LibraryWithModules made = createLibraryWithModules(std::move(services));
        library = std::move(made.library);
        modules = std::move(made.modules);
        const QUrl url = package.url();
        library->attachPackage(url, std::make_shared<MxStorageFileCoordinator>(library),
                               std::make_shared<MxSyncPresenter>(url));
        CurrentLibrarySlot::assign(library);
        Result<std::shared_ptr<MxSyncManager>> manager = MxSyncManager::create(library, false);
        EXPECT_TRUE(manager.ok()) << (manager.ok() ? "" : manager.error().message.toStdString());
        if (!manager)
            return;
        library->setSync(manager.value());
        const Result<QUrl> database = localDatabaseUrl(manager.value()->config().workspaceId, url);
        EXPECT_TRUE(database.ok());
        library->openDatabase(database.value());
    }

    Package package;
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryModuleRegistry> modules;
};

} // namespace kelvara::test
