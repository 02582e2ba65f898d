#pragma once

#include "core/foundation/commands/Command.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

class Context;
class Library;
class MVTreeObject;
class MxCoreDataManager;

// What the sidebar's actions do to the library's records and settings, for
// both sidebar layouts. Each function reports nothing: a missing library,
// context, store manager or settings record makes it do nothing (a closed
// store manager too), and store failures are logged by the manager or by
// mxSaveAndHandleError().
namespace SidebarActions {

enum class RecordKind { contact, category, tag };

// A new record of the kind with a fresh uid, an empty title and via "menu",
// saved in `moc`; its uid, or nothing without a context.
std::optional<QString> addRecord(Context *moc, RecordKind kind);

// The title a user typed for the record `uid` (any entity), through the
// store manager: when another active record of its entity has the same
// cleaned title (case, diacritics and runs of white space aside), the record
// is merged into that one and its uid is answered; otherwise the cleaned
// title is stored. A title equal to the stored one changes nothing (a cell
// refreshing after a rename elsewhere must not save or merge again).
std::optional<QString> setRecordTitle(MxCoreDataManager *core, const QString &uid, const QString &title);

// Flips the archived flag of the record `uid`, through the store manager.
void toggleArchived(MxCoreDataManager *core, const QString &uid);
// Soft-deletes the record `uid` (a contact or category also leaves its
// documents), through the store manager.
void deleteRecord(MxCoreDataManager *core, const QString &uid);

// The title of the not-deleted record `uid` in `moc` (empty without one),
// and whether it is archived; nothing when there is no such record.
struct RecordLookup
{
    QString title;
    bool archived = false;
};
std::optional<RecordLookup> lookUpRecord(Context *moc, const QString &uid);

// Archives the active contacts, categories or tags that no active document
// uses (so those whose documents are all in the trash), logs "Archived <n>
// empty contacts" (categories, tags) and saves; with none archived neither
// logs nor saves. Runs in `moc`'s perform. The number archived.
int archiveEmptyRecords(Context &moc, RecordKind kind);

// "sImportDateRecent": `now` as seconds since 1970 (Reset List) or 0 (Last
// 24h group), written only while the library is ready and has its settings
// record; the library context is saved in any case.
void resetRecentList(Library &library, const std::optional<QDateTime> &now);
// "sPaymentDateSignificant", then the library context saved.
void setPaymentDateSignificant(Library &library, bool significant);
// "sJournalViewPerYear" for the groupings 1, 3, 4, 6 and 52 (any other tag
// is refused), then the library context saved either way.
void setJournalViewPerYear(Library &library, int tag);
bool isJournalGrouping(int tag);

// --- The context menu and the validation of its items ------------------------------

// One item of the sidebar's context menu: a localisation key and the
// command it sends, with the item's tag; or a separator (no command).
struct MenuItem
{
    QString titleKey;
    std::optional<Command> command;
    std::optional<int> tag;

    bool isSeparator() const { return !command; }
    bool operator==(const MenuItem &) const = default;
};

// The items for a right click on `node` (none: an empty menu). `record` is
// what lookUpRecord() found for a node with an editable title.
QList<MenuItem> menuItems(const MVTreeObject *node, const std::optional<RecordLookup> &record);

// What validation reads of the library, fetched once per validation.
struct SettingsSnapshot
{
    bool present = false; // the settings record is at hand
    bool showContact = true;
    bool showCategory = true;
    bool showTag = true;
    qint64 journalViewPerYear = 0;
    bool importDateRecentIsZero = true;
    bool paymentDateSignificant = false;
};
SettingsSnapshot settingsSnapshot(Library *library);

struct ItemState
{
    bool enabled = true;
    std::optional<bool> checked;
};
// Whether an item with that command and tag is enabled and carries a check
// mark. `viewMode`: the user default "ViewMode"; `pasteboardReadable`:
// whether the clipboard holds a type the program reads.
ItemState validateItem(Command command, int tag, const SettingsSnapshot &settings, int viewMode,
                       bool pasteboardReadable);

} // namespace SidebarActions
} // namespace kelvara
