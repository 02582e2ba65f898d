// The libraries' local web servers over real sockets, on an encrypted
// library: the files go out as plain bytes.
#include "support/library/LibraryWithModules.h"
#include "McpLibrary.h"

#include "../library/LibraryOpeningSupport.h"
#include "core/documentrecord/DocumentJSONRecord.h"
#include "core/importer/ImportOperationFixture.h"
#include "core/mcp/MxWebServer.h"
#include "core/storage/AssetLoading.h"

#include <httplib.h>

#include <atomic>
#include <thread>

namespace kelvara::test {
namespace {

// Matches the harness's makeWebServer hook; both tests plug it in to get the real server.
std::unique_ptr<LibraryWebServer> webServer(Library &library)
{
    return std::make_unique<MxWebServer>(library);
}

// Opens an encrypted library with the real import module and web server. The hooks are set before
// openReady, which uses them while opening.
class WebServerTest : public ::testing::Test
{
protected:
    WebServerTest()
    {
        harness.services.makeImportModule = [](Library &opened) { return realImportModule(opened); };
        harness.services.makeWebServer = webServer;
        harness.services.unlockLibrary = [](Library &opening) {
            // A failed assertion returns from the lambda, so a wrong password leaves the pending
            // encryption in place and reading does not go on. On success the pending state is
            // cleared first and then the opening continues.
            ASSERT_TRUE(opening.storage()->tryUnlock(EncryptedPackage::password(), *opening.pendingEncryption()));
            opening.setPendingEncryption(std::nullopt);
            opening.continueWithFinishRead();
        };
        library = harness.openReady(encrypted.url());
    }
    ~WebServerTest() override
    {
        // The order matters: running imports still use the library, and what they post to this
        // thread is handled while it exists. Then the fixture gives up its own reference, and the
        // harness closes what it has opened.
        if (library && library->importQueue())
            library->importQueue()->waitUntilAllOperationsAreFinished();
        processPostedEvents();
        library.reset();
        harness.closeAll();
    }

    // The uid of a document imported from `file`.
    QString import(const QByteArray &bytes, const QString &name)
    {
        // The import answers through a callback, so events are processed until the optional is
        // filled. A failed import gives an empty uid after the failed expectation.
        std::optional<Result<ReceiptImportResultDTO>> answer;
        KelvaraActionServices::importReceipt(ImportFile{std::nullopt, bytes, name}, std::nullopt,
                                             [&answer](const auto &result) { answer = result; });
        EXPECT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(answer && answer->ok() && answer->value().uid);
        return answer && answer->ok() ? answer->value().uid.value_or(QString()) : QString();
    }

    // Sends the request from a second thread while this one processes events, so that a server
    // which needs the main thread for its answer can get it. When no connection comes about, the
    // Result tests as false.
    httplib::Result get(qint64 port, const std::string &path, httplib::Headers headers = {},
                        const char *method = "GET")
    {
        std::atomic<bool> done{false};
        std::optional<httplib::Result> answer;
        std::thread client([&] {
            httplib::Client http("127.0.0.1", int(port));
            httplib::Request request;
            request.method = method;
            request.path = path;
            request.headers = headers;
            answer.emplace(http.send(request));
            done = true;
        });
        EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
        client.join();
        return std::move(*answer);
    }

