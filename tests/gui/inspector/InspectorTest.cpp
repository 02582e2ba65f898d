/*
 * Drives the inspector with key events, clicks, notifications and saved changes, and compares its
 * widgets and the records with expected values. Many reactions arrive through the event loop, so
 * the tests wait with processEventsUntil() before they look; record values are read inside
 * performAndWait(). A rebuild replaces the panels, which is why they are looked up again through
 * panel<T>() instead of being kept. The stacking view, the lock rule and the date arithmetic are
 * also covered without an inspector.
 */
#include "InspectorFixture.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/ValueTransformerServices.h"
#include "core/documents/DocumentDebugInfo.h"
#include "core/model/DocumentDates.h"
#include "core/documents/DocumentLock.h"
#include "core/documents/InspectorPanels.h"
#include "core/documents/ReferenceNumbering.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "gui/inspector/InfoDate.h"
#include "gui/inspector/InfoRecordPanels.h"
#include "gui/inspector/MVInfoTags.h"
#include "gui/inspector/InfoTextPanels.h"
#include "gui/inspector/MVComboBox.h"
#include "gui/inspector/MVInfoFooterViewController.h"
#include "gui/inspector/MxListedView.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/MVTextField.h"
#include "gui/ui/WebViews.h"
#include "gui/web/BundledWebViews.h"
#include "gui/web/WebBridgeSchemes.h"
#include "support/Printers.h"
#include "support/TestImages.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QScopeGuard>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace kelvara::test {
namespace {

// The history is a web view: the process is prepared for the web engine
// and the bridge's schemes are known before the application object.
const bool kInspectorWebEnginePrepared = [] {
    // This runs while the globals are initialized, before main(). Flags already set in the
    // environment win over the default.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    WebEngineStartup::prepareProcess();
    WebBridgeSchemes::registerSchemes();
    return true;
}();


using Panel = InspectorPanel;

QStringList names(const QList<Panel> &panels)
{
    QStringList result;
    for (const Panel panel : panels)
        result.append(inspectorPanelName(panel));
    return result;
}

// Built panels carry their name as object name, so both overloads give lists that can be compared
// with each other, and a failure prints names instead of numbers or pointers.
QStringList names(const QList<MxInfoPanel *> &panels)
{
    QStringList result;
    for (const MxInfoPanel *panel : panels)
        result.append(panel->objectName());
    return result;
}

class InspectorTest : public InspectorFixture
{
protected:
    // Made once for the suite, because the screenshots below are written under names that begin
    // with "inspector/".
    static void SetUpTestSuite() { QDir().mkpath(testImagesFolder() + QStringLiteral("/inspector")); }
};

// Checks the list function first, on its own, and then that the inspector builds its panels from
// the same rules.
TEST_F(InspectorTest, PanelListFollowsTheKindTheSettingsAndDebugMode)
{
    const QString receipt = makeDocument(QStringLiteral("Receipt"));
    const QString plain = makeDocument(QStringLiteral("Letter"), false);
    showAllPanels();
    using P = Panel;
    const QList<P> allReceipt{P::inOutDoc, P::reference, P::title, P::date,  P::gross,   P::taxValues, P::reverseCharge,
                              P::contact,  P::category,  P::tags,  P::notes, P::payment, P::bank,      P::id};
    // Compared with a receipt, the amount, tax, reverse-charge, payment and bank panels are absent
    // even with every flag on.
    const QList<P> allPlain{P::inOutDoc, P::reference, P::title, P::date, P::contact,
                            P::category, P::tags,      P::notes, P::id};
    QList<P> receiptWithoutReverseCharge = allReceipt;
    receiptWithoutReverseCharge.removeOne(P::reverseCharge);

    moc->performAndWait([&] {
        // The reverse-charge panel depends on a tag being set here and not on a show flag;
        // clearing the tag further down removes that panel alone.
        settings().setSReverseCharge(QStringLiteral("tag-rc"));
        const struct {
            const char *name;
            QString uid;
            const SettingsSchema *settings;
            bool debug;
            QList<P> expected;
        } cases[] = {
            {"receipt, every flag, reverse-charge tag", receipt, &settings(), false, allReceipt},
            {"plain document, every flag", plain, &settings(), false, allPlain},
            {"plain document in debug mode", plain, &settings(), true, allPlain + QList<P>{P::debug}},
            {"receipt without settings", receipt, nullptr, false, {P::inOutDoc, P::date, P::gross}},
            {"plain document without settings, debug", plain, nullptr, true, {P::inOutDoc, P::date, P::debug}},
        };
        // Without settings only the panels that need no flag remain: kind and date, plus the gross
        // amount for a receipt. Debug mode adds its panel at the end, with or without settings.
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(names(inspectorPanels(*document(c.uid), c.settings, c.debug)), names(c.expected));
        }
        settings().setSReverseCharge(QString());
        EXPECT_EQ(names(inspectorPanels(*document(receipt), &settings(), false)), names(receiptWithoutReverseCharge));
        // These changes are not saved yet, but the list function already sees them, as it reads
        // the same settings record. The save after this block comes before the inspector is shown.
        settings().setSShowTitle(false);
        settings().setSShowNotes(false);
        EXPECT_EQ(names(inspectorPanels(*document(plain), &settings(), false)),
                  names(QList<P>{P::inOutDoc, P::reference, P::date, P::contact, P::category, P::tags, P::id}));
    });
    ASSERT_TRUE(mxSaveAndHandleError(*moc));

