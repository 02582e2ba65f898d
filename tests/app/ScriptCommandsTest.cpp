// The script commands without a bus: export on a library database, the
// import's readers and its waiting list, replace-file's checks, the command
// line.
#include "app/inbound/ScriptCommandLine.h"
#include "app/inbound/ScriptExportCommand.h"
#include "app/inbound/ScriptImportCommand.h"
#include "app/inbound/ScriptRecordJSON.h"
#include "app/inbound/ScriptReplaceFileCommand.h"
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/JsonReader.h"
#include "core/library/PendingScriptImports.h"
#include "core/model/ContextHelpers.h"

#include "ExportFixture.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/RecordingImportModule.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"
#include "support/model/TemporaryLibrary.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Each test gets its own temporary library with the same records in it. SetUp puts what the
// command needs from outside into `environment`, so a test changes one condition by replacing one
// member before it calls perform(). The next test starts again from SetUp's values, because gtest
// builds a new fixture object for it.
class ScriptExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        moc = library.open();
        // A fatal failure here keeps gtest from running the test's body, so the tests can use
        // `moc` without checking it.
        ASSERT_TRUE(moc);
        ASSERT_TRUE(mxPerformAndWaitAndSave(*moc, [this] { test::fillExportFixture(*moc); }));
        // The lambda captures `this` and reads `moc` when it is called. A test that needs the
        // command to find no library puts another lambda in its place.
        environment.context = [this] { return moc; };
        environment.recordJSON = &scriptRecordJSONObject;
        environment.showErrorAlert = [this](const QString &message) { alerts.append(message); };
        // The zone is fixed so that "the whole day" does not depend on the machine's own setting.
        // It is the zone berlin() builds its dates in, and the two must stay the same.
        environment.calendar = Calendar::inTimeZone("Europe/Berlin");
    }

    // Takes `environment` as it stands at the moment of the call, so changes a test makes to it
    // count from the next call on.
    ScriptReply perform(const QVariantMap &arguments) { return ScriptExportCommand::perform(arguments, {}, environment); }

    // The "id"s of the reply's items, and its type.
    std::pair<QString, QStringList> ids(const ScriptReply &reply)
    {
        const QVariantMap object = fromJSON(reply.value.value_or(QString())).toMap();
        QStringList found;
        // The reply's order is kept, so comparing the list checks the order as well as the choice.
        // An item without an "id" adds an empty string and makes the comparison fail, where
        // skipping it would hide the loss.
        for (const QVariant &item : object.value(QStringLiteral("items")).toList())
            found.append(item.toMap().value(QStringLiteral("id")).toString());
        return {object.value(QStringLiteral("type")).toString(), found};
    }

    // A time in May 2024, which is summer time in Berlin: berlin(1, 10) is 10:00 there and 08:00
    // in UTC.
    static QDateTime berlin(int day, int hour)
    {
        return QDateTime(QDate(2024, 5, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
    }

    // Declared before `moc` so that it is destroyed after it: members go in reverse order, and the
    // fixture's hold on the context ends before the library does.
    test::TemporaryLibrary library;
    std::shared_ptr<Context> moc;
    ScriptExportCommand::Environment environment;
    QStringList alerts;
};

TEST_F(ScriptExport, FiltersPickTheDocumentsTheyName)
{
    const QStringList all{QStringLiteral("docA"), QStringLiteral("docB"), QStringLiteral("docC")};
    // The rows keep two outcomes apart. A name that matches no record gives an empty list, while a
    // flag that is false or of the wrong type does not filter at all and gives all three
    // documents.
    const struct {
        QString name;
        QVariantMap arguments;
        QStringList expected;
    } cases[] = {
        {u"no filter: the active documents"_s, {}, all},
        {u"category in other case with blanks"_s, {{u"category"_s, QStringLiteral("  travel ")}}, {u"docA"_s, u"docC"_s}},
        {u"unknown category"_s, {{u"category"_s, QStringLiteral("Food")}}, {}},
        {u"contact"_s, {{u"contact"_s, QStringLiteral("acme corp")}}, {u"docA"_s}},
        {u"tag"_s, {{u"tag"_s, QStringLiteral("TAX")}}, {u"docA"_s, u"docC"_s}},
        {u"unknown tag: nothing, not everything"_s, {{u"tag"_s, QStringLiteral("nothing")}}, {}},
        {u"a deleted tag is unknown"_s, {{u"tag"_s, QStringLiteral("old")}}, {}},
        {u"paid"_s, {{u"paid"_s, true}}, {u"docA"_s, u"docC"_s}},
        {u"paid false changes nothing"_s, {{u"paid"_s, false}}, all},
        {u"a flag of the wrong type is missing"_s, {{u"paid"_s, QStringLiteral("yes")}}, all},
        {u"confirmed"_s, {{u"confirmed"_s, true}}, {u"docA"_s}},
        {u"marked"_s, {{u"mark"_s, true}}, {u"docB"_s}},
        {u"date range on the document date"_s, {{u"from"_s, berlin(1, 0)}, {u"to"_s, berlin(31, 23)}}, {u"docB"_s}},
        {u"payment day from 10:00 counts the whole day"_s,
         {{u"dateType"_s, QStringLiteral("paymentDate")}, {u"from"_s, berlin(1, 10)}},
         {u"docA"_s, u"docC"_s}},
        {u"filters combine"_s, {{u"category"_s, QStringLiteral("Travel")}, {u"confirmed"_s, true}}, {u"docA"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ScriptReply reply = perform(c.arguments);
        ASSERT_FALSE(reply.isError()) << reply.errorText.toStdString();
        // The type is compared along with the ids, so a filter that matches nothing must still
        // answer an object of type "documents" with an empty list: the category "Food" expects
        // ("documents", {}).
        EXPECT_EQ(ids(reply), std::make_pair(QStringLiteral("documents"), c.expected));
    }
}

TEST_F(ScriptExport, DocumentsAnswerTheirFullJsonRecord)
{
    // The paid documents are docA and docC, in that order, so the reply has two items and the
    // first one is docA.
    const QVariantMap reply = fromJSON(perform({{u"paid"_s, true}}).value.value_or(QString())).toMap();
    const QVariantList items = reply.value(u"items"_s).toList();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap train = items.at(0).toMap();
    // This checks that the keys are there and says nothing of their values: a field that is empty
    // for this document must still be written.
    for (const QString &key : {u"id"_s, u"isConfirmed"_s, u"isPaid"_s, u"isMarked"_s, u"isCredit"_s, u"isDocument"_s,
                               u"title"_s, u"category"_s, u"contact"_s, u"tags"_s, u"date"_s, u"datePayment"_s,
                               u"dateAdded"_s, u"amounts"_s, u"amountsOriginal"_s, u"exportFileName"_s})
        EXPECT_TRUE(train.contains(key)) << key.toStdString();
    // Dates are written in UTC with milliseconds, although the environment's calendar is Berlin's,
    // where this moment is 14:00. The day, 30 April, is also why the range from 1 to 31 May in the
    // filter test leaves docA out.
    EXPECT_EQ(train.value(u"date"_s), QVariant(u"2024-04-30T12:00:00.000Z"_s));
    EXPECT_EQ(train.value(u"contact"_s).toMap().value(u"title"_s), QVariant(u"ACME Corp"_s));
}

// The record's five flags are booleans; the export wrote them as 0 and 1.
TEST_F(ScriptExport, TheFlagsAreBooleansAsTheRecordHasThem)
{
    // The raw text is kept because the test looks at both forms: the parsed values for their type,
    // and the text for how a flag is spelled.
    const QString text = perform({{u"paid"_s, true}}).value.value_or(QString());
    const QVariantList items = fromJSON(text).toMap().value(u"items"_s).toList();
    ASSERT_EQ(items.size(), 2);
    for (const QString &flag : {u"isConfirmed"_s, u"isPaid"_s, u"isMarked"_s, u"isCredit"_s, u"isDocument"_s}) {
        SCOPED_TRACE(flag.toStdString());
        // The type is compared and not the truth of the value, since a QVariant holding the number
        // 1 also converts to true and would hide the difference.
        for (const QVariant &item : items)
            EXPECT_EQ(item.toMap().value(flag).typeId(), QMetaType::Bool);
    }
    EXPECT_TRUE(text.contains(u"\"isPaid\" : true"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"\"isPaid\" : 1"_s));
}

// Asked while the library loads, the export answered at once with the
// documents read so far (0 or 2,000 of 3,000) and success. It waits for the
// load, and a load that does not end within the limit is a failure.
TEST_F(ScriptExport, AnExportAskedWhileTheLibraryLoadsAnswersAllOfItOrFails)
{
    // This second library lends the test its loading state and nothing else. The documents still
    // come from the fixture's `moc`, through `environment.context`.
    const std::shared_ptr<Library> loading = test::createLibraryWithModules().library;
    ASSERT_EQ(loading->libraryState(), LibraryState::initializing);
    // Gives the library while it is initializing and null afterwards, so the command sees the end
    // of the load through the same function it asked at the start.
    environment.loadingLibrary = [&]() -> std::shared_ptr<Library> {
        return loading->libraryState() == LibraryState::initializing ? loading : nullptr;
    };
    std::optional<ScriptReply> answered;
    ScriptExportCommand::performWhenLoaded(QVariantMap(), {}, environment,
                                           [&](const ScriptReply &reply) { answered = reply; });
    // Lets posted events run first, so that an answer given too early through the event loop would
    // have arrived before the next check.
    test::processPostedEvents();
    EXPECT_FALSE(answered) << "answered while the library loads";
    // The load reads the rest of the documents, then the library is ready.
    ASSERT_TRUE(mxPerformAndWaitAndSave(*moc, [this] {
        // docE is added after the export was asked for. Finding it in the answer below shows that
        // the records are read when the load has ended, and not when the command came in.
        DocumentSchema::mxCreateRecord(moc.get(), u"docE"_s, u"Read last"_s);
    }));
    loading->setLibraryState(LibraryState::ready);
    // The answer may come through the event loop after the state has changed, so the test waits
    // for it and does not expect it on return from setLibraryState().
    ASSERT_TRUE(test::processEventsUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(answered->failed);
    EXPECT_EQ(ids(*answered).second, (QStringList{u"docA"_s, u"docB"_s, u"docC"_s, u"docE"_s}));

    // Once it is ready an export answers at once.
    answered.reset();
    // `answered` was emptied before this call; otherwise the earlier reply would satisfy the
    // check. No events are processed in between, so the reply has to come before
    // performWhenLoaded() returns.
    ScriptExportCommand::performWhenLoaded(QVariantMap(), {}, environment,
                                           [&](const ScriptReply &reply) { answered = reply; });
    ASSERT_TRUE(answered);
    EXPECT_EQ(ids(*answered).second.size(), 4);

    // A library that is still loading when the limit has passed: a failure,
    // which the shell turns into an error and exit status 1.
    const std::shared_ptr<Library> stuck = test::createLibraryWithModules().library;
    // This library stays in its initial state for the rest of the test, so only the time limit can
    // end the wait. One millisecond keeps the test short.
    environment.loadingLibrary = [&] { return stuck; };
    environment.loadLimit = std::chrono::milliseconds(1);
    answered.reset();
    ScriptExportCommand::performWhenLoaded(QVariantMap(), {}, environment,
                                           [&](const ScriptReply &reply) { answered = reply; });
    ASSERT_TRUE(test::processEventsUntil([&] { return answered.has_value(); }));
    // The failure is marked by `failed` while its text travels in `value`, the same member a
    // successful export uses. Whoever reads a reply has to look at the flag to tell the two apart.
    EXPECT_TRUE(answered->failed);
    EXPECT_EQ(answered->value, ScriptExportCommand::kStillLoading);
}

TEST_F(ScriptExport, OtherEntitiesAnswerEveryRecordAsReferences)
{
    // The deleted tag is listed here, although the filter test treats its name as unknown: the
    // listing covers all tag records, the filter leaves deleted ones out.
    EXPECT_EQ(ids(perform({{kScriptDirectKey, QStringLiteral("TagSchema")}})),
              std::make_pair(QStringLiteral("tags"), QStringList{u"tagTax"_s, u"tagOld"_s}));
    // `paid` is a filter for documents. Given with another entity it neither narrows the list nor
    // causes an error.
    EXPECT_EQ(ids(perform({{kScriptDirectKey, QStringLiteral("CategorySchema")}, {u"paid"_s, true}})),
              std::make_pair(QStringLiteral("categories"), QStringList{u"catTravel"_s, u"catOffice"_s}));
    const QVariantMap contacts = fromJSON(perform({{kScriptDirectKey, QStringLiteral("ContactSchema")}}).value.value_or(QString())).toMap();
    // The whole list is compared, so a reference that carried a key besides "id" and "title" would
    // fail here.
    EXPECT_EQ(contacts.value(QStringLiteral("items")).toList(),
              (QVariantList{QVariantMap{{u"id"_s, QStringLiteral("conAcme")}, {u"title"_s, QStringLiteral("ACME Corp")}}}));
}

TEST_F(ScriptExport, ThePropertyListAndTheFileCarryTheSameObject)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.plist"));
    // Asks for the text as reply and as file in one call, so the two can be compared without a
    // second export in between.
    const ScriptReply plist = perform({{u"format"_s, QStringLiteral("plist")}, {u"file"_s, path}, {u"tag"_s, QStringLiteral("tax")}});
    ASSERT_TRUE(plist.value);
    EXPECT_TRUE(plist.value->startsWith(QStringLiteral("<?xml"))) << plist.value->toStdString();
    const Result<QVariant> read = PropertyList::read(plist.value->toUtf8());
    ASSERT_TRUE(read.ok());
    const ScriptReply json = perform({{u"tag"_s, QStringLiteral("tax")}});
    // Both texts are parsed before they are compared, so the layout of the formats does not
    // matter, but a value that one format carries with another type or content does.
    EXPECT_EQ(read.value(), fromJSON(json.value.value_or(QString())));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the very text of the reply, not a separate rendering of the same records.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), *plist.value);
    // The JSON is pretty-printed; a document refers to its records.
    EXPECT_TRUE(json.value->contains(QStringLiteral("\n  \"items\" : [")));
    const QVariantMap first = fromJSON(*json.value).toMap().value(QStringLiteral("items")).toList().value(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("contact")).toMap().value(QStringLiteral("title")), QStringLiteral("ACME Corp"));
    EXPECT_EQ(first.value(QStringLiteral("tags")).toList().size(), 1);
    EXPECT_EQ(first.value(QStringLiteral("isPaid")), true);
}

