/*
 * Puts a filter bar, a table of documents and a detail pane into one view and keeps them in step
 * with the sidebar entry, the search text and the library's saves. A new entry, text or filter
 * ends in listPredicate(), whose result goes to the array controller; that reads the rows and
 * announces the selection, and the announcement makes the destination manager switch the pane.
 * loadView() creates the table and the array controller, so it has to run before the setup
 * methods; setupViewVisible() and cleanupViewVisible() form a pair. Commands are passed on to
 * m_commands.
 */
#include "gui/list/MVDocumentListViewController.h"

#include "gui/list/DocumentListCommands.h"
#include "gui/list/DocumentPanes.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/window/MVPlaceholderViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/models/DocumentListModel.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "core/documents/DocumentFiles.h"
#include "core/library/Library.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/library/LibraryWindows.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/SearchNarrowing.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVDocumentTableCellView.h"
#include "gui/list/MVFilterViewController.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVKelvaraWindowController.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// The items of the list's context menu, in order: command and title; an
// item without a command is a separator.
const QList<std::pair<std::optional<Command>, QString>> &contextMenuItems()
{
    // Built on the first call and shared by all controllers. A new row here is enough to get a
    // menu item, since loadView() derives the item's object name and its handler from the command.
    static const QList<std::pair<std::optional<Command>, QString>> items{
        {Command::Confirm, QStringLiteral("Confirm")},
        {Command::ConfirmAndPaid, QStringLiteral("Confirm and Mark as Paid")},
        {Command::Unconfirm, QStringLiteral("Unconfirm")},
        {Command::Flag, QStringLiteral("Flag")},
        {std::nullopt, QString()},
        {Command::MenuCredit, QStringLiteral("Income")},
        {Command::MenuDebit, QStringLiteral("Expense")},
        {Command::MenuDocument, QStringLiteral("Document")},
        {Command::MenuPaid, QStringLiteral("Paid on Document Date")},
        {Command::MenuPaidToday, QStringLiteral("Paid Today")},
        {std::nullopt, QString()},
        {Command::NewEntry, QStringLiteral("New Entry")},
        {Command::DuplicateEntry, QStringLiteral("Duplicate")},
        {Command::Copy, QStringLiteral("Copy")},
        {Command::Export, QStringLiteral("Export…")},
        {Command::Report, QStringLiteral("Report…")},
        {Command::Print, QStringLiteral("Print…")},
        {Command::PrintFormatted, QStringLiteral("Print Formatted…")},
        {Command::Share, QStringLiteral("Share…")},
        {std::nullopt, QString()},
        {Command::MergeDocuments, QStringLiteral("Merge Documents…")},
        {Command::ForceOCR, QStringLiteral("Recognize Text Again")},
        {Command::RecognizeContents, QStringLiteral("Recognize Contents Again")},
        {std::nullopt, QString()},
        {Command::MenuOpenFiles, QStringLiteral("Open File")},
        {Command::MenuOpenOriginalFiles, QStringLiteral("Open Original File")},
        {Command::MenuOpenOriginalSourceFiles, QStringLiteral("Open Source")},
        {Command::MenuShowOriginalSourceFiles, QStringLiteral("Show Source in File Manager")},
        {Command::MenuSaveFiles, QStringLiteral("Save File…")},
        {Command::MenuSaveOriginalFiles, QStringLiteral("Save Original File…")},
        {std::nullopt, QString()},
        {Command::Trash, QStringLiteral("Move to Trash")},
        {Command::TrashRestore, QStringLiteral("Put Back")},
        {Command::TrashDeletePermanently, QStringLiteral("Delete Immediately…")},
    };
    return items;
}

} // namespace

// The commands get the clock and the modifier keys as functions, not values, so a clock set later
// with setClock() reaches them too.
MVDocumentListViewController::MVDocumentListViewController(DocumentListKind kind, QObject *parent)
    : DocumentListViewController(kind, parent)
    , m_commands(std::make_unique<DocumentListCommands>(
          *this, [this] { return now(); }, [this] { return modifiers(); }))
{
}

