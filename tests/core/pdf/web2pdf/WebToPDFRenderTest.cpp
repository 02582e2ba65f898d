/*
 * Renders small HTML pages to PDF and checks the results by their text, page boxes, embedded
 * images and colours. Conversions run on a worker thread while the main thread processes events,
 * because the engines work there. Some tests go through mxWebToPDF::run, which picks an engine by
 * the Web2PDFEngine default and can fall back to the legacy one; others drive the modern engine
 * directly to see its own state. The fallback handler and the modern engine are set through static
 * calls and outlast a test, so the fixture installs the engine before each test and clears both
 * afterwards.
 */
#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "core/pdf/web2pdf/mxWebToPDFLegacy.h"
#include "core/pdf/web2pdf/mxWebToPDFModern.h"

#include "WebToPDFFixtures.h"
#include "core/foundation/logging/QtMessageRouting.h"
#include "core/pdf/PdfTextExtractor.h"
#include "support/ImportServer.h"
#include "support/LogRecorder.h"
#include "support/Mails.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// Chromium refuses to run as root with its sandbox, and the test machines
// have no GPU; set before the web engine starts (its first page).
const bool kChromiumFlagsSet = [] {
    // Runs while the globals are initialised, before main. Flags already in the environment are
    // kept as they are and nothing is added to them, so a caller who sets the variable has to
    // include these two where they are needed.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    return true;
}();
// The scheme of a page's resources, made known before the application
// object as the program does.
const bool kResourceSchemeRegistered = [] {
    mxWebToPDFModern::registerResourceScheme();
    return true;
}();

// A flat 40 × 40 picture as encoded bytes. One plain colour is enough for shows to tell on a
// rendered page whether this picture was drawn.
QByteArray pngBytes(QColor colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The process ids of Chromium's render processes started by this process:
// its web engine processes that a zygote forked (they keep the zygote's
// command line).
QList<pid_t> renderProcesses()
{
    // The name in /proc/<pid>/stat stands in parentheses and may itself hold spaces or
    // parentheses, so the fields are counted from the last ")". "812 (a) b) S 640 1" leaves "S 640
    // 1", whose second field, 640, is the parent. A process that has ended meanwhile gives 0.
    const auto parentOf = [](pid_t pid) -> pid_t {
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = status.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
    };
    // False for a process that ended after the listing, as its file no longer opens.
    const auto isWebEngineProcess = [](pid_t pid) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("QtWebEngineProcess");
    };
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber || !isWebEngineProcess(pid))
            continue;
        const pid_t parent = parentOf(pid);
        // Direct children of this process, the zygote among them, are left out; so are processes
        // whose parent is no web engine process.
        if (parent == ::getpid() || !isWebEngineProcess(parent))
            continue;
        // Only descendants of this process count, so that web engine processes of another program
        // are left alone by the test that kills them. With this process 100, a zygote 120 and its
        // child 140, the walk for 140 goes from 120 to 100 and adds 140. It ends at process 1, or
        // at the 0 that parentOf gives for a vanished one.
        for (pid_t ancestor = parent; ancestor > 1; ancestor = parentOf(ancestor)) {
            if (ancestor == ::getpid()) {
                found.append(pid);
                break;
            }
        }
    }
    return found;
}

