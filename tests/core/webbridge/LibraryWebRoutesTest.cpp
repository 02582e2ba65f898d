/*
 * Sends requests through the handler as a web view would and checks the status, headers, body and
 * message of the answers. Routes work away from the main thread and call back to it, so call()
 * keeps serving events until the answer is in. Several routes take a shared provider that they ask
 * at each request but do not keep alive: once a test drops its pointer, the route answers with a
 * failure. The last group checks what a click in the sidebar selects, without any request.
 */
#include "core/webbridge/LibraryWebRoutes.h"

#include "core/model/DocumentSchema.h"
#include "core/model/Store.h"
#include "core/model/TagSchema.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncHistoryInfo.h"
#include "core/webbridge/BridgeEnvironment.h"
#include "core/webbridge/ChangedRecords.h"
#include "core/webbridge/DashboardSums.h"
#include "core/navigation/LibraryReader.h"
#include "core/webbridge/LibraryWebSources.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/Predicate.h"
#include "support/Decimals.h"
#include "support/Files.h"
#include "support/ManualTimers.h"
#include "support/model/HeldContext.h"
#include "support/model/TemporaryLibrary.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// One request through the handler, its answer awaited while the main
// thread serves the routes' calls to it.
AppRESTAnswer call(AppRESTHandler &rest, const QByteArray &method, const QString &url,
                   std::optional<QByteArray> body = {})
{
    // The callback may run on another thread, and after a timeout even when this function has
    // already returned. Sharing the lock and the answer keeps both alive for it.
    auto lock = std::make_shared<std::mutex>();
    auto answer = std::make_shared<std::optional<AppRESTAnswer>>();
    rest.start(AppRESTRequest{method, QUrl(url), std::move(body)}, [lock, answer](const AppRESTAnswer &received) {
        const std::lock_guard guard(*lock);
        *answer = received;
    });
    // The lock is taken for each check and not for the whole wait; otherwise the callback could
    // never store its answer.
    EXPECT_TRUE(test::processEventsUntil([&] {
        const std::lock_guard guard(*lock);
        return answer->has_value();
    }));
    const std::lock_guard guard(*lock);
    // After a timeout the caller gets a failed answer with status 0, so its own checks fail with a
    // readable message instead of reading an empty value.
    return answer->value_or(AppRESTAnswer{true, 0, {}, {}, u"no answer"_s});
}

QByteArray header(const AppRESTAnswer &answer, const QByteArray &name)
{
    // Names are compared exactly, upper and lower case included. A header that is absent gives
    // empty bytes, the same as one with an empty value.
    for (const auto &[key, value] : answer.headers) {
        if (key == name)
            return value;
    }
    return {};
}

QStringList ids(const AppRESTAnswer &answer)
{
    // The uids are sorted so that the tests do not depend on the order of the answer. A body that
    // is no JSON array gives an empty list, so callers check for failure first.
    QStringList result;
    for (const QJsonValue &record : QJsonDocument::fromJson(answer.body).array())
        result.append(record.toObject().value(u"_id"_s).toString());
    result.sort();
    return result;
}

// A library on one device, with the records routes of a web view on it.
class LibraryRecordsRoutes : public ::testing::Test
{
protected:
    static inline const QString kFirst = u"10000000000000000000000001"_s;
    static inline const QString kSecond = u"10000000000000000000000002"_s;
    static inline const QString kTag = u"30000000000000000000000001"_s;

    LibraryRecordsRoutes()
    {
        device.edit([&] {
            DocumentSchema::mxCreateRecord(device.moc.get(), kFirst, u"Invoice"_s);
            DocumentSchema::mxCreateRecord(device.moc.get(), kSecond, u"Receipt"_s);
            TagSchema::mxCreateRecord(device.moc.get(), kTag, u"Energy"_s);
        });
        // The notifications of this first edit are let through before observe() is called, so that
        // the set starts without the three new records.
        test::processPostedEvents();
        changes->setUpdatesAvailable([this] { ++announced; });
        changes->observe();
        LibraryWebRoutes::registerRecordsRoutes(rest, context, changes);
    }

    test::Package package;
    test::Device device{package.url(), package.storage};
    test::ManualTimers timers;
    // The scheduler uses the timers through the fixture, so they are declared before the set.
    // Members are destroyed in reverse, which takes the handler away first and the device and the
    // package last.
    std::shared_ptr<ChangedRecords> changes = std::make_shared<ChangedRecords>(
        [this](std::chrono::milliseconds delay, MxDebouncer::Action action) {
            timers.runAfter(delay.count(), std::move(action));
        });
    int announced = 0;
    // The provider is a shared pointer so that a test can replace or drop it and so take the
    // library away from the routes. It asks for the device's context anew at each call.
    std::shared_ptr<const LibraryWebRoutes::ContextProvider> context =
        std::make_shared<const LibraryWebRoutes::ContextProvider>([this] { return device.moc; });
    AppRESTHandler rest;
};