MVDocumentListViewController::~MVDocumentListViewController()
{
    // Does nothing when performDeinit() has already run, so an explicit call before destruction is
    // fine.
    performDeinit();
}

void MVDocumentListViewController::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    // Before loadView() there is no filter bar yet; it receives the stored clock when it is
    // created.
    if (m_filterViewController)
        m_filterViewController->setClock(m_clock);
}

QDateTime MVDocumentListViewController::now() const
{
    // Without a clock of its own the controller uses the system time, read anew at each call.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

Qt::KeyboardModifiers MVDocumentListViewController::modifiers() const
{
    return m_modifiers ? m_modifiers() : QGuiApplication::keyboardModifiers();
}

// --- View ------------------------------------------------------------------------------

QWidget *MVDocumentListViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("documentList"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_filterViewController = makeController<MVFilterViewController>(this);
    // Reference controller and clock are handed over before view() is asked for, so they are in
    // place if building the filter bar reads them.
    m_filterViewController->setReferenceController(this);
    m_filterViewController->setClock(m_clock);
    layout->addWidget(m_filterViewController->view());

    auto *splitter = new QSplitter(Qt::Horizontal, view);
    splitter->setObjectName(QStringLiteral("listSplitter"));
    // Created before the table, which takes both its model and its selection model from it.
    m_arrayController = new MVDocumentArrayController(this);
    const std::shared_ptr<Library> owner = library();
    // Without a library the context is null: setup() logs a warning and the array controller stays
    // blocked, so nothing is listed.
    m_arrayController->setup(owner ? owner->moc() : nullptr);

    m_tableView = new MVTableView(splitter);
    m_tableView->setObjectName(QStringLiteral("documentTable"));
    m_tableView->setAccessibleName(lc(QStringLiteral("Documents")));
    m_tableView->setModel(m_arrayController->model());
    // Has to follow setModel(), which installs a selection model of its own. With that one left in
    // place, clicks would not reach the array controller.
    m_tableView->setSelectionModel(m_arrayController->selectionModel());
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setMenuDelegate(this);
    m_tableView->verticalHeader()->hide();
    if (owner)
        m_arrayController->model()->setCurrencyCode(libraryCurrency(owner->moc().get()));
    configureTable(m_tableView);

    m_destinationView = new MxView(splitter);
    m_destinationView->setObjectName(QStringLiteral("destinationView"));
    m_destinationView->setKeepsReplacedControllers(true);
    // Fixes the order in the splitter, list at index 0 and pane at index 1; the stretch factors
    // and sizes below rely on it.
    splitter->addWidget(m_tableView);
    splitter->addWidget(m_destinationView);
    // The list keeps its width as the window grows; the pane takes the rest.
    m_tableView->setMinimumWidth(kListMinimumWidth);
    // Otherwise dragging the handle could collapse the list to nothing in spite of its minimum
    // width.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({listInitialWidth(), MVPDFDetailViewController::kViewerInitialWidth});
    layout->addWidget(splitter, 1);

    m_contextMenu = new QMenu(view);
    connect(m_contextMenu, &QMenu::hovered, m_contextMenu,
            [](QAction *item) { log.debug(QStringLiteral("Menu item active: ") + item->text()); });
    for (const auto &[command, title] : contextMenuItems()) {
        if (!command) {
            m_contextMenu->addSeparator();
            continue;
        }
        QAction *item = m_contextMenu->addAction(title);
        // The object name carries the command: menuForView() turns it back into a Command to
        // enable or disable the item, so the two have to match.
        item->setObjectName(selectorOf(*command));
        // Checked again when triggered, because the enabled state shown was worked out when the
        // menu opened and the selection may have changed since. The command is copied into the
        // closure.
        connect(item, &QAction::triggered, this, [this, command = *command] {
            if (isCommandEnabled(command))
                performCommand(command, {});
        });
    }
    m_tableView->setMenu(m_contextMenu);
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, &MVDocumentListViewController::handleDoubleClick);
    return view;
}

