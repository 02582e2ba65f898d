/*
 * Sends requests to the workspace router and checks status, headers and body, and what has changed
 * on disk. A request names a workspace id, a binding turns that id into a storage, and the route
 * then reads or writes through it. Without a library the binding leads to a store per workspace
 * id; with one it leads to an overlay that takes the writes while the package stays untouched.
 * Most tests go through Router::answer, which turns errors into replies; one calls Router::handle
 * to see the error itself.
 */
#include "core/storage/WorkspaceStorageRouter.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/storage/FileSystemWorkspaceStorage.h"
#include "core/storage/ICloudWorkspaceStorage.h"
#include "core/storage/PathComponent.h"

#include "support/storage/FakeUbiquityService.h"
#include "StorageTestSupport.h"
#include "support/Printers.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::PackageFolder;
using Router = WorkspaceStorageRouter;
using Header = std::pair<QByteArray, QByteArray>;

// The values are C strings and end at the first NUL, so a parameter containing one has to be built
// by hand, as a later test does. A repeated name keeps its last value.
QMap<QString, QString> query(std::initializer_list<std::pair<const char *, const char *>> items)
{
    QMap<QString, QString> map;
    for (const auto &[name, value] : items)
        map.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return map;
}

// Replies are compared as ordered lists, so the order here matters as much as the values. A null
// contentType leaves the header out, which is how 400 replies look; length is the body's size in
// bytes.
QList<Header> expectedHeaders(const char *contentType, qsizetype length)
{
    QList<Header> headers;
    if (contentType)
        headers.append(Header("Content-Type", contentType));
    headers.append(Header("Access-Control-Allow-Origin", "*"));
    headers.append(Header("Access-Control-Allow-Methods", "GET, POST, OPTIONS"));
    headers.append(Header("Access-Control-Allow-Headers", "Content-Type, x-app-filename, x-app-checksum"));
    headers.append(Header("Access-Control-Expose-Headers", "Content-Type, x-app-filename, x-app-checksum"));
    headers.append(Header("Content-Length", QByteArray::number(length)));
    headers.append(Header("Cache-Control", "nocache, max-age=0"));
    headers.append(Header("x-app-filename", ""));
    return headers;
}

// The apostrophe is a typographic one and not ASCII, which is why the tests decode the body as
// UTF-8 before comparing. Both placeholders are filled in one call, so a percent sign in the text
// is not taken for another placeholder.
QString routerErrorText(const char *caseName, const char *text)
{
    return QStringLiteral("The operation couldn’t be completed. (WorkspaceStorageRouter.RouterError.%1: %2)")
        .arg(QLatin1StringView(caseName), QString::fromUtf8(text));
}

// The web views' binding; `package` set stands for an open library.
class WorkspaceRouter : public ::testing::Test
{
protected:
    // Cleared before as well as after each test, because a run that was aborted leaves files
    // behind that would upset the checks for an untouched folder.
    void SetUp() override { QDir(mxAppSupportFolder().toLocalFile()).removeRecursively(); }
    void TearDown() override { QDir(mxAppSupportFolder().toLocalFile()).removeRecursively(); }

    // The binding reads `package` when the request is answered, so a test can set it at any time
    // before sending. Leaving out the body sends none at all, which is distinct from an empty one.
    WorkspaceHttpReply send(const char *method, const char *path, QMap<QString, QString> parameters,
                            std::optional<QByteArray> body = std::nullopt)
    {
        WorkspaceRequest request{QString::fromLatin1(method), QString::fromLatin1(path), std::move(parameters), {},
                                 std::move(body)};
        return Router::answer(request, [this](const QString &wid) {
            ++bindingCalls;
            return Router::workspaceStorageForWid(wid, package);
        });
    }

    std::optional<QString> package;
    int bindingCalls = 0;
};