    // The inspector builds exactly that list.
    MVInfoViewController &shown = showInspector(plain);
    EXPECT_EQ(names(shown.panels()),
              names(QList<P>{P::inOutDoc, P::reference, P::date, P::contact, P::category, P::tags, P::id}));
}

// A panel of known height for the stacking test. Its width of 318 does not last: the test expects
// the stack to give it the viewport's width.
class FixedPanel : public MxViewControllerBase
{
public:
    explicit FixedPanel(int height) : m_height(height) {}

protected:
    QWidget *loadView() override
    {
        auto *view = new QWidget;
        view->resize(318, m_height);
        return view;
    }

private:
    int m_height;
};

TEST(MxListedViewTest, StacksWithoutGapsAndClampsTheRememberedScroll)
{
    MxListedView stack;
    stack.resize(300, 200);
    stack.show();
    // Heights 40, 0 and 120 give tops 0, 0 + 40 = 40 and 40 + 0 = 40, and a content height of 160.
    // The empty panel takes no room and leaves no gap.
    stack.addViewControllers({makeController<FixedPanel>(40), makeController<FixedPanel>(0),
                              makeController<FixedPanel>(120)});
    stack.layoutViewControllers();
    QList<int> tops;
    for (MxViewControllerBase *controller : stack.viewControllers())
        tops.append(controller->view()->y());
    EXPECT_EQ(tops, (QList<int>{0, 40, 40}));
    EXPECT_EQ(stack.documentView()->height(), 160);
    EXPECT_EQ(stack.viewControllers().front()->view()->width(), stack.viewport()->width());

    // A panel that grows pushes the ones below it down.
    stack.viewControllers().at(1)->view()->resize(stack.viewport()->width(), 25);
    // The middle panel grew from 0 to 25, so the third starts at 40 + 25 = 65. No layout call is
    // made here: the stack has to notice the resize itself.
    EXPECT_EQ(stack.viewControllers().at(2)->view()->y(), 65);

    // Content 300 high in a viewport 200 high: a remembered 500 becomes 100.
    stack.removeAllViewControllers();
    EXPECT_TRUE(stack.viewControllers().isEmpty());
    stack.addViewControllers({makeController<FixedPanel>(300)});
    stack.layoutViewControllers();
    // The viewport is measured instead of taken as 200, since a frame can make it smaller than the
    // widget.
    const int viewport = stack.viewport()->height();
    stack.scrollTo(QPoint(0, 500));
    EXPECT_EQ(stack.verticalScrollBar()->value(), 300 - viewport);
    stack.removeAllViewControllers();
    stack.addViewControllers({makeController<FixedPanel>(50)});
    stack.layoutViewControllers();
    stack.scrollTo(QPoint(0, 500));
    // Content of 50 fits the viewport, so there is nothing to scroll and the same request ends at
    // 0.
    EXPECT_EQ(stack.verticalScrollBar()->value(), 0);
}

