#include "gui/list/MVDocumentListViewController.h"

#include "gui/list/DocumentPanes.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/window/MVPlaceholderViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/documents/DocumentActions.h"
#include "core/documents/DocumentLock.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/importer/DocumentMerge.h"
#include "core/models/DocumentListModel.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "core/importer/MVImportOperation.h"
#include "core/documents/DocumentFiles.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/library/LibraryModules.h"
#include "core/library/LibraryWindows.h"
#include "core/library/MVImportSession.h"
#include "core/model/ContactAssignment.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/SearchNarrowing.h"
#include "core/navigation/DocumentListRules.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/list/DocumentFileActions.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/DocumentPrinting.h"
#include "gui/list/DocumentShareMenu.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVDocumentTableCellView.h"
#include "gui/list/MVFilterViewController.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVKelvaraWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvara {

namespace {

int g_contextMenuRow = -1;

// The items of the list's context menu, in order: command and title; an
// item without a command is a separator.
const QList<std::pair<std::optional<Command>, QString>> &contextMenuItems()
{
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

// The key a sort command sorts by.
std::optional<QString> sortKeyOf(Command command)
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

// What a print command prints: formatted, duplex.
struct PrintMode
{
    bool formatted = false;
    bool duplex = false;
};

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

MVDocumentListViewController::MVDocumentListViewController(DocumentListKind kind, QObject *parent)
    : DocumentListViewController(kind, parent)
{
}

MVDocumentListViewController::~MVDocumentListViewController()
{
    performDeinit();
}

int MVDocumentListViewController::contextMenuRow()
{
    return g_contextMenuRow;
}

void MVDocumentListViewController::setContextMenuRow(int row)
{
    g_contextMenuRow = row;
}

void MVDocumentListViewController::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    if (m_filterViewController)
        m_filterViewController->setClock(m_clock);
}

QDateTime MVDocumentListViewController::now() const
{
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
    m_filterViewController->setReferenceController(this);
    m_filterViewController->setClock(m_clock);
    layout->addWidget(m_filterViewController->view());

    auto *splitter = new QSplitter(Qt::Horizontal, view);
    splitter->setObjectName(QStringLiteral("listSplitter"));
    m_arrayController = new MVDocumentArrayController(this);
    const std::shared_ptr<Library> owner = library();
    m_arrayController->setup(owner ? owner->moc() : nullptr);

    m_tableView = new MVTableView(splitter);
    m_tableView->setObjectName(QStringLiteral("documentTable"));
    m_tableView->setAccessibleName(lc(QStringLiteral("Documents")));
    m_tableView->setModel(m_arrayController->model());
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
    splitter->addWidget(m_tableView);
    splitter->addWidget(m_destinationView);
    // The list keeps its width as the window grows; the pane takes the rest.
    m_tableView->setMinimumWidth(kListMinimumWidth);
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
        item->setObjectName(selectorOf(*command));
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
        setSortByField(field.typeId() == QMetaType::QString ? field.toString() : QStringLiteral("date"));
        setSortAscending(defaults.boolValue(QStringLiteral("sortAscending"), false));
        if (m_arrayController)
            m_arrayController->setSortDescriptors(sortDescriptors());
    }
    setupTableView();
}

void MVDocumentListViewController::setupTableView()
{
    if (!m_tableView) {
        log.warning(QStringLiteral("#setupTableView - tableView is nil"));
        return;
    }
    m_tableView->setDragEnabled(true);
    m_tableView->setDragDropMode(QAbstractItemView::DragOnly);
    m_tableView->setDefaultDropAction(Qt::LinkAction);
    if (m_arrayController) {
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
    QList<int> selected;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        selected.append(index.row());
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
        const QRect rect = m_tableView->visualRect(model->index(row, 0));
        const std::optional<DragWriterRow> writer =
            dragWriterForRow(row, model->rowCount(), selected, !rect.isEmpty() && rect.width() > 0 && rect.height() > 0);
        DocumentSchema *document = writer ? model->documentAt(row) : nullptr;
        if (!document)
            continue;
        writers.append({document, writer->allRows ? std::optional<QList<DocumentSchema *>>(documentsOf(*writer->allRows))
                                                  : std::nullopt});
    }
    // The drag begins: the files of up to 50 documents are copied out ahead.
    const std::shared_ptr<Library> owner = library();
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
    m_manager = std::make_unique<DocumentListDestinationManager>(m_destinationView, owner, m_arrayController);
    m_manager->setupManager();
    if (auto *detail = qobject_cast<MVPDFDetailViewController *>(m_manager->detailViewController())) {
        const QPointer<MVDocumentListViewController> self(this);
        detail->setSearchStringSource([self] { return self ? self->searchText() : QString(); });
    }
}

