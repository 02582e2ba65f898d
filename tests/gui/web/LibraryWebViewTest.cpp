/*
 * Drives the library's web view controllers with live pages and checks what passes between page
 * and program: bridge events, fetches to app-rest routes, posted messages and notifications. The
 * fixture writes a small page that notes the events it receives, points the controllers at it and
 * replaces the debounce clock with timers moved by hand. Tests mostly show a controller, wait for
 * page and bridge, act through NotificationCenter or a script, and read the outcome back from the
 * page. Since the page answers asynchronously, results are awaited by processing events until a
 * condition holds.
 */
#include "gui/web/VueBaseViewController.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/DeviceIdentity.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/web/BridgePage.h"
#include "gui/web/LibraryPlugins.h"
#include "gui/web/MVHistoryWebViewController.h"
#include "gui/web/MVDashboardVueWeb.h"
#include "gui/web/VueAppWindowController.h"
#include "gui/web/DropWebView.h"
#include "core/library/Library.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/ManualTimers.h"
#include "support/Waiting.h"
#include "WebPageTesting.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The web content root and XDG_DATA_HOME are process-wide, so the constructor changes them for one
// test and the destructor clears the root and writes the saved variable back. A test that needs a
// subclass puts it into m_controller, which then owns it; the raw pointer kept beside it is valid
// until the next reset.
class LibraryWebView : public ::testing::Test
{
protected:
    LibraryWebView()
    {
        // The page exists before the root names its folder, and both are in place before the
        // controller is made. The data folder is redirected at this point too, so that what the
        // controller stores under XDG_DATA_HOME lands in a temporary folder.
        test::writeFile(m_root.filePath(u"index.html"_s), test::kEventNotingPage);
        VueBaseViewController::setWebContentRoot(m_root.path());
        m_savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_support.path().toUtf8());
        m_controller = std::make_unique<VueBaseViewController>();
        // Debounced actions go to m_timers and run when a test advances them far enough, so a
        // burst has the same timing on a slow machine. The scheduler belongs to this one object: a
        // controller put in its place later does not have it.
        m_controller->setDebounceScheduler([this](std::chrono::milliseconds delay, MxDebouncer::Action action) {
            m_timers.runAfter(delay.count(), std::move(action));
        });
        m_controller->resize(400, 300);
    }
    ~LibraryWebView() override
    {
        // The controller is destroyed while its root and environment still hold, and while the
        // timers its scheduler refers to still exist.
        m_controller.reset();
        VueBaseViewController::setWebContentRoot(QString());
        qputenv("XDG_DATA_HOME", m_savedData);
    }

    // Waits first for the load and then for the bridge, since events can be checked once both are
    // up. ASSERT_* returns from this function alone, which is why it is void; the calling test
    // goes on after a failure here.
    void showAndLoad()
    {
        m_controller->show();
        ASSERT_TRUE(m_controller->page());
        QSignalSpy loaded(m_controller->page(), &QWebEnginePage::loadFinished);
        ASSERT_TRUE(test::processEventsUntil([&] { return !loaded.isEmpty(); }));
        ASSERT_TRUE(test::processEventsUntil([&] { return m_controller->bridge()->bridgeReady(); }));
    }

    QVariant evaluate(const QString &script) { return test::evaluate(*m_controller->page(), script); }
    // What the page's promise settles with, as text (test::settle()).
    QString settle(const QString &expression) { return test::settle(*m_controller->page(), expression); }

    // The names of the events the page received, in order.
    QStringList eventNames()
    {
        // The page keeps its events as [name, value] pairs, fetched as JSON text. Repeated events
        // stay in the list, so count() on the result tells how often one arrived.
        QStringList names;
        const QJsonArray events =
            QJsonDocument::fromJson(evaluate(u"JSON.stringify(window.__kelvaraTest.events)"_s).toString().toUtf8()).array();
        for (const QJsonValue &event : events)
            names.append(event.toArray().at(0).toString());
        return names;
    }

    // Searches from the end, so the newest event of that name wins. A name that has not arrived
    // and a value that is no object both give an empty object; eventNames() tells them apart.
    QJsonObject lastEventValue(const QString &name)
    {
        const QJsonArray events =
            QJsonDocument::fromJson(evaluate(u"JSON.stringify(window.__kelvaraTest.events)"_s).toString().toUtf8()).array();
        for (qsizetype i = events.size() - 1; i >= 0; --i) {
            if (events.at(i).toArray().at(0).toString() == name)
                return events.at(i).toArray().at(1).toObject();
        }
        return {};
    }

    QTemporaryDir m_root;
    QTemporaryDir m_support;
    QByteArray m_savedData;
    test::ManualTimers m_timers;
    // Declared after m_timers because its scheduler uses them: members are destroyed in reverse
    // order.
    std::unique_ptr<VueBaseViewController> m_controller;
};

