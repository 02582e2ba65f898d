/*
 * Decides which commands the document list answers, whether they are enabled or ticked, and
 * carries them out on the selected or listed documents. answers() and validate() change nothing;
 * perform() dispatches to the do... methods, which fetch a fresh DocumentActions from actions()
 * for edits and rearrange the list afterwards. Deleting for good and merging first ask in an alert
 * that does not wait, so they carry uids rather than document pointers. The row of the context
 * menu is shared by all lists, and merging uses it to find its target. Moving on to another row
 * happens before the list is rearranged, while the old positions still hold.
 */
#include "gui/list/DocumentListCommands.h"

#include "core/documents/DocumentFiles.h"
#include "core/documents/DocumentLock.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/importer/DocumentMerge.h"
#include "core/importer/MVImportOperation.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/model/ContactAssignment.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/models/DocumentListModel.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeObject.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "gui/list/DocumentFileActions.h"
#include "gui/list/DocumentPrinting.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVDocumentListViewController.h"
#include "gui/ui/MVTableView.h"
#include "gui/window/MVKelvaraWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace kelvara {

namespace {

// One row for the whole process, not one for each list; a negative value means no row. It can be
// out of date or belong to another list's length, so contextMenuDocument() checks its range at
// each use.
int g_contextMenuRow = -1;

// What a print command prints: formatted, duplex.
struct PrintMode
{
    bool formatted = false;
    bool duplex = false;
};

// Answers nothing for a command that does not print. answers() and perform() both ask here, so a
// print command added to this switch is accepted and carried out without changing either.
std::optional<PrintMode> printModeOf(Command command)
{
    switch (command) {
    case Command::Print:
    case Command::PrintDocuments:
        return PrintMode{false, false};
    case Command::PrintDuplex:
    case Command::PrintDocumentsDuplex:
        return PrintMode{false, true};
    case Command::PrintFormatted:
        return PrintMode{true, false};
    case Command::PrintFormattedDuplex:
        return PrintMode{true, true};
    default:
        return std::nullopt;
    }
}

bool isLocked(const DocumentSchema &document)
{
    return mxIsLocked(document);
}

} // namespace

// The list is held by reference and must outlive this object. `modifiers` is called whenever a
// command needs the keys held at that moment, without a test, so it must hold a function.
DocumentListCommands::DocumentListCommands(MVDocumentListViewController &list, DocumentActions::Clock now,
                                           Modifiers modifiers)
    : m_list(list)
    , m_now(std::move(now))
    , m_modifiers(std::move(modifiers))
{
}

DocumentListCommands::~DocumentListCommands() = default;

// Answers nothing for a command that does not sort. perform() hands the key to setSortByField()
// and validate() compares it with sortByField(), so the spelling has to match what the list keeps.
std::optional<QString> DocumentListCommands::sortKeyOf(Command command)
{
    switch (command) {
    case Command::SortByDate:
        return QStringLiteral("date");
    case Command::SortByPaymentDate:
        return QStringLiteral("paymentDate");
    case Command::SortByGross:
        return QStringLiteral("gross");
    case Command::SortByCurrency:
        return QStringLiteral("currencyCode");
    case Command::SortByProvider:
        return QStringLiteral("mxContact.title");
    case Command::SortByCategory:
        return QStringLiteral("mxCategory.title");
    case Command::SortByUpdated:
        return QStringLiteral("dateUpdated");
    default:
        return std::nullopt;
    }
}

int DocumentListCommands::contextMenuRow()
{
    return g_contextMenuRow;
}

void DocumentListCommands::setContextMenuRow(int row)
{
    g_contextMenuRow = row;
}

// The switch names the commands that neither sortKeyOf() nor printModeOf() knows. validate() falls
// back on this answer for commands without a rule of their own, so a command added here alone is
// enabled at all times.
bool DocumentListCommands::answers(Command command) const
{
    switch (command) {
    case Command::Copy:
    case Command::NewEntry:
    case Command::DuplicateEntry:
    case Command::Export:
    case Command::Report:
    case Command::Confirm:
    case Command::ConfirmAndPaid:
    case Command::Unconfirm:
    case Command::Flag:
    case Command::MenuCredit:
    case Command::MenuDebit:
    case Command::MenuDocument:
    case Command::MenuPaid:
    case Command::MenuPaidToday:
    case Command::Trash:
    case Command::TrashRestore:
    case Command::TrashDeletePermanently:
    case Command::MoveUp:
    case Command::MoveDown:
    case Command::ShowDashboard:
    case Command::SortAscending:
    case Command::SortDescending:
    case Command::MergeDocuments:
    case Command::ForceOCR:
    case Command::RecognizeContents:
    case Command::Share:
    case Command::MenuOpenFiles:
    case Command::MenuOpenOriginalFiles:
    case Command::MenuOpenOriginalSourceFiles:
    case Command::MenuShowOriginalSourceFiles:
    case Command::MenuSaveFiles:
    case Command::MenuSaveOriginalFiles:
        return true;
    default:
        return sortKeyOf(command) || printModeOf(command);
    }
}

