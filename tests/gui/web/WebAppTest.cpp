/*
 * Runs the bundled web application in a web view against canned answers and checks what it draws
 * and what it sends back. A test sets answers by route key, opens a page by its fragment, emits
 * bridge events and reads texts from the document. The route handlers look up their answer at the
 * moment of the call and note count, query and body; commands from the page are collected as text.
 * Answers outlive open() while counts and commands start anew, so an answer must be set before the
 * open() or event that makes the page ask for it.
 */
#include "gui/web/WebAppContent.h"
#include "gui/web/WebViewController.h"

#include "core/webbridge/WebViewBridge.h"
#include "gui/web/BridgePage.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "WebPageTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace kelvara {
namespace {

// The process is prepared for the web engine with the schemes made known
// by the suite (WebPageTesting.h).

// A small library as "GET /all" gives it: an income and two expenses (one
// in dollars, converted at its stored amount), one income of the previous
// period, a category, a contact, a tag and the settings.
constexpr char kAll[] = R"([
 {"_id":"settings","_type":"settings","_deleted":false,"sCurrency":"EUR","title":null},
 {"_id":"c1","_type":"category","_deleted":false,"title":"Office","hide":false},
 {"_id":"p1","_type":"contact","_deleted":false,"title":"Paper & Co","hide":false},
 {"_id":"t1","_type":"tag","_deleted":false,"title":"Travel","hide":false},
 {"_id":"d1","_type":"doc","_deleted":false,"title":"Invoice 17","date":20240115,"gross":119,"tax":19,"amount":119,
  "currency":"EUR","credit":true,"contact":"p1","category":"c1","tags":{},"doctype":null,"paymentDate":null,"hide":false},
 {"_id":"d2","_type":"doc","_deleted":false,"title":"Printer paper","date":20240120,"gross":59.5,"tax":9.5,"amount":59.5,
  "currency":"EUR","credit":false,"contact":"p1","category":null,"tags":{"t1":true},"doctype":null,"paymentDate":20240121,"hide":false},
 {"_id":"d4","_type":"doc","_deleted":false,"title":"Hotel New York","date":20240125,"gross":110,"tax":10,"amount":100,
  "currency":"USD","credit":false,"contact":null,"category":null,"tags":{},"doctype":null,"paymentDate":null,"hide":false},
 {"_id":"d3","_type":"doc","_deleted":false,"title":"Invoice 16","date":20231215,"gross":238,"tax":38,"amount":238,
  "currency":"EUR","credit":true,"contact":"p1","category":"c1","tags":{},"doctype":null,"paymentDate":null,"hide":false}
])";

// After a save: a new document without tax, and d2 deleted.
constexpr char kUpdates[] = R"([
 {"_id":"d5","_type":"doc","_deleted":false,"title":"Train ticket","date":20240201,"gross":21.4,"tax":null,"amount":21.4,
  "currency":"EUR","credit":false,"tags":{"t1":true},"hide":false},
 {"_id":"d2","_type":"doc","_deleted":true,"title":"Printer paper"}
])";

// d1's history: created on one device, changed on another whose device
// record is unknown, with the file it had before.
constexpr char kHistory[] = R"({"_id":"d1",
 "current":{"_id":"d1","_type":"doc","title":"Invoice 17","currency":"EUR",
            "asset":"asset://c-laptop/2/invoice-17b.pdf?t=application/pdf&s=2000&d=abc2"},
 "defaultCurrency":"EUR","isRevisionSafety":true,
 "references":{"p1":{"_id":"p1","_type":"contact","title":"Paper & Co"}},
 "transactions":[
  {"change":{"_id":"d1","_v":2,"_type":"doc","gross":119,"asset":"asset://c-laptop/2/invoice-17b.pdf?t=application/pdf&s=2000&d=abc2"},
   "cid":"c-laptop","did":"dev-laptop","didTitle":"Laptop","idx":2,"ts":1705400000,"v":1},
  {"change":{"_id":"d1","_v":1,"_type":"doc","title":"Invoice 17","contact":"p1","gross":100,
             "asset":"asset://c-desk/1/invoice-17.pdf?t=application/pdf&s=1000&d=abc1"},
   "cid":"c-desk","did":"a1b2c3d4e5f6","didTitle":"a1b2c3d4","idx":1,"ts":1705300000,"v":1}
 ]})";

// The program's sums of d1, d2, d4 (and two uids that are no document)
// against d3: net income 100, expenses 50 + 90.91 (the dollar bill
// converted), tax 19 collected against 9.50 + 9.09 paid; the device shows
// net amounts.
constexpr char kSums[] = R"({"currency":"EUR","amountsNet":true,
 "current":{"count":3,"income":"100","expenses":"140.91","taxOut":"19","taxIn":"18.59","grossIncome":"119","grossExpenses":"159.5"},
 "previous":{"count":1,"income":"200","expenses":"0","taxOut":"38","taxIn":"0","grossIncome":"238","grossExpenses":"0"}})";

// `currency` is the one of the device's region, which a library without a
// currency setting of its own uses.
QByteArray environment(const char *appearance, const char *currency = "EUR")
{
    // Any text other than "dark" gets the light colours, though appearanceMode carries it
    // unchanged. The placeholders are %1 appearance, %2 window background, %3 label and %4
    // currency, filled in one arg() call so that inserted text is not searched for placeholders
    // again. The value of systemRed is deliberately no colour: the dark test checks that the page
    // refuses it.
    const bool dark = qstrcmp(appearance, "dark") == 0;
    return QStringLiteral(R"json({"did":"dev-laptop","cid":"c-laptop","wid":"w1","currencyCode":"%4","locale":"en_US",
 "language":"en","region":"US","decimalSeparator":".","groupingSeparator":",","firstDayOfWeek":1,"uses24HourClock":false,
 "appearanceIsLiquidGlass":false,"appearanceMode":"%1","systemColors":{"windowBackground":"%2","controlAccent":"#2f6fd0",
 "label":"%3","systemRed":"url(javascript:1)"}})json")
        .arg(QLatin1String(appearance), dark ? QStringLiteral("#2a2a2c") : QStringLiteral("#ececec"),
             dark ? QStringLiteral("#f0f0f0") : QStringLiteral("#1a1a1a"), QLatin1String(currency))
        .toUtf8();
}

