/*
 * Drives the document list end to end against a small test library and checks what it lists,
 * selects, announces, paints and stores. A typical test adds records, saves, shows the list and
 * hands it a node; the node's predicate, the search text and the filter bar together decide the
 * listed uids, and the selection decides which pane stands beside the list. User defaults, the
 * notification center, the web view source and the current library outlive a single test, so tests
 * that touch them remove observers and put values back. Settings that are read when the list
 * appears have to be written before it is shown. Two further tests paint single row cells into
 * images and compare pixels, without a library or a list.
 */
#include "ListFixture.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/foundation/time/DayNumber.h"
#include "core/navigation/FilterMenus.h"
#include "core/navigation/TableConfiguration.h"
#include "core/model/AppWorkspace.h"
#include "core/model/LocalSchema.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/DocumentPanes.h"
#include "gui/ui/WebViews.h"
#include "gui/web/BundledWebViews.h"
#include "gui/web/MVDashboardVueWeb.h"
#include "gui/list/MVDocumentTableViewController.h"
#include "gui/list/MVDocumentTableCellView.h"
#include "gui/inspector/MVInfoViewController.h"
#include "gui/inspector/MxInfoPanel.h"
#include "gui/list/MVFilterViewController.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"
#include "core/library/MVImportSession.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "support/LogRecorder.h"
#include "support/model/HeldContext.h"
#include "support/ScopedUserLocale.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

// Adds nothing to the base class; it only gives the suite its own name. The cell painting tests
// use plain TEST because they need none of the base's library, window or list.
class DocumentListTest : public ListTestBase
{
};

// Counts mx_didUpdateDocumentsSelection from the list's array controller.
struct SelectionAnnouncements
{
    // The observer captures this, so the struct has to stay where it was built until its
    // destructor runs; a copy would share the token while the callback still counted into the
    // first object. Tests create it after the node is shown, which leaves the announcements of the
    // first listing out of the count.
    explicit SelectionAnnouncements(const void *sender)
    {
        token = NotificationCenter::defaultCenter().addObserver(QString(mx_didUpdateDocumentsSelection), sender,
                                                                NotificationCenter::Delivery::Posting,
                                                                [this](const Notification &) { ++count; });
    }
    // Has to run before the count goes away, since the registered callback writes into it.
    ~SelectionAnnouncements() { NotificationCenter::defaultCenter().removeObserver(token); }
    NotificationToken token;
    int count = 0;
};

// The stored sort field and direction are removed first, because a value left in the defaults
// would take the place of the first-run order that is checked here.
TEST_F(DocumentListTest, FirstRunListsByDateNewestFirstAndTheModelHoldsOnlyIds)
{
    addDocuments(5);
    UserDefaults::standard().remove(QStringLiteral("sortByField"));
    UserDefaults::standard().remove(QStringLiteral("sortAscending"));
    show();
    // Attached before the node is set, so that the filling of the model is watched as well. In
    // Fatal mode the first breach of the item model contract ends the run at the call that caused
    // it.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list->setRepresentedObject(nodeVariant(allNode()));
    EXPECT_EQ(list->sortByField(), QStringLiteral("date"));
    EXPECT_FALSE(list->sortAscending());
    EXPECT_EQ(listedUids(), names({"d05", "d04", "d03", "d02", "d01"}));
    list->setSortAscending(true);
    EXPECT_EQ(listedUids().first(), QStringLiteral("d01"));
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("sortAscending")), QVariant(true));
    // Ascending order puts d01, d02 and d03 at rows 0, 1 and 2, so the lookup by uid has to follow
    // the new order and not the one first listed.
    EXPECT_EQ(model().rowOfUid(QStringLiteral("d03")), 2);
}

// The row count is known at once while the contents arrive in blocks. Checking both, and then the
// number of records the context holds, shows that a long list costs neither a wait nor a record
// per row.
TEST_F(DocumentListTest, RowsAreReadInBlocksWithoutKeepingRecordsInTheContext)
{
    addDocuments(600);
    // Drops the 600 records that adding the documents registered. Without it the count at the end
    // would measure the setup and not the reading of the list.
    lib.moc->reset();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    ASSERT_EQ(model().rowCount(), 600);
    // The end shown at once: its rows fill in as their block arrives.
    list->tableView()->scrollToBottom();
    // Painted with no wait after the scroll, so the picture can catch rows whose block has not
    // come in yet; painting has to cope with them.
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("list-end-while-reading")));
    ASSERT_TRUE(processEventsUntil([&] { return !model().isReadingRows(); }));
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("list-end-read")));
    // Covers the middle rows too, which neither the top of the list nor the scroll to its end
    // brought into view. The assertion stops at the first empty uid and prints its row.
    for (int row = 0; row < model().rowCount(); ++row)
        ASSERT_FALSE(model().rowAt(row)->uid.isEmpty()) << row;
    // Newest first turns the numbering round: d600 is at row 0 and the document with the earliest
    // date, 20250301, at row 599.
    EXPECT_EQ(model().rowAt(0)->uid, QStringLiteral("d600"));
    EXPECT_EQ(model().rowAt(599)->date, 20250301);
    EXPECT_LT(lib.moc->registeredObjects().size(), 20); // not one record per row
}

// Follows one counter through the rules: a re-filter announces nothing while the active documents
// stay the same, a changed selection announces once, and with nothing selected a change of the
// listed documents counts as a change of the active ones.
TEST_F(DocumentListTest, SelectionIsKeptAcrossRefilteringAndAnnouncedByTheRules)
{
    addDocuments(6);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    SelectionAnnouncements announced(&array());

    list->updatePredicate(); // same documents: nothing changes
    EXPECT_EQ(announced.count, 0);

    select({QStringLiteral("d02"), QStringLiteral("d05")});
    EXPECT_EQ(announced.count, 1);
    EXPECT_FALSE(array().isFullySelected());
    // Archiving takes the document out of the "all" node, which leaves five of six listed. d03 is
    // not selected, so the selection itself is untouched.
    doc(QStringLiteral("d03")).setArchived(true);
    lib.save();
    list->updatePredicate(); // another list, the selection still listed: no announcement
    EXPECT_EQ(listedUids().size(), 5);
    // The uids come back in list order, newest first, and not in the order in which they were
    // selected.
    EXPECT_EQ(selectedUids(), names({"d05", "d02"}));
    EXPECT_EQ(announced.count, 1);

    array().clearSelection();
    EXPECT_EQ(announced.count, 2);
    // An empty selection stands for the whole list: it reads as fully selected, and the active
    // records are the five still listed.
    EXPECT_TRUE(array().isFullySelected());
    EXPECT_EQ(array().activeRecords().size(), 5);
    doc(QStringLiteral("d04")).setArchived(true);
    lib.save();
    // Archiving d04 shrinks the active documents from five to four though no selection changed,
    // which is why the count goes from 2 to 3.
    list->updatePredicate(); // nothing selected: the listed documents' change is announced
    EXPECT_EQ(announced.count, 3);
}

