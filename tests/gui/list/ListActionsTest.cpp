/*
 * Runs the document list's commands as a menu would and checks their effect on the selection, the
 * stored documents, the context menu and the clipboard. The usual path is to fill the fixture's
 * library, change single documents through doc, show the list, select by uid and call perform,
 * which asks the list for permission before it runs the command. Results are read back from the
 * live documents and from the uids listed or selected. Today's date and the modifier keys come
 * from the fixture, so expected dates are fixed. Expected neighbours and numbers rest on the
 * ascending date order that showAll sets.
 */
#include "ListFixture.h"

#include "core/documents/ReferenceNumbering.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/importer/MVImportOperation.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "gui/list/DocumentListCommands.h"
#include "support/TestImages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

class ListActionsTest : public ListTestBase
{
protected:
    // The list of every active document, oldest first.
    void showAll()
    {
        // show comes first because it creates the controller that list points to. It also drops
        // the stored sort settings, so the order has to be set here and not before.
        show();
        list->setSortByField(QStringLiteral("date"));
        list->setSortAscending(true);
        list->setRepresentedObject(nodeVariant(allNode()));
    }
    void perform(Command command)
    {
        // A failed ASSERT returns from this helper only: the command is not run, but the calling
        // test goes on with its next line. To try a command that is disabled, call performCommand
        // directly.
        ASSERT_TRUE(isEnabled(*list, command)) << selectorOf(command).toStdString();
        list->performCommand(command, {});
    }
};

TEST_F(ListActionsTest, ConfirmWalksDownThenFromTheTopThenStays)
{
    // With d04 confirmed beforehand, the walk is d02 to d03, then d05 with nothing below it to
    // d01, then over the confirmed d02 to d03. That confirms all five, so the last step has
    // nowhere to go.
    addDocuments(5);
    doc(QStringLiteral("d04")).setConfirmed(true);
    lib.save();
    showAll();
    select({QStringLiteral("d02")});
    perform(Command::Confirm);
    EXPECT_TRUE(doc(QStringLiteral("d02")).confirmed());
    EXPECT_EQ(selectedUids(), names({"d03"})); // the next one below
    select({QStringLiteral("d05")});
    perform(Command::Confirm);
    EXPECT_EQ(selectedUids(), names({"d01"})); // none below: from the top
    perform(Command::Confirm);
    EXPECT_EQ(selectedUids(), names({"d03"}));
    perform(Command::Confirm); // the last unconfirmed one: the selection stays
    EXPECT_EQ(selectedUids(), names({"d03"}));
    EXPECT_FALSE(isEnabled(*list, Command::Confirm));
}