void MVDocumentListViewController::configureTable(MVTableView *table)
{
    m_cellView = new MVDocumentTableCellView(table);
    // The delegate asks for this context through a function instead of getting it once, since the
    // sidebar entry, the payment setting and the day can all change while the list is open. The
    // day comes from now(), so a clock given to setClock() governs it as well. Without a library
    // the payment part is off.
    m_cellView->setContextSource([this] {
        MVDocumentTableCellView::Context context;
        const std::shared_ptr<MVTreeObject> node = representedNode();
        context.nodeUid = node ? node->uid() : QString();
        const std::shared_ptr<Library> owner = library();
        SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
        context.showPayment = settings && settings->sShowPayment();
        context.today = now().date();
        return context;
    });
    table->setItemDelegateForColumn(0, m_cellView);
    // Only column 0 has the custom delegate. With the others hidden it is the last visible
    // section, so stretching that section makes it fill the width. The hidden columns still belong
    // to the selection, which spans whole rows.
    for (int column = 1; column < table->model()->columnCount(); ++column)
        table->setColumnHidden(column, true);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(MVDocumentTableCellView::kRowHeight);
    table->setShowGrid(false);
}

void MVDocumentListViewController::setupViewController()
{
    if (usesSortSettings()) {
        UserDefaults &defaults = UserDefaults::standard();
        const QVariant field = defaults.value(QStringLiteral("sortByField"));
        // A stored value that is missing or not a string falls back to "date".
        setSortByField(field.typeId() == QMetaType::QString ? field.toString() : QStringLiteral("date"));
        setSortAscending(defaults.boolValue(QStringLiteral("sortAscending"), false));
        // Both setters return early when the stored value equals the current one, so the
        // descriptors are handed over here in any case.
        if (m_arrayController)
            m_arrayController->setSortDescriptors(sortDescriptors());
    }
    setupTableView();
}

void MVDocumentListViewController::setupTableView()
{
    // The table exists only after loadView(); without it there is nothing to set up.
    if (!m_tableView) {
        log.warning(QStringLiteral("#setupTableView - tableView is nil"));
        return;
    }
    m_tableView->setDragEnabled(true);
    m_tableView->setDragDropMode(QAbstractItemView::DragOnly);
    m_tableView->setDefaultDropAction(Qt::LinkAction);
    if (m_arrayController) {
        // The model keeps this function and may call it later, so it holds a guarded pointer and
        // answers null once the controller is gone.
        const QPointer<MVDocumentListViewController> self(this);
        m_arrayController->model()->setDragDataSource([self](const QList<int> &rows) -> QMimeData * {
            return self ? self->dragData(rows) : nullptr;
        });
    }
    connect(m_tableView, &MVTableView::dragEnded, this, [](Qt::DropAction action) {
        log.debug(QStringLiteral("Drag ended with operation: ") + QString::number(int(action)));
    });
}

QMimeData *MVDocumentListViewController::dragData(const QList<int> &rows)
{
    if (!m_arrayController || !m_tableView)
        return nullptr;
    DocumentListModel *model = m_arrayController->model();
    // The selected rows can differ from the dragged ones, so dragWriterForRow() gets the selection
    // separately.
    QList<int> selected;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        selected.append(index.row());
    // Rows for which the model has no document are left out, so the result may be shorter than the
    // rows passed in.
    const auto documentsOf = [model](const QList<int> &of) {
        QList<DocumentSchema *> documents;
        for (const int row : of) {
            if (DocumentSchema *document = model->documentAt(row))
                documents.append(document);
        }
        return documents;
    };
    QList<DocumentWriterSpec> writers;
    for (const int row : rows) {
        // visualRect() is empty for a hidden row; the last argument below tells dragWriterForRow()
        // whether the row has a visible extent.
        const QRect rect = m_tableView->visualRect(model->index(row, 0));
        const std::optional<DragWriterRow> writer =
            dragWriterForRow(row, model->rowCount(), selected, !rect.isEmpty() && rect.width() > 0 && rect.height() > 0);
        DocumentSchema *document = writer ? model->documentAt(row) : nullptr;
        if (!document)
            continue;
        // A writer that stands for several rows carries the documents of all of them; for the
        // others the second part stays empty. A row without a writer or document was skipped
        // above.
        writers.append({document, writer->allRows ? std::optional<QList<DocumentSchema *>>(documentsOf(*writer->allRows))
                                                  : std::nullopt});
    }
    // The drag begins: the files of up to 50 documents are copied out ahead.
    const std::shared_ptr<Library> owner = library();
    // 50 rows are still copied ahead, 51 are not. The limit affects only this preparation: the
    // mime data below is built either way.
    if (rows.size() > 50) {
        log.info(QStringLiteral("Drag started with %1 items, skipping asset pre-cache").arg(rows.size()));
    } else if (owner) {
        const QList<DocumentSchema *> documents = documentsOf(rows);
        precacheAssets(documents, owner);
        log.debug(QStringLiteral("Drag started with %1 items").arg(documents.size()));
    }
    return documentsMimeData(writers, owner);
}