TEST_F(ScriptExport, TheFileMustBeAnAbsolutePathToARegularFileOrNothing)
{
    QTemporaryDir folder;
    const QString victim = folder.filePath(u"victim.txt"_s);
    // Created empty on purpose: its size of 0 at the end is the proof that nothing was written
    // through link.json.
    QFile(victim).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(victim, folder.filePath(u"link.json"_s)));
    // A link whose target does not exist. A test for existence follows the link and finds nothing,
    // and opening it for writing would create missing.txt, so the command has to look at the link
    // itself.
    ASSERT_TRUE(QFile::link(folder.filePath(u"missing.txt"_s), folder.filePath(u"dangling.json"_s)));
    // Opening a FIFO for writing normally blocks until somebody reads from it, so its kind has to
    // be found out before the open, or the command would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(u"fifo.json"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"folder.json"_s)));
    // A file URL is turned into a local path before the checks, so the URL of link.json is refused
    // for the same reason as its plain path. A URL of another scheme is no local path and counts
    // as "not absolute".
    const struct {
        QString file;
        QString refusal; // empty: written
    } cases[] = {
        {folder.filePath(u"link.json"_s), u"not a regular file"_s},
        {folder.filePath(u"dangling.json"_s), u"not a regular file"_s},
        {folder.filePath(u"fifo.json"_s), u"not a regular file"_s},
        {folder.filePath(u"folder.json"_s), u"not a regular file"_s},
        {QUrl::fromLocalFile(folder.filePath(u"link.json"_s)).toString(), u"not a regular file"_s},
        {u"relative.json"_s, u"not absolute"_s},
        {u"https://example.org/x.json"_s, u"not absolute"_s},
        {folder.path() + u"/"_s, u"names no file"_s},
        {folder.filePath(u"new.json"_s), QString()},
        {QUrl::fromLocalFile(folder.filePath(u"url.json"_s)).toString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Tags are exported because the records do not matter here; what varies from row to row is
        // the target file alone.
        const ScriptReply reply = perform({{kScriptDirectKey, u"TagSchema"_s}, {u"file"_s, c.file}});
        // A written file is answered with the exported object itself, which begins with a brace. A
        // refusal comes back in `value` as well, as a sentence that gives the reason.
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(reply.value.value_or(QString()).startsWith(u"{"_s));
        } else {
            EXPECT_TRUE(reply.value.value_or(QString()).contains(u"could not be written"_s));
            EXPECT_TRUE(reply.value.value_or(QString()).contains(c.refusal)) << reply.value.value_or(QString()).toStdString();
        }
    }
    // Nothing was written through the links, and they are still links.
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    // Would exist if the write had gone through dangling.json, since opening such a link creates
    // its target.
    EXPECT_FALSE(QFile::exists(folder.filePath(u"missing.txt"_s)));
    // Covers the other way to lose a link: writing a new file and renaming it over the path would
    // leave victim.txt untouched but replace the link with a regular file.
    EXPECT_TRUE(QFileInfo(folder.filePath(u"link.json"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.filePath(u"new.json"_s)).isFile());
    EXPECT_TRUE(QFileInfo(folder.filePath(u"url.json"_s)).isFile());
}