TEST_F(ListActionsTest, ConfirmingGivesConsecutiveReferenceNumbersAndPaymentDates)
{
    addDocuments(4);
    // A document that already has a name must keep it and must not use up a number, so four
    // confirmed documents advance the counter by three.
    doc(QStringLiteral("d03")).setName(QStringLiteral("kept"));
    // Without a date d04 moves to the top of the ascending list, which makes the numbering order
    // d04, d01, d02 differ from the uid order.
    doc(QStringLiteral("d04")).setDate(std::nullopt);
    lib.settings().setSShowReference(true);
    lib.settings().setSTemplateReference(QStringLiteral("R-{counter}"));
    lib.settings().setSShowPayment(true);
    lib.save();
    const qint64 counterBefore = lib.settings().sReferenceCounter();
    showAll();
    select({QStringLiteral("d01"), QStringLiteral("d02"), QStringLiteral("d03"), QStringLiteral("d04")});
    // Read before confirming: it shows the number that comes next without using it up, since d04
    // still receives the same R-0 afterwards.
    const QString first = nextReferenceNumber(*lib.library);
    // The list reads held through its modifier source while the command runs, so it is set just
    // before and put back right after. Left set, it would change the later commands too.
    held = Qt::AltModifier; // with payment shown, Alt confirms as paid
    perform(Command::Confirm);
    held = Qt::NoModifier;
    const QStringList given{doc(QStringLiteral("d01")).name().value_or(QString()),
                            doc(QStringLiteral("d02")).name().value_or(QString()),
                            doc(QStringLiteral("d04")).name().value_or(QString())};
    // In the list's order: d04, without date, sorts first.
    EXPECT_EQ(first, QStringLiteral("R-0"));
    EXPECT_EQ(given, names({"R-1", "R-2", "R-0"}));
    EXPECT_EQ(doc(QStringLiteral("d03")).name(), QStringLiteral("kept"));
    EXPECT_EQ(lib.settings().sReferenceCounter(), counterBefore + 3);
    EXPECT_EQ(doc(QStringLiteral("d01")).paymentDate(), 20250301);   // its own date
    EXPECT_EQ(doc(QStringLiteral("d04")).paymentDate(), 20250320);   // today, without a date

    select({QStringLiteral("d01")});
    // This date differs both from the document's own date, 20250301, and from today, 20250320, so
    // either of them being written over it would show.
    doc(QStringLiteral("d01")).setPaymentDate(20250101);
    doc(QStringLiteral("d01")).setConfirmed(false);
    perform(Command::ConfirmAndPaid);
    EXPECT_EQ(doc(QStringLiteral("d01")).paymentDate(), 20250101); // a payment date stays
}

TEST_F(ListActionsTest, TrashSelectsTheNextDocumentAndKeepsLockedOnes)
{
    // Each case names the documents to trash and the one that must be selected afterwards: the
    // next below the last trashed one, or the one above when the end of the list was trashed.
    struct Case
    {
        QStringList trashed;
        const char *next;
    };
    const Case cases[] = {
        {names({"d03"}), "d04"},
        {names({"d03", "d07"}), "d08"},
        {names({"d10"}), "d09"},
    };
    addDocuments(10);
    showAll();
    for (const Case &c : cases) {
        // Brings back what an earlier case trashed: d03 goes in the first case and is needed again
        // in the second. The save and updatePredicate below put it back into the list before it is
        // selected.
        for (const QString &uid : c.trashed)
            doc(uid).setArchived(false);
        lib.save();
        list->updatePredicate();
        select(c.trashed);
        perform(Command::Trash);
        EXPECT_EQ(selectedUids(), QStringList{QString::fromUtf8(c.next)}) << c.trashed.join(u',').toStdString();
        for (const QString &uid : c.trashed)
            EXPECT_TRUE(doc(uid).archived().value_or(false));
    }

    // Revision safety: a confirmed document is locked and stays.
    lib.settings().setSRevisionSafetyMode(2);
    // The mixed selection keeps Trash enabled because d06 can still go, and the command passes
    // over d05. With d05 alone nothing is left to act on, so the command is disabled.
    doc(QStringLiteral("d05")).setConfirmed(true);
    lib.save();
    select({QStringLiteral("d05"), QStringLiteral("d06")});
    perform(Command::Trash);
    EXPECT_FALSE(doc(QStringLiteral("d05")).archived().value_or(false));
    EXPECT_TRUE(doc(QStringLiteral("d06")).archived().value_or(false));
    select({QStringLiteral("d05")});
    EXPECT_FALSE(isEnabled(*list, Command::Trash));
    EXPECT_FALSE(isEnabled(*list, Command::Unconfirm));
}

