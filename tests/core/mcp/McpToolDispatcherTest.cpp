/*
 * Checks how MCP tool calls are summarised, validated, refused and carried out against a test
 * library. The first tests call the summary and the argument readers directly; the others go
 * through a fixture whose dispatcher reads access rights and selection back from it through hooks,
 * so a test steers the dispatcher by assigning two fields. Calls run on a second thread while the
 * test's own thread plays the main thread: it either processes events, so that work handed to it
 * can run, or stays idle to show that none is needed. The last test blocks the folder of
 * transaction files to see what write tools answer when a change cannot be written out.
 */
#include "McpLibrary.h"

#include "core/importer/ImportOperationFixture.h"
#include "core/mcp/McpSelectionTracker.h"
#include "core/mcp/McpToolDispatcher.h"
#include "core/mcp/McpWriteArguments.h"
#include "core/model/DocumentTags.h"
#include "core/sync/MxSyncManager.h"
#include "support/LogRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <thread>

namespace kelvara::test {
namespace {

using Json = nlohmann::ordered_json;

// Reads the first content block only. A result without content throws from at() and so fails the
// test, while a block without a text, such as an image, gives an empty string.
std::string resultText(const Json &result)
{
    return result.at("content").at(0).value("text", std::string());
}

// The default of false makes a result that lacks "isError" fail here, so an error has to be
// flagged and not merely worded.
std::string errorText(const Json &result)
{
    EXPECT_EQ(result.value("isError", false), true) << result.dump();
    return resultText(result);
}

// Holds the state behind the dispatcher's hooks. Both hooks capture `this` and read the fields
// when they are called, so a test may change `access` or `scope` between calls without building a
// new dispatcher, but not while a call is running, as nothing locks them.
class DispatchTest : public McpLibrary
{
protected:
    DispatchTest()
    {
        McpToolDispatcher::Hooks hooks;
        hooks.settings = [this] { return access; };
        hooks.allowedUIDs = [this]() -> Result<QStringList> {
            // An empty `scope` stands for an app window with nothing selected and yields the
            // tracker's own refusal, which the refusal test expects word for word. It does not
            // mean that every receipt is allowed.
            if (scope)
                return *scope;
            return McpSelectionTracker::noSelection();
        };
        dispatcher.emplace(hooks);
    }

    // A call from a request's worker thread, while this thread serves the hops.
    Json call(const char *tool, const Json &arguments = Json())
    {
        // Written after `result` and polled by the other thread, hence atomic. `result` itself
        // needs no lock, because this thread reads it after the join.
        std::atomic<bool> done{false};
        Json result;
        std::thread worker([&] {
            result = dispatcher->handleCall(QString::fromUtf8(tool), arguments);
            done = true;
        });
        // Joining at once would deadlock on a tool that hands work to the main thread: the worker
        // would wait for this thread and this thread for the worker. Processing events first lets
        // such work finish.
        EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
        worker.join();
        return result;
    }

    Json structured(const char *tool, const Json &arguments = Json())
    {
        const Json result = call(tool, arguments);
        // The default is true here, the opposite of errorText: a successful result must state
        // "isError": false, and a missing key counts as a failure.
        EXPECT_EQ(result.value("isError", true), false) << result.dump();
        return result.value("structuredContent", Json());
    }