void MVDocumentListViewController::setupViewVisible()
{
    setupViewControllers();
    if (auto *window = qobject_cast<MVKelvaraWindow *>(view()->window()))
        window->addSupplementalTarget(this);
    addObservers();
}

void MVDocumentListViewController::cleanupViewVisible()
{
    n.removeObservers();
    disconnect(m_recordsConnection);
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
    QPointer<MVDocumentListViewController> self(this);
    const auto main = NotificationCenter::Delivery::Main;
    for (const QLatin1String name : {mx_shouldUpdateView, mx_shouldUpdateTree}) {
        n.addObserver(QString(name), main, [self](const Notification &) {
            if (self)
                self->updatePredicate();
        });
    }
    n.addObserver(QString(mx_didChangeSearchString), main, [self](const Notification &) {
        if (self)
            self->searchChanged();
    });
    // Every save, here or applied from another device, names its records:
    // the rows show what was saved (titles, new documents) without waiting
    // for a change that re-filters.
    if (const std::shared_ptr<Library> owner = library(); owner && owner->moc()) {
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
        if (self && self->m_manager && notification.sender == self->m_arrayController.data())
            self->m_manager->showSelectedViewController();
    });
    n.addObserver(QString(mx_shouldUpdateTableCell), main, [self](const Notification &notification) {
        if (!self || !self->m_arrayController)
            return;
        const QVariant uids = notification.userInfo.value(QStringLiteral("object"));
        self->m_arrayController->model()->refreshRows(uids.toStringList());
    });
}

// --- Sorting and filtering ---------------------------------------------------------------

void MVDocumentListViewController::setSortByField(const QString &field)
{
    if (field == m_sortByField)
        return;
    m_sortByField = field;
    UserDefaults::standard().setValue(QStringLiteral("sortByField"), field);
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

std::optional<QString> MVDocumentListViewController::sortKeyOfCommand(Command command)
{
    return sortKeyOf(command);
}

QList<SortDescriptor> MVDocumentListViewController::sortDescriptors()
{
    if (!m_cachedSortDescriptors)
        m_cachedSortDescriptors = listSortDescriptors(m_sortByField, m_sortAscending);
    return *m_cachedSortDescriptors;
}

Predicate MVDocumentListViewController::listPredicate()
{
    const std::shared_ptr<MVTreeObject> node = representedNode();
    std::optional<Predicate> filter = m_filterViewController ? m_filterViewController->predicate() : std::nullopt;
    const std::shared_ptr<Library> owner = library();
    if (const std::shared_ptr<LibraryWindows> windows = owner ? LibraryWindows::of(*owner) : nullptr)
        windows->state().currentFilterPredicate = filter;
    Context *moc = owner ? owner->moc().get() : nullptr;
    const QString text = searchText();
    Predicate predicate = kelvara::listPredicate(node.get(), text, filter, moc);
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
    view();
    if (!m_arrayController) {
        log.warning(QStringLiteral("representedObject.didSet: arrayController is nil"));
        return;
    }
    const std::shared_ptr<Library> owner = library();
    if (const std::shared_ptr<LibraryWindows> windows = owner ? LibraryWindows::of(*owner) : nullptr)
        windows->state().currentTreeObject = node;
    m_filterViewController->setRepresentedObject(nodeVariant(node));
    if (usesSortSettings())
        m_arrayController->setSortDescriptors(sortDescriptors());
    // The same sidebar entry again (the sidebar was rebuilt, e.g. "Recent
    // Imports" after an import moved its threshold) lists its documents anew
    // but keeps the search and the selection the user has in it.
    const bool sameEntry = m_listedNodeUid == node->uid();
    m_listedNodeUid = node->uid();
    const Qt::KeyboardModifiers held = modifiers();
    if (!sameEntry && !(held & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)))
        setSearchText(QString());
    if (!sameEntry)
        m_arrayController->clearSelection();
    m_arrayController->safeSetFilterPredicate(listPredicate());
    m_arrayController->safeFetch();
}