TEST_F(ListActionsTest, TrashingADocumentStillImportedCancelsItsImport)
{
    addDocuments(2);
    doc(QStringLiteral("d01")).setBusy(true);
    lib.save();
    ASSERT_TRUE(imports);
    // Suspended before the operation is added, so it cannot start and finish before the trash
    // command gets to cancel it.
    imports->queue.setSuspended(true); // the operation stays queued
    auto made = MVImportOperation::make(lib.library);
    ASSERT_TRUE(made.ok());
    std::shared_ptr<MVImportOperation> operation = made.value();
    // The uid links the operation to d01. Trashing that document has to find the queued operation,
    // cancel it and clear the busy flag.
    operation->objectUID = QStringLiteral("d01");
    imports->queue.addOperation(operation);
    showAll();
    select({QStringLiteral("d01")});
    perform(Command::Trash);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(doc(QStringLiteral("d01")).busy());
    EXPECT_TRUE(doc(QStringLiteral("d01")).archived().value_or(false));
    // Empties the queue before the fixture is torn down. It has to be resumed before the wait, as
    // a suspended queue starts none of its operations.
    imports->queue.cancelAllOperations();
    imports->queue.setSuspended(false);
    imports->queue.waitUntilAllOperationsAreFinished();
}

TEST_F(ListActionsTest, ContextMenuShowsTheTrashItemsForTheSelection)
{
    addDocuments(4);
    doc(QStringLiteral("d04")).setArchived(true);
    lib.save();
    show();
    // A node without a predicate lists all four documents, active and archived, so one selection
    // can mix both kinds.
    list->setRepresentedObject(nodeVariant(makeNode<MVTrashTreeObject>(QStringLiteral("trash"), std::nullopt)));
    QMenu *menu = list->tableView()->menu();
    // Finds an item by its command's selector, which is the action's object name. An item that is
    // not in the menu counts as hidden.
    auto visible = [menu](Command command) {
        for (QAction *item : menu->actions()) {
            if (item->objectName() == selectorOf(command))
                return item->isVisible();
        }
        return false;
    };
    struct Case
    {
        QStringList selected;
        bool trash, restore;
    };
    // An active document brings up Trash, an archived one Restore and Delete Permanently, and a
    // mixed selection all three. An empty selection shows none of them.
    const Case cases[] = {{names({"d01"}), true, false}, {names({"d04"}), false, true}, {names({"d01", "d04"}), true, true}, {{}, false, false}};
    for (const Case &c : cases) {
        select(c.selected);
        list->updateMenuVisibility(menu);
        EXPECT_EQ(visible(Command::Trash), c.trash) << c.selected.join(u',').toStdString();
        EXPECT_EQ(visible(Command::TrashRestore), c.restore);
        EXPECT_EQ(visible(Command::TrashDeletePermanently), c.restore);
    }
    EXPECT_FALSE(visible(Command::ConfirmAndPaid)); // payment not shown
    select(names({"d04"}));
    list->updateMenuVisibility(menu);
    // The menu is opened by hand here, so the enabled states are set by hand as well. Actions
    // whose name is no command selector are left as they are.
    for (QAction *item : menu->actions()) {
        if (const std::optional<Command> command = commandFromSelector(item->objectName()))
            item->setEnabled(isEnabled(*list, *command));
    }
    // popup returns at once, where exec would block the test. The short wait lets the menu paint
    // before its picture is taken.
    menu->popup(host->mapToGlobal(QPoint(40, 40)));
    QTest::qWait(20);
    EXPECT_TRUE(writeTestImage(*menu, QStringLiteral("list-trash-context-menu")));
    menu->hide();

    // A right click outside the selection selects that row alone; inside it keeps the selection.
    select({listedUids().at(0), listedUids().at(1)});
    MVTableView *table = list->tableView();
    const QRect second = table->visualRect(model().index(1, 0));
    // visualRect answers in viewport coordinates while the event carries a position in the table,
    // so the point is mapped. Without that it would be off by whatever lies between the two, such
    // as a header.
    const QPoint insidePoint = table->viewport()->mapTo(table, second.center());
    QContextMenuEvent inside(QContextMenuEvent::Mouse, insidePoint, table->mapToGlobal(insidePoint));
    list->menuForView(table, &inside);
    EXPECT_EQ(selectedUids().size(), 2);
    // The row under the pointer is kept apart from the selection: two rows stay selected, yet the
    // context row is row 1, the one clicked.
    EXPECT_EQ(DocumentListCommands::contextMenuRow(), 1);
    const QRect fourth = table->visualRect(model().index(3, 0));
    const QPoint outsidePoint = table->viewport()->mapTo(table, fourth.center());
    QContextMenuEvent outside(QContextMenuEvent::Mouse, outsidePoint, table->mapToGlobal(outsidePoint));
    list->menuForView(table, &outside);
    // Row 3 was not part of the selection, so the click replaces both selected rows with it.
    EXPECT_EQ(selectedUids(), QStringList{listedUids().at(3)});
}

