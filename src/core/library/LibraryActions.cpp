// The library window's commands on its library, their enabling rule, and
// what the window binds to: the search text, the document count and the
// pickers' array controllers.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxSafeArrayController.h"
#include "core/model/StandardPredicates.h"
#include "core/foundation/environment/AppWebsite.h"

#include <QDir>

namespace kelvara {
namespace {

// The active documents that no import works on: what export and report offer.
Predicate exportablePredicate()
{
    // doExport() and doReport() both fetch with this predicate, so a change here changes what both
    // of them offer.
    return Predicate::andPredicate(
        {mxPredicateActive(), Predicate::compare(QStringLiteral("busy"), Predicate::Operator::notEqual, true)});
}

} // namespace

// The answer rests on the library's state alone. Windows, dialogs and modules are not looked at,
// so an enabled command can still find one of them absent; the commands below therefore test for
// them and return quietly.
bool Library::validateUserInterfaceItem(LibraryAction action) const
{
    switch (action) {
    case LibraryAction::doSaveCopyToFolder:
    case LibraryAction::doSaveCopyTo:
    case LibraryAction::doSync:
    case LibraryAction::doSyncFull:
    case LibraryAction::doImport:
    case LibraryAction::doImportMenu:
    case LibraryAction::doImportFromGrandTotal:
    case LibraryAction::doExport:
    case LibraryAction::doReport:
    case LibraryAction::doNewEntry:
    case LibraryAction::doTrashDeletePermanentlyAll:
    case LibraryAction::doAddSearchTerm:
        return isReady();
    case LibraryAction::doSearch:
    case LibraryAction::doSearchHelp:
    case LibraryAction::doOpenImportHelpPage:
    case LibraryAction::printDocument:
        return true;
    }
    return true;
}

// --- Search text and count ---------------------------------------------------------------

void Library::setSearchString(const QString &text)
{
    if (text == m_searchString)
        return;
    m_searchString = text;
    Q_EMIT searchStringChanged();
    // Bound views hear of the new text at once through the signal, while the notification goes
    // through the debouncer. The weak reference lets a waiting call outlast the library: it then
    // finds nothing to lock and posts nothing.
    m_searchDebouncer.debounce([weak = weak_from_this()] {
        if (const std::shared_ptr<Library> library = weak.lock())
            NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString), library.get());
    });
}

void Library::setDocumentCount(qint64 count)
{
    {
        // The lock covers the comparison and the write together. It ends with this block, before
        // anything is announced, so an observer that reads the count back does not meet a lock
        // still held by this call.
        std::lock_guard locker(m_fieldsLock);
        if (m_documentCount == count) {
            log.debug(QStringLiteral("Document count = unchanged"));
            return;
        }
        m_documentCount = count;
    }
    log.userNote(QStringLiteral("Document count is now ") + QString::number(count));
    NotificationCenter::defaultCenter().post(QString(mx_didChangeDocumentCount), this,
                                             QVariantMap{{QStringLiteral("count"), count}});
    Q_EMIT documentCountChanged();
}

// Recounts the active documents and publishes the result through setDocumentCount(), which drops
// an unchanged number. Without a context the count is 0, so a library that has lost its database
// reports 0 and not its last number.
void Library::handleDocumentsCount()
{
    Q_ASSERT_X(isMainThread(), "Library::handleDocumentsCount", "the context lives on the main thread");
    qint64 count = 0;
    if (const std::shared_ptr<Context> context = moc()) {
        count = context->performAndWait([&context] {
            // Changes still pending in the context are processed first, so that the count is not
            // taken ahead of them.
            context->processPendingChanges();
            return mxCount(*context, QStringLiteral("DocumentSchema"), mxPredicateActive());
        });
    }
    setDocumentCount(count);
}

// --- The pickers' array controllers --------------------------------------------------------

MxSafeArrayController *Library::arrayController(std::unique_ptr<MxSafeArrayController> &controller,
                                                const QString &entityName)
{
    // The first call that finds a context builds the controller and stores it in the caller's
    // slot; later calls return that same one. Without a context an empty slot stays empty and null
    // is returned, so a later call tries again.
    const std::shared_ptr<Context> context = moc();
    if (context && !controller) {
        auto made = std::make_unique<MxSafeArrayController>();
        made->setManagedObjectContext(context);
        made->setSortDescriptors({mxSortByTitle()});
        made->setEntityName(entityName);
        // The fetch takes in what is not deleted, and the filter then narrows the fetched records
        // to the active ones.
        made->setFetchPredicate(mxPredicateNotDeleted());
        made->setFilterPredicate(mxPredicateActive());
        made->setAutomaticallyPreparesContent(true);
        made->mxForceLoad();
        made->prepareContent();
        controller = std::move(made);
    }
    return controller.get();
}

MxSafeArrayController *Library::sendersArrayController()
{
    return arrayController(m_sendersArrayController, QStringLiteral("ContactSchema"));
}

MxSafeArrayController *Library::categoriesArrayController()
{
    return arrayController(m_categoriesArrayController, QStringLiteral("CategorySchema"));
}

MxSafeArrayController *Library::tagsArrayController()
{
    return arrayController(m_tagsArrayController, QStringLiteral("TagSchema"));
}

// Lists the controllers built so far and builds none, since it reads the slots directly and not
// through the getters. The pointers are borrowed: the library's unique_ptr members keep ownership.
QList<MxSafeArrayController *> Library::ownArrayControllers() const
{
    QList<MxSafeArrayController *> controllers;
    for (const auto *held : {&m_tagsArrayController, &m_categoriesArrayController, &m_sendersArrayController}) {
        if (*held)
            controllers.append(held->get());
    }
    return controllers;
}

