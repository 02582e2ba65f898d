/*
 * Follows log calls from the handler into the user log store and checks which become entries, how
 * they are counted and what is announced. A log call only queues its message; the entry appears
 * once posted events are processed, so the tests check the store after that step. BadgeRequests
 * counts the badge notifications that go with changes to the store. The last test goes through a
 * whole library and then lets a store disappear while a message for it is still queued.
 */
#include "core/library/UserLogStore.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "support/Waiting.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using Row = std::pair<UserLogLevel, QString>;

// Reduces entries to level and text, so that expected lists can leave out the other fields of an
// entry.
QList<Row> rowsOf(const QList<UserLogEntry> &entries)
{
    QList<Row> rows;
    for (const UserLogEntry &entry : entries)
        rows.append({entry.level, entry.message});
    return rows;
}

// Counts the announcements of the store (mx_shouldUpdateBadge).
struct BadgeRequests
{
    BadgeRequests()
    {
        // With posting delivery the count rises during the notification itself, so a test can read
        // it right after clear() without processing events.
        token = NotificationCenter::defaultCenter().addObserver(QString(mx_shouldUpdateBadge), nullptr,
                                                                NotificationCenter::Delivery::Posting,
                                                                [this](const Notification &) { ++count; });
    }
    // The lambda writes to count through this object, so the observer must not outlive it.
    ~BadgeRequests() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    NotificationToken token;
};

TEST(UserLogStore, LogCallsBecomeEntriesByLevelWithoutRepeatingTheLastText)
{
    // Each row gives the log calls in order, the entries they should leave and whether those count
    // as problems. Repeats are compared with the last text alone: A, B, A keeps all three, while
    // the same text twice in a row keeps the first with its level.
    const struct
    {
        const char *name;
        QList<std::pair<VarIvoLevel, QString>> calls;
        QList<Row> entries;
        bool problems;
    } cases[] = {
        {"a repeated text is dropped, also at another level",
         {{MxLogLevel_user, u"Import finished"_s}, {MxLogLevel_userWarn, u"Import finished"_s}},
         {{UserLogLevel::info, u"Import finished"_s}},
         false},
        {"the same text after another one is kept",
         {{MxLogLevel_user, u"A"_s}, {MxLogLevel_user, u"B"_s}, {MxLogLevel_user, u"A"_s}},
         {{UserLogLevel::info, u"A"_s}, {UserLogLevel::info, u"B"_s}, {UserLogLevel::info, u"A"_s}},
         false},
        {"plain warnings, information and debug lines are not the user's",
         {{MxLogLevel_warning, u"W"_s}, {MxLogLevel_info, u"I"_s}, {MxLogLevel_debug, u"D"_s},
          {MxLogLevel_off, u"O"_s}, {MxLogLevel_all, u"X"_s}},
         {},
         false},
        {"errors and user warnings are problems",
         {{MxLogLevel_error, u"Assertion failed: x"_s}, {MxLogLevel_userWarn, u"Verify: mismatch"_s}},
         {{UserLogLevel::error, u"Assertion failed: x"_s}, {UserLogLevel::warn, u"Verify: mismatch"_s}},
         true},
        {"an empty message adds nothing", {{MxLogLevel_error, QString()}}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, since a text left by the case before could suppress the first
        // message of the next.
        auto store = std::make_shared<UserLogStore>();
        UserLogHandler handler(store);
        BadgeRequests badges;
        for (const auto &[level, message] : c.calls)
            handler.log(level, __FILE__, "test", __LINE__, std::nullopt, message, {});
        EXPECT_TRUE(store->entries().isEmpty()) << "the log call itself changes nothing";
        test::processPostedEvents();
        EXPECT_EQ(rowsOf(store->entries()), c.entries);
        EXPECT_EQ(store->hasWarningsOrErrors(), c.problems);
        // One announcement per entry kept: two calls with the same text leave one entry and one
        // request, and dropped levels leave none.
        EXPECT_EQ(badges.count, c.entries.size());
    }
}

TEST(UserLogStore, CountsFiltersAndClears)
{
    UserLogStore store;
    const QUrl help(u"https://example.org/help#x"_s);
    store.info(u"note"_s, help);
    store.warn(u"warning"_s);
    store.error(u"error"_s);
    EXPECT_EQ(store.entries().constFirst().userInfo, QVariant(help));
    // The warning and the error count, the info entry does not.
    EXPECT_EQ(store.problemCount(), 2);
    EXPECT_TRUE(store.hasWarningsOrErrors());
    EXPECT_EQ(store.entries(std::nullopt).size(), 3);
    // The level is a lower bound: asking for warnings also returns errors, and no level at all
    // returns all three entries.
    EXPECT_EQ(rowsOf(store.entries(UserLogLevel::warn)),
              (QList<Row>{{UserLogLevel::warn, u"warning"_s}, {UserLogLevel::error, u"error"_s}}));
    EXPECT_EQ(rowsOf(store.entries(UserLogLevel::error)), (QList<Row>{{UserLogLevel::error, u"error"_s}}));

    // Created after the three entries, so that it counts just the announcements of the two clears.
    BadgeRequests badges;
    int changes = 0;
    QObject::connect(&store, &UserLogStore::changed, [&changes] { ++changes; });
    store.clear();
    store.clear(); // announced also when there was nothing
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(store.hasWarningsOrErrors());
    EXPECT_EQ(store.problemCount(), 0);
    EXPECT_EQ(badges.count, 2);
    EXPECT_EQ(changes, 2);
}

TEST(UserLogStore, TheLibrarysLogHearsTheProgramWhileOpenAndAMessageForAGoneStoreIsDropped)
{
    LibraryServices services;
    // The handler is built around the library's own log, which connects the program's logger to
    // that store.
    services.makeUserLogHandler = [](Library &library) { return std::make_shared<UserLogHandler>(library.userLog()); };
    std::shared_ptr<Library> library = Library::create(services);
    log.userWarning(u"The scan could not be read"_s);
    log.warning(u"a developer's warning"_s);
    // The entry arrives through the event loop, so its presence has to be waited for. The
    // developer's warning must not show up beside it, which the count of 1 and the single row
    // below confirm.
    ASSERT_TRUE(test::processEventsUntil([&] { return !library->userLog()->entries().isEmpty(); }));
    EXPECT_EQ(userLogProblemCount(*library), 1);
    EXPECT_EQ(rowsOf(library->userLog()->entries()), (QList<Row>{{UserLogLevel::warn, u"The scan could not be read"_s}}));

    auto store = std::make_shared<UserLogStore>();
    UserLogHandler handler(store);
    handler.log(MxLogLevel_error, __FILE__, "test", __LINE__, std::nullopt, u"late"_s, {});
    // The test gives up its reference after the log call but before events run, so the message is
    // still queued when the store goes.
    store.reset();
    test::processPostedEvents(); // runs the queued message against nothing
}

} // namespace
} // namespace kelvara
