#pragma once

#include "core/desktopsearch/SpotlightIndexer.h"
#include "core/library/LibraryModules.h"

#include <QObject>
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

    void setEnabled(bool enabled);
    // A forced full pass (also while switched off); nothing for an encrypted library.
    void rebuild();

    // The index file of a workspace in a folder.
    static QString indexPath(const QString &folder, const QString &workspaceId);

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    SpotlightLibraryController(Library &library, QString workspaceId, SpotlightEnvironment environment);

    void installSaveObserver();
    void removeSaveObserver();
    // The documents saved, and those naming the contacts and categories
    // whose names were saved.
    void indexChangedDocuments(const QStringList &ids, const QStringList &nameIds);
    void scheduleCatchUp();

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
    quint64 m_catchUpGeneration = 0;
};

} // namespace kelvara
