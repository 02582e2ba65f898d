/*
 * Turns this device's tracked-folder records into imports, both of what a folder already holds and
 * of files that turn up later. startAll completes the records, builds one DirectoryObserver over
 * their paths and then syncs each folder; later changes pass through handleObservedChanges, wait
 * importDelay, and are sorted to their folders by importChanges. Both routes end in addImport. The
 * library is a bare pointer that detachLibrary clears, so code that runs later, after a timer or
 * an answer, tests it again.
 */
#include "core/importer/folders/MVSources.h"

#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/importer/ImportFileFilter.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SourceSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace kelvara {

namespace {

const QString kWillUpdateWatchedFoldersListName = QStringLiteral("mx_willUpdateWatchedFoldersList");

// The isLocalFile test comes first because toLocalFile is empty for other URLs. A missing URL, a
// vanished folder and a plain file all give false.
bool sourceIsExistingDirectory(const std::optional<QUrl> &url)
{
    return url && url->isLocalFile() && QFileInfo(url->toLocalFile()).isDir();
}

// An unset deleteAfterImport counts as false. The record is read when the session is made, so a
// delayed import uses the option as it stands after the wait.
std::shared_ptr<MVImportSession> sourceSessionFor(SourceSchema &source)
{
    auto session = std::make_shared<MVImportSession>();
    session->sourceID = source.uid();
    session->deleteAfterImport = source.deleteAfterImport().value_or(false);
    session->isManualMode = false;
    return session;
}

// Tests each component of the path and not just the file name, so "/data/.tmp/x.pdf" is hidden
// although "x.pdf" is not.
bool sourceHasHiddenComponent(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(),
                       [](const QString &component) { return component.startsWith(QLatin1Char('.')); });
}

} // namespace

// The slash after the home folder matters: with home "/home/ab", "/home/ab/Docs" is shortened but
// "/home/abc" is left whole. A path that cannot be normalised is shown as given.
QString sourceDisplayPath(const QUrl &url)
{
    const QString path = mxGetNormalizedPath(url.toLocalFile()).value_or(url.toLocalFile());
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QChar(0x02DC) + path.mid(home.size());
    return path;
}

// All folders that hold one path are prefixes of it, so the longest is also the deepest: for
// "/a/b/c.pdf", "/a/b" wins over "/a". The added slash keeps "/a/b" from claiming "/a/bc/d.pdf",
// and "/" already ends in one.
QString sourceFolderHolding(const QString &path, const QStringList &folders)
{
    QString holding;
    for (const QString &folder : folders) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if ((path == folder || path.startsWith(prefix)) && folder.size() > holding.size())
            holding = folder;
    }
    return holding;
}

MVSources::MVSources(Library &library, SourcesServices services)
    : m_library(&library)
    , m_services(std::move(services))
{
}

MVSources::~MVSources()
{
    log.debug(QStringLiteral("#deinit"));
    dropObserver();
}

// Watching is stopped before the observer is destroyed. Does nothing without an observer, so
// shutdown and the destructor may both call it.
void MVSources::dropObserver()
{
    if (m_folderObserver)
        m_folderObserver->observe({});
    m_folderObserver.reset();
}

// A service function takes the place of the library's importer and works without a library.
// Otherwise the module is looked up for each call, and the URLs are dropped when there is none.
void MVSources::addImport(const QList<QUrl> &urls, const LibraryImportModule::Session &session)
{
    if (m_services.addImport) {
        m_services.addImport(urls, session);
        return;
    }
    if (!m_library)
        return;
    if (const std::shared_ptr<LibraryImportModule> importer = importModuleOf(*m_library))
        importer->addImportURLs(urls, session);
}