QList<MxSafeArrayController *> Library::objectControllers() const
{
    QList<MxSafeArrayController *> controllers;
    const auto collect = [&controllers](const QList<MxSafeArrayController *> &found) {
        for (MxSafeArrayController *controller : found) {
            // A controller found both through a window and in the library's own list appears once,
            // at its first place. The windows are collected first, so their order leads.
            if (controller && !controllers.contains(controller))
                controllers.append(controller);
        }
    };
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        collect(window->arrayControllers());
    collect(ownArrayControllers());
    return controllers;
}

// Gives out the context in the ready state only; otherwise the caller gets null and the log names
// the state. The steps of the close call moc() directly, because they still need the context after
// the ready state has ended.
std::shared_ptr<Context> Library::safeMOC() const
{
    if (isReady())
        return moc();
    log.debug(QStringLiteral("#moc safeMOC denied - state=") + libraryStateText(libraryState()));
    return nullptr;
}

// --- Commands ------------------------------------------------------------------------------

void Library::doSearchHelp()
{
    if (m_services.dialogs)
        m_services.dialogs->openLink(QUrl(helpURL(QStringLiteral("search"))));
}

void Library::doOpenImportHelpPage()
{
    if (m_services.dialogs)
        m_services.dialogs->openLink(QUrl(helpURL(QStringLiteral("import"))));
}

void Library::doImportMenu()
{
    if (!m_windowControllers.empty())
        m_windowControllers.front()->popUpImportMenu();
}

void Library::doImport()
{
    if (!m_windowControllers.empty())
        m_windowControllers.front()->endEditing();
    if (!m_services.dialogs)
        return;
    const QList<QUrl> urls = m_services.dialogs->chooseFilesToImport(QUrl::fromLocalFile(QDir::homePath()));
    if (urls.isEmpty())
        return;
    if (const std::shared_ptr<LibraryImportModule> module = importModule())
        module->addImport(urls);
}

void Library::doExport()
{
    const std::shared_ptr<Context> context = safeMOC();
    // The fetch below runs only once a context, a window and the exporter have been found, so a
    // command that cannot show its dialog costs no fetch.
    if (!context || m_windowControllers.empty() || !exporter())
        return;
    exporter()->showExportDialog(mxFetchRecords<DocumentSchema>(*context, exportablePredicate()));
}

void Library::doReport()
{
    const std::shared_ptr<Context> context = safeMOC();
    if (!context || m_windowControllers.empty() || !report())
        return;
    report()->showReport(mxFetchRecords<DocumentSchema>(*context, exportablePredicate()));
}

void Library::doTrashDeletePermanentlyAll()
{
    if (m_windowControllers.empty() || !m_services.dialogs)
        return;
    if (!m_services.dialogs->confirmEmptyTrash())
        return;
    const std::shared_ptr<Context> context = moc();
    if (!context)
        return;
    // This loop sets a flag on each archived document and does not remove the records. Fetching
    // and marking share one perform, so the record pointers do not leave it, and the save follows
    // when it has ended.
    context->performAndWait([&context] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*context, mxPredicateArchived()))
            document->setMxIsDeleted(true);
    });
    saveDocument();
}

void Library::doImportFromGrandTotal()
{
    // GrandTotal is an application of another desktop system and is never
    // found here: the two alerts of a missing GrandTotal, and nothing else.
    if (!m_services.dialogs)
        return;
    m_services.dialogs->showErrorAlert(lc(QStringLiteral("Cannot import from GrandTotal, because the app was not found")));
    m_services.dialogs->showErrorAlert(lc(QStringLiteral("This feature requires GrandTotal 4.3 or newer.")));
}

void Library::doAddSearchTerm(const QVariant &term)
{
    if (term.typeId() != QMetaType::QString)
        return;
    const QString text = term.toString();
    // With "invoice" as the search text, adding "paid" gives "invoice paid"; with an empty text it
    // gives "paid", without a leading space. Going through setSearchString() brings the usual
    // signal and notification.
    setSearchString(m_searchString.isEmpty() ? text : m_searchString + u' ' + text);
}

void Library::doNewEntry()
{
    const std::shared_ptr<Context> context = safeMOC();
    if (!context)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // The perform hands out the uid and not the record, so the code after it needs no access to
    // the managed object. An empty optional means that no document was created, and nothing is
    // saved or announced.
    const std::optional<QString> uid = context->performAndWait([&]() -> std::optional<QString> {
        DocumentSchema *document = mxCreateDocument(context.get());
        if (!document)
            return std::nullopt;
        document->setVia(QStringLiteral("menu"));
        setDayDate(*document, now);
        document->setImportGroupDate(mxDayNumber(now, Calendar::current()));
        document->setBusy(false);
        return document->uid();
    });
    if (!uid)
        return;
    mxSaveAndHandleError(*context);
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), this,
                                             QVariantMap{{QStringLiteral("uid"), *uid}});
}

void Library::handleData(const QByteArray &data)
{
    // The work is passed to the main thread with its own copy of the byte array, so the caller
    // need not keep the data. If the library has gone by then, or has no import module, the data
    // is dropped.
    mxOnMainAsync([weak = weak_from_this(), data] {
        const std::shared_ptr<Library> library = weak.lock();
        if (const std::shared_ptr<LibraryImportModule> module = library ? library->importModule() : nullptr)
            module->addImport(data, QStringLiteral("public.png"));
    });
}

void Library::printDocument()
{
    if (!m_windowControllers.empty() && m_windowControllers.front()->printDocument())
        return;
    log.warning(QStringLiteral("#print No responder handled doPrint: \u2014 ignoring Cmd-P on document"));
}

} // namespace kelvara
