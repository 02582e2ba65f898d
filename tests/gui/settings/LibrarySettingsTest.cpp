// The library settings screen on a library made by the creation code and
// opened as the application opens it: what each control writes into which
// record, what is saved at once and what waits for the library's save, undo,
// and changes arriving from another device.
#include "gui/settings/library/GeneralSettingsView.h"
#include "gui/settings/library/LibrarySettingsView.h"
#include "gui/settings/library/LibrarySettingsViewController.h"
#include "gui/settings/library/PropertiesSettingsView.h"
#include "gui/settings/library/ReferenceFoldersSettingsView.h"
#include "gui/settings/library/TagsSettingsView.h"
#include "gui/settings/library/TaxRatesSettingsView.h"

#include "core/create/NewLibrary.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/MVUndoManager.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "gui/ui/TokenField.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/WindowEditing.h"
#include "support/library/OpeningHarness.h"
#include "support/sync/Device.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

// Picks the menu entry with this text, as a user does.
void choose(QComboBox *menu, const QString &text)
{
    // A text missing from the menu gives index -1 and fails at the second assertion. Both
    // assertions leave this helper only; the calling test runs on.
    ASSERT_NE(menu, nullptr);
    const int index = menu->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    menu->setCurrentIndex(index);
    // Qt emits activated for a user's choice and not for setCurrentIndex(), so the signal is sent
    // by hand. It is sent even when the entry was already current, which lets a test choose "Off"
    // on a menu that shows "Off".
    Q_EMIT menu->activated(index);
}

// Replaces the text through key events, so the field sees what a user's typing would cause.
// Backspace on the selection does the emptying, which matters for an empty text, where keyClicks()
// sends nothing. The editing is left open: a caller that wants it ended sends Return or ends it
// another way.
void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Shared ground of the tests: a new library in a temporary folder, opened through the harness,
// with at most one settings screen on it and, where a test asks for it, a second device on the
// same package. Each test gets its own fixture and so its own library.
class LibrarySettingsTest : public ::testing::Test
{
protected:
    // A failed expectation in a constructor does not stop the test, so every test begins by
    // asserting that the library is there before using it.
    LibrarySettingsTest()
    {
        // The currency given here is the "EUR" that the general tab shows and that is read back
        // after a reopening.
        EXPECT_TRUE(createNewLibrary(url, NewLibrarySettings{u"EUR"_s, {}, {}}).ok());
        library = harness.openReady(url);
    }
    ~LibrarySettingsTest() override
    {
        // The screen was built on the library, so it goes before it, and the harness closes what
        // it opened last. The temporary folders are members and are removed after this body, when
        // nothing works in them any more.
        screen.reset();
        library.reset();
        second.reset();
        harness.closeAll();
    }