TEST_F(ListActionsTest, ValidationFollowsTheSelectedDocuments)
{
    // The three documents differ on purpose: d01 is confirmed and paid, d02 has a doctype, and d03
    // is neither confirmed nor paid.
    addDocuments(3);
    doc(QStringLiteral("d01")).setConfirmed(true);
    doc(QStringLiteral("d01")).setPaymentDate(20250301);
    doc(QStringLiteral("d02")).setDoctype(QStringLiteral("d0c5d0c5d0c5d0c5d0c5d0c5d0c5d0c5"));
    lib.save();
    showAll();
    struct Case
    {
        QStringList selected;
        Command command;
        bool enabled;
    };
    // One fitting document is enough: Confirm is off for d01 alone but on for d01 with d03. New
    // Entry and Restore do not depend on a selection.
    const Case cases[] = {
        {{}, Command::Copy, false},
        {names({"d01"}), Command::Copy, true},
        {names({"d01"}), Command::Confirm, false},
        {names({"d01", "d03"}), Command::Confirm, true},
        {names({"d01"}), Command::Unconfirm, true},
        {names({"d01"}), Command::MenuPaid, false},        // paid already
        {names({"d02"}), Command::MenuPaidToday, false},   // a plain document
        {names({"d03"}), Command::MenuPaid, true},
        {names({"d03"}), Command::ConfirmAndPaid, false},  // payment not shown
        {{}, Command::NewEntry, true},
        {{}, Command::TrashRestore, true},
    };
    for (const Case &c : cases) {
        select(c.selected);
        EXPECT_EQ(isEnabled(*list, c.command), c.enabled)
            << selectorOf(c.command).toStdString() << " " << c.selected.join(u',').toStdString();
    }
    // The check marks follow the sort that showAll set, by date and ascending.
    CommandState state;
    list->validateCommand(Command::SortByDate, state);
    EXPECT_EQ(state.checked, true);
    list->validateCommand(Command::SortByGross, state);
    EXPECT_EQ(state.checked, false);
    list->validateCommand(Command::SortAscending, state);
    EXPECT_EQ(state.checked, true);
}

TEST_F(ListActionsTest, SortingByAKeyChecksOnlyItsItemAndTheActiveKeyWritesNothing)
{
    // The titles are chosen so that plain code order fails. By character code, descending, Ärzte
    // would come first and Zoo last; the user's order gives the reverse.
    lib.contact(u"c1"_s, u"\u00c4rzte"_s);
    lib.contact(u"c2"_s, u"bauhaus"_s);
    lib.contact(u"c3"_s, u"Zoo"_s);
    // Documents and contacts are numbered differently, x1 with c3, x2 with c1 and x3 with c2, so
    // an order by uid cannot pass for an order by title.
    for (const auto &[uid, contact] : {std::pair{"x1", "c3"}, std::pair{"x2", "c1"}, std::pair{"x3", "c2"}})
        lib.document(QString::fromLatin1(uid), [contact](DocumentSchema &d) { d.setContact(QString::fromLatin1(contact)); });
    lib.save();
    showAll();
    perform(Command::SortByProvider);
    perform(Command::SortDescending);
    const Command keys[] = {Command::SortByDate,     Command::SortByPaymentDate, Command::SortByGross,
                            Command::SortByCurrency, Command::SortByProvider,    Command::SortByCategory,
                            Command::SortByUpdated};
    // Goes through the other sort keys too, to catch a mark left on the date key that was active
    // before.
    for (const Command key : keys) {
        CommandState state;
        list->validateCommand(key, state);
        EXPECT_EQ(state.checked, key == Command::SortByProvider) << selectorOf(key).toStdString();
    }
    // The direction items form a group of their own: one of them is checked beside the checked
    // key.
    for (const Command direction : {Command::SortAscending, Command::SortDescending}) {
        CommandState state;
        list->validateCommand(direction, state);
        EXPECT_EQ(state.checked, direction == Command::SortDescending) << selectorOf(direction).toStdString();
    }
    // The contacts' titles in the user's order, accents and case aside: Zoo, bauhaus, Ärzte.
    EXPECT_EQ(listedUids(), names({"x1", "x3", "x2"}));

    // Choosing the key above may have stored it, so the setting is removed first. If it is still
    // missing after the same key is chosen again, that second choice wrote nothing.
    UserDefaults::standard().remove(u"sortByField"_s);
    perform(Command::SortByProvider);
    EXPECT_FALSE(UserDefaults::standard().value(u"sortByField"_s).isValid());
}