TEST_F(LibraryRecordsRoutes, AllListsTheLiveRecordsAndASaveIsFetchedOnceThroughUpdates)
{
    AppRESTAnswer all = call(rest, "GET", u"app-rest://localhost/all"_s);
    ASSERT_FALSE(all.failed) << all.message.toStdString();
    EXPECT_EQ(header(all, "Content-Type"), "application/json");
    // Only the presence of the three records is checked, so other records in the library would not
    // disturb the test.
    EXPECT_TRUE(ids(all).contains(kFirst));
    EXPECT_TRUE(ids(all).contains(kSecond));
    EXPECT_TRUE(ids(all).contains(kTag));

    device.edit([&] {
        device.document(kFirst)->setTitle(u"Invoice 2"_s);
        device.document(kSecond)->setMxIsDeleted(true);
    });
    // The uids reach the set through the event loop. Both must be in before the timers are
    // advanced, or the wait would not yet have begun and nothing would be announced.
    ASSERT_TRUE(test::processEventsUntil([&] { return changes->peek().size() == 2; }));
    timers.advance(100);
    EXPECT_EQ(announced, 1);

    const AppRESTAnswer updates = call(rest, "GET", u"app-rest://localhost/updates"_s);
    ASSERT_FALSE(updates.failed);
    EXPECT_EQ(ids(updates), (QStringList{kFirst, kSecond}));
    // Unlike the full list, the updates do carry the deleted record. Its "_deleted" mark is what
    // tells it from the changed one, which must not have the mark set.
    for (const QJsonValue &record : QJsonDocument::fromJson(updates.body).array()) {
        const QJsonObject object = record.toObject();
        EXPECT_EQ(object.value(u"_deleted"_s).toBool(), object.value(u"_id"_s) == kSecond);
    }
    EXPECT_EQ(call(rest, "GET", u"app-rest://localhost/updates"_s).body, "[]") << "the set was drained";
    all = call(rest, "GET", u"app-rest://localhost/all"_s);
    EXPECT_FALSE(ids(all).contains(kSecond)) << "a deleted record is not listed";
}

// The records are read on the route's thread through a context of their
// own (the main thread is asked for the context alone): the library's
// context registers none of them. An unsaved change, which only the
// library's context sees, is read there.
TEST_F(LibraryRecordsRoutes, RecordsAreReadThroughAContextOfTheirOwnUnlessOnlyTheLibrarySeesThem)
{
    // The reset clears the objects the fixture registered, so any object found after the request
    // would have been put there by the route.
    device.moc->reset();
    AppRESTAnswer all = call(rest, "GET", u"app-rest://localhost/all"_s);
    ASSERT_FALSE(all.failed) << all.message.toStdString();
    EXPECT_TRUE(ids(all).contains(kFirst));
    EXPECT_EQ(device.moc->registeredObjects().size(), 0);

    // The title is set outside edit() and stays unsaved, so a read from the store alone would
    // still give "Invoice".
    device.document(kFirst)->setTitle(u"Draft"_s);
    all = call(rest, "GET", u"app-rest://localhost/all"_s);
    EXPECT_TRUE(all.body.contains("\"Draft\"")) << all.body.toStdString();
}

TEST_F(LibraryRecordsRoutes, WithoutLibraryTheListIsEmptyAndWithoutPluginThereIsNoData)
{
    // Two states are kept apart here. A provider that gives no context means that no library is
    // open, which is an empty list and no failure; a provider that is gone means that there is
    // nobody to ask, which is a 404.
    context = std::make_shared<const LibraryWebRoutes::ContextProvider>([] { return std::shared_ptr<Context>(); });
    LibraryWebRoutes::registerRecordsRoutes(rest, context, changes);
    changes->insert({kFirst});
    for (const char *path : {"all", "updates"}) {
        SCOPED_TRACE(path);
        const AppRESTAnswer answer = call(rest, "GET", u"app-rest://localhost/"_s + QLatin1String(path));
        EXPECT_FALSE(answer.failed);
        EXPECT_EQ(answer.body, "[]");
    }
    EXPECT_EQ(changes->peek(), QStringList{kFirst}) << "without a context nothing is taken";

    // This drops the provider of the second registration, and the same two requests now fail.
    context.reset();
    for (const char *path : {"all", "updates"}) {
        SCOPED_TRACE(path);
        const AppRESTAnswer answer = call(rest, "GET", u"app-rest://localhost/"_s + QLatin1String(path));
        EXPECT_TRUE(answer.failed);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.message, u"No data found"_s);
    }
}