bool MVSources::startAll()
{
    // A second start must not import every folder again. The early failures below leave the flag
    // unset, so the caller can try again once the library is ready.
    if (m_hasStarted) {
        log.info(QStringLiteral("#source Observed folders already started, skipping"));
        return true;
    }
    if (!m_library || !m_library->isReady()) {
        log.warning(QStringLiteral("#source Cannot start all: library not ready."));
        return false;
    }
    const std::shared_ptr<Context> moc = m_library->moc();
    if (!moc) {
        log.warning(QStringLiteral("#source Cannot start all: library or moc is nil."));
        return false;
    }
    m_hasStarted = true;
    log.debug(QStringLiteral("#source Start observing all tracked folders."));
    const QList<SourceSchema *> sources = sourceAllActive(*moc);
    // Records made before bookmarks were kept get one.
    for (SourceSchema *source : sources) {
        if (source->pattern() || !source->folderPath())
            continue;
        const std::optional<QUrl> url = mxFileURLValue(*source->folderPath());
        // A bookmark can only be made while the folder exists, so a record whose folder is missing
        // keeps its plain path and gets its turn at a later start.
        if (!sourceIsExistingDirectory(url))
            continue;
        log.info(QStringLiteral("#source Upgrade source to bookmark: ") + *source->folderPath());
        if (const std::optional<QString> bookmark = sourceBookmarkText(*url))
            source->setPattern(bookmark);
        else
            log.warning(QStringLiteral("#source Failed to upgrade source to bookmark: ") + *source->folderPath());
    }
    // The observer is set up before the folders are synced, so a file that arrives during the sync
    // is still reported. This call also saves the new bookmarks when it sets up an observer.
    updateFileObservers();
    for (SourceSchema *source : sources) {
        if (const std::optional<QUrl> url = sourceFolderURL(*source); sourceIsExistingDirectory(url))
            log.userNote(QStringLiteral("Observing at ") + sourceDisplayPath(*url));
        syncSource(*source);
    }
    return true;
}

// Keeps the observer object but empties its set of folders. With the flag cleared, startAll can
// run in full again.
bool MVSources::stopAll()
{
    log.info(QStringLiteral("#source Stop observing all tracked folders."));
    m_hasStarted = false;
    if (m_folderObserver)
        m_folderObserver->observe({});
    return true;
}

void MVSources::shutdown()
{
    // The observer is gone after this, so stopAll only resets the flag and logs.
    dropObserver();
    stopAll();
}

void MVSources::detachLibrary()
{
    m_library = nullptr;
}

// Hands over the folder itself as a single URL; true means the import was requested, not that it
// has finished.
bool MVSources::syncSource(SourceSchema &source)
{
    const std::optional<QUrl> url = sourceFolderURL(source);
    if (sourceIsExistingDirectory(url)) {
        addImport({*url}, sourceSessionFor(source));
        return true;
    }
    const std::optional<QString> uid = source.uid();
    const std::optional<QString> path = url ? mxPath(QVariant(*url)) : std::nullopt;
    const QString shown = path ? *path : lc(QStringLiteral("source.error.empty_path"));
    log.warning(QStringLiteral("#source Tracked folder not found: ") + shown);
    if (!m_services.questions)
        return false;
    // The alert may outlive both this object and the record, so the closures hold a guarded
    // pointer and copies of the uid and text, never the record reference.
    QPointer<MVSources> self(this);
    // A zero timer puts the question off until control is back in the event loop, so startAll gets
    // through all its folders before an alert appears.
    QTimer::singleShot(0, this, [self, uid, shown] {
        if (!self || !self->m_services.questions)
            return;
        self->m_services.questions->askFolderNotFound(
            lc(QStringLiteral("source.error.folder_not_found.title")),
            lcc(QStringLiteral("source.error.folder_not_found.message"), {shown}), lc(QStringLiteral("source.continue")),
            lc(QStringLiteral("source.remove_tracker")), [self, uid](bool remove) {
                if (!remove || !self || !self->m_library || !uid)
                    return;
                const std::shared_ptr<Context> moc = self->m_library->moc();
                // The record is fetched afresh by uid, since time has passed while the user
                // decided.
                SourceSchema *record = moc ? SourceSchema::mxGetRecord(moc.get(), uid) : nullptr;
                if (!record)
                    return;
                // The URL cache is keyed by uid and lasts as long as the process, so the entry has
                // to be dropped by hand.
                sourceForgetFolderURL(*uid);
                record->setMxIsDeleted(true);
                self->m_library->saveDocument();
            });
    });
    return false;
}