TEST_F(LibraryWebView, ThePageHearsReadyOnEveryShowTheEnvironmentAndOneUpdateAfterABurstOfSaves)
{
    showAndLoad();
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().contains(u"ready"_s); }));
    EXPECT_EQ(lastEventValue(u"ready"_s).value(u"deviceId"_s).toString(), currentDeviceId());
    EXPECT_EQ(lastEventValue(u"ready"_s).value(u"osVersion"_s).toString(), u"1"_s);
    EXPECT_TRUE(eventNames().contains(u"updateEnv"_s));
    EXPECT_EQ(lastEventValue(u"updateEnv"_s).keys().size(), 14);

    // The list in the page runs on across hide and show, so the second ready brings the count to
    // 2.
    m_controller->hide();
    m_controller->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().count(u"ready"_s) == 2; }));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The posts at 0, 30 and 60 ms name a, b and again a; the one at 90 ms carries a plain string
    // instead of a list. The set then holds a and b: the repeated a is kept once and c is not
    // taken up. Another 100 ms lets the debounce run out, and the page gets a single
    // updatesAvailable.
    for (const QStringList &uids : {QStringList{u"a"_s}, QStringList{u"b"_s}, QStringList{u"a"_s}}) {
        center.post(QString(mx_didUpdateRecords), nullptr, {{u"object"_s, uids}});
        m_timers.advance(30);
    }
    center.post(QString(mx_didUpdateRecords), nullptr, {{u"object"_s, u"c"_s}});
    EXPECT_EQ(m_controller->changedRecords()->peek(), (QStringList{u"a"_s, u"b"_s}));
    m_timers.advance(100);
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().contains(u"updatesAvailable"_s); }));
    EXPECT_EQ(eventNames().count(u"updatesAvailable"_s), 1);
    // Without a library there is nothing to list, but the set is drained.
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/updates').then(r => r.text())"_s), u"[]"_s);
}

TEST_F(LibraryWebView, TheWorkspaceStoreIsWrittenAndReadBackByThePage)
{
    showAndLoad();
    // Write and read use the same query, because its parts together name the stored entry.
    const QString query = u"?wid=w1&strand=transactions&cid=c1&idx=3"_s;
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/ws/write%1', {method: 'POST', body: 'line'}).then(r => r.status)"_s.arg(query)),
              u"200"_s);
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/ws/read%1').then(r => r.text())"_s.arg(query)), u"line"_s);
    // Nothing was written for w2. This 404 arrives as an ordinary response whose status the page
    // can read, whereas the request without an image below rejects the promise, which settle()
    // reports as text beginning with "error:".
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/ws/info?wid=w2').then(r => r.status)"_s), u"404"_s);
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/ocr', {method: 'POST'})"_s), u"error:TypeError:missing image body:400"_s);
}

