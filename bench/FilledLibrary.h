#pragma once

// A library package of N documents (N = 50,000; KELVARA_BENCH_LIBRARY_DOCUMENTS
// changes it) with its local database on this machine, as a library opened
// before, for the benchmarks that open it; and the opening to ready.

#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace kelvara {

inline int documentCountFromEnvironment()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("KELVARA_BENCH_LIBRARY_DOCUMENTS", &ok);
    return ok && value > 0 ? value : 50000;
}

inline const int kDocuments = documentCountFromEnvironment();

// An empty library package named `name` in `folder` (its readme and info
// file, nothing read yet), as a new library starts; aborts when it cannot
// be written.
inline QUrl emptyLibraryIn(const QTemporaryDir &folder, const QString &name)
{
    const QUrl url = QUrl::fromLocalFile(folder.filePath(name));
    QDir().mkpath(url.toLocalFile());
    MxStorageSystem storage(url);
    if (!storage.writeReadme().ok() || !storage.createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
        std::abort();
    return url;
}

// Runs the main thread's event loop as the program does, sleeping while
// nothing is to be done (a loop that polls would take a core from the
// threads it waits for), until `done` holds; `done` is asked at least every
// 5 ms.
template<typename Done>
void runEventLoopUntil(Done done)
{
    QTimer tick;
    tick.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Opens `url` through the controller and runs the event loop until the
// library is ready; none when the opening failed.
inline std::shared_ptr<Library> openToReady(LibraryController &controller, const QUrl &url)
{
    std::shared_ptr<Library> opened;
    bool failed = false;
    controller.openDocument(url, false,
                            [&](const std::shared_ptr<Library> &library, bool,
                                const std::optional<PresentableError> &error) {
                                opened = library;
                                failed = error.has_value();
                            });
    runEventLoopUntil([&] { return failed || (opened && (opened->isReady() || opened->isClosing())); });
    return opened && opened->isReady() ? opened : nullptr;
}

// Closes the controller's libraries and runs the event loop until their
// close has ended: a library still closing holds its package.
inline void closeToEnd(LibraryController &controller)
{
    bool closed = false;
    controller.closeAllDocuments([&closed] { closed = true; });
    runEventLoopUntil([&closed] { return closed; });
}

// The package with its N documents and their local database; `withFiles`
// gives each document a file of its own (an asset URL naming a distinct
// size and checksum; the file itself is not written), as imported ones have.
class FilledLibrary
{
public:
    explicit FilledLibrary(bool withFiles = false) : m_url(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Bench.kelvara-space"))))
    {
        QDir().mkpath(m_url.toLocalFile());
        MxStorageSystem storage(m_url);
        if (!storage.writeReadme().ok() || !storage.createInfoFile(mxUUID(), std::nullopt, std::nullopt).ok())
            std::abort();
        LibraryController controller{LibraryServices{}};
        const std::shared_ptr<Library> library = openToReady(controller, m_url);
        if (!library)
            std::abort();
        m_databasePath = localDatabaseUrl(library->sync()->config().workspaceId, m_url).value().toLocalFile();
        const std::shared_ptr<Context> moc = library->moc();
        moc->performAndWait([&] {
            for (int i = 0; i < kDocuments; ++i) {
                DocumentSchema *document = createDocument(moc.get());
                document->setTitle(QStringLiteral("Rechnung ") + QString::number(100000 + i));
                document->setDate(20240101 + i % 28);
                document->setConfirmed(i % 3 == 0);
                if (withFiles) {
                    const QByteArray digest =
                        QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
                    document->setAsset(AssetInfo{QStringLiteral("BENCHCLIENT"), i, 1000 + i,
                                                 QStringLiteral("application/pdf"),
                                                 QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding
                                                                                     | QByteArray::OmitTrailingEquals)),
                                                 QStringLiteral("scan.pdf")}
                                           .assetUrl());
                }
            }
        });
        moc->processPendingChanges();
        if (!mxSaveAndHandleError(*moc))
            std::abort();
        // The benchmarks open the package again.
        closeToEnd(controller);
    }

    const QUrl &url() const { return m_url; }
    const QString &databasePath() const { return m_databasePath; }

private:
    QTemporaryDir m_folder;
    QUrl m_url;
    QString m_databasePath;
};

// A filled library opened once for a benchmark program: made by the first
// call, closed by closeOpenedLibrary() before the program ends.
struct OpenedLibrary
{
    FilledLibrary filled;
    LibraryController controller{LibraryServices{}};
    std::shared_ptr<Library> library;
};

inline std::unique_ptr<OpenedLibrary> &openedLibrarySlot()
{
    static std::unique_ptr<OpenedLibrary> opened;
    return opened;
}

inline OpenedLibrary &openedLibrary()
{
    std::unique_ptr<OpenedLibrary> &opened = openedLibrarySlot();
    if (!opened) {
        opened = std::make_unique<OpenedLibrary>();
        opened->library = openToReady(opened->controller, opened->filled.url());
        if (!opened->library)
            std::abort();
    }
    return *opened;
}

inline void closeOpenedLibrary()
{
    std::unique_ptr<OpenedLibrary> &opened = openedLibrarySlot();
    if (opened)
        closeToEnd(opened->controller);
    opened.reset();
}

} // namespace kelvara
