/*
 * Table-driven tests for reading a web folder's files through app-http addresses, for naming
 * content types, and for deciding which pages get the bridge and which links leave the
 * application. The first test lays out a temporary tree with a secret beside the served folder,
 * then reads through one AppHttpFiles object. The others need no disk and ask static functions, or
 * a policy built anew for each row, so rows don't depend on each other.
 */
#include "core/webbridge/AppHttpFiles.h"

#include "core/webbridge/BridgeOriginPolicy.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AppHttpFiles, ServesOnlyTheFilesOfItsFolder)
{
    QTemporaryDir root;
    const QString web = root.path() + QStringLiteral("/web");
    test::writeFile(web + QStringLiteral("/index.html"), "<html></html>");
    test::writeFile(web + QStringLiteral("/js/app.js"), "1");
    test::writeFile(web + QStringLiteral("/LICENSE"), "text");
    test::writeFile(root.path() + QStringLiteral("/secret.txt"), "secret");
    // The link's name lies inside the served folder but its target lies outside, so comparing the
    // requested path alone would let it through. The link.txt row expects it to be refused.
    QFile::link(root.path() + QStringLiteral("/secret.txt"), web + QStringLiteral("/link.txt"));
    const AppHttpFiles files(web);

    struct Case
    {
        QString url;
        QByteArray data; // empty: refused
        // Empty means the read must succeed, and only then is data compared.
        std::optional<AppHttpFiles::Failure> failure;
    };
    const QString secretPath = root.path() + QStringLiteral("/secret.txt");
    // Host, port and query play no part in finding a file: elsewhere:1/js/app.js?v=1 still reads
    // js/app.js. Plain, %2e and %2f spellings all climb to secret.txt beside the folder, and each
    // gets the same notFound as a missing file. The bare "/" names the folder itself, which exists
    // but can't be read as a file, hence unreadable.
    const Case cases[] = {
        {QStringLiteral("app-http://localhost:8080/index.html"), "<html></html>", {}},
        {QStringLiteral("app-http://elsewhere:1/js/app.js?v=1"), "1", {}},
        {QStringLiteral("app-http://localhost:8080/LICENSE"), "text", {}},
        {QStringLiteral("app-http://localhost:8080/"), {}, AppHttpFiles::Failure::unreadable},
        {QStringLiteral("app-http://localhost:8080/missing.html"), {}, AppHttpFiles::Failure::notFound},
        {QStringLiteral("app-http://localhost:8080/../secret.txt"), {}, AppHttpFiles::Failure::notFound},
        {QStringLiteral("app-http://localhost:8080/js/%2e%2e/%2E%2E/secret.txt"), {}, AppHttpFiles::Failure::notFound},
        {QStringLiteral("app-http://localhost:8080/js%2f..%2f..%2fsecret.txt"), {}, AppHttpFiles::Failure::notFound},
        {QStringLiteral("app-http://localhost:8080/") + secretPath, {}, AppHttpFiles::Failure::notFound},
        {QStringLiteral("app-http://localhost:8080/link.txt"), {}, AppHttpFiles::Failure::notFound},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.url.toStdString());
        const auto result = files.read(QUrl(row.url));
        if (!row.failure) {
            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            EXPECT_EQ(result.value().data, row.data);
            // The bytes held are the file's, not room for the largest file.
            EXPECT_LT(result.value().data.capacity(), 64 * 1024);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().code, int(*row.failure));
            EXPECT_EQ(result.error().domain, QStringLiteral("WebContentError"));
        }
    }
}

TEST(AppHttpFiles, ContentTypesFallBackToTheWebsOwnTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {"index.html", "text/html"}, {"a.CSS", "text/css"},    {"a.png", "image/png"},
        {"a.svg", "image/svg+xml"},  {"a.json", "application/json"}, {"LICENSE", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AppHttpFiles::mimeType(QString::fromLatin1(name)), QString::fromLatin1(type));
    }
    // Only the ending is compared, so both text/javascript and application/javascript pass.
    EXPECT_TRUE(AppHttpFiles::mimeType(QStringLiteral("app.js")).endsWith(QStringLiteral("javascript")));
}

TEST(BridgeOriginPolicy, OnlyTheApplicationsPagesGetTheBridge)
{
    struct Case
    {
        const char *url;
        bool withLocalhost;
        bool allowed;
    };
    // An app-http page gets the bridge even with the flag off. With it on, an http page must match
    // scheme, host and port 8080 exactly: an address without a port fails, and so does one with a
    // user name although its host and port fit.
    const Case cases[] = {
        {"app-http://localhost:8080/index.html", false, true},
        {"http://localhost:8080/index.html", false, false},
        {"http://localhost:8080/index.html", true, true},
        {"http://localhost:8081/index.html", true, false},
        {"http://localhost/index.html", true, false},
        {"https://localhost:8080/index.html", true, false},
        {"http://evil.test:8080/index.html", true, false},
        {"http://user@localhost:8080/", true, false},
        {"file:///tmp/index.html", true, false},
        {"app-rest://localhost/env", true, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(BridgeOriginPolicy(row.withLocalhost).allowsBridge(QUrl(QString::fromLatin1(row.url))), row.allowed);
    }
}

TEST(BridgeOriginPolicy, LinksToOtherWebSitesOpenOutside)
{
    using Navigation = BridgeOriginPolicy::Navigation;
    const QUrl start = BridgeOriginPolicy::appStartUrl();
    // Localhost may be opened on a port such as 9999, which is looser than the bridge rule above:
    // being allowed to load a page doesn't give it the bridge. Only http and https addresses of
    // other hosts go outside, and the scheme's case doesn't matter.
    const std::pair<const char *, Navigation> cases[] = {
        {"app-http://localhost:8080/other.html", Navigation::allow},
        {"http://localhost:9999/x", Navigation::allow},
        {"https://example.test/", Navigation::openOutside},
        {"HTTP://example.test/", Navigation::openOutside},
        {"mailto:someone@example.test", Navigation::allow},
        {"about:blank", Navigation::allow},
    };
    for (const auto &[url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(BridgeOriginPolicy::navigation(QUrl(QString::fromLatin1(url)), start), expected);
    }
}

} // namespace
} // namespace kelvara