// Whether the image shows a pixel near `colour`.
bool shows(const QImage &image, QColor colour)
{
    // Looks at every second pixel of every second row, a quarter of the picture, which is enough
    // for the flat areas searched here. Each channel may be off by up to 39, so (216, 39, 39)
    // still counts as red while (215, 0, 0) does not. An image without pixels shows nothing.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

class WebToPDFRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults live in a file of the temporary folder, so the engine and background
        // settings of one test do not reach the next. The options hold only a plain pointer to
        // them.
        defaults = std::make_unique<UserDefaults>(QDir(folder.path()).filePath(QStringLiteral("defaults.conf")));
        options.defaults = defaults.get();
        options.timeout = 5s;
        server.setReply(QStringLiteral("/image.png"), 200, pngBytes(Qt::red), "image/png");
        // A page that names this picture goes on loading until the time out, which the stalled and
        // the crash test rely on.
        server.hold(QStringLiteral("/stalled.png"));
        installModernWebToPDF();
    }
    void TearDown() override
    {
        // Handlers set by the tests capture local variables by reference, and those are gone once
        // the test body has returned. The handler must not outlive the test.
        mxWebToPDF::setFallbackHandler({});
        mxWebToPDF::setModernEngine({});
        // The pages the engines let go of are deleted on the main thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // For calls from the main thread: run goes to a worker, and the main thread's events are
    // processed until it returns.
    std::optional<QByteArray> run(const mxWebToPDFSource &source)
    {
        return test::onWorker([&] { return mxWebToPDF::run(source, options); });
    }

    QString imageTag(const QString &path) const { return QStringLiteral("<img src=\"%1\">").arg(server.url(path)); }

    // Keeps the first page as a PNG for looking at; no test depends on the file or on whether it
    // could be saved.
    static void writeRendering(const QByteArray &pdf, const QString &name)
    {
        const QString folder = test::testImagesFolder() + QStringLiteral("/web2pdf");
        QDir().mkpath(folder);
        test::firstPageImage(pdf).save(folder + u'/' + name + QStringLiteral(".png"));
    }

    // Declared first and so destroyed last: the defaults are gone before the folder with their
    // file is removed.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    mxWebToPDFOptions options;
    test::ImportServer server;
};

TEST_F(WebToPDFRenderTest, PrintsOnA4WithTheMargins)
{
    const QString html = QStringLiteral("<html><body style=\"margin:0\"><p style=\"margin:0; font-size:20px\">"
                                        "Marginal words</p></body></html>");
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        const std::optional<QByteArray> pdf = run(mxWebToPDFSource::string(html));
        ASSERT_TRUE(pdf && !pdf->isEmpty());
        writeRendering(*pdf, QStringLiteral("margins-") + QString::fromUtf8(engine));
        // Chromium keeps page sizes in its own units: A4 comes out within a
        // tenth of a point.
        const std::optional<QList<QRectF>> boxes = test::mediaBoxes(*pdf);
        ASSERT_TRUE(boxes && boxes->size() == 1);
        EXPECT_NEAR(boxes->first().width(), 595, 0.1);
        EXPECT_NEAR(boxes->first().height(), 842, 0.1);
        const PdfTextExtractor extractor(*pdf);
        const SmartFoundPage words = extractor.words(0, QRectF(0, 0, 595, 842));
        ASSERT_TRUE(words.items && !words.items->isEmpty());
        const SmartFoundItem &first = words.items->first();
        EXPECT_EQ(first.text, QStringLiteral("Marginal"));
        const QRectF box = first.box->rect().value();
        // 56.7 points are 2 cm and 28.35 are 1 cm. Body and paragraph set their own margins to 0,
        // so the distance comes from the page setup and not from the HTML.
        EXPECT_NEAR(box.left(), 56.7, 2.0);
        EXPECT_NEAR(box.top(), 28.35, 6.0);
    }
}

TEST_F(WebToPDFRenderTest, ServedImagesArePrintedFromEverySource)
{
    const QString body = QStringLiteral("<html><body><p>Served</p>%1</body></html>").arg(imageTag(QStringLiteral("/image.png")));
    server.setReply(QStringLiteral("/page.html"), 200, body.toUtf8(), "text/html");
    const struct
    {
        const char *name;
        mxWebToPDFSource source;
    } cases[] = {
        {"string", mxWebToPDFSource::string(body)},
        {"data", mxWebToPDFSource::data(body.toUtf8())},
        {"url", mxWebToPDFSource::url(QUrl(server.url(QStringLiteral("/page.html"))))},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Rendering directly on the modern engine leaves no room for a fallback that would hide
        // its failure. Each source gets a new engine, so the three flags checked below belong to
        // this one rendering.
        const auto engine = mxWebToPDFModern::create(options);
        const std::optional<QByteArray> pdf = test::onWorker([&] { return engine->render(row.source); });
        ASSERT_TRUE(pdf && !pdf->isEmpty());
        EXPECT_TRUE(shows(test::firstPageImage(*pdf), Qt::red));
        EXPECT_EQ(engine->failure(), std::nullopt);
        EXPECT_FALSE(engine->loadFailed());
        EXPECT_FALSE(engine->timedOut());
        writeRendering(*pdf, QStringLiteral("served-") + QString::fromUtf8(row.name));
    }
}