// The dashboard's sums in a dollar library: a euro document adds its net and
// tax converted at its rate, one without a rate adds no money (even with an
// amount stored) and is counted as left out, a plain document counts
// without money, and deleted or unknown uids count nowhere.
TEST(LibraryWebRoutes, TheDashboardSumsTheListedDocumentsInTheLibrarysCurrency)
{
    test::TemporaryLibrary library;
    const std::shared_ptr<Context> moc = library.open();
    // A null field is left unset on the document. The euro expense has a gross of 238 and a tax of
    // 38, so its net is 200; at the rate of 0.5 that makes 100 net and 19 tax, with 119 stored as
    // its converted amount. The dollar income of 119 with 19 tax gives the same figures on the
    // other side, so a sum put on the wrong side shows up as a doubled value.
    const struct {
        const char *uid;
        bool credit;
        const char *currency, *gross, *tax, *rate, *amount;
        bool plain, deleted;
    } documents[] = {
        {"d-usd-income", true, "USD", "119.00", "19.00", nullptr, nullptr, false, false},
        {"d-eur-expense", false, "EUR", "238.00", "38.00", "0.5", "119.00", false, false},
        {"d-eur-no-rate", false, "EUR", "50.00", "8.00", nullptr, "50.00", false, false},
        {"d-plain", false, nullptr, nullptr, nullptr, nullptr, nullptr, true, false},
        {"d-deleted", true, "USD", "1000.00", nullptr, nullptr, nullptr, false, true},
        {"d-previous", true, "USD", "59.50", "9.50", nullptr, nullptr, false, false},
    };
    moc->performAndWait([&] {
        for (const auto &d : documents) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(moc.get(), QString::fromLatin1(d.uid));
            document->setCredit(d.credit);
            if (d.currency)
                document->setCurrencyCode(QString::fromLatin1(d.currency));
            if (d.rate)
                document->setExchangeRate(test::dec(d.rate));
            if (d.gross)
                document->setGross(test::dec(d.gross));
            if (d.tax)
                document->setTax(test::dec(d.tax));
            if (d.amount)
                document->setAmount(test::dec(d.amount));
            if (d.plain)
                document->setDoctype(u"contract"_s);
            if (d.deleted)
                document->setDeleted_(true);
        }
        ASSERT_TRUE(moc->save().ok());
    });
    bool amountsNet = false;
    // The source names the library by its path and not by a context. The flag is captured by
    // reference, so changing it later reaches the route that is already registered.
    auto source = std::make_shared<const LibraryWebRoutes::DashboardSourceProvider>([&] {
        return std::optional(LibraryWebRoutes::DashboardSource{library.path(), u"USD"_s, amountsNet});
    });
    AppRESTHandler rest;
    LibraryWebRoutes::registerDashboardRoute(rest, source);

    // Four of the six current uids count: the income, the expense, the one without a rate and the
    // plain one. The previous list is summed on its own.
    const QByteArray request = R"({"items": ["d-usd-income", "d-eur-expense", "d-eur-no-rate", "d-plain", "d-deleted", "d-unknown"],
                                   "itemsPrevious": ["d-previous"]})";
    const AppRESTAnswer answer = call(rest, "POST", u"app-rest://localhost/dashboard"_s, request);
    ASSERT_FALSE(answer.failed) << answer.message.toStdString();
    EXPECT_EQ(header(answer, "Content-Type"), "application/json");
    const QJsonObject sums = QJsonDocument::fromJson(answer.body).object();
    EXPECT_EQ(sums.value(u"currency"_s).toString(), u"USD"_s);
    // Net 100 and tax 19 of a gross 119 on either side; the euro expense's
    // gross is its converted amount.
    EXPECT_EQ(sums.value(u"current"_s).toObject(),
              (QJsonObject{{u"count"_s, 4}, {u"withoutExchangeRate"_s, 1}, {u"income"_s, u"100"_s}, {u"expenses"_s, u"100"_s},
                           {u"taxOut"_s, u"19"_s}, {u"taxIn"_s, u"19"_s},
                           {u"grossIncome"_s, u"119"_s}, {u"grossExpenses"_s, u"119"_s}}));
    // The gross of 59.50 less the tax of 9.50 leaves 50. Sums travel as texts without trailing
    // zeros, hence "9.5" and "59.5".
    EXPECT_EQ(sums.value(u"previous"_s).toObject(),
              (QJsonObject{{u"count"_s, 1}, {u"withoutExchangeRate"_s, 0}, {u"income"_s, u"50"_s}, {u"expenses"_s, u"0"_s},
                           {u"taxOut"_s, u"9.5"_s}, {u"taxIn"_s, u"0"_s},
                           {u"grossIncome"_s, u"59.5"_s}, {u"grossExpenses"_s, u"0"_s}}));
    // The device's choice travels with the sums, as it stands at each request.
    for (const bool net : {false, true}) {
        SCOPED_TRACE(net);
        amountsNet = net;
        const AppRESTAnswer chosen = call(rest, "POST", u"app-rest://localhost/dashboard"_s, request);
        const QJsonValue flag = QJsonDocument::fromJson(chosen.body).object().value(u"amountsNet"_s);
        EXPECT_TRUE(flag.isBool());
        EXPECT_EQ(flag.toBool(), net);
    }

    // Each body breaks one rule: there must be a body, it must be an object, both lists must be
    // present, and a uid must be a text. All of them are refused with 400, unlike an unknown uid,
    // which is accepted and counts nowhere.
    for (const QByteArray &body : {QByteArray(), QByteArray("[]"), QByteArray(R"({"items": []})"),
                                  QByteArray(R"({"items": [1], "itemsPrevious": []})")}) {
        SCOPED_TRACE(body.toStdString());
        const AppRESTAnswer refused = call(rest, "POST", u"app-rest://localhost/dashboard"_s, body);
        EXPECT_TRUE(refused.failed);
        EXPECT_EQ(refused.status, 400);
    }
    // The request that follows is the valid one from above, so its 404 can only come from the
    // missing provider.
    source.reset();
    const AppRESTAnswer gone = call(rest, "POST", u"app-rest://localhost/dashboard"_s, request);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.message, u"No data found"_s);
}

