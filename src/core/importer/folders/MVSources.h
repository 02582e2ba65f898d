#pragma once

#include "core/importer/folders/DirectoryObserver.h"
#include "core/library/LibraryModules.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvara {

class Library;
class SourceSchema;
class UbiquityService;

// The question the watched folders ask the user, drawn by the user
// interface. Main thread; must not wait for the answer.
class SourcesQuestions
{
public:
    virtual ~SourcesQuestions() = default;
    // A modal alert with `title`, `message` and the buttons `keep` (first)
    // and `remove` (second); `answer(true)` when `remove` was chosen.
    virtual void askFolderNotFound(const QString &title, const QString &message, const QString &keep,
                                   const QString &remove, std::function<void(bool remove)> answer) = 0;
};

struct SourcesServices
{
    // False when the program was started with Shift held: no observer is
    // built, yet the start still imports every folder's content.
    bool shouldObserve = true;
    // The wait between a change and its import.
    std::chrono::milliseconds importDelay{10000};
    DirectoryObserver::Intervals observerIntervals;
    // Without one, a missing folder is only logged.
    std::shared_ptr<SourcesQuestions> questions;
    // Default: UbiquityService::current().
    std::shared_ptr<UbiquityService> ubiquity;
    // Queues the import of files and folders for a session. Default: the
    // library's import module (`addImport(urls:session:)`).
    std::function<void(const QList<QUrl> &urls, const LibraryImportModule::Session &session)> addImport;
};

// The watched folders of one open library (`MVSources`): this device's
// tracked-folder records, the import of each folder's content when watching
// starts, and the import of files that appear later, `importDelay` after the
// observer reports them. Nothing remembers what was imported: every start
// offers each folder's whole content again and the import turns known files
// away as duplicates (or has moved them to the trash).
//
// A changed file belongs to the tracked folder that holds it by whole path
// components, the deepest first; each folder of one delivery imports its
// own files in a session of its own, with that folder's deleteAfterImport.
//
// Main thread only.
class MVSources final : public QObject, public LibrarySourcesModule
{
    Q_OBJECT
public:
    MVSources(Library &library, SourcesServices services = {});
    ~MVSources() override;

    bool startAll() override;
    bool stopAll();
    void shutdown() override;
    void detachLibrary() override;

    // Imports the folder's current content; false (and the missing-folder
    // alert) when the folder is not there.
    bool syncSource(SourceSchema &source);
    // Adds a folder with `via` ("settings", "import"), imports its content
    // and rebuilds the observer. Refuses folders that cannot be observed.
    // `sync` is not consulted: the content is always imported.
    void addTrackedFolder(const QUrl &url, bool sync, const QString &via) override;
    QStringList getSourceFilePaths() const override;
    int observedFoldersCount() const;
    // Rebuilds the observer over this device's folders.
    void updateFileObservers();

    bool hasStarted() const { return m_hasStarted; }
    DirectoryObserver *folderObserver() const { return m_folderObserver.get(); }

private:
    void handleObservedChanges(const QStringList &paths);
    void importChanges(const QStringList &paths);
    void dropObserver();
    void addImport(const QList<QUrl> &urls, const LibraryImportModule::Session &session);

    Library *m_library = nullptr;
    SourcesServices m_services;
    bool m_hasStarted = false;
    std::unique_ptr<DirectoryObserver> m_folderObserver;
};

// The path of a watched folder as the user reads it: "~" (U+02DC) for the
// home folder.
QString sourceDisplayPath(const QUrl &url);

// The tracked folder (normalised path) that holds `path` by whole
// components, the deepest of `folders`; empty when none does.
QString sourceFolderHolding(const QString &path, const QStringList &folders);

} // namespace kelvara