// Writes state.enabled for every command and state.checked for the sort commands alone. The rules
// built on `some` ask for one fitting document, so a mixed selection leaves the command enabled
// and the action has to sort out the others, as reprocessSelection() does with its own filter.
void DocumentListCommands::validate(Command command, CommandState &state) const
{
    MVDocumentArrayController *array = m_list.arrayController();
    const QList<DocumentSchema *> selected = m_list.selectedDocs();
    const std::shared_ptr<Library> owner = m_list.library();
    SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    const bool showPayment = settings && settings->sShowPayment();
    // False for an empty selection, which is what disables these commands when nothing is
    // selected.
    auto some = [&selected](const std::function<bool(const DocumentSchema &)> &test) {
        return std::any_of(selected.begin(), selected.end(), [&test](DocumentSchema *d) { return test(*d); });
    };
    auto hasAsset = [](const DocumentSchema &d) { return !d.asset().value_or(QString()).isEmpty(); };
    bool enabled = false;
    switch (command) {
    case Command::Copy:
    case Command::DuplicateEntry:
    case Command::Flag:
        enabled = !selected.isEmpty();
        break;
    case Command::Confirm:
        enabled = some([](const DocumentSchema &d) { return !d.confirmed(); });
        break;
    case Command::ConfirmAndPaid:
        // One document must meet both conditions: an unconfirmed document that is no receipt next
        // to a confirmed receipt does not enable the command.
        enabled = showPayment && some([](const DocumentSchema &d) { return !d.confirmed() && mxReadIsReceipt(d); });
        break;
    case Command::Unconfirm:
        // Locked documents do not count here, in step with doUnconfirm(), which asks for them to
        // be skipped.
        enabled = some([](const DocumentSchema &d) { return d.confirmed() && !isLocked(d); });
        break;
    case Command::MenuPaid:
    case Command::MenuPaidToday:
        // A document that already has a payment date does not count, whichever of the two paid
        // commands is meant.
        enabled = some([](const DocumentSchema &d) { return !d.paymentDate() && mxReadIsReceipt(d); });
        break;
    case Command::MenuCredit:
    case Command::MenuDebit:
    case Command::MenuDocument:
    case Command::Trash:
        enabled = some([](const DocumentSchema &d) { return !isLocked(d); });
        break;
    case Command::NewEntry:
        enabled = array && array->canAdd();
        break;
    case Command::ForceOCR:
    case Command::RecognizeContents:
        enabled = some([&hasAsset](const DocumentSchema &d) { return !isLocked(d) && hasAsset(d); });
        break;
    case Command::MergeDocuments:
        // Depends on the context menu's row as well as on the selection, so the same selection can
        // give different answers.
        enabled = canMergeDocuments();
        break;
    case Command::MenuOpenFiles:
    case Command::MenuSaveFiles:
        enabled = some(hasAsset);
        break;
    case Command::MenuOpenOriginalFiles:
    case Command::MenuSaveOriginalFiles:
        enabled = some([](const DocumentSchema &d) { return DocumentFileActions::hasStoredOriginal(d); });
        break;
    case Command::MenuOpenOriginalSourceFiles:
        enabled = some([](const DocumentSchema &d) { return DocumentFileActions::sourceUrl(d).has_value(); });
        break;
    case Command::MenuShowOriginalSourceFiles:
        enabled = some([](const DocumentSchema &d) {
            const std::optional<QUrl> url = DocumentFileActions::sourceUrl(d);
            return url && url->scheme() == u"file";
        });
        break;
    case Command::SortAscending:
    case Command::SortDescending:
        enabled = true;
        // Comparing two booleans ticks exactly one of the pair. While the order is ascending,
        // SortAscending gives true == true and is ticked, and SortDescending gives false == true
        // and is not.
        state.checked = (command == Command::SortAscending) == m_list.sortAscending();
        break;
    default:
        if (const std::optional<QString> key = sortKeyOf(command)) {
            enabled = true;
            state.checked = *key == m_list.sortByField();
        } else {
            enabled = answers(command); // export, report, trash restore and delete, moving, dashboard, print
        }
        break;
    }
    state.enabled = enabled;
}

