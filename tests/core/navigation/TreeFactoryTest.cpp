// The sidebar's tree as the factory builds it from a library: the fixed
// nodes and their settings, Recent Imports, the record groups, and the
// journal's financial years and periods.
#include "core/foundation/time/DayNumber.h"
#include "core/model/LocalSchema.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/JournalPeriods.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/SidebarPredicates.h"

#include "support/navigation/NavigationLibrary.h"
#include "support/Waiting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::NavigationLibrary;

// Lists one level in its order, without children, so the comparisons below check the order of the
// nodes too.
QStringList uids(const TreeNodes &nodes)
{
    QStringList list;
    for (const std::shared_ptr<MVTreeObject> &node : nodes)
        list.append(node->uid());
    return list;
}

// Searches depth first and returns the first match, or nullptr if no node has the uid.
std::shared_ptr<MVTreeObject> find(const TreeNodes &nodes, const QString &uid)
{
    for (const std::shared_ptr<MVTreeObject> &node : nodes) {
        if (node->uid() == uid)
            return node;
        if (std::shared_ptr<MVTreeObject> found = node->childNodeByUID(uid))
            return found;
    }
    return nullptr;
}

// The range is half open: from is its first day, to the first day after it. The year 2024 is
// 20240101 to 20250101, so neighbouring periods share a border but no day. The key is passed twice
// because each %K takes an argument of its own.
Predicate dayRange(const char *key, qint64 from, qint64 to)
{
    return activeAnd(u"%K >= %@ AND %K < %@"_s, {QString::fromLatin1(key), from, QString::fromLatin1(key), to});
}

class TreeFactory : public ::testing::Test
{
protected:
    TreeFactory()
    {
        factory.setLibrary(lib.library);
        // A fixed clock makes today 20240520 on whatever day the test runs.
        factory.setClock([] { return QDateTime(QDate(2024, 5, 20), QTime(12, 0), QTimeZone::utc()); });
    }

    // Built on a thread of its own, as the sidebar's refresh does.
    TreeNodes build()
    {
        TreeNodes nodes;
        // join() before the return makes the captured reference valid for the thread's whole life
        // and the tree complete when it is handed back.
        std::thread([&] { nodes = factory.generateContent(); }).join();
        return nodes;
    }

    // Writes a setting together with an entry in the sync history. The entry matters: the factory
    // hides a group on a false value only if the history knows the setting, as
    // SettingsChooseTheNodes shows.
    void writtenSetting(const char *name, bool value)
    {
        SettingsSchema &settings = lib.settings();
        // The map is read, extended and set back as a whole, so entries written by earlier calls
        // are kept.
        QVariantMap history = settings.syncHistory();
        history.insert(QString::fromLatin1(name), QVariantList{1, u"client"_s});
        settings.setSyncHistory(history);
        settings.mxSetValue(value, QString::fromLatin1(name));
        lib.save();
    }

    NavigationLibrary lib;
    MVTreeFactory factory;
};

TEST_F(TreeFactory, AnEmptyLibraryHasEveryFixedNodeAndEmptyGroups)
{
    const TreeNodes nodes = build();
    EXPECT_EQ(uids(nodes), QStringList({u"all"_s, u"filter/inbox"_s, u"filter/starred"_s, u"filter/empty"_s,
                                        u"filter/recent"_s, u"trash"_s, u"settings"_s, u"journal"_s, u"contacts"_s,
                                        u"categories"_s, u"tags"_s}));
    // Groups without records still have their fixed last node.
    EXPECT_EQ(uids(find(nodes, u"journal"_s)->children()), QStringList({u"journal/others"_s}));
    EXPECT_EQ(uids(find(nodes, u"contacts"_s)->children()), QStringList({u"contacts/unassigned"_s}));
    EXPECT_EQ(uids(find(nodes, u"tags"_s)->children()), QStringList({u"tags/unassigned"_s}));
    // Recent Imports starts today without imports.
    EXPECT_EQ(find(nodes, u"filter/recent"_s)->predicate(), activeAnd(u"importGroupDate >= %@"_s, {qint64(20240520)}));
    EXPECT_EQ(find(nodes, u"all"_s)->predicate(), mxPredicateActive());
    EXPECT_EQ(find(nodes, u"all"_s)->badgePredicate(), std::nullopt);
    // The inbox counts exactly the documents it lists, while "all" has no badge predicate and so
    // shows no number.
    EXPECT_EQ(find(nodes, u"filter/inbox"_s)->badgePredicate(), find(nodes, u"filter/inbox"_s)->predicate());
    EXPECT_TRUE(find(nodes, u"trash"_s)->trash());
    EXPECT_NE(std::dynamic_pointer_cast<MVStarTreeObject>(find(nodes, u"filter/starred"_s)), nullptr);

    // A rebuild of the same library gives an equal tree.
    EXPECT_TRUE(treesEqual(nodes, build()));
}