TEST_F(ScriptExport, NamesOutsideTheFixedListsAndAMissingLibraryAreRefused)
{
    // One argument holds the text of a condition as its date type, the other names an entity that
    // is not offered. Both have to be compared with a fixed list and are answered with the usage
    // text, as is a plain typing mistake.
    for (const QVariantMap &arguments : {QVariantMap{{u"dateType"_s, QStringLiteral("title) OR (1 == 1")}},
                                         QVariantMap{{kScriptDirectKey, QStringLiteral("SettingsSchema")}}}) {
        const ScriptReply reply = perform(arguments);
        EXPECT_EQ(reply.errorNumber, ScriptReply::kScriptErrorNumber);
        EXPECT_EQ(reply.errorText, ScriptExportCommand::kUsage);
    }
    // No arguments at all is not the same as an empty map: the empty map is a valid command and
    // exports the active documents.
    EXPECT_EQ(ScriptExportCommand::perform(std::nullopt, {}, environment).value, QStringLiteral("No arguments provided"));
    // An unwritable file is answered with the error's text.
    test::LogRecorder log;
    // Folders cannot be made under /proc, not even by root, so this write fails whoever runs the
    // tests.
    const ScriptReply unwritable = perform({{u"file"_s, QStringLiteral("/proc/no/such/folder/x.json")}});
    EXPECT_TRUE(unwritable.value.value_or(QString()).contains(QStringLiteral("could not be written")));
    EXPECT_TRUE(unwritable.failed) << "the shell's form answers it as an error";
    // A failure of the script's, not the program's: no error, which the
    // crash reporter would keep as a report and show as a problem.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("Export error: ")), 1);
    EXPECT_TRUE(log.messages(MxLogLevel_error).isEmpty()) << log.messages(MxLogLevel_error).join(u'\n').toStdString();

    // The other members of the environment stay as they were, so the missing context alone leads
    // to the reply below.
    environment.context = [] { return nullptr; };
    const ScriptReply noLibrary = perform({});
    EXPECT_EQ(noLibrary.value, QStringLiteral("The script command needs an open library, and no library is open in Kelvara. Open a library and try again."));
    // The alert shows the same text as the reply. As `alerts` collects over the whole test, this
    // also shows that the refusals and the failed write before it raised no alert.
    EXPECT_EQ(alerts, QStringList{*noLibrary.value});
}