// A web view showing one page of the bundled web application, whose routes
// answer from the fixture above; the answers can be swapped per test.
class RouteView : public WebViewController
{
public:
    explicit RouteView(QString route) : WebViewController(WebAppContent::folder()), m_route(std::move(route)) {}
    // The route becomes the fragment, so "/history" makes the address end in #/history. An empty
    // route leaves the base address alone, which shows the document list.
    QUrl startURL() const override
    {
        QUrl url = WebViewController::startURL();
        if (!m_route.isEmpty())
            url.setFragment(m_route);
        return url;
    }

private:
    QString m_route;
};

// The maps of answers, calls, queries, bodies and superseded counts are shared with the route
// handlers and are touched under m_mutex. m_commands and m_view are used without it. A test calls
// open() before any helper that reads the page, since those dereference m_view.
class WebApp : public ::testing::Test
{
protected:
    // What a route answers: JSON, or a failure with this message.
    struct Answer
    {
        // Three kinds of answer, tried in this order: a status other than 0 gives an error with
        // that status, a failure without a status is thrown, and otherwise the bytes go out with
        // their content type. An Answer left at its defaults is therefore an empty body marked as
        // JSON.
        QByteArray json;
        // A plain pointer that is not copied: the text must outlive the answer, as string literals
        // do.
        const char *failure = nullptr;
        QString contentType = QStringLiteral("application/json");
        int status = 0; // an error answered with this status
    };

    void open(const QString &route)
    {
        // The old page goes before the records are emptied, so that its last commands are not
        // counted for the new one. Answers, superseded counts and the last queries and bodies are
        // kept.
        m_view.reset();
        m_commands.clear();
        {
            std::lock_guard lock(m_mutex);
            m_calls.clear();
        }
        m_view = std::make_unique<RouteView>(route);
        m_view->resize(960, 600);
        AppRESTHandler &routes = m_view->restHandler();
        // Makes one handler per route. The key is captured by value, because the handler runs long
        // after the loop that named it has ended.
        const auto answering = [this](QString key) {
            return [this, key](const std::shared_ptr<AppRESTOperation> &operation) {
                Answer answer;
                {
                    // Noting the call and choosing its answer happen under one lock, so a test
                    // that sees the new count also finds the query and body of that call. The
                    // block ends before the answer is sent, which keeps respond() and the throw
                    // outside the lock.
                    std::lock_guard lock(m_mutex);
                    ++m_calls[key];
                    m_queries[key] = operation->query();
                    m_bodies[key] = operation->body().value_or(QByteArray());
                    answer = m_answers.value(key);
                    // A superseded count takes precedence over the stored answer and is used up
                    // call by call. With a count of 3, calls one to three get 409 and the fourth
                    // gets the stored answer.
                    if (m_superseded.value(key) > 0) {
                        --m_superseded[key];
                        answer = Answer{{}, "Superseded", {}, 409};
                    }
                }
                if (answer.status) {
                    operation->responseError(QString::fromLatin1(answer.failure), answer.status);
                    return;
                }
                // Thrown rather than answered, to take the path of a route that fails inside the
                // program. The tests expect the message itself to reach the page.
                if (answer.failure)
                    throw std::runtime_error(answer.failure);
                operation->respond(answer.json, answer.contentType);
            };
        };
        // Keys are the method, an underscore and the path. A route listed here without an answer
        // from the test still responds, with an empty body; a new route the page uses has to be
        // added to this list.
        for (const char *key : {"GET_/env", "GET_/all", "GET_/updates", "GET_/history", "POST_/export", "GET_/import", "GET_/file",
                                "POST_/ocr", "GET_/ws/status", "POST_/dashboard"})
            routes.setRoute(QString::fromLatin1(key), answering(QString::fromLatin1(key)));
        // The routes are set before the view loads. The commands follow directly after loadView(),
        // which has to have made the bridge by then, and no events are processed in between, so
        // the page's ready finds its handler.
        m_view->loadView();
        WebViewBridge &bridge = *m_view->bridge();
        for (const char *command : {"ready", "selectTreeItem", "openAsset", "openUrl", "showContextMenu", "showNotification"}) {
            // Stored as name, blank and value; a command without a value keeps the trailing blank.
            // The order of arrival is kept, so index 0 is normally the ready of the page.
            bridge._on(QString::fromLatin1(command), [this, command](const std::optional<QString> &value) {
                m_commands << QString::fromLatin1(command) + u' ' + value.value_or(QString());
            });
        }
        m_view->show();
    }

    void answer(const char *key, QByteArray json, QString contentType = QStringLiteral("application/json"))
    {
        // Replaces the whole entry, which also ends an earlier fail() for the route. A superseded
        // count that is still running is not affected.
        std::lock_guard lock(m_mutex);
        m_answers[QString::fromLatin1(key)] = Answer{std::move(json), nullptr, std::move(contentType)};
    }

    void fail(const char *key, const char *message)
    {
        // The stored JSON is dropped as well, so the route fails until answer() is called for it
        // again.
        std::lock_guard lock(m_mutex);
        m_answers[QString::fromLatin1(key)] = Answer{{}, message};
    }

    // The next `count` calls of the route are answered "Superseded" (409),
    // as the program answers a request that an older one overtook.
    void supersede(const char *key, int count)
    {
        // The count survives open(), so a test that may leave some over sets it back to 0.
        std::lock_guard lock(m_mutex);
        m_superseded[QString::fromLatin1(key)] = count;
    }

    QByteArray body(const char *key)
    {
        // Holds the latest call's body. It is empty both before a first call and after a call
        // without a body; calls() tells the two apart.
        std::lock_guard lock(m_mutex);
        return m_bodies.value(QString::fromLatin1(key));
    }