void MVDocumentListViewController::updatePredicate()
{
    if (viewState() == MxViewState::invalidated || !m_arrayController)
        return;
    m_arrayController->safeSetFilterPredicate(listPredicate());
    m_arrayController->rearrangeObjects();
}

void MVDocumentListViewController::searchChanged()
{
    if (viewState() == MxViewState::invalidated || !m_arrayController)
        return;
    const std::optional<Listed> before = m_listed;
    const Predicate predicate = listPredicate();
    if (!before || before->searchText == m_listed->searchText) {
        m_arrayController->safeSetFilterPredicate(predicate);
        m_arrayController->rearrangeObjects();
        return;
    }
    std::optional<Predicate> narrows;
    if (before->unsearched == m_listed->unsearched && searchNarrows(before->searchText, m_listed->searchText))
        narrows = before->predicate;
    m_arrayController->safeSetFilterPredicate(predicate);
    m_arrayController->rearrangeObjectsInBackground(std::move(narrows));
}

void MVDocumentListViewController::scheduleRefresh()
{
    // Once per burst of saves, after the save that announced it has ended.
    if (std::exchange(m_refreshQueued, true))
        return;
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
    for (const auto &controller : windows->windowControllers()) {
        if (auto *classic = dynamic_cast<MVKelvaraWindowController *>(controller.get()))
            return classic;
    }
    return nullptr;
}

QString MVDocumentListViewController::searchText() const
{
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
        m_arrayController->safeFetch();
        if (m_arrayController->model()->rowOfObject(document->objectID()) >= 0) {
            m_retriedUids.remove(uid);
            m_arrayController->selectOnly(document->objectID());
            showSelection();
            scrollToSelection();
            return;
        }
    }
    // Not listed: show every document and ask once more. A document that is
    // still not listed then (in the trash, or hidden by the filter bar) is
    // given up rather than asked for again and again.
    if (m_retriedUids.contains(uid)) {
        m_retriedUids.remove(uid);
        log.info(QStringLiteral("#search document %1 is not listed, not selected").arg(uid));
        return;
    }
    m_retriedUids.insert(uid);
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("all")}});
    QPointer<MVDocumentListViewController> self(this);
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
    if (sessionValue.metaType() != QMetaType::fromType<std::shared_ptr<MVImportSession>>()
        || uid.typeId() != QMetaType::QString)
        return;
    const auto session = sessionValue.value<std::shared_ptr<MVImportSession>>();
    if (!session || session->sourceID || !m_arrayController)
        return;
    const QList<DocumentSchema *> selected = m_arrayController->selectedObjects();
    if (!selected.isEmpty()) {
        const std::optional<qint64> group = selected.first()->importGroupDate();
        if (group && *group == mxDayNumber(session->date, Calendar::current()))
            return;
    }
    const std::shared_ptr<Library> owner = library();
    DocumentSchema *document = owner && owner->moc() ? DocumentSchema::mxGetRecord(owner->moc().get(), uid.toString())
                                                      : nullptr;
    if (!document)
        return;
    m_arrayController->safeFetch();
    m_arrayController->selectOnly(document->objectID());
    showSelection();
}

// --- Life cycle ------------------------------------------------------------------------

void MVDocumentListViewController::performDeinit()
{
    if (viewState() == MxViewState::invalidated)
        return;
    invalidate();
    log.debug(QStringLiteral("#deinit MVDocumentListViewController"));
    if (m_deleteAlert)
        m_deleteAlert->deleteLater();
    if (m_arrayController)
        m_arrayController->invalidate();
    if (m_filterViewController)
        m_filterViewController->setRepresentedObject(QVariant());
}

// --- Commands --------------------------------------------------------------------------

bool MVDocumentListViewController::answersCommand(Command command) const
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

bool MVDocumentListViewController::isCommandEnabled(Command command) const
{
    CommandState state;
    validateCommand(command, state);
    return state.enabled;
}