// --- Import -------------------------------------------------------------------------------------

TEST(ScriptImport, EachTypeReachesItsReaderAndBadValuesAreLogged)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("a.pdf"));
    // An empty file is enough: the "path" reader is tested for whether the file exists, not for
    // its content.
    QFile(existing).open(QIODevice::WriteOnly);
    const struct {
        QString name;
        QVariant value;
        QString type;
        // The form in which the recording module notes a call: the kind, then the address, or the
        // data type and the bytes in hexadecimal. In the mail row the é of the subject arrives as
        // c3a9, its two bytes in UTF-8.
        QString call;    // empty: nothing imported
        QString logged;  // the error or warning logged
    } cases[] = {
        {u"url"_s, QStringLiteral("https://example.org/a.pdf"), QStringLiteral("url"),
         QStringLiteral("url https://example.org/a.pdf"), {}},
        {u"path"_s, existing, QStringLiteral("path"), QStringLiteral("url ") + QUrl::fromLocalFile(existing).toString(), {}},
        {u"missing path"_s, QStringLiteral("/no/such.pdf"), QStringLiteral("path"), {},
         QStringLiteral("File does not exist at path: /no/such.pdf")},
        {u"path of the wrong type"_s, QByteArray("x"), QStringLiteral("path"), {}, QStringLiteral("Invalid path provided")},
        {u"json array handed over whole"_s, QStringLiteral("[{\"title\":\"a\"},{\"title\":\"b\"}]"),
         QStringLiteral("json"), QStringLiteral("json QVariantList"), {}},
        {u"bad json"_s, QStringLiteral("{nope"), QStringLiteral("json"), {}, QStringLiteral("Invalid JSON provided")},
        {u"mail text as UTF-8"_s, QStringLiteral("Subject: \u00e9"), QStringLiteral("mail"),
         QStringLiteral("data com.apple.mail.email 5375626a6563743a20c3a9"), {}},
        {u"html bytes"_s, QByteArray("<p>"), QStringLiteral("html"), QStringLiteral("data public.html 3c703e"), {}},
        {u"html of the wrong type"_s, 5, QStringLiteral("html"), {}, QStringLiteral("Invalid data provided for public.html")},
        {u"unknown type"_s, QStringLiteral("x"), QStringLiteral("pdf"), {}, QStringLiteral("Unknown import source type: pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The recorder and the module are new for each row, so calls and messages left by an
        // earlier row cannot satisfy a later one.
        test::LogRecorder log;
        test::RecordingImportModule module;
        ScriptImportCommand::runImport(c.value, c.type, std::make_shared<MVImportSession>(), module);
        // For bad input the list must be empty: the value is refused before it reaches the module,
        // not passed on and refused there.
        EXPECT_EQ(module.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
        // A caller's bad input is no fault of this program: a warning, never
        // an error (which would open the problem alert).
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.warnings().contains(c.logged)) << log.messages().join(u'\n').toStdString();
        }
        EXPECT_EQ(log.messages(MxLogLevel_error), QStringList());
    }
}