// The sums are read beside the library's context, not through it: a main
// context held by other work (a long save) does not hold the answer back.
TEST(LibraryWebRoutes, TheDashboardAnswersWhileTheLibrarysContextIsBusy)
{
    test::TemporaryLibrary library;
    const std::shared_ptr<Context> moc = library.open();
    moc->performAndWait([&] {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(moc.get(), u"d-income"_s);
        document->setCredit(true);
        document->setCurrencyCode(u"USD"_s);
        document->setGross(test::dec("119.00"));
        document->setTax(test::dec("19.00"));
        ASSERT_TRUE(moc->save().ok());
    });
    // With only the path to go by, the route has to open its own way into the library, which is
    // why the save above must be done before the request.
    auto source = std::make_shared<const LibraryWebRoutes::DashboardSourceProvider>(
        [&] { return std::optional(LibraryWebRoutes::DashboardSource{library.path(), u"USD"_s, false}); });
    AppRESTHandler rest;
    LibraryWebRoutes::registerDashboardRoute(rest, source);

    // Let go at the latest after a while, so that a route reading through
    // the context fails the test instead of hanging it.
    test::HeldContext busy(*moc);
    // The callback may run on another thread. It stores this flag last, after the two plain
    // variables, so whoever sees it as true may read those as well.
    std::atomic<bool> answered = false;
    bool answeredWhileHeld = false;
    AppRESTAnswer answer;
    rest.start(AppRESTRequest{"POST", QUrl(u"app-rest://localhost/dashboard"_s),
                              QByteArray(R"({"items": ["d-income"], "itemsPrevious": []})")},
               [&](const AppRESTAnswer &received) {
                   answer = received;
                   // Whether the context is held is noted at the moment the answer arrives. Asked
                   // after the wait it would tell nothing, since the context is let go there in
                   // either case.
                   answeredWhileHeld = busy.isHeld();
                   answered = true;
               });
    // The result of this first wait is not checked. A route that needs the context would still be
    // stuck after the 4 seconds; letting go then allows it to finish, and the test fails on the
    // flag below with its own message and not on a missing answer.
    test::processEventsUntil([&] { return answered.load(); }, 4000);
    busy.release();
    ASSERT_TRUE(test::processEventsUntil([&] { return answered.load(); }));
    EXPECT_TRUE(answeredWhileHeld) << "the answer waited for the library's context";
    EXPECT_FALSE(answer.failed) << answer.message.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value(u"current"_s).toObject().value(u"grossIncome"_s),
              QJsonValue(u"119"_s));
}

