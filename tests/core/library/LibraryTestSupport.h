#pragma once

// The stand-ins for the subsystems a library is made with (the ones other
// suites use too live in support/library, with the library opened on a real
// package, support/library/OpenedLibrary.h).

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/storage/MxStorageFileCoordinator.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/OpenedLibrary.h"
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

} // namespace kelvara::test