// The sidebar rebuilds its entries (a save, an import moving the threshold
// of "Recent Imports"): the entry shown again lists by its new predicate and
// keeps the user's search and selection; another entry starts over.
TEST_F(DocumentListTest, TheSameEntryRebuiltKeepsTheSearchAndTheSelection)
{
    // The four share one title, so the search for "receipt" matches them all and the date
    // threshold alone decides what is listed: d01 is dated 20250301 and d04 20250304.
    for (int day = 1; day <= 4; ++day) {
        lib.document(QStringLiteral("d0%1").arg(day), [day](DocumentSchema &d) {
            d.setTitle(QStringLiteral("Receipt"));
            d.setDate(20250300 + day);
        });
    }
    lib.save();
    show();
    const struct {
        const char *name;
        const char *uid;
        const char *predicate;
        QStringList listed;
        QStringList selected;
        QString search;
    } cases[] = {
        {"the entry rebuilt", "filter/recent", "date >= 20250302", names({"d04", "d03", "d02"}), names({"d04", "d02"}),
         QStringLiteral("receipt")},
        {"the entry rebuilt without a selected document", "filter/recent", "date >= 20250303", names({"d04", "d03"}),
         names({"d04"}), QStringLiteral("receipt")},
        {"another entry", "filter/other", "date >= 20250302", names({"d04", "d03", "d02"}), {}, QString()},
    };
    // The first entry lists all four documents, so that d02 and d04 can be selected before the
    // threshold moves.
    list->setRepresentedObject(nodeVariant(makeNode(QStringLiteral("filter/recent"),
                                                    Predicate::fromFormat(QStringLiteral("date >= 20250301")).value())));
    // The cases build on one another: each begins with the entry the one before left shown. The
    // first moves the threshold to 20250302 and loses d01, which was not selected. The second
    // moves it to 20250303, so d02 leaves the list and the selection, and d04 stays.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(names({"d02", "d04"}));
        windowController->setSearchString(QStringLiteral("receipt"));
        // The node's uid tells a rebuilt entry from another one. The last case has the same
        // predicate as the first but the uid "filter/other", and there both the search and the
        // selection are cleared.
        list->setRepresentedObject(nodeVariant(makeNode(QString::fromLatin1(c.uid),
                                                        Predicate::fromFormat(QString::fromLatin1(c.predicate)).value())));
        // A search is read off the main thread.
        EXPECT_TRUE(processEventsUntil([&] { return listedUids() == c.listed; })) << listedUids().join(u' ').toStdString();
        EXPECT_EQ(selectedUids(), c.selected);
        EXPECT_EQ(windowController->searchString(), c.search);
    }
}

// After invalidate() the controller has no context to read from, so each later call has to return
// without touching one. The list is filled first, so that the empty model at the end shows the
// rows were dropped.
TEST_F(DocumentListTest, AnInvalidatedArrayControllerIsBlocked)
{
    addDocuments(2);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    LogRecorder logs;
    array().invalidate();
    array().fetch();
    array().safeFetch();
    array().safeSetFilterPredicate(Predicate::falsePredicate());
    array().invalidate();
    EXPECT_TRUE(logs.contains(QStringLiteral("#arrayController fetch: blocked (isInvalidated=true, moc=nil)")));
    // Five calls leave a single line: the plain fetch() reports that it was blocked, while
    // safeFetch(), safeSetFilterPredicate() and the repeated invalidate() pass silently.
    EXPECT_EQ(logs.messages().filter(QStringLiteral("#arrayController")).size(), 1);
    EXPECT_EQ(model().rowCount(), 0);
}

// Walks the filter bar from no choice to a period, then a category, then a node change. At each
// stage the button's text and check mark, the combined predicate and the listed documents have to
// agree.
TEST_F(DocumentListTest, FilterBarChoicesBuildTheListPredicateAndResetOnANodeChange)
{
    addDocuments(3);
    // The lower case "accommodation" is deliberate test data: ordering by character code would put
    // "Travel" before it, so the expected menu holds only if the titles are compared without
    // regard to case. The third category has no title and must not reach the menu.
    lib.category(QStringLiteral("cat-b"), QStringLiteral("Travel"));
    lib.category(QStringLiteral("cat-a"), QStringLiteral("accommodation"));
    lib.category(QStringLiteral("cat-x"), QString());
    // Moves d01 to the day the period menu takes as today, 20250320, so that "Today" lists this
    // one document of three.
    doc(QStringLiteral("d01")).setDate(20250320);
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    MVFilterViewController &bar = *list->findChild<MVFilterViewController *>();
    // With nothing chosen there is no predicate at all, rather than one that matches everything;
    // the list then uses the node's own.
    EXPECT_FALSE(bar.predicate());

    QMenu *periods = bar.buttonPeriod()->menu();
    QAction *today = nullptr;
    // The action is found by its English text, so renaming the menu entry makes the assertion
    // below fail before anything is triggered.
    for (QAction *item : periods->actions()) {
        if (item->text() == u"Today")
            today = item;
    }
    ASSERT_TRUE(today);
    int posts = 0;
    // The choice is announced under the same name as a changed search, from whichever sender. The
    // callback writes to the local counter, so the observer is removed right after the trigger,
    // before later choices could post again.
    const NotificationToken token = NotificationCenter::defaultCenter().addObserver(
        QString(mx_didChangeSearchString), nullptr, NotificationCenter::Delivery::Posting,
        [&posts](const Notification &) { ++posts; });
    today->trigger();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(bar.buttonPeriod()->text(), QStringLiteral("Today \u25BE"));
    EXPECT_TRUE(bar.buttonPeriod()->isChecked());
    const Predicate todayPredicate = Predicate::fromFormat(QStringLiteral("date == %@"), {20250320}).value();
    // A single choice is still wrapped in an "and" predicate. Comparing with the bare date
    // predicate would fail, although both match the same documents.
    EXPECT_EQ(bar.predicate(), Predicate::andPredicate({todayPredicate}));
    // No updatePredicate() call comes before this: the announcement alone made the list filter
    // again.
    EXPECT_EQ(listedUids(), names({"d01"}));
    // The window state holds the same predicate as the bar, so its readers need not ask the bar.
    EXPECT_EQ(windows->state().currentFilterPredicate, bar.predicate());

    // Category menu: sorted by title, no entry for an empty title.
    QStringList categories;
    for (QAction *item : bar.buttonCategory()->menu()->actions()) {
        if (!item->isSeparator())
            categories.append(item->text());
    }
    EXPECT_EQ(categories, names({"All", "accommodation", "Travel"}));

    // The web views' request with an equal predicate selects the same choice.
    bar.selectFilter(recordFilterPredicate(FilterRecordKind::category, QStringLiteral("cat-b")));
    EXPECT_EQ(bar.buttonCategory()->text(), QStringLiteral("Travel \u25BE"));
    // Check marks are brought up to date by validation. The menu is not opened here, so it is
    // called by hand; the period chosen earlier has to be still checked after a category was added
    // to it.
    bar.buttonPeriod()->validateMenuItems();
    EXPECT_TRUE(today->isChecked());

    // A category node hides the category button and starts over at "All".
    list->setRepresentedObject(nodeVariant(makeNode<MVCategoryTreeObject>(
        QStringLiteral("cat-b"), Predicate::fromFormat(QStringLiteral("category == %@"), {QStringLiteral("cat-b")}).value(), true)));
    EXPECT_TRUE(bar.buttonCategory()->isHidden());
    EXPECT_FALSE(bar.buttonPeriod()->isHidden());
    // Both choices are gone, not just the hidden category: "Today" was set before the node
    // changed, and its button is back to its bare title and unchecked.
    EXPECT_FALSE(bar.predicate());
    EXPECT_EQ(bar.buttonPeriod()->text(), QStringLiteral("Period \u25BE"));
    EXPECT_FALSE(bar.buttonPeriod()->isChecked());
}