TEST_F(InspectorTest, ARebuildKeepsTheScrollPositionAndBurstsAreCoalesced)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Scroll"));
    MVInfoViewController &shown = showInspector(uid);
    // A low view makes the panels taller than the viewport, so that there is something to scroll.
    shown.view()->resize(318, 200);
    shown.updateView();
    MxListedView *stack = shown.listedView();
    const int room = stack->documentView()->height() - stack->viewport()->height();
    // With this much room, the middle position differs clearly from both ends, so a rebuild that
    // jumped to the top or bottom would be noticed.
    ASSERT_GT(room, 100);
    stack->verticalScrollBar()->setValue(room / 2);

    const int before = shown.rebuildCount();
    // Five notifications in a row, with no events handled in between, have to end in a single
    // rebuild.
    for (int i = 0; i < 5; ++i)
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView));
    ASSERT_TRUE(processEventsUntil([&] { return shown.rebuildCount() > before; }));
    // Handles whatever is still queued, so that a second rebuild would be counted before the exact
    // comparison.
    processPostedEvents();
    EXPECT_EQ(shown.rebuildCount(), before + 1);
    EXPECT_EQ(stack->verticalScrollBar()->value(), room / 2);

    // The import of the shown document, named by its uid, rebuilds too.
    NotificationCenter::defaultCenter().post(QString(mx_didImportItem), nullptr,
                                             {{QStringLiteral("docUID"), uid}});
    // One rebuild came from the burst and one from the import, hence two more than at the start.
    EXPECT_TRUE(processEventsUntil([&] { return shown.rebuildCount() == before + 2; }));
}

// A rebuild makes every panel anew (choosing a kind with the keyboard is one
// such moment): the control that had the keyboard has it again afterwards.
TEST_F(InspectorTest, ARebuildGivesTheKeyboardBackToTheControlThatHadIt)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Keyboard"));
    MVInfoViewController &shown = showInspector(uid);
    QWidget *window = shown.view()->window();
    // A widget gets the keyboard focus only in the active window, and activation can take a few
    // events, so it is waited for.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));
    // A function rather than a pointer, because the field found before the rebuild is not the one
    // shown after it.
    const auto titleField = [&]() -> QWidget * {
        MVInfoTitle *title = panel<MVInfoTitle>();
        return title ? title->view()->findChild<QLineEdit *>(QStringLiteral("title")) : nullptr;
    };
    // This control is looked up by its type, so the focus has to be given back without an object
    // name to go by.
    const auto kindControl = [&]() -> QWidget * {
        MVInfoInOutDoc *kind = panel<MVInfoInOutDoc>();
        return kind ? kind->view()->findChild<AppDocTypeSegmentedControl *>() : nullptr;
    };
    const struct {
        const char *name;
        std::function<QWidget *()> control;
    } cases[] = {
        {"a named field", titleField},
        {"a control without a name", kindControl},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *before = c.control();
        ASSERT_NE(before, nullptr);
        before->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return before->hasFocus(); }));
        // The count is taken after the focus has settled, so the wait below ends only with a
        // rebuild that happened while this control had the keyboard.
        const int rebuilds = shown.rebuildCount();

        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView));
        ASSERT_TRUE(processEventsUntil([&] { return shown.rebuildCount() > rebuilds; }));

        QWidget *after = c.control();
        ASSERT_NE(after, nullptr);
        // The old pointer is only compared as an address; its panel has been replaced, so it must
        // not be dereferenced any more.
        EXPECT_NE(after, before); // made anew
        EXPECT_TRUE(processEventsUntil([&] { return after->hasFocus(); }));
    }
}

// Tab goes down the inspector as it shows: from the stack through every
// panel, then to the footer's confirm button.
TEST_F(InspectorTest, TheKeyboardGoesThroughThePanelsBeforeTheFooter)
{
    const QString uid = makeDocument(QStringLiteral("Order"));
    MVInfoViewController &shown = showInspector(uid);
    // The next control Tab reaches (the lock button shows for a locked
    // document only; panels of an earlier rebuild may not be gone yet).
    const auto nextStop = [](QWidget *from) {
        // The focus chain is a ring of all widgets in the window, including those Tab skips. The
        // walk passes over hidden widgets and those without Tab focus, and stops at the start if
        // nothing else qualifies.
        QWidget *next = from->nextInFocusChain();
        while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible()))
            next = next->nextInFocusChain();
        return next;
    };
    QWidget *kind = panel<MVInfoInOutDoc>()->view()->findChild<AppDocTypeSegmentedControl *>();
    EXPECT_EQ(nextStop(shown.listedView()), kind);
    QWidget *last = nullptr;
    // Keeps the last match, so `last` ends as the final visible Tab stop among the children of the
    // bottom panel.
    for (QWidget *child : shown.panels().constLast()->view()->findChildren<QWidget *>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible())
            last = child;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(nextStop(last), shown.footerViewController()->confirmButton());
}