    // Both accessors go through the current library pointer. A reference taken from them must not
    // be kept across saveAndReopen(), which replaces the library; call them again instead.
    Context &moc() { return *library->moc(); }
    SettingsSchema &settings() { return *library->settingsShare(); }
    // Builds a new screen on each call and destroys the previous one, so widget pointers taken
    // from an earlier screen are dead afterwards. A second call in a test therefore shows what the
    // controls read from the records, not what they remembered.
    LibrarySettingsView &show(LibrarySettingsTab tab = LibrarySettingsTab::general)
    {
        screen = std::make_unique<LibrarySettingsView>(library);
        screen->resize(760, 900);
        screen->show();
        // A new screen starts on the general tab, so there is nothing to select for it.
        if (tab != LibrarySettingsTab::general)
            screen->selectTab(tab);
        return *screen;
    }
    template<typename T>
    T *control(const char *name)
    {
        // The search covers form(), the view of the selected tab, so that tab has to be shown
        // first. The name is the widget's object name, and the type must match too.
        T *found = screen->form()->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The library's save, then a close and a new opening.
    void saveAndReopen()
    {
        // The screen is dropped before the save, so the values found after the reopening come from
        // the stored records and not from a surviving control. The library pointer is released
        // before the harness closes, and the new library is a different object.
        screen.reset();
        library->saveDocument();
        library.reset();
        harness.closeAll();
        library = harness.openReady(url);
        ASSERT_TRUE(library);
    }
    // A second device on the same package, after its first round.
    void openSecondDevice()
    {
        // The second device reaches the same package through a symbolic link in another temporary
        // folder. It thus has a URL of its own, while both devices read and write the same files.
        const QString secondPath = links.filePath(u"Second.kelvara-space"_s);
        ASSERT_TRUE(QFile::link(root.filePath(u"Books.kelvara-space"_s), secondPath));
        const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
        second = std::make_unique<Device>(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
        second->round();
    }
    // A round here, reading what the second device wrote.
    void roundHere()
    {
        const std::shared_ptr<MxSyncManager> manager = library->sync();
        auto operation = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(operation);
        // The operation runs on the manager's queue, so the event loop is turned until it is
        // finished. The posted events are then delivered as well, so that what the round queued
        // for this thread has arrived when the helper returns.
        ASSERT_TRUE(processEventsUntil([&] { return operation->isFinished(); }));
        processPostedEvents();
    }
    // Saved here and written to the package.
    void saveAndWrite()
    {
        // Three steps are needed before another device can read a change: the save, the flush that
        // hands saved transactions to the write queue, and the wait until that queue is empty.
        library->saveDocument();
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
    }
    // The transaction files of the package, once what is saved is written.
    int transactionFiles()
    {
        // Saved transactions are flushed and waited for first, or the count would depend on how
        // far the writing had got. Nothing is saved here: a change still waiting in the context
        // adds no file, and the typing tests rely on that.
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
        const QString transactions = root.filePath(u"Books.kelvara-space/"_s) + storageFolderName(MxStorageType::transaction);
        int count = 0;
        for (QDirIterator files(transactions, QDir::Files, QDirIterator::Subdirectories); files.hasNext(); files.next())
            ++count;
        return count;
    }

    // The order of the members matters. The folder is declared before url, whose initializer asks
    // it for a path, and members are destroyed in reverse, so the folders outlive the harness, the
    // library and the second device.
    QTemporaryDir root;
    QTemporaryDir links;
    const QUrl url = QUrl::fromLocalFile(root.filePath(u"Books.kelvara-space"_s));
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    std::unique_ptr<LibrarySettingsView> screen;
    std::unique_ptr<Device> second;
};

TEST_F(LibrarySettingsTest, OpensOnGeneralWithTheSixTabsInOrder)
{
    ASSERT_TRUE(library);
    LibrarySettingsView &view = show();
    EXPECT_EQ(view.selectedTab(), LibrarySettingsTab::general);
    EXPECT_NE(qobject_cast<GeneralSettingsView *>(view.form()), nullptr);
    QStringList order;
    // Buttons are counted as tabs when their object name is the raw value of a tab; other tool
    // buttons in the screen are passed over and do not disturb the order.
    for (QToolButton *button : view.findChildren<QToolButton *>()) {
        if (librarySettingsTabFromRawValue(button->objectName()))
            order.append(button->objectName());
    }
    EXPECT_EQ(order, (QStringList{u"general"_s, u"properties"_s, u"observedFolders"_s, u"banking"_s, u"templates"_s,
                                  u"log"_s}));
    view.tabButton(LibrarySettingsTab::properties)->click();
    EXPECT_NE(qobject_cast<PropertiesSettingsView *>(view.form()), nullptr);
    EXPECT_TRUE(view.tabButton(LibrarySettingsTab::properties)->isChecked());
    EXPECT_FALSE(view.tabButton(LibrarySettingsTab::general)->isChecked());

    // The log tab's mark follows the activity log's warnings and errors.
    EXPECT_FALSE(view.showsLogMark());
    // A bare view brings its mark up to date when refreshLogMark() is called, so the test calls it
    // after each change of the log. The next test covers the pane, where no such call is needed.
    library->userLog()->warn(u"The rates could not be fetched"_s);
    view.refreshLogMark();
    EXPECT_TRUE(view.showsLogMark());
    library->userLog()->clear();
    view.refreshLogMark();
    EXPECT_FALSE(view.showsLogMark());

    // The first screen was left on the properties tab, yet a second one on the same library starts
    // on general: the choice of tab is not carried from screen to screen.
    LibrarySettingsView again(library);
    EXPECT_EQ(again.selectedTab(), LibrarySettingsTab::general);
}

// The pane the window shows: a request for a tab (the SEPA alert asks for
// "banking") selects it, and the log tab's mark follows the activity log
// without being asked.
TEST_F(LibrarySettingsTest, ThePaneSelectsARequestedTabAndItsLogMarkFollowsTheLog)
{
    ASSERT_TRUE(library);
    LibrarySettingsViewController pane;
    pane.setLibrary(library);
    // The result is not used; the call is made for its effect, before settingsView() is expected
    // to return something.
    pane.view();
    ASSERT_TRUE(pane.settingsView());
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectLibrarySettingsTab), nullptr,
                                             {{u"tab"_s, u"banking"_s}});
    EXPECT_EQ(pane.settingsView()->selectedTab(), LibrarySettingsTab::banking);
    // A name that is no tab leaves the selection where it was, here on banking from the request
    // before.
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectLibrarySettingsTab), nullptr,
                                             {{u"tab"_s, u"nonsense"_s}});
    EXPECT_EQ(pane.settingsView()->selectedTab(), LibrarySettingsTab::banking);

    EXPECT_FALSE(pane.settingsView()->showsLogMark());
    library->userLog()->error(u"The package could not be written"_s);
    EXPECT_TRUE(pane.settingsView()->showsLogMark());
    library->userLog()->clear();
    EXPECT_FALSE(pane.settingsView()->showsLogMark());
}