// Node, search and period each narrow the list further, and a selected document is kept exactly as
// long as it passes all of them.
TEST_F(DocumentListTest, TheSearchAndTheFilterBarNarrowTheNodesDocuments)
{
    const struct
    {
        const char *uid, *title, *gross;
        qint64 date;
    } documents[] = {
        {"h1", "Hotel Adler", "120.00", 20250320}, {"h2", "Hotel Post", "30.00", 20250320},
        {"h3", "Hotel Krone", "80.00", 20250301}, {"t1", "Train", "64.00", 20250320},
    };
    // Each document fails in its own way: h2 costs too little for the search, t1 has the wrong
    // title, and h3 is not from today. Only h1 passes everything.
    for (const auto &d : documents) {
        lib.document(QString::fromLatin1(d.uid), [&d](DocumentSchema &document) {
            document.setTitle(QString::fromLatin1(d.title));
            document.setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
            document.setDate(d.date);
        });
    }
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    select({QStringLiteral("h3")});
    // The search has two parts, a word and a lowest amount. "hotel" drops t1 although its 64.00 is
    // enough; ">=50" drops h2 at 30.00 and leaves h1 at 120.00 and h3 at 80.00.
    windowController->setSearchString(QStringLiteral("hotel >=50"));
    list->updatePredicate();
    EXPECT_EQ(listedUids(), names({"h1", "h3"})); // newest first
    EXPECT_EQ(selectedUids(), names({"h3"})); // kept while still listed
    for (QAction *item : list->findChild<MVFilterViewController *>()->buttonPeriod()->menu()->actions()) {
        if (item->text() == u"Today")
            item->trigger();
    }
    // The period joins the search instead of replacing it. h3 matches the search but is dated
    // 20250301, so it leaves the list and takes the selection with it.
    list->updatePredicate();
    EXPECT_EQ(listedUids(), names({"h1"}));
    EXPECT_TRUE(selectedUids().isEmpty());
    QTest::qWait(10);
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("list-search-hotel-today")));

    // Another node starts unsearched, unless a modifier is held.
    windowController->setSearchString(QStringLiteral("train"));
    // With Alt held the change of node carries the search over. It has to be released before the
    // next change, or that one would keep the text too.
    held = Qt::AltModifier;
    list->setRepresentedObject(nodeVariant(makeNode(QStringLiteral("filter/starred"), std::nullopt)));
    EXPECT_EQ(windowController->searchString(), QStringLiteral("train"));
    held = Qt::NoModifier;
    list->setRepresentedObject(nodeVariant(allNode()));
    EXPECT_EQ(windowController->searchString(), QString());
    // All four are back, which shows that the filter bar's "Today" was dropped along with the
    // search.
    EXPECT_EQ(listedUids().size(), 4);
}

// Typing reads each search off the main thread: the list follows once the
// ids arrive, narrowed to the documents listed for the letters before,
// keeping the selection; a re-filter meanwhile (a save) is not undone by a
// search answered late.
TEST_F(DocumentListTest, TypingASearchListsItsDocumentsOnceRead)
{
    // The titles are chosen so that each typed letter can tell: "Train to Hollabrunn" matches "h"
    // and "ho" but not "hot", and "Office Chair" matches "h" alone. h3 is found by every step, so
    // its selection has to survive them all.
    const struct
    {
        const char *uid, *title;
        qint64 date;
    } documents[] = {
        {"h1", "Hotel Adler", 20250320}, {"h2", "Hotel Post", 20250319}, {"h3", "Hotel Krone", 20250301},
        {"t1", "Train to Hollabrunn", 20250318}, {"o1", "Office Chair", 20250317},
    };
    for (const auto &d : documents) {
        lib.document(QString::fromLatin1(d.uid), [&d](DocumentSchema &document) {
            document.setTitle(QString::fromLatin1(d.title));
            document.setDate(d.date);
        });
    }
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    select({QStringLiteral("h3")});
    DocumentListModel &model = *list->arrayController()->model();
    // Each step is a longer form of the one before, so its result lies within the previous one:
    // five documents for "h", four for "ho", three for "hot" and "hotel", and h3 alone for "hotel
    // k". The order by date puts h3 last.
    const struct
    {
        const char *typed;
        QStringList listed;
    } steps[] = {
        {"h", names({"h1", "h2", "t1", "o1", "h3"})},
        {"ho", names({"h1", "h2", "t1", "h3"})},
        {"hot", names({"h1", "h2", "h3"})},
        {"hotel", names({"h1", "h2", "h3"})},
        {"hotel k", names({"h3"})},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        windowController->setSearchString(QString::fromLatin1(step.typed));
        // What the field's debouncer announces once the typing pauses.
        NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString));
        // Seen directly after the post: the read has been started and not finished, so typing does
        // not wait for it.
        EXPECT_TRUE(model.isReloading());
        ASSERT_TRUE(test::processEventsUntil([&] { return !model.isReloading(); }));
        EXPECT_EQ(listedUids(), step.listed);
        // Checked after each step, because taking over new ids must not clear a selection they
        // still contain.
        EXPECT_EQ(selectedUids(), names({"h3"}));
    }
    EXPECT_EQ(model.narrowedReloadCount(), 1); // "ho"; the text index finds "hot" on its own

    windowController->setSearchString(QStringLiteral("hotel"));
    NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString));
    // The list still shows h3 from the last step while "hotel" is being read. updatePredicate()
    // then lists the three documents in the same call, without waiting for that read.
    EXPECT_TRUE(model.isReloading());
    list->updatePredicate();
    EXPECT_EQ(listedUids(), names({"h1", "h2", "h3"}));
    // Lets a late answer to the earlier search come in. The list must stay as the re-filter left
    // it, and the model must no longer count as reloading although that search was overtaken.
    test::processPostedEvents();
    EXPECT_EQ(listedUids(), names({"h1", "h2", "h3"}));
    EXPECT_FALSE(model.isReloading());
}

// The pane has three states: the placeholder when nothing is listed, the detail view for exactly
// one selected document, and the dashboard for none or several.
TEST_F(DocumentListTest, ThePaneBesideTheListFollowsTheSelection)
{
    addDocuments(3);
    show();
    auto library = lib.library;
    // None of the added documents is starred, so this node lists nothing and the pane has nothing
    // to sum up.
    list->setRepresentedObject(nodeVariant(makeNode(QStringLiteral("filter/starred"),
                                                    Predicate::fromFormat(QStringLiteral("star == TRUE")).value())));
    // setupViewVisible made the manager when the view appeared.
    ASSERT_TRUE(list->manager());
    MxView &pane = *list->view()->findChild<MxView *>(QStringLiteral("destinationView"));
    EXPECT_EQ(pane.viewController(), list->manager()->placeholderViewController()); // nothing listed

    list->setRepresentedObject(nodeVariant(allNode()));
    EXPECT_EQ(pane.viewController(), list->manager()->dashboardViewController());
    select({QStringLiteral("d02")});
    MxViewControllerBase *detail = list->manager()->detailViewController();
    EXPECT_EQ(pane.viewController(), detail);
    // Reads the uid from the detail controller itself, so the check covers the document it shows
    // and not merely which controller is in the pane. No document gives an empty string, which
    // fails the comparison instead of crashing.
    const auto shownUid = [&] {
        const DocumentSchema *shown = static_cast<MVPDFDetailViewController *>(detail)->document();
        return shown ? shown->uid().value_or(QString()) : QString();
    };
    EXPECT_EQ(shownUid(), QStringLiteral("d02"));
    select({QStringLiteral("d03")});
    // Going from one document to another keeps the same controller, so whatever view it has built
    // is reused.
    EXPECT_EQ(pane.viewController(), detail); // kept, with the other document
    EXPECT_EQ(shownUid(), QStringLiteral("d03"));
    select({QStringLiteral("d01"), QStringLiteral("d03")});
    EXPECT_EQ(pane.viewController(), list->manager()->dashboardViewController());
    // With several selected the dashboard sums up the selection, two documents here, and not all
    // three listed.
    EXPECT_TRUE(list->manager()->dashboardViewController()->summaryLabel()->text().startsWith(u"2 documents"));
}