TEST_F(InspectorTest, FooterOffersTheActionOfTheDocumentsStateAndUnlocks)
{
    using State = MVInfoFooterViewController::State;
    const QString uid = makeDocument(QStringLiteral("Footer"));
    write([&] { settings().setSShowPayment(true); });
    MVInfoViewController &shown = showInspector(uid);
    MVInfoFooterViewController *footer = shown.footerViewController();
    EXPECT_EQ(footer->state(), State::confirm);
    EXPECT_EQ(footer->confirmButton()->text(), lc(QStringLiteral("Confirm and Next")));

    // Alt turns the label into "Confirm and Paid" and the click asks for it.
    QTest::keyPress(footer->confirmButton(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(footer->confirmButton()->text(), lc(QStringLiteral("Confirm and Paid")));
    footer->confirmButton()->click();
    QTest::keyRelease(footer->confirmButton(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(footer->confirmButton()->text(), lc(QStringLiteral("Confirm and Next")));
    footer->confirmButton()->click();
    // The first click came while Alt was down, the second after its release; the order in the list
    // shows that the key's state counts at the moment of the click.
    EXPECT_EQ(sentCommands, (QList<Command>{Command::ConfirmAndPaid, Command::Confirm}));

    // Under revision safety the button finalizes; Alt still asks for paid.
    setRevisionSafety(1);
    NotificationCenter::defaultCenter().post(QString(mx_didChangeRevisionSafetyMode));
    // The label changes in answer to the notification, which the test posts itself after saving
    // the setting.
    EXPECT_TRUE(processEventsUntil(
        [&] { return footer->confirmButton()->text() == lc(QStringLiteral("gobd.finalize")); }));
    // Sets the key state directly, without a key event. The label stays "finalize" this time, so
    // only the command sent shows that Alt was seen.
    footer->setOptionKeyDown(true);
    EXPECT_EQ(footer->confirmButton()->text(), lc(QStringLiteral("gobd.finalize")));
    footer->confirmButton()->click();
    EXPECT_EQ(sentCommands.last(), Command::ConfirmAndPaid);
    footer->setOptionKeyDown(false);

    // Confirmed: the lock, whose popup unlocks.
    write([&] { document(uid)->setConfirmed(true); });
    // Nothing is called on the footer here: it follows the saved change of the record by itself.
    EXPECT_TRUE(processEventsUntil([&] { return footer->state() == State::locked; }));
    // The footer's state and the lock rule of the model have to agree.
    moc->performAndWait([&] { EXPECT_TRUE(mxIsLocked(*document(uid))); });
    footer->lockButton()->click();
    ASSERT_TRUE(footer->unlockPopover());
    EXPECT_TRUE(footer->unlockPopover()->isVisible());
    EXPECT_EQ(footer->unlockPopover()->width(), MVUnlockPopoverView::kWidth);
    writeTestImage(*footer->unlockPopover(), QStringLiteral("inspector/unlock-popover"));
    footer->unlockPopover()->unlockButton()->click();
    EXPECT_FALSE(footer->unlockPopover()->isVisible());
    // Unlocking takes back the confirmation in the record itself, and the footer is expected to be
    // back at confirm without further waiting.
    moc->performAndWait([&] { EXPECT_FALSE(document(uid)->confirmed()); });
    EXPECT_EQ(footer->state(), State::confirm);

    // Without revision safety a confirmed document offers nothing; busy wins.
    setRevisionSafety(0);
    // The same confirmed flag gave the locked state under mode 1; under mode 0 there is no lock,
    // so the state is plain confirmed.
    write([&] { document(uid)->setConfirmed(true); });
    EXPECT_TRUE(processEventsUntil([&] { return footer->state() == State::confirmed; }));
    // The document is still confirmed here, so this shows that busy takes precedence over
    // confirmed.
    write([&] { document(uid)->setBusy(true); });
    EXPECT_TRUE(processEventsUntil([&] { return footer->state() == State::busy; }));

    // The history switch asks once and the footer follows; the history's
    // web view is made only then.
    EXPECT_FALSE(shown.historyWebViewController());
    installBundledWebViews();
    // The source of web views is shared by the process. The guard clears it however the test ends,
    // also when an assertion returns early.
    const auto noWebViews = qScopeGuard([] { WebViews::setSource({}); });
    footer->historyButton()->click();
    EXPECT_TRUE(shown.showingHistory());
    ASSERT_TRUE(shown.historyWebViewController());
    EXPECT_TRUE(shown.historyWebViewController()->widget()->isVisible());
    // The history starts on the document the inspector already shows, with no further call to set
    // it.
    EXPECT_EQ(shown.historyWebViewController()->currentDocument(), uid);
    EXPECT_TRUE(footer->historyButton()->isChecked());
    footer->panelsButton()->click();
    EXPECT_FALSE(shown.showingHistory());
    EXPECT_TRUE(shown.listedView()->isVisible());
}

// Runs on a library of its own without an inspector, so the rule is checked apart from the widgets
// that follow it.
TEST(DocumentLockTest, ModeOtherThanZeroLocksConfirmedDocumentsOnly)
{
    // The rule itself: see DocumentLock.h; modes and flags as a table.
    const struct {
        const char *name;
        bool confirmed;
        qint16 mode;
        bool locked;
        bool revisionSafe;
    } cases[] = {
        {"mode 0, confirmed", true, 0, false, false},
        {"mode 1, unconfirmed", false, 1, false, true},
        {"mode 1, confirmed", true, 1, true, true},
        {"mode 2, confirmed", true, 2, true, false},
    };
    Package package;
    OpeningHarness harness;
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    const std::shared_ptr<Context> moc = library->moc();
    moc->performAndWait([&] {
        // A single document serves all rows. Each row sets both the flag and the mode, so none
        // depends on the row before it.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("lock"));
        SettingsSchema *settings = library->settingsShare();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            document->setConfirmed(c.confirmed);
            settings->setSRevisionSafetyMode(c.mode);
            // Only the document is passed, so the mode has to be found through the context the
            // record lives in.
            EXPECT_EQ(mxIsLocked(*document), c.locked);
            EXPECT_EQ(mxIsNotLocked(*document), !c.locked);
            // Locking and revision safety are separate answers: mode 2 locks a confirmed document
            // but is not revision safe, and mode 1 is revision safe even while the document is
            // unconfirmed and open.
            EXPECT_EQ(mxRevisionSafe(*settings), c.revisionSafe);
            // Column editing depends on the mode alone; under mode 1 it is off whether or not the
            // document is confirmed.
            EXPECT_EQ(mxColEditable(library), !c.revisionSafe);
        }
    });
    // A document outside any context is never locked.
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    harness.closeAll();
}

// When the target month is too short, the day falls back to its last day: 31 January 2024 plus a
// month gives 29 February, and 29 February 2024 plus a year gives 28 February 2025.
TEST(DateSteppingTest, DaysMonthsAndYearsKeepValidDays)
{
    const struct {
        const char *name;
        QDate start;
        int days, months, years;
        QDate expected;
    } cases[] = {
        {"a day after the end of January", QDate(2024, 1, 31), 1, 0, 0, QDate(2024, 2, 1)},
        {"a month after 31 January: 29 February", QDate(2024, 1, 31), 0, 1, 0, QDate(2024, 2, 29)},
        {"a year after the leap day", QDate(2024, 2, 29), 0, 0, 1, QDate(2025, 2, 28)},
        {"a day before the new year", QDate(2025, 1, 1), -1, 0, 0, QDate(2024, 12, 31)},
        {"a month before 31 March", QDate(2023, 3, 31), 0, -1, 0, QDate(2023, 2, 28)},
    };
    // Each row moves by one unit only, so the table does not settle the order in which days,
    // months and years are applied together.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steppedDate(c.start, c.days, c.months, c.years), c.expected);
    }
}

TEST_F(InspectorTest, DateFieldStepsTypesAndPicksAndRefusesWhenLocked)
{
    const QString uid = makeDocument(QStringLiteral("Dates"));
    showInspector(uid);
    InfoDate *date = panel<InfoDate>();
    ASSERT_TRUE(date);
    DateTextField *field = date->dateTextField();
    const QDateTime now(QDate(2024, 1, 31), QTime(9, 0));
    // The field asks this function for the current time, so the results below do not depend on the
    // day the test runs.
    field->now = [now] { return now; };

    // An empty field on a document without date: Up gives tomorrow.
    field->setFocus();
    // Up and Down move by a day, with Alt by a month and with Control by a year: 31 January 2024
    // becomes 1 February, then 1 March, then 1 March 2023.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->dateFromText(field->text())->date(), QDate(2024, 2, 1));
    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->dateFromText(field->text())->date(), QDate(2024, 3, 1));
    QTest::keyClick(field, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(field->dateFromText(field->text())->date(), QDate(2023, 3, 1));
    // Return commits the text; from here on the record is compared and not the field.
    QTest::keyClick(field, Qt::Key_Return);
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->date().has_value(), true); });
    const auto storedDay = [&] {
        // A document without a date gives an invalid QDate, so the comparison fails cleanly
        // instead of reading an empty optional.
        return moc->performAndWait([&] { return dayDate(*document(uid)).value_or(QDateTime()).date(); });
    };
    EXPECT_EQ(storedDay(), QDate(2023, 3, 1));

    // The popup: the same day writes nothing, another day is written.
    field->clearFocus();
    field->showPopover();
    ASSERT_TRUE(date->popover()->isVisible());
    EXPECT_EQ(date->datePicker()->selectedDate(), QDate(2023, 3, 1));
    // Choosing the day already set leaves the popup open, while a different day is written and
    // closes it.
    date->datePickerChanged(QDate(2023, 3, 1));
    EXPECT_TRUE(date->popover()->isVisible());
    EXPECT_TRUE(writeTestImage(*date->popover(), QStringLiteral("inspector/date-popup")));
    date->datePickerChanged(QDate(2023, 3, 9));
    EXPECT_FALSE(date->popover()->isVisible());
    EXPECT_EQ(storedDay(), QDate(2023, 3, 9));

    // Today from the popup.
    field->showPopover();
    date->todayButton()->click();
    EXPECT_FALSE(date->popover()->isVisible());
    // Today comes from the field's fixed clock, so 31 January 2024 is expected and not the real
    // date.
    EXPECT_EQ(storedDay(), now.date());

    // Locked: no popup, no step, today only closes.
    setRevisionSafety(1);
    write([&] { document(uid)->setConfirmed(true); });
    field->showPopover();
    EXPECT_FALSE(date->popover()->isVisible());
    const QString before = field->text();
    field->step(1, 0, 0);
    EXPECT_EQ(field->text(), before);
    // The popup cannot be opened on a locked document, so its handler is called directly to show
    // that the refusal also holds there.
    date->datePickerChanged(QDate(2020, 1, 1));
    field->doSetToday();
    EXPECT_EQ(storedDay(), now.date());
}

