#include "core/desktopsearch/SpotlightLibraryController.h"

#include "core/desktopsearch/CoreDataSpotlightSource.h"
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/desktopsearch/SqliteIndexSink.h"
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/navigation/RefreshScheduler.h"
#include "core/storage/MxStorage.h"
#include "core/sync/MxSyncManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace kelvara {

SpotlightEnvironment SpotlightEnvironment::standard()
{
    return SpotlightEnvironment{
        &UserDefaults::standard(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/search"),
        RefreshScheduler::standard()};
}

QString SpotlightLibraryController::indexPath(const QString &folder, const QString &workspaceId)
{
    // The workspace id comes from the package: hashed, it is always a plain file name.
    const QByteArray digest = QCryptographicHash::hash(workspaceId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QString::fromLatin1(digest.left(32)) + QStringLiteral(".sqlite"));
}

SpotlightLibraryController::SpotlightLibraryController(Library &library, QString workspaceId,
                                                       SpotlightEnvironment environment)
    : m_library(library.weak_from_this()), m_workspaceId(std::move(workspaceId)),
      m_environment(std::move(environment))
{
}

SpotlightLibraryController::~SpotlightLibraryController()
{
    removeSaveObserver();
}

std::unique_ptr<SpotlightLibraryController> SpotlightLibraryController::create(Library &library,
                                                                               SpotlightEnvironment environment)
{
    const std::shared_ptr<MxSyncManager> sync = library.sync();
    const QString workspaceId = sync ? sync->config().workspaceId : QString();
    if (workspaceId.isEmpty()) {
        log.info(QStringLiteral("#spotlight no workspace id, library not indexable"));
        return nullptr;
    }
    const QString path = indexPath(environment.indexFolder, workspaceId);
    bool created = false;
    Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(path, &created);
    if (!file.ok()) {
        log.warning(QStringLiteral("#spotlight could not open the index of %1: %2")
                        .arg(workspaceId, file.error().message));
        return nullptr;
    }

    std::unique_ptr<SpotlightLibraryController> controller(
        new SpotlightLibraryController(library, workspaceId, std::move(environment)));
    SpotlightLibraryController &self = *controller;
    self.m_indexPath = path;
    self.m_indexFileIsNew = created;
    self.m_cursorStore = std::make_shared<UserDefaultsSpotlightCursorStore>(
        *self.m_environment.defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    self.m_indexer = std::make_unique<SpotlightIndexer>(std::make_shared<SqliteIndexSink>(std::move(file).value()),
                                                        self.m_cursorStore, 50, self.m_environment.scheduler);
    const std::shared_ptr<MxStorage> storage = library.storage();
    self.m_encrypted = storage && storage->encryptionKey().has_value();
    self.m_indexer->setIndexingAllowed(!self.m_encrypted);
    self.m_enabled = SpotlightEnabledWorkspaces::read(*self.m_environment.defaults).contains(workspaceId);
    self.m_source = std::make_shared<CoreDataSpotlightSource>(library.weak_from_this(), workspaceId);
    if (created) {
        // What the cursors say is about an index file that is gone.
        self.m_cursorStore->setCursor(std::nullopt, workspaceId);
        self.m_cursorStore->setProgress(std::nullopt, workspaceId);
    }
    return controller;
}

void SpotlightLibraryController::start()
{
    if (m_encrypted && !m_indexFileIsNew) {
        // Items of the library's unencrypted past must not outlive it.
        m_indexer->purge(m_workspaceId);
        m_indexFileIsNew = true;
    }
    if (!m_enabled || m_encrypted) {
        log.debug(QStringLiteral("#spotlight indexing off for %1").arg(m_workspaceId));
        return;
    }
    SpotlightEntityRegistry::shared().registerSource(m_source, m_indexPath);
    installSaveObserver();
    m_indexer->synchronize(m_source, false);
}

void SpotlightLibraryController::stop()
{
    removeSaveObserver();
    SpotlightEntityRegistry::shared().unregister(m_workspaceId);
    m_indexer->discardPending(m_workspaceId);
}

void SpotlightLibraryController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    SpotlightEnabledWorkspaces::set(*m_environment.defaults, m_workspaceId, enabled);
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
    if (!enabled) {
        removeSaveObserver();
        SpotlightEntityRegistry::shared().unregister(m_workspaceId);
        m_indexer->purge(m_workspaceId);
        return;
    }
    log.info(QStringLiteral("#spotlight enabled for %1").arg(m_workspaceId));
    start();
}

void SpotlightLibraryController::rebuild()
{
    if (m_encrypted)
        return;
    m_indexer->synchronize(m_source, true);
}

void SpotlightLibraryController::installSaveObserver()
{
    if (!m_saveObservation.isEmpty())
        return;
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    if (!moc)
        return;
    // The main context's saves carry those of its children; they may run on
    // any thread, so only the uids cross over to the main thread.
    m_saveObservation.append(connect(
        moc.get(), &Context::didSave, this,
        [this](const SaveEvent &event) {
            const QStringList ids = CoreDataSpotlightSource::changedDocumentIDs(event);
            const QStringList names = CoreDataSpotlightSource::changedNameIDs(event);
            if (ids.isEmpty() && names.isEmpty())
                return;
            QMetaObject::invokeMethod(
                this, [this, ids, names] { indexChangedDocuments(ids, names); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection));
    // Rounds of the sync engine that bring many records write them straight
    // to the store; the notice names them as a save does.
    m_saveObservation.append(connect(
        moc.get(), &Context::storeChangedBehind, this,
        [this](const SaveEvent &written) {
            const QStringList ids = CoreDataSpotlightSource::changedDocumentIDs(written);
            const QStringList names = CoreDataSpotlightSource::changedNameIDs(written);
            if (ids.isEmpty() && names.isEmpty())
                return;
            QMetaObject::invokeMethod(
                this, [this, ids, names] { noteWrittenBehind(ids, names); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection));
}

void SpotlightLibraryController::removeSaveObserver()
{
    for (const QMetaObject::Connection &connection : std::exchange(m_saveObservation, {}))
        disconnect(connection);
    // Their cursor is gone already: the next opening runs a pass.
    dropWrittenBehind();
}

bool SpotlightLibraryController::isIndexing() const
{
    if (!m_enabled || m_encrypted || m_saveObservation.isEmpty())
        return false;
    const std::shared_ptr<Library> library = m_library.lock();
    return library && library->libraryState() == LibraryState::ready;
}

void SpotlightLibraryController::indexChangedDocuments(const QStringList &ids, const QStringList &nameIds)
{
    if (!isIndexing())
        return;
    // A contact or category renamed or deleted (here or by another device)
    // changes the records of the documents naming it.
    m_indexer->enqueue(m_source->changes(ids + m_source->documentsNaming(nameIds)), m_source);
}

void SpotlightLibraryController::noteWrittenBehind(const QStringList &ids, const QStringList &nameIds)
{
    if (!isIndexing())
        return;
    if (!isIndexingWrittenBehind()) {
        // The index is not current until these documents are in it: a
        // close or a crash before then leaves the next opening a pass.
        m_writtenBehindHadCursor = m_cursorStore->cursor(m_workspaceId).has_value();
        m_cursorStore->setCursor(std::nullopt, m_workspaceId);
    }
    for (const QString &id : ids) {
        if (!m_writtenBehindSet.contains(id)) {
            m_writtenBehindSet.insert(id);
            m_writtenBehind.append(id);
        }
    }
    m_writtenBehindNames += nameIds;
    if (m_writtenBehindRunning)
        return; // the pages under way take them too
    // A round writes its batches one after another: the documents are read
    // once it has been quiet for the flush delay.
    const quint64 generation = ++m_writtenBehindGeneration;
    QPointer<SpotlightLibraryController> self(this);
    m_environment.scheduler->runAfter(SpotlightIndexer::kFlushDelay, [self, generation] {
        if (self && self->m_writtenBehindGeneration == generation)
            self->indexWrittenBehind();
    });
}

void SpotlightLibraryController::indexWrittenBehind()
{
    m_writtenBehindRunning = false;
    if (!isIndexing()) {
        dropWrittenBehind();
        return;
    }
    // A contact or category renamed or deleted changes the records of the
    // documents naming it.
    for (const QString &id : m_source->documentsNaming(std::exchange(m_writtenBehindNames, {}))) {
        if (!m_writtenBehindSet.contains(id)) {
            m_writtenBehindSet.insert(id);
            m_writtenBehind.append(id);
        }
    }
    if (m_writtenBehind.isEmpty()) {
        // All written: the index is as current as it was before the round,
        // unless a write failed meanwhile or a pass runs (which stores its
        // own cursor).
        if (std::exchange(m_writtenBehindHadCursor, false)
            && m_indexer->state().kind != SpotlightIndexer::State::Kind::failed && !m_indexer->isPassRunning())
            m_cursorStore->setCursor(SpotlightCursor{m_source->schemaHash(), m_source->cursorToken()}, m_workspaceId);
        return;
    }
    const QStringList page = m_writtenBehind.first(std::min(kWrittenBehindPage, m_writtenBehind.size()));
    m_writtenBehind.remove(0, page.size());
    for (const QString &id : page)
        m_writtenBehindSet.remove(id);
    m_writtenBehindRunning = true;
    const quint64 generation = m_writtenBehindGeneration;
    QPointer<SpotlightLibraryController> self(this);
    m_indexer->enqueueAndFlush(m_source->changes(page), m_source, [self, generation] {
        if (!self)
            return;
        // The next page on a later turn of the event loop.
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self && self->m_writtenBehindGeneration == generation)
                    self->indexWrittenBehind();
            },
            Qt::QueuedConnection);
    });
}

void SpotlightLibraryController::dropWrittenBehind()
{
    if (!m_writtenBehind.isEmpty())
        log.info(QStringLiteral("#spotlight dropping %1 documents written behind in %2")
                     .arg(m_writtenBehind.size())
                     .arg(m_workspaceId));
    m_writtenBehind.clear();
    m_writtenBehindSet.clear();
    m_writtenBehindNames.clear();
    m_writtenBehindRunning = false;
    m_writtenBehindHadCursor = false;
    ++m_writtenBehindGeneration;
}

} // namespace kelvara