TEST_F(ListActionsTest, NewEntriesDuplicatesFlagsAndKinds)
{
    addDocuments(2);
    lib.tag(QStringLiteral("tag-1"), QStringLiteral("Travel"));
    lib.save();
    show();
    // The node's predicate lists only documents tagged tag-1, so a new entry shows up and is
    // selected only if it was given that tag.
    list->setRepresentedObject(nodeVariant(makeNode<MVTagTreeObject>(
        QStringLiteral("tag-1"), Predicate::fromFormat(QStringLiteral("tagsJson CONTAINS %@"), {QStringLiteral("\"tag-1\":true")}).value(),
        true)));
    perform(Command::NewEntry);
    EXPECT_TRUE(list->selectedDocs().isEmpty()); // without Alt or Shift the new entry has no tag: not listed here
    // Shift makes the new entry take the tag of the shown node, so it fits the predicate and
    // becomes the selection.
    held = Qt::ShiftModifier;
    perform(Command::NewEntry);
    held = Qt::NoModifier;
    ASSERT_EQ(list->selectedDocs().size(), 1);
    DocumentSchema *made = list->selectedDocs().first();
    EXPECT_EQ(made->via(), QStringLiteral("menu"));
    // Both dates come from the fixture's clock, not from the computer's.
    EXPECT_EQ(made->date(), 20250320);
    EXPECT_EQ(made->importGroupDate(), 20250320);

    list->setRepresentedObject(nodeVariant(allNode()));
    list->setSortAscending(true);
    // Both documents are duplicated but one copy ends up selected. Its date, 20250302, is that of
    // d02, the later of the two in ascending order.
    select({QStringLiteral("d01"), QStringLiteral("d02")});
    perform(Command::DuplicateEntry);
    ASSERT_EQ(list->selectedDocs().size(), 1);
    DocumentSchema *copy = list->selectedDocs().first();
    EXPECT_EQ(copy->via(), QStringLiteral("duplicate"));
    EXPECT_EQ(copy->date(), 20250302); // the copy of the second

    // The two stars start out different, which shows that Flag turns each document's star over
    // separately and does not set one value for the whole selection.
    doc(QStringLiteral("d01")).setStar(true);
    select({QStringLiteral("d01"), QStringLiteral("d02")});
    perform(Command::Flag);
    EXPECT_FALSE(doc(QStringLiteral("d01")).star());
    EXPECT_TRUE(doc(QStringLiteral("d02")).star());
    perform(Command::MenuCredit);
    EXPECT_TRUE(doc(QStringLiteral("d02")).credit());
    perform(Command::MenuDocument);
    EXPECT_TRUE(doc(QStringLiteral("d02")).doctype().has_value());
}