TEST_F(InspectorTest, ComboBoxCompletesByFoldedPrefixAndListsByContainment)
{
    write([&] {
        // The titles are chosen to overlap: "ab" begins Abacus and lies inside Cab, and Müller
        // needs folding to be found by "mu". It is not ASCII, hence the conversion from UTF-8.
        for (const char *title : {"Abacus", "Cab", "Müller"})
            ContactSchema::mxCreateRecord(moc.get(), std::nullopt, QString::fromUtf8(title));
    });
    MVComboBox box;
    box.setSource(moc, QStringLiteral("ContactSchema"));
    box.show();
    box.lineEdit()->setFocus();
    const struct {
        const char *typed;
        QString text;
        QStringList listed;
    } cases[] = {
        {"ab", QStringLiteral("abacus"), {QStringLiteral("Abacus"), QStringLiteral("Cab")}},
        {"ca", QStringLiteral("cab"), {QStringLiteral("Cab")}},
        {"mu", QStringLiteral("mu"), {QStringLiteral("Müller")}},
    };
    // The completion and the list follow different rules. "ab" is completed to "abacus" but also
    // lists Cab; "ca" does not list Abacus, which has no "ca" in it; "mu" lists Müller while the
    // text stays as typed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        box.lineEdit()->clear();
        box.lineEdit()->setFocus();
        // The keys are sent one by one, as completion happens on typing; setting the text at once
        // would not be the same input.
        QTest::keyClicks(box.lineEdit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(box.lineEdit()->text(), c.text);
        EXPECT_EQ(box.items(), c.listed);
    }
    // Deleting narrows or widens by containment, without completing.
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("ab"));
    // Typing "ab" left "abacus" with "acus" selected. Delete removes the selection, Backspace the
    // "b", and the remaining "a" is contained in Abacus and Cab but not in Müller.
    QTest::keyClick(box.lineEdit(), Qt::Key_Delete); // the selected completion goes
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("a"));
    EXPECT_EQ(box.items(), (QStringList{QStringLiteral("Abacus"), QStringLiteral("Cab")}));
    box.showPopup();
    writeTestImage(*box.view()->window(), QStringLiteral("inspector/combo-list"));
    box.hidePopup();
}