    QString queryItem(const char *key, const char *item)
    {
        // An unknown route and a missing item both give an empty string, as value() falls back to
        // a default at both steps.
        std::lock_guard lock(m_mutex);
        return m_queries.value(QString::fromLatin1(key)).value(QString::fromLatin1(item));
    }

    int calls(const char *key)
    {
        // Counts since the last open(), which empties the map.
        std::lock_guard lock(m_mutex);
        return m_calls.value(QString::fromLatin1(key));
    }

    void SetUp() override
    {
        // The normal state: light colours, the library of kAll, no updates, d1's history and the
        // sums of kSums. Tests then override single routes.
        // BadOrFailedAnswersAreShownAsMissingData also calls this between its rows to undo the
        // answers it spoilt.
        answer("GET_/env", environment("light"));
        answer("GET_/all", kAll);
        answer("GET_/updates", "[]");
        answer("GET_/history", kHistory);
        answer("POST_/dashboard", kSums);
    }

    QVariant evaluate(const QString &script) { return test::evaluate(*m_view->page(), script); }

    QString text(const QString &selector)
    {
        return evaluate(QStringLiteral("(() => { const n = document.querySelector(%1); return n ? n.textContent : '<none>'; })()")
                            .arg(quoted(selector)))
            .toString();
    }

    QStringList texts(const QString &selector)
    {
        // Texts come in document order, and no match gives an empty list. Comparing whole lists
        // thus checks order and completeness at once.
        return evaluate(QStringLiteral("Array.from(document.querySelectorAll(%1)).map(n => n.textContent)").arg(quoted(selector)))
            .toStringList();
    }

    bool until(const std::function<bool()> &done) { return test::processEventsUntil(done); }

    bool untilText(const QString &selector, const QString &expected)
    {
        // The text is read again after the wait, so a timeout reports what the page shows instead
        // of a bare false. The failure is already recorded here; callers use the result to decide
        // whether going on makes sense.
        const bool reached = until([&] { return text(selector) == expected; });
        EXPECT_EQ(text(selector), expected) << selector.toStdString();
        return reached;
    }

    // Without a value the event is sent bare, as for updatesAvailable. A value is JSON text that
    // the page has to parse itself.
    void emitEvent(const QString &name, const std::optional<QString> &value = std::nullopt) { m_view->bridge()->_emit(name, value); }

    // What the view shows once the last drawing has reached the screen: a
    // grab that the next frames no longer change.
    void screenshot(const QString &name)
    {
        QImage shown;
        // Ends after four grabs in a row that equal their predecessor. The first grab is compared
        // with a null image and does not match, so a still page takes five rounds. A page that
        // keeps moving stops at 60 rounds and is written as it is then.
        int unchanged = 0;
        for (int frame = 0; frame < 60 && unchanged < 4; ++frame) {
            // The inner requestAnimationFrame callback belongs to the frame after the outer one,
            // so the promise settles when a frame has gone by in between.
            evaluate(QStringLiteral("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => 1)"));
            QCoreApplication::processEvents();
            const QImage grabbed = m_view->grab().toImage();
            unchanged = grabbed == shown ? unchanged + 1 : 0;
            shown = grabbed;
        }
        EXPECT_TRUE(test::writeTestImage(*m_view, QStringLiteral("web/") + name));
    }

    // Makes a JavaScript string literal. Single quotes are escaped while backslashes and line
    // breaks pass unchanged, so the selectors given here must contain neither.
    static QString quoted(const QString &text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("\\'")) + u'\''; }

    std::mutex m_mutex;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_calls;
    QHash<QString, int> m_superseded;
    QHash<QString, QMap<QString, QString>> m_queries;
    QHash<QString, QByteArray> m_bodies;
    QStringList m_commands;
    // Declared last and so destroyed first: the handlers it holds capture this fixture and use the
    // mutex and maps above.
    std::unique_ptr<RouteView> m_view;
};

TEST_F(WebApp, TheLibraryListsTheDocumentsAndFollowsOneUpdatePerAnnouncement)
{
    open(QString());
    // kAll has eight records, of which the four documents become rows; settings, category, contact
    // and tag do not.
    ASSERT_TRUE(until([&] { return texts(QStringLiteral("tbody tr")).size() == 4; }));
    EXPECT_EQ(m_commands.value(0), QStringLiteral("ready {\"version\":1,\"app\":\"library\"}"));
    // Sorted by date with the newest first: 25, 20 and 15 January 2024, then 15 December 2023. The
    // order in kAll differs, so the page has to sort.
    EXPECT_EQ(texts(QStringLiteral("tbody tr td.title")),
              (QStringList{QStringLiteral("Hotel New York"), QStringLiteral("Printer paper"), QStringLiteral("Invoice 17"),
                           QStringLiteral("Invoice 16")}));
    // The dollar hotel bill in its own dollars, net and tax as expenses.
    EXPECT_EQ(texts(QStringLiteral("tr[data-id=d4] td.number")),
              (QStringList{QStringLiteral("-$100.00"), QStringLiteral("-$10.00"), QStringLiteral("-$110.00")}));
    EXPECT_EQ(texts(QStringLiteral(".tree-heading")),
              (QStringList{QStringLiteral("Categories"), QStringLiteral("Contacts"), QStringLiteral("Tags")}));
    screenshot(QStringLiteral("webapp-library-light"));

    answer("GET_/updates", kUpdates);
    emitEvent(QStringLiteral("updatesAvailable"));
    // The wait is for the new title and not for a row count: one document comes and one goes, so
    // there are four before and after.
    ASSERT_TRUE(until([&] { return texts(QStringLiteral("tbody tr td.title")).contains(QStringLiteral("Train ticket")); }));
    EXPECT_FALSE(texts(QStringLiteral("tbody tr td.title")).contains(QStringLiteral("Printer paper")));
    EXPECT_EQ(text(QStringLiteral(".count")), QStringLiteral("4 documents"));
    // An expense without tax has no tax to show as negative.
    EXPECT_EQ(texts(QStringLiteral("tr[data-id=d5] td.number")),
              (QStringList{QStringLiteral("-€21.40"), QStringLiteral("€0.00"), QStringLiteral("-€21.40")}));
    // Nothing more is fetched than the one announcement asked for.
    evaluate(QStringLiteral("new Promise(r => setTimeout(r, 50)).then(() => 1)"));
    // The counts cover the time since open(): one load of the whole library and one fetch for the
    // single announcement, with no reload of everything after an update.
    EXPECT_EQ(calls("GET_/updates"), 1);
    EXPECT_EQ(calls("GET_/all"), 1);

    // Choosing a tag shows its documents and tells the library window.
    evaluate(QStringLiteral("document.querySelector('.tree-item[data-id=t1]').click(); 1"));
    // d2 carried the tag t1 too, but it was deleted by the update above, so the train ticket alone
    // is left.
    EXPECT_EQ(texts(QStringLiteral("tbody tr td.title")), QStringList{QStringLiteral("Train ticket")});
    ASSERT_TRUE(until([&] { return m_commands.size() >= 2; }));
    EXPECT_EQ(m_commands.value(1), QStringLiteral("selectTreeItem {\"id\":\"t1\",\"alt\":false,\"type\":\"tag\"}"));
}