TEST_F(WebToPDFRenderTest, StalledImageIsPrintedAtTheTimeOutWithoutFallback)
{
    // Shorter than the 5 seconds of SetUp to keep the wait small; the warning below states it as
    // 1.5 seconds. Running out of time sets timedOut but is no failure: the part that has arrived
    // is printed.
    options.timeout = 1500ms;
    test::LogRecorder recorder;
    const auto engine = mxWebToPDFModern::create(options);
    const QString html = QStringLiteral("<p>Waiting</p>") + imageTag(QStringLiteral("/stalled.png"));
    const std::optional<QByteArray> pdf = test::onWorker([&] { return engine->render(mxWebToPDFSource::string(html)); });
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    EXPECT_TRUE(engine->timedOut());
    EXPECT_FALSE(engine->loadFailed());
    EXPECT_EQ(engine->failure(), std::nullopt);
    EXPECT_TRUE(recorder.messages(MxLogLevel_warning).contains(QStringLiteral("mxWebToPDFModern: Timeout reached after 1.5 seconds")));
}

TEST_F(WebToPDFRenderTest, FailedLoadIsPrintedAsItStands)
{
    // Listening without a port lets the system choose a free one. Closing the socket again leaves
    // an address on this machine where nobody answers, so the load fails quickly and without a
    // network. As with the time out, failure stays empty although loadFailed is set.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/gone.html").arg(closed.serverPort()));
    closed.close();
    const auto engine = mxWebToPDFModern::create(options);
    const std::optional<QByteArray> pdf = test::onWorker([&] { return engine->render(mxWebToPDFSource::url(address)); });
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    EXPECT_TRUE(engine->loadFailed());
    EXPECT_FALSE(engine->timedOut());
    EXPECT_EQ(engine->failure(), std::nullopt);
}

TEST_F(WebToPDFRenderTest, KilledRenderProcessFallsBackToTheLegacyEngineWithAReport)
{
    // The stalled picture keeps the page loading, and 8 seconds leave time to find and kill its
    // process before the time out would end the rendering normally.
    options.timeout = 8s;
    std::vector<mxWebToPDFFallbackReport> reports;
    std::mutex reportsLock;
    mxWebToPDF::setFallbackHandler([&](const mxWebToPDFFallbackReport &report) {
        std::lock_guard locker(reportsLock);
        reports.push_back(report);
    });
    test::LogRecorder recorder;
    const QString html = QStringLiteral("<p>Crashing</p>") + imageTag(QStringLiteral("/stalled.png"));
    std::optional<QByteArray> pdf;
    // Does by hand what onWorker does, because the condition polled while waiting also has to do
    // the killing. It is repeated until the conversion returns, as a render process may start only
    // after an earlier look.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        pdf = mxWebToPDF::run(mxWebToPDFSource::data(html.toUtf8()), options);
        done = true;
    });
    bool killed = false;
    test::processEventsUntil([&] {
        // Chromium keeps a spare render process beside the page's: end all.
        for (const pid_t pid : renderProcesses())
            killed = ::kill(pid, SIGKILL) == 0 || killed;
        return done.load();
    }, 60000);
    // The result and the reports are read without a lock from here on, which is sound only once
    // the worker has ended.
    worker.join();
    ASSERT_TRUE(killed);
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    // The text comes from the legacy engine: it renders the same HTML again after the modern one
    // has produced nothing.
    EXPECT_EQ(PdfTextExtractor(*pdf).text(0).trimmed(), QStringLiteral("Crashing"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, QStringLiteral("contentProcessCrashed"));
    EXPECT_EQ(reports[0].source, QStringLiteral("data"));
    EXPECT_TRUE(reports[0].legacySucceeded);
    EXPECT_EQ(reports[0].inputBytes, html.toUtf8().size());
    QStringList front;
    for (const QString &message : recorder.messages(MxLogLevel_warning)) {
        // The colon keeps out the messages of mxWebToPDFModern, whose name begins the same way.
        if (message.startsWith(QLatin1String("mxWebToPDF: ")))
            front.append(message);
    }
    // Compares wording, number and order. The retry is announced first; the summary follows when
    // the legacy engine is done, with its keys in alphabetical order and the size as a range, here
    // "<10k" for a page of well under a hundred characters plus an address.
    EXPECT_EQ(front, (QStringList{
                         QStringLiteral("mxWebToPDF: modern engine produced nothing (contentProcessCrashed), retrying with the legacy WebView"),
                         QStringLiteral("mxWebToPDF: fallback web2pdf.legacy=ok web2pdf.load_failed=no "
                                        "web2pdf.reason=contentProcessCrashed web2pdf.size=<10k web2pdf.source=data "
                                        "web2pdf.timed_out=no"),
                     }));
}