TEST_F(WorkspaceRouter, WithoutALibraryEachWorkspaceIdHasItsOwnStore)
{
    auto reply = send("GET", "/ws/info", query({{"wid", "w1"}}));
    // A workspace without an info file is a normal answer, with the usual content type and length
    // 0, and not a 400.
    EXPECT_EQ(reply.statusCode, 404);
    EXPECT_EQ(reply.body, QByteArray());
    EXPECT_EQ(reply.headers, expectedHeaders("application/octet-stream", 0));

    reply = send("GET", "/ws/status", query({{"wid", "w1"}}));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.body, QByteArrayLiteral(R"({"assets":{},"transactions":{}})"));
    EXPECT_EQ(reply.headers, expectedHeaders("application/json", reply.body.size()));
    // Asking for info and status must not create the store's folder; it may appear only with the
    // first write.
    EXPECT_FALSE(QFileInfo::exists(mxAppSupportFolder().toLocalFile() + QStringLiteral("/WorkspaceStore/w1")));

    // "+7" is accepted and parsed: the file is called 7.dat, and the read below finds it with "7".
    // The folder 1 above it is not the index, since 3, 7 and 14 all land there in these tests.
    reply = send("POST", "/ws/write", query({{"wid", "w1"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "+7"}}),
                 QByteArrayLiteral("seven"));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.headers, expectedHeaders("application/octet-stream", 0));
    EXPECT_TRUE(QFileInfo::exists(mxAppSupportFolder().toLocalFile()
                                  + QStringLiteral("/WorkspaceStore/w1/assets/C/1/7.dat")));

    reply = send("GET", "/ws/read", query({{"wid", "w1"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "7"}}));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.body, QByteArrayLiteral("seven"));
    EXPECT_EQ(reply.headers, expectedHeaders("application/octet-stream", 5));

    // The same strand, client and index under another workspace id must find nothing.
    reply = send("GET", "/ws/read", query({{"wid", "w2"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "7"}}));
    EXPECT_EQ(reply.statusCode, 404);
    EXPECT_EQ(reply.body, QByteArray());

    // The status gives the highest index plus one, not the number of files: a single file with
    // index 7 yields 8.
    reply = send("GET", "/ws/status", query({{"wid", "w1"}}));
    EXPECT_EQ(reply.body, QByteArrayLiteral(R"({"assets":{"C":8},"transactions":{}})"));
}

TEST_F(WorkspaceRouter, WithALibraryWritesGoToTheOverlayAndThePackageStaysAsItWas)
{
    PackageFolder library;
    package = library.path();
    // Fills the package directly, past the router, so that its content is in place before the
    // first request.
    FileSystemWorkspaceStorage packageStorage(library.path());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(packageStorage.writeTransaction(QStringLiteral("C"), i, "sealed " + QByteArray::number(i)));
    ASSERT_TRUE(packageStorage.writeTransaction(QStringLiteral("D"), 2, "d"));
    ASSERT_TRUE(packageStorage.writeInfo("package info"));
    // Taken after the package is filled and before the first request, so any later difference
    // comes from the router.
    const QStringList packageTree = library.tree();
    const auto read3 = query({{"wid", "w"}, {"strand", "transactions"}, {"cid", "C"}, {"idx", "3"}});

    // Nothing is in the overlay yet, so both reads fall through to the package.
    EXPECT_EQ(send("GET", "/ws/read", read3).body, QByteArrayLiteral("sealed 3"));
    EXPECT_EQ(send("GET", "/ws/info", query({{"wid", "w"}})).body, QByteArrayLiteral("package info"));

    // Index 3 exists in the package too. The overlay's version must win in the next read without
    // replacing the package's file.
    EXPECT_EQ(send("POST", "/ws/write", read3, QByteArrayLiteral("mine")).statusCode, 200);
    EXPECT_EQ(send("POST", "/ws/write", query({{"wid", "w"}, {"strand", "transactions"}, {"cid", "C"}, {"idx", "14"}}),
                   QByteArrayLiteral("fourteen"))
                  .statusCode,
              200);
    EXPECT_EQ(send("GET", "/ws/read", read3).body, QByteArrayLiteral("mine"));
    // Both layers count. The package holds C from 0 to 9 and the overlay adds 14, so C is 15; D
    // exists only in the package with index 2, so it is 3.
    EXPECT_EQ(send("GET", "/ws/status", query({{"wid", "w"}})).body,
              QByteArrayLiteral(R"({"assets":{},"transactions":{"C":15,"D":3}})"));

    // An info file written without a body is empty, and it hides the package's.
    EXPECT_EQ(send("POST", "/ws/info", query({{"wid", "w"}})).statusCode, 200);
    const auto info = send("GET", "/ws/info", query({{"wid", "w"}}));
    EXPECT_EQ(info.statusCode, 200);
    EXPECT_EQ(info.body, QByteArray());

    // The listing shows added or removed files but not changed content, hence the separate look at
    // transaction 3, which was written to above.
    EXPECT_EQ(library.tree(), packageTree);
    EXPECT_EQ(library.contents(QStringLiteral("transactions/C/1/3.dat")), QByteArrayLiteral("sealed 3"));
    EXPECT_TRUE(QFileInfo::exists(mxAppSupportFolder().toLocalFile()
                                  + QStringLiteral("/WorkspaceOverlay/w/transactions/C/1/14.dat")));
}