void MVDocumentListViewController::setupViewControllers()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner) {
        log.warning(QStringLiteral("Cannot setup view controllers without library"));
        return;
    }
    // Takes the destination view and the array controller that loadView() created, so the view has
    // to be loaded by now.
    m_manager = std::make_unique<DocumentListDestinationManager>(m_destinationView, owner, m_arrayController);
    m_manager->setupManager();
    if (auto *detail = qobject_cast<MVPDFDetailViewController *>(m_manager->detailViewController())) {
        const QPointer<MVDocumentListViewController> self(this);
        // The detail controller asks for the search text when it needs it, so there is no copy
        // here to keep up to date.
        detail->setSearchStringSource([self] { return self ? self->searchText() : QString(); });
    }
}

void MVDocumentListViewController::setupViewVisible()
{
    // The manager comes first, since the selection observer added at the end passes its
    // notifications on to it.
    setupViewControllers();
    if (auto *window = qobject_cast<MVKelvaraWindow *>(view()->window()))
        window->addSupplementalTarget(this);
    addObservers();
}

void MVDocumentListViewController::cleanupViewVisible()
{
    // Observers and the save connection go first, so that no notification reaches the manager
    // while it is being taken down.
    n.removeObservers();
    disconnect(m_recordsConnection);
    // A view that was not loaded is not created just to be cleaned up.
    if (QWidget *shown = viewIfLoaded()) {
        if (auto *window = qobject_cast<MVKelvaraWindow *>(shown->window()))
            window->removeSupplementalTarget(this);
    }
    if (m_manager)
        m_manager->cleanupManager();
    m_manager.reset();
}

void MVDocumentListViewController::addObservers()
{
    // The notification handlers hold a guarded pointer and do nothing once the controller is
    // deleted.
    QPointer<MVDocumentListViewController> self(this);
    const auto main = NotificationCenter::Delivery::Main;
    for (const QLatin1String name : {mx_shouldUpdateView, mx_shouldUpdateTree}) {
        n.addObserver(QString(name), main, [self](const Notification &) {
            if (self)
                self->updatePredicate();
        });
    }
    // Kept apart from the two names above because a changed search may be read in the background,
    // whereas updatePredicate() reads at once.
    n.addObserver(QString(mx_didChangeSearchString), main, [self](const Notification &) {
        if (self)
            self->searchChanged();
    });
    // Every save, here or applied from another device, names its records:
    // the rows show what was saved (titles, new documents) without waiting
    // for a change that re-filters.
    if (const std::shared_ptr<Library> owner = library(); owner && owner->moc()) {
        // Queued, so the handler runs from the event loop and not inside the save. The connection
        // is remembered because removeObservers() covers only the notifications;
        // cleanupViewVisible() cuts it separately.
        m_recordsConnection = connect(owner->moc().get(), &Context::recordsDidChange, this,
                                      [this](const ChangedUids &) { scheduleRefresh(); }, Qt::QueuedConnection);
    }
    n.addObserver(QString(mx_shouldSelectDocumentByUID), main, [self](const Notification &notification) {
        const QVariant uid = notification.userInfo.value(QStringLiteral("uid"));
        if (self && uid.typeId() == QMetaType::QString)
            self->selectDocument(uid.toString());
    });
    n.addObserver(QString(mx_didImportItem), main, [self](const Notification &notification) {
        if (self)
            self->handleImportedItem(notification);
    });
    n.addObserver(QString(mx_didUpdateDocumentsSelection), main, [self](const Notification &notification) {
        // Other lists post under the same name, so only the announcement of this list's own array
        // controller switches the pane.
        if (self && self->m_manager && notification.sender == self->m_arrayController.data())
            self->m_manager->showSelectedViewController();
    });
    n.addObserver(QString(mx_shouldUpdateTableCell), main, [self](const Notification &notification) {
        if (!self || !self->m_arrayController)
            return;
        const QVariant uids = notification.userInfo.value(QStringLiteral("object"));
        // A single uid works as well as a list: toStringList() turns a string into a list of one,
        // and a missing value into an empty list.
        self->m_arrayController->model()->refreshRows(uids.toStringList());
    });
}

