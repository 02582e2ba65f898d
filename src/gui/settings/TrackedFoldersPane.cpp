/*
 * Lets the user add, remove and open tracked folders through a table over TrackedFoldersModel.
 * While the pane is visible it observes the folder list notification and refetches the model on
 * each one; showing it refetches as well, which picks up what changed while it was hidden. Adding
 * goes from the folder dialog through addFolder() to the library's sources module, while removing
 * marks the records as deleted and saves them. The library is held weakly, so each action locks it
 * first and copes with its being gone.
 */
#include "gui/settings/TrackedFoldersPane.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/importer/folders/MVSources.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SourceSchema.h"
#include "gui/settings/TrackedFoldersModel.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kelvara {

// A null library gives the model no context, and the table stays empty.
TrackedFoldersPane::TrackedFoldersPane(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent)
    , m_library(library)
    , m_model(new TrackedFoldersModel(library ? library->moc() : nullptr, this))
    , m_table(new QTableView(this))
{
    // The help button and the double click both open their address through this function object,
    // so replacing it redirects both.
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected, and doRemoveSource() handles them together.
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(TrackedFoldersModel::titleColumn, QHeaderView::ResizeToContents);
    // The path takes the width left over by the two columns that fit their contents, which is why
    // stretching the last section is off.
    m_table->horizontalHeader()->setSectionResizeMode(TrackedFoldersModel::pathColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(TrackedFoldersModel::deleteAfterImportColumn,
                                                      QHeaderView::ResizeToContents);
    connect(m_table, &QTableView::doubleClicked, this, [this] { doDoubleClick(); });

    auto *add = new QPushButton(QStringLiteral("+"), this);
    add->setToolTip(lc(QStringLiteral("source.add")));
    add->setObjectName(QStringLiteral("addSource"));
    auto *remove = new QPushButton(QStringLiteral("\u2212"), this);
    remove->setToolTip(lc(QStringLiteral("source.remove")));
    remove->setObjectName(QStringLiteral("removeSource"));
    auto *help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("help"));
    connect(add, &QPushButton::clicked, this, &TrackedFoldersPane::doAddSource);
    connect(remove, &QPushButton::clicked, this, &TrackedFoldersPane::doRemoveSource);
    connect(help, &QPushButton::clicked, this, [this] { openURL(QUrl(observeHelpURL())); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
}

TrackedFoldersPane::~TrackedFoldersPane()
{
    // Needed besides hideEvent(): once this destructor has run, hiding the widget no longer
    // reaches this class's override. After an earlier hide the token is already empty.
    NotificationCenter::defaultCenter().removeObserver(m_folderUpdates);
}

void TrackedFoldersPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A second show event without a hide in between would otherwise overwrite the token and leave
    // the first observer registered for good.
    NotificationCenter::defaultCenter().removeObserver(m_folderUpdates);
    // The observer holds a guarded pointer, so a notification delivered after the pane is gone
    // finds null and does nothing.
    QPointer<TrackedFoldersPane> self(this);
    m_folderUpdates = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("mx_willUpdateWatchedFoldersList"), nullptr, NotificationCenter::Delivery::Main,
        [self](const Notification &) {
            if (self)
                self->m_model->refetch();
        });
    // Fetched after the observer is registered, so that no change falls between the two.
    m_model->refetch();
}

void TrackedFoldersPane::hideEvent(QHideEvent *event)
{
    NotificationCenter::defaultCenter().removeObserver(m_folderUpdates);
    // Clears the token, so that the next showEvent() or the destructor does not remove the same
    // observer again.
    m_folderUpdates = {};
    QWidget::hideEvent(event);
}

void TrackedFoldersPane::doAddSource()
{
    if (!window()) {
        log.warning(QStringLiteral("#source Cannot add source: no window available."));
        return;
    }
    auto *dialog = new QFileDialog(window());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // open() returns at once, so the dialog can't be a local object; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<TrackedFoldersPane> self(this);
    connect(dialog, &QFileDialog::urlSelected, this, [self](const QUrl &url) {
        if (self && url.isValid())
            self->addFolder(url);
    });
    dialog->open();
}

// Does nothing when the library is gone or has no sources module.
void TrackedFoldersPane::addFolder(const QUrl &folder)
{
    // The locked pointer keeps the library alive until the folder is added and the table
    // refetched.
    const std::shared_ptr<Library> library = m_library.lock();
    const std::shared_ptr<LibraryModuleRegistry> modules = library ? LibraryModuleRegistry::of(*library) : nullptr;
    if (!modules || !modules->sources())
        return;
    modules->sources()->addTrackedFolder(folder, true, QStringLiteral("settings"));
    m_model->refetch();
}

// Works in two passes: the selected rows are first turned into records, because row numbers lose
// their meaning once the selection is cleared and the model refetched. The records are marked as
// deleted, not erased, and drop out of the table because refetch() asks for active ones only.
void TrackedFoldersPane::doRemoveSource()
{
    QList<SourceSchema *> selected;
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows()) {
        if (SourceSchema *source = m_model->source(row.row()))
            selected.append(source);
    }
    if (selected.isEmpty())
        return;
    m_table->clearSelection();
    for (SourceSchema *source : selected)
        source->setMxIsDeleted(true);
    // The order matters: the marks are saved first, then the table is fetched again, and the file
    // observers are updated last, from the saved state.
    if (const std::shared_ptr<Library> library = m_library.lock()) {
        if (const std::shared_ptr<Context> moc = library->moc())
            mxSaveAndHandleError(*moc);
        m_model->refetch();
        const std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(*library);
        // updateFileObservers() is called on the concrete MVSources; with another kind of sources
        // module, or none, the step is skipped.
        if (auto *sources = modules ? dynamic_cast<MVSources *>(modules->sources()) : nullptr)
            sources->updateFileObservers();
    } else {
        // The model has its own hold on the context, so it can refetch even without the library.
        m_model->refetch();
    }
}

// Goes by the selection, not by the cell clicked: with several rows selected, only the first in
// the list opens. A record without a folder URL opens nothing.
void TrackedFoldersPane::doDoubleClick()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    SourceSchema *source = m_model->source(rows.first().row());
    if (!source)
        return;
    if (const std::optional<QUrl> url = sourceFolderURL(*source))
        openURL(*url);
}

} // namespace kelvara