// Does not ask validate() first, so the actions themselves must cope with an empty selection,
// locked documents or a missing library. A command unknown to the switch, to sortKeyOf() and to
// printModeOf() does nothing.
void DocumentListCommands::perform(Command command, const QVariant &argument)
{
    MVDocumentArrayController *array = m_list.arrayController();
    switch (command) {
    case Command::NewEntry:
        doNewEntry();
        break;
    case Command::DuplicateEntry:
        doDuplicateEntry();
        break;
    case Command::Export:
    case Command::Report:
        doExportOrReport(command, argument);
        break;
    case Command::Confirm: {
        const std::shared_ptr<Library> owner = m_list.library();
        SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
        // Holding Alt turns a plain confirm into confirm and paid, but just where the library's
        // settings show payments; elsewhere the key has no effect.
        confirmSelectedDocuments(settings && settings->sShowPayment() && (m_modifiers() & Qt::AltModifier));
        break;
    }
    case Command::ConfirmAndPaid:
        confirmSelectedDocuments(true);
        break;
    case Command::Unconfirm:
        doUnconfirm();
        break;
    case Command::Flag:
        doFlag();
        break;
    case Command::MenuCredit:
    case Command::MenuDebit:
    case Command::MenuDocument:
        doMenuKind(command);
        break;
    case Command::MenuPaid:
    case Command::MenuPaidToday:
        doMenuPaid(command == Command::MenuPaidToday);
        break;
    case Command::Trash:
        doTrash();
        break;
    case Command::ForceOCR:
        // The flags are forceOCR and applyValues: this command forces the OCR and applies no
        // values, RecognizeContents does the reverse.
        reprocessSelection(true, false);
        break;
    case Command::RecognizeContents:
        reprocessSelection(false, true);
        break;
    case Command::TrashRestore:
        doTrashRestore();
        break;
    case Command::TrashDeletePermanently:
        doTrashDeletePermanently();
        break;
    case Command::Copy:
        copySelection();
        break;
    case Command::MoveUp:
        if (MVTableView *table = m_list.tableView())
            table->doMoveUp();
        break;
    case Command::MoveDown:
        if (MVTableView *table = m_list.tableView())
            table->doMoveDown();
        break;
    case Command::ShowDashboard:
        // Clearing the selection is all this command does here.
        if (array)
            array->clearSelection();
        break;
    case Command::SortAscending:
        m_list.setSortAscending(true);
        break;
    case Command::SortDescending:
        m_list.setSortAscending(false);
        break;
    case Command::MergeDocuments:
        doMergeDocuments();
        break;
    case Command::Share:
        // An argument that holds no widget gives null, and doShare() then places the menu at the
        // table.
        doShare(argument.value<QWidget *>());
        break;
    case Command::MenuOpenFiles:
    case Command::MenuOpenOriginalFiles:
        // The DocumentFiles object is a temporary that lives until openFiles() returns; the copies
        // are made and handed to the desktop within that call.
        if (const std::shared_ptr<Library> owner = m_list.library())
            DocumentFileActions::openFiles(DocumentFiles(owner->assetStore()), m_list.selectedDocs(),
                                           command == Command::MenuOpenOriginalFiles);
        break;
    case Command::MenuOpenOriginalSourceFiles:
        DocumentFileActions::openSources(m_list.selectedDocs());
        break;
    case Command::MenuShowOriginalSourceFiles:
        DocumentFileActions::showSources(m_list.selectedDocs());
        break;
    case Command::MenuSaveFiles:
    case Command::MenuSaveOriginalFiles:
        saveSelectedFiles(command == Command::MenuSaveOriginalFiles);
        break;
    default:
        if (const std::optional<QString> key = sortKeyOf(command))
            m_list.setSortByField(*key);
        else if (const std::optional<PrintMode> mode = printModeOf(command))
            printDocuments(mode->formatted, mode->duplex);
        break;
    }
}