// --- Sorting and filtering ---------------------------------------------------------------

void MVDocumentListViewController::setSortByField(const QString &field)
{
    // An unchanged field costs neither a write to the defaults nor a new read of the list.
    if (field == m_sortByField)
        return;
    m_sortByField = field;
    UserDefaults::standard().setValue(QStringLiteral("sortByField"), field);
    // Dropped before sortDescriptors() is called below, which would otherwise return the
    // descriptors of the old field.
    m_cachedSortDescriptors.reset();
    if (m_arrayController) {
        m_arrayController->setSortDescriptors(sortDescriptors());
        m_arrayController->rearrangeObjects();
    }
}

void MVDocumentListViewController::setSortAscending(bool ascending)
{
    if (ascending == m_sortAscending)
        return;
    m_sortAscending = ascending;
    UserDefaults::standard().setValue(QStringLiteral("sortAscending"), ascending);
    m_cachedSortDescriptors.reset();
    if (m_arrayController) {
        m_arrayController->setSortDescriptors(sortDescriptors());
        m_arrayController->rearrangeObjects();
    }
}

QList<SortDescriptor> MVDocumentListViewController::sortDescriptors()
{
    // Built on first use and kept until the field or the direction changes, since both setters
    // reset it.
    if (!m_cachedSortDescriptors)
        m_cachedSortDescriptors = listSortDescriptors(m_sortByField, m_sortAscending);
    return *m_cachedSortDescriptors;
}

Predicate MVDocumentListViewController::listPredicate()
{
    const std::shared_ptr<MVTreeObject> node = representedNode();
    std::optional<Predicate> filter = m_filterViewController ? m_filterViewController->predicate() : std::nullopt;
    const std::shared_ptr<Library> owner = library();
    // The window state gets the filter bar's predicate alone, without the search text or the
    // sidebar entry.
    if (const std::shared_ptr<LibraryWindows> windows = owner ? LibraryWindows::of(*owner) : nullptr)
        windows->state().currentFilterPredicate = filter;
    Context *moc = owner ? owner->moc().get() : nullptr;
    const QString text = searchText();
    Predicate predicate = kelvara::listPredicate(node.get(), text, filter, moc);
    // Remembers what is listed in three parts: the search text, the predicate of entry and filter
    // without the search, and the full predicate. searchChanged() compares them with the next
    // ones. Every call overwrites them, so whoever needs the old values has to copy them first.
    m_listed = Listed{text, kelvara::listPredicate(node.get(), QString(), filter, moc), predicate};
    return predicate;
}