TEST_F(TreeFactory, SettingsChooseTheNodes)
{
    lib.settings().setSShowPayment(true);
    lib.settings().setSShowContact(false); // never written by a sync: still shown
    lib.save();
    TreeNodes nodes = build();
    // The node for unpaid documents is missing from the default tree; with the payment setting on,
    // it comes right after the inbox.
    EXPECT_EQ(uids(nodes).mid(0, 3), QStringList({u"all"_s, u"filter/inbox"_s, u"filter/notpaid"_s}));
    EXPECT_TRUE(uids(nodes).contains(u"contacts"_s));

    // The same false value as above, now with a history entry, so the contacts group goes.
    writtenSetting("sShowContact", false);
    writtenSetting("sShowTag", false);
    nodes = build();
    EXPECT_FALSE(uids(nodes).contains(u"contacts"_s));
    EXPECT_FALSE(uids(nodes).contains(u"tags"_s));
    EXPECT_TRUE(uids(nodes).contains(u"categories"_s));

    lib.library->close();
    // Closing doesn't end within the call, so events are processed until the state is reached.
    ASSERT_TRUE(test::processEventsUntil([&] { return lib.library->libraryState() == LibraryState::closed; }));
    EXPECT_TRUE(build().isEmpty());
}

TEST_F(TreeFactory, RecentImportsFromTheDayBeforeTheNewestImportOrTheResetDay)
{
    lib.document(u"old"_s, [](DocumentSchema &d) { d.setImportGroupDate(20240401); });
    lib.document(u"newest"_s, [](DocumentSchema &d) { d.setImportGroupDate(20240510); });
    // Has the latest import day but is archived, so it must not count: otherwise the start would
    // be 20240514.
    lib.document(u"trashed"_s, [](DocumentSchema &d) {
        d.setImportGroupDate(20240515);
        d.setArchived(true);
    });
    lib.save();
    // The newest import that counts is 20240510, and the day before it is 20240509.
    EXPECT_EQ(find(build(), u"filter/recent"_s)->predicate(), activeAnd(u"importGroupDate >= %@"_s, {qint64(20240509)}));

    // The setting is a float, which at this size holds seconds in steps of 128. Noon is far enough
    // from midnight that the rounding can't change the day.
    lib.settings().setSImportDateRecent(float(QDateTime(QDate(2024, 5, 12), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    lib.save();
    // The reset day is used as it stands, with no day taken off, and moves the start on from
    // 20240509.
    EXPECT_EQ(find(build(), u"filter/recent"_s)->predicate(), activeAnd(u"importGroupDate >= %@"_s, {qint64(20240512)}));
}

TEST_F(TreeFactory, RecordGroupsListTheirRecordsByTitle)
{
    // Added before Alpha and in lower case: the expected order Alpha, beta, Ohne needs sorting
    // that ignores case, since plain code order would put beta last.
    lib.contact(u"c2"_s, u"beta"_s);
    lib.contact(u"c1"_s, u"Alpha"_s);
    ContactSchema *noUid = lib.contact(u"x"_s, u"Ohne"_s);
    noUid->setUid(std::nullopt);
    lib.tag(u"t1"_s, u"Travel"_s);
    lib.tag(u"x2"_s, u"No uid"_s)->setUid(u""_s);
    lib.category(u"k1"_s, u"Office"_s)->setArchived(true);
    lib.category(u"k2"_s, u"Gone"_s)->setDeleted_(true);
    lib.save();

    TreeNodes nodes = build();
    const std::shared_ptr<MVTreeObject> contacts = find(nodes, u"contacts"_s);
    // The contact without a uid is still listed, with its title Ohne as the node's uid.
    EXPECT_EQ(uids(contacts->children()), QStringList({u"c1"_s, u"c2"_s, u"Ohne"_s, u"contacts/unassigned"_s}));
    EXPECT_EQ(contacts->children().at(2)->predicate(), activeAnd(u"contact == %@"_s, {u""_s}));
    EXPECT_TRUE(contacts->children().constFirst()->editableTitle());
    // The node for unassigned documents stands for no record, so there is no title to edit.
    EXPECT_FALSE(contacts->children().constLast()->editableTitle());
    // The tag titled "No uid" gets no node, unlike the contact Ohne above.
    EXPECT_EQ(uids(find(nodes, u"tags"_s)->children()), QStringList({u"t1"_s, u"tags/unassigned"_s}));
    EXPECT_EQ(find(nodes, u"t1"_s)->predicate(), activeAnd(mxTagPredicate(u"t1"_s)));
    // An archived category stays visible but dimmed, while a deleted one has no node at all.
    EXPECT_TRUE(find(nodes, u"k1"_s)->dimmed());
    EXPECT_EQ(find(nodes, u"k2"_s), nullptr);

    // Hiding archived records (lShowArchived set) leaves the category out.
    lib.moc->performAndWait([&] { mxSingletonWithMoc<LocalSchema>(lib.moc.get())->setLShowArchived(true); });
    lib.save();
    nodes = build();
    EXPECT_EQ(find(nodes, u"k1"_s), nullptr);
}

TEST_F(TreeFactory, BuildsAndCountsRunSideBySide)
{
    lib.document(u"d1"_s, [](DocumentSchema &d) {
        d.setDate(20240510);
        d.setConfirmed(false);
    });
    lib.save();
    const TreeNodes expected = build();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves; the factory is the one object they all work on.
    std::vector<TreeNodes> built(4);
    for (size_t i = 0; i < built.size(); ++i) {
        // i is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            built[i] = factory.generateContent();
            factory.countBadges(built[i]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const TreeNodes &nodes : built)
        EXPECT_TRUE(treesEqual(nodes, expected));
    EXPECT_EQ(factory.badgeCounts().count(u"filter/inbox"_s), 1);
}

TEST(FinancialYears, OfDayNumbersWithAnyStart)
{
    // Every row fits (day - startCode) / 10000 in integer division, which cuts towards zero.
    // 20240630 - 701 = 20239929 gives 2023, and 20240701 - 701 = 20240000 gives 2024. Near zero
    // the cut shows: 101 - 701 = -600 gives 0, not -1.
    const struct {
        qint64 day, startCode, year;
    } cases[] = {
        {20240630, 701, 2023}, {20240701, 701, 2024}, {20241231, 101, 2024}, {20240101, 101, 2024},
        {20240314, 315, 2023}, {101, 701, 0},         {-20000, 101, -2},     {-5, 101, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(financialYear(c.day, c.startCode), c.year);
    }
}

class Journal : public ::testing::Test
{
protected:
    // The key picks the field that receives the day, so the same helper can date a document by its
    // payment.
    void dated(const char *uid, qint64 day, const char *key = "date")
    {
        lib.document(QString::fromLatin1(uid), [&](DocumentSchema &d) { d.mxSetValue(day, QString::fromLatin1(key)); });
    }

    // Saves first, so that the new reader finds the documents just added. The reader ends with
    // this call while the returned nodes live on, so they must not depend on it.
    std::shared_ptr<MVGroupTreeObject> journal(const JournalSettings &settings)
    {
        lib.save();
        std::unique_ptr<LibraryReader> reader = lib.reader();
        return addJournal(settings, reader.get(), false);
    }

    NavigationLibrary lib;
};

TEST_F(Journal, YearsNewestFirstWithTheirMonths)
{
    // Added neither in rising nor in falling order, so the expected 2025, 2024, 2023 must come
    // from sorting.
    dated("a", 20240315);
    dated("b", 20250101);
    dated("c", 20230710);
    // Archived documents bring no year: a 2019 node would show up in the list below.
    lib.document(u"archived"_s, [](DocumentSchema &d) {
        d.setDate(20190101);
        d.setArchived(true);
    });
    // Has no date but is busy, so it must not bring the node for undated documents.
    lib.document(u"busy"_s, [](DocumentSchema &d) { d.setBusy(true); });
    const std::shared_ptr<MVGroupTreeObject> group = journal({});
    EXPECT_EQ(group->title(), u"Journal"_s);
    EXPECT_EQ(uids(group->children()), QStringList({u"journal/2025"_s, u"journal/2024"_s, u"journal/2023"_s}));
    const std::shared_ptr<MVTreeObject> year = group->children().at(1);
    EXPECT_EQ(year->title(), u"2024"_s);
    EXPECT_EQ(year->predicate(), dayRange("date", 20240101, 20250101));
    ASSERT_EQ(year->children().size(), 12);
    EXPECT_EQ(year->children().constFirst()->uid(), u"journal/2024/1"_s);
    EXPECT_EQ(year->children().constFirst()->title(), u"January"_s);
    EXPECT_EQ(year->children().constLast()->uid(), u"journal/2024/12"_s);
    auto *january = dynamic_cast<MVJournalTreeObject *>(year->children().constFirst().get());
    EXPECT_EQ(january->privateTitleDashboard(), u"January 2024"_s);
    // The period before January lies in the previous year: December 2023.
    EXPECT_EQ(january->predicatePreviousPeriod(), dayRange("date", 20231201, 20240101));
    // 2024 is a leap year.
    EXPECT_EQ(dynamic_cast<MVJournalTreeObject *>(year.get())->periodDays(), 366);

    // A document without date that is not busy brings the no-date node.
    lib.document(u"undated"_s);
    EXPECT_EQ(journal({})->children().constLast()->uid(), u"journal/others"_s);
}

TEST_F(Journal, AYearStartingInMidMarchSpansTwoCalendarYears)
{
    dated("a", 20240320);
    JournalSettings settings;
    // Day 15 and month 3 make the start code 315, so 20240320 falls in the year that began on
    // 20240315.
    settings.firstDay = 15;
    settings.firstMonth = 3;
    const std::shared_ptr<MVTreeObject> year = journal(settings)->children().constFirst();
    EXPECT_EQ(year->title(), u"2024 / 25"_s);
    const auto *first = dynamic_cast<MVJournalTreeObject *>(year->children().constFirst().get());
    // A period is numbered by the calendar month it starts in, here March.
    EXPECT_EQ(first->uid(), u"journal/2024/3"_s);
    EXPECT_EQ(first->title(), u"March / April"_s);
    EXPECT_EQ(first->predicate(), dayRange("date", 20240315, 20240415));
    // 17 days from 15 to 31 March and 14 days up to 14 April.
    EXPECT_EQ(first->periodDays(), 31);
    // The last period starts on 15 February 2025 but keeps the uid of the financial year 2024.
    EXPECT_EQ(year->children().constLast()->uid(), u"journal/2024/2"_s);
}

TEST_F(Journal, AYearStartingInJulyNumbersItsPeriodsFromJuly)
{
    // Two documents one day apart, on either side of the year's start, must give two years.
    dated("june", 20240630);
    dated("july", 20240701);
    JournalSettings settings;
    settings.firstMonth = 7;
    std::shared_ptr<MVGroupTreeObject> group = journal(settings);
    EXPECT_EQ(uids(group->children()), QStringList({u"journal/2024"_s, u"journal/2023"_s}));
    EXPECT_EQ(group->children().constFirst()->title(), u"2024 / 25"_s);
    QStringList months;
    // The third part of the uid is the month, such as 7 in journal/2024/7.
    for (const auto &month : group->children().constFirst()->children())
        months.append(month->uid().section(u'/', 2));
    EXPECT_EQ(months, QStringList({u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s,
                                   u"5"_s, u"6"_s}));

    // In mode 3 a period is three months, numbered from the start of the year and not by calendar
    // month: period 1 is July to September.
    settings.mode = 3;
    const std::shared_ptr<MVTreeObject> quarters = journal(settings)->children().constFirst();
    EXPECT_EQ(uids(quarters->children()),
              QStringList({u"journal/2024/1"_s, u"journal/2024/2"_s, u"journal/2024/3"_s, u"journal/2024/4"_s}));
    EXPECT_EQ(quarters->children().constFirst()->predicate(), dayRange("date", 20240701, 20241001));

    // In mode 52 the periods are weeks. 1 July 2024 is a Monday, so the first week begins exactly
    // with the year.
    settings.mode = 52;
    const std::shared_ptr<MVTreeObject> weeks = journal(settings)->children().constFirst();
    const auto *first = dynamic_cast<MVJournalTreeObject *>(weeks->children().constFirst().get());
    EXPECT_EQ(first->periodDays(), 7);
    EXPECT_EQ(first->predicate(), dayRange("date", 20240701, 20240708));
    EXPECT_EQ(first->predicatePreviousPeriod(), dayRange("date", 20240624, 20240701));
    EXPECT_TRUE(first->uid().startsWith(u"journal/2024/week_"_s));
    EXPECT_TRUE(first->title().startsWith(u"Week "_s));
    // 52 weeks cover 364 days, so 30 June 2025 needs a 53rd.
    EXPECT_EQ(weeks->children().size(), 53); // 365 days from a Monday: the last week reaches past the year
}

TEST_F(Journal, SettingsAndThePaymentDate)
{
    // This document has a payment date and no date, the next one the reverse. With payment dates
    // in force the first belongs to 2024 and the second to the node for undated documents.
    dated("paid", 20240510, "paymentDate");
    lib.document(u"unpaid"_s, [](DocumentSchema &d) { d.setDate(20240510); });
    lib.settings().setSJournalViewPerYear(12); // not a mode: months
    lib.settings().setSPaymentDateSignificant(true);
    lib.save();
    const JournalSettings settings = JournalSettings::read(*lib.moc);
    EXPECT_EQ(settings.mode, 1);
    EXPECT_TRUE(settings.paymentDateSignificant);
    const std::shared_ptr<MVGroupTreeObject> group = journal(settings);
    EXPECT_EQ(group->title(), u"Journal (paid)"_s);
    EXPECT_EQ(uids(group->children()), QStringList({u"journal/2024"_s, u"journal/others"_s}));
    EXPECT_EQ(group->children().constFirst()->predicate(), dayRange("paymentDate", 20240101, 20250101));
    EXPECT_EQ(group->children().constFirst()->children().size(), 12);
}

TEST_F(Journal, YearsAreFoundWithoutVisitingEveryDocument)
{
    // Far-apart, negative and tiny day numbers: the same years as taking
    // every document's financial year.
    const qint64 days[] = {-30101, -5, 101, 9990101, 19991231, 20000101, 20000630, 20000701, 20240229};
    for (qint64 day : days)
        dated(qPrintable(u"d%1"_s.arg(day)), day);
    lib.save();
    JournalSettings settings;
    settings.firstMonth = 7;
    // A set drops the repeated years and sorts them upwards, the order journalYears() must return;
    // the journal group lists its years the other way round.
    std::set<qint64> expected;
    for (qint64 day : days)
        expected.insert(financialYear(day, settings.startCode()));
    std::unique_ptr<LibraryReader> reader = lib.reader();
    const std::optional<std::vector<qint64>> years = journalYears(*reader, settings);
    // journalYears() may return no value, so this is checked before it is dereferenced.
    ASSERT_TRUE(years);
    EXPECT_EQ(*years, std::vector<qint64>(expected.begin(), expected.end()));
}

} // namespace
} // namespace kelvara
