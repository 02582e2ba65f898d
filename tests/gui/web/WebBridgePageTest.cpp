/*
 * Runs a web view on a temporary folder of test pages and checks what passes between page and
 * application: bridge messages and events, fetches answered by routes, served files, menus,
 * notifications, window dragging and file drops. The fixture prepares folder and controller but
 * leaves building the view to the tests, because some must set handlers, plugins or a palette
 * around that step. The page's side is read back by evaluating script in it. Page work is
 * asynchronous, so the tests run the event loop until a condition holds and only then compare.
 */
#include "gui/web/WebViewController.h"

#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/WebViewBridge.h"
#include "core/support/DesktopNotifications.h"
#include "gui/web/BridgePage.h"
#include "gui/web/BridgePlugins.h"
#include "gui/web/DropWebView.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/dbus/FakeNotificationServer.h"
#include "WebPageTesting.h"

#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara {
namespace {

// A web view on a folder of test pages, with the page's answers at hand.
class WebBridgePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.path() + QStringLiteral("/web");
        test::writeFile(m_folder + QStringLiteral("/index.html"), test::kEventNotingPage);
        test::writeFile(m_folder + QStringLiteral("/js/app.js"), "window.loaded = true;");
        // Lies beside the web folder, one level above it, so a path that climbs out of the folder
        // would find it.
        test::writeFile(m_root.path() + QStringLiteral("/secret.txt"), "secret");
        m_controller = std::make_unique<WebViewController>(m_folder);
        // The callback reads the field each time it is asked, so a test can change the answer
        // later without a new controller.
        m_controller->setUseLocalhost([this] { return m_useLocalhost; });
        m_controller->resize(400, 300);
    }

    // Builds the web view and waits until the start page has loaded.
    void load()
    {
        m_controller->loadView();
        waitForLoad();
    }

    // The spy sees only signals sent after its creation. Call this right after starting a load,
    // before the event loop runs again, or the signal may already be gone. Returns the success
    // flag of the first finished load, and false when none finished.
    bool waitForLoad()
    {
        QSignalSpy finished(m_controller->page(), &QWebEnginePage::loadFinished);
        EXPECT_TRUE(test::processEventsUntil([&] { return !finished.isEmpty(); }));
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    QVariant evaluate(const QString &script) { return test::evaluate(*m_controller->page(), script); }
    // For expressions that yield a promise. The fetch cases expect a rejection as text starting
    // with "error:".
    QString settle(const QString &expression) { return test::settle(*m_controller->page(), expression); }

    // The noted events as JSON text, so one comparison covers names, values, order and the absence
    // of extras; a page that heard nothing gives "[]".
    QString events() { return evaluate(QStringLiteral("JSON.stringify(window.__kelvaraTest.events)")).toString(); }

    QTemporaryDir m_root;
    QString m_folder;
    bool m_useLocalhost = false;
    // Declared last and so destroyed first, while the folder and the flag its callback reads still
    // exist.
    std::unique_ptr<WebViewController> m_controller;
};

TEST_F(WebBridgePage, CommandsAndEventsTravelAndEarlyEventsArriveInOrder)
{
    // Loading is only started here. The event loop does not run before waitForLoad, so the
    // handlers are in place before the page's first message is handled, and both events below are
    // emitted before the page can listen.
    m_controller->loadView();
    WebViewBridge &bridge = *m_controller->bridge();
    QStringList readyValues;
    bridge._on(QStringLiteral("ready"), [&](const std::optional<QString> &value) { readyValues << value.value_or(QStringLiteral("-")); });
    bridge._on(QStringLiteral("echo"), [&](const std::optional<QString> &value) {
        // Values travel as JSON text, so the fallback carries its own quotes to arrive in the page
        // as a string.
        bridge._emit(QStringLiteral("echoed"), value ? *value : QStringLiteral("\"no value\""));
    });
    bridge._emit(QStringLiteral("first"), QStringLiteral("{\"n\": 1}"));
    bridge._emit(QStringLiteral("second"));
    ASSERT_TRUE(waitForLoad());

    // Counts opening brackets: one for the outer list and one per event, so three means both
    // events are there.
    ASSERT_TRUE(test::processEventsUntil([&] { return events().count(u'[') >= 3; }));
    EXPECT_EQ(events(), QStringLiteral(R"([["first",{"n":1}],["second",null]])"));
    EXPECT_EQ(readyValues, QStringList{QStringLiteral("{\"version\":1,\"app\":\"test\"}")});

    // The first value is a string of JSON and comes back as the array it describes. The second is
    // a number, not a string, and the handler is expected to see no value at all.
    evaluate(QStringLiteral("webkit.messageHandlers.mxAppInterface.postMessage({name: 'echo', value: '[1, \"two\"]'});"
                            "webkit.messageHandlers.mxAppInterface.postMessage({name: 'echo', value: 5}); 0"));
    ASSERT_TRUE(test::processEventsUntil([&] { return events().contains(QStringLiteral("no value")); }));
    EXPECT_EQ(events(), QStringLiteral(R"([["first",{"n":1}],["second",null],["echoed",[1,"two"]],["echoed","no value"]])"));
}