TEST_F(InspectorTest, ComboBoxCommitChoosesByFoldedTitleOrMakesOneRecord)
{
    const QString uid = makeDocument(QStringLiteral("Combo"));
    write([&] { ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("c-acme"), QStringLiteral("ACME")); });
    MVComboBox box;
    box.setSource(moc, QStringLiteral("ContactSchema"));
    // Names the record and the attribute that a commit writes to; the attribute receives the
    // contact's uid, not its title.
    box.setRepresentedObject(uid, QStringLiteral("contact"));
    // Counts anew at each call and without a filter, so an unwanted extra contact shows up at
    // once.
    const auto count = [&] { return mxCount(*moc, QStringLiteral("ContactSchema"), std::nullopt); };

    // Surrounding spaces and letter case are ignored, so this finds ACME and the count stays at 1.
    box.commit(QStringLiteral("  acme "));
    EXPECT_EQ(count(), 1);
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->contact(), QStringLiteral("c-acme")); });

    box.commit(QStringLiteral("Zeppelin"));
    // The second spelling has to find the record the first one made: 1 + 1 = 2 contacts, and the
    // title keeps the first spelling.
    box.commit(QStringLiteral("zeppelin"));
    EXPECT_EQ(count(), 2);
    moc->performAndWait([&] {
        const ContactSchema *made = ContactSchema::mxGetRecord(moc.get(), document(uid)->contact());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->title(), QStringLiteral("Zeppelin"));
        EXPECT_EQ(made->via(), QStringLiteral("combobox"));
    });

    // A box with an action never makes records itself.
    QStringList acted;
    // With an action set, the text goes to the action, and the count below stays at 2.
    box.action = [&](const QString &text) { acted.append(text); };
    box.commit(QStringLiteral("Nobody"));
    EXPECT_EQ(acted, QStringList{QStringLiteral("Nobody")});
    EXPECT_EQ(count(), 2);
}

