// The library window's commands on its library, their enabling rule, the
// window's close check, its search text and its pickers' array controllers.
#include "core/library/LibraryCommands.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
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
    return Predicate::andPredicate(
        {mxPredicateActive(), Predicate::compare(QStringLiteral("busy"), Predicate::Operator::notEqual, true)});
}

} // namespace

// The library must already be owned by a shared_ptr when this runs, or weak_from_this() yields an
// empty reference and the commands find no library. Holding it weakly means that this object does
// not keep a closed library alive.
LibraryCommands::LibraryCommands(Library &library, LibraryWindowController *window)
    : m_library(library.weak_from_this()), m_window(window)
{
}

// Defined here, where MxSafeArrayController is a complete type, as destroying the unique_ptr
// members requires.
LibraryCommands::~LibraryCommands() = default;

bool LibraryCommands::validateUserInterfaceItem(LibraryAction action) const
{
    const std::shared_ptr<Library> library = m_library.lock();
    // A library that has gone counts as not ready, so the commands that need one are disabled and
    // not left to fail.
    const bool ready = library && library->isReady();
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
    case LibraryAction::saveDocument:
        return ready;
    case LibraryAction::doSearch:
    case LibraryAction::doSearchHelp:
    case LibraryAction::doOpenImportHelpPage:
    case LibraryAction::printDocument:
        return true;
    }
    // Each enumerator has a case above, and without a default label a compiler can warn when a new
    // one is left out. This return covers values outside the enumeration.
    return true;
}

// Refuses the close only while the library's modules report a running import. If the library or
// its registry has gone, there is nothing to wait for and the window may close.
bool LibraryCommands::windowShouldClose()
{
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<LibraryModuleRegistry> modules = library ? LibraryModuleRegistry::of(*library) : nullptr;
    if (!modules || !modules->isImporting())
        return true;
    const QString message = lc(QStringLiteral("l.closeButImport"));
    const std::shared_ptr<LibraryDialogs> dialogs = library->services().dialogs;
    // The alert is queued, so this method returns its refusal without waiting for the user to
    // dismiss it. The lambda holds the dialogs and the message itself and depends on neither this
    // object nor the library.
    mxOnMainAsync([dialogs, message] {
        if (dialogs)
            dialogs->showErrorAlert(message);
        else
            log.warning(message);
    });
    return false;
}

// --- Search text ---------------------------------------------------------------------------

void LibraryCommands::setSearchString(const QString &text)
{
    // Writing the same text back ends here, so a bound field that echoes its value sets off
    // neither a signal nor a notification.
    if (text == m_searchString)
        return;
    m_searchString = text;
    Q_EMIT searchStringChanged();
    // The delayed call captures the weak library reference and not this object. The notification
    // names the library as its sender, so observers must register for the library and not for its
    // commands.
    m_searchDebouncer.debounce([weak = m_library] {
        if (const std::shared_ptr<Library> library = weak.lock())
            NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString), library.get());
    });
}

// --- The pickers' array controllers --------------------------------------------------------

MxSafeArrayController *LibraryCommands::arrayController(std::unique_ptr<MxSafeArrayController> &controller,
                                                        const QString &entityName)
{
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> context = library ? library->moc() : nullptr;
    if (context && !controller) {
        auto made = std::make_unique<MxSafeArrayController>();
        made->setManagedObjectContext(context);
        made->setSortDescriptors({mxSortByTitle()});
        made->setEntityName(entityName);
        made->setFetchPredicate(mxPredicateNotDeleted());
        made->setFilterPredicate(mxPredicateActive());
        made->setAutomaticallyPreparesContent(true);
        // Context, entity and predicates are set before the loading calls, which depend on them.
        // The slot is filled last, so it does not hold a half-configured controller.
        made->mxForceLoad();
        made->prepareContent();
        controller = std::move(made);
    }
    return controller.get();
}

MxSafeArrayController *LibraryCommands::sendersArrayController()
{
    return arrayController(m_sendersArrayController, QStringLiteral("ContactSchema"));
}

MxSafeArrayController *LibraryCommands::categoriesArrayController()
{
    return arrayController(m_categoriesArrayController, QStringLiteral("CategorySchema"));
}

MxSafeArrayController *LibraryCommands::tagsArrayController()
{
    return arrayController(m_tagsArrayController, QStringLiteral("TagSchema"));
}

QList<MxSafeArrayController *> LibraryCommands::arrayControllers() const
{
    QList<MxSafeArrayController *> controllers;
    for (const auto *held : {&m_tagsArrayController, &m_categoriesArrayController, &m_sendersArrayController}) {
        if (*held)
            controllers.append(held->get());
    }
    return controllers;
}

// The gate for commands that must not run during or after a close. It rules out just those states
// and does not ask for readiness; commands that need a ready library use safeMOC() instead. The
// returned strong reference keeps the library alive while the caller works, even with a dialog
// open.
std::shared_ptr<Library> LibraryCommands::libraryTakingInput(const char *what) const
{
    std::shared_ptr<Library> library = m_library.lock();
    if (!library)
        return nullptr;
    // Input that arrives once the close has begun must not reach the
    // half-closed library.
    if (library->isClosing()) {
        log.info(QStringLiteral("#lib ") + library->logLabel() + u' ' + QLatin1String(what)
                 + QStringLiteral(" while closing or closed, ignored"));
        return nullptr;
    }
    return library;
}