// Of two requests the older stops unread: the page draws only the newest.
TEST(LibraryWebRoutes, ANewerDashboardRequestSupersedesAnOlderOne)
{
    test::TemporaryLibrary library;
    const std::shared_ptr<Context> moc = library.open();
    auto source = std::make_shared<const LibraryWebRoutes::DashboardSourceProvider>(
        [&] { return std::optional(LibraryWebRoutes::DashboardSource{library.path(), u"USD"_s, false}); });
    // One route at a time, in the order asked.
    QThreadPool routes;
    routes.setMaxThreadCount(1);
    AppRESTHandler rest(&routes);
    LibraryWebRoutes::registerDashboardRoute(rest, source);

    // The callbacks may run on other threads, so the list and the counter share this lock. Both
    // places in the list exist from the start, so each answer goes to the index of its request in
    // whatever order they arrive.
    std::mutex lock;
    QList<AppRESTAnswer> answers(2);
    int answered = 0;
    for (int i = 0; i < 2; ++i) {
        // The uid is not in the library. That is no failure for this route, so an answer can fail
        // here only because a newer request came in.
        rest.start(AppRESTRequest{"POST", QUrl(u"app-rest://localhost/dashboard"_s),
                                  QByteArray(R"({"items": ["d1"], "itemsPrevious": []})")},
                   [&, i](const AppRESTAnswer &received) {
                       std::lock_guard guard(lock);
                       answers[i] = received;
                       ++answered;
                   });
    }
    // Both have come in before the main thread hands either to a reader.
    routes.waitForDone();
    // Waiting for the pool served no events, so what the routes handed to the main thread is still
    // queued. It is taken up only in this loop, when the second request is already known; the
    // first is then answered with 409 and the second with its sums.
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard guard(lock);
        return answered == 2;
    }));
    EXPECT_TRUE(answers[0].failed);
    EXPECT_EQ(answers[0].status, 409);
    EXPECT_FALSE(answers[1].failed) << answers[1].message.toStdString();
}

// A read told to stop (its library closing, a newer request) ends between
// steps with no totals, however many documents remain.
TEST(LibraryWebRoutes, TheDashboardsReadStopsWhenAsked)
{
    test::TemporaryLibrary library;
    const std::shared_ptr<Context> moc = library.open();
    QStringList uids;
    moc->performAndWait([&] {
        for (int i = 0; i < 3; ++i) {
            // The uids d-0 to d-2 are the only ones of the 1200 asked for below that exist. The
            // rest only make the read long enough to be asked several times whether to stop.
            DocumentSchema *document = DocumentSchema::mxCreateRecord(moc.get(), u"d-%1"_s.arg(i));
            document->setCurrencyCode(u"USD"_s);
            document->setGross(test::dec("1.00"));
        }
        ASSERT_TRUE(moc->save().ok());
    });
    // Unknown uids take their steps like documents.
    for (int i = 0; i < 1200; ++i)
        uids.append(u"d-%1"_s.arg(i));
    Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(library.path());
    ASSERT_TRUE(reader.ok());
    const struct {
        int stopAfter; // asks answered "go on" before "stop"; -1: never stop
        int count;     // -1: no totals
    } cases[] = {{-1, 3}, {0, -1}, {1, -1}, {2, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopAfter);
        int asked = 0;
        // With -1 the counter is never touched and the read runs to its end. With 1 the first ask
        // gets "go on" (0 >= 1 is false) and the second "stop" (1 >= 1). The case of 2 passes only
        // if the read asks at least three times, so a single check at the start would not do.
        const auto stop = [&] { return c.stopAfter >= 0 && asked++ >= c.stopAfter; };
        const Result<std::optional<DashboardTotals>> totals =
            DashboardTotals::read(*reader.value(), uids, u"USD"_s, stop);
        // Being stopped is no error: the result is fine in each case, and only the totals inside
        // it are absent.
        ASSERT_TRUE(totals.ok());
        EXPECT_EQ(totals.value() ? totals.value()->count : -1, c.count);
        if (totals.value()) {
            // No document was marked as credit, so the three amounts of 1.00 all count as
            // expenses.
            EXPECT_EQ(totals.value()->expenses, test::dec("3"));
        }
    }
}

