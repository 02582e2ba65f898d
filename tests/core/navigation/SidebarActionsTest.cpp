/*
 * Runs the sidebar's actions on a small library and reads the records and settings back through
 * the same context, then checks the menus as plain data. The fixture builds a new library for each
 * test, so merges and deletions do not carry over. Record actions go through the library's core,
 * archiving of unused records through the context, and settings through the library, whose state
 * decides whether they are written. The menu tests need no library: items follow from a node and
 * an optional record, their state from a command and a settings snapshot.
 */
#include "core/navigation/SidebarActions.h"

#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "support/LogRecorder.h"
#include "support/navigation/NavigationLibrary.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace SidebarActions;

class SidebarActionsTest : public ::testing::Test
{
protected:
    SidebarActionsTest()
    {
        lib.contact(QStringLiteral("c1"), QStringLiteral("Amazón"));
        lib.contact(QStringLiteral("c2"), QStringLiteral("Bauhaus"));
        lib.category(QStringLiteral("k1"), QStringLiteral("Office"));
        lib.category(QStringLiteral("k2"), QStringLiteral("Travel"));
        lib.tag(QStringLiteral("t1"), QStringLiteral("Paid"));
        lib.tag(QStringLiteral("t2"), QStringLiteral("Old"));
        // d1 uses c2, k1 and t1, and the trashed d2 uses the others. Each kind thus has exactly
        // one record in use and one that counts as empty.
        lib.document(QStringLiteral("d1"), [](DocumentSchema &d) {
            d.setContact(QStringLiteral("c2"));
            d.setCategory(QStringLiteral("k1"));
            mxSetTag(d, QStringLiteral("t1"), true);
        });
        // In the trash: archived, so none of its records counts as used.
        lib.document(QStringLiteral("d2"), [](DocumentSchema &d) {
            d.setContact(QStringLiteral("c1"));
            d.setCategory(QStringLiteral("k2"));
            mxSetTag(d, QStringLiteral("t2"), true);
            d.setMxIsArchived(true);
        });
        lib.save();
    }

    MxCoreDataManager *core() const { return lib.library->core().get(); }
    // Finds a record of any kind by its uid, deleted ones included; the checks of mxIsDeleted()
    // rely on that.
    BaseSchema *record(const QString &uid) const { return BaseSchema::mxGetAnyRecord(lib.moc.get(), uid); }

    NavigationLibrary lib;
};

TEST_F(SidebarActionsTest, ATitleIsCleanedAndMergesIntoTheRecordOfThatName)
{
    // Case, accents and blanks aside, "  amazon " is the other contact's name.
    EXPECT_EQ(setRecordTitle(core(), QStringLiteral("c2"), QStringLiteral("  amazon ")), QStringLiteral("c1"));
    EXPECT_TRUE(record(QStringLiteral("c2"))->mxIsDeleted());
    // The document moves along: d1 pointed to c2 before the merge.
    EXPECT_EQ(DocumentSchema::mxGetRecord(lib.moc.get(), QStringLiteral("d1"))->contact(), QStringLiteral("c1"));

    // Blanks at the ends go, and runs inside, line breaks included, shrink to one space. Without a
    // merge the answer is empty and the record stays.
    const struct {
        const char *typed, *stored;
    } rows[] = {
        {"  Hotel \n  Adlon ", "Hotel Adlon"},
        {"   ", ""}, // blank: an empty title, merging nothing
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(setRecordTitle(core(), QStringLiteral("k1"), QString::fromUtf8(row.typed)), std::nullopt);
        EXPECT_EQ(record(QStringLiteral("k1"))->title(), QString::fromUtf8(row.stored));
        EXPECT_FALSE(record(QStringLiteral("k1"))->mxIsDeleted());
    }
}

TEST_F(SidebarActionsTest, TheStoredTitleAgainChangesNothing)
{
    // Another record already has this title (as after a merge elsewhere):
    // a cell that refreshes with its own title must not merge it.
    ContactSchema *twin = lib.contact(QStringLiteral("c3"), QStringLiteral("Bauhaus"));
    // Saved first, so that hasChanges() below can only report what setRecordTitle() did.
    lib.save();
    EXPECT_EQ(setRecordTitle(core(), QStringLiteral("c3"), QStringLiteral("Bauhaus")), std::nullopt);
    EXPECT_FALSE(twin->mxIsDeleted());
    EXPECT_FALSE(lib.moc->hasChanges());
}