// The program's dashboard is the web page: told the list's active documents,
// answering its PDF and print commands, and taken apart with the manager.
// Its web engine waits for the pane to be shown (here it never is).
TEST_F(DocumentListTest, TheWebDashboardIsToldTheListsActiveDocuments)
{
    addDocuments(3);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    // The switch is static and holds for every manager made from now on, so it is set before the
    // manager below is built and put back by the guard. The list's own manager was made earlier
    // and keeps its plain dashboard, which the commands further down rely on.
    DocumentListDestinationManager::setShowsWebDashboard(true);
    const auto restore = qScopeGuard([] { DocumentListDestinationManager::setShowsWebDashboard(false); });
    // The web views are asked for the dashboard only when it is to show.
    int made = 0;
    // Counts how often the web views are asked for. The callback refers to a local, so the source
    // is cleared by a guard before the function's variables go away.
    WebViews::setSource([&made]() -> WebViews * {
        ++made;
        return &BundledWebViews::shared();
    });
    const auto noWebViews = qScopeGuard([] { WebViews::setSource({}); });
    // One selected document makes the manager start with the detail view. The dashboard then
    // exists but is not shown, and no web view may have been made for it.
    select(names({"d02"}));
    MxView hiddenPane;
    auto manager = std::make_unique<DocumentListDestinationManager>(&hiddenPane, lib.library, list->arrayController());
    manager->setupManager();
    DocumentDashboardPane *dashboard = manager->dashboardViewController();
    ASSERT_TRUE(dashboard);
    EXPECT_NE(hiddenPane.viewController(), dashboard);
    EXPECT_FALSE(dashboard->webDashboard());
    EXPECT_EQ(made, 0);
    select({});
    // This manager is a second one beside the list's own, so it is told explicitly to look at the
    // selection again. Showing the dashboard now makes its web part, once.
    manager->showSelectedViewController();
    EXPECT_EQ(hiddenPane.viewController(), dashboard);
    EXPECT_EQ(made, 1);
    // A QPointer turns null when the widget is deleted, which is what the end of the test reads to
    // see that the cleanup destroyed it.
    const QPointer<MVDashboardVueWeb> web = static_cast<MVDashboardVueWeb *>(dashboard->webDashboard());
    ASSERT_TRUE(web);
    EXPECT_TRUE(dashboard->view()->isAncestorOf(web));
    EXPECT_EQ(web->library(), lib.library);

    // Selecting nothing and selecting all three give the same items and both count as fully
    // selected; a title is sent in exactly these cases. A partial selection is sent in list order,
    // d03 before d01, however it was selected.
    const struct {
        const char *name;
        QStringList selected;
        QStringList items;
        bool fullySelected;
    } cases[] = {
        {"nothing selected", {}, names({"d03", "d02", "d01"}), true},
        {"two of three", names({"d01", "d03"}), names({"d03", "d01"}), false},
        {"all three", names({"d01", "d02", "d03"}), names({"d03", "d02", "d01"}), true},
    };
    // The uids are read as values: a large list keeps no record per document.
    const auto heldDocuments = [&] {
        // Counts document records only, because the context may hold records of other types for
        // its own reasons.
        const QList<Record *> held = lib.moc->registeredObjects();
        return std::count_if(held.begin(), held.end(), [](Record *record) { return record_cast<DocumentSchema>(record); });
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        // Comes after the selection is made, since selecting may itself load records. From here on
        // a registered document could only come from web->selection().
        lib.moc->reset();
        const BridgeEmitDashboardSelectionChangedInfo selection = web->selection();
        EXPECT_EQ(selection.items, c.items);
        EXPECT_EQ(selection.title.has_value(), c.fullySelected);
        EXPECT_EQ(heldDocuments(), 0);
    }
    // The commands are looked up by their selector names, the form in which they arrive from
    // outside. An unknown name would have no command to dereference.
    for (const char *selector : {"doSaveDashboardAsPDF:", "doPrintDashboard:"})
        EXPECT_TRUE(dashboard->answersCommand(*commandFromSelector(QString::fromLatin1(selector)))) << selector;
    // The list's own dashboard, built without the web page, does not answer the print command, so
    // the answer depends on the web part and not on the pane.
    EXPECT_FALSE(list->manager()->dashboardViewController()->answersCommand(Command::PrintDashboard));
    // The dashboard has answered its selection and its commands without a web engine having been
    // started.
    EXPECT_FALSE(web->webView());

    manager->cleanupManager();
    // The web page is deleted during cleanupManager() and not at some later turn of the event
    // loop, and the pane no longer refers to a controller that is going away.
    EXPECT_FALSE(web);
    EXPECT_EQ(hiddenPane.viewController(), nullptr);
}