// Finds the items by object name, read as a selector. An item whose name is no command equals none
// of those tested and keeps its visibility.
void DocumentListCommands::updateMenuVisibility(QMenu *menu) const
{
    if (!menu)
        return;
    const QList<DocumentSchema *> selected = m_list.selectedDocs();
    const std::shared_ptr<Library> owner = m_list.library();
    SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    // all_of is true for an empty list, hence the test for a selection first. With one archived
    // and one other document selected, allArchived is false and someArchived true, so Trash,
    // restore and delete are all shown.
    const bool allArchived = !selected.isEmpty() && std::all_of(selected.begin(), selected.end(), [](DocumentSchema *d) {
        return d->archived().value_or(false);
    });
    const bool someArchived = std::any_of(selected.begin(), selected.end(),
                                          [](DocumentSchema *d) { return d->archived().value_or(false); });
    for (QAction *item : menu->actions()) {
        const std::optional<Command> command = commandFromSelector(item->objectName());
        if (command == Command::ConfirmAndPaid)
            item->setVisible(settings && settings->sShowPayment());
        else if (command == Command::MergeDocuments)
            item->setVisible(DocumentActions::mergeAllowed(settings));
        else if (command == Command::Trash)
            item->setVisible(!selected.isEmpty() && !allArchived);
        else if (command == Command::TrashRestore || command == Command::TrashDeletePermanently)
            item->setVisible(someArchived);
    }
}

// Called before confirming and trashing, so that text still being typed reaches its document
// before the action works on it. Without a loaded view or a window there is no edit to end.
void DocumentListCommands::commitEditing()
{
    QWidget *shown = m_list.viewIfLoaded();
    QWidget *window = shown ? shown->window() : nullptr;
    if (!window)
        return;
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus(); // a field commits its edit when it loses the focus
}

// Made anew for each command from the library the list has at that moment. It is empty without a
// library or its context, so callers have to test it before use.
std::optional<DocumentActions> DocumentListCommands::actions() const
{
    const std::shared_ptr<Library> owner = m_list.library();
    if (!owner || !owner->moc())
        return std::nullopt;
    return DocumentActions(*owner->moc(), owner, m_now);
}

void DocumentListCommands::rearrange()
{
    if (MVDocumentArrayController *array = m_list.arrayController())
        array->rearrangeObjects();
}

// Rearranges after saving, and also when there is no library to save.
void DocumentListCommands::save()
{
    const std::shared_ptr<Library> owner = m_list.library();
    if (owner && owner->moc())
        mxSaveAndHandleError(*owner->moc());
    rearrange();
}

// Makes a document that takes on what the list is showing: the category, the contact or the tag of
// the open node. It then saves and asks for the new document to be selected through a notification
// that carries its uid.
void DocumentListCommands::doNewEntry()
{
    std::optional<DocumentActions> edit = actions();
    DocumentSchema *document = edit ? edit->newDocument(QStringLiteral("menu")) : nullptr;
    if (!document)
        return;
    const std::shared_ptr<MVTreeObject> node = m_list.representedNode();
    // A node without an editable title or without a uid has nothing to hand on, and the document
    // stays as it was made.
    if (node && node->editableTitle() && !node->uid().isEmpty()) {
        if (dynamic_cast<MVCategoryTreeObject *>(node.get())) {
            mxSetCategory(*document, node->uid());
        } else if (dynamic_cast<MVContactTreeObject *>(node.get())) {
            document->setContact(node->uid());
            // Asked after the contact is set, and used just when the document has no category yet,
            // so a category it already has is kept.
            const std::optional<QString> suggested = mxSuggestedCategoryUID(*document, node->uid());
            if (!document->category() && suggested)
                document->setCategory(suggested);
        } else if (dynamic_cast<MVTagTreeObject *>(node.get())) {
            // Either key is enough to set the last argument of mxSetTag().
            const Qt::KeyboardModifiers held = m_modifiers();
            mxSetTag(*document, node->uid(), (held & Qt::AltModifier) || (held & Qt::ShiftModifier));
        }
    }
    // Read before save(), so that nothing after saving and rearranging needs the document pointer.
    const QString uid = document->uid().value_or(QString());
    save();
    // Posted after save() has rearranged the list, so that the new document can already be listed
    // when its selection is asked for.
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                             {{QStringLiteral("uid"), uid}});
}

void DocumentListCommands::doDuplicateEntry()
{
    const QList<DocumentSchema *> selected = m_list.selectedDocs();
    std::optional<DocumentActions> edit = actions();
    if (selected.isEmpty() || !edit)
        return;
    const QStringList copies = edit->duplicate(selected);
    // Must come before the notification, so that the list has taken in the copies when one of them
    // is to be selected.
    rearrange();
    // Of several copies, the last one gets selected: after duplicating three documents, the uid of
    // the third copy is posted.
    if (!copies.isEmpty() && !copies.last().isEmpty())
        NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                                 {{QStringLiteral("uid"), copies.last()}});
}