    // Declared first and so destroyed last: the package's files outlive the harness and the
    // library that use them.
    EncryptedPackage encrypted;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
};

TEST_F(WebServerTest, AssetsGoOutPlainWithTheirTypeAndEveryRefusalIsAnEmptyNotFound)
{
    ASSERT_TRUE(library);
    const QByteArray png = imageBytes("PNG", 70);
    const QString uid = import(png, QStringLiteral("photo.png"));
    ASSERT_FALSE(uid.isEmpty());
    DocumentSchema *document = DocumentSchema::mxGetRecord(library->moc().get(), uid);
    ASSERT_TRUE(document);
    const QByteArray current = mxAssetData(*document).value_or(QByteArray());
    // Makes the table meaningful: the current file is a PDF and the original a PNG, so a server
    // that mixed them up would fail on the body as well as on the type.
    ASSERT_TRUE(current.startsWith("%PDF-"));
    // A saved document without any file, to tell "no file" from "no such document"; both must look
    // the same from outside.
    DocumentSchema *empty = createDocument(library->moc().get());
    empty->setUid(QStringLiteral("EMPTY"));
    ASSERT_TRUE(mxSaveAndHandleError(*library->moc()));

    const qint64 port = modulesOf(*library)->webServerPort();
    ASSERT_GT(port, 0);
    const std::string asset = "/asset/" + uid.toStdString();
    const struct {
        const char *name;
        std::string path;
        httplib::Headers headers;
        const char *method;
        int status;
        QByteArray body;
        // Empty for the refusals, where the type is not checked. For those the empty `body` is the
        // check that matters, as it shows that the answer gives no reason.
        std::string type;
    } cases[] = {
        {"the current file", asset, {}, "GET", 200, current, "application/pdf"},
        {"the original file", asset + "?original=true", {}, "GET", 200, png, "image/png"},
        {"original with any value", asset + "?original", {}, "POST", 200, png, "image/png"},
        {"an unknown uid", "/asset/nope", {}, "GET", 404, {}, ""},
        {"no file", "/asset/EMPTY", {}, "GET", 404, {}, ""},
        {"no original, no fallback", "/asset/EMPTY?original=1", {}, "GET", 404, {}, ""},
        {"a name that is not this machine", asset, {{"Host", "evil.example"}}, "GET", 404, {}, ""},
        {"another path", "/assets/" + uid.toStdString(), {}, "GET", 404, {}, ""},
        {"a deeper path", asset + "/x", {}, "GET", 404, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result answer = get(port, c.path, c.headers, c.method);
        // Asserts that an answer arrived at all before it is dereferenced; a 404 passes here and
        // is judged by its status.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(QByteArray::fromStdString(answer->body), c.body);
        if (!c.type.empty()) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
        }
    }

    // The welcome page shows the request, escaped.
    const httplib::Result welcome = get(port, "/", {{"X-Probe", "<script>alert(1)</script> -->"}});
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->status, 200);
    EXPECT_NE(welcome->body.find("Welcome to Kelvara web server.<br><br>Learn more at "), std::string::npos);
    EXPECT_EQ(welcome->body.find("<script>"), std::string::npos);
    EXPECT_NE(welcome->body.find("&lt;script&gt;"), std::string::npos);
    // The two searches agree only if the page holds at most one "-->". The one sent in the header
    // would be a further one if it were echoed unescaped, and could end an HTML comment early.
    EXPECT_EQ(welcome->body.find("-->"), welcome->body.rfind("-->"));

    // The document record links to this server, and the link gives the file.
    const QVariantMap record = toJSONObject(*document);
    // Takes the link to the original, which is why the bytes are compared with the PNG at the end
    // and not with the current PDF.
    const QUrl link(record.value(QStringLiteral("assetOriginal")).toMap().value(QStringLiteral("url")).toString());
    EXPECT_EQ(link.host(), QStringLiteral("localhost"));
    EXPECT_EQ(link.port(), port);
    // Connects to the loopback address but names the link's host in the header, as a browser
    // following the link would; a foreign name there is refused in the table above.
    const httplib::Result linked =
        get(port, QString(link.path() + u'?' + link.query()).toStdString(), {{"Host", "localhost"}});
    ASSERT_TRUE(linked);
    EXPECT_EQ(QByteArray::fromStdString(linked->body), png);
}

TEST_F(WebServerTest, EachLibraryServesOnlyItsOwnDocumentsOnItsOwnPort)
{
    ASSERT_TRUE(library);
    // Imported before the second library is opened, because the import names no library.
    const QString first = import(pdfBytes(10), QStringLiteral("a.pdf"));
    const qint64 firstPort = modulesOf(*library)->webServerPort();

    Package plain;
    OpeningHarness other;
    other.services.makeImportModule = [](Library &opened) { return realImportModule(opened); };
    other.services.makeWebServer = webServer;
    std::shared_ptr<Library> second = other.openReady(plain.url());
    ASSERT_TRUE(second);
    // Lands in the library opened last, which the requests below confirm: the second port serves
    // it and the first does not.
    const QString secondUid = import(pdfBytes(20), QStringLiteral("b.pdf"));
    const qint64 secondPort = modulesOf(*second)->webServerPort();
    ASSERT_GT(secondPort, 0);
    EXPECT_NE(firstPort, secondPort);

    EXPECT_EQ(get(firstPort, "/asset/" + first.toStdString())->status, 200);
    // Both documents exist, so a 404 here comes from asking the wrong library and not from a wrong
    // uid.
    EXPECT_EQ(get(firstPort, "/asset/" + secondUid.toStdString())->status, 404);
    EXPECT_EQ(get(secondPort, "/asset/" + secondUid.toStdString())->status, 200);
    EXPECT_EQ(get(secondPort, "/asset/" + first.toStdString())->status, 404);

    // Closed with its library: nothing listens any more.
    if (second->importQueue())
        second->importQueue()->waitUntilAllOperationsAreFinished();
    second.reset();
    other.closeAll();
    // False means that no connection came about. A server still running would give a Result that
    // tests as true, even for a 404.
    EXPECT_FALSE(get(secondPort, "/"));
}

} // namespace
} // namespace kelvara::test