TEST_F(LibrarySettingsTest, GeneralTabWritesEachSettingAndItSurvivesSaveAndReopen)
{
    ASSERT_TRUE(library);
    show();
    EXPECT_EQ(control<QLabel>("currency")->text(), u"EUR"_s);
    EXPECT_EQ(control<SegmentedChoice>("revisionSafety")->current(), QVariant(0));
    EXPECT_EQ(control<AppDocTypeSegmentedControl>("defaultDocType")->selectedSegment(), int(DoctypeSegment::debit))
        << "no default kind stored shows the expense";
    EXPECT_EQ(control<QComboBox>("featurePages")->currentText(), u"3"_s) << "nothing stored shows 3 pages";
    EXPECT_EQ(control<QComboBox>("featurePages")->count(), 5);

    // The name is filled and then emptied, so the record has held a text before it is cleared. The
    // check after the reopening compares an optional with an empty string, which a missing value
    // would fail.
    retype(control<QLineEdit>("deviceTitle"), u"Office"_s);
    control<QLineEdit>("deviceTitle")->selectAll();
    QTest::keyClick(control<QLineEdit>("deviceTitle"), Qt::Key_Backspace);
    control<SegmentedChoice>("revisionSafety")->clickSegment(1);
    control<QCheckBox>("duplicateDetection")->click();
    control<QCheckBox>("exchangeRate")->click();
    // The signal is emitted in place of a click on the segment, so this covers what the screen
    // does with the choice, not how the control hits its segments.
    Q_EMIT control<AppDocTypeSegmentedControl>("defaultDocType")->segmentSelected(int(DoctypeSegment::credit));
    // A click flips a switch, so the table below also tells where each one started: classification
    // and currency end false and were on, the identifier ends true and was off.
    control<QCheckBox>("featureClassification")->click();
    control<QCheckBox>("featureIdentifier")->click();
    control<QCheckBox>("featureCurrency")->click();
    choose(control<QComboBox>("featureDateFormat"), u"Day first (DD/MM/YYYY)"_s);
    EXPECT_TRUE(moc().hasChanges()) << "the screen leaves saving to the library";
    choose(control<QComboBox>("contactAssignment"), u"Most recent"_s);
    choose(control<QComboBox>("categoryAssignment"), u"Off"_s);
    choose(control<QComboBox>("featurePages"), u"5"_s);
    processPostedEvents();
    EXPECT_TRUE(writeTestImage(*screen, u"LibrarySettings/general"_s));

    ASSERT_NO_FATAL_FAILURE(saveAndReopen());
    EXPECT_EQ(library->settingsLocal()->title(), QString()) << "an emptied name is empty text, not missing";
    // Taken after the reopening, since the record used before belonged to the library that was
    // closed.
    const SettingsSchema &s = settings();
    // QVariant lets numbers, switches and texts share one table. The numbers are cast to int on
    // the stored side to match the expected literals, and a missing text reads as empty, which
    // none of the expected texts is.
    const struct {
        const char *key;
        QVariant stored;
        QVariant expected;
    } rows[] = {
        {"sRevisionSafetyMode", int(s.sRevisionSafetyMode()), 1},
        {"sDuplicateDetection", s.sDuplicateDetection(), false},
        {"sExchangeRate", s.sExchangeRate(), false},
        {"sDefaultDoctype", s.sDefaultDoctype().value_or(QString()), QString::fromLatin1(kDocumentKindIncomeUid)},
        {"sFeatureClassification", s.sFeatureClassification(), false},
        {"sFeatureIdentifier", s.sFeatureIdentifier(), true},
        {"sFeatureCurrency", s.sFeatureCurrency(), false},
        {"sFeatureDateFormatMDY", s.sFeatureDateFormatMDY(), false},
        {"sContactAssignment", int(s.sContactAssignment()), 2},
        {"sCategoryAssignment", int(s.sCategoryAssignment()), 0},
        {"sFeaturePages", int(s.sFeaturePages()), 5},
        {"sCurrency", s.sCurrency().value_or(QString()), u"EUR"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.stored, row.expected);
    }
    // A new screen must also show the stored values, which tests the reading direction after the
    // writing one.
    show();
    EXPECT_EQ(control<SegmentedChoice>("revisionSafety")->current(), QVariant(1));
    EXPECT_EQ(control<AppDocTypeSegmentedControl>("defaultDocType")->selectedSegment(), int(DoctypeSegment::credit));
}