void MVDocumentListViewController::addRepresentedObjectObservers()
{
    const std::shared_ptr<MVTreeObject> node = representedNode();
    if (!node)
        return;
    if (viewState() == MxViewState::invalidated) {
        log.warning(QStringLiteral("representedObject.didSet called after invalidate"));
        return;
    }
    // Called for its effect: it makes sure loadView() has run, which creates the array controller
    // and the filter bar used below.
    view();
    if (!m_arrayController) {
        log.warning(QStringLiteral("representedObject.didSet: arrayController is nil"));
        return;
    }
    const std::shared_ptr<Library> owner = library();
    if (const std::shared_ptr<LibraryWindows> windows = owner ? LibraryWindows::of(*owner) : nullptr)
        windows->state().currentTreeObject = node;
    // The filter bar learns of the new entry before listPredicate() asks it for its predicate.
    m_filterViewController->setRepresentedObject(nodeVariant(node));
    if (usesSortSettings())
        m_arrayController->setSortDescriptors(sortDescriptors());
    // The same sidebar entry again (the sidebar was rebuilt, e.g. "Recent
    // Imports" after an import moved its threshold) lists its documents anew
    // but keeps the search and the selection the user has in it.
    const bool sameEntry = m_listedNodeUid == node->uid();
    m_listedNodeUid = node->uid();
    const Qt::KeyboardModifiers held = modifiers();
    // Holding Alt, Control or Shift while changing to another entry keeps the search text. It is
    // emptied before listPredicate() reads it, so the new entry is not filtered by the old search.
    if (!sameEntry && !(held & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)))
        setSearchText(QString());
    // Without this the fetch below would carry the selection over: keepingSelection() selects
    // again each document that the new entry lists too.
    if (!sameEntry)
        m_arrayController->clearSelection();
    m_arrayController->safeSetFilterPredicate(listPredicate());
    m_arrayController->safeFetch();
}

void MVDocumentListViewController::updatePredicate()
{
    if (viewState() == MxViewState::invalidated || !m_arrayController)
        return;
    // The predicate is built anew each time, since the entry, the filter bar or the search may
    // have changed. If the read finds the same documents, the model keeps its rows and the
    // selection stays untouched.
    m_arrayController->safeSetFilterPredicate(listPredicate());
    m_arrayController->rearrangeObjects();
}

void MVDocumentListViewController::searchChanged()
{
    if (viewState() == MxViewState::invalidated || !m_arrayController)
        return;
    // Copied before listPredicate() replaces m_listed with the new state.
    const std::optional<Listed> before = m_listed;
    const Predicate predicate = listPredicate();
    // On the first listing, or when the text is the same as before, nothing is being typed and the
    // list is read at once.
    if (!before || before->searchText == m_listed->searchText) {
        m_arrayController->safeSetFilterPredicate(predicate);
        m_arrayController->rearrangeObjects();
        return;
    }
    std::optional<Predicate> narrows;
    // An earlier result helps only if entry and filter are unchanged and the new text narrows the
    // old one. When "inv" becomes "invo" and searchNarrows() agrees, the predicate for "inv" goes
    // along as the one that lists at least as much; otherwise narrows stays empty.
    if (before->unsearched == m_listed->unsearched && searchNarrows(before->searchText, m_listed->searchText))
        narrows = before->predicate;
    // Set first, because the background read takes the predicate stored in the array controller.
    m_arrayController->safeSetFilterPredicate(predicate);
    m_arrayController->rearrangeObjectsInBackground(std::move(narrows));
}

void MVDocumentListViewController::scheduleRefresh()
{
    // Once per burst of saves, after the save that announced it has ended.
    if (std::exchange(m_refreshQueued, true))
        return;
    // Ten saves before the event loop turns lead to one update. The flag is cleared before
    // updatePredicate(), so a save that arrives during the update queues another. With this as the
    // timer's context, nothing fires after the controller is deleted.
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        updatePredicate();
    });
}

MVKelvaraWindowController *MVDocumentListViewController::windowController() const
{
    const std::shared_ptr<Library> owner = library();
    if (!owner)
        return nullptr;
    const std::shared_ptr<LibraryWindows> windows = LibraryWindows::of(*owner);
    if (!windows)
        return nullptr;
    // A library can have controllers of other types; the first one of this type is taken.
    for (const auto &controller : windows->windowControllers()) {
        if (auto *classic = dynamic_cast<MVKelvaraWindowController *>(controller.get()))
            return classic;
    }
    return nullptr;
}