TEST_F(WebApp, TheLibraryShowsItsOwnColoursAndTheProgramsInTheDarkAppearance)
{
    // Set before open(), because the page fetches its environment while starting.
    answer("GET_/env", environment("dark"));
    open(QString());
    ASSERT_TRUE(until([&] { return texts(QStringLiteral("tbody tr")).size() == 4; }));
    // Reads a CSS custom property as the page computes it. The text is trimmed, since such a value
    // may keep the blanks written around it in the style sheet.
    const auto style = [&](const char *property) {
        return evaluate(QStringLiteral("getComputedStyle(document.documentElement).getPropertyValue('%1').trim()")
                            .arg(QLatin1String(property)))
            .toString();
    };
    EXPECT_EQ(style("--window-background"), QStringLiteral("#2a2a2c"));
    EXPECT_EQ(style("--accent"), QStringLiteral("#2f6fd0"));
    // Only colours are taken from the program; its own dark palette stays
    // where a value is no colour.
    EXPECT_EQ(style("--red"), QStringLiteral("#ee625a"));
    screenshot(QStringLiteral("webapp-library-dark"));

    // The program switches to light: the page follows.
    emitEvent(QStringLiteral("updateEnv"), QString::fromUtf8(environment("light")));
    // The event carries a complete environment, not just the changed part, and the colours are
    // awaited because it is handled asynchronously.
    ASSERT_TRUE(until([&] { return style("--window-background") == QStringLiteral("#ececec"); }));
    EXPECT_EQ(evaluate(QStringLiteral("document.documentElement.dataset.appearance")).toString(), QStringLiteral("light"));
}