    // The first flag allows the write tools, the second limits calls to the selection. Tests start
    // with writing allowed and no limit.
    McpAccessSettings access{true, false};
    std::optional<QStringList> scope;
    // Optional because the hooks are filled in the constructor's body. Declared after `access` and
    // `scope`, it is destroyed before the fields its hooks refer to.
    std::optional<McpToolDispatcher> dispatcher;
};

// Json is the ordered kind here and keeps the order in which keys are written, so rows that list
// their keys in another order than expected show that the summary sorts them itself. With an
// unknown tool there are no known keys, and "b", "a" comes out purely sorted as a, b.
TEST(McpCallSummary, KnownKeysFirstThenTheRestSortedAndLongTextsCounted)
{
    // One character past the limit: 201 characters are replaced by their count, while the row with
    // 200 is still printed whole.
    const std::string longText(201, 'x');
    const struct {
        const char *tool;
        Json arguments;
        // A null pointer marks the row with the 200-character text, whose expected summary is put
        // together in the loop instead of being spelled out here.
        const char *expected;
    } cases[] = {
        {"get_receipt_file", {{"original", true}, {"uid", "abc"}}, "uid=\"abc\", original=true"},
        {"search_receipts",
         {{"zeta", 1}, {"limit", 5}, {"alpha", nullptr}, {"query", "Bahn"}},
         "query=\"Bahn\", limit=5, alpha=null, zeta=1"},
        {"import_receipt", {{"data", longText}, {"filename", "a.pdf"}}, "filename=\"a.pdf\", data=<201 chars>"},
        {"import_receipt", {{"data", std::string(200, 'y')}}, nullptr},
        {"create_receipt", {{"tags", {"a", "b"}}, {"gross", 1.5}}, "gross=1.5, tags=[\"a\",\"b\"]"},
        {"no_such_tool", {{"b", false}, {"a", "x"}}, "a=\"x\", b=false"},
        {"get_receipt", Json::object(), ""},
        {"get_receipt", Json(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        const QString summary = McpToolDispatcher::mcpCallSummary(QString::fromUtf8(c.tool), c.arguments);
        const QString expected = c.expected ? QString::fromUtf8(c.expected)
                                            : QStringLiteral("data=\"") + QString(200, u'y') + u'"';
        EXPECT_EQ(summary, expected);
    }
}

TEST(McpWriteArguments, ReadersTakeWhatTheirKindAllowsAndNameTheFirstBadField)
{
    // The reader takes a pointer to the arguments; the temporary object a caller passes in lives
    // until the full expression ends, which is long enough for this call.
    const auto read = [](const Json &arguments) {
        return McpWriteArguments::receiptWriteProps(&arguments);
    };
    // Text or null: an empty text is a value, null a clear, a number fails.
    Result<std::optional<ReceiptWriteProps>> props =
        read({{"title", ""}, {"notes", nullptr}, {"currency", 5}, {"tags", {"a", 5, "b"}}, {"credit", "yes"}});
    // Five kinds of input in one read: none of the wrong ones makes the whole read fail, since
    // "currency", "credit" and the number among the tags are dropped silently. The table of
    // failures below holds the fields where a wrong kind is an error.
    ASSERT_TRUE(props.ok());
    ASSERT_TRUE(props.value().has_value());
    EXPECT_EQ(props.value()->title->value(), QString());
    // Two levels are told apart: the outer optional says whether the field was given at all, and
    // isSet whether it carries a value or clears the field. An empty title is set, null notes are
    // given but not set, and a currency of the wrong kind is not given.
    EXPECT_TRUE(props.value()->title->isSet());
    EXPECT_FALSE(props.value()->notes->isSet());
    EXPECT_FALSE(props.value()->currency.has_value());
    EXPECT_FALSE(props.value()->credit.has_value());
    EXPECT_EQ(props.value()->tags, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // An empty list is a value of its own, the way to remove the tags, and must not be mistaken
    // for a missing field.
    EXPECT_EQ(read({{"tags", Json::array()}}).value()->tags, QStringList());
    // A single text is not taken as a list of one tag, and "confirmed" and "trashed" do not count
    // as write properties in this reader. With nothing left, the outer optional is empty, which is
    // how a caller can tell that there is nothing to write.
    EXPECT_FALSE(read({{"tags", "a"}, {"confirmed", true}, {"trashed", true}}).value().has_value());
    EXPECT_FALSE(read(Json::object()).value().has_value());

    const Result<std::optional<ReceiptWriteProps>> dated = read({{"date", "2024-03-05"}, {"payment_date", nullptr}});
    ASSERT_TRUE(dated.ok());
    EXPECT_EQ(dated.value()->date->value()->date(), QDate(2024, 3, 5));
    // The argument carries no time of day, so the reader supplies one: noon of the day asked for.
    EXPECT_EQ(dated.value()->date->value()->time(), QTime(12, 0));
    EXPECT_FALSE(dated.value()->paymentDate->isSet());

    // The dates fail for different reasons: 2024-3-05 is a real day in the wrong form, 2023-02-29
    // has the right form but 2023 is no leap year. In the last row "contact" stands first in the
    // JSON, yet "tax" is reported: the order of checking is the reader's own, not that of the
    // arguments.
    const struct {
        const char *name;
        Json arguments;
        const char *message;
    } failures[] = {
        {"a number for a text", {{"title", 5}}, "Invalid value for 'title': Expected a string or null."},
        {"a date without leading zeros", {{"date", "2024-3-05"}},
         "Invalid value for 'date': '2024-3-05' is not a date in YYYY-MM-DD format."},
        {"a date that is no day", {{"payment_date", "2023-02-29"}},
         "Invalid value for 'payment_date': '2023-02-29' is not a date in YYYY-MM-DD format."},
        {"a date as a number", {{"date", 20240305}}, "Invalid value for 'date': Expected a string or null."},
        {"the earlier of two bad fields", {{"contact", 1}, {"tax", false}},
         "Invalid value for 'tax': Expected a string or null."},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(read(c.arguments)), QString::fromUtf8(c.message));
    }

    // "title" is of the wrong kind too and comes first, but this reader does not object to it; the
    // first field it names is "email".
    const Json metadata{{"title", 5}, {"email", 5}, {"archived", true}};
    EXPECT_EQ(messageOf(McpWriteArguments::metadataWriteProps(&metadata)),
              QStringLiteral("Invalid value for 'email': Expected a string or null."));
}

// Worked through the rows: "aGVsb" has 5 characters, 4 of which give 3 bytes and leave one with 6
// bits, too few for a byte. "aGVsbG8" has 7, which make 42 bits: the 5 bytes of "hello" and 2
// spare bits, so the missing "=" does no harm. A "=" followed by further characters is refused.
TEST(McpWriteArguments, FileArgumentsNeedExactlyOneSourceAndDecodeLenientBase64)
{
    const struct {
        const char *name;
        Json arguments;
        const char *message; // nullptr: accepted
        QByteArray data;
    } cases[] = {
        {"both, even with data that is no Base64", {{"file_path", "/a.pdf"}, {"data", "!!"}},
         "Provide exactly one of 'file_path' or 'data'.", {}},
        {"neither", {{"filename", "a.pdf"}}, "Provide exactly one of 'file_path' or 'data'.", {}},
        {"a path of another kind counts as absent", {{"file_path", 5}}, "Provide exactly one of 'file_path' or 'data'.",
         {}},
        {"foreign characters are skipped", {{"data", "aGVs\nbG8=\t"}, {"filename", "a.pdf"}}, nullptr, "hello"},
        {"a lone sextet", {{"data", "aGVsb"}}, "'data' is not valid base64.", {}},
        {"padding inside", {{"data", "aG=Vs"}}, "'data' is not valid base64.", {}},
        {"unpadded but whole", {{"data", "aGVsbG8"}}, nullptr, "hello"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is either an error text or the file. In the first row "!!" would not decode,
        // but the complaint is about the two sources, so their number is checked before any
        // decoding.
        const auto file = McpWriteArguments::fileArguments(&c.arguments);
        if (c.message) {
            ASSERT_TRUE(std::holds_alternative<QString>(file));
            EXPECT_EQ(std::get<QString>(file), QString::fromUtf8(c.message));
        } else {
            ASSERT_TRUE(std::holds_alternative<ImportFile>(file));
            EXPECT_EQ(std::get<ImportFile>(file).fileData.value_or(QByteArray()), c.data);
        }
    }
}

// Many rows break more than one rule, and the message tells which check came first. The first row
// lacks write access and is limited to a selection, and write access wins. D2 does not exist, yet
// asking for it under a selection speaks of the selection and not of an unknown uid. The uid is
// likewise missed before the file arguments are looked at.
TEST_F(DispatchTest, RefusalsComeInOrderAndNeverTouchTheLibrary)
{
    document(QStringLiteral("D1"));
    save();
    // Created after the library is set up, so that the counts at the end concern the calls of the
    // table.
    LogRecorder logs;
    const std::string writeOff = "Write access is disabled. Enable it in Kelvara under Settings > MCP Server.";
    const std::string missingUID = "Missing required argument 'uid'.";
    const std::string badType = "Missing or invalid 'type'. Use one of: categories, contacts, tags.";
    const struct {
        const char *name;
        // Write access first, then the limit to the selection, as in the fixture's field.
        McpAccessSettings access;
        bool scoped; // a selection of D1
        const char *tool;
        Json arguments;
        std::string message;
    } cases[] = {
        {"write tool, read only, scope on", {false, true}, true, "create_receipt", Json(), writeOff},
        {"write tool, read only", {false, false}, false, "update_receipt", {{"uid", "D1"}}, writeOff},
        {"refused within the selection", {true, true}, true, "create_metadata", {{"type", "tags"}},
         "The tool 'create_metadata' is disabled while access is limited to the current selection (Settings > MCP "
         "Server)."},
        {"scoped without a selection", {false, true}, false, "get_receipt", {{"uid", "D1"}},
         "No receipts are selected or visible in the app window. Access is limited to the current selection in "
         "Settings > MCP Server."},
        {"outside the selection", {true, true}, true, "get_receipt", {{"uid", "D2"}},
         "Receipt 'D2' is not part of the current selection. Access is limited to the current selection in "
         "Settings > MCP Server."},
        {"a name in another case", {true, false}, false, "Get_Receipt", Json(), "Unknown tool 'Get_Receipt'."},
        {"uid empty", {false, false}, false, "get_receipt", {{"uid", ""}}, missingUID},
        {"uid a number", {false, false}, false, "get_receipt_file", {{"uid", 5}}, missingUID},
        {"uid missing before the file arguments", {true, false}, false, "replace_receipt_file",
         {{"data", "aGVsbG8="}, {"filename", "a.pdf"}}, missingUID},
        {"singular type", {false, false}, false, "list_metadata", {{"type", "category"}}, badType},
        {"no fields", {true, false}, false, "update_receipt", {{"uid", "D1"}, {"trashed", "yes"}},
         "No fields to update were provided."},
        {"empty title", {true, false}, false, "create_metadata", {{"type", "tags"}, {"title", ""}},
         "Missing required argument 'title'."},
        {"update metadata without uid", {true, false}, false, "update_metadata", {{"type", "tags"}}, missingUID},
        {"unknown document", {false, false}, false, "get_receipt", {{"uid", "nope"}},
         "No receipt found with uid 'nope'."},
        {"a bad date", {true, false}, false, "create_receipt", {{"date", "2024-13-01"}},
         "Invalid value for 'date': '2024-13-01' is not a date in YYYY-MM-DD format."},
        {"contact fields on tags", {true, false}, false, "create_metadata",
         {{"type", "tags"}, {"title", "t"}, {"email", "a@b.c"}},
         "Invalid value for 'type': Contact fields (address, email, ...) are only valid for type 'contacts'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        access = c.access;
        // Without a selection the hook answers with its refusal, but that matters only in rows
        // whose access is limited; the others leave the scope unused.
        scope = c.scoped ? std::optional(QStringList{QStringLiteral("D1")}) : std::nullopt;
        EXPECT_EQ(errorText(call(c.tool, c.arguments)), c.message);
    }
    // Lifts the limit so that the search counts the whole library and not a selection. One
    // receipt, D1, means that none of the refused create calls left anything behind.
    access = {false, false};
    const Json all = structured("search_receipts");
    EXPECT_EQ(all.at("totalCount"), 1);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#mcp tool 'get_receipt' failed: ")), 3);
    // A call is logged with its summary even when it is refused: the one row that asks get_receipt
    // for D1 is the one without a selection.
    EXPECT_EQ(logs.count(MxLogLevel_user, QStringLiteral("#mcp get_receipt uid=\"D1\"")), 1);
}

TEST_F(DispatchTest, ToolsReadAndWriteTheLibrary)
{
    document(QStringLiteral("D1"), [](DocumentSchema &d) { d.setNotes(QStringLiteral("Bahn ticket")); });
    document(QStringLiteral("D2"));
    save();

    // Arguments of a wrong kind are absent: "limit" as a text gives 20.
    EXPECT_EQ(structured("search_receipts", {{"limit", "1"}}).at("items").size(), 2u);
    // Zero is a valid limit and gives an empty page; it is not taken for a missing value, which
    // would give 20.
    EXPECT_EQ(structured("search_receipts", {{"limit", 0}}).at("items").size(), 0u);
    // The note says "Bahn" and the query "bahn", so the search ignores case; D2 has no such note.
    EXPECT_EQ(structured("search_receipts", {{"query", "bahn"}}).at("totalCount"), 1);
    // A filter date that is no date is ignored and both receipts are found, unlike the date of
    // create_receipt, which is refused with a message.
    EXPECT_EQ(structured("search_receipts", {{"date_from", "2024-13-01"}}).at("totalCount"), 2);
    scope = QStringList{QStringLiteral("D2")};
    access = {true, true};
    EXPECT_EQ(structured("search_receipts").at("totalCount"), 1);
    // `scope` still holds D2, but has no effect once the limit is off. The create_metadata call
    // further down would be refused with it on.
    access = {true, false};

    const Json created = structured("create_receipt", {{"title", "Taxi"}, {"gross", "12.90"}, {"tags", {"travel"}}});
    const std::string uid = created.at("uid").get<std::string>();
    EXPECT_EQ(created.at("title"), "Taxi");
    EXPECT_EQ(created.at("tags"), Json::array({"travel"}));
    const Json record = call("get_receipt", {{"uid", uid}});
    // The text block repeats the structured content as JSON. Both sides are parsed into the plain
    // json type, which sorts its keys, so a difference in key order alone does not fail the
    // comparison.
    EXPECT_EQ(nlohmann::json::parse(resultText(record)), nlohmann::json::parse(record.at("structuredContent").dump()));

    const Json updated = structured("update_receipt", {{"uid", uid}, {"title", nullptr}, {"confirmed", true}});
    // Null clears the title, but the record may then leave the key out or show something else in
    // its place, so the test demands no more than that the old text is gone.
    EXPECT_NE(updated.value("title", Json()), "Taxi") << updated.dump();
    EXPECT_EQ(updated.at("isConfirmed"), true);

    const Json tag = structured("create_metadata", {{"type", "contacts"}, {"title", "ACME"}, {"email", "a@b.c"}});
    EXPECT_EQ(tag.at("title"), "ACME");
    EXPECT_EQ(structured("update_metadata", {{"type", "contacts"}, {"uid", tag.at("uid")}, {"archived", true}})
                  .at("archived"),
              true);
    // Still one contact: the update changed the record that was created and did not add a second.
    EXPECT_EQ(structured("list_metadata", {{"type", "contacts"}}).at("totalCount"), 1);
}

TEST_F(DispatchTest, FilesComeAsAnImageOrAsTextAndAResource)
{
    const QByteArray png = imageBytes("PNG", 40);
    const Json imported = structured(
        "import_receipt", {{"data", png.toBase64().toStdString()}, {"filename", "photo.png"},
                           {"properties", {{"title", "Photo"}, {"confirmed", true}}}});
    ASSERT_EQ(imported.at("status"), "imported") << imported.dump();
    const std::string uid = imported.at("uid").get<std::string>();
    EXPECT_EQ(imported.at("receipt").at("title"), "Photo");
    // "confirmed" among the properties of an import has no effect, although "title" beside it is
    // taken; update_receipt does accept the same key.
    EXPECT_EQ(imported.at("receipt").at("isConfirmed"), false);

    const Json current = call("get_receipt_file", {{"uid", uid}});
    // A text label and the file itself. The dump is cut to 300 characters because the whole Base64
    // file would otherwise land in the test's output.
    ASSERT_EQ(current.at("content").size(), 2u) << current.dump().substr(0, 300);
    const Json &label = current.at("content").at(0);
    const Json &resource = current.at("content").at(1);
    EXPECT_EQ(resource.at("type"), "resource");
    EXPECT_EQ(resource.at("resource").at("uri"), "kelvara://asset/" + uid);
    const std::string mime = resource.at("resource").at("mimeType").get<std::string>();
    const QByteArray bytes =
        QByteArray::fromBase64(QByteArray::fromStdString(resource.at("resource").at("blob").get<std::string>()));
    // The imported file was a PNG, but the receipt's current file is a PDF. The original is asked
    // for separately below.
    EXPECT_EQ(bytes.left(5), QByteArray("%PDF-"));
    // The label ends with the type and the size of the decoded file, not the length of its Base64
    // text, which is about a third longer.
    EXPECT_TRUE(label.at("text").get<std::string>().ends_with(" (" + mime + ", " + std::to_string(bytes.size())
                                                               + " bytes)"));
    // Has to be checked on the raw text: Qt's fromBase64 skips foreign characters by default, so
    // the decoding above would succeed with line breaks in it as well.
    EXPECT_EQ(resource.at("resource").at("blob").get<std::string>().find('\n'), std::string::npos);

    const Json original = call("get_receipt_file", {{"uid", uid}, {"original", true}});
    // An image comes alone as a single block without a label, and the bytes compared below are
    // exactly those imported, with no conversion in between.
    ASSERT_EQ(original.at("content").size(), 1u);
    EXPECT_EQ(original.at("content").at(0).at("type"), "image");
    EXPECT_EQ(original.at("content").at(0).at("mimeType"), "image/png");
    EXPECT_EQ(QByteArray::fromBase64(
                  QByteArray::fromStdString(original.at("content").at(0).at("data").get<std::string>())),
              png);

    // A new file for the document, kept in the selection.
    access = {true, true};
    // The selection must hold this receipt, or the replacement would be refused as outside of it.
    // This write tool does work under a selection, unlike create_metadata.
    scope = QStringList{QString::fromStdString(uid)};
    const Json replaced = structured("replace_receipt_file", {{"uid", uid},
                                                              {"data", pdfBytes(90).toBase64().toStdString()},
                                                              {"filename", "new.pdf"}});
    EXPECT_EQ(replaced.at("status"), "replaced") << replaced.dump();
}

// The read tools answer on their request's worker through a read
// connection of their own, while the main thread serves no hop at all; an
// unsaved change of the main context, which only that context sees, takes
// a read to the main thread.
TEST_F(DispatchTest, ReadToolsAnswerWhileTheMainThreadIsBusy)
{
    document(QStringLiteral("D1"), [](DocumentSchema &d) { d.setNotes(QStringLiteral("Bahn ticket")); });
    CategorySchema::mxCreateRecord(moc.get(), std::nullopt, QStringLiteral("Food"));
    // Needed for the reads below: a separate connection sees what is saved, not what is pending in
    // the main context.
    save();
    std::atomic<bool> done{false};
    // Filled by the worker and read here after the join, so it needs no lock.
    std::vector<Json> answers;
    std::thread worker([&] {
        for (const auto &[tool, arguments] : std::vector<std::pair<const char *, Json>>{
                 {"search_receipts", {{"query", "bahn"}}},
                 {"get_receipt", {{"uid", "D1"}}},
                 {"get_receipt_file", {{"uid", "D1"}}},
                 {"list_metadata", {{"type", "categories"}}}})
            answers.push_back(dispatcher->handleCall(QString::fromUtf8(tool), arguments));
        done = true;
    });
    // Waits without processing events, which is the point of the test: a read that needed the main
    // thread would run into the time limit here.
    EXPECT_TRUE(waitUntil([&] { return done.load(); })) << "a read waited for the main thread";
    processEventsUntil([&] { return done.load(); }); // serves the hops of a failed run
    worker.join();
    // Must stop the test on failure, as the lines below index into the vector.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].at("structuredContent").at("totalCount"), 1) << answers[0].dump();
    EXPECT_EQ(answers[1].at("structuredContent").at("notes"), "Bahn ticket") << answers[1].dump();
    // An error is as good a proof as a file: the tool looked up D1 and found no attachment without
    // any help from the main thread.
    EXPECT_EQ(errorText(answers[2]), "Receipt 'D1' has no attached file.");
    EXPECT_EQ(answers[3].at("structuredContent").at("items").at(0).at("title"), "Food") << answers[3].dump();

    document(QStringLiteral("D2"), [](DocumentSchema &d) { d.setNotes(QStringLiteral("not saved yet")); });
    // Goes through call(), which processes events, because this read does need the main thread: D2
    // is not saved and its notes exist in the main context alone.
    EXPECT_EQ(structured("get_receipt", {{"uid", "D2"}}).at("notes"), "not saved yet");
}

// A server thread, which the main thread may wait for, passes an offload:
// the read tools then answer on that thread while their own read connection
// sees all there is, and the main thread serves no hop; what may wait for
// the main thread goes through the offload: a read of an unsaved change,
// which only the main context sees, and a call limited to the selection.
// Each call is logged once, wherever its work ran.
TEST_F(DispatchTest, AnOffloadTakesOnlyTheWorkThatMayWaitForTheMainThread)
{
    document(QStringLiteral("D1"), [](DocumentSchema &d) { d.setNotes(QStringLiteral("Bahn ticket")); });
    save();
    LogRecorder logs;
    // Counted on the server thread and compared on this one, hence atomic.
    std::atomic<int> offloaded{0};
    // Runs the work at once on the calling thread and counts it. A real server could move it
    // elsewhere; here the count is what matters, as it shows which calls asked for an offload.
    const McpToolDispatcher::Offload offload = [&](std::function<Json()> work) -> std::optional<Json> {
        ++offloaded;
        return work();
    };
    // `serveHops`: this thread runs the main thread's hops meanwhile.
    const auto callOnServer = [&](const char *tool, const Json &arguments, bool serveHops) {
        std::atomic<bool> done{false};
        Json result;
        std::thread server([&] {
            result = dispatcher->handleCall(QString::fromUtf8(tool), arguments, offload);
            done = true;
        });
        if (serveHops)
            EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
        else
            EXPECT_TRUE(waitUntil([&] { return done.load(); })) << tool << " waited for the main thread";
        processEventsUntil([&] { return done.load(); }); // serves the hops of a failed run
        server.join();
        return result;
    };

    EXPECT_EQ(callOnServer("search_receipts", {{"query", "bahn"}}, false).at("structuredContent").at("totalCount"),
              1);
    EXPECT_EQ(callOnServer("get_receipt", {{"uid", "D1"}}, false).at("structuredContent").at("notes"),
              "Bahn ticket");
    // Both reads of saved data were answered with the main thread idle and without touching the
    // offload.
    EXPECT_EQ(offloaded, 0);

    document(QStringLiteral("D2"), [](DocumentSchema &d) { d.setNotes(QStringLiteral("not saved yet")); });
    EXPECT_EQ(callOnServer("get_receipt", {{"uid", "D2"}}, true).at("structuredContent").at("notes"),
              "not saved yet");
    EXPECT_EQ(offloaded, 1);
    EXPECT_EQ(logs.count(MxLogLevel_user, QStringLiteral("#mcp get_receipt uid=\"D2\"")), 1);
    // A read that goes through the offload is no failure and must leave no warning behind.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#mcp tool")), 0);
    // Clears the pending change, so that the next read has one reason left to be offloaded: the
    // limit to the selection.
    save();

    access = {false, true};
    scope = QStringList{QStringLiteral("D1")};
    EXPECT_EQ(callOnServer("get_receipt", {{"uid", "D1"}}, true).at("structuredContent").at("notes"), "Bahn ticket");
    // One for the unsaved D2 and one for this call, although D1 is saved and was read without an
    // offload before the limit was on.
    EXPECT_EQ(offloaded, 2);
}

// A write tool answers a change as done only once it is in a transaction
// file of the package: a crash after the answer then loses nothing, since
// the next start rebuilds the database from those files. While they cannot
// be written, every write tool says that its change is not kept yet.
TEST_F(DispatchTest, WritesAreAnsweredOnlyOnceTheyAreInTheLibrarysFiles)
{
    document(QStringLiteral("D1"));
    save();
    ASSERT_TRUE(library->sync());
    // Each device writes to a folder named after its client id, so blocking this one path stops
    // the library's own writes.
    const QString transactions =
        package.url().toLocalFile() + QStringLiteral("/transactions/") + library->sync()->config().localClientId;
    // Searches the raw bytes of each file below the folder, in subfolders too. Callers pass the
    // text with its quotes, so that it matches a whole JSON string and not part of a longer one.
    const auto written = [&](const QByteArray &text) {
        QDirIterator files(transactions, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
        return false;
    };
    // D1 in those files first: their folder is there, and no write of the
    // library's is under way as it goes (the write loop runs at its own pace).
    std::optional<bool> savedWritten;
    // The callback comes later through the event loop, so the optional tells "no answer yet" from
    // "answered with a failure".
    KelvaraActionServices::whenWritten(library, [&](Result<void> result) { savedWritten = bool(result); });
    ASSERT_TRUE(processEventsUntil([&] { return savedWritten.has_value(); }));
    ASSERT_TRUE(*savedWritten);
    // A file in place of this device's folder of transaction files: no
    // write can go there, whoever runs the program (root too).
    ASSERT_TRUE(QDir().rename(transactions, transactions + QStringLiteral(".away")));
    {
        // Opening for writing creates the file, and the block closes it again at once; the empty
        // file stays in the folder's place until it is removed below.
        QFile blocker(transactions);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Stops at the bracket, because the reason that follows comes from the failed write and may
    // differ between systems.
    const std::string notKept = "The change is saved in Kelvara but could not be written to the library's files yet (";
    const struct {
        const char *name;
        const char *tool;
        Json arguments;
    } cases[] = {
        {"a new receipt", "create_receipt", {{"title", "Taxi"}}},
        {"a changed receipt", "update_receipt", {{"uid", "D1"}, {"title", "Bahn"}}},
        {"a new tag", "create_metadata", {{"type", "tags"}, {"title", "travel"}}},
        {"an imported file", "import_receipt",
         {{"data", imageBytes("PNG", 70).toBase64().toStdString()}, {"filename", "photo.png"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer counts as an error although the change is saved, so that a client does not
        // take it for done.
        const std::string text = errorText(call(c.tool, c.arguments));
        EXPECT_EQ(text.substr(0, notKept.size()), notKept) << text;
    }
    // Kept on this device all along, and written once the folder is back.
    EXPECT_EQ(find(QStringLiteral("D1"))->title(), QStringLiteral("Bahn"));
    // The blocker has to go before the folder can take its old name back.
    ASSERT_TRUE(QFile::remove(transactions));
    ASSERT_TRUE(QDir().rename(transactions + QStringLiteral(".away"), transactions));
    EXPECT_EQ(structured("update_receipt", {{"uid", "D1"}, {"title", "Tram"}}).at("title"), "Tram");
    // No later call mentions "Taxi", so finding it shows that the answer to the "Tram" update came
    // after the earlier, held back changes were written too.
    EXPECT_TRUE(written("\"Taxi\""));
    EXPECT_TRUE(written("\"Tram\""));
}

} // namespace
} // namespace kelvara::test