// Exports or reports the listed records, and falls back on the library's own command when there
// are none. A blocked controller counts as having none. `argument` is used in the fallback alone.
void DocumentListCommands::doExportOrReport(Command command, const QVariant &argument)
{
    MVDocumentArrayController *array = m_list.arrayController();
    const std::shared_ptr<Library> owner = m_list.library();
    QList<DocumentSchema *> records;
    if (array && !array->isBlocked()) {
        // Brings the list up to date before its records are read, so that earlier edits are
        // reflected in what is exported.
        array->rearrangeObjects();
        records = array->activeRecords();
    }
    if (!records.isEmpty()) {
        QWidget *shown = m_list.viewIfLoaded();
        // With records at hand but no window or library, the command ends here; the fallback below
        // is for an empty list.
        if (!shown || !shown->window() || !owner)
            return;
        const std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(*owner);
        if (!modules)
            return;
        if (command == Command::Export) {
            if (LibraryExportModule *exporter = modules->exporter())
                exporter->showExportDialog(records);
        } else if (LibraryReportModule *report = modules->report()) {
            report->showReport(records);
        }
        return;
    }
    // Nothing listed: the library's own export or report.
    MVKelvaraWindowController *controller = m_list.windowController();
    // The window controller may be missing, and the object it gives may not take commands at all,
    // so both are checked before the command is passed on.
    auto *target = controller ? dynamic_cast<CommandTarget *>(controller->libraryCommandTarget()) : nullptr;
    if (target && target->answersCommand(command))
        target->performCommand(command, argument);
}

// Confirms the selected documents, then moves the selection to the next unconfirmed one. Edits in
// progress are committed first, the next row is looked for in the old order, and the list is
// rearranged last.
void DocumentListCommands::confirmSelectedDocuments(bool withPayment)
{
    MVDocumentArrayController *array = m_list.arrayController();
    const QList<DocumentSchema *> selected = m_list.selectedDocs();
    commitEditing();
    // The walk runs over the list as it stood when the user confirmed; the
    // list follows the changes afterwards, keeping the selection.
    std::optional<DocumentActions> edit = actions();
    if (edit)
        edit->confirm(selected, withPayment);
    const std::shared_ptr<Library> owner = m_list.library();
    // Without these there is no next document to look for, yet the list is still rearranged to
    // show what did change.
    if (selected.isEmpty() || !array || !edit || !owner) {
        rearrange();
        return;
    }
    const QList<ObjectID> selectedIDs = array->selectedObjectIDs();
    const QList<ObjectID> arranged = array->arrangedObjectIDs();
    // The search starts from the last selected row: with rows 1 and 2 selected in that order,
    // start is 2. With no selection, or a selected document that is not arranged, indexOf or the
    // fallback gives -1 and start becomes the row count, one past the end.
    qsizetype start = selectedIDs.isEmpty() ? -1 : arranged.indexOf(selectedIDs.last());
    if (start < 0)
        start = arranged.size();
    // Filled after confirm() has run, so the documents it confirmed already count as such. The
    // entries must stay in step with `arranged`, since the position found here is used as an index
    // there.
    std::vector<bool> confirmed;
    confirmed.reserve(size_t(arranged.size()));
    for (ObjectID id : arranged) {
        auto *document = record_cast<DocumentSchema>(owner->moc()->existingObject(id));
        // An id without a document counts as confirmed, so the selection does not move to a row
        // that has nothing to show.
        confirmed.push_back(!document || document->confirmed());
    }
    if (const std::optional<qsizetype> target = nextUnconfirmedPosition(confirmed, start)) {
        array->selectOnly(arranged[*target]);
        m_list.scrollToSelection();
    }
    array->rearrangeObjects();
}

void DocumentListCommands::doUnconfirm()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->unconfirm(m_list.selectedDocs(), DocumentActions::LockedDocuments::skipped);
    rearrange();
}

void DocumentListCommands::doFlag()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->toggleFlag(m_list.selectedDocs());
    rearrange();
}