// What a page writes to its console is no message of the program: with
// the program's routing of Qt's messages in place, nothing of it reaches
// the log above debug level (errors there become crash reports).
TEST_F(WebToPDFRenderTest, ThePageConsoleIsNoErrorOfTheProgram)
{
    installQtMessageRouting();
    test::LogRecorder recorder;
    const QString html = QStringLiteral("<p>Console</p><script>console.error('Page error 4711');"
                                        "console.warn('Page warning 4711'); console.log('Page note 4711');</script>");
    const auto engine = mxWebToPDFModern::create(options);
    const std::optional<QByteArray> pdf = test::onWorker([&] { return engine->render(mxWebToPDFSource::string(html)); });
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    int seen = 0;
    for (const test::LogEntry &entry : recorder.entries()) {
        // The number marks what the page wrote; other messages recorded meanwhile may have any
        // level.
        if (!entry.message.contains(QStringLiteral("4711")))
            continue;
        ++seen;
        EXPECT_EQ(entry.level, MxLogLevel_debug) << entry.message.toStdString();
    }
    // Without this count the test would also pass if the console messages never reached the log,
    // since the loop would then check nothing.
    EXPECT_EQ(seen, 3);
}

// A page above the modern engine's limit, or with resources above theirs,
// is rendered by neither engine: the legacy one would lay it out on the
// main thread for as long as it takes.
TEST_F(WebToPDFRenderTest, NeitherEngineTakesHtmlAboveTheLimit)
{
    // The padding alone reaches the limit, and the markup around it adds 19 bytes. It is plain
    // ASCII, so the string has as many characters as its UTF-8 form has bytes. Inside an HTML
    // comment it would not show on the page.
    const QString large = QStringLiteral("<!--") + QString(WebToPDFSetup::kMaximumHTMLBytes, u'x')
                          + QStringLiteral("--><p>Large</p>");
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        for (const mxWebToPDFSource &source : {mxWebToPDFSource::data(large.toUtf8()), mxWebToPDFSource::string(large)}) {
            SCOPED_TRACE(source.caseName().toStdString());
            const std::optional<QByteArray> pdf = run(source);
            EXPECT_TRUE(!pdf || pdf->isEmpty());
        }
    }
    HTMLResources tooMany;
    // Neither resource is above the limit alone; together they exceed it by one byte, so the sum
    // has to be checked.
    tooMany.add(QByteArray(WebToPDFSetup::kMaximumResourceBytes, 'x'), QStringLiteral("image/png"));
    tooMany.add("x", QStringLiteral("image/png"));
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        const std::optional<QByteArray> pdf = run(mxWebToPDFSource::data("<p>Resources</p>", tooMany));
        EXPECT_TRUE(!pdf || pdf->isEmpty());
    }
    // With an address the size is known only once the page has been fetched, so this covers a
    // separate path, here for the legacy engine.
    server.setReply(QStringLiteral("/large.html"), 200, large.toUtf8(), "text/html");
    defaults->setValue(QStringLiteral("Web2PDFEngine"), QStringLiteral("legacy"));
    const std::optional<QByteArray> fetched = run(mxWebToPDFSource::url(QUrl(server.url(QStringLiteral("/large.html")))));
    EXPECT_TRUE(!fetched || fetched->isEmpty());
}