TEST(ScriptImport, CommandsWithoutALibraryWaitAndRunLaterWithTheirCompletion)
{
    // The waiting list belongs to the process and not to a test. Commands left over from elsewhere
    // would be handed out by takeAll() below and upset the counts.
    ASSERT_EQ(PendingScriptImports::count(), 0);
    int openings = 0;
    ScriptImportCommand::Environment environment;
    environment.openDefaultLibrary = [&openings] { ++openings; };
    // A command without a value is answered at once. It is not queued and opens no library, which
    // the two openings and the two recorded calls below confirm.
    EXPECT_EQ(ScriptImportCommand::perform(QVariantMap{{u"type"_s, QStringLiteral("url")}}, {}, environment).value,
              QStringLiteral("No value provided"));
    test::LogRecorder log;
    // Neither command names a type, and both are recorded further down as "url" imports.
    for (const char *url : {"https://a.example/1", "https://a.example/2"}) {
        const ScriptReply reply = ScriptImportCommand::perform(
            QVariantMap{{kScriptDirectKey, QString::fromLatin1(url)}}, QStringLiteral("mutt"), environment);
        // Neither a value nor an error: the command has been accepted, but its import has not run
        // yet.
        EXPECT_FALSE(reply.value);
        EXPECT_FALSE(reply.isError());
    }
    EXPECT_EQ(openings, 2);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("Script commands: Library not ready, queuing import from mutt")), 2);

    // The library runs them, in order, each with its own session and a
    // completion after what its queue held.
    test::RecordingImportModule module;
    // Suspended so that the operations stay in the queue, where their order and dependencies can
    // be examined; a running queue could finish them first.
    module.queue.setSuspended(true);
    auto earlier = std::make_shared<BlockOperation>([] {});
    module.queue.addOperation(earlier);
    const std::shared_ptr<Library> library = Library::create();
    for (const QVariantMap &arguments : PendingScriptImports::takeAll())
        ScriptImportCommand::runPendingImport(*library, module, arguments);
    EXPECT_EQ(module.calls, (QStringList{QStringLiteral("url https://a.example/1"), QStringLiteral("url https://a.example/2")}));
    ASSERT_EQ(module.sessions.size(), 2);
    EXPECT_NE(module.sessions[0], module.sessions[1]);
    EXPECT_EQ(module.sessions[0]->via, QStringLiteral("applescript"));
    EXPECT_TRUE(module.sessions[0]->userNotify);
    const auto operations = module.queue.operations();
    // The earlier operation comes first, then the completion of each import. The recording module
    // only notes its calls and queues no work of its own, so nothing else is in between.
    ASSERT_EQ(operations.size(), 3u);
    EXPECT_EQ(operations[1]->name(), ScriptImportCommand::kCompletionOperationName);
    // The second completion waits for the earlier operation, not for the first completion.
    EXPECT_EQ(operations[2]->dependencies(), (std::vector<std::shared_ptr<MxAsyncOperation>>{earlier}));
    // The queue is let go and emptied here, so no operation is still running when the library and
    // the module leave scope.
    module.queue.setSuspended(false);
    module.queue.waitUntilAllOperationsAreFinished();
}