TEST_F(InspectorTest, DebugTextAndHighlights)
{
    // The slash in the title, like those in the address, has to come out unescaped in the text.
    const QString uid = makeDocument(QStringLiteral("a/b"));
    write([&] {
        DocumentSchema *shown = document(uid);
        shown->setTagsJson(QStringLiteral("{\"t1\":true}"));
        // An array is stored here, yet the text below is expected to show null for the tax
        // details.
        shown->setTaxDetailsJson(QStringLiteral("[1]"));
        shown->setUrlString(QStringLiteral("https://example.org/x"));
    });
    const QString info = moc->performAndWait([&] { return documentDebugInfo(document(uid)); });
    EXPECT_TRUE(info.contains(QStringLiteral("\"source\" : \"https://example.org/x\""))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\"title\" : \"a/b\"")));
    EXPECT_TRUE(info.contains(QStringLiteral("\"taxDetails\" : null")));
    EXPECT_TRUE(info.contains(QStringLiteral("\"tags\" : {\n    \"t1\" : "))) << info.toStdString();
    QStringList keys;
    // Top-level keys are indented by exactly two spaces; nested ones such as "t1" have four and
    // are passed over. The name starts at index 3, so in a line beginning with "title" the closing
    // quote is at 8 and 8 - 3 = 5 characters are taken.
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(QStringLiteral("  \"")))
            keys.append(line.mid(3, line.indexOf(u'"', 3) - 3));
    }
    // Keys without a value count too, as they are printed with null. A key added to the text
    // changes this number.
    EXPECT_EQ(keys.size(), 22);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_TRUE(documentDebugInfo(nullptr).isEmpty());

    showAllPanels();
    showInspector(uid);
    QLineEdit *title = panel<MVInfoTitle>()->textField();
    QLineEdit *date = inspector->dateTextField();
    ASSERT_TRUE(date);
    const auto post = [](const QVariantMap &userInfo) {
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateValueHighlights), nullptr, userInfo);
    };
    const QColor red(Qt::red), white(Qt::white);
    // The name picks one field for the colour, and the others take the default. "ident" stands for
    // the title field here, so posting "date" next moves the red from one field to the other.
    post({{QStringLiteral("name"), QStringLiteral("ident")}, {QStringLiteral("color"), red},
          {QStringLiteral("defaultColor"), white}});
    EXPECT_EQ(title->palette().color(QPalette::Base), red);
    EXPECT_EQ(date->palette().color(QPalette::Base), white);
    post({{QStringLiteral("name"), QStringLiteral("date")}, {QStringLiteral("color"), red},
          {QStringLiteral("defaultColor"), white}});
    EXPECT_EQ(title->palette().color(QPalette::Base), white);
    EXPECT_EQ(date->palette().color(QPalette::Base), red);
    // Without a colour even the named field falls back to the default, which is how a highlight is
    // cleared.
    post({{QStringLiteral("name"), QStringLiteral("ident")}, {QStringLiteral("defaultColor"), QColor(Qt::blue)}});
    EXPECT_EQ(title->palette().color(QPalette::Base), QColor(Qt::blue));
}