TEST_F(WorkspaceRouter, BadRequestsFailWithStatus400AndTheirText)
{
    // An index that does not parse is reported like an absent one, as missingParameter.
    // 18446744073709551616 is 2^64 and must be refused, since wrapping would turn it into index 0.
    // Methods are matched with their case, so "get" is an unknown route.
    const struct {
        const char *name;
        const char *method;
        const char *path;
        QMap<QString, QString> parameters;
        QString message;
    } cases[] = {
        {"strand in the singular", "GET", "/ws/read", query({{"wid", "w"}, {"strand", "asset"}, {"cid", "C"}, {"idx", "1"}}),
         routerErrorText("badStrand", "asset")},
        {"negative index", "GET", "/ws/read", query({{"wid", "w"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "-1"}}),
         routerErrorText("missingParameter", "idx")},
        {"fractional index", "POST", "/ws/write", query({{"wid", "w"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "1.5"}}),
         routerErrorText("missingParameter", "idx")},
        {"index beyond 64 bits", "GET", "/ws/read",
         query({{"wid", "w"}, {"strand", "assets"}, {"cid", "C"}, {"idx", "18446744073709551616"}}),
         routerErrorText("missingParameter", "idx")},
        {"no client id", "GET", "/ws/read", query({{"wid", "w"}, {"strand", "assets"}, {"idx", "1"}}),
         routerErrorText("missingParameter", "cid")},
        {"no strand", "GET", "/ws/read", query({{"wid", "w"}, {"cid", "C"}, {"idx", "1"}}),
         routerErrorText("missingParameter", "strand")},
        {"empty workspace id", "GET", "/ws/info", query({{"wid", ""}}), routerErrorText("missingParameter", "wid")},
        {"no workspace id", "GET", "/ws/status", {}, routerErrorText("missingParameter", "wid")},
        {"unknown method", "PUT", "/ws/info", query({{"wid", "w"}}), routerErrorText("unknownRoute", "PUT /ws/info")},
        {"read path posted to", "GET", "/ws/write", query({{"wid", "w"}}), routerErrorText("unknownRoute", "GET /ws/write")},
        {"method in lower case", "get", "/ws/info", query({{"wid", "w"}}), routerErrorText("unknownRoute", "get /ws/info")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.method, c.path, c.parameters, QByteArrayLiteral("body"));
        EXPECT_EQ(reply.statusCode, 400);
        EXPECT_EQ(QString::fromUtf8(reply.body), c.message);
        EXPECT_EQ(reply.headers, expectedHeaders(nullptr, reply.body.size()));
    }
    // None of the rows may leave a trace, not even the POST with a bad index. A folder that does
    // not exist gives an empty list too.
    EXPECT_EQ(QDir(mxAppSupportFolder().toLocalFile()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // An empty path is not treated as an unknown route: it gets 404 and a fixed text instead of
    // 400 and a router error.
    const auto noUrl = send("GET", "", query({{"wid", "w"}}));
    EXPECT_EQ(noUrl.statusCode, 404);
    EXPECT_EQ(noUrl.body, QByteArrayLiteral("Fail"));
}

TEST_F(WorkspaceRouter, IdentifiersThatWouldLeaveTheirFolderAreRefused)
{
    // The folder has to exist so that a write that was wrongly let through could succeed and show
    // up in the final listing.
    QDir().mkpath(mxAppSupportFolder().toLocalFile());
    for (const char *wid : {"..", ".", "../w", "a/b", "a\\b"}) {
        SCOPED_TRACE(wid);
        const auto reply = send("POST", "/ws/info", query({{"wid", wid}}), QByteArrayLiteral("x"));
        EXPECT_EQ(reply.statusCode, 400);
    }
    // Strand and index are valid here, so only the client id can cause the refusal. Writing and
    // reading are both tried, because either one builds a path from it.
    for (const char *cid : {"..", ".", "../../x", "a/b", "a\\b"}) {
        SCOPED_TRACE(cid);
        const auto reply = send("POST", "/ws/write", query({{"wid", "w"}, {"strand", "assets"}, {"cid", cid}, {"idx", "0"}}),
                                QByteArrayLiteral("x"));
        EXPECT_EQ(reply.statusCode, 400);
        EXPECT_EQ(send("GET", "/ws/read", query({{"wid", "w"}, {"strand", "assets"}, {"cid", cid}, {"idx", "0"}})).statusCode,
                  400);
    }
    // Put together with a QChar, as the helper's C strings would cut the id off at the NUL and
    // leave a valid "w".
    QMap<QString, QString> withNul{{QStringLiteral("wid"), QStringLiteral("w") + QChar(u'\0')}};
    EXPECT_EQ(send("POST", "/ws/info", withNul, QByteArrayLiteral("x")).statusCode, 400);
    // Nothing was written anywhere below the application's folder.
    QDir support(mxAppSupportFolder().toLocalFile());
    // Hidden entries are included, so a dot file would be noticed as well.
    EXPECT_EQ(support.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST_F(WorkspaceRouter, HandleReportsRouterErrorsAndAsksTheBindingFirst)
{
    int calls = 0;
    PackageFolder folder;
    // The return type is spelled out because the body returns a plain pointer that has to become a
    // Result.
    const Router::StorageBinding binding = [&](const QString &) -> Result<std::shared_ptr<WorkspaceStorage>> {
        ++calls;
        return std::shared_ptr<WorkspaceStorage>(std::make_shared<FileSystemWorkspaceStorage>(folder.path()));
    };
    const auto result =
        Router::handle(QStringLiteral("GET"), QStringLiteral("/ws/read"),
                       query({{"wid", "w"}, {"strand", "asset"}, {"cid", "C"}, {"idx", "1"}}), std::nullopt, binding);
    // handle passes the error on as a value, where answer would make a 400 reply of it. The single
    // call shows that the storage is requested before the strand is checked, so even a request
    // with a bad strand reaches the binding.
    EXPECT_EQ(result.error(), (Router::RouterError{Router::RouterError::Kind::badStrand, QStringLiteral("asset")}.toError()));
    EXPECT_EQ(calls, 1);

    // A binding that fails fails the request with its own text.
    const Router::StorageBinding failing = [](const QString &) -> Result<std::shared_ptr<WorkspaceStorage>> {
        return Error{QStringLiteral("test"), 1, QStringLiteral("no storage")};
    };
    const auto reply = Router::answer({QStringLiteral("GET"), QStringLiteral("/ws/status"), query({{"wid", "w"}}), {}, {}},
                                      failing);
    EXPECT_EQ(reply.statusCode, 400);
    // The text arrives as it is, without the sentence that router errors are wrapped in.
    EXPECT_EQ(reply.body, QByteArrayLiteral("no storage"));

    // A key is the method, an underscore and the path. The order is compared too, so a new route
    // has to be added here at its place.
    EXPECT_EQ(Router::restHandlerKeys(),
              QStringList({QStringLiteral("GET_/ws/info"), QStringLiteral("POST_/ws/info"), QStringLiteral("GET_/ws/status"),
                           QStringLiteral("GET_/ws/read"), QStringLiteral("POST_/ws/write")}));
}

TEST_F(WorkspaceRouter, FilesStillLoadingAnswer404ButAnInfoStillLoadingFails)
{
    PackageFolder folder;
    // iCloud marks a file that is not downloaded yet with a placeholder named after it, with a dot
    // in front and ".icloud" behind. These two stand for 0.dat and info.json.
    folder.put(QStringLiteral("transactions/C/1/.0.dat.icloud"), "");
    folder.put(QStringLiteral(".info.json.icloud"), "");
    // Takes the place of the real iCloud service, so the test does not depend on an account or on
    // downloads.
    auto service = std::make_shared<storagetest::FakeUbiquityService>();
    const Router::StorageBinding binding = [&](const QString &) -> Result<std::shared_ptr<WorkspaceStorage>> {
        return std::shared_ptr<WorkspaceStorage>(std::make_shared<ICloudWorkspaceStorage>(folder.path(), 0, 0, service));
    };
    auto reply = Router::answer({QStringLiteral("GET"), QStringLiteral("/ws/read"),
                                 query({{"wid", "w"}, {"strand", "transactions"}, {"cid", "C"}, {"idx", "0"}}), {}, {}},
                                binding);
    // A transaction still loading looks like one that does not exist: 404 with an empty body.
    EXPECT_EQ(reply.statusCode, 404);
    EXPECT_EQ(reply.body, QByteArray());

    reply = Router::answer({QStringLiteral("GET"), QStringLiteral("/ws/info"), query({{"wid", "w"}}), {}, {}}, binding);
    // For the info file a 404 would mean that the workspace has none, as in the first router test.
    // One that is still loading must therefore fail visibly, with a text that asks the user to try
    // again.
    EXPECT_EQ(reply.statusCode, 400);
    EXPECT_EQ(QString::fromUtf8(reply.body),
              QStringLiteral("The sync folder has not finished loading this library yet. Please try again in a moment."));
}

} // namespace
} // namespace kelvara
