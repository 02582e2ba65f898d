#pragma once

#include "core/desktopsearch/SpotlightIndexer.h"
#include "core/library/LibraryModules.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

namespace kelvara {

class CoreDataSpotlightSource;
class Library;
class RefreshScheduler;
class SpotlightCursorStore;
class UserDefaults;

// What a library's desktop-search controller is made with: the defaults
// that hold the switch and the cursors, the folder of the index files and
// the scheduler of the flush delay.
struct SpotlightEnvironment
{
    UserDefaults *defaults = nullptr;
    QString indexFolder;
    std::shared_ptr<RefreshScheduler> scheduler;

    // The standard defaults, "<data location>/search", QTimer waits.
    static SpotlightEnvironment standard();
};

// Ties one open library to its desktop-search index: the per-library switch
// (its workspace id in "SpotlightEnabledWorkspaces"), the index file with its
// sink, cursor store and indexer, the record source registered for the
// desktop's queries, and the library's saves turned into index changes.
//
// An encrypted library is never indexed, whatever its switch says: nothing
// is registered, no save is observed, rebuild() does nothing and the indexer
// refuses every write; items an earlier, unencrypted life left in its index
// are removed at start.
//
// The library owns it (made after its first sync round); stop() is the
// library's close: the save observer removed, the source unregistered and
// the unwritten changes dropped.
//
// Documents that sync rounds wrote straight to the store (large rounds,
// Context::storeChangedBehind()) are indexed as exactly those documents,
// kWrittenBehindPage of them per flush, once the round has been quiet for
// the flush delay: memory and time follow the round, not the library. From
// their notice until the last of them is written the stored cursor is
// deleted (so a close or a crash in between leaves the next opening a
// pass), and then stored again if the index was current before.
//
// Main thread only; saves of background contexts reach it through a queued
// hop.
class SpotlightLibraryController : public QObject, public LibrarySpotlightController
{
    Q_OBJECT
public:
    // Nothing when the library has no workspace id ("#spotlight no workspace
    // id, library not indexable") or its index file cannot be opened.
    static std::unique_ptr<SpotlightLibraryController> create(Library &library, SpotlightEnvironment environment);
    ~SpotlightLibraryController() override;

    void start() override;
    void stop() override;

    bool isEnabled() const { return m_enabled; }
    bool isEncrypted() const { return m_encrypted; }
    const QString &workspaceId() const { return m_workspaceId; }
    SpotlightIndexer &indexer() { return *m_indexer; }
    const std::shared_ptr<CoreDataSpotlightSource> &source() const { return m_source; }
    QString indexPath() const { return m_indexPath; }

    // Documents written behind the contexts wait or are being indexed.
    bool isIndexingWrittenBehind() const
    {
        return m_writtenBehindRunning || !m_writtenBehind.isEmpty() || !m_writtenBehindNames.isEmpty();
    }

    void setEnabled(bool enabled);
    // A forced full pass (also while switched off); nothing for an encrypted library.
    void rebuild();

    // The index file of a workspace in a folder.
    static QString indexPath(const QString &folder, const QString &workspaceId);

    // The documents written behind the contexts that one flush indexes.
    static constexpr qsizetype kWrittenBehindPage = 500;

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    SpotlightLibraryController(Library &library, QString workspaceId, SpotlightEnvironment environment);

    void installSaveObserver();
    void removeSaveObserver();
    // The documents saved, and those naming the contacts and categories
    // whose names were saved.
    void indexChangedDocuments(const QStringList &ids, const QStringList &nameIds);
    // Documents written behind the contexts: noted, and indexed a page at a
    // time once the writes have been quiet for the flush delay.
    void noteWrittenBehind(const QStringList &ids, const QStringList &nameIds);
    void indexWrittenBehind();
    void dropWrittenBehind();
    bool isIndexing() const;

    const std::weak_ptr<Library> m_library;
    const QString m_workspaceId;
    const SpotlightEnvironment m_environment;
    QString m_indexPath;
    bool m_encrypted = false;
    bool m_enabled = false;
    bool m_indexFileIsNew = false;
    std::shared_ptr<SpotlightCursorStore> m_cursorStore;
    std::unique_ptr<SpotlightIndexer> m_indexer;
    std::shared_ptr<CoreDataSpotlightSource> m_source;
    QList<QMetaObject::Connection> m_saveObservation;
    // Written behind and not yet indexed: documents (each once, in order)
    // and the contacts and categories whose names changed.
    QStringList m_writtenBehind;
    QSet<QString> m_writtenBehindSet;
    QStringList m_writtenBehindNames;
    quint64 m_writtenBehindGeneration = 0;
    bool m_writtenBehindRunning = false;
    // The index was current when the first of them was noted (its cursor
    // is deleted until they are all written).
    bool m_writtenBehindHadCursor = false;
};

} // namespace kelvara