QString MVDocumentListViewController::searchText() const
{
    // The text lives in the window controller and is not stored here. Without a library or a
    // window it reads as empty, which means no search.
    MVKelvaraWindowController *controller = windowController();
    return controller ? controller->searchString() : QString();
}

void MVDocumentListViewController::setSearchText(const QString &text)
{
    if (MVKelvaraWindowController *controller = windowController())
        controller->setSearchString(text);
}

// --- Selection -------------------------------------------------------------------------

QList<DocumentSchema *> MVDocumentListViewController::selectedDocs() const
{
    return m_arrayController ? m_arrayController->selectedObjects() : QList<DocumentSchema *>();
}

std::optional<QString> MVDocumentListViewController::firstSelectedDocumentUID() const
{
    const QList<DocumentSchema *> selected = selectedDocs();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first()->uid();
}

void MVDocumentListViewController::scrollToSelection()
{
    if (!m_tableView || !m_arrayController)
        return;
    const QList<ObjectID> selected = m_arrayController->selectedObjectIDs();
    if (selected.isEmpty())
        return;
    // Selected ids are in list order, so this is the lowest selected row.
    const int row = m_arrayController->model()->rowOfObject(selected.last());
    if (row >= 0)
        m_tableView->scrollTo(m_arrayController->model()->index(row, 0));
}

void MVDocumentListViewController::showSelection()
{
    if (m_manager)
        m_manager->showSelectedViewController();
}

void MVDocumentListViewController::selectDocument(const QString &uid)
{
    const std::shared_ptr<Library> owner = library();
    Context *moc = owner ? owner->moc().get() : nullptr;
    DocumentSchema *document = moc ? DocumentSchema::mxGetRecord(moc, uid) : nullptr;
    if (!document)
        return;
    if (m_arrayController) {
        // Read again first, so that a document added since the last read can be found among the
        // rows.
        m_arrayController->safeFetch();
        if (m_arrayController->model()->rowOfObject(document->objectID()) >= 0) {
            m_retriedUids.remove(uid);
            m_arrayController->selectOnly(document->objectID());
            // Called explicitly because selecting a document that is already selected changes
            // nothing and so announces nothing, yet the pane should show it.
            showSelection();
            scrollToSelection();
            return;
        }
    }
    // Not listed: show every document and ask once more. A document that is
    // still not listed then (in the trash, or hidden by the filter bar) is
    // given up rather than asked for again and again.
    if (m_retriedUids.contains(uid)) {
        // Forgotten again, so a later request for the same uid gets its two tries anew: the first
        // inserts the uid and asks for every document, the second ends here.
        m_retriedUids.remove(uid);
        log.info(QStringLiteral("#search document %1 is not listed, not selected").arg(uid));
        return;
    }
    m_retriedUids.insert(uid);
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("all")}});
    QPointer<MVDocumentListViewController> self(this);
    // Waits for the next turn of the event loop, so the change of entry just posted can take
    // effect. The second try goes through the notification and not a direct call, so it arrives
    // only while this list is still observing.
    QTimer::singleShot(0, this, [self, uid] {
        if (self)
            NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                                     {{QStringLiteral("uid"), uid}});
    });
}

void MVDocumentListViewController::handleImportedItem(const Notification &notification)
{
    const QVariant sessionValue = notification.userInfo.value(QStringLiteral("session"));
    const QVariant uid = notification.userInfo.value(QStringLiteral("docUID"));
    // Both values must have exactly these types; a notification that lacks either one is ignored.
    if (sessionValue.metaType() != QMetaType::fromType<std::shared_ptr<MVImportSession>>()
        || uid.typeId() != QMetaType::QString)
        return;
    const auto session = sessionValue.value<std::shared_ptr<MVImportSession>>();
    // Sessions with a sourceID leave the selection alone.
    if (!session || session->sourceID || !m_arrayController)
        return;
    const QList<DocumentSchema *> selected = m_arrayController->selectedObjects();
    if (!selected.isEmpty()) {
        // Keeps the selection still during an import of several files: once the first selected
        // document's importGroupDate equals the day number of the session's date, the following
        // documents of that day return here and do not each take over the selection.
        const std::optional<qint64> group = selected.first()->importGroupDate();
        if (group && *group == mxDayNumber(session->date, Calendar::current()))
            return;
    }
    const std::shared_ptr<Library> owner = library();
    DocumentSchema *document = owner && owner->moc() ? DocumentSchema::mxGetRecord(owner->moc().get(), uid.toString())
                                                      : nullptr;
    if (!document)
        return;
    // selectOnly() finds only documents that have a row, so the new one has to be read into the
    // list first.
    m_arrayController->safeFetch();
    m_arrayController->selectOnly(document->objectID());
    showSelection();
}