void DocumentListCommands::doMenuKind(Command command)
{
    // Expense is what remains after the two tests, so a further kind command would need a test of
    // its own here to avoid becoming an expense.
    const DocumentActions::Kind kind = command == Command::MenuDocument ? DocumentActions::Kind::document
                                       : command == Command::MenuCredit ? DocumentActions::Kind::income
                                                                        : DocumentActions::Kind::expense;
    if (std::optional<DocumentActions> edit = actions())
        edit->setKind(m_list.selectedDocs(), kind);
    rearrange();
}

// The two commands differ just in the day they ask for: today's date, or the date of the document
// itself.
void DocumentListCommands::doMenuPaid(bool today)
{
    if (std::optional<DocumentActions> edit = actions())
        edit->markPaid(m_list.selectedDocs(),
                       today ? DocumentActions::PaidOn::today : DocumentActions::PaidOn::documentDate);
    rearrange();
}

// Moves the selection to a row that stays, then trashes the documents and stops their queued
// imports, then rearranges. The order matters: the next row can be worked out just while the
// trashed ones are still in the list.
void DocumentListCommands::doTrash()
{
    MVDocumentArrayController *array = m_list.arrayController();
    commitEditing();
    // Collected before the selection moves, because selectedDocs() afterwards gives the newly
    // selected document instead of the ones to trash.
    const QList<DocumentSchema *> toTrash = DocumentActions::trashable(m_list.selectedDocs());
    if (toTrash.isEmpty() || !array)
        return;
    QSet<ObjectID> trashed;
    for (DocumentSchema *document : toTrash)
        trashed.insert(document->objectID());
    const QList<ObjectID> arranged = array->arrangedObjectIDs();
    // The position refers to `arranged`, the order from before the change. If no row is left to go
    // to, the selection is not touched here.
    if (const std::optional<qsizetype> next = nextSelectionAfterTrash(arranged, trashed)) {
        array->selectOnly(arranged[*next]);
        m_list.scrollToSelection();
    }
    const std::shared_ptr<Library> owner = m_list.library();
    const std::shared_ptr<LibraryImportModule> imports = owner ? importModuleOf(*owner) : nullptr;
    std::vector<std::shared_ptr<MxAsyncOperation>> queued;
    // Taken once for all documents. Without an import module the list stays empty and stopImport
    // answers false for every uid.
    if (imports)
        queued = imports->importQueue().operations();
    // The first queued import of the document is cancelled.
    const auto stopImport = [&queued](const QString &uid) {
        for (const std::shared_ptr<MxAsyncOperation> &operation : queued) {
            auto import = std::dynamic_pointer_cast<MVImportOperation>(operation);
            if (import && import->objectUID && *import->objectUID == uid) {
                import->cancel();
                return true;
            }
        }
        return false;
    };
    if (std::optional<DocumentActions> edit = actions())
        edit->moveToTrash(toTrash, stopImport);
    rearrange();
}

void DocumentListCommands::doTrashRestore()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->putBack(m_list.selectedDocs());
    rearrange();
}