TEST_F(WebApp, TheLibrarysToolsAndContextMenuReachTheProgram)
{
    open(QString());
    ASSERT_TRUE(until([&] { return texts(QStringLiteral("tbody tr")).size() == 4; }));
    // Read afresh at each use, as the status line is rewritten by every tool tried below.
    const auto status = [&] { return text(QStringLiteral(".status")); };
    const auto click = [&](const char *tool) {
        evaluate(QStringLiteral("document.querySelector('[data-tool=%1]').click(); 1").arg(QLatin1String(tool)));
    };

    // The listed documents go out as CSV through the save dialog's route;
    // the user is told when they were written.
    click("export");
    ASSERT_TRUE(until([&] { return status() == QStringLiteral("Exported All.csv"); })) << status().toStdString();
    EXPECT_EQ(queryItem("POST_/export", "name"), QStringLiteral("All.csv"));
    // The file gives amounts in the library's currency. For d4, 110 dollars were stored as 100
    // euros, so the tax of 10 becomes 10 × 100 / 110 = 9.09 and the net 90.91. Its empty contact
    // and category leave two empty fields, and lines end in CR LF.
    EXPECT_TRUE(body("POST_/export").startsWith("Date,Title,Contact,Category,Net,Tax,Gross,Currency\r\n2024-01-25,Hotel New York,,,-90.91,-9.09,-100.00,EUR\r\n"))
        << body("POST_/export").toStdString();
    // The ids p1 and c1 are written as the titles of their records. An income has no minus sign.
    EXPECT_TRUE(body("POST_/export").contains("2024-01-15,Invoice 17,Paper & Co,Office,100.00,19.00,119.00,EUR\r\n"));
    // Index 0 is the ready from opening the page, so the notification is the second command.
    ASSERT_TRUE(until([&] { return m_commands.size() >= 2; }));
    EXPECT_EQ(m_commands.value(1), QStringLiteral("showNotification {\"title\":\"Export finished\",\"message\":\"All.csv\"}"));

    // Only web addresses are fetched for an import.
    const auto import = [&](const char *address) {
        evaluate(QStringLiteral("document.querySelector('.address').value = '%1';"
                                "document.querySelector('[data-tool=import]').click(); 1")
                     .arg(QLatin1String(address)));
    };
    import("file:///etc/passwd");
    // Checked without waiting, as the page has to refuse the address in the click itself, before a
    // request is made.
    EXPECT_EQ(status(), QStringLiteral("Enter a web address beginning with http:// or https://"));
    EXPECT_EQ(calls("GET_/import"), 0);
    answer("GET_/import", "%PDF-1.4", QStringLiteral("application/pdf"));
    import("https://example.com/a.pdf");
    ASSERT_TRUE(until([&] { return status().startsWith(QStringLiteral("Imported ")); })) << status().toStdString();
    EXPECT_EQ(queryItem("GET_/import", "url"), QStringLiteral("https://example.com/a.pdf"));

    // A chosen image goes to the text recognition as it is.
    answer("GET_/file", "\x89PNG-bytes", QStringLiteral("image/png"));
    answer("POST_/ocr", R"({"text":"Total 12.00"})");
    click("ocr");
    ASSERT_TRUE(until([&] { return status() == QStringLiteral("Text in file: Total 12.00"); })) << status().toStdString();
    EXPECT_EQ(queryItem("GET_/file", "accept"), QStringLiteral("image/png,image/jpeg,image/tiff"));
    EXPECT_EQ(body("POST_/ocr"), QByteArray("\x89PNG-bytes"));

    answer("GET_/ws/status", R"({"transactions":{"c-laptop":3,"c-desk":2},"assets":{"c-laptop":1}})");
    click("workspace");
    // The page adds up what the route lists by client: two clients, 3 + 2 transactions and one
    // file. The words follow the number, so it says "1 file".
    ASSERT_TRUE(until([&] { return status() == QStringLiteral("2 devices, 5 transactions, 1 file"); })) << status().toStdString();
    // The page takes the workspace id from its environment, where wid is w1.
    EXPECT_EQ(queryItem("GET_/ws/status", "wid"), QStringLiteral("w1"));

    // The row's menu; choosing its category shows the category's documents.
    m_commands.clear();
    evaluate(QStringLiteral("document.querySelector('tr[data-id=d1]').dispatchEvent(new MouseEvent('contextmenu', "
                            "{bubbles: true, clientX: 40, clientY: 50})); 1"));
    ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
    // The position is that of the mouse event. Contact and category can be chosen because d1 has
    // both, while d1 has no asset in kAll and its download entry is disabled. The text is compared
    // as a whole, so the order of the keys counts too.
    EXPECT_EQ(m_commands.value(0),
              QStringLiteral("showContextMenu {\"menuId\":\"document-1\",\"x\":40,\"y\":50,\"items\":["
                             "{\"itemId\":\"contact\",\"title\":\"Show Contact\",\"disabled\":false},"
                             "{\"itemId\":\"category\",\"title\":\"Show Category\",\"disabled\":false},"
                             "{\"itemId\":\"separator-1\",\"separator\":true},"
                             "{\"itemId\":\"starred\",\"title\":\"Starred\",\"checked\":false,\"disabled\":true},"
                             "{\"itemId\":\"download\",\"title\":\"Download File\",\"disabled\":true},"
                             "{\"itemId\":\"separator-2\",\"separator\":true},"
                             "{\"itemId\":\"share\",\"title\":\"Share\",\"share\":{\"text\":\"Invoice 17\"}}]}"));
    // The reply names the menu it belongs to. This is what lets the page tell a current answer
    // from one to a menu already closed, which is sent a few lines below.
    emitEvent(QStringLiteral("contextMenuAction"), QStringLiteral(R"({"menuId":"document-1","itemId":"category"})"));
    ASSERT_TRUE(untilText(QStringLiteral(".heading"), QStringLiteral("Office")));
    // The category c1 belongs to d1 and d3; the list shows both and not just the row whose menu
    // was used.
    EXPECT_EQ(texts(QStringLiteral("tbody tr td.title")), (QStringList{QStringLiteral("Invoice 17"), QStringLiteral("Invoice 16")}));
    EXPECT_EQ(m_commands.value(1), QStringLiteral("selectTreeItem {\"id\":\"c1\",\"alt\":false,\"type\":\"category\"}"));
    // An answer to a menu that is closed already changes nothing.
    emitEvent(QStringLiteral("contextMenuAction"), QStringLiteral(R"({"menuId":"document-1","itemId":"contact"})"));
    evaluate(QStringLiteral("new Promise(r => setTimeout(r, 50)).then(() => 1)"));
    EXPECT_EQ(text(QStringLiteral(".heading")), QStringLiteral("Office"));
}

