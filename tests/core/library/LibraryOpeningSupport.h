#pragma once

// Opening libraries through the document controller, on packages made by
// the storage layer, with the real record store and sync engine.

#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/SyncInfoFile.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "LibraryTestSupport.h"
#include "support/PackageFolder.h"
#include "support/Waiting.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara::test {

// Rewrites "info.json" and its copy with `change` applied to the record.
inline void rewriteInfo(MxStorage &storage, const std::function<void(SyncInfoFile &)> &change)
{
    Result<SyncInfoFile> info = storage.readInfo();
    ASSERT_TRUE(info.ok());
    change(info.value());
    ASSERT_TRUE(storage.writeInfoFile(info.value()).ok());
}

// An encrypted library as another device left it: "info.json" with its
// encryption block, and the first (sealed) transaction of that device.
class EncryptedPackage
{
public:
    static QString password() { return QStringLiteral("correct horse"); }
    static QString clientId() { return QStringLiteral("0client0000000000000000001"); }

    EncryptedPackage() : storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        EXPECT_TRUE(storage->writeReadme().ok());
        const Result<QString> infoHash =
            storage->createInfoFile(QStringLiteral("0secret000000000000000001"), std::nullopt, password());
        EXPECT_TRUE(infoHash.ok());
        const QByteArray first = encodeTransactionFile({}, 1700000000, infoHash.valueOr(QString()), std::nullopt,
                                                       std::nullopt, 0);
        EXPECT_TRUE(writeSyncTransaction(*storage, clientId(), 0, first).ok());
    }

    QUrl url() const { return folder.url(); }

    PackageFolder folder;
    std::shared_ptr<MxStorage> storage;
};

// The local database of the library at `url` on this machine.
inline QString localDatabasePath(const QString &workspaceId, const QUrl &url)
{
    return localDatabaseUrl(workspaceId, url).value().toLocalFile();
}

// The index of the first line that begins with `start`; -1 when none does.
inline qsizetype lineStartingWith(const QStringList &lines, const QString &start)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(start))
            return i;
    }
    return -1;
}

// One opening as the completion of the document controller reports it.
struct Opening
{
    std::shared_ptr<Library> library;
    std::optional<PresentableError> error;
};

// A document controller whose libraries get the real sync engine, a fake
// import module each (the last one made is `importModule`), the recording
// dialogs and short close waits. Set up `services` before the first use of
// controller().
class OpeningHarness
{
public:
    OpeningHarness()
    {
        services.dialogs = dialogs;
        services.makeImportModule = [this](Library &) {
            auto module = std::make_unique<RecordingImportModule>();
            importModule = module.get();
            return module;
        };
        services.closeTimings.importStop = std::chrono::milliseconds(100);
    }
    // The open library closes first: a library let go while its round runs
    // would wait for the round, which waits for the main thread.
    ~OpeningHarness() { closeAll(); }

    LibraryController &controller()
    {
        if (!m_controller)
            m_controller = std::make_unique<LibraryController>(services);
        return *m_controller;
    }

    // Asks for `url` and waits for the opening's completion.
    Opening open(const QUrl &url)
    {
        bool done = false;
        Opening opening;
        controller().openDocument(url, true,
                                  [&](const std::shared_ptr<Library> &library, bool,
                                      const std::optional<PresentableError> &error) {
                                      opening = Opening{library, error};
                                      done = true;
                                  });
        EXPECT_TRUE(processEventsUntil([&] { return done; }));
        return opening;
    }

    // Opens `url` and waits until the library is ready.
    std::shared_ptr<Library> openReady(const QUrl &url)
    {
        const Opening opening = open(url);
        EXPECT_FALSE(opening.error) << (opening.error ? opening.error->debugText.toStdString() : "");
        if (!opening.library)
            return nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return opening.library->isReady(); }));
        return opening.library;
    }

    // Closes the open library as the application does before it quits, and
    // lets events run until that close has ended.
    void closeAll()
    {
        if (!m_controller)
            return;
        bool closed = false;
        m_controller->closeAllDocuments([&closed] { closed = true; });
        EXPECT_TRUE(processEventsUntil([&closed] { return closed; }));
    }

    LibraryServices services;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    RecordingImportModule *importModule = nullptr;

private:
    std::unique_ptr<LibraryController> m_controller;
};

} // namespace kelvara::test