// A photo the page names twice comes from the source's resources, once,
// through either engine; an address the resources do not hold shows
// nothing.
TEST_F(WebToPDFRenderTest, ResourcesAreDrawnByEitherEngine)
{
    ASSERT_TRUE(mxWebToPDFModern::resourceSchemeRegistered());
    HTMLResources resources;
    const QByteArray photo = test::noisyPhotoPNG();
    ASSERT_GT(photo.size(), 3000000);
    const QString address = resources.add(photo, QStringLiteral("image/png"));
    // The page never uses the address returned for the blue picture. Blue on a page would mean
    // that ":3" or ":02" had been taken for one of the resources.
    resources.add(pngBytes(Qt::blue), QStringLiteral("image/png"));
    // As a mail is rendered: no scripts, nothing remote.
    options.allowScripts = false;
    options.allowRemoteContent = false;
    const QString html = QStringLiteral("<html><head><style>img { max-width: 100%; height: auto; }</style></head>"
                                        "<body><p>Photo</p><img src=\"%1\"><br><img src=\"%1\">"
                                        "<img src=\"%2:3\"><img src=\"%2:02\"></body></html>")
                             .arg(address, HTMLResources::scheme());
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        int reports = 0;
        // Set anew for each engine, since the handler refers to the counter of this pass. A count
        // of 0 shows that the legacy engine did not stand in for the modern one.
        mxWebToPDF::setFallbackHandler([&](const mxWebToPDFFallbackReport &) { ++reports; });
        const std::optional<QByteArray> pdf = run(mxWebToPDFSource::data(html.toUtf8(), resources));
        ASSERT_TRUE(pdf && !pdf->isEmpty());
        EXPECT_EQ(reports, 0);
        // The photo is one line of its own: printed from the second page on.
        const QList<QImage> pages = test::pageImages(*pdf);
        EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const QImage &page) {
            return shows(page, test::kNoisyPhotoTint);
        }));
        EXPECT_FALSE(std::any_of(pages.begin(), pages.end(), [](const QImage &page) { return shows(page, Qt::blue); }));
        const std::optional<QList<int>> widths = test::imageWidths(*pdf);
        ASSERT_TRUE(widths);
        // At least 600 pixels of width in the PDF show that the photo was embedded in detail and
        // not as a small preview.
        EXPECT_TRUE(std::any_of(widths->begin(), widths->end(), [](int width) { return width >= 600; }))
            << widths->size() << " images";
        writeRendering(*pdf, QStringLiteral("resources-") + QString::fromUtf8(engine));
    }
}

TEST_F(WebToPDFRenderTest, PinnedLegacyEngineWritesNoReport)
{
    defaults->setValue(QStringLiteral("Web2PDFEngine"), QStringLiteral("legacy"));
    int reports = 0;
    mxWebToPDF::setFallbackHandler([&](const mxWebToPDFFallbackReport &) { ++reports; });
    test::LogRecorder recorder;
    const std::optional<QByteArray> pdf = run(mxWebToPDFSource::string(QStringLiteral("<h1>Pinned</h1>")));
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    EXPECT_EQ(PdfTextExtractor(*pdf).text(0).trimmed(), QStringLiteral("Pinned"));
    EXPECT_EQ(reports, 0);
    // Choosing the legacy engine is a setting and not a failure, so it is noted at info level and
    // neither the handler nor a fallback warning may appear.
    EXPECT_TRUE(recorder.messages(MxLogLevel_info).contains(QStringLiteral("mxWebToPDF: legacy engine pinned via Web2PDFEngine")));
    for (const QString &message : recorder.messages(MxLogLevel_warning))
        EXPECT_FALSE(message.startsWith(QLatin1String("mxWebToPDF: fallback"))) << message.toStdString();
}

// Where the web engine is not loaded, the legacy engine renders at once: no
// fallback, no report.
TEST_F(WebToPDFRenderTest, WithoutAModernEngineTheLegacyEngineRenders)
{
    // Takes back what SetUp installed.
    mxWebToPDF::setModernEngine({});
    int reports = 0;
    mxWebToPDF::setFallbackHandler([&](const mxWebToPDFFallbackReport &) { ++reports; });
    const std::optional<QByteArray> pdf = run(mxWebToPDFSource::string(QStringLiteral("<h1>Legacy</h1>")));
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    EXPECT_EQ(PdfTextExtractor(*pdf).text(0).trimmed(), QStringLiteral("Legacy"));
    EXPECT_EQ(reports, 0);
}

