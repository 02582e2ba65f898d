/*
 * Changes contacts, categories, tags and settings for the sidebar's menus, and works out which
 * items a node's menu holds and their state. Renaming, toggling the archive flag and deleting go
 * through the store manager by performChange(); adding a record and archiving unused ones run on a
 * context and save it here. For the menus, lookUpRecord() and settingsSnapshot() copy plain values
 * out of the store, and menuItems() and validateItem() decide from such copies without touching a
 * context. A snapshot is not updated by later setting changes, so it must be taken anew before
 * items are validated.
 */
#include "core/navigation/SidebarActions.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/library/Library.h"
#include "core/model/BaseSchema.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/DuplicateMerging.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeObject.h"

#include <QSet>

namespace kelvara::SidebarActions {
namespace {

// A change through the store manager: nothing without one or once it is
// closed; its failures are logged by the manager.
template<typename F>
void performChange(MxCoreDataManager *core, F &&change)
{
    if (!core || core->isClosed())
        return;
    try {
        core->perform([&](Context &context) { change(context); });
    } catch (const std::exception &) {
        // Logged by the manager ("CoreData operation failed: ").
    }
}

// The documents' predicate for the record a contact or category node names.
Predicate usesRecord(const char *key, const QString &uid)
{
    // The key is spliced into the format text and must be an attribute name from the code, while
    // the uid is passed as an argument for "%@". Deleted and archived documents do not count as
    // use.
    const Result<Predicate> predicate = Predicate::fromFormat(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND %1 == %@").arg(QLatin1String(key)), {uid});
    return predicate.value();
}

// Archives the active records that no active document names under documentKey and returns their
// number; the caller saves. A contact whose only document is archived counts as unused. Runs one
// document fetch per record.
template<typename Record>
int archiveUnused(Context &moc, const char *documentKey)
{
    int archived = 0;
    for (Record *record : mxFetchRecords<Record>(moc, mxPredicateActive())) {
        const std::optional<QString> uid = record->uid();
        // Without a uid there is nothing to match documents against, so the record stays as it is.
        if (!uid)
            continue;
        if (mxFetchRecords<DocumentSchema>(moc, usesRecord(documentKey, *uid)).isEmpty()) {
            record->setMxIsArchived(true);
            ++archived;
        }
    }
    return archived;
}

// A document lists several tags, so the uids in use are gathered in one pass over the active
// documents and the tags then checked against that set, instead of one fetch per tag.
int archiveUnusedTags(Context &moc)
{
    QSet<QString> used;
    for (const DocumentSchema *document : mxFetchRecords<DocumentSchema>(moc, mxPredicateActive())) {
        for (const QString &uid : mxTagsUIDList(*document))
            used.insert(uid);
    }
    int archived = 0;
    for (TagSchema *tag : mxFetchRecords<TagSchema>(moc, mxPredicateActive())) {
        const std::optional<QString> uid = tag->uid();
        if (uid && !used.contains(*uid)) {
            tag->setMxIsArchived(true);
            ++archived;
        }
    }
    return archived;
}

// The settings record of a library with a context, or nothing.
SettingsSchema *librarySettings(Library &library)
{
    return library.moc() ? library.settingsShare() : nullptr;
}

// The local shared pointer keeps the context alive until the save returns. Without a context
// nothing happens.
void saveLibraryContext(Library &library)
{
    if (const std::shared_ptr<Context> moc = library.moc())
        mxSaveAndHandleError(*moc);
}

// The tag carries a number for commands that serve several items, such as the journal groupings;
// other items have none.
MenuItem item(const char *key, Command command, std::optional<int> tag = std::nullopt)
{
    return MenuItem{QString::fromLatin1(key), command, tag};
}

// A default-constructed MenuItem stands for the dividing line.
MenuItem separator() { return MenuItem{}; }

} // namespace

// Creates a record with an empty title and returns its uid, or nothing without a context or when
// creation yields no record. Creation, reading the uid and saving share one performAndWait()
// block, so the record pointer never leaves it.
std::optional<QString> addRecord(Context *moc, RecordKind kind)
{
    if (!moc)
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<QString> {
        const QString empty;
        const QString via = QStringLiteral("menu");
        BaseSchema *record = nullptr;
        switch (kind) {
        case RecordKind::contact:
            record = ContactSchema::mxCreateRecord(moc, std::nullopt, empty, via);
            break;
        case RecordKind::category:
            record = CategorySchema::mxCreateRecord(moc, std::nullopt, empty, via);
            break;
        case RecordKind::tag:
            record = TagSchema::mxCreateRecord(moc, std::nullopt, empty, via);
            break;
        }
        if (!record)
            return std::nullopt;
        const std::optional<QString> uid = record->uid();
        mxSaveAndHandleError(*moc);
        return uid;
    });
}

// Returns a uid only when the new title belongs to another record and this one was merged into it:
// the caller then has to follow the survivor. Nothing is returned for a plain rename, an unchanged
// title, a missing or deleted record, or no open store.
std::optional<QString> setRecordTitle(MxCoreDataManager *core, const QString &uid, const QString &title)
{
    std::optional<QString> survivor;
    performChange(core, [&](Context &context) {
        BaseSchema *record = BaseSchema::mxGetAnyRecord(&context, uid);
        if (!record || record->mxIsDeleted())
            return;
        const QString cleaned = mxCollapsingWhitespace(title);
        // Compared after cleaning, so an edit that cleaning undoes neither writes nor looks for
        // duplicates. A missing title equals an empty one.
        if (record->title().value_or(QString()) == cleaned)
            return;
        // The duplicate is looked for before the title is written, so a merged record never takes
        // the new title here.
        if (const BaseSchema *existing = mxFindDuplicateByTitle(*record, cleaned)) {
            mxMergeInto(*record, *existing);
            survivor = existing->uid();
        } else {
            record->setTitle(cleaned);
        }
    });
    return survivor;
}

// Flips the state stored at the time of the call, not the one a menu showed, so two calls cancel
// out.
void toggleArchived(MxCoreDataManager *core, const QString &uid)
{
    performChange(core, [&](Context &context) {
        BaseSchema *record = BaseSchema::mxGetAnyRecord(&context, uid);
        if (record && !record->mxIsDeleted())
            record->setMxIsArchived(!record->mxIsArchived());
    });
}

// Sets the deleted flag only; documents naming the record are not touched here.
void deleteRecord(MxCoreDataManager *core, const QString &uid)
{
    performChange(core, [&](Context &context) {
        BaseSchema *record = BaseSchema::mxGetAnyRecord(&context, uid);
        if (record && !record->mxIsDeleted())
            record->setMxIsDeleted(true);
    });
}

// Copies title and archive state so that callers hold no record outside the context. Archived
// records are found too, which menuItems() needs to offer "Unarchive"; a missing title comes back
// empty.
std::optional<RecordLookup> lookUpRecord(Context *moc, const QString &uid)
{
    if (!moc || uid.isEmpty())
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<RecordLookup> {
        const BaseSchema *record = BaseSchema::mxGetAnyRecord(moc, uid);
        if (!record || record->mxIsDeleted())
            return std::nullopt;
        return RecordLookup{record->title().value_or(QString()), record->mxIsArchived()};
    });
}