TEST_F(LibraryWebView, ThePageImportsOnlyWebAddressesAndFilesTheUserChose)
{
    m_controller->show();
    showAndLoad();
    const QString chosen = m_support.filePath(u"my invoice.pdf"_s);
    const QString other = m_support.filePath(u"private.txt"_s);
    // Both files exist before the first import, so the 404 comes from the missing choice and not
    // from a missing file.
    test::writeFile(chosen, "%PDF-1.4 chosen");
    test::writeFile(other, "secret");
    const auto importOf = [&](const QString &path) {
        return settle(u"fetch('app-rest://localhost/import?url=' + encodeURIComponent('%1')).then(r => r.text())"_s.arg(
            QUrl::fromLocalFile(path).toString()));
    };
    EXPECT_EQ(importOf(chosen), u"error:TypeError:Fail:404"_s) << "not chosen yet";

    // The script parks its result in window.__file and ends in 0 instead of handing back the
    // promise: the fetch cannot settle until the test itself has completed the dialog.
    evaluate(u"window.__file = undefined; fetch('app-rest://localhost/file?accept=application/pdf, image/png').then(async r => "
             "{ window.__file = [r.headers.get('x-app-filename'), await r.text()]; }, e => { window.__file = ['error', e.message]; }); 0"_s);
    PluginFiles *files = nullptr;
    for (const auto &plugin : m_controller->pluginManager().plugins()) {
        if (auto *candidate = dynamic_cast<PluginFiles *>(plugin.get()))
            files = candidate;
    }
    ASSERT_TRUE(files);
    ASSERT_TRUE(test::processEventsUntil([&] { return files->openDialog() != nullptr; }));
    EXPECT_EQ(files->openDialog()->mimeTypeFilters(), QStringList{u"application/pdf"_s})
        << "a piece with a blank is no type";
    files->openDialog()->setDirectory(m_support.path());
    // fileNameEdit is the object name inside Qt's own widget dialog; a native dialog has no such
    // child. Typing the name stands in for a click in the file list, and selectedFiles() is then
    // awaited until it gives the full path.
    auto *fileName = files->openDialog()->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(fileName);
    fileName->setText(u"my invoice.pdf"_s);
    ASSERT_TRUE(test::processEventsUntil([&] { return files->openDialog()->selectedFiles() == QStringList{chosen}; }))
        << files->openDialog()->selectedFiles().join(u", "_s).toStdString();
    // QFileDialog declares done() as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(files->openDialog(), "done", Q_ARG(int, QDialog::Accepted));
    QVariant picked;
    ASSERT_TRUE(test::processEventsUntil([&] {
        // Until the fetch settles the script gives null, which does not arrive as a QString; the
        // type is therefore the sign that a result is there, be it the file or an error.
        picked = evaluate(u"window.__file === undefined ? null : JSON.stringify(window.__file)"_s);
        return picked.typeId() == QMetaType::QString;
    }));
    EXPECT_EQ(picked.toString(), u"[\"my invoice.pdf\",\"%PDF-1.4 chosen\"]"_s);

    // Choosing a file opens that file to imports, not its folder: private.txt lies beside it and
    // is still answered with 404.
    EXPECT_EQ(importOf(chosen), u"%PDF-1.4 chosen"_s);
    EXPECT_EQ(importOf(other), u"error:TypeError:Fail:404"_s);
}

TEST_F(LibraryWebView, TheStartAddressAndAMissingFolder)
{
    EXPECT_EQ(m_controller->startURL(), QUrl(u"app-http://localhost:8080/index.html"_s));
    // The function is consulted when the address is asked for, so the same controller now gives
    // http in place of app-http, with host, port and path unchanged.
    m_controller->setUseLocalhost([] { return true; });
    EXPECT_EQ(m_controller->startURL(), QUrl(u"http://localhost:8080/index.html"_s));

    // The recorder has to exist before loadView(), which writes the message. The changed root
    // needs no restoring here, as the fixture's destructor clears it.
    test::LogRecorder recorder;
    VueBaseViewController::setWebContentRoot(m_root.filePath(u"missing"_s));
    VueBaseViewController missing(u"WebContent"_s);
    missing.loadView();
    EXPECT_TRUE(recorder.messages().contains(u"WebContent not found"_s));
}

TEST_F(LibraryWebView, CleanUpActsOnce)
{
    showAndLoad();
    test::LogRecorder recorder;
    // The second call must find the work done and leave no second log line. After the first,
    // bridge() is null, so helpers that go through the bridge can no longer be used.
    m_controller->performCleanup();
    m_controller->performCleanup();
    EXPECT_EQ(recorder.messages().count(u"#web performCleanup complete"_s), 1);
    EXPECT_EQ(m_controller->bridge(), nullptr);
    EXPECT_TRUE(m_controller->pluginManager().plugins().empty());
    NotificationCenter::defaultCenter().post(QString(mx_didUpdateRecords), nullptr, {{u"object"_s, QStringList{u"a"_s}}});
    EXPECT_TRUE(m_controller->changedRecords()->peek().isEmpty()) << "no longer observing";
}