// A command that waits for its import answers the arguments as its log line
// shows them: a record of megabytes is not echoed whole.
TEST(ScriptImport, TheReplyCutsLongValuesAsTheLogLineDoes)
{
    ASSERT_EQ(PendingScriptImports::count(), 0);
    ScriptImportCommand::Environment environment;
    std::optional<ScriptReply> answered;
    // 1,000,013 characters: 11 before the x's, a million of them, and 2 after.
    const QString record = u"{\"title\": \""_s + QString(1'000'000, u'x') + u"\"}"_s;
    // With no library in the environment the command goes to the waiting list. The callback stays
    // with it and is called once the import has been run below.
    ScriptImportCommand::performWaiting(QVariantMap{{kScriptDirectKey, record}, {u"type"_s, u"json"_s}}, {}, environment,
                                        [&answered](const ScriptReply &reply) { answered = reply; });
    test::RecordingImportModule module;
    const std::shared_ptr<Library> library = Library::create();
    for (const QVariantMap &arguments : PendingScriptImports::takeAll())
        ScriptImportCommand::runPendingImport(*library, module, arguments);
    module.queue.waitUntilAllOperationsAreFinished();
    // The queue being done is not enough: the reply may still be on its way through the event
    // loop.
    ASSERT_TRUE(test::processEventsUntil([&answered] { return answered.has_value(); }));
    ASSERT_TRUE(answered->value);
    // Leaves room for both arguments and the cut value, but not for the record itself. The
    // ellipsis checked next shows that the value was shortened and not left out.
    EXPECT_LT(answered->value->size(), 1000);
    EXPECT_TRUE(answered->value->contains(u"\u2026"_s));
}

// --- Replace file -------------------------------------------------------------------------------

class FakeReplacer : public ReceiptFileReplacer
{
public:
    // Stands in for the service and calls `done` before it returns, so the test can look at the
    // answer right after perform(). It notes the request in `asked` and touches no file.
    void replaceReceiptFile(const QString &uid, const QString &filePath, const QString &via,
                            std::chrono::seconds timeout, Completion done) override
    {
        asked = QStringLiteral("%1 %2 %3 %4").arg(uid, filePath, via).arg(timeout.count());
        if (error)
            done(Error{QStringLiteral("Test"), 1, *error});
        else
            done(ReplacedReceiptFile{QStringLiteral("replaced"), uid, {}, {}});
    }
    QString asked;
    // Empty means success. Once a text is set, the following requests fail with it.
    std::optional<QString> error;
};