TEST_F(LibrarySettingsTest, ChoosingTheExpenseWritesItsUidWhereNoneWasStored)
{
    ASSERT_TRUE(library);
    show();
    ASSERT_FALSE(settings().sDefaultDoctype());
    // The expense is already the segment shown when nothing is stored. Choosing it still has to
    // write its uid, so the setting goes from missing to explicit although the control looks the
    // same.
    Q_EMIT control<AppDocTypeSegmentedControl>("defaultDocType")->segmentSelected(int(DoctypeSegment::debit));
    EXPECT_EQ(settings().sDefaultDoctype(), QString::fromLatin1(kDocumentKindExpenseUid));
    // With the currency removed the label must fall back to some text, and the fallback must stay
    // on the screen: the record is checked to be still without a value.
    settings().setSCurrency(std::nullopt);
    show();
    EXPECT_FALSE(control<QLabel>("currency")->text().isEmpty());
    EXPECT_FALSE(settings().sCurrency()) << "showing the currency writes nothing";
}

TEST_F(LibrarySettingsTest, TaxRateEditorAddsRefusesAndRemoves)
{
    ASSERT_TRUE(library);
    show();
    auto *editor = screen->form()->findChild<TaxRatesSettingsView *>();
    ASSERT_NE(editor, nullptr);
    // Each row types a text, presses Return and names the chips and the text left in the field. An
    // accepted rate clears the field, and so does a repeated 19, which adds no second chip; a
    // refused text stays to be corrected. 0 and 101 are refused while 100 is taken, a comma and a
    // percent sign are understood, and the chips stand in numeric order, with 100 after 19.
    const struct {
        const char *typed;
        QStringList chips; // after
        const char *fieldAfter;
    } steps[] = {
        {"7,5%", {u"7.5\u2009%"_s}, ""},
        {"19", {u"7.5\u2009%"_s, u"19\u2009%"_s}, ""},
        {"19", {u"7.5\u2009%"_s, u"19\u2009%"_s}, ""},
        {"0", {u"7.5\u2009%"_s, u"19\u2009%"_s}, "0"},
        {"-5", {u"7.5\u2009%"_s, u"19\u2009%"_s}, "-5"},
        {"101", {u"7.5\u2009%"_s, u"19\u2009%"_s}, "101"},
        {"Steuer", {u"7.5\u2009%"_s, u"19\u2009%"_s}, "Steuer"},
        {"100", {u"7.5\u2009%"_s, u"19\u2009%"_s, u"100\u2009%"_s}, ""},
        {"5.5", {u"5.5\u2009%"_s, u"7.5\u2009%"_s, u"19\u2009%"_s, u"100\u2009%"_s}, ""},
        {"2.123456", {u"2.1235\u2009%"_s, u"5.5\u2009%"_s, u"7.5\u2009%"_s, u"19\u2009%"_s, u"100\u2009%"_s}, ""},
        {"2.12349", {u"2.1235\u2009%"_s, u"5.5\u2009%"_s, u"7.5\u2009%"_s, u"19\u2009%"_s, u"100\u2009%"_s}, ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        retype(editor->input(), QString::fromUtf8(step.typed));
        QTest::keyClick(editor->input(), Qt::Key_Return);
        EXPECT_EQ(editor->chipTexts(), step.chips);
        EXPECT_EQ(editor->input()->text(), QString::fromUtf8(step.fieldAfter));
    }
    const QMap<QString, TaxRate> rates = mxTaxRates(settings());
    // The key is the rate rounded to four decimals, while the value keeps what was typed. 2.123456
    // and 2.12349 both round to 2.1235, so the second replaces the first: the chips look the same,
    // but the stored rate is now 2.12349. That leaves five entries from six accepted numbers.
    EXPECT_EQ(rates.value(u"7.5"_s), TaxRate{7.5});
    EXPECT_EQ(rates.value(u"2.1235"_s), TaxRate{2.12349});
    EXPECT_EQ(rates.size(), 5);
    processPostedEvents();
    EXPECT_TRUE(writeTestImage(*editor, u"LibrarySettings/taxRates"_s));

    // The keys come from the map read earlier, a value of its own, so removing rates from the
    // settings does not disturb the loop.
    for (const QString &key : rates.keys())
        editor->removeRate(key);
    EXPECT_TRUE(editor->chipTexts().isEmpty());
    // Removing the last rate leaves an empty JSON object in the record, not a missing value.
    EXPECT_EQ(settings().sTaxRatesJson(), QByteArray("{}"));
}

TEST_F(LibrarySettingsTest, PropertiesTabSavesThePeriodsAtOnceAndTheSwitchesWithTheLibrary)
{
    ASSERT_TRUE(library);
    show(LibrarySettingsTab::properties);
    EXPECT_EQ(control<QComboBox>("journal")->currentText(), u"Month"_s) << "nothing stored reads as months";
    EXPECT_EQ(control<QComboBox>("financialYearDay")->currentText(), u"1"_s);
    EXPECT_EQ(control<QComboBox>("financialYearMonth")->currentText(), u"1"_s);
    EXPECT_FALSE(control<QCheckBox>("showReference")->isChecked());
    for (const char *shown : {"showTitle", "showTax", "showContact", "showCategory", "showTags", "showNotes",
                              "showPayment", "showBanking"}) {
        SCOPED_TRACE(shown);
        EXPECT_TRUE(control<QCheckBox>(shown)->isChecked());
    }
    processPostedEvents();
    EXPECT_TRUE(writeTestImage(*screen, u"LibrarySettings/properties"_s));

    // The menu entry is looked up by its localized text. It stands for 52 periods a year, the
    // number read back after the reopening.
    choose(control<QComboBox>("journal"), lc(u"s.journalPerWeek"_s));
    // Day and month are stored independently: 31 and 2 are both read back as chosen, although
    // February has no such day.
    choose(control<QComboBox>("financialYearDay"), u"31"_s);
    choose(control<QComboBox>("financialYearMonth"), u"2"_s);
    // This has to be checked before the switches below are touched, because they leave changes
    // waiting in the same context.
    EXPECT_FALSE(moc().hasChanges()) << "the periods are saved at once";
    control<SegmentedChoice>("dateSignificant")->clickSegment(1);
    control<QCheckBox>("showBanking")->click();
    control<QCheckBox>("showID")->click();
    EXPECT_TRUE(moc().hasChanges()) << "the switches wait for the library's save";
    // Waiting for the save concerns the store; the record in the context already holds the new
    // value.
    EXPECT_FALSE(settings().sShowBank());

    ASSERT_NO_FATAL_FAILURE(saveAndReopen());
    EXPECT_EQ(settings().sJournalViewPerYear(), 52);
    EXPECT_EQ(settings().sFinancialYearDay(), 31);
    EXPECT_EQ(settings().sFinancialYearMonth(), 2);
    EXPECT_TRUE(settings().sPaymentDateSignificant());
    EXPECT_FALSE(settings().sShowBank());
    EXPECT_TRUE(settings().sShowID());
}

TEST_F(LibrarySettingsTest, TagRowsMapTheirChoicesAndCreateReusesATag)
{
    ASSERT_TRUE(library);
    // This tag exists before the screen is built and bears the title that the grand total row
    // would give to a tag of its own.
    moc().performAndWait([&] { TagSchema::mxCreateRecord(&moc(), u"t-gt"_s, u"GrandTotal"_s); });
    show();
    auto *tags = screen->form()->findChild<TagsSettingsView *>();
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->pickers().size(), 4);
    // The rows are told apart by their position, so a new order of the rows in the view needs new
    // indexes here and in the test of the store round below.
    TagSettingsPicker *reverse = tags->pickers().at(0);
    TagSettingsPicker *eInvoice = tags->pickers().at(1);
    TagSettingsPicker *grandTotal = tags->pickers().at(2);
    processPostedEvents();
    EXPECT_TRUE(writeTestImage(*tags, u"LibrarySettings/tags"_s));

    EXPECT_EQ(eInvoice->picker()->currentText(), lc(u"s.tagStandard"_s));
    EXPECT_FALSE(eInvoice->createButton()->isHidden());
    // The e-invoice setting has three states: missing means the standard tag, an empty text means
    // off, and a uid names a chosen tag. Off and standard must therefore be stored differently,
    // and choosing the standard removes the value.
    choose(eInvoice->picker(), lc(u"s.tagOff"_s));
    EXPECT_EQ(settings().sTagEInvoice(), QString());
    choose(eInvoice->picker(), lc(u"s.tagStandard"_s));
    EXPECT_EQ(settings().sTagEInvoice(), std::nullopt);

    EXPECT_EQ(reverse->picker()->findText(lc(u"s.tagStandard"_s)), -1) << "reverse charge has no standard";
    EXPECT_EQ(reverse->picker()->currentText(), lc(u"s.tagOff"_s));
    // Without a standard entry there is nothing to tell off apart from, so this row stores off as
    // a missing value, unlike the e-invoice row above.
    choose(reverse->picker(), lc(u"s.tagOff"_s));
    EXPECT_EQ(settings().sReverseCharge(), std::nullopt);
    // One click makes the tag, stores its uid and selects it in the menu. The button then hides,
    // as the row has a tag.
    reverse->createButton()->click();
    const std::optional<QString> reverseUid = settings().sReverseCharge();
    ASSERT_TRUE(reverseUid);
    EXPECT_EQ(TagSchema::mxGetRecord(&moc(), *reverseUid)->title(), lc(u"Reverse Charge"_s));
    EXPECT_EQ(reverse->picker()->currentText(), lc(u"Reverse Charge"_s));
    EXPECT_TRUE(reverse->createButton()->isHidden());

    grandTotal->createButton()->click();
    EXPECT_EQ(settings().sTagGrandTotal(), u"t-gt"_s) << "the tag titled GrandTotal is taken, not made again";
    // The two are the tag made at the start and the one for reverse charge; a third would mean
    // that the grand total row had made a duplicate.
    EXPECT_EQ(mxFetchRecords<TagSchema>(moc()).size(), 2);

    // The menu follows the change through the event loop, hence the wait. Index -1 means that no
    // entry is selected; the create button stays hidden all the same.
    moc().performAndWait([&] { TagSchema::mxGetRecord(&moc(), u"t-gt"_s)->setArchived(true); });
    EXPECT_TRUE(processEventsUntil([&] { return grandTotal->picker()->currentIndex() == -1; }))
        << "an archived tag is offered no more";
    EXPECT_TRUE(grandTotal->createButton()->isHidden());
}