void MVSources::addTrackedFolder(const QUrl &url, bool /*sync*/, const QString &via)
{
    const std::shared_ptr<Context> moc = m_library ? m_library->moc() : nullptr;
    if (!moc) {
        log.warning(QStringLiteral("#source Cannot add tracked folder: library or moc is nil."));
        return;
    }
    // Checked before a record is created, so a refused folder leaves nothing behind.
    if (!mxIsObservableDirectory(url)) {
        log.warning(QStringLiteral("#source Cannot add tracked folder: directory is an app bundle or library (")
                    + url.toLocalFile() + QStringLiteral(")."));
        return;
    }
    const QString path = mxGetNormalizedPath(url.toLocalFile()).value_or(url.toLocalFile());
    QString title = QFileInfo(path).fileName();
    // The root folder "/" has no last component and takes the generic title.
    if (title.isEmpty())
        title = lc(QStringLiteral("source.new"));
    SourceSchema *source = SourceSchema::mxCreateRecord(moc.get(), std::nullopt, title, via);
    if (!source)
        return;
    source->setFolderPath(path);
    // Without a bookmark the record still works, because sourceFolderURL falls back to the
    // folderPath set above.
    if (const std::optional<QString> bookmark = sourceBookmarkText(QUrl::fromLocalFile(path)))
        source->setPattern(bookmark);
    else
        log.warning(QStringLiteral("#source Failed to create bookmark for path: ") + path);
    source->setArchived(false);
    source->setDeleteAfterImport(false);
    source->setActive(true);
    mxSaveAndHandleError(*moc);
    syncSource(*source);
    // Syncing first loses nothing here: a new observer offers the files already in its folders,
    // including those that came during the sync.
    updateFileObservers();
}

// Reads folderPath, not the bookmark. Records without a path that normalises are left out, and two
// records of one folder give a single entry, in fetch order.
QStringList MVSources::getSourceFilePaths() const
{
    const std::shared_ptr<Context> moc = m_library ? m_library->moc() : nullptr;
    if (!moc) {
        log.debug(QStringLiteral("#source Cannot get source file paths: library or moc is nil."));
        return {};
    }
    QStringList paths;
    for (SourceSchema *source : sourceAllActive(*moc)) {
        const std::optional<QString> folderPath = source->folderPath();
        if (!folderPath)
            continue;
        if (const std::optional<QString> normalized = mxGetNormalizedPath(*folderPath); normalized
            && !paths.contains(*normalized))
            paths.append(*normalized);
    }
    log.info(QStringLiteral("#source Unique source paths: [") + paths.join(QStringLiteral(", ")) + QStringLiteral("]"));
    return paths;
}

// Counts distinct folders in the records, not live watches, so the number stays the same after
// stopAll.
int MVSources::observedFoldersCount() const
{
    return int(getSourceFilePaths().size());
}

void MVSources::updateFileObservers()
{
    if (!m_services.shouldObserve) {
        log.info(QStringLiteral("#source Skipping file observer callback due to shift key mode."));
        return;
    }
    const QStringList paths = getSourceFilePaths();
    // The old observer is replaced whole, even for an unchanged list. With no folders left, none
    // takes its place.
    dropObserver();
    if (paths.isEmpty()) {
        log.info(QStringLiteral("#source No source file paths to observe. Skipping observer setup."));
        return;
    }
    m_folderObserver = std::make_unique<DirectoryObserver>(m_services.observerIntervals, m_services.ubiquity);
    QPointer<MVSources> self(this);
    // Set before observe is called, so that the files the observer offers at its start have
    // somewhere to go.
    m_folderObserver->callback = [self](const QStringList &changed) {
        if (self)
            self->handleObservedChanges(changed);
    };
    const std::shared_ptr<Context> moc = m_library ? m_library->moc() : nullptr;
    if (!moc)
        return;
    moc->processPendingChanges();
    mxSaveAndHandleError(*moc);
    QVariantList folders;
    for (const QString &path : paths)
        folders.append(path);
    m_folderObserver->observe(folders);
}