// The dashboard is told the listed documents' uids as the list's query read
// them: it waits neither for a read nor for the main context, which another
// thread may hold while a long save runs.
TEST_F(DocumentListTest, TheWebDashboardIsToldTheListsDocumentsWhileTheContextIsBusy)
{
    addDocuments(3);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    // Set before the manager is made, which reads the switch. The guards run in reverse order, so
    // the manager is cleaned up first, then the web view source is cleared and the switch put
    // back.
    DocumentListDestinationManager::setShowsWebDashboard(true);
    const auto restore = qScopeGuard([] { DocumentListDestinationManager::setShowsWebDashboard(false); });
    installBundledWebViews();
    const auto noWebViews = qScopeGuard([] { WebViews::setSource({}); });
    MxView hiddenPane;
    DocumentListDestinationManager manager(&hiddenPane, lib.library, list->arrayController());
    manager.setupManager();
    const auto cleanup = qScopeGuard([&] { manager.cleanupManager(); });
    // Nothing is selected at this point, so setupManager() shows the dashboard at once and its web
    // part exists without a further call.
    const QPointer<MVDashboardVueWeb> web = static_cast<MVDashboardVueWeb *>(manager.dashboardViewController()->webDashboard());
    ASSERT_TRUE(web);

    const struct {
        const char *name;
        QStringList selected;
        QStringList items;
    } cases[] = {
        {"nothing selected", {}, names({"d03", "d02", "d01"})},
        {"one of three", names({"d02"}), names({"d02"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        // Taken after the selection is made and released at the end of each round, so that only
        // web->selection() runs while the context is held.
        HeldContext busy(*lib.moc);
        const BridgeEmitDashboardSelectionChangedInfo selection = web->selection();
        // The hold has to outlast the call. Had the dashboard needed the context, it could have
        // returned only once the hold was over.
        EXPECT_TRUE(busy.isHeld()) << "the dashboard waited for the main context";
        EXPECT_EQ(selection.items, c.items);
    }
}

// "Net amounts" beside the dashboard is this device's choice, kept in its
// settings record: off until set, saved when set, following a change saved
// elsewhere (an undo); without a library it reads off and writes nothing.
TEST_F(DocumentListTest, TheDashboardsNetAmountsChoiceIsThisDevicesSetting)
{
    addDocuments(2);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    DocumentDashboardPane *dashboard = list->manager()->dashboardViewController();
    ASSERT_TRUE(dashboard);
    QCheckBox *box = dashboard->amountsNetBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Net amounts"_s);
    // The pane and this record have to agree at every step: the test changes the one and reads the
    // other, in both directions.
    LocalSchema *local = lib.library->settingsLocal();
    ASSERT_TRUE(local);
    EXPECT_FALSE(dashboard->dashboardAmountsNet());
    EXPECT_FALSE(box->isChecked());

    // One click has to reach the box, the pane and the record, and to be saved straight away; an
    // unsaved change would leave the context with changes.
    box->click();
    EXPECT_TRUE(local->lDashboardAmountsNet());
    EXPECT_TRUE(dashboard->dashboardAmountsNet());
    EXPECT_FALSE(lib.moc->hasChanges()) << "the choice is saved";

    // Writes the record behind the pane's back. The box follows through a notification and not
    // within the save, hence the wait.
    local->setLDashboardAmountsNet(false);
    lib.save();
    EXPECT_TRUE(processEventsUntil([&] { return !box->isChecked(); })) << "a change saved elsewhere shows";

    // Another device's choice is its own.
    LocalSchema *other = LocalSchema::mxCreateRecord(lib.moc.get(), u"other-device"_s);
    ASSERT_TRUE(other);
    // Only the record of another device is switched on. The posted events are run so that a pane
    // listening to the wrong record would have had its chance to change.
    other->setLDashboardAmountsNet(true);
    lib.save();
    processPostedEvents();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(dashboard->dashboardAmountsNet());

    // The pane below finds its library through this slot, so it is emptied before the pane is
    // made. The guard fills it again after the pane is gone, because the slot is shared by the
    // whole process.
    CurrentLibrarySlot::clear();
    const auto restore = qScopeGuard([&] { CurrentLibrarySlot::assign(lib.library); });
    DocumentDashboardPane alone;
    ASSERT_FALSE(alone.library());
    EXPECT_FALSE(alone.dashboardAmountsNet());
    // Setting the choice has no record to go to: the pane still reads off, and the record of the
    // library used before stays untouched.
    alone.setDashboardAmountsNet(true);
    EXPECT_FALSE(alone.dashboardAmountsNet());
    EXPECT_FALSE(local->lDashboardAmountsNet());
}

// The same three amounts are read from the rows, the table's columns and the dashboard's total
// under each locale, so the three places cannot drift apart in grouping, decimal sign or number of
// decimals.
TEST_F(DocumentListTest, AmountsShowGroupedWithTwoDecimalsInTheUsersLocale)
{
    // A euro library: the table's columns in its currency show the euro amounts.
    if (!lib.moc->workspace())
        lib.moc->setWorkspace(std::make_shared<AppWorkspace>());
    lib.moc->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
    // "12.7" has to gain a second decimal. Only a has tax, giving a net of 1234.55 - 197.11 =
    // 1037.44, and the three gross amounts add up to 3400.10, whose last zero has to be shown too.
    const struct {
        const char *uid, *gross, *tax;
    } documents[] = {{"a", "1234.55", "197.11"}, {"b", "12.7", nullptr}, {"c", "2152.85", nullptr}};
    for (const auto &d : documents) {
        lib.document(QString::fromLatin1(d.uid), [&](DocumentSchema &document) {
            document.setDate(20250301);
            document.setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
            if (d.tax)
                document.setTax(Decimal::fromString(QString::fromLatin1(d.tax)));
            document.setCurrencyCode(QStringLiteral("EUR"));
        });
    }
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    ASSERT_EQ(model().rowCount(), 3);
    DocumentDashboardPane *dashboard = list->manager()->dashboardViewController();
    ASSERT_TRUE(dashboard);

    const struct {
        const char *locale;
        QStringList grossTexts; // rows a, b, c
        QString taxAndNet;      // row a
        QString total;
    } locales[] = {
        {"en_US", names({"1,234.55", "12.70", "2,152.85"}), QStringLiteral("197.11 1,037.44"),
         QStringLiteral("Total 3,400.10 EUR")},
        {"de_DE", names({"1.234,55", "12,70", "2.152,85"}), QStringLiteral("197,11 1.037,44"),
         QStringLiteral("Total 3.400,10 EUR")},
        {"en_GB", names({"1,234.55", "12.70", "2,152.85"}), QStringLiteral("197.11 1,037.44"),
         QStringLiteral("Total 3,400.10 EUR")},
    };
    for (const auto &l : locales) {
        SCOPED_TRACE(l.locale);
        // In force for one round only; the next round sets its own locale.
        const ScopedUserLocale locale(l.locale);
        // The rows hold their amounts as finished text, so a new locale shows only once they are
        // read again. The dashboard's label is likewise built in refresh().
        model().refreshRows({});
        dashboard->refresh();
        QStringList grossTexts;
        for (const char *uid : {"a", "b", "c"})
            grossTexts.append(model().rowAt(model().rowOfUid(QString::fromLatin1(uid)))->gross);
        EXPECT_EQ(grossTexts, l.grossTexts);
        const int a = model().rowOfUid(QStringLiteral("a"));
        // Looks the column up by its identifier, so the test does not depend on the order of the
        // columns. The identifier has to exist, or the index would point past the last one.
        const auto shown = [&](QLatin1String identifier) {
            const QList<DocumentColumn> &columns = documentColumns();
            const auto column = std::find_if(columns.begin(), columns.end(),
                                             [&](const DocumentColumn &c) { return c.identifier == identifier; });
            return model().data(model().index(a, int(column - columns.begin()))).toString();
        };
        EXPECT_EQ(QString(shown(QLatin1String("tax")) + u' ' + shown(QLatin1String("net"))), l.taxAndNet);
        const QString summary = dashboard->summaryLabel()->text();
        // Only the end is compared, because the summary begins with the number of documents.
        EXPECT_TRUE(summary.endsWith(l.total)) << summary.toStdString();
    }
}

// One row's cell painted alone on white, `width` pixels wide.
QImage paintedCell(const DocumentRow &row, int width)
{
    QStandardItemModel rows(1, 1);
    // The cell painter gets its row as a plain pointer through the model's row role. The row
    // therefore has to outlive the paint call, which it does here as the caller's reference.
    rows.setData(rows.index(0, 0), QVariant::fromValue(static_cast<const void *>(&row)), DocumentListModel::kRowRole);
    QImage image(width, MVDocumentTableCellView::kRowHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The option is filled by hand with the enabled state only, so no selection or focus is drawn.
    // Callers count every pixel that is not white as ink of the row.
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    MVDocumentTableCellView().paint(&painter, option, rows.index(0, 0));
    return image;
}

// Each case paints the row twice, with and without a long contact. The contact is the only
// difference between the two, so any pixel that differs comes from it.
TEST(DocumentRowCell, ALongContactEndsBeforeTheAmount)
{
    constexpr int kWidth = 320;
    const struct {
        const char *name, *gross, *currency;
        bool defaultCurrency;
    } cases[] = {
        {"the library's currency", "1,234.55", "EUR", true},
        {"another currency", "12.70", "USD", false},
        {"an amount wider than its place", "123,456,789,012.00", "EUR", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentRow amountOnly;
        amountOnly.uid = QStringLiteral("d1");
        amountOnly.confirmed = true;
        amountOnly.gross = QString::fromLatin1(c.gross);
        amountOnly.currencyCode = QString::fromLatin1(c.currency);
        amountOnly.defaultCurrency = c.defaultCurrency;
        DocumentRow withContact = amountOnly;
        withContact.contactTitle = QStringLiteral("Nordlicht Immobilienverwaltungsgesellschaft mbH & Co. KG");
        const QImage amount = paintedCell(amountOnly, kWidth);
        const QImage both = paintedCell(withContact, kWidth);
        // The position of the case in the table numbers the picture, so the three cases write
        // three files.
        both.save(testImagesFolder() + QStringLiteral("/list-row-long-contact-%1.png").arg(&c - cases));

        // The amount's first column (right of the marks' place).
        int amountLeft = -1;
        // Scans column by column from the left; amountLeft stays -1 until a pixel is not white,
        // and both loops then stop. The picture without a contact is used, since there the first
        // ink belongs to the amount.
        for (int x = 28; x < kWidth && amountLeft < 0; ++x) {
            for (int y = 0; y < amount.height() && amountLeft < 0; ++y)
                amountLeft = amount.pixel(x, y) != qRgb(255, 255, 255) ? x : -1;
        }
        ASSERT_GT(amountLeft, 28);
        // From a gap before the amount on, the row shows the amount alone;
        // the contact shows left of it.
        int foreign = 0;
        int contactInk = 0;
        for (int y = 0; y < both.height(); ++y) {
            for (int x = 28; x < kWidth; ++x) {
                // The limit lies half a gap before the amount. Right of it the two pictures have
                // to be identical; left of it ink has to be present, so a contact that is left out
                // altogether fails as well.
                if (x >= amountLeft - MVDocumentTableCellView::kAmountGap / 2)
                    foreign += both.pixel(x, y) != amount.pixel(x, y) ? 1 : 0;
                else
                    contactInk += both.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
            }
        }
        EXPECT_EQ(foreign, 0);
        EXPECT_GT(contactInk, 0);
    }
}

// A scan shows nothing of its own until its text is recognised: its row
// shows when it was added, not an empty bar.
TEST(DocumentRowCell, ADocumentWithNothingFoundYetShowsWhenItWasAdded)
{
    // Counts the pixels that are not white, starting at x = 28 so that the marks at the left edge
    // do not count as text.
    const auto ink = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 28; x < image.width(); ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        return count;
    };
    DocumentRow scanned;
    scanned.uid = QStringLiteral("d1");
    scanned.confirmed = true;
    // The baseline: with no title, contact, amount or date the row draws no text, so the ink found
    // next comes from the date it was added.
    EXPECT_EQ(ink(paintedCell(scanned, 320)), 0);
    scanned.dateCreated = QDateTime(QDate(2026, 12, 16), QTime(9, 41));
    const QImage added = paintedCell(scanned, 320);
    added.save(testImagesFolder() + QStringLiteral("/list-row-added.png"));
    EXPECT_GT(ink(added), 0);

    // With a title it is the title that shows, with no date beside it.
    DocumentRow titled = scanned;
    titled.title = QStringLiteral("Garden chairs");
    DocumentRow titledOnly = titled;
    titledOnly.dateCreated = {};
    // Compares whole pictures: the two rows differ only in dateCreated, so equal pictures mean the
    // date has no effect once a title is there.
    EXPECT_EQ(paintedCell(titled, 320), paintedCell(titledOnly, 320));
}

// When the window changes width, the page gives and takes the room. The inspector stays at its
// minimum width, and the list moves only between its two limits.
TEST_F(DocumentListTest, TheInspectorKeepsItsWidthBesideTheListAndThePage)
{
    addDocuments(2);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    select({QStringLiteral("d01")});
    auto *detail = static_cast<MVPDFDetailViewController *>(list->manager()->detailViewController());
    QWidget *inspector = detail->infoController()->view();
    // The page is looked for under the inspector's own parent, as the two share it.
    QWidget *page = inspector->parentWidget()->findChild<QStackedWidget *>();
    ASSERT_TRUE(page);
    EXPECT_GE(inspector->minimumWidth(), MxInfoPanel::kInitialWidth);
    // The list, the page and the inspector side by side ask for what a
    // laptop's window leaves beside the sidebar, not more.
    const int minimum = list->view()->minimumSizeHint().width();
    EXPECT_GE(minimum, MVDocumentListViewController::kListMinimumWidth + page->minimumSizeHint().width()
                           + inspector->minimumWidth());
    // 1152 - 240 leaves 912, the most the three parts may ask for together. A larger minimum would
    // force such a window wider or squeeze the sidebar.
    EXPECT_LE(minimum, 1152 - 240);
    // The widths are applied in turn to one window, so each starts from the layout before it.
    // After "the least" the list may have become narrower and need not grow back, which is why
    // "wide again" gives only a range although 1190 had an exact width the first time.
    const struct
    {
        const char *name;
        int width;
        std::optional<int> listWidth; // none: between its least and first width
    } widths[] = {
        {"the window on a 1600 x 1000 screen", 1190, MVDocumentListViewController::kListInitialWidth},
        {"the window on a 1280 x 800 screen", 905, MVDocumentListViewController::kListInitialWidth},
        {"the least", minimum, std::nullopt},
        {"wide again", 1190, std::nullopt},
    };
    for (const auto &c : widths) {
        SCOPED_TRACE(c.name);
        host->resize(c.width, 600);
        // The new size reaches the nested layouts through posted events, so the widths are read
        // only after these have run.
        test::processPostedEvents();
        EXPECT_EQ(inspector->width(), inspector->minimumWidth());
        EXPECT_GE(page->width(), page->minimumSizeHint().width());
        const int listWidth = list->tableView()->width();
        if (c.listWidth) {
            EXPECT_EQ(listWidth, *c.listWidth);
            continue;
        }
        EXPECT_GE(listWidth, MVDocumentListViewController::kListMinimumWidth);
        EXPECT_LE(listWidth, MVDocumentListViewController::kListInitialWidth);
    }
    host->resize(905, 600);
    test::processPostedEvents();
    test::writeTestImage(*host, QStringLiteral("list/detail-pane-beside-the-list"));
}

// A document that is not listed gets one second chance, a request to show the "all" node. If it is
// not there either, the wish is dropped instead of being asked for again and again.
TEST_F(DocumentListTest, SelectByUidShowsAllOnceThenGivesUp)
{
    addDocuments(3);
    doc(QStringLiteral("d02")).setArchived(true);
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    QStringList nodeRequests;
    // Collects the nodes asked for, so the test sees both how often and for what. The callback
    // writes to a local list and is removed before the results are checked.
    const NotificationToken token = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldSelectTreeNode), nullptr, NotificationCenter::Delivery::Posting,
        [&nodeRequests](const Notification &n) { nodeRequests.append(n.userInfo.value(QStringLiteral("node")).toString()); });

    list->selectDocument(QStringLiteral("d03"));
    EXPECT_EQ(selectedUids(), names({"d03"}));
    EXPECT_TRUE(nodeRequests.isEmpty());

    list->selectDocument(QStringLiteral("d02")); // in the trash: never listed by "all"
    // The second attempt comes from the event loop. Several turns are run so that a repeated
    // request would show up as a second entry.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(nodeRequests, names({"all"})); // asked once, then dropped
    // The failed attempt leaves the earlier selection in place.
    EXPECT_EQ(selectedUids(), names({"d03"}));
}

// What decides is whether the session has a source: one with a sourceID came from a watched folder
// and must not move the selection, while one without it was started by the user.
TEST_F(DocumentListTest, AUsersImportSelectsItsFirstDocumentAndAWatchedFolderNone)
{
    addDocuments(4);
    // Taken from the real clock, because the list compares the selected document's import day with
    // that of the current run; a fixed date would not match.
    const qint64 today = mxDayNumber(QDateTime::currentDateTime(), Calendar::current());
    for (const char *uid : {"d02", "d03"})
        doc(QString::fromLatin1(uid)).setImportGroupDate(today);
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    // Calls the handler directly with the same contents a posted notification would carry, so no
    // other observer is involved.
    auto imported = [this](const std::shared_ptr<MVImportSession> &session, const char *uid) {
        Notification notification{QString(mx_didImportItem), nullptr,
                                  {{QStringLiteral("session"), QVariant::fromValue(session)},
                                   {QStringLiteral("docUID"), QString::fromLatin1(uid)}}};
        list->handleImportedItem(notification);
    };
    auto watched = std::make_shared<MVImportSession>();
    watched->sourceID = QStringLiteral("folder-1");
    imported(watched, "d02");
    EXPECT_TRUE(selectedUids().isEmpty());
    auto users = std::make_shared<MVImportSession>();
    imported(users, "d02");
    EXPECT_EQ(selectedUids(), names({"d02"}));
    imported(users, "d03"); // the selected document has the run's import day: it stays
    EXPECT_EQ(selectedUids(), names({"d02"}));
}

// Two records change but only one is named. The row of the other has to keep its old text, which
// shows that the rows are copies taken when read and that the notification does not refresh the
// whole list.
TEST_F(DocumentListTest, ATableCellNotificationRereadsOnlyTheNamedRows)
{
    addDocuments(3);
    show();
    list->setRepresentedObject(nodeVariant(allNode()));
    const int row = model().rowOfUid(QStringLiteral("d02"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model().rowAt(row)->title, QStringLiteral("d02"));
    doc(QStringLiteral("d02")).setTitle(QStringLiteral("Renamed"));
    doc(QStringLiteral("d01")).setTitle(QStringLiteral("Also renamed"));
    // Set up after the edits and before the post, so that it records only what follows from the
    // notification.
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateTableCell), nullptr,
                                             {{QStringLiteral("object"), QStringList{QStringLiteral("d02")}}});
    // The rows are read off the main thread: their answer alone is taken
    // here, not the re-filter the edits scheduled.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(model().runner(), QEvent::MetaCall);
        return !changed.isEmpty();
    }));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), row);
    EXPECT_EQ(model().rowAt(row)->title, QStringLiteral("Renamed"));
    // d01 was renamed too, but nobody named it, so its row still has the title from the first
    // reading.
    EXPECT_EQ(model().rowAt(model().rowOfUid(QStringLiteral("d01")))->title, QStringLiteral("d01"));
}