TEST_F(WebBridgePage, FetchesReachTheRoutesWithStatusHeadersAndBody)
{
    AppRESTHandler &routes = m_controller->restHandler();
    // A route is keyed by method, underscore and path. The query is not part of the key: a request
    // for /env?a=1&b lands here and answers with 1.
    routes.setRoute(QStringLiteral("GET_/env"), [](const std::shared_ptr<AppRESTOperation> &operation) {
        operation->respond(QByteArray("{\"query\":\"") + operation->query().value(QStringLiteral("a")).toUtf8() + "\"}",
                           QStringLiteral("application/json"));
    });
    routes.setRoute(QStringLiteral("POST_/echo"), [](const std::shared_ptr<AppRESTOperation> &operation) {
        operation->respond(operation->body().value_or("none"), QStringLiteral("text/plain"));
    });
    routes.setRoute(QStringLiteral("GET_/fails"), [](const std::shared_ptr<AppRESTOperation> &) {
        // The exception's text is expected in the page, where the fetch rejects with "No data
        // found" and 404 instead of giving a response.
        throw std::runtime_error("No data found");
    });
    load();

    struct Case
    {
        const char *what;
        QString expression;
        QString expected;
    };
    // The body 104, 0, 255 holds a zero byte and a byte that is not valid UTF-8, so it would not
    // survive being handled as a C string or as text. The text case passes a Request object
    // instead of an address with options, and uses letters beyond ASCII.
    const Case cases[] = {
        {"GET", QStringLiteral("fetch('app-rest://localhost/env?a=1&b').then(async r => [r.status, r.headers.get('content-type'), "
                               "r.headers.get('cache-control'), await r.text()].join('|'))"),
         QStringLiteral("200|application/json|nocache, max-age=0|{\"query\":\"1\"}")},
        {"POST with body", QStringLiteral("fetch('app-rest://localhost/echo', {method: 'POST', body: new Uint8Array([104, 0, 255])})"
                                          ".then(async r => [r.status, r.headers.get('content-length'), "
                                          "Array.from(new Uint8Array(await r.arrayBuffer())).join(',')].join('|'))"),
         QStringLiteral("200|3|104,0,255")},
        {"POST text", QStringLiteral("fetch(new Request('app-rest://localhost/echo', {method: 'POST', body: 'grüß'})).then(r => r.text())"),
         QStringLiteral("grüß")},
        {"route fails", QStringLiteral("fetch('app-rest://localhost/fails')"), QStringLiteral("error:TypeError:No data found:404")},
        {"no route", QStringLiteral("fetch('app-rest://localhost/nothing', {method: 'PUT'})"), QStringLiteral("error:TypeError:Fail:404")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(settle(row.expression), row.expected);
    }
}

TEST_F(WebBridgePage, OnlyTheFilesOfTheFolderAreServed)
{
    load();
    // What the page shows; a refused address may end in an error page or in
    // no page at all, but never in the file outside the folder.
    const std::pair<const char *, const char *> cases[] = {
        {"app-http://localhost:8080/js/app.js", "window.loaded = true;"},
        {"app-http://localhost:8080/js%2f..%2f..%2fsecret.txt", nullptr},
        {"app-http://localhost:8080/js/%2e%2e/%2e%2e/secret.txt", nullptr},
        {"app-http://localhost:8080/missing.html", nullptr},
    };
    // A null second entry marks an address where only the absence of the outside file's text is
    // checked.
    for (const auto &[url, shown] : cases) {
        SCOPED_TRACE(url);
        m_controller->page()->load(QUrl(QString::fromLatin1(url)));
        // The result is ignored on purpose, since a refused address may well report a failed load.
        waitForLoad();
        const QString text = evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
        if (shown)
            EXPECT_EQ(text, QString::fromLatin1(shown));
        else
            EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    }
}

TEST_F(WebBridgePage, PagesOfOtherOriginsNeitherReachNorHearTheBridge)
{
    test::LogRecorder recorder;
    m_controller->loadView();
    WebViewBridge &bridge = *m_controller->bridge();
    int ready = 0;
    bridge._on(QStringLiteral("ready"), [&](const std::optional<QString> &) { ++ready; });
    ASSERT_TRUE(waitForLoad());
    // The application's own page must have reported first; otherwise its late message could be
    // mistaken for one from the foreign page.
    ASSERT_TRUE(test::processEventsUntil([&] { return ready == 1; }));

    for (const bool useLocalhost : {false, true}) {
        SCOPED_TRACE(useLocalhost);
        m_useLocalhost = useLocalhost;
        // The same noting page under a foreign base address, so anything that did reach it would
        // show up in its events.
        m_controller->page()->setHtml(QString::fromUtf8(test::kEventNotingPage), QUrl(QStringLiteral("http://foreign.test/")));
        ASSERT_TRUE(waitForLoad());
        const auto dropped = [&](const char *what) {
            return recorder.warnings().count(QStringLiteral("#bridge #server %1 of a page outside the application dropped")
                                                 .arg(QString::fromLatin1(what)));
        };
        // The recorder keeps the warnings of the earlier round, so each round waits for growth
        // over these counts.
        const qsizetype messages = dropped("Message");
        const qsizetype requests = dropped("Request");
        bridge._emit(QStringLiteral("secret"));
        evaluate(QStringLiteral("webkit.messageHandlers.mxAppInterface.postMessage({name: 'ready'});"
                                "fetch('app-rest://localhost/env').then(() => window.__kelvaraTest.events.push('answered')); 0"));
        // Once both warnings are logged, message and request have been dealt with. Without this
        // wait the checks below could pass merely because nothing had arrived yet.
        ASSERT_TRUE(test::processEventsUntil([&] { return dropped("Message") > messages && dropped("Request") > requests; }));
        EXPECT_EQ(ready, 1);
        EXPECT_EQ(events(), QStringLiteral("[]"));
    }
}

TEST_F(WebBridgePage, APageThatDoesNotFinishLoadingIsStopped)
{
    test::writeFile(m_folder + QStringLiteral("/slow.html"), "<img src='app-rest://localhost/hold'>");
    std::shared_ptr<AppRESTOperation> held;
    m_controller->restHandler().setRoute(QStringLiteral("GET_/hold"), [&](const std::shared_ptr<AppRESTOperation> &operation) {
        // Keeping the operation without answering leaves the image request open, and the page
        // cannot finish loading while it waits for the image.
        held = operation;
    });
    load();
    QSignalSpy timedOut(m_controller.get(), &WebViewController::loadTimedOut);
    // Shortened only after the start page has loaded, so the 100 ms apply to the slow page alone.
    m_controller->setLoadTimeout(std::chrono::milliseconds(100));
    m_controller->page()->load(QUrl(QStringLiteral("app-http://localhost:8080/slow.html")));
    EXPECT_TRUE(test::processEventsUntil([&] { return !timedOut.isEmpty(); }));
}

// Before the page paints, and behind it, the view shows the content ground
// (the base colour) of the palette in force, light or dark.
TEST_F(WebBridgePage, ThePageIsOnTheContentGroundOfThePalette)
{
    const auto paletteWithBase = [](const QColor &base) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        return palette;
    };
    // One palette is set before the view exists and one after, covering both the starting colour
    // and a later change.
    m_controller->setPalette(paletteWithBase(QColor(0x2b, 0x2b, 0x2d)));
    m_controller->loadView();
    EXPECT_EQ(m_controller->page()->backgroundColor(), QColor(0x2b, 0x2b, 0x2d));
    m_controller->setPalette(paletteWithBase(QColor(0xef, 0xef, 0xef)));
    EXPECT_EQ(m_controller->page()->backgroundColor(), QColor(0xef, 0xef, 0xef));
}