TEST_F(SidebarActionsTest, ArchiveDeleteAndArchiveTheEmptyOnes)
{
    toggleArchived(core(), QStringLiteral("t1"));
    EXPECT_TRUE(record(QStringLiteral("t1"))->mxIsArchived());
    // Besides testing the way back, this restores t1, which the tag row below expects to be
    // unarchived.
    toggleArchived(core(), QStringLiteral("t1"));
    EXPECT_FALSE(record(QStringLiteral("t1"))->mxIsArchived());

    // Only trashed documents use c1, k2 and t2.
    const struct {
        RecordKind kind;
        const char *archived, *kept, *line;
    } rows[] = {
        {RecordKind::contact, "c1", "c2", "Archived 1 empty contacts"},
        {RecordKind::category, "k2", "k1", "Archived 1 empty categories"},
        {RecordKind::tag, "t2", "t1", "Archived 1 empty tags"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        LogRecorder recorder;
        // The count, the log line and the save belong to one call. A second call finds the record
        // archived already, so it returns 0 and the line still occurs once.
        EXPECT_EQ(archiveEmptyRecords(*lib.moc, row.kind), 1);
        EXPECT_TRUE(record(QString::fromLatin1(row.archived))->mxIsArchived());
        EXPECT_FALSE(record(QString::fromLatin1(row.kept))->mxIsArchived());
        EXPECT_TRUE(recorder.messages().contains(QString::fromLatin1(row.line)));
        EXPECT_FALSE(lib.moc->hasChanges()) << "saved";
        // Nothing more to archive: no line, no save.
        EXPECT_EQ(archiveEmptyRecords(*lib.moc, row.kind), 0);
        EXPECT_EQ(recorder.messages().count(QString::fromLatin1(row.line)), 1);
    }

    // Deleting a category takes it off its documents.
    deleteRecord(core(), QStringLiteral("k1"));
    EXPECT_TRUE(record(QStringLiteral("k1"))->mxIsDeleted());
    EXPECT_FALSE(DocumentSchema::mxGetRecord(lib.moc.get(), QStringLiteral("d1"))->category().has_value());
}

TEST_F(SidebarActionsTest, SettingsAreWrittenOnlyWhenAllowed)
{
    SettingsSchema &settings = lib.settings();
    // A known start value, saved so that the last check of the test sees only the later writes.
    settings.setSImportDateRecent(0);
    lib.save();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);

    // The fixture's library is not ready yet, so this call must leave the zero alone.
    resetRecentList(*lib.library, now);
    EXPECT_EQ(settings.sImportDateRecent(), 0.0f) << "only while the library is ready";
    lib.library->setLibraryState(LibraryState::initializing);
    lib.library->setLibraryState(LibraryState::ready);
    resetRecentList(*lib.library, now);
    // The setting is a float, which moves in steps of 128 at this size. 1700000000 is 13281250
    // times 128, so it is held exactly and the comparison can be strict.
    EXPECT_EQ(settings.sImportDateRecent(), float(1700000000));
    // No date is stored as 0, the value that marks the 24 hour group in the menu.
    resetRecentList(*lib.library, std::nullopt);
    EXPECT_EQ(settings.sImportDateRecent(), 0.0f);

    setJournalViewPerYear(*lib.library, 3);
    // Refused without touching the stored 3.
    setJournalViewPerYear(*lib.library, 12);
    EXPECT_EQ(settings.sJournalViewPerYear(), 3) << "12 is no grouping";
    setPaymentDateSignificant(*lib.library, true);
    EXPECT_TRUE(settings.sPaymentDateSignificant());
    EXPECT_FALSE(lib.moc->hasChanges());
}

// Flattens a menu into keys with "-" for a separator, so a whole menu can be compared as one
// joined string.
QStringList titles(const QList<MenuItem> &items)
{
    QStringList list;
    for (const MenuItem &item : items)
        list.append(item.isSeparator() ? QStringLiteral("-") : item.titleKey);
    return list;
}