TEST(LibraryWebRoutes, ImportReadsWebAddressesAndChosenFilesOnly)
{
    QTemporaryDir folder;
    const QString chosen = folder.filePath(u"chosen file.pdf"_s);
    const QString other = folder.filePath(u"private.txt"_s);
    test::writeFile(chosen, "%PDF-1.4");
    test::writeFile(other, "secret");
    // The link has a harmless name but leads to the file that was not chosen.
    ASSERT_TRUE(QFile::link(other, folder.filePath(u"link.pdf"_s)));
    auto sources = std::make_shared<LibraryWebRoutes::ImportSources>();
    // Only this one path is allowed. Its neighbours in the same folder stay closed, which the
    // refused addresses below check.
    sources->allowChosenFile(chosen);
    AppRESTHandler rest;
    LibraryWebRoutes::registerImportRoute(rest, sources);

    const auto importOf = [&](const QString &url) {
        // The address is percent-encoded as a whole, so that special characters of its own, such
        // as the encoded space in the file name, reach the route as part of the one parameter.
        return call(rest, "GET", u"app-rest://localhost/import?url="_s + QString::fromLatin1(QUrl::toPercentEncoding(url)));
    };
    const AppRESTAnswer read = importOf(QUrl::fromLocalFile(chosen).toString());
    ASSERT_FALSE(read.failed) << read.message.toStdString();
    EXPECT_EQ(read.body, "%PDF-1.4");
    EXPECT_EQ(header(read, "Content-Type"), "application/pdf");

    // Refused are a neighbour of the chosen file, the link to it, a path that leads back to it
    // through "..", a system file, two other schemes, a bare path without a scheme and an empty
    // address. All give the same status and message, so the page cannot tell a forbidden file from
    // a missing one.
    const QString refused[] = {
        QUrl::fromLocalFile(other).toString(),
        QUrl::fromLocalFile(folder.filePath(u"link.pdf"_s)).toString(),
        QUrl::fromLocalFile(folder.filePath(u"sub/../private.txt"_s)).toString(),
        u"file:///etc/passwd"_s,
        u"ftp://localhost/file.pdf"_s,
        u"app-http://localhost:8080/index.html"_s,
        u"/etc/passwd"_s,
        QString(),
    };
    for (const QString &url : refused) {
        SCOPED_TRACE(url.toStdString());
        const AppRESTAnswer answer = importOf(url);
        EXPECT_TRUE(answer.failed);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.message, u"Fail"_s);
    }
}

TEST(LibraryWebRoutes, WorkspaceWritesGoToTheOverlayAndReadBack)
{
    QTemporaryDir support;
    // The user's data folder is pointed at a temporary one before the routes are used, so that the
    // overlay does not land among the real data. The old value is kept for the end of the test.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", support.path().toUtf8());
    test::Package package;
    const QString packagePath = package.url().toLocalFile();
    // The listing is taken once the package exists, so any difference later comes from the
    // requests.
    const QStringList packageBefore = package.folder.tree();
    AppRESTHandler rest;
    LibraryWebRoutes::registerWorkspaceRoutes(rest, [&](const QString &wid) {
        return WorkspaceStorageRouter::workspaceStorageForWid(wid, packagePath);
    });

    // Writing and reading use the same four values, and together they name one file. Below, only
    // idx changes from 7 to 8, which is enough to name a file that was never written.
    const QString query = u"?wid=w1&strand=assets&cid=c1&idx=7"_s;
    const AppRESTAnswer written =
        call(rest, "POST", u"app-rest://localhost/ws/write"_s + query, QByteArray("overlay bytes"));
    ASSERT_FALSE(written.failed) << written.message.toStdString();
    EXPECT_EQ(written.status, 200);
    const AppRESTAnswer read = call(rest, "GET", u"app-rest://localhost/ws/read"_s + query);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "overlay bytes");
    EXPECT_EQ(header(read, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(package.folder.tree(), packageBefore) << "the package is never written";

    const AppRESTAnswer missing = call(rest, "GET", u"app-rest://localhost/ws/read?wid=w1&strand=assets&cid=c1&idx=8"_s);
    EXPECT_FALSE(missing.failed) << "a missing file is a readable answer";
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty());
    // A request without a workspace id is wrong in itself and fails with 400. The missing file
    // above is a regular answer that only carries the status 404.
    const AppRESTAnswer noWid = call(rest, "GET", u"app-rest://localhost/ws/info"_s);
    EXPECT_TRUE(noWid.failed);
    EXPECT_EQ(noWid.status, 400);
    // A variable that was not set before comes back as an empty one, which the XDG standard treats
    // the same way.
    qputenv("XDG_DATA_HOME", savedData);
}