TEST_F(WebBridgePage, AContextMenuAnswersOnceWithTheChoiceOrTheDismissal)
{
    auto plugin = std::make_unique<BridgeMenuPlugin>(m_controller.get());
    // Taken before ownership moves to the plugin manager, as the pointer is empty afterwards.
    BridgeMenuPlugin &menus = *plugin;
    m_controller->show();
    m_controller->loadView();
    ASSERT_TRUE(m_controller->pluginManager().setupPlugin(std::move(plugin)));
    // A second plugin of the same kind is refused.
    EXPECT_FALSE(m_controller->pluginManager().setupPlugin(std::make_unique<BridgeMenuPlugin>(m_controller.get())));
    ASSERT_TRUE(waitForLoad());

    const auto showMenu = [&](const char *menuId) {
        evaluate(QStringLiteral("webkit.messageHandlers.mxAppInterface.postMessage({name: 'showContextMenu', value: JSON.stringify({"
                                "menuId: '%1', x: 20, y: 30, items: ["
                                "{itemId: 'a', title: 'Checked and disabled', checked: true, disabled: true},"
                                "{itemId: 's', separator: true, title: 'not shown'},"
                                "{itemId: 'b', title: 'Choose me'},"
                                "{itemId: 'x', title: 'Nothing', share: {text: '', url: 'ftp://example.test/'}}]})}); 0")
                     .arg(QString::fromLatin1(menuId)));
        // Visibility is part of the condition so that the first menu, hidden once its entry is
        // chosen, is not taken for the second.
        EXPECT_TRUE(test::processEventsUntil([&] { return menus.openMenu() && menus.openMenu()->isVisible(); }));
        return menus.openMenu();
    };

    QMenu *menu = showMenu("m1");
    ASSERT_TRUE(menu);
    const QList<QAction *> actions = menu->actions();
    // Four items give three entries: the one whose share has an empty text and an ftp address is
    // left out.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Choose me"));
    test::writeTestImage(*menu, QStringLiteral("web/context-menu"));
    menu->setActiveAction(actions[2]);
    QTest::keyClick(menu, Qt::Key_Return);

    // A second menu, dismissed: its answer comes after everything the first sent.
    menu = showMenu("m2");
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(test::processEventsUntil([&] { return events().contains(QStringLiteral("m2")); }));
    // The exact list also shows that choosing an entry sends no close event for m1.
    EXPECT_EQ(events(), QStringLiteral(R"([["contextMenuAction",{"menuId":"m1","itemId":"b"}],["contextMenuClose",{"menuId":"m2"}]])"));
}