// --- Life cycle ------------------------------------------------------------------------

void MVDocumentListViewController::performDeinit()
{
    // Lets the teardown run once, whether it is started explicitly or by the destructor.
    if (viewState() == MxViewState::invalidated)
        return;
    // Comes first, so that updatePredicate() and searchChanged(), which test the view state, do
    // nothing during the rest of the teardown.
    invalidate();
    log.debug(QStringLiteral("#deinit MVDocumentListViewController"));
    m_commands->dismissDeleteAlert();
    if (m_arrayController)
        m_arrayController->invalidate();
    // An empty value makes the filter bar let go of its sidebar entry.
    if (m_filterViewController)
        m_filterViewController->setRepresentedObject(QVariant());
}

// --- Commands --------------------------------------------------------------------------

bool MVDocumentListViewController::answersCommand(Command command) const
{
    return m_commands->answers(command);
}

void MVDocumentListViewController::validateCommand(Command command, CommandState &state) const
{
    m_commands->validate(command, state);
}

void MVDocumentListViewController::performCommand(Command command, const QVariant &argument)
{
    m_commands->perform(command, argument);
}

bool MVDocumentListViewController::isCommandEnabled(Command command) const
{
    // Uses the same validation as other askers of validateCommand(), so the context menu cannot
    // follow rules of its own.
    CommandState state;
    validateCommand(command, state);
    return state.enabled;
}

void MVDocumentListViewController::handleDoubleClick(const QModelIndex &index)
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || !m_arrayController || !index.isValid())
        return;
    // Opens the document of the clicked row only, however many are selected. A row without a
    // document does nothing.
    if (DocumentSchema *document = m_arrayController->model()->documentAt(index.row()))
        DocumentFiles(owner->assetStore()).open(*document);
}

// --- Context menu ----------------------------------------------------------------------

QMenu *MVDocumentListViewController::menuForView(QWidget *view, QContextMenuEvent *event)
{
    auto *table = qobject_cast<MVTableView *>(view);
    if (!table || !event)
        return nullptr;
    // The event position is relative to the table, while rowAt() expects viewport coordinates.
    // Below the last row it gives -1.
    const QPoint point = table->viewport()->mapFrom(table, event->pos());
    const int row = table->rowAt(point.y());
    // Recorded before the items are validated below, and also when it is -1, so that no row of an
    // earlier menu remains.
    DocumentListCommands::setContextMenuRow(row);
    if (row >= 0 && m_arrayController) {
        const ObjectID id = m_arrayController->model()->objectIDAt(row);
        // A click inside the selection keeps it: with rows 2 to 4 selected, row 3 opens the menu
        // for all three, while row 7 becomes the only selected one.
        if (!m_arrayController->selectedObjectIDs().contains(id))
            m_arrayController->selectOnly(id);
    }
    // Done before the loop, so the enabled states take account of whatever ending the edit
    // changes.
    m_commands->commitEditing();
    for (QAction *item : m_contextMenu->actions()) {
        // Separators have no command in their object name and are passed over.
        if (const std::optional<Command> command = commandFromSelector(item->objectName()))
            item->setEnabled(isCommandEnabled(*command));
    }
    return m_contextMenu;
}

void MVDocumentListViewController::updateMenuVisibility(QMenu *menu)
{
    m_commands->updateMenuVisibility(menu);
}

MVDocumentArrayController *MVDocumentListViewController::arrayController() const
{
    return m_arrayController;
}

} // namespace kelvara
