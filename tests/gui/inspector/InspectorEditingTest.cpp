/*
 * Edits documents through the inspector's panels and checks three results: what is stored, what
 * undo takes back and what a second device reads after a sync. The tests set up records with
 * write, show the inspector for a document, act on its panels and let posted events run before
 * they read the outcome. The second device is opened where a test needs it, and changes travel
 * through saveAndSync or roundOnFirst. Where undo is checked, the undo stack is emptied after the
 * set-up, so that it holds nothing but the test's own edits.
 */
#include "InspectorFixture.h"

#include "core/foundation/types/ValueTransformerRegistry.h"
#include "core/documents/MxTagsTransformer.h"
#include "core/model/Context.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentTags.h"
#include "core/model/MVUndoManager.h"
#include "gui/inspector/InfoDate.h"
#include "gui/inspector/InfoRecordPanels.h"
#include "gui/inspector/MVInfoTags.h"
#include "gui/inspector/InfoTextPanels.h"
#include "gui/inspector/MVComboBox.h"
#include "gui/inspector/MVInfoFooterViewController.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/MVTextField.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "support/sync/Device.h"
#include "support/TestImages.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

namespace kelvara::test {
namespace {

// Adds nothing to the fixture but a suite name, which the block at the end of the file uses as
// well.
class InspectorEditingTest : public TwoDeviceInspectorFixture
{
};

TEST_F(InspectorEditingTest, EveryFieldEditIsStoredAndOneUndoStepNamedAfterItsField)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Edits"));
    // The contact exists beforehand, so that typing its title later has a record to find and need
    // not make one.
    write([&] { ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("c-acme"), QStringLiteral("ACME")); });
    openSecondDevice();
    showInspector(uid);
    MVUndoManager *undo = library->moc()->undoManager();
    ASSERT_TRUE(undo);
    // Drops the steps of the set-up. Without this, canUndo() would still be true after all edits
    // were undone.
    undo->removeAllActions();