int archiveEmptyRecords(Context &moc, RecordKind kind)
{
    return moc.performAndWait([&] {
        int archived = 0;
        QString what;
        switch (kind) {
        case RecordKind::contact:
            archived = archiveUnused<ContactSchema>(moc, "contact");
            what = QStringLiteral(" empty contacts");
            break;
        case RecordKind::category:
            archived = archiveUnused<CategorySchema>(moc, "category");
            what = QStringLiteral(" empty categories");
            break;
        case RecordKind::tag:
            archived = archiveUnusedTags(moc);
            what = QStringLiteral(" empty tags");
            break;
        }
        // With nothing archived there is no log line and no save. Three unused tags log "Archived
        // 3 empty tags".
        if (archived > 0) {
            log.info(QStringLiteral("Archived %1").arg(archived) + what);
            mxSaveAndHandleError(moc);
        }
        return archived;
    });
}

void resetRecentList(Library &library, const std::optional<QDateTime> &now)
{
    // A library that is not ready keeps its stored time, though the save below still runs.
    if (library.libraryState() == LibraryState::ready) {
        if (SettingsSchema *settings = librarySettings(library))
            settings->setSImportDateRecent(now ? float(now->toSecsSinceEpoch()) : 0.0f);
    }
    saveLibraryContext(library);
}

void setPaymentDateSignificant(Library &library, bool significant)
{
    SettingsSchema *settings = librarySettings(library);
    if (!settings)
        return;
    settings->setSPaymentDateSignificant(significant);
    saveLibraryContext(library);
}

// These are the tags menuItems() gives its JournalView items. A grouping added there must be added
// here too, or setJournalViewPerYear() ignores it.
bool isJournalGrouping(int tag) { return tag == 1 || tag == 3 || tag == 4 || tag == 6 || tag == 52; }

void setJournalViewPerYear(Library &library, int tag)
{
    SettingsSchema *settings = librarySettings(library);
    if (!settings)
        return;
    // Any other tag, such as 2, leaves the stored grouping unchanged.
    if (isJournalGrouping(tag))
        settings->setSJournalViewPerYear(tag);
    saveLibraryContext(library);
}

