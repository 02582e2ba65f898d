/*
 * Checks what the dashboard is given for a list of selected uids: the uids themselves, those of
 * the previous period and a title. The fixture fills a library and gives one tree node a
 * previous-period predicate; each test then puts a node into the window state, from which the
 * selection is worked out. Selecting only part of the list loses the title but keeps the previous
 * period.
 */
#include "core/webbridge/DashboardSelection.h"

#include "core/library/LibraryWindows.h"
#include "core/model/Predicate.h"
#include "core/navigation/MVTreeObject.h"
#include "support/navigation/NavigationLibrary.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// March's documents, and February's: A (live), B (deleted), C (filtered
// out by the list's search).
class DashboardSelection : public ::testing::Test
{
protected:
    DashboardSelection()
    {
        fixture.document(u"march"_s, [](DocumentSchema &d) { d.setNotes(u"march"_s); });
        fixture.document(u"A"_s, [](DocumentSchema &d) { d.setNotes(u"feb paid"_s); });
        fixture.document(u"B"_s, [](DocumentSchema &d) {
            d.setNotes(u"feb paid"_s);
            d.setMxIsDeleted(true);
        });
        fixture.document(u"C"_s, [](DocumentSchema &d) { d.setNotes(u"feb"_s); });
        fixture.save();
        // The prefix matches A, B and C. The window's filter then drops C, whose notes lack
        // "paid", and B falls out as deleted, which leaves A.
        period->setPredicatePreviousPeriod(Predicate::fromFormat(u"notes BEGINSWITH %@"_s, {u"feb"_s}).value());
        period->setPrivateTitleDashboard(u"March 2024"_s);
        windows->state().currentFilterPredicate =
            Predicate::fromFormat(u"notes CONTAINS %@"_s, {u"paid"_s}).value();
    }

    // The windows are attached to the fixture's library, so the fixture has to be declared first.
    test::NavigationLibrary fixture;
    std::shared_ptr<LibraryWindows> windows = LibraryWindows::attach(*fixture.library);
    std::shared_ptr<MVJournalTreeObject> period = std::make_shared<MVJournalTreeObject>(u"March"_s);
};

TEST_F(DashboardSelection, AJournalPeriodComparesWithThePreviousPeriodsLiveFilteredDocuments)
{
    windows->state().currentTreeObject = period;
    const auto all = dashboardSelection({u"march"_s}, true, fixture.library);
    EXPECT_EQ(all.items, QStringList{u"march"_s});
    EXPECT_EQ(all.itemsPrevious, QStringList{u"A"_s});
    EXPECT_EQ(all.title, u"March 2024"_s);

    const auto some = dashboardSelection({u"march"_s}, false, fixture.library);
    EXPECT_EQ(some.itemsPrevious, QStringList{u"A"_s});
    EXPECT_FALSE(some.title.has_value()) << "part of the list selected";
}

TEST_F(DashboardSelection, OtherNodesAndNoLibraryHaveNoPreviousPeriod)
{
    windows->state().currentTreeObject = std::make_shared<MVTreeObject>(u"Energy"_s);
    const auto tag = dashboardSelection({u"march"_s}, true, fixture.library);
    EXPECT_TRUE(tag.itemsPrevious.isEmpty());
    EXPECT_EQ(tag.title, u"Energy"_s);

    // Without a library the given uids still pass through, but there is no title even though the
    // whole list is selected.
    const auto none = dashboardSelection({u"march"_s}, true, nullptr);
    EXPECT_EQ(none.items, QStringList{u"march"_s});
    EXPECT_TRUE(none.itemsPrevious.isEmpty());
    EXPECT_FALSE(none.title.has_value());
}

} // namespace
} // namespace kelvara