    // Selecting everything first makes the typed text replace the old value. Return ends the
    // editing, which is what stores it.
    const auto typeInto = [](QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    // One edit with the stored value it must change. expected stays invalid where the value holds
    // identifiers made during the edit, as for a new category or new tags; then just the change is
    // checked.
    struct Edit
    {
        const char *name;
        std::function<void()> perform;
        QString key;
        QVariant expected;
    };
    // The order counts, as each edit starts from what the one before left behind. The three dates
    // build on each other.
    const QList<Edit> edits{
        {"kind: income", [&] { panel<MVInfoInOutDoc>()->choose(int(DoctypeSegment::credit)); },
         QStringLiteral("credit"), true},
        {"reference", [&] { typeInto(panel<InfoReference>()->textField(), QStringLiteral("R-17")); },
         QStringLiteral("reference"), QStringLiteral("R-17")},
        {"title", [&] { typeInto(panel<MVInfoTitle>()->textField(), QStringLiteral("Train ticket")); },
         QStringLiteral("title"), QStringLiteral("Train ticket")},
        {"date typed",
         [&] {
             // The field writes the text for the date itself, so the test does not depend on the
             // date format of the locale.
             DateTextField *field = panel<InfoDate>()->dateTextField();
             typeInto(field, field->textForDate(QDateTime(QDate(2024, 5, 6), QTime(12, 0))));
         },
         QStringLiteral("date"), qint64(20240506)},
        {"date stepped a day and a month",
         [&] {
             // Starts from the typed 6 May 2024: Up goes to 7 May, Alt+Up to 7 June, hence
             // 20240607. Both steps are stored together on Return and so make one undo step.
             DateTextField *field = panel<InfoDate>()->dateTextField();
             field->setFocus();
             QTest::keyClick(field, Qt::Key_Up);
             QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
             QTest::keyClick(field, Qt::Key_Return);
         },
         QStringLiteral("date"), qint64(20240607)},
        {"date picked",
         [&] {
             InfoDate *date = panel<InfoDate>();
             date->dateTextField()->clearFocus();
             date->dateTextField()->showPopover();
             // Calls what the picker reports for a chosen day, instead of clicking in the
             // calendar.
             date->datePickerChanged(QDate(2024, 6, 20));
         },
         QStringLiteral("date"), qint64(20240620)},
        {"contact by title in another case", [&] { panel<MVInfoContact>()->doSetValue(QStringLiteral(" acme ")); },
         QStringLiteral("contact"), QStringLiteral("c-acme")},
        {"category, new", [&] { panel<MVInfoCategory>()->doSetValue(QStringLiteral("Travel")); },
         QStringLiteral("category"), QVariant()},
        {"tags",
         [&] {
             // Setting the text does not end the editing, so the signal is sent by hand. "alpha"
             // repeats "Alpha" in another case, so these four titles are three tags.
             MVInfoTagsTokenField *field = panel<MVInfoTags>()->tokenField();
             field->setPlainText(QStringLiteral("zeta, Alpha, beta, alpha"));
             Q_EMIT field->editingFinished();
         },
         QStringLiteral("tagsJson"), QVariant()},
        {"notes",
         [&] {
             panel<MVInfoNotes>()->textView()->setPlainText(QStringLiteral("Window seat"));
             Q_EMIT panel<MVInfoNotes>()->textView()->editingFinished();
         },
         QStringLiteral("notes"), QStringLiteral("Window seat")},
    };
    // The values the synced record carries; no tags read as "{}" once tags
    // were set.
    const QStringList synced{QStringLiteral("credit"),   QStringLiteral("reference"), QStringLiteral("title"),
                             QStringLiteral("date"),     QStringLiteral("contact"),   QStringLiteral("category"),
                             QStringLiteral("tagsJson"), QStringLiteral("notes")};
    // Reduces a record to the values under comparison, so that fields outside this list cannot
    // make the devices look different. Both sides pass through it, so a missing tags value and
    // "{}" compare as equal.
    const auto compared = [&](const QVariantMap &values) {
        QVariantMap picked;
        for (const QString &key : synced)
            picked.insert(key, values.value(key));
        if (!picked.value(QStringLiteral("tagsJson")).isValid())
            picked.insert(QStringLiteral("tagsJson"), QStringLiteral("{}"));
        return picked;
    };
    // Saves and syncs first, then holds the second device's record against the given state.
    const auto expectSecondHas = [&](const QVariantMap &values) {
        saveAndSync();
        EXPECT_EQ(compared(onSecond(uid)), compared(values));
    };

    // Each edit is stored and reaches the second device.
    QList<QVariantMap> states{stored(*moc, uid)};
    // states begins with the record before any edit, so states[i] is the record before edit i and
    // states[i + 1] the one after it. The undo loop depends on this.
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.perform();
        // Work that an edit has queued must run before the record is read.
        processPostedEvents();
        const QVariantMap now = stored(*moc, uid);
        // Guards against an edit that does nothing, for example because the document already had
        // the expected value.
        EXPECT_NE(now.value(edit.key), states.last().value(edit.key));
        if (edit.expected.isValid()) {
            EXPECT_EQ(now.value(edit.key), edit.expected);
        }
        EXPECT_TRUE(undo->canUndo());
        expectSecondHas(now);
        states.append(now);
    }
    const QVariantMap last = states.last();
    // Records belong to their context and are read inside its performAndWait.
    moc->performAndWait([&] {
        EXPECT_EQ(MxTagsTransformer::titles(mxTags(*document(uid))),
                  (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
        // Three tags, since "alpha" made no fourth, and one contact, since " acme " found the
        // existing ACME despite its case and spaces.
        EXPECT_EQ(mxCount(*moc, QStringLiteral("TagSchema"), std::nullopt), 3);
        EXPECT_EQ(mxCount(*moc, QStringLiteral("ContactSchema"), std::nullopt), 1);
    });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Notes"));

    // Undo walks back through every state, the second device following;
    // Redo goes forward again.
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        SCOPED_TRACE(edits.at(i).name);
        // One undo for each edit. Had an edit left two steps, the record would not yet match the
        // state before it: undoing the notes, edit 9, must give states[9].
        undo->undo();
        EXPECT_EQ(compared(stored(*moc, uid)).value(edits.at(i).key), compared(states.at(i)).value(edits.at(i).key));
        expectSecondHas(states.at(i));
    }
    // Ten edits and ten undos leave nothing over, so no edit added a step of its own besides.
    EXPECT_FALSE(undo->canUndo());
    for (qsizetype i = 0; i < edits.size(); ++i)
        undo->redo();
    EXPECT_EQ(compared(stored(*moc, uid)), compared(last));
    expectSecondHas(last);
}

// A contact or category typed in that the library does not know yet is
// stored with the document at once, as a new tag is: the sidebar, which
// reads the store, shows it without waiting for some later save.
TEST_F(InspectorEditingTest, ANewContactOrCategoryIsStoredWithItsDocumentAtOnce)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Typed"));
    showInspector(uid);
    // Each row types a title that is new to the library and names the document's value, the kind
    // of record and the title that must come of it.
    const struct
    {
        const char *name;
        std::function<void()> type;
        QString key, entity, title;
    } typed[] = {
        {"contact", [&] { panel<MVInfoContact>()->doSetValue(QStringLiteral("Anna Muster")); },
         QStringLiteral("contact"), QStringLiteral("ContactSchema"), QStringLiteral("Anna Muster")},
        {"category", [&] { panel<MVInfoCategory>()->doSetValue(QStringLiteral("Travel")); },
         QStringLiteral("category"), QStringLiteral("CategorySchema"), QStringLiteral("Travel")},
    };
    // A second context on the same store. It sees what has been saved, not what is merely pending
    // in the inspector's context.
    const std::shared_ptr<Context> reader = Context::makeRoot(moc->persistentStoreCoordinator());
    for (const auto &each : typed) {
        SCOPED_TRACE(each.name);
        each.type();
        processPostedEvents();
        // The test saves nothing itself after typing, so a context without changes means that the
        // edit did the saving.
        EXPECT_FALSE(moc->performAndWait([&] { return moc->hasChanges(); }));
        reader->performAndWait([&] {
            // Drops the records this context has read, so that the second round does not see the
            // document as it was in the first.
            reader->reset();
            const DocumentSchema *stored = DocumentSchema::mxGetRecord(reader.get(), uid);
            ASSERT_TRUE(stored);
            // The document keeps the identifier of the record, not its title. The lookup does not
            // ask for a kind, so the entity name is checked separately.
            const BaseSchema *record = BaseSchema::mxGetAnyRecord(reader.get(), stored->valueForKey(each.key).toString());
            ASSERT_TRUE(record);
            EXPECT_EQ(record->entityName(), each.entity);
            EXPECT_EQ(record->title(), each.title);
        });
    }
}