TEST_F(LibrarySettingsTest, ReferenceCounterKeepsTheTypedTextAndStoresWhatItMeans)
{
    ASSERT_TRUE(library);
    show();
    auto *reference = screen->form()->findChild<ReferenceFoldersSettingsView *>();
    ASSERT_NE(reference, nullptr);
    QLineEdit *counter = reference->counterField();
    // The text must be a whole number with an optional sign. Anything else is stored as 0, so
    // "12a" does not become 12, and a lone "-" or an empty field gives 0 as well.
    const struct {
        const char *typed;
        qint64 stored;
    } steps[] = {{"42", 42}, {"-", 0}, {"-5", -5}, {"12a", 0}, {"+7", 7}, {"", 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        retype(counter, QString::fromUtf8(step.typed));
        QTest::keyClick(counter, Qt::Key_Return);
        // Redraws caused by the write run here, before the text is compared. A redraw that put the
        // stored number into the field would turn "-" into "0" or "+7" into "7" and fail the row.
        processPostedEvents();
        EXPECT_EQ(settings().sReferenceCounter(), step.stored);
        EXPECT_EQ(counter->text(), QString::fromUtf8(step.typed));
    }
    EXPECT_TRUE(writeTestImage(*reference, u"LibrarySettings/reference"_s));
    EXPECT_EQ(reference->samples()->objects().size(), 2);
    // With the template removed, the reset has to write one again, and the field then shows it as
    // a single token.
    settings().setSTemplateReference(std::nullopt);
    reference->doReset();
    EXPECT_TRUE(settings().sTemplateReference());
    EXPECT_EQ(reference->templateField()->objects().size(), 1);
}

// A word typed letter by letter into a text field of the screen is written
// once, when the editing ends (Return, the window ending all editing before
// a save or a close, the screen left for another), as one transaction file
// of the library's log and one undo step: neither the log nor the other
// devices see the half-typed values.
TEST_F(LibrarySettingsTest, ATypedFieldIsWrittenOnceWhenItsEditingEndsAsOneUndoStep)
{
    ASSERT_TRUE(library);
    // Everything the creation left behind is written first, so that the file counts below change
    // through the typed fields alone.
    saveAndWrite();
    enum class End { returnKey, windowEndsEditing, screenHidden };
    const struct
    {
        const char *name;
        LibrarySettingsTab tab;
        const char *field;
        QString typed;
        End end;
        // Reads the value from the record at the moment of the call, so the same function serves
        // before the typing, after it and after the undo.
        std::function<QVariant()> stored;
    } rows[] = {
        {"the device's name", LibrarySettingsTab::general, "deviceTitle", u"Anna Muster"_s, End::returnKey,
         [&] { return QVariant(library->settingsLocal()->title().value_or(QString())); }},
        {"the reference counter", LibrarySettingsTab::general, "referenceCounter", u"4711"_s, End::windowEndsEditing,
         [&] { return QVariant(QString::number(settings().sReferenceCounter())); }},
        {"the reference template", LibrarySettingsTab::general, "referenceTemplate", u"RE-"_s, End::screenHidden,
         [&] { return QVariant(settings().sTemplateReference().value_or(QString())); }},
        {"the SEPA debitor's name", LibrarySettingsTab::banking, "sepaName", u"Anna Muster"_s, End::returnKey,
         [&] { return QVariant(settings().sSepaDebitorName().value_or(QString())); }},
        {"the SEPA debitor's IBAN", LibrarySettingsTab::banking, "sepaIban", u"DE89 3704 0044 0532 0130 00"_s,
         End::screenHidden, [&] { return QVariant(settings().sSepaDebitorIBAN().value_or(QString())); }},
        {"the exported file name", LibrarySettingsTab::templates, "templateFileName", u" Anna"_s,
         End::windowEndsEditing, [&] { return QVariant(settings().sTemplateExport().value_or(QString())); }},
    };
    // The undo manager belongs to the library's context and not to a screen, so it stays the same
    // while show() replaces the screen for each row.
    MVUndoManager *undo = library->moc()->undoManager();
    ASSERT_TRUE(undo);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LibrarySettingsView &view = show(row.tab);
        QWidget *field = view.form()->findChild<QWidget *>(QLatin1String(row.field));
        ASSERT_NE(field, nullptr);
        const QVariant before = row.stored();
        const int filesBefore = transactionFiles();
        // With an empty undo stack at the start, one undo followed by canUndo() being false proves
        // that the whole word was a single step.
        undo->removeAllActions();

        field->setFocus();
        // A line edit has its text replaced by the typing. The other fields keep what they hold
        // and get the text at the end, so their stored value need not equal the typed one; below
        // it is only required to differ from before.
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else
            QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, row.typed);
        // The posted events run before the files are counted, so a write merely put off to the
        // event loop would show up here too.
        processPostedEvents();
        EXPECT_EQ(transactionFiles(), filesBefore) << "nothing written while typing";
        switch (row.end) {
        case End::returnKey:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case End::windowEndsEditing:
            // Ends the editing for the whole screen, as the window does, without a key reaching
            // the field.
            mxEndEditing(&view);
            break;
        case End::screenHidden:
            view.hide();
            break;
        }
        processPostedEvents();
        const QVariant typed = row.stored();
        EXPECT_NE(typed, before);
        if (qobject_cast<QLineEdit *>(field)) {
            EXPECT_EQ(typed, QVariant(row.typed));
        }
        // No step of this row calls saveDocument(), so the one new file comes from the end of the
        // editing itself. The count to compare with is read anew for each row, so the undo below
        // does not upset the next one.
        EXPECT_EQ(transactionFiles(), filesBefore + 1);

        // Undo takes back the whole word, not its last letter.
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        EXPECT_EQ(row.stored(), before);
        EXPECT_FALSE(undo->canUndo());
    }
}