TEST_F(WebApp, BadOrFailedAnswersAreShownAsMissingData)
{
    // One row is one bad answer. With failure set the route fails, otherwise json is sent. A null
    // event means that the page asks by itself when opened, as the document list does; the others
    // wait to be told what to show.
    struct Case
    {
        const char *what;
        const char *route;
        QByteArray json;
        const char *failure;
        const char *event;
        const char *eventValue;
        const char *selector;
        const char *expected;
    };
    // Where the event is what is wrong, as with "items" being a string, the route is given good
    // sums, so the notice can come from the selection alone. A failed route shows its own message,
    // a misshapen answer the general one; history entries that cannot be read are skipped and
    // leave an empty history.
    const Case cases[] = {
        {"documents are no list", "", R"({"_id":"d1"})", nullptr, nullptr, nullptr, ".empty", "No data found"},
        {"documents failed", "", {}, "No data found", nullptr, nullptr, ".empty", "No data found"},
        {"documents are no JSON", "", "<html>", nullptr, nullptr, nullptr, ".empty", "No data found"},
        {"selection of the wrong shape", "/dashboard", kSums, nullptr, "dashboardSelectionChanged", R"({"items":"d1"})",
         ".notice", "No data found"},
        {"sums failed", "/dashboard", {}, "No library available", "dashboardSelectionChanged",
         R"({"items":["d1"],"itemsPrevious":[]})", ".notice", "No library available"},
        {"sums of the wrong shape", "/dashboard", R"({"currency":"EUR","current":{"count":1,"income":7},"previous":{}})",
         nullptr, "dashboardSelectionChanged", R"({"items":["d1"],"itemsPrevious":[]})", ".notice", "No data found"},
        {"sums without the choice of amounts", "/dashboard", QByteArray(kSums).replace(R"("amountsNet":true,)", ""), nullptr,
         "dashboardSelectionChanged", R"({"items":["d1"],"itemsPrevious":[]})", ".notice", "No data found"},
        {"history is no object", "/history", "[1, 2]", nullptr, "updateHistory", R"({"id":"d1"})", ".notice", "No data found"},
        {"history without library", "/history", {}, "No library available", "updateHistory", R"({"id":"d1"})", ".notice",
         "No library available"},
        {"history entries of the wrong shape", "/history", R"({"_id":"d1","transactions":[{"change":5},"x",null]})", nullptr,
         "updateHistory", R"({"id":"d1"})", ".notice", "No changes recorded on this device"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        // Wrapped in QByteArray to compare the characters; two const char pointers would be
        // compared as addresses.
        const char *key = QByteArray(row.route) == "/history"     ? "GET_/history"
                          : QByteArray(row.route) == "/dashboard" ? "POST_/dashboard"
                                                                  : "GET_/all";
        if (row.failure)
            fail(key, row.failure);
        else
            answer(key, row.json);
        open(QString::fromLatin1(row.route));
        // The first command is the page's ready, so it is listening when the event is sent.
        ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
        if (row.event)
            emitEvent(QString::fromLatin1(row.event), QString::fromLatin1(row.eventValue));
        untilText(QString::fromLatin1(row.selector), QString::fromUtf8(row.expected));
        // The page still works: it answers scripts and kept its frame.
        EXPECT_TRUE(evaluate(QStringLiteral("typeof window.mxAppInterface === 'function' && !!document.querySelector('#app')")).toBool());
        // Puts the normal answers back, since a spoilt one would otherwise stay set for the rows
        // that follow.
        SetUp();
    }
}

TEST_F(WebApp, TheDashboardSumsTheSelectionAgainstThePreviousPeriod)
{
    open(QStringLiteral("/dashboard"));
    ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
    EXPECT_EQ(m_commands.value(0), QStringLiteral("ready {\"version\":1,\"app\":\"dashboard\"}"));
    // The value has line breaks and blanks, so the page has to parse it as JSON. It also names a
    // category and an unknown id: both must go into the request unchanged, as sorting them out is
    // the program's task.
    emitEvent(QStringLiteral("dashboardSelectionChanged"),
         QStringLiteral("{\n  \"items\" : [\"d1\", \"d2\", \"d4\", \"c1\", \"missing\"],\n  \"itemsPrevious\" : [\"d3\"],\n"
                        "  \"title\" : \"January 2024\"\n}"));
    ASSERT_TRUE(untilText(QStringLiteral(".toolbar .heading"), QStringLiteral("January 2024")));
    // The page asks for the sums of exactly what it was told to show.
    EXPECT_EQ(QJsonDocument::fromJson(body("POST_/dashboard")).object(),
              (QJsonObject{{QStringLiteral("items"), QJsonArray::fromStringList(QStringList{QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d4"),
                                                                                          QStringLiteral("c1"), QStringLiteral("missing")})},
                           {QStringLiteral("itemsPrevious"), QJsonArray{QStringLiteral("d3")}}}));
    EXPECT_EQ(calls("GET_/all"), 0) << "the dashboard reads no records";
    struct Figure
    {
        const char *key;
        const char *value;
        const char *previous;
    };
    // The change is measured against the previous period. Income: (100 - 200) / 200 = -50%.
    // Result: 100 - 140.91 = -40.91, and (-40.91 - 200) / 200 gives -120.5%. Tax: 19 - 18.59 =
    // 0.41, which is 98.9% below 38. For expenses the previous value is 0, so no percentage can be
    // given and none is shown.
    const Figure figures[] = {
        {"income", "€100.00", "Previous period: €200.00 (-50%)"},
        {"expenses", "€140.91", "Previous period: €0.00"},
        {"result", "-€40.91", "Previous period: €200.00 (-120.5%)"},
        {"tax", "€0.41", "Previous period: €38.00 (-98.9%)"},
    };
    for (const Figure &figure : figures) {
        SCOPED_TRACE(figure.key);
        // The trailing blank makes the selectors below look inside the section of this figure.
        const QString section = QStringLiteral("[data-figure=%1] ").arg(QLatin1String(figure.key));
        EXPECT_EQ(text(section + QStringLiteral(".value")), QString::fromUtf8(figure.value));
        EXPECT_EQ(text(section + QStringLiteral(".previous")), QString::fromUtf8(figure.previous));
    }
    EXPECT_EQ(text(QStringLiteral(".subtitle")), QStringLiteral("3 documents, previous period 1 document, net amounts in EUR"));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelectorAll('svg.chart rect').length")).toInt(), 8);
    screenshot(QStringLiteral("webapp-dashboard-light"));

    // A narrow pane gets shorter bars: the chart's texts keep their size
    // and stay inside its box.
    const QString chartFit = QStringLiteral(R"js((function () {
        var svg = document.querySelector('svg.chart'), box = svg.parentNode.getBoundingClientRect(), right = 0;
        svg.querySelectorAll('text').forEach(function (t) { right = Math.max(right, t.getBoundingClientRect().right); });
        return svg.getScreenCTM().a.toFixed(2) + (right <= box.right ? ' inside' : ' outside');
    })())js");
    // The script gives the horizontal scale of the drawing and whether its rightmost text ends
    // within the surrounding box. "1.00 inside" means the texts are drawn at their own size.
    // Ending with 960 brings back the width the page was opened with.
    for (const int width : {420, 960}) {
        SCOPED_TRACE(width);
        m_view->resize(width, 600);
        QString fit;
        // The condition stores each reading in fit, so a timeout prints the last scale and
        // position measured.
        EXPECT_TRUE(until([&] { return (fit = evaluate(chartFit).toString()) == QStringLiteral("1.00 inside"); }))
            << fit.toStdString();
        if (width == 420)
            screenshot(QStringLiteral("webapp-dashboard-narrow"));
    }

    // A document of the selection is deleted elsewhere: the sums follow.
    answer("POST_/dashboard", QByteArray(kSums).replace(R"("expenses":"140.91")", R"("expenses":"90.91")"));
    emitEvent(QStringLiteral("updatesAvailable"));
    ASSERT_TRUE(untilText(QStringLiteral("[data-figure=expenses] .value"), QStringLiteral("€90.91")));
    // One request for the selection and one for the update. The resizing in between must not have
    // asked for sums.
    EXPECT_EQ(calls("POST_/dashboard"), 2);

    // The device's choice turns to gross amounts: the page shows them when
    // asked again.
    answer("POST_/dashboard", QByteArray(kSums).replace(R"("amountsNet":true)", R"("amountsNet":false)"));
    emitEvent(QStringLiteral("dashboardSelectionChanged"),
              QStringLiteral(R"({"items":["d1","d2","d4"],"itemsPrevious":["d3"],"title":"January 2024"})"));
    ASSERT_TRUE(untilText(QStringLiteral("[data-figure=income] .value"), QStringLiteral("€119.00")));
    // The same answer with the other choice: 119 - 159.50 = -40.50, and (-40.50 - 238) / 238 gives
    // -117%. The tax is the same as before, since it is made from taxOut and taxIn in both modes.
    // A whole percentage is written without decimals.
    const Figure gross[] = {
        {"income", "€119.00", "Previous period: €238.00 (-50%)"},
        {"expenses", "€159.50", "Previous period: €0.00"},
        {"result", "-€40.50", "Previous period: €238.00 (-117%)"},
        {"tax", "€0.41", "Previous period: €38.00 (-98.9%)"},
    };
    for (const Figure &figure : gross) {
        SCOPED_TRACE(figure.key);
        const QString section = QStringLiteral("[data-figure=%1] ").arg(QLatin1String(figure.key));
        EXPECT_EQ(text(section + QStringLiteral(".value")), QString::fromUtf8(figure.value));
        EXPECT_EQ(text(section + QStringLiteral(".previous")), QString::fromUtf8(figure.previous));
    }
    EXPECT_EQ(text(QStringLiteral("[data-figure=income] h2")), QStringLiteral("Income (gross)"));
    EXPECT_EQ(text(QStringLiteral(".subtitle")), QStringLiteral("3 documents, previous period 1 document, gross amounts in EUR"));
    // The answers so far had no withoutExchangeRate, and the line is then absent and not merely
    // empty.
    EXPECT_EQ(text(QStringLiteral(".left-out")), QStringLiteral("<none>"));

    // Two more documents in other currencies without an exchange rate: the
    // sums say that they leave them out (they said "5 documents" and summed
    // three).
    answer("POST_/dashboard",
           QByteArray(kSums).replace(R"("count":3)", R"("count":5,"withoutExchangeRate":2)")
               .replace(R"("count":1)", R"("count":1,"withoutExchangeRate":1)"));
    emitEvent(QStringLiteral("dashboardSelectionChanged"),
              QStringLiteral(R"({"items":["d1","d2","d4","g1","u1"],"itemsPrevious":["d3"],"title":"January 2024"})"));
    // Both periods have their own sentence, in the plural for 2 and the singular for 1.
    ASSERT_TRUE(untilText(QStringLiteral(".left-out"),
                          QStringLiteral("2 documents in another currency without an exchange rate are not included "
                                         "in the sums. Previous period: 1 document in another currency without an "
                                         "exchange rate is not included in the sums.")));
    // Net again, because the answer is built from the unchanged kSums and not from the gross
    // variant before it.
    EXPECT_EQ(text(QStringLiteral(".subtitle")), QStringLiteral("5 documents, previous period 1 document, net amounts in EUR"));
    screenshot(QStringLiteral("webapp-dashboard-left-out"));

    // Without a title and without a previous period.
    answer("POST_/dashboard", R"({"currency":"EUR","amountsNet":true,
                                  "current":{"count":1,"income":"100","expenses":"0","taxOut":"19","taxIn":"0","grossIncome":"119","grossExpenses":"0"},
                                  "previous":{"count":0,"income":"0","expenses":"0","taxOut":"0","taxIn":"0","grossIncome":"0","grossExpenses":"0"}})");
    emitEvent(QStringLiteral("dashboardSelectionChanged"), QStringLiteral(R"({"items":["d1"],"itemsPrevious":[]})"));
    // With no title in the event, the heading falls back to the number of documents, here in the
    // singular.
    ASSERT_TRUE(untilText(QStringLiteral(".toolbar .heading"), QStringLiteral("1 Document")));
    // An empty previous period leaves out the comparison line altogether, unlike a previous period
    // that has documents but a sum of 0.
    EXPECT_EQ(text(QStringLiteral("[data-figure=income] .previous")), QStringLiteral("<none>"));

    answer("GET_/env", environment("dark"));
    answer("POST_/dashboard", kSums);
    open(QStringLiteral("/dashboard"));
    // Sent straight after open(), without waiting for ready, so this part also relies on an event
    // emitted early still reaching the page.
    emitEvent(QStringLiteral("dashboardSelectionChanged"),
         QStringLiteral(R"({"items":["d1","d2","d4"],"itemsPrevious":["d3"],"title":"January 2024"})"));
    ASSERT_TRUE(untilText(QStringLiteral("[data-figure=tax] .value"), QStringLiteral("€0.41")));
    screenshot(QStringLiteral("webapp-dashboard-dark"));
}