TEST_F(InspectorEditingTest, ALockedDocumentRefusesEveryEditUntilTheFooterUnlocksIt)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Locked"));
    // It takes both to lock a document: revision safety switched on and the document confirmed.
    // With the setting off the footer shows the same document as merely confirmed, as seen below.
    setRevisionSafety(1);
    write([&] { document(uid)->setConfirmed(true); });
    MVInfoViewController &shown = showInspector(uid);
    const QVariantMap before = stored(*moc, uid);

    panel<MVInfoInOutDoc>()->choose(int(DoctypeSegment::document));
    // setText() does not report the end of editing, so the signal that would store the title is
    // sent by hand. The notes and the tags below are handled alike.
    panel<MVInfoTitle>()->textField()->setText(QStringLiteral("Changed"));
    Q_EMIT panel<MVInfoTitle>()->textField()->editingFinished();
    panel<MVInfoContact>()->doSetValue(QStringLiteral("Someone"));
    panel<MVInfoCategory>()->doSetValue(QStringLiteral("Something"));
    panel<MVInfoNotes>()->textView()->setPlainText(QStringLiteral("No"));
    Q_EMIT panel<MVInfoNotes>()->textView()->editingFinished();
    panel<MVInfoTags>()->tokenField()->setPlainText(QStringLiteral("x"));
    Q_EMIT panel<MVInfoTags>()->tokenField()->editingFinished();
    panel<InfoDate>()->dateTextField()->doSetToday();
    processPostedEvents();
    // Compares the whole record, so a side effect on a field that was not touched would show too.
    EXPECT_EQ(stored(*moc, uid), before);
    // The field has gone back to the stored title and does not keep the refused text.
    EXPECT_EQ(panel<MVInfoTitle>()->textField()->text(), QStringLiteral("Locked"));

    // The second device turns revision safety off: the footer follows.
    openSecondDevice();
    saveAndSync();
    // The setting is synced, so a change on the second device reaches the first with the next
    // round. The footer may follow a little later, which is why its state is polled.
    second->edit([&] { mxSingletonWithMoc<SettingsSchema>(second->moc.get())->setSRevisionSafetyMode(0); });
    roundOnFirst();
    EXPECT_TRUE(processEventsUntil([&] {
        return shown.footerViewController()->state() == MVInfoFooterViewController::State::confirmed;
    }));
    // Locks the document again, so that the unlocking below is done by the footer and not by the
    // setting.
    second->edit([&] { mxSingletonWithMoc<SettingsSchema>(second->moc.get())->setSRevisionSafetyMode(1); });
    roundOnFirst();
    EXPECT_TRUE(processEventsUntil([&] {
        return shown.footerViewController()->state() == MVInfoFooterViewController::State::locked;
    }));

    // The popover has to be shown before its button can be clicked.
    shown.footerViewController()->showUnlockPopover();
    shown.footerViewController()->unlockPopover()->unlockButton()->click();
    panel<MVInfoTitle>()->textField()->setText(QStringLiteral("Changed"));
    Q_EMIT panel<MVInfoTitle>()->textField()->editingFinished();
    // Revision safety is still on here: unlocking this document is enough to let the edit through.
    EXPECT_EQ(stored(*moc, uid).value(QStringLiteral("title")), QStringLiteral("Changed"));
}