TEST_F(LibraryWebView, TheHistoryIsToldItsDocumentOnEveryReadyAndOpensWhatThePageLinks)
{
    auto *history = new MVHistoryWebViewController;
    // Replacing the controller also drops the scheduler set in the fixture's constructor; this
    // test does not advance m_timers.
    m_controller.reset(history);
    m_controller->resize(400, 300);
    QStringList opened;
    QStringList alerts;
    // The first function opens an address and reports success, the second shows an alert.
    // Returning false for "broken:" plays a system that cannot open the link.
    history->setOpeners({[&](const QString &url) {
                             opened.append(url);
                             return !url.startsWith(u"broken:"_s);
                         },
                         [&](const QString &message, const QString &informative) {
                             alerts.append(message + u" | "_s + informative);
                         }});
    EXPECT_EQ(history->startURL(), QUrl(u"app-http://localhost:8080/index.html#/history"_s));
    showAndLoad();
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().contains(u"ready"_s); }));
    EXPECT_FALSE(eventNames().contains(u"updateHistory"_s)) << "no document chosen yet";

    history->setCurrentDocument(u"doc-1"_s);
    history->emitCurrentHistory();
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().contains(u"updateHistory"_s); }));
    EXPECT_EQ(lastEventValue(u"updateHistory"_s).value(u"id"_s).toString(), u"doc-1"_s);
    // The page posts ready itself here, without being hidden and shown. The first updateHistory
    // came from emitCurrentHistory(), the second is the reply to this ready.
    evaluate(u"webkit.messageHandlers.mxAppInterface.postMessage({name: 'ready', value: JSON.stringify({version: 1, app: 'test'})})"_s);
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().count(u"updateHistory"_s) == 2; }));
    EXPECT_EQ(settle(u"fetch('app-rest://localhost/history').catch(e => e.message)"_s), u"Missing uid parameter"_s);

    const QString missing = QDir::homePath() + u"/gone/old invoice.pdf"_s;
    const QString post = u"webkit.messageHandlers.mxAppInterface.postMessage({name: 'openUrl', value: JSON.stringify({url: '%1'})})"_s;
    evaluate(post.arg(QUrl::fromLocalFile(missing).toString()));
    evaluate(post.arg(u"https://example.org/a"_s));
    evaluate(post.arg(u"broken:x"_s));
    // Three links lead to two alerts. The missing file is reported without asking the opener, the
    // web address opens quietly, and the broken one is tried and then reported. The home folder is
    // shortened to the character U+02DC in the first alert.
    ASSERT_TRUE(test::processEventsUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts[0], u"The file no longer exists. | "_s + QChar(0x02DC) + u"/gone/old invoice.pdf"_s);
    EXPECT_EQ(alerts[1], u"The link could not be opened. | broken:x"_s);
    EXPECT_EQ(opened, (QStringList{u"https://example.org/a"_s, u"broken:x"_s})) << "a missing file is not opened";
}