TEST_F(ListActionsTest, CopyWritesTheDocumentPayloadAndDeleteAsksFirst)
{
    addDocuments(3);
    doc(QStringLiteral("d03")).setArchived(true);
    lib.save();
    showAll();
    select({});
    perform(Command::TrashRestore); // nothing selected: nothing happens
    // Called directly because Copy is disabled without a selection and perform would fail. Even
    // then no document payload may be on the clipboard.
    list->performCommand(Command::Copy, {});
    const QMimeData *cleared = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!cleared || !cleared->hasFormat(PasteboardType::documentV3));
    select({QStringLiteral("d02")});
    perform(Command::Copy);
    const QVariantList payload = documentPayloadItems(QGuiApplication::clipboard()->mimeData()->data(PasteboardType::documentV3));
    ASSERT_EQ(payload.size(), 1);
    // The id of a payload item is the uid of the library the document belongs to, not that of the
    // document.
    EXPECT_EQ(payload.first().toMap().value(QStringLiteral("id")).toString(), lib.library->uid());

    // The predicate leaves out deleted documents, so d03 disappears from this list once it is
    // deleted for good.
    list->setRepresentedObject(nodeVariant(makeNode<MVTrashTreeObject>(
        QStringLiteral("trash"), Predicate::fromFormat(QStringLiteral("archived == TRUE AND deleted_ <> TRUE")).value())));
    select({QStringLiteral("d03")});
    perform(Command::TrashDeletePermanently);
    // The command returns while the alert is still open, so the test can look for it and click its
    // buttons. Nothing is deleted until one is clicked.
    QMessageBox *alert = shownChild<QMessageBox>(*host, QStringLiteral("trashDeleteAlert"));
    ASSERT_TRUE(alert);
    QTest::qWait(10);
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("list-trash-delete-alert")));
    alert->buttons().constLast()->click(); // Cancel
    EXPECT_FALSE(doc(QStringLiteral("d03")).mxIsDeleted());
    perform(Command::TrashDeletePermanently);
    // Looked up again because the command opens an alert each time it runs. shownChild skips a
    // closed one that may still be a child of the window.
    alert = shownChild<QMessageBox>(*host, QStringLiteral("trashDeleteAlert"));
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons()) {
        // The confirming button is found by its role, so neither its text nor its position
        // matters.
        if (alert->buttonRole(button) == QMessageBox::AcceptRole)
            button->click();
    }
    // The document can still be looked up by uid after the deletion, which marks the record, while
    // the list no longer has a row for it.
    EXPECT_TRUE(doc(QStringLiteral("d03")).mxIsDeleted());
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(ListActionsTest, RecognitionHandsTheUnlockedDocumentsWithAFileToTheImport)
{
    addDocuments(4);
    lib.settings().setSRevisionSafetyMode(2);
    // d03 is left without a file and d02 gets locked below, so of the four selected documents d01
    // and d04 remain for the import.
    for (const char *uid : {"d01", "d02", "d04"})
        doc(QString::fromLatin1(uid)).setAsset(QStringLiteral("asset-") + QString::fromLatin1(uid));
    doc(QStringLiteral("d02")).setConfirmed(true); // locked
    lib.save();
    showAll();
    select({QStringLiteral("d01"), QStringLiteral("d02"), QStringLiteral("d03"), QStringLiteral("d04")});
    perform(Command::ForceOCR);
    // The recorded text ends in two flags: forced OCR sets the first and recognizing contents the
    // second.
    EXPECT_EQ(imports->callsNow(), names({"reprocess d01 1 0", "reprocess d04 1 0"}));
    perform(Command::RecognizeContents);
    // The module keeps adding to its record, so the two calls of the first command are skipped.
    EXPECT_EQ(imports->callsNow().mid(2), names({"reprocess d01 0 1", "reprocess d04 0 1"}));

    // One document is locked and the other has no file, so nothing can be handed over and the
    // command is disabled.
    select({QStringLiteral("d02"), QStringLiteral("d03")});
    EXPECT_FALSE(isEnabled(*list, Command::ForceOCR));
}

} // namespace
} // namespace kelvara::test