// The unpaid mark grows more urgent with the age of the document. It is checked as data first, by
// image name and number of days, and then written as a picture.
TEST_F(DocumentListTest, CellMarksInTheNotPaidNode)
{
    for (int i = 0; i < 4; ++i) {
        // Counted to the fixture's day, 20 March 2025, the documents are 1, 5, 13 and 19 days old.
        // The first gets the mark without a number, the second the number 5, the third turns
        // orange and the fourth red.
        const qint64 dates[] = {20250319, 20250315, 20250307, 20250301};
        lib.document(QStringLiteral("n%1").arg(i), [&](DocumentSchema &d) {
            d.setDate(dates[i]);
            d.setTitle(QStringLiteral("Invoice %1").arg(i + 1));
            d.setGross(Decimal::fromString(u"120.50"));
        });
    }
    lib.save();
    show();
    list->setRepresentedObject(nodeVariant(makeNode(QStringLiteral("filter/notpaid"),
                                                    Predicate::fromFormat(QStringLiteral("paymentDate == nil")).value())));
    ASSERT_EQ(model().rowCount(), 4);
    // Uses the fixture's date and not the clock, so the ages stay the same whenever the test runs.
    MVDocumentTableCellView::Context context{QStringLiteral("filter/notpaid"), false, now.date()};
    QStringList images;
    for (int row = 0; row < model().rowCount(); ++row) {
        const DocumentRowMarks marks =
            documentRowMarks(MVDocumentTableCellView::factsOf(*model().rowAt(row), context), context.nodeUid);
        images.append(marks.unpaidImage + (marks.dueDays ? QStringLiteral(" %1").arg(*marks.dueDays) : QString()));
    }
    EXPECT_EQ(images, names({"ListUnpaid", "ListUnpaid 5", "ListUnpaidOrange 13", "ListUnpaidRed 19"}));
    // All arguments but the flag are equal, so the difference of 100 pixels is the room the flag
    // alone gives to the label.
    EXPECT_EQ(MVDocumentTableCellView::contactLabelRect(300, 50, true).width()
                  - MVDocumentTableCellView::contactLabelRect(300, 50, false).width(),
              100);
    QTest::qWait(10);
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("list-notpaid-marks")));
}