TEST(LibraryWebRoutes, TextRecognitionAnswersWithItsResultOrError)
{
    AppRESTHandler rest;
    LibraryWebRoutes::registerOcrRoute(rest, [](const QByteArray &image) {
        // The promise is finished before its future is returned, so the result or the error is
        // already there when the route looks at it.
        QPromise<Result<QByteArray>> promise;
        promise.start();
        if (image == "png")
            promise.addResult(Result<QByteArray>(QByteArray("{\"text\":\"ok\"}")));
        else
            promise.addResult(Result<QByteArray>(Error{u"OCRBridgeError"_s, 0, u"The bytes are no image"_s}));
        promise.finish();
        return promise.future();
    });
    // The message differs from the one the recogniser gives for bytes it cannot read, which shows
    // that the route itself refuses a request without a body.
    const AppRESTAnswer empty = call(rest, "POST", u"app-rest://localhost/ocr"_s);
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.message, u"missing image body"_s);
    const AppRESTAnswer recognised = call(rest, "POST", u"app-rest://localhost/ocr"_s, QByteArray("png"));
    EXPECT_FALSE(recognised.failed);
    EXPECT_EQ(recognised.body, "{\"text\":\"ok\"}");
    EXPECT_EQ(header(recognised, "Content-Type"), "application/json");
    // The recogniser's own error text is passed on to the page as the message, under the status
    // 500.
    const AppRESTAnswer failed = call(rest, "POST", u"app-rest://localhost/ocr"_s, QByteArray("gif"));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.message, u"The bytes are no image"_s);
}

TEST(LibraryWebRoutes, TheEnvironmentFallsBackForWhatIsMissing)
{
    struct Case
    {
        const char *what;
        BridgeEnvSources sources;
        QString cid, currency, region;
    };
    // The workspace id comes and goes with the client id: a library gives both, and without one
    // neither is there.
    const auto make = [](std::optional<QString> cid, std::optional<QString> currency, const QLocale &locale) {
        BridgeEnvSources sources;
        sources.deviceId = u"device"_s;
        sources.clientId = cid;
        sources.workspaceId = cid ? std::optional<QString>(u"workspace"_s) : std::nullopt;
        sources.settingsCurrency = std::move(currency);
        sources.locale = locale;
        return sources;
    };
    const BridgeEnvSources withLibrary = make(u"client"_s, u"CHF"_s, QLocale(u"de_DE"_s));
    const BridgeEnvSources noLibrary = make({}, {}, QLocale(u"de_DE"_s));
    // This currency is present but empty, which is not the same as the absent one above. Both must
    // lead to the currency of the region.
    const BridgeEnvSources emptyCurrency = make(u"client"_s, QString(), QLocale(u"en_GB"_s));
    const BridgeEnvSources noRegion = make({}, {}, QLocale(QLocale::English, QLocale::AnyTerritory));
    // The settings' currency comes first, so CHF wins although the region is DE. Without it the
    // region decides: DE gives EUR and GB gives GBP. English without a territory is taken as US
    // and so gives USD. Without a library the client id is an empty text.
    const Case cases[] = {
        {"a library", withLibrary, u"client"_s, u"CHF"_s, u"DE"_s},
        {"no library", noLibrary, QString(), u"EUR"_s, u"DE"_s},
        {"an empty settings currency", emptyCurrency, u"client"_s, u"GBP"_s, u"GB"_s},
        {"a locale without region", noRegion, QString(), u"USD"_s, u"US"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        const BridgeEnvResponse env = makeEnvResponse(row.sources);
        EXPECT_EQ(env.did, u"device"_s);
        EXPECT_EQ(env.cid, row.cid);
        EXPECT_EQ(env.currencyCode, row.currency);
        EXPECT_EQ(env.region, row.region);
    }
    // The copy differs from its model only in the dark flag and the colours, so the two modes
    // checked below depend on that flag alone.
    BridgeEnvSources dark = withLibrary;
    dark.dark = true;
    dark.systemColors = {{u"windowBackgroundColor"_s, u"#1e1e1e"_s}};
    EXPECT_EQ(makeEnvResponse(dark).appearanceMode, u"dark"_s);
    EXPECT_EQ(makeEnvResponse(withLibrary).appearanceMode, u"light"_s);

    AppRESTHandler rest;
    auto provider = std::make_shared<const LibraryWebRoutes::EnvProvider>([&] { return makeEnvResponse(dark); });
    LibraryWebRoutes::registerEnvRoute(rest, provider);
    const AppRESTAnswer answer = call(rest, "GET", u"app-rest://localhost/env"_s);
    const QJsonObject env = QJsonDocument::fromJson(answer.body).object();
    // The number of keys is fixed on purpose: adding or removing a field of the environment fails
    // here until the count is changed with it.
    EXPECT_EQ(env.keys().size(), 14);
    EXPECT_EQ(env.value(u"appearanceMode"_s).toString(), u"dark"_s);
    EXPECT_EQ(env.value(u"systemColors"_s).toObject().value(u"windowBackgroundColor"_s).toString(), u"#1e1e1e"_s);
    // Without its provider the route has no environment to send and answers with 404 and a message
    // of its own.
    provider.reset();
    const AppRESTAnswer gone = call(rest, "GET", u"app-rest://localhost/env"_s);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.message, u"Failed to encode env"_s);
}