void MVDocumentListViewController::validateCommand(Command command, CommandState &state) const
{
    const QList<DocumentSchema *> selected = selectedDocs();
    const std::shared_ptr<Library> owner = library();
    SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    const bool showPayment = settings && settings->sShowPayment();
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
        enabled = showPayment && some([](const DocumentSchema &d) { return !d.confirmed() && mxReadIsReceipt(d); });
        break;
    case Command::Unconfirm:
        enabled = some([](const DocumentSchema &d) { return d.confirmed() && !isLocked(d); });
        break;
    case Command::MenuPaid:
    case Command::MenuPaidToday:
        enabled = some([](const DocumentSchema &d) { return !d.paymentDate() && mxReadIsReceipt(d); });
        break;
    case Command::MenuCredit:
    case Command::MenuDebit:
    case Command::MenuDocument:
    case Command::Trash:
        enabled = some([](const DocumentSchema &d) { return !isLocked(d); });
        break;
    case Command::NewEntry:
        enabled = m_arrayController && m_arrayController->canAdd();
        break;
    case Command::ForceOCR:
    case Command::RecognizeContents:
        enabled = some([&hasAsset](const DocumentSchema &d) { return !isLocked(d) && hasAsset(d); });
        break;
    case Command::MergeDocuments:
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
        state.checked = (command == Command::SortAscending) == m_sortAscending;
        break;
    default:
        if (const std::optional<QString> key = sortKeyOf(command)) {
            enabled = true;
            state.checked = *key == m_sortByField;
        } else {
            enabled = answersCommand(command); // export, report, trash restore and delete, moving, dashboard, print
        }
        break;
    }
    state.enabled = enabled;
}

void MVDocumentListViewController::performCommand(Command command, const QVariant &argument)
{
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
        const std::shared_ptr<Library> owner = library();
        SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
        confirmSelectedDocuments(settings && settings->sShowPayment() && (modifiers() & Qt::AltModifier));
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
        if (m_tableView)
            m_tableView->doMoveUp();
        break;
    case Command::MoveDown:
        if (m_tableView)
            m_tableView->doMoveDown();
        break;
    case Command::ShowDashboard:
        if (m_arrayController)
            m_arrayController->clearSelection();
        break;
    case Command::SortAscending:
        setSortAscending(true);
        break;
    case Command::SortDescending:
        setSortAscending(false);
        break;
    case Command::MergeDocuments:
        doMergeDocuments();
        break;
    case Command::Share:
        doShare(argument.value<QWidget *>());
        break;
    case Command::MenuOpenFiles:
    case Command::MenuOpenOriginalFiles:
        if (const std::shared_ptr<Library> owner = library())
            DocumentFileActions::openFiles(DocumentFiles(owner->assetStore()), selectedDocs(),
                                           command == Command::MenuOpenOriginalFiles);
        break;
    case Command::MenuOpenOriginalSourceFiles:
        DocumentFileActions::openSources(selectedDocs());
        break;
    case Command::MenuShowOriginalSourceFiles:
        DocumentFileActions::showSources(selectedDocs());
        break;
    case Command::MenuSaveFiles:
    case Command::MenuSaveOriginalFiles:
        saveSelectedFiles(command == Command::MenuSaveOriginalFiles);
        break;
    default:
        if (const std::optional<QString> key = sortKeyOf(command))
            setSortByField(*key);
        else if (const std::optional<PrintMode> mode = printModeOf(command))
            printDocuments(mode->formatted, mode->duplex);
        break;
    }
}

void MVDocumentListViewController::reprocessSelection(bool forceOCR, bool applyValues)
{
    QStringList uids;
    for (DocumentSchema *document : selectedDocs()) {
        if (!isLocked(*document) && !document->asset().value_or(QString()).isEmpty())
            uids.append(document->uid().value_or(QString()));
    }
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<LibraryImportModule> imports = owner ? importModuleOf(*owner) : nullptr;
    if (uids.isEmpty() || !imports)
        return;
    imports->reprocessDocuments(uids, forceOCR, applyValues);
}

void MVDocumentListViewController::commitEditing()
{
    QWidget *shown = viewIfLoaded();
    QWidget *window = shown ? shown->window() : nullptr;
    if (!window)
        return;
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus(); // a field commits its edit when it loses the focus
}

std::optional<DocumentActions> MVDocumentListViewController::actions() const
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || !owner->moc())
        return std::nullopt;
    return DocumentActions(*owner->moc(), owner, m_clock);
}

void MVDocumentListViewController::rearrange()
{
    if (m_arrayController)
        m_arrayController->rearrangeObjects();
}

void MVDocumentListViewController::save()
{
    const std::shared_ptr<Library> owner = library();
    if (owner && owner->moc())
        mxSaveAndHandleError(*owner->moc());
    rearrange();
}