// --- Commands ------------------------------------------------------------------------------

void LibraryCommands::doSearchHelp()
{
    const std::shared_ptr<Library> library = m_library.lock();
    // The closing check is left out here: opening a help page does not touch the library's data.
    if (library && library->services().dialogs)
        library->services().dialogs->openLink(QUrl(helpURL(QStringLiteral("search"))));
}

void LibraryCommands::doOpenImportHelpPage()
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (library && library->services().dialogs)
        library->services().dialogs->openLink(QUrl(helpURL(QStringLiteral("import"))));
}

void LibraryCommands::doImportMenu()
{
    if (!libraryTakingInput("doImportMenu"))
        return;
    if (m_window)
        m_window->popUpImportMenu();
}

void LibraryCommands::doImport()
{
    const std::shared_ptr<Library> library = libraryTakingInput("doImport");
    if (!library)
        return;
    if (m_window)
        m_window->endEditing();
    if (!library->services().dialogs)
        return;
    const QList<QUrl> urls = library->services().dialogs->chooseFilesToImport(QUrl::fromLocalFile(QDir::homePath()));
    if (urls.isEmpty())
        return;
    // The module is looked up after the file dialog has returned, so the answer fits the library
    // as it is then, and not as it was when the command began.
    if (const std::shared_ptr<LibraryImportModule> module = importModuleOf(*library))
        module->addImport(urls);
}

void LibraryCommands::doExport()
{
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> context = library ? library->safeMOC() : nullptr;
    // Each lookup depends on the one before it, so a non-null registry proves that the library and
    // the context are there too. The single test below is therefore enough before both are
    // dereferenced.
    const std::shared_ptr<LibraryModuleRegistry> modules = context ? LibraryModuleRegistry::of(*library) : nullptr;
    if (!m_window || !modules || !modules->exporter())
        return;
    modules->exporter()->showExportDialog(mxFetchRecords<DocumentSchema>(*context, exportablePredicate()));
}

void LibraryCommands::doReport()
{
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> context = library ? library->safeMOC() : nullptr;
    const std::shared_ptr<LibraryModuleRegistry> modules = context ? LibraryModuleRegistry::of(*library) : nullptr;
    if (!m_window || !modules || !modules->report())
        return;
    modules->report()->showReport(mxFetchRecords<DocumentSchema>(*context, exportablePredicate()));
}

void LibraryCommands::doTrashDeletePermanentlyAll()
{
    const std::shared_ptr<Library> library = libraryTakingInput("doTrashDeletePermanentlyAll");
    if (!library || !m_window || !library->services().dialogs)
        return;
    if (!library->services().dialogs->confirmEmptyTrash())
        return;
    // Fetched after the user has confirmed, because the library may have lost its context while
    // the question was open; null then ends the command with nothing marked.
    const std::shared_ptr<Context> context = library->moc();
    if (!context)
        return;
    context->performAndWait([&context] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*context, mxPredicateArchived()))
            document->setMxIsDeleted(true);
    });
    library->saveDocument();
}

void LibraryCommands::doImportFromGrandTotal()
{
    // GrandTotal is an application of another desktop system and is never
    // found here: the two alerts of a missing GrandTotal, and nothing else.
    const std::shared_ptr<Library> library = libraryTakingInput("doImportFromGrandTotal");
    if (!library || !library->services().dialogs)
        return;
    LibraryDialogs &dialogs = *library->services().dialogs;
    dialogs.showErrorAlert(lc(QStringLiteral("Cannot import from GrandTotal, because the app was not found")));
    dialogs.showErrorAlert(lc(QStringLiteral("This feature requires GrandTotal 4.3 or newer.")));
}

void LibraryCommands::doAddSearchTerm(const QVariant &term)
{
    // The term must hold a string and is not converted: a QVariant with the number 42 is ignored,
    // not added as "42".
    if (!libraryTakingInput("doAddSearchTerm") || term.typeId() != QMetaType::QString)
        return;
    const QString text = term.toString();
    setSearchString(m_searchString.isEmpty() ? text : m_searchString + u' ' + text);
}

void LibraryCommands::doNewEntry()
{
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<Context> context = library ? library->safeMOC() : nullptr;
    if (!context)
        return;
    // One reading of the clock feeds both the day date and the import group, so an entry made
    // around midnight does not get them from two different moments.
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<QString> uid = context->performAndWait([&]() -> std::optional<QString> {
        DocumentSchema *document = createDocument(context.get());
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
    // The save comes before the announcement, so an observer that looks the document up by its uid
    // does so after the save has been attempted.
    mxSaveAndHandleError(*context);
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), library.get(),
                                             QVariantMap{{QStringLiteral("uid"), *uid}});
}

void LibraryCommands::printDocument()
{
    if (!libraryTakingInput("printDocument"))
        return;
    // A true result means that the window took the print command. Without a window, or when it
    // declines, the command ends in the warning below.
    if (m_window && m_window->printDocument())
        return;
    log.warning(QStringLiteral("#print No responder handled doPrint: \u2014 ignoring Cmd-P on document"));
}

void LibraryCommands::saveDocument()
{
    // Saving passes the same gate as other input, so a save command arriving during the close is
    // logged and dropped; the close saves the context itself in detachDatabase().
    if (const std::shared_ptr<Library> library = libraryTakingInput("saveDocument"))
        library->saveDocument();
}

} // namespace kelvara