// Requests can reach the program in another order than the page sent
// them: the latest answered "Superseded" is asked again, a few times at most.
TEST_F(WebApp, TheDashboardAsksAgainWhenItsLatestRequestIsSuperseded)
{
    struct Case
    {
        const char *what;
        int superseded;
        const char *notice;
        int calls;
    };
    // The page repeats a request up to three times, so four calls are the limit. After one refusal
    // the second call succeeds, after three the fourth does; with 100 it gives up after four and
    // shows the message.
    const Case cases[] = {
        {"once", 1, "<none>", 2},
        {"three times", 3, "<none>", 4},
        {"every time", 100, "Superseded", 4},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        open(QStringLiteral("/dashboard"));
        ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
        // Set when the page is up and before the event, so the refusals fall on the requests of
        // this selection.
        supersede("POST_/dashboard", row.superseded);
        emitEvent(QStringLiteral("dashboardSelectionChanged"), QStringLiteral(R"({"items":["d1"],"itemsPrevious":[]})"));
        ASSERT_TRUE(until([&] { return calls("POST_/dashboard") == row.calls; }));
        if (QByteArray(row.notice) == "<none>")
            untilText(QStringLiteral("[data-figure=income] .value"), QStringLiteral("€100.00"));
        else
            untilText(QStringLiteral(".notice"), QString::fromLatin1(row.notice));
        EXPECT_EQ(text(QStringLiteral(".notice")), QString::fromLatin1(row.notice));
        // Checked again once the result is on screen, to catch a further request sent after the
        // count was first reached.
        EXPECT_EQ(calls("POST_/dashboard"), row.calls);
        // In the last row 96 refusals are left over, which would hit later dashboard requests.
        supersede("POST_/dashboard", 0);
    }
}