void MVDocumentListViewController::doNewEntry()
{
    std::optional<DocumentActions> edit = actions();
    DocumentSchema *document = edit ? edit->newDocument(QStringLiteral("menu")) : nullptr;
    if (!document)
        return;
    const std::shared_ptr<MVTreeObject> node = representedNode();
    if (node && node->editableTitle() && !node->uid().isEmpty()) {
        if (dynamic_cast<MVCategoryTreeObject *>(node.get())) {
            mxSetCategory(*document, node->uid());
        } else if (dynamic_cast<MVContactTreeObject *>(node.get())) {
            document->setContact(node->uid());
            const std::optional<QString> suggested = mxSuggestedCategoryUID(*document, node->uid());
            if (!document->category() && suggested)
                document->setCategory(suggested);
        } else if (dynamic_cast<MVTagTreeObject *>(node.get())) {
            const Qt::KeyboardModifiers held = modifiers();
            mxSetTag(*document, node->uid(), (held & Qt::AltModifier) || (held & Qt::ShiftModifier));
        }
    }
    const QString uid = document->uid().value_or(QString());
    save();
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                             {{QStringLiteral("uid"), uid}});
}

void MVDocumentListViewController::doDuplicateEntry()
{
    const QList<DocumentSchema *> selected = selectedDocs();
    std::optional<DocumentActions> edit = actions();
    if (selected.isEmpty() || !edit)
        return;
    const QStringList copies = edit->duplicate(selected);
    rearrange();
    if (!copies.isEmpty() && !copies.last().isEmpty())
        NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), nullptr,
                                                 {{QStringLiteral("uid"), copies.last()}});
}

void MVDocumentListViewController::doExportOrReport(Command command, const QVariant &argument)
{
    const std::shared_ptr<Library> owner = library();
    QList<DocumentSchema *> records;
    if (m_arrayController && !m_arrayController->isBlocked()) {
        m_arrayController->rearrangeObjects();
        records = m_arrayController->activeRecords();
    }
    if (!records.isEmpty()) {
        QWidget *shown = viewIfLoaded();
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
    MVKelvaraWindowController *controller = windowController();
    auto *target = controller ? dynamic_cast<CommandTarget *>(controller->libraryCommandTarget()) : nullptr;
    if (target && target->answersCommand(command))
        target->performCommand(command, argument);
}

void MVDocumentListViewController::confirmSelectedDocuments(bool withPayment)
{
    const QList<DocumentSchema *> selected = selectedDocs();
    commitEditing();
    // The walk runs over the list as it stood when the user confirmed; the
    // list follows the changes afterwards, keeping the selection.
    std::optional<DocumentActions> edit = actions();
    if (edit)
        edit->confirm(selected, withPayment);
    const std::shared_ptr<Library> owner = library();
    if (selected.isEmpty() || !m_arrayController || !edit || !owner) {
        rearrange();
        return;
    }
    const QList<ObjectID> selectedIDs = m_arrayController->selectedObjectIDs();
    const QList<ObjectID> arranged = m_arrayController->arrangedObjectIDs();
    qsizetype start = selectedIDs.isEmpty() ? -1 : arranged.indexOf(selectedIDs.last());
    if (start < 0)
        start = arranged.size();
    std::vector<bool> confirmed;
    confirmed.reserve(size_t(arranged.size()));
    for (ObjectID id : arranged) {
        auto *document = record_cast<DocumentSchema>(owner->moc()->existingObject(id));
        confirmed.push_back(!document || document->confirmed());
    }
    if (const std::optional<qsizetype> target = nextUnconfirmedPosition(confirmed, start)) {
        m_arrayController->selectOnly(arranged[*target]);
        scrollToSelection();
    }
    m_arrayController->rearrangeObjects();
}

void MVDocumentListViewController::doUnconfirm()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->unconfirm(selectedDocs(), DocumentActions::LockedDocuments::skipped);
    rearrange();
}

void MVDocumentListViewController::doFlag()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->toggleFlag(selectedDocs());
    rearrange();
}

void MVDocumentListViewController::doMenuKind(Command command)
{
    const DocumentActions::Kind kind = command == Command::MenuDocument ? DocumentActions::Kind::document
                                       : command == Command::MenuCredit ? DocumentActions::Kind::income
                                                                        : DocumentActions::Kind::expense;
    if (std::optional<DocumentActions> edit = actions())
        edit->setKind(selectedDocs(), kind);
    rearrange();
}