void MVSources::handleObservedChanges(const QStringList &paths)
{
    if (!m_library || !m_library->isReady() || !m_library->moc()) {
        log.warning(QStringLiteral(
            "#source Failed to get library or moc in file observer callback, or library not ready."));
        return;
    }
    // Whole seconds for the log only, so 1500 ms reads as 1; the timer below uses the exact delay.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(m_services.importDelay).count();
    log.userNote(QStringLiteral("Oberved %1 changes, will import in %2 seconds.").arg(paths.size()).arg(seconds));
    log.info(QStringLiteral("#source File observer presents %1 files.").arg(paths.size()));
    QStringList visible;
    for (const QString &path : paths) {
        if (!sourceHasHiddenComponent(path))
            visible.append(path);
    }
    if (visible.isEmpty())
        return;
    log.debug(QStringLiteral("#source ### Files: ") + visible.join(QStringLiteral(", ")));
    // With this object as the timer's context, its destruction cancels the call, which is why the
    // bare pointer can be captured. Each delivery has a timer of its own and is not merged with
    // others.
    QTimer::singleShot(m_services.importDelay, this, [this, visible] { importChanges(visible); });
}

void MVSources::importChanges(const QStringList &paths)
{
    // Posted before any check, so listeners hear of it even when nothing gets imported.
    NotificationCenter::defaultCenter().post(kWillUpdateWatchedFoldersListName, nullptr);
    const std::shared_ptr<Context> moc = m_library ? m_library->moc() : nullptr;
    if (!moc)
        return;
    // Fetched after the wait, so folders added or removed meanwhile are taken into account.
    const QList<SourceSchema *> sources = sourceAllActive(*moc);
    // The normalised folder of each record, in fetch order.
    QStringList folders;
    QList<SourceSchema *> records;
    for (SourceSchema *source : sources) {
        const QString folderPath = source->folderPath().value_or(QString());
        if (folderPath.isEmpty())
            continue;
        if (const std::optional<QString> normalized = mxGetNormalizedPath(folderPath)) {
            // The two lists grow together: folders.at(i) must remain the folder of records.at(i)
            // for the loop at the end.
            folders.append(*normalized);
            records.append(source);
        }
    }
    // Each file goes to the deepest folder that holds it; a folder named
    // twice imports through its first record.
    QHash<QString, QList<QUrl>> filesOfFolder;
    for (const QString &path : paths) {
        const std::optional<QString> normalized = mxGetNormalizedPath(path);
        if (!normalized)
            continue;
        const QString folder = sourceFolderHolding(*normalized, folders);
        // Files that no tracked folder holds any longer are dropped. Matching uses the normalised
        // path, while the import gets the path as it was reported.
        if (!folder.isEmpty()) {
            if (const std::optional<QUrl> url = mxFileURLValue(path))
                filesOfFolder[folder].append(*url);
        }
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Taking the entry out is what lets the first record win: if records 0 and 2 both name
        // "/a", record 0 gets the files and record 2 finds an empty list.
        const QList<QUrl> files = filesOfFolder.take(folders.at(i));
        if (files.isEmpty())
            continue;
        log.info(QStringLiteral("#source Importing files from source: ") + records.at(i)->title().value_or(QString()));
        addImport(files, sourceSessionFor(*records.at(i)));
    }
}

} // namespace kelvara