// Restoring moves, resizes and hides header sections, the same changes that are saved when a user
// makes them. They must not be written back while restoring, or a stored configuration would be
// overwritten by merely opening the table.
TEST_F(DocumentListTest, TableColumnsAndSortOrderAreRestoredWithoutSaving)
{
    addDocuments(3);
    UserDefaults &defaults = UserDefaults::standard();
    // Three kinds of entry are mixed: one with a width, one naming a column that does not exist
    // and has to be skipped, and one that is hidden. The columns left out keep their defaults.
    defaults.setValue(QString::fromLatin1(kColumnConfigKey),
                      QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("amount")},
                                               {QStringLiteral("width"), 140.0}},
                                   QVariantMap{{QStringLiteral("id"), QStringLiteral("gone")}},
                                   QVariantMap{{QStringLiteral("id"), QStringLiteral("tax")},
                                               {QStringLiteral("hidden"), true}}});
    defaults.setValue(QString::fromLatin1(kSortConfigKey),
                      QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("mxContact.title")},
                                               {QStringLiteral("ascending"), true}}});
    const QVariant columnsBefore = defaults.value(QString::fromLatin1(kColumnConfigKey));
    auto *table = show<MVDocumentTableViewController>();
    list->setRepresentedObject(nodeVariant(allNode()));
    QHeaderView *header = table->tableView()->horizontalHeader();
    // Logical indexes follow documentColumns(), where "amount" is 4 and "tax" is 5. Moving a
    // section changes its visual index alone, so the model's column numbers stay valid.
    EXPECT_EQ(header->logicalIndex(0), 4); // "amount" moved first
    EXPECT_EQ(header->sectionSize(4), 140);
    EXPECT_TRUE(header->isSectionHidden(5));
    EXPECT_EQ(header->visualIndex(0), 1); // "date", not named, moved only by the others
    EXPECT_EQ(defaults.value(QString::fromLatin1(kColumnConfigKey)), columnsBefore); // nothing saved
    ASSERT_FALSE(table->tableSortDescriptors().isEmpty());
    EXPECT_EQ(table->tableSortDescriptors().first().key, QStringLiteral("mxContact.title"));
    // The stored entry holds just a key and a direction; the way to compare the titles is filled
    // in when it is read.
    EXPECT_EQ(table->tableSortDescriptors().first().comparison, SortDescriptor::Comparison::localizedStandard);
    EXPECT_EQ(model().headerData(4, Qt::Horizontal).toString(), QStringLiteral("Amount in ") + libraryCurrency(lib.moc.get()));

    header->resizeSection(0, 99); // a resize writes the whole configuration
    const std::optional<QList<StoredColumn>> saved = readColumnConfiguration(defaults.value(QString::fromLatin1(kColumnConfigKey)));
    ASSERT_TRUE(saved);
    // Every column is written, also those the stored configuration did not name, while the unknown
    // "gone" is no longer among them.
    EXPECT_EQ(saved->size(), documentColumns().size());
    EXPECT_EQ(saved->first().identifier, QStringLiteral("amount"));
    table->headerClicked(0); // "date" first now
    const QVariantList sort = defaults.value(QString::fromLatin1(kSortConfigKey)).toList();
    // The clicked column goes in front and the earlier sort by contact stays behind it as the
    // second key, so the list grows from one entry to two.
    ASSERT_EQ(sort.size(), 2);
    EXPECT_EQ(sort.first().toMap().value(QStringLiteral("key")).toString(), QStringLiteral("date"));
    QTest::qWait(10);
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("table-restored-columns")));
    defaults.remove(QString::fromLatin1(kColumnConfigKey));
    defaults.remove(QString::fromLatin1(kSortConfigKey));
}