void MVDocumentListViewController::doMenuPaid(bool today)
{
    if (std::optional<DocumentActions> edit = actions())
        edit->markPaid(selectedDocs(),
                       today ? DocumentActions::PaidOn::today : DocumentActions::PaidOn::documentDate);
    rearrange();
}

void MVDocumentListViewController::doTrash()
{
    commitEditing();
    const QList<DocumentSchema *> toTrash = DocumentActions::trashable(selectedDocs());
    if (toTrash.isEmpty() || !m_arrayController)
        return;
    QSet<ObjectID> trashed;
    for (DocumentSchema *document : toTrash)
        trashed.insert(document->objectID());
    const QList<ObjectID> arranged = m_arrayController->arrangedObjectIDs();
    if (const std::optional<qsizetype> next = nextSelectionAfterTrash(arranged, trashed)) {
        m_arrayController->selectOnly(arranged[*next]);
        scrollToSelection();
    }
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<LibraryImportModule> imports = owner ? importModuleOf(*owner) : nullptr;
    std::vector<std::shared_ptr<MxAsyncOperation>> queued;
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

void MVDocumentListViewController::doTrashRestore()
{
    if (std::optional<DocumentActions> edit = actions())
        edit->putBack(selectedDocs());
    rearrange();
}

void MVDocumentListViewController::doTrashDeletePermanently()
{
    const QList<DocumentSchema *> selected = selectedDocs();
    if (selected.isEmpty())
        return;
    QStringList uids;
    for (DocumentSchema *document : selected)
        uids.append(document->uid().value_or(QString()));
    auto deleteThem = [this, uids] {
        std::optional<DocumentActions> edit = actions();
        if (!edit)
            return;
        edit->deleteForGood(uids);
        rearrange();
    };
    QWidget *shown = viewIfLoaded();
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
    alert->setDefaultButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MVDocumentListViewController> self(this);
    connect(alert, &QMessageBox::buttonClicked, this, [self, ok, deleteThem](QAbstractButton *button) {
        if (self && button == ok)
            deleteThem();
    });
    m_deleteAlert = alert;
    alert->open();
}

void MVDocumentListViewController::copySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!m_arrayController)
        return;
    const QList<DocumentSchema *> documents = selectedDocs();
    if (documents.isEmpty())
        return;
    if (DocumentsMimeData *data = fillPasteboard(documents, library()))
        clipboard->setMimeData(data);
}

void MVDocumentListViewController::handleDoubleClick(const QModelIndex &index)
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || !m_arrayController || !index.isValid())
        return;
    if (DocumentSchema *document = m_arrayController->model()->documentAt(index.row()))
        DocumentFiles(owner->assetStore()).open(*document);
}

// --- Context menu ----------------------------------------------------------------------

QMenu *MVDocumentListViewController::menuForView(QWidget *view, QContextMenuEvent *event)
{
    auto *table = qobject_cast<MVTableView *>(view);
    if (!table || !event)
        return nullptr;
    const QPoint point = table->viewport()->mapFrom(table, event->pos());
    const int row = table->rowAt(point.y());
    setContextMenuRow(row);
    if (row >= 0 && m_arrayController) {
        const ObjectID id = m_arrayController->model()->objectIDAt(row);
        if (!m_arrayController->selectedObjectIDs().contains(id))
            m_arrayController->selectOnly(id);
    }
    commitEditing();
    for (QAction *item : m_contextMenu->actions()) {
        if (const std::optional<Command> command = commandFromSelector(item->objectName()))
            item->setEnabled(isCommandEnabled(*command));
    }
    return m_contextMenu;
}

void MVDocumentListViewController::updateMenuVisibility(QMenu *menu)
{
    if (!menu)
        return;
    const QList<DocumentSchema *> selected = selectedDocs();
    const std::shared_ptr<Library> owner = library();
    SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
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
            item->setVisible(!(settings && settings->sRevisionSafetyMode() == 1));
        else if (command == Command::Trash)
            item->setVisible(!selected.isEmpty() && !allArchived);
        else if (command == Command::TrashRestore || command == Command::TrashDeletePermanently)
            item->setVisible(someArchived);
    }
}