TEST(SidebarMenu, ItemsFollowTheNode)
{
    // Titles are not editable unless asked for, which keeps Rename and Delete out of these nodes'
    // menus.
    const auto node = [](const char *uid, bool editable = false) {
        auto made = std::make_shared<MVTreeObject>(QStringLiteral("x"));
        made->setUid(QString::fromLatin1(uid));
        made->setEditableTitle(editable);
        return made;
    };
    auto contact = std::make_shared<MVContactTreeObject>(QStringLiteral("Amazon"));
    contact->setUid(QStringLiteral("c1"));
    contact->setEditableTitle(true);
    auto unassigned = std::make_shared<MVTagTreeObject>(QStringLiteral("No tag"));
    unassigned->setUid(QStringLiteral("tags/unassigned"));

    const QString archive = QStringLiteral("Archive,Rename,Delete,-,");
    // Two inputs shape a record's menu. The editable title brings Rename and Delete; the record
    // found brings Archive or Unarchive, so without one that item is missing while the others
    // stay. A node below the journal, such as "journal/2024/q1", gets the journal's menu.
    const struct {
        const char *name;
        std::shared_ptr<MVTreeObject> node;
        std::optional<RecordLookup> record;
        QString items;
    } rows[] = {
        {"trash", node("trash"), std::nullopt, QStringLiteral("Empty Trash")},
        {"recent", node("filter/recent"), std::nullopt, QStringLiteral("Reset List,Last 24h group")},
        {"journal period", node("journal/2024/q1"), std::nullopt,
         QStringLiteral("Show by document date,Show by payment date,-,Month,Quarter,Trimester,Semester,s.journalPerWeek")},
        {"contacts", node("contacts"), std::nullopt, QStringLiteral("New Contact,-,Archive empty contacts")},
        {"a contact", contact, RecordLookup{QStringLiteral("Amazon"), false},
         archive + QStringLiteral("New Contact,-,Archive empty contacts")},
        {"an archived contact", contact, RecordLookup{QStringLiteral("Amazon"), true},
         QStringLiteral("Unarchive,Rename,Delete,-,New Contact,-,Archive empty contacts")},
        {"a contact not found", contact, std::nullopt,
         QStringLiteral("Rename,Delete,-,New Contact,-,Archive empty contacts")},
        {"no tag", unassigned, std::nullopt, QStringLiteral("New Tag,-,Archive empty tags")},
        {"all", node("all"), std::nullopt, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(titles(menuItems(row.node.get(), row.record)).join(u','), row.items);
    }
    EXPECT_TRUE(menuItems(nullptr, std::nullopt).isEmpty());
    // Separators count as items: position 3 is Month, after the two date choices and the
    // separator.
    EXPECT_EQ(menuItems(node("journal").get(), std::nullopt).at(3).tag, 1);
}

// A row without a check value expects no mark at all, which differs from an unchecked item. Of the
// two reset commands exactly one is marked, depending on whether the stored date is zero; the two
// date commands pair up in the same way.
TEST(SidebarMenu, ValidationEnablesAndMarksExactlyOneOfEachPair)
{
    SettingsSnapshot settings;
    settings.present = true;
    settings.showContact = false;
    settings.journalViewPerYear = 4;
    settings.importDateRecentIsZero = true;
    // Left as constructed, for a library without settings: adding a tag is disabled, while
    // JournalView 0 and the 24 hour group are marked.
    const SettingsSnapshot none;
    // Rows hold the snapshots by reference, so both must be declared before the table and outlive
    // it.
    const struct {
        Command command;
        int tag;
        const SettingsSnapshot &settings;
        bool enabled;
        std::optional<bool> checked;
    } rows[] = {
        {Command::AddSender, 0, settings, false, std::nullopt},
        {Command::AddCategory, 0, settings, true, std::nullopt},
        {Command::AddTag, 0, none, false, std::nullopt},
        {Command::JournalView, 4, settings, true, true},
        {Command::JournalView, 3, settings, true, false},
        {Command::JournalView, 0, none, true, true},
        {Command::UpdateViewMode, 1, settings, true, true},
        {Command::ResetRecentList, 0, settings, true, false},
        {Command::ResetRecentList24h, 0, settings, true, true},
        {Command::ResetRecentList24h, 0, none, true, true},
        {Command::ShowByDocumentDate, 0, settings, true, true},
        {Command::ShowByPaymentDate, 0, settings, true, false},
        {Command::Paste, 0, settings, false, std::nullopt},
        {Command::RenameFromMenu, 0, none, true, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(selectorOf(row.command).toStdString() + " " + std::to_string(row.tag));
        const ItemState state = validateItem(row.command, row.tag, row.settings, 1, false);
        EXPECT_EQ(state.enabled, row.enabled);
        EXPECT_EQ(state.checked, row.checked);
    }
}

} // namespace
} // namespace kelvara::test