// Three documents that each column orders differently.
void addSortableDocuments(NavigationLibrary &lib)
{
    lib.contact(u"c1"_s, u"Bauhaus"_s);
    lib.contact(u"c2"_s, u"Amazon"_s);
    lib.contact(u"c3"_s, u"Café"_s);
    lib.category(u"k1"_s, u"Travel"_s);
    lib.category(u"k2"_s, u"Office"_s);
    lib.category(u"k3"_s, u"Zoo"_s);
    const struct
    {
        const char *uid, *title, *gross, *tax, *currency;
        qint64 date, paid;
        int updatedDay;
    } documents[] = {
        {"A", "Beta", "30", "5", "USD", 20250301, 20250310, 3},
        {"B", "Gamma", "10", "1", "CHF", 20250302, 20250305, 1},
        {"C", "Alpha", "20", "8", "EUR", 20250303, 20250301, 2},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &d = documents[i];
        lib.document(QString::fromLatin1(d.uid), [&](DocumentSchema &document) {
            // The position in the table links the records: A gets c1 and k1, B gets c2 and k2, C
            // gets c3 and k3. By contact the order is therefore B (Amazon), A (Bauhaus), C (Café).
            document.setTitle(QString::fromLatin1(d.title));
            document.setContact(u"c%1"_s.arg(i + 1));
            document.setCategory(u"k%1"_s.arg(i + 1));
            document.setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
            // Tax is chosen so that net has to be computed: 30 - 5 = 25, 10 - 1 = 9 and 20 - 8 =
            // 12 give B, C, A, while tax alone gives B, A, C.
            document.setTax(Decimal::fromString(QString::fromLatin1(d.tax)));
            document.setCurrencyCode(QString::fromLatin1(d.currency));
            document.setDate(d.date);
            document.setPaymentDate(d.paid);
            document.setDateUpdated(QDateTime(QDate(2025, 4, d.updatedDay), QTime(12, 0)));
        });
    }
    lib.save();
}

// Clicks and menu commands change the same sort. After each of them the listed order, the header's
// arrow and, at the end, the stored setting have to tell the same story.
TEST_F(DocumentListTest, EveryTableColumnSortsItsHeadersWayAndTheSortCommandsMoveTheHeader)
{
    addSortableDocuments(lib);
    UserDefaults::standard().remove(QString::fromLatin1(kSortConfigKey));
    auto *table = show<MVDocumentTableViewController>();
    list->setRepresentedObject(nodeVariant(allNode()));
    QHeaderView *header = table->tableView()->horizontalHeader();
    ASSERT_FALSE(header->isHidden());
    // The first run sorts by date, newest first, and the header says so.
    EXPECT_EQ(listedUids(), names({"C", "B", "A"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Each order can be read off the added documents, for example paymentDate: C on 20250301, B on
    // 20250305, A on 20250310. No column holds equal values, so the descending order is the exact
    // reverse.
    const struct
    {
        const char *column;
        QStringList ascending;
    } columns[] = {
        {"date", names({"A", "B", "C"})},        {"contact", names({"B", "A", "C"})},
        {"title", names({"C", "A", "B"})},       {"category", names({"B", "A", "C"})},
        {"amount", names({"B", "C", "A"})},      {"tax", names({"B", "A", "C"})},
        {"net", names({"B", "C", "A"})},         {"currency", names({"B", "C", "A"})},
        {"paymentDate", names({"C", "B", "A"})}, {"updated", names({"B", "C", "A"})},
    };
    // Each column is clicked twice, first for ascending and then for descending. This fits "date"
    // as well: it starts out descending, so its first click turns it round.
    for (const auto &c : columns) {
        SCOPED_TRACE(c.column);
        int column = -1;
        for (int i = 0; i < documentColumns().size(); ++i) {
            if (documentColumns().at(i).identifier == QLatin1String(c.column))
                column = i;
        }
        ASSERT_GE(column, 0);
        // A real click in the middle of the section, away from the edges where a press would
        // resize it. The position is taken from the header each time, since it depends on
        // scrolling and widths.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
        EXPECT_EQ(listedUids(), c.ascending);
        EXPECT_EQ(header->sortIndicatorSection(), column);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
        QStringList descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(listedUids(), descending);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // The View menu's commands sort the table as the header does, and mark
    // its first key and direction.
    const auto checked = [&](Command command) {
        CommandState state;
        table->validateCommand(command, state);
        return state.checked.value_or(false);
    };
    table->performCommand(Command::SortByGross, {});
    // The last click left "updated" descending. The command changes the field and keeps that
    // direction, so 30, 20, 10 gives A, C, B.
    EXPECT_EQ(listedUids(), names({"A", "C", "B"})); // in the direction the table had
    EXPECT_EQ(documentColumns().at(header->sortIndicatorSection()).identifier, u"amount"_s);
    EXPECT_TRUE(checked(Command::SortByGross));
    EXPECT_FALSE(checked(Command::SortByDate));
    EXPECT_TRUE(checked(Command::SortDescending));
    table->performCommand(Command::SortAscending, {});
    EXPECT_EQ(listedUids(), names({"B", "C", "A"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(checked(Command::SortAscending));
    EXPECT_FALSE(checked(Command::SortDescending));
    const QVariantList stored = UserDefaults::standard().value(QString::fromLatin1(kSortConfigKey)).toList();
    // The stored sort names the record's key, "gross", while the column's identifier is "amount";
    // the two must not be mixed up when the setting is read.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.first().toMap().value(u"key"_s).toString(), u"gross"_s);
    QTest::qWait(10);
    EXPECT_TRUE(writeTestImage(*host, QStringLiteral("table-sorted-by-amount")));
    UserDefaults::standard().remove(QString::fromLatin1(kSortConfigKey));
}

} // namespace
} // namespace kelvara::test
