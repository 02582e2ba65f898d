#pragma once

// What the suite's tests of web views share: the process prepared for the
// web engine, the page that notes the bridge's events, and scripts run in a
// page with their answers waited for.

#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "gui/web/WebBridgeSchemes.h"
#include "support/Waiting.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace kelvara::test {

// The test machines have no GPU; the process is prepared for the web engine
// and the bridge's schemes are made known before the application object, as
// the program does.
inline const bool kWebEnginePrepared = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    WebEngineStartup::prepareProcess();
    WebBridgeSchemes::registerSchemes();
    return true;
}();

// A page that notes every event it receives in window.__kelvaraTest.events
// and says "ready" when it has loaded.
inline constexpr char kEventNotingPage[] = R"(<!doctype html><html><body><p>test page</p><script>
window.__kelvaraTest = { events: [] };
window.mxAppInterface = function (name, value) { window.__kelvaraTest.events.push([name, value]); };
webkit.messageHandlers.mxAppInterface.postMessage({ name: 'ready', value: JSON.stringify({ version: 1, app: 'test' }) });
</script></body></html>)";

// The value of a script's expression in `page` (JSON-like values only).
inline QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    bool done = false;
    QVariant result;
    page.runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
    return result;
}

// What the promise `expression` settles with in `page`, as text: its value,
// or "error:<name>:<message>:<code>" when it is rejected.
inline QString settle(QWebEnginePage &page, const QString &expression)
{
    evaluate(page, QStringLiteral("window.__settled = undefined; (async () => { try { return await (%1); } catch (e) { "
                                  "return 'error:' + e.name + ':' + e.message + ':' + e.code; } })().then(v => "
                                  "{ window.__settled = String(v); }); 0")
                       .arg(expression));
    QVariant value;
    EXPECT_TRUE(processEventsUntil([&] {
        value = evaluate(page, QStringLiteral("window.__settled === undefined ? null : window.__settled"));
        return value.typeId() == QMetaType::QString;
    }));
    return value.toString();
}

} // namespace kelvara::test