TEST_F(LibraryWebView, TheDashboardHearsTheSelectionOnceAfterABurstAndNotWhileHidden)
{
    auto *dashboard = new MVDashboardVueWeb;
    m_controller.reset(dashboard);
    m_controller->resize(400, 300);
    // The selection has a scheduler of its own, apart from the one for changed records.
    dashboard->setSelectionScheduler([this](std::chrono::milliseconds delay, MxDebouncer::Action action) {
        m_timers.runAfter(delay.count(), std::move(action));
    });
    QStringList items{u"d1"_s, u"d2"_s, u"d3"_s};
    // The source captures items by reference, so assigning to items below changes what the
    // dashboard reads next.
    dashboard->setListSource([&] { return MVDashboardVueWeb::ListState{items, false}; });
    EXPECT_EQ(dashboard->startURL(), QUrl(u"app-http://localhost:8080/index.html#/dashboard"_s));
    showAndLoad();
    m_timers.advance(100);
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().contains(u"dashboardSelectionChanged"_s); }));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    items = {u"d2"_s};
    // Five notices 10 ms apart and then 100 ms of quiet add one event to the one sent on
    // appearance, so the count is 2.
    for (int i = 0; i < 5; ++i) {
        center.post(QString(mx_didUpdateDocumentsSelection));
        m_timers.advance(10);
    }
    m_timers.advance(100);
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().count(u"dashboardSelectionChanged"_s) == 2; }));
    const QJsonObject value = lastEventValue(u"dashboardSelectionChanged"_s);
    EXPECT_EQ(value.value(u"items"_s).toArray(), QJsonArray{u"d2"_s});
    EXPECT_TRUE(value.value(u"itemsPrevious"_s).toArray().isEmpty());
    EXPECT_FALSE(value.contains(u"title"_s)) << "no library, no title";

    // The notice is posted while the view is still visible and its delay runs out after hide().
    // What is tested is thus a pending change, not one that arrives while hidden.
    center.post(QString(mx_didUpdateDocumentsSelection));
    m_controller->hide();
    m_timers.advance(1000);
    test::processPostedEvents();
    EXPECT_EQ(eventNames().count(u"dashboardSelectionChanged"_s), 2) << "nothing sent while hidden";
    m_controller->show();
    m_timers.advance(100);
    ASSERT_TRUE(test::processEventsUntil([&] { return eventNames().count(u"dashboardSelectionChanged"_s) == 3; }))
        << "the hidden change is dropped, the appearance sends one";

    QByteArray pdf;
    // The flag is kept apart from the data so that a callback with empty data ends the wait and
    // fails on the content instead of timing out.
    bool made = false;
    dashboard->makePDF([&](const QByteArray &data) {
        pdf = data;
        made = true;
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return made; }));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
}


TEST_F(LibraryWebView, TheWebAppWindowWaitsForTheFirstSyncRoundThenShowsTheWebApplication)
{
    const std::shared_ptr<Library> library = Library::create();
    // The window makes its own web view; from the fixture this test uses the content root and the
    // data folder.
    VueAppWindowController controller(library);
    controller.showWindow();
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->centralWidget(), controller.pleaseWait());
    EXPECT_TRUE(controller.pleaseWait()->isVisible());
    EXPECT_FALSE(controller.vueViewController());

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The view is checked straight after the post, so the window must switch within the
    // notification and not at a later turn of the event loop.
    center.post(QString(mx_didFinishStartupSync), library.get());
    VueViewController *first = controller.vueViewController();
    ASSERT_TRUE(first);
    EXPECT_FALSE(controller.pleaseWait()->isVisible());
    EXPECT_EQ(controller.window()->centralWidget(), first);
    EXPECT_EQ(first->library(), library);
    EXPECT_EQ(first->startURL(), QUrl(u"app-http://localhost:8080/index.html"_s));
    ASSERT_TRUE(first->webView());
    EXPECT_TRUE(first->webView()->allowsWindowDragInTitlebar());
    QSignalSpy loaded(first->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(test::processEventsUntil([&] { return !loaded.isEmpty(); }));

    // Another library's first round: a fresh web view of the same library.
    {
        // Deferred deletions run (as the program's event loop runs them).
        QEventLoop loop;
        // A zero timer ends the loop after a short turn, enough for objects released with
        // deleteLater() to go. If the waiting view were among them, the check below would fail.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(controller.pleaseWait()) << "the waiting view stays the window's";
    center.post(QString(mx_didFinishStartupSync), nullptr);
    ASSERT_TRUE(controller.vueViewController());
    // The old view may be gone by now, so its pointer is compared but not used.
    EXPECT_NE(controller.vueViewController(), first);

    // From here on the window drops its web view and ignores sync notices, even one from its own
    // library.
    controller.prepareClose();
    EXPECT_FALSE(controller.vueViewController());
    center.post(QString(mx_didFinishStartupSync), library.get());
    EXPECT_FALSE(controller.vueViewController()) << "nothing changes after the close began";
    controller.closeWindow();
}

} // namespace
} // namespace kelvara