DocumentSchema *MVDocumentListViewController::contextMenuDocument() const
{
    if (!m_arrayController)
        return nullptr;
    const int row = contextMenuRow();
    return row >= 0 && row < m_arrayController->arrangedCount() ? m_arrayController->model()->documentAt(row) : nullptr;
}

bool MVDocumentListViewController::canMergeDocuments() const
{
    const std::shared_ptr<Library> owner = library();
    const SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    return DocumentActions::canMerge(settings, contextMenuDocument(), selectedDocs());
}

// --- Merge, print, recognition, files, share ------------------------------------------

void MVDocumentListViewController::doMergeDocuments()
{
    const std::optional<DocumentActions::MergePlan> plan =
        DocumentActions::mergePlan(contextMenuDocument(), selectedDocs());
    if (!plan)
        return;
    QWidget *shown = viewIfLoaded();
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
    QPointer<MVDocumentListViewController> self(this);
    connect(alert, &QMessageBox::buttonClicked, this, [self, merge, plan = *plan](QAbstractButton *button) {
        if (self && button == merge)
            self->performMerge(plan.targetUid, plan.sourceUids);
    });
    m_mergeAlert = alert;
    alert->open();
}

void MVDocumentListViewController::performMerge(const QString &targetUid, const QStringList &sourceUids)
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || targetUid.isEmpty()) {
        log.warning(QStringLiteral("merge.noLibraryOrUID"));
        return;
    }
    const std::shared_ptr<LibraryImportModule> imports = importModuleOf(*owner);
    if (!imports)
        return;
    imports->importQueue().addOperation(makeMergeOperation(owner, targetUid, sourceUids));
}

void MVDocumentListViewController::printDocuments(bool formatted, bool duplex)
{
    if (!m_arrayController)
        return;
    if (!m_arrayController->isBlocked())
        m_arrayController->rearrangeObjects();
    const QList<DocumentSchema *> documents = m_arrayController->activeRecords();
    QWidget *shown = viewIfLoaded();
    DocumentPrinting::printDocuments(library(), documents, shown ? shown->window() : nullptr, formatted, duplex);
}

void MVDocumentListViewController::saveSelectedFiles(bool originals)
{
    if (!m_fileActions)
        m_fileActions = new DocumentFileActions(this);
    QWidget *shown = viewIfLoaded();
    m_fileActions->saveFiles(library(), selectedDocs(), shown ? shown->window() : nullptr, originals);
}

QList<ShareService> MVDocumentListViewController::ownShareServices()
{
    QPointer<MVDocumentListViewController> self(this);
    // Each sends its command later, from the event loop, while the list lives.
    auto send = [self](Command command, bool withSender) {
        return [self, command, withSender] {
            QTimer::singleShot(0, qApp, [self, command, withSender] {
                if (self)
                    self->performCommand(command,
                                         withSender ? QVariant::fromValue<QObject *>(self.data()) : QVariant());
            });
        };
    };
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

void MVDocumentListViewController::doShare(QWidget *anchor)
{
    QList<DocumentSchema *> documents;
    if (m_arrayController)
        documents = m_arrayController->activeRecords();
    const std::shared_ptr<Library> owner = library();
    const QList<QUrl> files =
        owner ? DocumentFileActions::temporaryCopies(DocumentFiles(owner->assetStore()), documents, false) : QList<QUrl>();
    QWidget *shown = viewIfLoaded();
    if (files.isEmpty()) {
        auto *alert = new QMessageBox(QMessageBox::Information, lc(QStringLiteral("No documents to share")),
                                      lc(QStringLiteral("No documents to share")), QMessageBox::Ok,
                                      shown ? shown->window() : nullptr);
        alert->setObjectName(QStringLiteral("shareAlert"));
        alert->setInformativeText(lc(QStringLiteral("Please select documents to share.")));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(shown ? Qt::WindowModal : Qt::ApplicationModal);
        m_shareAlert = alert;
        alert->open();
        return;
    }
    m_shareMenu = DocumentShareMenu::show(
        DocumentShareMenu::services(ownShareServices(), DocumentShareMenu::desktopServices(files)),
        anchor ? anchor : m_tableView.data());
}

MVFilterViewController *MVDocumentListViewController::filterViewController() const
{
    return m_filterViewController;
}

MVDocumentArrayController *MVDocumentListViewController::arrayController() const
{
    return m_arrayController;
}

DocumentFileActions *MVDocumentListViewController::fileActions() const
{
    return m_fileActions;
}

} // namespace kelvara