// Asks before deleting, unless the list has no window or is hidden, in which case the deletion
// runs at once. The alert does not block: this method returns while the question is still open.
void DocumentListCommands::doTrashDeletePermanently()
{
    const QList<DocumentSchema *> selected = m_list.selectedDocs();
    if (selected.isEmpty())
        return;
    // Fixed when the question is asked, so a selection changed in the meantime does not alter what
    // gets deleted, and a document that has gone leaves no dangling pointer.
    QStringList uids;
    for (DocumentSchema *document : selected)
        uids.append(document->uid().value_or(QString()));
    auto deleteThem = [this, uids] {
        // Fetched at the answer, not at the question: if the library is gone by then, nothing is
        // deleted.
        std::optional<DocumentActions> edit = actions();
        if (!edit)
            return;
        edit->deleteForGood(uids);
        rearrange();
    };
    QWidget *shown = m_list.viewIfLoaded();
    QWidget *window = shown ? shown->window() : nullptr;
    if (!window || !shown->isVisible()) {
        deleteThem();
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, lc(QStringLiteral("trash.alertTitle")),
                                  lc(QStringLiteral("trash.alertMessage")), QMessageBox::NoButton, window);
    alert->setText(lc(QStringLiteral("trash.alertTitle")));
    alert->setInformativeText(lc(QStringLiteral("trash.alertMessage")));
    alert->setObjectName(QStringLiteral("trashDeleteAlert"));
    QPushButton *ok = alert->addButton(lc(QStringLiteral("OK")), QMessageBox::AcceptRole);
    alert->addButton(lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    // Return therefore confirms the deletion.
    alert->setDefaultButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DocumentListCommands> self(this);
    connect(alert, &QMessageBox::buttonClicked, this, [self, ok, deleteThem](QAbstractButton *button) {
        // deleteThem uses this object directly, so the guard has to be tested before it is called.
        if (self && button == ok)
            deleteThem();
    });
    // Kept so that dismissDeleteAlert() can take the question away again.
    m_deleteAlert = alert;
    alert->open();
}

// Passes on the uids of those selected documents that are unlocked and have a file, the same test
// validate() uses. Of three documents, one locked and one without a file, a single uid goes to the
// import module. With none left, or without that module, nothing happens.
void DocumentListCommands::reprocessSelection(bool forceOCR, bool applyValues)
{
    QStringList uids;
    for (DocumentSchema *document : m_list.selectedDocs()) {
        if (!isLocked(*document) && !document->asset().value_or(QString()).isEmpty())
            uids.append(document->uid().value_or(QString()));
    }
    const std::shared_ptr<Library> owner = m_list.library();
    const std::shared_ptr<LibraryImportModule> imports = owner ? importModuleOf(*owner) : nullptr;
    if (uids.isEmpty() || !imports)
        return;
    imports->reprocessDocuments(uids, forceOCR, applyValues);
}

void DocumentListCommands::copySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Emptied before anything is checked, so a copy with no documents selected leaves the
    // clipboard empty rather than with its former contents.
    clipboard->clear();
    if (!m_list.arrayController())
        return;
    const QList<DocumentSchema *> documents = m_list.selectedDocs();
    if (documents.isEmpty())
        return;
    // The clipboard takes ownership of the data, so it must not be deleted here.
    if (DocumentsMimeData *data = fillPasteboard(documents, m_list.library()))
        clipboard->setMimeData(data);
}

DocumentSchema *DocumentListCommands::contextMenuDocument() const
{
    MVDocumentArrayController *array = m_list.arrayController();
    if (!array)
        return nullptr;
    const int row = contextMenuRow();
    // The upper bound matters because the row may have been stored before the list shrank: row 5
    // in a list of five documents gives null instead of reading past the end.
    return row >= 0 && row < array->arrangedCount() ? array->model()->documentAt(row) : nullptr;
}

// Merging needs the library's settings too; without a library they are passed as null.
bool DocumentListCommands::canMergeDocuments() const
{
    const std::shared_ptr<Library> owner = m_list.library();
    const SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    return DocumentActions::canMerge(settings, contextMenuDocument(), m_list.selectedDocs());
}

// Works out target and sources from the context menu's row and the selection, and asks before
// merging. Unlike deleting for good, it does nothing without a window to ask in.
void DocumentListCommands::doMergeDocuments()
{
    const std::optional<DocumentActions::MergePlan> plan =
        DocumentActions::mergePlan(contextMenuDocument(), m_list.selectedDocs());
    if (!plan)
        return;
    QWidget *shown = m_list.viewIfLoaded();
    QWidget *window = shown ? shown->window() : nullptr;
    if (!window)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, lc(QStringLiteral("merge.alertTitle")),
                                  lc(QStringLiteral("merge.alertTitle")), QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("mergeAlert"));
    alert->setInformativeText(lcc(QStringLiteral("merge.alertMessage"), {QVariant(int(plan->sourceCount))}));
    QPushButton *merge = alert->addButton(lc(QStringLiteral("merge.button")), QMessageBox::AcceptRole);
    alert->addButton(lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    alert->setDefaultButton(merge);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The documents are named by uid: the alert may outlive them.
    QPointer<DocumentListCommands> self(this);
    // The plan is copied into the connection, so a changed selection or context menu row does not
    // alter what the user agreed to.
    connect(alert, &QMessageBox::buttonClicked, this, [self, merge, plan = *plan](QAbstractButton *button) {
        if (self && button == merge)
            self->performMerge(plan.targetUid, plan.sourceUids);
    });
    alert->open();
}

// Looks the library up again, since time has passed since the question. The merge is put on the
// import queue as an operation and does not run within this call.
void DocumentListCommands::performMerge(const QString &targetUid, const QStringList &sourceUids)
{
    const std::shared_ptr<Library> owner = m_list.library();
    if (!owner || targetUid.isEmpty()) {
        log.warning(QStringLiteral("merge.noLibraryOrUID"));
        return;
    }
    const std::shared_ptr<LibraryImportModule> imports = importModuleOf(*owner);
    if (!imports)
        return;
    imports->importQueue().addOperation(makeMergeOperation(owner, targetUid, sourceUids));
}