TEST(ScriptReplaceFile, ArgumentsAreCheckedInOrderAndTheServiceAnswers)
{
    // Pins the length of the usage text, so a change to its wording has to be made here as well.
    EXPECT_EQ(ScriptReplaceFileCommand::kUsage.size(), 68);
    const struct {
        QString name;
        std::optional<QVariantMap> arguments;
        // One column serves both outcomes. A row that should be refused but passes fails too,
        // because the error text is not the path it gets.
        QString expected; // the path, or the error text
    } cases[] = {
        {u"no arguments"_s, std::nullopt, QStringLiteral("No arguments provided.")},
        {u"blank uid before a missing file"_s, QVariantMap{{u"uid"_s, QStringLiteral(" \n ")}}, ScriptReplaceFileCommand::kUsage},
        {u"uid of the wrong type"_s, QVariantMap{{u"uid"_s, 5}, {kScriptDirectKey, QStringLiteral("/tmp/a.pdf")}},
         ScriptReplaceFileCommand::kUsage},
        {u"no file"_s, QVariantMap{{u"uid"_s, QStringLiteral("u1")}}, QStringLiteral("No file provided.")},
        {u"empty file"_s, QVariantMap{{u"uid"_s, QStringLiteral("u1")}, {kScriptDirectKey, QString()}}, QStringLiteral("No file provided.")},
        {u"file URL text"_s, QVariantMap{{u"uid"_s, QStringLiteral(" u1 ")}, {kScriptDirectKey, QStringLiteral("file:///tmp/a.pdf")}},
         QStringLiteral("/tmp/a.pdf")},
        {u"plain path"_s, QVariantMap{{u"uid"_s, QStringLiteral("u1")}, {kScriptDirectKey, QStringLiteral("/tmp/a.pdf")}},
         QStringLiteral("/tmp/a.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto checked = ScriptReplaceFileCommand::checkArguments(c.arguments);
        // The result holds either a checked request or the reply that refuses it. The uid is "u1"
        // in both accepted rows, one of which gives it with blanks around it, so the blanks must
        // have been removed.
        if (const auto *request = std::get_if<ScriptReplaceFileCommand::Request>(&checked)) {
            EXPECT_EQ(request->uid, QStringLiteral("u1"));
            EXPECT_EQ(request->path, c.expected);
        } else {
            EXPECT_EQ(std::get<ScriptReply>(checked).errorNumber, ScriptReply::kScriptErrorNumber);
            EXPECT_EQ(std::get<ScriptReply>(checked).errorText, c.expected);
        }
    }

    FakeReplacer replacer;
    std::optional<ScriptReply> answer;
    const QVariantMap arguments{{u"uid"_s, QStringLiteral("u1")}, {kScriptDirectKey, QStringLiteral("/tmp/a.pdf")}};
    ScriptReplaceFileCommand::perform(arguments, {}, &replacer, [&](const ScriptReply &reply) { answer = reply; });
    // The command adds the last two parts itself: where the request came from, and a time limit of
    // 90 seconds.
    EXPECT_EQ(replacer.asked, QStringLiteral("u1 /tmp/a.pdf applescript 90"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, QStringLiteral("u1"));

    test::LogRecorder log;
    replacer.error = QStringLiteral("The document was not found.");
    ScriptReplaceFileCommand::perform(arguments, {}, &replacer, [&](const ScriptReply &reply) { answer = reply; });
    // `answer` held the successful reply until now, so this check also fails if the callback was
    // not called a second time.
    EXPECT_EQ(answer->errorNumber, ScriptReply::kScriptErrorNumber);
    EXPECT_EQ(answer->errorText, QStringLiteral("The document was not found."));
    EXPECT_TRUE(log.contains(QStringLiteral("Replace file script failed: The document was not found.")));
}

// --- Command line and replies -------------------------------------------------------------------

TEST(ScriptCommandLine, OptionsBecomeTheCommandsArguments)
{
    using Command = ScriptCommandLine::Command;
    // Relative paths are joined to the working folder the test passes: "out.json" becomes
    // "/work/out.json". An option's value may follow as the next argument or after an equals sign.
    // For an import, "-" and a missing value both mean standard input.
    const struct {
        QString name;
        QStringList arguments;
        Command command;
        QVariantMap expected;
        bool fromInput;
    } cases[] = {
        {u"export with filters"_s, {u"export"_s, u"--tag"_s, u"tax"_s, u"--paid"_s, u"--confirmed=false"_s, u"--file=out.json"_s, u"TagSchema"_s},
         Command::exportRecords,
         {{u"tag"_s, QStringLiteral("tax")}, {u"paid"_s, true}, {u"confirmed"_s, false}, {u"file"_s, QStringLiteral("/work/out.json")},
          {kScriptDirectKey, QStringLiteral("TagSchema")}},
         false},
        {u"import from standard input"_s, {u"import"_s, u"--type"_s, u"mail"_s, u"-"_s}, Command::importValue, {{u"type"_s, QStringLiteral("mail")}}, true},
        {u"import without a value"_s, {u"import"_s}, Command::importValue, {}, true},
        {u"import that waits for its end"_s, {u"import"_s, u"--type"_s, u"mail"_s, u"--wait"_s, u"-"_s}, Command::importValue,
         {{u"type"_s, QStringLiteral("mail")}, {u"wait"_s, true}}, true},
        {u"import of a relative path"_s, {u"import"_s, u"--type"_s, u"path"_s, u"a.pdf"_s}, Command::importValue,
         {{u"type"_s, QStringLiteral("path")}, {kScriptDirectKey, QStringLiteral("/work/a.pdf")}}, false},
        {u"replace file"_s, {u"replace-file"_s, u"--uid"_s, u"u1"_s, u"new.pdf"_s}, Command::replaceFile,
         {{u"uid"_s, QStringLiteral("u1")}, {kScriptDirectKey, QStringLiteral("/work/new.pdf")}}, false},
        {u"workspace id"_s, {u"workspace-id"_s}, Command::workspaceId, {}, false},
        {u"find"_s, {u"find"_s, u"--contact"_s, u"acme"_s, u"--from=2026-03-01"_s, u"--unpaid"_s}, Command::find,
         {{u"contact"_s, QStringLiteral("acme")}, {u"from"_s, QStringLiteral("2026-03-01")}, {u"unpaid"_s, true}}, false},
        {u"sum"_s, {u"sum"_s, u"--category"_s, u"Travel"_s, u"--to"_s, u"2026-03-31"_s}, Command::sum,
         {{u"category"_s, QStringLiteral("Travel")}, {u"to"_s, QStringLiteral("2026-03-31")}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Result<ScriptCommandLine::Invocation> parsed = ScriptCommandLine::parse(c.arguments, QStringLiteral("/work"));
        ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
        EXPECT_EQ(parsed.value().command, c.command);
        // The maps must match entirely, so a key too many fails as well. `--confirmed=false` stays
        // in the map as false and is not dropped, and the dates of find and sum are still plain
        // text at this stage.
        EXPECT_EQ(parsed.value().arguments, c.expected);
        EXPECT_EQ(parsed.value().valueFromStandardInput, c.fromInput);
    }
    // Each list has one thing wrong: no command, an unknown one, another command's option, an
    // option without its value, a flag that is neither true nor false, or a value too many.
    // `--unpaid` is good for find, but refused for export and sum.
    for (const QStringList &bad : {QStringList{}, QStringList{u"delete"_s}, QStringList{u"export"_s, u"--type"_s, u"x"_s},
                                   QStringList{u"export"_s, u"--tag"_s}, QStringList{u"export"_s, u"--paid=maybe"_s},
                                   QStringList{u"export"_s, u"A"_s, u"B"_s}, QStringList{u"workspace-id"_s, u"x"_s},
                                   QStringList{u"export"_s, u"--unpaid"_s}, QStringList{u"sum"_s, u"--unpaid"_s},
                                   QStringList{u"find"_s, u"hotel"_s}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        const Result<ScriptCommandLine::Invocation> parsed = ScriptCommandLine::parse(bad, QStringLiteral("/work"));
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().message.endsWith(ScriptCommandLine::kUsage));
    }
}

// What `body` prints on standard error.
QString standardErrorOf(const std::function<void()> &body)
{
    // Text already waiting in the buffer belongs to the time before `body`; without the flush it
    // would end up in the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE *capture = std::tmpfile();
    EXPECT_TRUE(capture);
    if (!capture)
        return {};
    ::dup2(::fileno(capture), STDERR_FILENO);
    // The descriptor itself is redirected, so the capture also gets what is written to it without
    // going through `stderr`.
    body();
    // Has to come before the descriptor is put back, or buffered text of `body` would go to the
    // real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Both descriptors share one file position, which stands behind the last byte written, so
    // reading has to go back to the start.
    std::rewind(capture);
    QByteArray bytes;
    char buffer[4096];
    while (const size_t read = std::fread(buffer, 1, sizeof buffer, capture))
        bytes.append(buffer, qsizetype(read));
    std::fclose(capture);
    return QString::fromUtf8(bytes);
}

TEST(ScriptCommandLine, InputBeyondTheLimitAndNamesThatAreNotUtf8AreRefused)
{
    // Standard input is read up to one byte past the limit, and that byte
    // refuses the command before anything is sent.
    std::FILE *stream = std::tmpfile();
    ASSERT_TRUE(stream);
    const QByteArray block(1 << 20, 'x');
    // 33 blocks of 1 MiB are 34,603,008 bytes, more than the 32 MiB the message below names. The
    // reader therefore has to stop by itself and not at the end of the file.
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(std::fwrite(block.constData(), 1, size_t(block.size()), stream), size_t(block.size()));
    // Besides going back to the start, this is the step C requires between writing to a stream and
    // reading from it.
    std::rewind(stream);
    EXPECT_EQ(ScriptCommandLine::readStandardInput(stream).size(), ScriptCommandLine::kMaxStandardInput + 1);
    std::fclose(stream);
    // No connection was made under this name, so nothing can be sent over it. The commands below
    // have to be refused before the bus matters, or they would fail with another message.
    const QDBusConnection noBus(QStringLiteral("kelvara-test-no-bus"));
    int status = 0;
    QString errors = standardErrorOf([&] {
        status = ScriptCommandLine::run({u"import"_s, u"--type"_s, u"mail"_s, u"-"_s}, u"/work"_s, noBus,
                                        [] { return QByteArray(ScriptCommandLine::kMaxStandardInput + 1, 'x'); });
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(errors.contains(u"larger than 32 MiB"_s)) << errors.toStdString();

    // A path whose bytes are not UTF-8 is never sent under another name.
    QByteArray program("kelvara"), script("--script"), command("export"), option("--file"), path("/tmp/\xff\xfe.json");
    // The pointers refer to the arrays declared above, which must live as long as the call. The
    // closing null is not counted, hence 5 as the number of arguments.
    char *argv[] = {program.data(), script.data(), command.data(), option.data(), path.data(), nullptr};
    errors = standardErrorOf([&] { status = ScriptCommandLine::run(5, argv, noBus, {}); });
    EXPECT_EQ(status, 1);
    // The count starts after `--script`: export is 1, `--file` is 2 and the path is 3. The whole
    // output is compared, so no second message may follow.
    EXPECT_EQ(errors, u"Argument 3 is not valid UTF-8; nothing was done.\n"_s);
    // Without a working folder named in UTF-8 a relative path has no meaning.
    const Result<ScriptCommandLine::Invocation> relative =
        ScriptCommandLine::parse({u"export"_s, u"--file"_s, u"out.json"_s}, QString());
    ASSERT_FALSE(relative.ok());
    EXPECT_TRUE(relative.error().message.contains(u"not valid UTF-8"_s));
    const Result<ScriptCommandLine::Invocation> absolute =
        ScriptCommandLine::parse({u"export"_s, u"--file"_s, u"/tmp/out.json"_s}, QString());
    ASSERT_TRUE(absolute.ok());
    // An absolute path does not need the working folder, so it is accepted unchanged even when
    // that folder has no usable name.
    EXPECT_EQ(absolute.value().arguments.value(u"file"_s), u"/tmp/out.json"_s);
}

TEST(ScriptReplies, ArgumentsAreDescribedOneKeyALine)
{
    // The lines come in the order of their keys, since a QVariantMap is sorted. Bytes are given by
    // their number alone. The path with a blank in it stands in quotes, the single word does not.
    EXPECT_EQ(describeScriptArguments({{kScriptDirectKey, QStringLiteral("/tmp/a b.pdf")},
                                       {u"type"_s, QStringLiteral("path")},
                                       {u"data"_s, QByteArray("abc")}}),
              QStringLiteral("{\n    data = <3 bytes>;\n    direct = \"/tmp/a b.pdf\";\n    type = path;\n}"));
    // A log line shows the first 200 characters of a value, never half a
    // character.
    const QString longValue = QString(199, u'a') + QStringLiteral("\U0001F600") + QString(300, u'b');
    // The emoji takes two UTF-16 units, the 200th and the 201st. A cut at 200 would keep half of
    // it, so the text ends after the 199 a's and the ellipsis follows.
    EXPECT_EQ(describeScriptArguments({{u"title"_s, longValue}}, kLoggedScriptValueLength),
              u"{\n    title = \""_s + QString(199, u'a') + u"\u2026\";\n}"_s);
    // Without a limit the value is written whole: 501 units, plus 15 for the brace, line break,
    // indent, key and opening quote, plus 4 for the end, which makes 520.
    EXPECT_EQ(describeScriptArguments({{u"title"_s, longValue}}).size(), longValue.size() + 19);
}

} // namespace
} // namespace kelvara