// A pop-up over a field being typed into (its context menu, a completer)
// takes the focus without ending the editing: the half-typed text is not
// written then, and the word is written once when the editing ends.
TEST_F(LibrarySettingsTest, APopUpOverATypedFieldWritesNothing)
{
    ASSERT_TRUE(library);
    saveAndWrite();
    const struct
    {
        const char *name;
        LibrarySettingsTab tab;
        const char *field;
        std::function<QVariant()> stored;
    } rows[] = {
        {"a line edit", LibrarySettingsTab::general, "deviceTitle",
         [&] { return QVariant(library->settingsLocal()->title().value_or(QString())); }},
        {"a token field", LibrarySettingsTab::templates, "templateFileName",
         [&] { return QVariant(settings().sTemplateExport().value_or(QString())); }},
    };
    MVUndoManager *undo = library->moc()->undoManager();
    ASSERT_TRUE(undo);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LibrarySettingsView &view = show(row.tab);
        QWidget *field = view.form()->findChild<QWidget *>(QLatin1String(row.field));
        ASSERT_NE(field, nullptr);
        const QVariant before = row.stored();
        const int filesBefore = transactionFiles();
        undo->removeAllActions();

        // Qt reports a focus widget for the active window, so the window is activated first and
        // the focus is waited for. Without real focus the pop-up would have nothing to take away
        // and the test would prove nothing.
        view.activateWindow();
        field->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == field; }));
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, u"Ann"_s);
        auto *popUp = new QMenu(field);
        popUp->addAction(u"Paste"_s);
        // popup() returns at once, where exec() would hold the test until the menu closed. The
        // wait makes sure that the menu is really up before the record and the files are checked.
        popUp->popup(field->mapToGlobal(QPoint(4, 4)));
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == popUp; }));
        processPostedEvents();
        EXPECT_EQ(row.stored(), before);
        EXPECT_EQ(transactionFiles(), filesBefore);
        popUp->close();
        delete popUp;

        // The typing goes on after the menu is gone, so "Ann" and "a" belong to one editing. The
        // letters from before and after the pop-up must come out as one file and one undo step.
        QTest::keyClicks(field, u"a"_s);
        mxEndEditing(&view);
        processPostedEvents();
        EXPECT_NE(row.stored(), before);
        EXPECT_EQ(transactionFiles(), filesBefore + 1);
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        EXPECT_EQ(row.stored(), before);
        EXPECT_FALSE(undo->canUndo());
    }
}