TEST_F(InspectorEditingTest, TagsAreSortedCompletedFromActiveTagsAndKindsKeepCredit)
{
    const QString uid = makeDocument(QStringLiteral("Tags"));
    // The tags are added out of order, so a sorted list cannot come from the order of adding. Aloe
    // and Älter both fit "al", but Aloe is archived.
    write([&] {
        for (const char *title : {"zeta", "Alpha", "beta"})
            mxAddTagTitles(*document(uid), {QString::fromLatin1(title)});
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Aloe"))->setArchived(true);
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Älter"));
        document(uid)->setDoctype(QStringLiteral("0doc"));
        document(uid)->setCredit(true);
    });
    write([&] { settings().setSShowTag(true); });
    showInspector(uid);
    MVInfoTags *tags = panel<MVInfoTags>();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->tokenField()->tokens(),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
    // The match ignores case and accents, which lets Älter in, and skips the archived Aloe.
    EXPECT_EQ(tags->completions(QStringLiteral("al")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Älter")}));
    // The field takes its text height plus 2 but no less than 41, and the panel adds 36. A text
    // height of 60 would give 62 + 36 = 98.
    EXPECT_EQ(tags->view()->height(), std::max(41, tags->tokenField()->textHeight() + 2) + 36);

    // The transformer registered by name: titles to tags (made once) and back.
    MxTagsTransformer::registerShared();
    const std::shared_ptr<const ValueTransformer> transformer =
        ValueTransformerRegistry::shared().valueTransformer(QString::fromLatin1(MxTagsTransformer::kName));
    ASSERT_TRUE(transformer);
    // Four titles give two tags: " BETA " is the existing beta once spaces and case are set aside,
    // and "neu" repeats the Neu made just before it.
    const QStringList uids =
        transformer->reverseTransformedValue(QStringList{QStringLiteral("beta"), QStringLiteral("Neu"),
                                                         QStringLiteral(" BETA "), QStringLiteral("neu")})
            .toStringList();
    EXPECT_EQ(uids.size(), 2);
    EXPECT_EQ(transformer->transformedValue(uids).toStringList(),
              (QStringList{QStringLiteral("beta"), QStringLiteral("Neu")}));
    // Five tags from the set-up, the archived one included, and the new Neu.
    EXPECT_EQ(mxCount(*moc, QStringLiteral("TagSchema"), std::nullopt), 6);

    // Income clears the type and sets credit; document keeps credit.
    panel<MVInfoInOutDoc>()->choose(int(DoctypeSegment::debit));
    // The document began as "0doc" with credit set, so both values had to change here.
    moc->performAndWait([&] {
        EXPECT_FALSE(document(uid)->doctype());
        EXPECT_FALSE(document(uid)->credit());
    });
    // Choosing credit first is what gives the next choice something to keep. Straight after debit
    // the credit flag would be off and the check would show nothing.
    panel<MVInfoInOutDoc>()->choose(int(DoctypeSegment::credit));
    panel<MVInfoInOutDoc>()->choose(int(DoctypeSegment::document));
    moc->performAndWait([&] {
        EXPECT_TRUE(mxIsDocument(*document(uid)));
        EXPECT_TRUE(document(uid)->credit());
    });
    // The type decides the segment: document is selected although credit is set.
    EXPECT_EQ(panel<MVInfoInOutDoc>()->control()->selectedSegment(), int(DoctypeSegment::document));
}

TEST_F(InspectorEditingTest, TagsAreTypedAsChipsOneUndoStepThatTheSecondDeviceReads)
{
    const QString uid = makeDocument(QStringLiteral("Chips"));
    // Alsace and the archived Aloe test which tags are offered, q9 and Q10 the order in which they
    // come. The document itself gets the first three titles only.
    write([&] {
        settings().setSShowTag(true);
        mxAddTagTitles(*document(uid), {QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("beta")});
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Alsace"));
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Aloe"))->setArchived(true);
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Q10"));
        TagSchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("q9"));
    });
    const auto tagCount = [&] {
        return moc->performAndWait([&] { return mxCount(*moc, QStringLiteral("TagSchema"), std::nullopt); });
    };
    // Counted before the typing, so that the check further down sees just the tags the typing
    // made.
    const qsizetype tagsBefore = tagCount();
    openSecondDevice();
    showInspector(uid);
    MVUndoManager *undo = library->moc()->undoManager();
    ASSERT_TRUE(undo);
    undo->removeAllActions();
    MVInfoTags *tags = panel<MVInfoTags>();
    ASSERT_TRUE(tags);
    MVInfoTagsTokenField *field = tags->tokenField();

    // One chip per tag, in the user's order of titles.
    const QList<ChipTokenField::Piece> chips{{true, QStringLiteral("Alpha")},
                                             {true, QStringLiteral("beta")},
                                             {true, QStringLiteral("zeta")}};
    EXPECT_EQ(field->pieces(), chips);
    // Offered in the order of the library's tag lists (numbers by value).
    EXPECT_EQ(tags->completions(QStringLiteral("Q")), (QStringList{QStringLiteral("q9"), QStringLiteral("Q10")}));
    const QVariantMap before = stored(*moc, uid);

    // "al" offers the active tags only; choosing one makes it a chip.
    field->setFocus();
    // Moves behind the last chip, so that the typed letters start a new title there.
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral("al"));
    QAbstractItemView *popup = field->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    // The popup lists this model, so its strings are the titles on offer, in their order.
    const auto offered = qobject_cast<QStringListModel *>(field->completer()->model());
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->stringList(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alsace")}));
    QDir().mkpath(testImagesFolder() + QStringLiteral("/inspector"));
    writeTestImage(*popup, QStringLiteral("inspector/tags-completions"));
    // Row 1 is Alsace. The index comes from completionModel(), the model that the popup shows.
    popup->setCurrentIndex(field->completer()->completionModel()->index(1, 0));
    // The key goes to the popup, which has the keyboard while it is open.
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(field->pieces().size(), 4);
    // The chosen tag stands at the end, where it was typed. Sorting waits until the editing ends.
    EXPECT_EQ(field->pieces().last(), (ChipTokenField::Piece{true, QStringLiteral("Alsace")}));

    // A comma ends a title; Return ends the editing: a new title and its
    // repeats give one tag, a title of a tag the document has changes
    // nothing.
    QTest::keyClicks(field, QStringLiteral("Neu, neu ,BETA,"));
    EXPECT_FALSE(popup->isVisible());
    // While typing goes on, repeats stay as chips of their own: four chips and three more titles
    // make seven. The spaces around "neu" are already gone.
    EXPECT_EQ(field->tokens(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta"),
                                            QStringLiteral("Alsace"), QStringLiteral("Neu"), QStringLiteral("neu"),
                                            QStringLiteral("BETA")}));
    const auto pieces = field->pieces();
    // No loose text is left between the chips, as the last title ended with a comma too.
    EXPECT_TRUE(std::all_of(pieces.cbegin(), pieces.cend(), [](const ChipTokenField::Piece &piece) { return piece.isToken; }));
    // Ending the editing turns seven chips into five: "neu" falls together with Neu, "BETA" with
    // beta, and the rest is sorted.
    QTest::keyClick(field, Qt::Key_Return);
    const QStringList shownAfter{QStringLiteral("Alpha"), QStringLiteral("Alsace"), QStringLiteral("beta"),
                                 QStringLiteral("Neu"), QStringLiteral("zeta")};
    EXPECT_EQ(field->tokens(), shownAfter);
    // Neu is the one new tag; Alsace was in the library before.
    EXPECT_EQ(tagCount(), tagsBefore + 1);
    const QVariantMap after = stored(*moc, uid);
    moc->performAndWait([&] { EXPECT_EQ(MxTagsTransformer::titles(mxTags(*document(uid))), shownAfter); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Tags"));
    EXPECT_TRUE(writeTestImage(*inspector->view(), QStringLiteral("inspector/tags")));

    // The second device reads the new tag and the document's tags.
    const auto secondTitles = [&] {
        return second->moc->performAndWait([&] {
            const DocumentSchema *document = second->document(uid);
            return document ? MxTagsTransformer::titles(mxTags(*document)) : QStringList();
        });
    };
    saveAndSync();
    EXPECT_EQ(onSecond(uid).value(QStringLiteral("tagsJson")), after.value(QStringLiteral("tagsJson")));
    EXPECT_EQ(secondTitles(), shownAfter);

    // One step undoes it all (the tag made stays, unused), and redoes it;
    // the field follows (the inspector may have rebuilt its panels).
    const auto shownField = [&] { return panel<MVInfoTags>()->tokenField(); };
    shownField()->clearFocus();
    undo->undo();
    // Choosing from the popup, typing three titles and pressing Return left a single step.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(stored(*moc, uid).value(QStringLiteral("tagsJson")), before.value(QStringLiteral("tagsJson")));
    // The record has its old tags at once; the chips are compared after the posted events have
    // run.
    processPostedEvents();
    EXPECT_EQ(shownField()->pieces(), chips);
    saveAndSync();
    EXPECT_EQ(secondTitles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
    undo->redo();
    EXPECT_EQ(stored(*moc, uid).value(QStringLiteral("tagsJson")), after.value(QStringLiteral("tagsJson")));
    processPostedEvents();
    EXPECT_EQ(shownField()->tokens(), shownAfter);
    saveAndSync();
    EXPECT_EQ(secondTitles(), shownAfter);
}

TEST_F(InspectorEditingTest, TheTagsPanelGrowsWithItsLinesOfChips)
{
    const QString uid = makeDocument(QStringLiteral("Lines"));
    write([&] { settings().setSShowTag(true); });
    showInspector(uid);
    MVInfoTags *tags = panel<MVInfoTags>();
    ASSERT_TRUE(tags);
    MVInfoTagsTokenField *field = tags->tokenField();
    const auto panelHeight = [&] { return tags->view()->height(); };
    // The starting height, from which growth is measured in the loop.
    EXPECT_EQ(panelHeight(), 77); // one line or none: 41 + 36
    QStringList titles;
    int last = panelHeight();
    // Adds one title at a time until the panel has grown three times. Titles that still fit on the
    // current line leave the height as it is, so lines counts the growth and not the titles.
    for (int lines = 0; lines < 3;) {
        titles.append(QStringLiteral("Quarterly report %1").arg(titles.size()));
        field->setTokens(titles);
        processPostedEvents();
        // The same rule as for a single line, checked after each title, so that the panel neither
        // cuts the chips off nor leaves a gap.
        EXPECT_EQ(panelHeight(), std::max(41, field->textHeight() + 2) + 36);
        EXPECT_GE(panelHeight(), last);
        if (panelHeight() > last)
            ++lines;
        last = panelHeight();
        // Ends the loop if the height never changes, which would otherwise run for ever.
        ASSERT_LT(titles.size(), 30) << "the chips never wrap";
    }
    EXPECT_TRUE(writeTestImage(*inspector->view(), QStringLiteral("inspector/tags-lines")));
    field->setTokens({});
    processPostedEvents();
    // Without chips the panel shrinks back to its smallest height.
    EXPECT_EQ(panelHeight(), 77);
}

} // namespace
} // namespace kelvara::test

namespace kelvara::test {
namespace {

TEST_F(InspectorEditingTest, TheContactBoxFollowsARenameOnAnotherDevice)
{
    write([&] { settings().setSShowContact(true); });
    const QString uid = makeDocument(QStringLiteral("Renamed"));
    write([&] {
        // The contact gets a fixed identifier, so that the second device can look up the same
        // record to rename it.
        ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("c-acme"), QStringLiteral("ACME"));
        document(uid)->setContact(QStringLiteral("c-acme"));
    });
    openSecondDevice();
    // The contact has to be on the second device before the rename, which uses the record it looks
    // up without checking it.
    saveAndSync();
    showInspector(uid);
    MVComboBox *box = panel<MVInfoContact>()->comboBox();
    EXPECT_EQ(box->currentText(), QStringLiteral("ACME"));
    // Clears the steps of the set-up, so that anything found on the stack at the end would come
    // from the sync.
    library->moc()->undoManager()->removeAllActions();

    second->edit([&] {
        ContactSchema::mxGetRecord(second->moc.get(), QStringLiteral("c-acme"))->setTitle(QStringLiteral("Acme GmbH"));
    });
    // Brings the rename to the first device. The inspector stays open on the document all the
    // while, and the box is polled until it shows the new title.
    roundOnFirst();
    EXPECT_TRUE(processEventsUntil([&] { return box->currentText() == QStringLiteral("Acme GmbH"); }));
    // A single entry: the new title has replaced the old one and was not added beside it.
    EXPECT_EQ(box->items(), QStringList{QStringLiteral("Acme GmbH")});
    // What another device changed is no step of this device's undo.
    EXPECT_FALSE(library->moc()->undoManager()->canUndo());
}

} // namespace
} // namespace kelvara::test