// Two devices wrote the document; the history route lists both.
TEST(LibraryWebRoutes, HistoryListsTheEntriesOfBothDevices)
{
    const QString document = u"10000000000000000000000001"_s;
    test::Package package;
    QTemporaryDir links;
    // The link lets the second device open the same package under another address, with its own
    // storage object.
    const QString secondPath = links.filePath(u"Other.kelvara-space"_s);
    ASSERT_TRUE(QFile::link(package.folder.path(), secondPath));
    const QUrl otherUrl = QUrl::fromLocalFile(secondPath);
    test::Device other(otherUrl, std::make_shared<MxStorageSystem>(otherUrl));
    test::Device here(package.url(), package.storage);
    other.edit([&] { DocumentSchema::mxCreateRecord(other.moc.get(), document, u"first"_s); });
    // The first device has to publish its transaction before the second reads it. Only then does
    // the document exist here, and the title change becomes a second transaction with another
    // writer.
    other.round();
    here.round();
    here.edit([&] { here.document(document)->setTitle(u"second"_s); });

    AppRESTHandler rest;
    // The sources are put together at each request from the device's current manager, context and
    // storage; an empty result would be possible too, hence the optional.
    auto sources = std::make_shared<const LibraryWebRoutes::HistorySourcesProvider>(
        [&]() -> std::optional<DocumentHistorySources> {
            return DocumentHistorySources{here.manager, here.moc, package.storage};
        });
    LibraryWebRoutes::registerHistoryRoute(rest, sources);

    const AppRESTAnswer answer = call(rest, "GET", u"app-rest://localhost/history?id="_s + document);
    ASSERT_FALSE(answer.failed) << answer.message.toStdString();
    const Result<SyncHistoryInfo> info = SyncHistoryInfo::decode(answer.body);
    ASSERT_TRUE(info.ok());
    QStringList writers;
    for (const SyncHistoryTransaction &entry : info.value().transactions)
        writers.append(entry.cid);
    // The entries come in no fixed order, so both lists are sorted. Comparing them whole also
    // catches an entry that is listed twice.
    writers.sort();
    QStringList expected{other.clientId(), here.clientId()};
    expected.sort();
    EXPECT_EQ(writers, expected);

    // A missing id is answered with 404 here, not with 400 as on the workspace and dashboard
    // routes. It shares that status with a missing library, so only the message tells the two
    // apart.
    const AppRESTAnswer noId = call(rest, "GET", u"app-rest://localhost/history"_s);
    EXPECT_EQ(noId.status, 404);
    EXPECT_EQ(noId.message, u"Missing uid parameter"_s);
    sources.reset();
    const AppRESTAnswer gone = call(rest, "GET", u"app-rest://localhost/history?id="_s + document);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.message, u"No library available"_s);
}

} // namespace
} // namespace kelvara

namespace kelvara {
namespace {

TEST(LibraryWebSources, ASidebarClickFiltersWithOptionHeldAndSelectsTheNodeOtherwise)
{
    struct Case
    {
        std::optional<QString> type;
        bool option;
        QString selection; // a predicate's description, or the node's uid
    };
    const QString id = u"40000000000000000000000001"_s;
    // With the option key held, the type picks the predicate; "category" and "categories" give the
    // same one. "notpaid" does not use the uid at all. The text for tags is taken from the
    // predicate's own function, so only the choice is checked there, not the wording. Without the
    // key, with another type such as "folder" or with none, the uid itself is the selection.
    const Case cases[] = {
        {u"category"_s, true, u"category == \"40000000000000000000000001\""_s},
        {u"categories"_s, true, u"category == \"40000000000000000000000001\""_s},
        {u"contact"_s, true, u"contact == \"40000000000000000000000001\""_s},
        {u"tags"_s, true, mxTagPredicate(id).description()},
        {u"notpaid"_s, true, u"paymentDate == nil AND doctype == nil"_s},
        {u"category"_s, false, id},
        {u"folder"_s, true, id},
        {std::nullopt, true, id},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.type.value_or(u"(none)"_s).toStdString() + (row.option ? " option" : ""));
        const auto selection = LibraryWebSources::treeItemSelection({id, row.type, false}, row.option);
        // The selection holds either a predicate or a uid. The kind is not checked by itself, but
        // a wrong one fails all the same, because a predicate's description never equals the bare
        // uid expected in the other cases.
        if (const Predicate *predicate = std::get_if<Predicate>(&selection)) {
            EXPECT_EQ(predicate->description(), row.selection);
        } else {
            EXPECT_EQ(std::get<QString>(selection), row.selection);
        }
    }
}

} // namespace
} // namespace kelvara