TEST_F(WebBridgePage, NotificationsOfThePageReachTheDesktop)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus";
    test::FakeNotificationServer server;
    DesktopNotificationClient client(QDBusConnection::sessionBus(), QStringLiteral("Kelvara"), QStringLiteral("kelvara"));
    m_controller->loadView();
    m_controller->pluginManager().setupPlugin(std::make_unique<BridgeNotificationPlugin>(m_controller.get(), &client));
    m_controller->pluginManager().setupPlugin(std::make_unique<BridgeAssetPlugin>(m_controller.get()));
    ASSERT_TRUE(waitForLoad());

    evaluate(QStringLiteral("const post = (name, value) => webkit.messageHandlers.mxAppInterface.postMessage({name, value: JSON.stringify(value)});"
                            "post('showNotification', {message: 'no title'});"
                            "post('showNotification', {title: 'Exported', message: '3 documents'});"
                            "post('showNotification', {title: 'Title only', mode: 'x'}); 0"));
    // The message without a title must cause no call. If it did, it would come first and the
    // summary check on the first call would fail.
    ASSERT_TRUE(test::processEventsUntil([&] { return server.calls.size() == 2; }));
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Exported"));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("3 documents"));
    EXPECT_EQ(server.calls[1].summary, QStringLiteral("Title only"));
    EXPECT_EQ(server.calls[1].body, QString());
}

TEST_F(WebBridgePage, TheTopStripMovesTheWindowOnlyWhereAllowed)
{
    m_controller->show();
    load();
    DropWebView *view = m_controller->webView();
    // The web view hands its input to this inner widget, so the mouse events have to go there and
    // not to the view.
    QWidget *surface = view->focusProxy();
    ASSERT_TRUE(surface);
    struct Case
    {
        bool allowed;
        int y;
        bool moves;
    };
    // The height decides only where dragging is allowed: 40 lies within the strip, 60 below it,
    // and 40 again does nothing once the permission is off.
    const Case cases[] = {{true, 40, true}, {true, 60, false}, {false, 40, false}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.y);
        view->setAllowsWindowDragInTitlebar(row.allowed);
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(30, row.y));
        EXPECT_EQ(view->dragShouldMoveWindow(), row.moves);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(30, row.y));
        // Releasing the button must end the state, so no row inherits it from the one before.
        EXPECT_FALSE(view->dragShouldMoveWindow());
    }
}

TEST_F(WebBridgePage, OutsideALibraryWindowFilesAreShownCopyableButNeverDropped)
{
    m_controller->show();
    load();
    DropWebView *view = m_controller->webView();
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(m_folder + QStringLiteral("/index.html"))});
    const QPoint point(50, 50);
    // The source offers copy and move, and the view has to settle on copy.
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &dragged, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &drop);
    EXPECT_FALSE(drop.isAccepted());
    // Had the page opened the dropped file, its path would be the full local one ending in
    // /web/index.html, not /index.html alone.
    EXPECT_EQ(m_controller->page()->url().path(), QStringLiteral("/index.html")) << "the page did not open the file";
}

} // namespace
} // namespace kelvara
