// The end of a library's load: the first sync round has brought the local
// database up to date, so the library becomes ready and starts what waited.
#include "core/library/Library.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/LibraryInfo.h"
#include "core/library/UnfinishedImports.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVUndoManager.h"
#include "core/model/StandardPredicates.h"
#include "core/model/Store.h"

namespace kelvara {
namespace {

const QString kLoadDurationsKey = QStringLiteral("libraryLoadDurations");
constexpr qsizetype kLoadDurationsKept = 3;

// The recorded loads, [[completion in seconds since 1970, duration]]; empty
// when missing or of another form.
QVariantList storedLoadDurations()
{
    const QVariant stored = UserDefaults::standard().value(kLoadDurationsKey);
    QVariantList entries;
    for (const QVariant &entry : stored.toList()) {
        const QVariantList pair = entry.toList();
        bool timeOk = false, durationOk = false;
        if (pair.size() != 2)
            return {};
        const double time = pair.at(0).toDouble(&timeOk);
        const double duration = pair.at(1).toDouble(&durationOk);
        if (!timeOk || !durationOk)
            return {};
        entries.append(QVariant(QVariantList{time, duration}));
    }
    return entries;
}

} // namespace

void Library::didFinishStartupSync()
{
    log.info(QStringLiteral("#startup Initial sync completed"));
    if (isClosing()) {
        // The close has begun (the round ended during its waits): it stays.
        log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" startup ended while closing, ignored"));
        return;
    }
    if (isReady()) {
        // A load that waited for package files ended with that wait, before
        // the round that does the first set-up, and that round announces the
        // end once more: the queue, the folders and the index start once.
        log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" startup ended again, ignored"));
        return;
    }
    recordLoadDuration();
    QStringList importsCutShort;
    if (const std::shared_ptr<Context> context = moc()) {
        const qint64 count = context->performAndWait([&] {
            importsCutShort = fixBusyDocuments(*context);
            return mxCount(*context, QStringLiteral("DocumentSchema"), mxPredicateActive());
        });
        setDocumentCount(count);
        log.info(QStringLiteral("#startup Document count: ") + QString::number(count));
        // The opening's scans (the duplicate cache, the busy documents, the
        // count) read every document's page into the store's page cache,
        // which the library at rest does not need.
        if (const std::shared_ptr<Store> store = context->persistentStoreCoordinator())
            store->releaseMemory();
    }
    setLibraryState(LibraryState::ready);
    log.info(QStringLiteral("#startup Library state set to ready"));
    registerSleepWakeObservers();
    if (const std::shared_ptr<LibraryLifecycleObserver> observer = lifecycleObserver())
        observer->libraryDidFinishStartup(*this);
    if (!importsCutShort.isEmpty())
        reportImportsCutShort(importsCutShort);
    log.info(QStringLiteral("#startup Startup sequence complete, library=") + libraryInfo(*this));
}

void Library::reportImportsCutShort(const QStringList &names)
{
    // Said once: the list of unfinished imports is gone from now on.
    log.userNote(lcc(QStringLiteral("import.cutShort.note"), {names.join(QStringLiteral(", "))}));
    if (m_services.reportImportsCutShort)
        m_services.reportImportsCutShort(*this, names);
}

void Library::recordLoadDuration()
{
    if (!m_loadStartTime)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double duration = double(m_loadStartTime->msecsTo(now)) / 1000.0;
    m_loadStartTime.reset();
    QVariantList entries = storedLoadDurations();
    entries.append(QVariant(QVariantList{double(now.toMSecsSinceEpoch()) / 1000.0, duration}));
    while (entries.size() > kLoadDurationsKept)
        entries.removeFirst();
    UserDefaults::standard().setValue(kLoadDurationsKey, entries);
    log.info(QStringLiteral("#startup Load duration: ") + QString::asprintf("%.2f", duration) + u's');
}

QStringList Library::fixBusyDocuments(Context &context)
{
    // The documents this device's imports left without their file (a quit or
    // a crash cut them short) are removed: nothing of them is kept anywhere
    // but a hollow record. They are found by the list of unfinished imports,
    // busy or not: the busy mark lives in this device's database alone, and
    // a database rebuilt from the log after a crash has lost it. Every other
    // busy document (another device's import, an import into an existing
    // document) is only freed.
    const UnfinishedImports unfinished = unfinishedImports(*this);
    const QStringList cutShort = unfinished.uids();
    QList<Record *> candidates = mxFetch(
        context, QStringLiteral("DocumentSchema"),
        Predicate::compare(QStringLiteral("busy"), Predicate::Operator::equal, true));
    const qsizetype busyCount = candidates.size();
    if (!cutShort.isEmpty()) {
        for (Record *listed : mxFetch(context, QStringLiteral("DocumentSchema"),
                                      Predicate::compare(QStringLiteral("uid"), Predicate::Operator::in, cutShort))) {
            if (!candidates.contains(listed))
                candidates.append(listed);
        }
    }
    // What the imports cut short were bringing in: those whose document is
    // removed below, or never reached this database (the crash came before
    // its first save reached the log it was rebuilt from).
    QStringList notImported;
    const auto noteNotImported = [&unfinished, &notImported](const QString &uid) {
        const QString name = unfinished.name(uid);
        if (!name.isEmpty())
            notImported.append(name);
    };
    QStringList found;
    for (Record *record : candidates) {
        if (const auto *document = record_cast<DocumentSchema>(record))
            found.append(document->uid().value_or(QString()));
    }
    for (const QString &uid : cutShort) {
        if (!found.contains(uid))
            noteNotImported(uid);
    }
    if (candidates.isEmpty()) {
        unfinished.clear();
        return notImported;
    }
    if (busyCount > 0)
        log.info(QStringLiteral("#startup Fixing ") + QString::number(busyCount)
                 + QStringLiteral(" documents stuck in busy state"));
    qsizetype removed = 0;
    for (Record *record : candidates) {
        auto *document = record_cast<DocumentSchema>(record);
        if (!document)
            continue;
        const bool hollow = document->asset().value_or(QString()).isEmpty();
        if (hollow && cutShort.contains(document->uid().value_or(QString()))) {
            noteNotImported(document->uid().value_or(QString()));
            context.deleteObject(document);
            ++removed;
            continue;
        }
        if (document->busy())
            document->setBusy(false);
    }
    if (removed > 0)
        log.info(QStringLiteral("#startup Removed ") + QString::number(removed)
                 + QStringLiteral(" documents whose import was cut short"));
    mxSaveAndHandleError(context);
    unfinished.clear();
    return notImported;
}

} // namespace kelvara