TEST_F(WebToPDFRenderTest, HtmlFromOutsideReadsNoLocalFile)
{
    const QString home = QDir::homePath();
    // The picture has to exist and be readable; otherwise its absence from the pages would prove
    // nothing. The HTML names it as a file address, as an absolute path and by its bare name.
    QFile picture(home + QStringLiteral("/private.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(pngBytes(Qt::blue));
    picture.close();
    const QString html = QStringLiteral("<p>Files</p><img src=\"file://%1/private.png\"><img src=\"%1/private.png\">"
                                        "<img src=\"private.png\">")
                             .arg(home);
    const QString inlineImage = QStringLiteral("<img src=\"data:image/png;base64,%1\">")
                                    .arg(QString::fromLatin1(pngBytes(Qt::green).toBase64()));
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        for (const mxWebToPDFSource &source : {mxWebToPDFSource::data(html.toUtf8()), mxWebToPDFSource::string(html)}) {
            SCOPED_TRACE(source.caseName().toStdString());
            const std::optional<QByteArray> pdf = run(source);
            ASSERT_TRUE(pdf && !pdf->isEmpty());
            EXPECT_FALSE(shows(test::firstPageImage(*pdf), Qt::blue));
        }
        // The check sees images at all: an inline one is printed.
        const std::optional<QByteArray> withInline = run(mxWebToPDFSource::data((html + inlineImage).toUtf8()));
        ASSERT_TRUE(withInline && !withInline->isEmpty());
        const QImage page = test::firstPageImage(*withInline);
        EXPECT_TRUE(shows(page, Qt::green));
        EXPECT_FALSE(shows(page, Qt::blue));
        writeRendering(*withInline, QStringLiteral("no-local-file-") + QString::fromUtf8(engine));
    }
}

TEST_F(WebToPDFRenderTest, MailOptionsRunNoScriptAndLoadNothingRemote)
{
    options.allowScripts = false;
    options.allowRemoteContent = false;
    const QString html = QStringLiteral("<p id=\"t\">Mail body</p>%1"
                                        "<script>document.getElementById('t').textContent = 'Scripted';</script>")
                             .arg(imageTag(QStringLiteral("/image.png")));
    const auto engine = mxWebToPDFModern::create(options);
    const std::optional<QByteArray> pdf = test::onWorker([&] { return engine->render(mxWebToPDFSource::data(html.toUtf8())); });
    ASSERT_TRUE(pdf && !pdf->isEmpty());
    // A script that ran would have changed the text to "Scripted". The server does answer for the
    // red picture, so its absence means that it was not loaded.
    EXPECT_EQ(PdfTextExtractor(*pdf).text(0).trimmed(), QStringLiteral("Mail body"));
    EXPECT_FALSE(shows(test::firstPageImage(*pdf), Qt::red));
}

TEST_F(WebToPDFRenderTest, BackgroundsFollowEmailNoBackground)
{
    const QString html = QStringLiteral("<div style=\"background-color:#ff0000; height:200px\">Coloured</div>");
    for (const char *engine : {"modern", "legacy"}) {
        for (const bool noBackground : {false, true}) {
            SCOPED_TRACE(std::string(engine) + (noBackground ? " without backgrounds" : " with backgrounds"));
            defaults->setValue(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
            defaults->setValue(QStringLiteral("EmailNoBackground"), noBackground);
            const std::optional<QByteArray> pdf = run(mxWebToPDFSource::string(html));
            ASSERT_TRUE(pdf && !pdf->isEmpty());
            // The red area is a background and nothing else on the page is red, so it must appear
            // exactly when EmailNoBackground is off, with either engine.
            EXPECT_EQ(shows(test::firstPageImage(*pdf), Qt::red), !noBackground);
        }
    }
}

TEST_F(WebToPDFRenderTest, RunOnTheMainThreadIsRefused)
{
    test::LogRecorder recorder;
    // Called without the worker on purpose. The engines need the main thread's events, so a run
    // that blocked this thread would wait for work that cannot proceed; it gives up at once, with
    // this one warning.
    EXPECT_EQ(mxWebToPDF::run(mxWebToPDFSource::string(QStringLiteral("<p>x</p>")), options), std::nullopt);
    EXPECT_EQ(recorder.messages(MxLogLevel_warning),
              QStringList{QStringLiteral("mxWebToPDF: run must not be called on the main thread, nothing rendered")});
}

TEST_F(WebToPDFRenderTest, ConversionsLeaveNoRenderProcess)
{
    for (int i = 0; i < 10; ++i) {
        const std::optional<QByteArray> pdf = run(mxWebToPDFSource::string(QStringLiteral("<p>Run %1</p>").arg(i)));
        ASSERT_TRUE(pdf && !pdf->isEmpty());
    }
    // Render processes end some time after their page is let go, and that needs the main thread's
    // events, so the check polls while processing them instead of looking once.
    EXPECT_TRUE(test::processEventsUntil([] { return renderProcesses().isEmpty(); }))
        << renderProcesses().size() << " render processes left";
}

} // namespace
} // namespace kelvara