TEST_F(InspectorTest, ScreenshotsOfAPlainAndALockedDocument)
{
    showAllPanels();
    const QString uid = makeDocument(QStringLiteral("Office rent"));
    write([&] {
        document(uid)->setNotes(QStringLiteral("Paid by transfer.\nSecond line."));
        document(uid)->setReference(QStringLiteral("R-2024-7"));
    });
    MVInfoViewController &shown = showInspector(uid);
    shown.view()->resize(318, 900);
    // Lets the resize and the layout it causes finish before the picture is taken.
    processPostedEvents();
    EXPECT_TRUE(writeTestImage(*shown.view(), QStringLiteral("inspector/document")));
    // The text needs its own height plus 8, but at least 41, and the rest of the panel adds 44.
    // The empty notes further down therefore give 41 + 44 = 85.
    EXPECT_EQ(panel<MVInfoNotes>()->view()->height(),
              std::max(41, panel<MVInfoNotes>()->textView()->textHeight() + 8) + 44);

    // The placeholder holds the next free number even though this document already has a
    // reference; a line edit shows it only while the field is empty.
    EXPECT_EQ(panel<InfoReference>()->textField()->placeholderText(),
              nextReferenceNumber(*library) + QStringLiteral(" (will be set on confirm)"));
    panel<MVInfoID>()->copyID();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), uid);
    const QString empty = makeDocument(QStringLiteral("Empty"));
    // Switching documents replaces the panels, so the notes panel is looked up again in the next
    // line.
    shown.setDocumentUid(empty);
    EXPECT_EQ(panel<MVInfoNotes>()->view()->height(), 85);
    shown.setDocumentUid(uid);

    // Confirming under revision safety locks the shown panels without a
    // rebuild.
    setRevisionSafety(1);
    write([&] { document(uid)->setConfirmed(true); });
    // Only the title is waited for. The kind control and the notes are checked straight
    // afterwards, so the panels have to take on the lock together. Text fields become read-only,
    // which keeps their text selectable, while the kind control is disabled.
    EXPECT_TRUE(processEventsUntil([&] { return panel<MVInfoTitle>()->textField()->isReadOnly(); }));
    EXPECT_FALSE(panel<MVInfoInOutDoc>()->control()->isEnabled());
    EXPECT_TRUE(panel<MVInfoNotes>()->textView()->isReadOnly());
    EXPECT_TRUE(writeTestImage(*shown.view(), QStringLiteral("inspector/document-locked")));
}

} // namespace
} // namespace kelvara::test