// Prints the controller's active records. While the controller is blocked it is not rearranged,
// and the records are printed as they stand.
void DocumentListCommands::printDocuments(bool formatted, bool duplex)
{
    MVDocumentArrayController *array = m_list.arrayController();
    if (!array)
        return;
    if (!array->isBlocked())
        array->rearrangeObjects();
    const QList<DocumentSchema *> documents = array->activeRecords();
    QWidget *shown = m_list.viewIfLoaded();
    DocumentPrinting::printDocuments(m_list.library(), documents, shown ? shown->window() : nullptr, formatted, duplex);
}

void DocumentListCommands::saveSelectedFiles(bool originals)
{
    // Made at the first use and kept, because its destructor removes the panel: it has to live for
    // as long as the user takes to answer.
    if (!m_fileActions)
        m_fileActions = new DocumentFileActions(this);
    QWidget *shown = m_list.viewIfLoaded();
    m_fileActions->saveFiles(m_list.library(), m_list.selectedDocs(), shown ? shown->window() : nullptr, originals);
}

// The share menu's entries for the list's own export, report and print commands. They go through
// the list's performCommand(), not straight to perform().
QList<ShareService> DocumentListCommands::ownShareServices()
{
    QPointer<DocumentListCommands> self(this);
    // Each sends its command later, from the event loop, while the list lives.
    auto send = [self](Command command, bool withSender) {
        // Two steps: choosing the entry just starts a timer, and the command runs once control is
        // back in the event loop. The guard is tested there, as the list's commands may be
        // destroyed in between. withSender adds the list as the argument, which export and report
        // get and printing does not.
        return [self, command, withSender] {
            QTimer::singleShot(0, qApp, [self, command, withSender] {
                if (self)
                    self->m_list.performCommand(
                        command, withSender ? QVariant::fromValue<QObject *>(&self->m_list) : QVariant());
            });
        };
    };
    // The theme's printer icon if there is one, otherwise an image from DocumentShareMenu.
    const QIcon printer = QIcon::fromTheme(QStringLiteral("document-print"), DocumentShareMenu::image(QString()));
    return {
        {lc(QStringLiteral("Export...")), DocumentShareMenu::image(QStringLiteral("document.badge.arrow.up")),
         send(Command::Export, true)},
        {lc(QStringLiteral("Report...")), DocumentShareMenu::image(QStringLiteral("text.document")),
         send(Command::Report, true)},
        {lc(QStringLiteral("Print...")), printer, send(Command::PrintDocuments, false)},
        {lc(QStringLiteral("Print Formatted…")), printer, send(Command::PrintFormatted, false)},
    };
}

// Shares copies of the current files of the active records, never the originals. The copies are
// made before the menu appears, because the desktop's services are looked up from them.
void DocumentListCommands::doShare(QWidget *anchor)
{
    MVDocumentArrayController *array = m_list.arrayController();
    QList<DocumentSchema *> documents;
    if (array)
        documents = array->activeRecords();
    const std::shared_ptr<Library> owner = m_list.library();
    const QList<QUrl> files =
        owner ? DocumentFileActions::temporaryCopies(DocumentFiles(owner->assetStore()), documents, false) : QList<QUrl>();
    QWidget *shown = m_list.viewIfLoaded();
    // Reached without documents, without a library, or when no document yields a copy, so the
    // alert can also appear while documents are selected.
    if (files.isEmpty()) {
        auto *alert = new QMessageBox(QMessageBox::Information, lc(QStringLiteral("No documents to share")),
                                      lc(QStringLiteral("No documents to share")), QMessageBox::Ok,
                                      shown ? shown->window() : nullptr);
        alert->setObjectName(QStringLiteral("shareAlert"));
        alert->setInformativeText(lc(QStringLiteral("Please select documents to share.")));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal needs a window to block. Without a loaded view the alert has no parent, so
        // it blocks the whole application instead.
        alert->setWindowModality(shown ? Qt::WindowModal : Qt::ApplicationModal);
        alert->open();
        return;
    }
    DocumentShareMenu::show(
        DocumentShareMenu::services(ownShareServices(), DocumentShareMenu::desktopServices(files)),
        anchor ? anchor : m_list.tableView());
}

// Removes the open question with no button pressed, so the documents it asked about are not
// deleted.
void DocumentListCommands::dismissDeleteAlert()
{
    if (m_deleteAlert)
        m_deleteAlert->deleteLater();
}

} // namespace kelvara