// The blocks are independent and their order is the menu's order. A contact node with an editable
// title and an active record gets Archive, Rename, Delete, a separator, New Contact, a separator
// and "Archive empty contacts". Without a record only the archive item is dropped.
QList<MenuItem> menuItems(const MVTreeObject *node, const std::optional<RecordLookup> &record)
{
    QList<MenuItem> items;
    if (!node)
        return items;
    const QString uid = node->uid();
    if (uid == QLatin1String("trash"))
        items << item("Empty Trash", Command::EmptyTrash);
    if (uid == QLatin1String("filter/recent"))
        items << item("Reset List", Command::ResetRecentList) << item("Last 24h group", Command::ResetRecentList24h);
    if (node->editableTitle()) {
        if (record)
            items << item(record->archived ? "Unarchive" : "Archive", Command::ToggleArchive);
        items << item("Rename", Command::RenameFromMenu) << item("Delete", Command::DeleteFromContextMenu)
              << separator();
    }
    // The slash in the prefix keeps out uids that merely begin with "journal".
    if (uid == QLatin1String("journal") || uid.startsWith(QLatin1String("journal/"))) {
        items << item("Show by document date", Command::ShowByDocumentDate)
              << item("Show by payment date", Command::ShowByPaymentDate) << separator()
              << item("Month", Command::JournalView, 1) << item("Quarter", Command::JournalView, 3)
              << item("Trimester", Command::JournalView, 4) << item("Semester", Command::JournalView, 6)
              << item("s.journalPerWeek", Command::JournalView, 52);
    }
    if (uid == QLatin1String("contacts") || dynamic_cast<const MVContactTreeObject *>(node))
        items << item("New Contact", Command::AddSender) << separator()
              << item("Archive empty contacts", Command::ArchiveContacts);
    if (uid == QLatin1String("categories") || dynamic_cast<const MVCategoryTreeObject *>(node))
        items << item("New Category", Command::AddCategory) << separator()
              << item("Archive empty categories", Command::ArchiveCategories);
    if (uid == QLatin1String("tags") || dynamic_cast<const MVTagTreeObject *>(node))
        items << item("New Tag", Command::AddTag) << separator() << item("Archive empty tags", Command::ArchiveTags);
    return items;
}

// Without a library, an open store or a settings record the snapshot keeps its defaults, and
// validateItem() relies on `present` to tell that apart from stored values.
SettingsSnapshot settingsSnapshot(Library *library)
{
    SettingsSnapshot snapshot;
    const std::shared_ptr<MxCoreDataManager> core = library ? library->core() : nullptr;
    if (!core || core->isClosed())
        return snapshot;
    try {
        core->moc()->performAndWait([&] {
            Context *moc = core->moc().get();
            const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc);
            if (!settings)
                return;
            snapshot.present = true;
            // Shown until written, as the sidebar shows the groups.
            snapshot.showContact = mxSettingsFlag(moc, &SettingsSchema::sShowContact, QStringLiteral("sShowContact"), true);
            snapshot.showCategory =
                mxSettingsFlag(moc, &SettingsSchema::sShowCategory, QStringLiteral("sShowCategory"), true);
            snapshot.showTag = mxSettingsFlag(moc, &SettingsSchema::sShowTag, QStringLiteral("sShowTag"), true);
            snapshot.journalViewPerYear = settings->sJournalViewPerYear();
            snapshot.importDateRecentIsZero = settings->sImportDateRecent() == 0.0f;
            snapshot.paymentDateSignificant = settings->sPaymentDateSignificant();
        });
    } catch (const std::exception &) {
    }
    return snapshot;
}

// Without settings, adding records is disabled and the ticks fall on "Last 24h group" and "Show by
// document date".
ItemState validateItem(Command command, int tag, const SettingsSnapshot &settings, int viewMode,
                       bool pasteboardReadable)
{
    ItemState state;
    switch (command) {
    case Command::AddSender:
        state.enabled = settings.present && settings.showContact;
        break;
    case Command::AddCategory:
        state.enabled = settings.present && settings.showCategory;
        break;
    case Command::AddTag:
        state.enabled = settings.present && settings.showTag;
        break;
    case Command::JournalView:
        // Without settings the tag is compared with 0, which no journal item carries, so none is
        // ticked.
        state.checked = tag == (settings.present ? settings.journalViewPerYear : 0);
        break;
    case Command::UpdateViewMode:
        state.checked = tag == viewMode;
        break;
    case Command::Paste:
        state.enabled = pasteboardReadable;
        break;
    case Command::ResetRecentList:
        state.checked = settings.present && !settings.importDateRecentIsZero;
        break;
    case Command::ResetRecentList24h:
        // The exact opposite of the ResetRecentList condition, so one of the two items is ticked
        // at a time. The two date items below are paired likewise; change both sides together.
        state.checked = !settings.present || settings.importDateRecentIsZero;
        break;
    case Command::ShowByDocumentDate:
        state.checked = !settings.present || !settings.paymentDateSignificant;
        break;
    case Command::ShowByPaymentDate:
        state.checked = settings.present && settings.paymentDateSignificant;
        break;
    default: // the other items are enabled, without a check mark
        break;
    }
    return state;
}

} // namespace kelvara::SidebarActions