TEST_F(LibrarySettingsTest, TheWindowsUndoTakesBackASettingsChange)
{
    ASSERT_TRUE(library);
    show();
    control<SegmentedChoice>("revisionSafety")->clickSegment(1);
    ASSERT_EQ(settings().sRevisionSafetyMode(), 1);
    ASSERT_TRUE(library->moc()->undoManager()->canUndo());
    library->moc()->undoManager()->undo();
    EXPECT_EQ(settings().sRevisionSafetyMode(), 0);
    // The record is back as soon as undo() returns, while the control follows through the event
    // loop and is waited for.
    EXPECT_TRUE(processEventsUntil([&] { return control<SegmentedChoice>("revisionSafety")->current() == 0; }));
}

TEST_F(LibrarySettingsTest, AChangeIsKeptWhenTheLibraryClosesRightAfterIt)
{
    ASSERT_TRUE(library);
    show();
    // No Return follows, so the name is still being edited when the library closes. The close has
    // to take in both this open field and the finished click on the switch.
    retype(control<QLineEdit>("deviceTitle"), u"Laptop"_s);
    control<QCheckBox>("exchangeRate")->click();
    // Unlike saveAndReopen(), this closes with the screen still standing and without a save by the
    // test, so whatever is found after the reopening was kept by the closing itself.
    harness.closeAll();
    EXPECT_EQ(screen->form(), nullptr) << "a closed library leaves the form empty";
    screen.reset();
    library.reset();
    library = harness.openReady(url);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->settingsLocal()->title(), u"Laptop"_s);
    EXPECT_FALSE(settings().sExchangeRate());
}