// The region's currency is dollars, the library's euros: each document
// shows in its own currency, the dashboard's sums in the library's (the
// program sums in it and names it).
TEST_F(WebApp, AmountsShowInTheDocumentsCurrencyAndSumsInTheLibrarys)
{
    // The environment names dollars while the settings record in kAll names euros, so a page that
    // took the region's currency would show $ for d1.
    answer("GET_/env", environment("light", "USD"));
    open(QString());
    ASSERT_TRUE(until([&] { return texts(QStringLiteral("tbody tr")).size() == 4; }));
    EXPECT_EQ(texts(QStringLiteral("tr[data-id=d1] td.number")),
              (QStringList{QStringLiteral("€100.00"), QStringLiteral("€19.00"), QStringLiteral("€119.00")}));
    EXPECT_EQ(texts(QStringLiteral("tr[data-id=d4] td.number")),
              (QStringList{QStringLiteral("-$100.00"), QStringLiteral("-$10.00"), QStringLiteral("-$110.00")}));

    open(QStringLiteral("/dashboard"));
    ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
    // Sums of d1 and d4 as the program would give them: d4's 110 dollars count as 100 euros, less
    // 9.09 tax makes 90.91. The page converts nothing; it shows these figures in the currency
    // named with them.
    answer("POST_/dashboard", R"({"currency":"EUR","amountsNet":true,
                                  "current":{"count":2,"income":"100","expenses":"90.91","taxOut":"19","taxIn":"9.09","grossIncome":"119","grossExpenses":"100"},
                                  "previous":{"count":1,"income":"200","expenses":"0","taxOut":"38","taxIn":"0","grossIncome":"238","grossExpenses":"0"}})");
    emitEvent(QStringLiteral("dashboardSelectionChanged"), QStringLiteral(R"({"items":["d1","d4"],"itemsPrevious":["d3"]})"));
    ASSERT_TRUE(untilText(QStringLiteral("[data-figure=income] .value"), QStringLiteral("€100.00")));
    EXPECT_EQ(text(QStringLiteral("[data-figure=expenses] .value")), QStringLiteral("€90.91"));
    EXPECT_EQ(text(QStringLiteral("[data-figure=income] .previous")), QStringLiteral("Previous period: €200.00 (-50%)"));
    EXPECT_EQ(text(QStringLiteral(".subtitle")), QStringLiteral("2 documents, previous period 1 document, net amounts in EUR"));
}

TEST_F(WebApp, TheHistoryListsWhoChangedWhatOnWhichDeviceWithItsFiles)
{
    open(QStringLiteral("/history"));
    ASSERT_TRUE(until([&] { return !m_commands.isEmpty(); }));
    EXPECT_EQ(m_commands.value(0), QStringLiteral("ready {\"version\":1,\"app\":\"history\"}"));
    emitEvent(QStringLiteral("updateHistory"), QStringLiteral("{\n  \"id\" : \"d1\"\n}"));
    ASSERT_TRUE(until([&] { return texts(QStringLiteral(".entry")).size() == 2; }));
    {
        // m_queries is read directly here, hence the lock. The block keeps it short, so that it is
        // not held while the page is used further down.
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(m_queries.value(QStringLiteral("GET_/history")).value(QStringLiteral("id")), QStringLiteral("d1"));
    }
    EXPECT_EQ(text(QStringLiteral(".toolbar .heading")), QStringLiteral("Invoice 17"));
    EXPECT_EQ(text(QStringLiteral(".badge")), QStringLiteral("Revision-safe"));
    // Newest first: the change on this laptop, then the creation elsewhere.
    EXPECT_EQ(texts(QStringLiteral(".entry .device")),
              (QStringList{QStringLiteral("on Laptop (this device)"), QStringLiteral("on a1b2c3d4")}));
    EXPECT_EQ(texts(QStringLiteral(".entry .action")), (QStringList{QStringLiteral("Changed"), QStringLiteral("Created")}));
    // The contact's id is replaced by the title found under references, and the file is shown by
    // the name in its asset address, without path and query. The change holds no currency of its
    // own, yet the amount is shown in euros.
    EXPECT_EQ(texts(QStringLiteral(".entry:last-child .changes li")),
              (QStringList{QStringLiteral("Title: Invoice 17"), QStringLiteral("Contact: Paper & Co"), QStringLiteral("Gross: €100.00"),
                           QStringLiteral("File: invoice-17.pdf")}));
    screenshot(QStringLiteral("webapp-history-light"));

    // The earlier file opens through the program.
    evaluate(QStringLiteral("document.querySelector('.entry:last-child .asset-link').click(); 1"));
    ASSERT_TRUE(until([&] { return m_commands.size() >= 2; }));
    // The link passes on the whole asset address with its query, and it is the one from the older
    // entry, not the file the document has now.
    EXPECT_EQ(m_commands.value(1),
              QStringLiteral("openAsset {\"url\":\"asset://c-desk/1/invoice-17.pdf?t=application/pdf&s=1000&d=abc1\"}"));

    // Needs a fresh open(), as the new answer is used when the page asks for its environment.
    answer("GET_/env", environment("dark"));
    open(QStringLiteral("/history"));
    emitEvent(QStringLiteral("updateHistory"), QStringLiteral(R"({"id":"d1"})"));
    ASSERT_TRUE(until([&] { return texts(QStringLiteral(".entry")).size() == 2; }));
    screenshot(QStringLiteral("webapp-history-dark"));
}

} // namespace
} // namespace kelvara