TEST_F(LibrarySettingsTest, AChangeFromAnotherDeviceRedrawsTheOpenTab)
{
    ASSERT_TRUE(library);
    // The new library must be in the package before the second device is opened, as that device
    // knows it from the files alone.
    saveAndWrite();
    ASSERT_NO_FATAL_FAILURE(openSecondDevice());
    show();
    ASSERT_TRUE(control<QCheckBox>("duplicateDetection")->isChecked());
    auto *editor = screen->form()->findChild<TaxRatesSettingsView *>();
    ASSERT_NE(editor, nullptr);
    // The edit is made on the second device's own context and settings record; nothing in this
    // library is touched until the round below.
    second->edit([&] {
        SettingsSchema *there = mxSingletonWithMoc<SettingsSchema>(second->moc.get());
        there->setSDuplicateDetection(false);
        setMxTaxRates(*there, {{u"19"_s, TaxRate{19}}});
    });
    // The order matters: the second device's round puts its edit into the package, and the round
    // here then reads it.
    second->round();
    roundHere();
    // The checkbox is looked up again at each try, while the editor is the one found before the
    // round, so that same widget has to show the new chip.
    EXPECT_TRUE(processEventsUntil([&] { return !control<QCheckBox>("duplicateDetection")->isChecked(); }));
    EXPECT_TRUE(processEventsUntil([&] { return editor->chipTexts() == QStringList{u"19\u2009%"_s}; }))
        << editor->chipTexts().join(u',').toStdString();
}

// A round that brings many records writes them straight to the store, past
// the library's context; the open tab learns of them all the same.
TEST_F(LibrarySettingsTest, ATagThatARoundWroteStraightToTheStoreIsOffered)
{
    ASSERT_TRUE(library);
    saveAndWrite();
    ASSERT_NO_FATAL_FAILURE(openSecondDevice());
    show();
    auto *tags = screen->form()->findChild<TagsSettingsView *>();
    ASSERT_NE(tags, nullptr);
    QComboBox *grandTotal = tags->pickers().at(2)->picker();
    // The tag must be absent at first, or finding it later would say nothing about the round.
    ASSERT_EQ(grandTotal->findText(u"Travel"_s), -1);
    second->edit([&] { TagSchema::mxCreateRecord(second->moc.get(), u"t-travel"_s, u"Travel"_s); });
    second->round();
    // With a batch size of 1 a single new tag is enough to take the path meant for many records.
    // It has to be set before the round starts.
    library->sync()->setStoreBatchSize(1);
    roundHere();
    // The picker was taken before the round, so the open menu itself must gain the entry, without
    // the screen being shown anew.
    EXPECT_TRUE(processEventsUntil([&] { return grandTotal->findText(u"Travel"_s) >= 0; }));
}

} // namespace
} // namespace kelvara::test
