/*
 * Exercises the part of KelvaraActionServices that takes files in: the checks made before
 * queueing, the import with its answer through a callback, and the replacing of a document's file.
 * The first test calls startImport directly with a recording module, so it sees what would be
 * queued without importing anything. The others go through a fixture that starts the asynchronous
 * call and runs the event loop until the callback has stored a result, which turns the answer into
 * a plain return value. They then compare that answer with the library's records and its count of
 * active documents.
 */
#include "McpLibrary.h"

#include "core/importer/ImportOperationFixture.h"
#include "core/library/MVImportSession.h"
#include "core/model/SettingsSchema.h"
#include "support/Files.h"
#include "support/Gate.h"
#include "support/library/RecordingImportModule.h"

#include <QTemporaryDir>

namespace kelvara::test {
namespace {

using namespace std::chrono_literals;

TEST(StartImport, ChecksTheFileInOrderBeforeAnythingIsQueued)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("notes.txt")), "plain"));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("scan.pdf")), "%PDF-1.4"));
    const QString missing = folder.filePath(QStringLiteral("missing.pdf"));
    // One byte over the limit, 20000001 against 20000000. The case using it is also named
    // notes.txt, an unsupported type, so getting the size message proves that size is checked
    // before type.
    const QByteArray tooMuch(KelvaraActionServices::kMaxFileBytes + 1, 'x');
    const auto data = [](const QByteArray &bytes, std::optional<QString> name) {
        return ImportFile{std::nullopt, bytes, std::move(name)};
    };
    const struct {
        const char *name;
        ImportFile file;
        QString message;
    } cases[] = {
        {"data without a file name", data("%PDF", std::nullopt),
         QStringLiteral("Invalid value for 'filename': A filename is required with 'data' to determine the file type.")},
        {"data with an empty file name", data("%PDF", QStringLiteral("")),
         QStringLiteral("Invalid value for 'filename': A filename is required with 'data' to determine the file type.")},
        {"one byte too many, before the type", data(tooMuch, QStringLiteral("notes.txt")),
         QStringLiteral("The provided file data is 20000001 bytes, which exceeds the 20000000 byte limit.")},
        {"text data", data("plain", QStringLiteral("notes.txt")),
         QStringLiteral("The file type of 'notes.txt' is not supported. Supported are PDF, images, HTML, XML and "
                        "email files.")},
        {"a name without extension", data("%PDF", QStringLiteral("scan")),
         QStringLiteral("The file type of 'scan' is not supported. Supported are PDF, images, HTML, XML and email "
                        "files.")},
        {"a missing file", ImportFile{missing, std::nullopt, std::nullopt},
         QStringLiteral("The file at '") + missing + QStringLiteral("' does not exist or is not readable by Kelvara.")},
        {"a text file", ImportFile{folder.filePath(QStringLiteral("notes.txt")), std::nullopt, std::nullopt},
         QStringLiteral("The file type of 'notes.txt' is not supported. Supported are PDF, images, HTML, XML and "
                        "email files.")},
        {"neither", ImportFile{},
         QStringLiteral("Invalid value for 'file_path': Provide either 'file_path' or 'data'.")},
    };
    // Shared by the refused cases and the two accepted calls further down. A refused file that got
    // queued would stay in its list and fail the later checks too.
    RecordingImportModule module;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = std::make_shared<MVImportSession>();
        EXPECT_EQ(messageOf(KelvaraActionServices::startImport(c.file, session, std::nullopt, module)), c.message);
        EXPECT_TRUE(module.calls.isEmpty());
    }

    // Data wins over a path; exactly the limit passes; the replaced uid travels along.
    const auto session = std::make_shared<MVImportSession>();
    // Exactly 20000000 bytes of '%', which is no real PDF. It still passes, because at this stage
    // the type comes from the file name and the content is not parsed.
    const QByteArray limit(KelvaraActionServices::kMaxFileBytes, '%');
    // The path names a file that does not exist, so success shows that the data was used. The
    // upper-case extension shows that the type lookup ignores case.
    ASSERT_TRUE(KelvaraActionServices::startImport(ImportFile{missing, limit, QStringLiteral("Scan.PDF")}, session,
                                                   std::nullopt, module)
                    .ok());
    ASSERT_TRUE(KelvaraActionServices::startImport(
                    ImportFile{folder.filePath(QStringLiteral("scan.pdf")), std::nullopt, std::nullopt}, session,
                    QStringLiteral("U1"), module)
                    .ok());
    // The accepted calls must be the only two entries, and the count has to hold before at(0) and
    // at(1) are read.
    ASSERT_EQ(module.calls.size(), 2);
    // '%' is 0x25 in ASCII, so 2525 is the start of the filler bytes in hex. Only the beginning is
    // compared and the rest of the entry is left open.
    EXPECT_TRUE(module.calls.at(0).startsWith(QStringLiteral("data com.adobe.pdf 2525")));
    EXPECT_EQ(module.calls.at(1), QStringLiteral("url ") + QUrl::fromLocalFile(folder.filePath(QStringLiteral("scan.pdf"))).toString());
}

class ImportTest : public McpLibrary
{
protected:
    // Runs an import to its answer.
    Result<ReceiptImportResultDTO> import(const ImportFile &file, const std::optional<ReceiptWriteProps> &props = {},
                                          std::chrono::milliseconds timeout = KelvaraActionServices::kImportWait)
    {
        // Empty until the callback runs, so has_value() doubles as the signal that the answer has
        // arrived.
        std::optional<Result<ReceiptImportResultDTO>> answer;
        KelvaraActionServices::importReceipt(
            file, props, [&answer](const Result<ReceiptImportResultDTO> &result) { answer = result; }, timeout);
        EXPECT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        // If no answer came, the expectation above has already failed. The fallback error gives
        // the caller a Result to inspect instead of an empty optional.
        return answer.value_or(Result<ReceiptImportResultDTO>(KelvaraServiceError::libraryNotReady()));
    }
    // Same waiting scheme as import(). Without a scope every document is in reach, while an empty
    // list as scope leaves none in reach.
    Result<ReceiptImportResultDTO> replace(const QString &uid, const ImportFile &file,
                                           const std::optional<QStringList> &scope = std::nullopt)
    {
        std::optional<Result<ReceiptImportResultDTO>> answer;
        KelvaraActionServices::replaceReceiptFile(uid, file, QStringLiteral("mcp"), scope,
                                                  KelvaraActionServices::kImportWait,
                                                  [&answer](const auto &result) { answer = result; });
        EXPECT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        return answer.value_or(Result<ReceiptImportResultDTO>(KelvaraServiceError::libraryNotReady()));
    }
    // Gives data and a name but no path. Equal shades must produce equal bytes, which the
    // duplicate check relies on, and different shades must produce different bytes, or a later
    // import would be answered as a duplicate.
    static ImportFile pdf(int shade, const QString &name = QStringLiteral("scan.pdf"))
    {
        return ImportFile{std::nullopt, pdfBytes(shade), name};
    }
    qint64 activeCount()
    {
        // A limit of 0 asks for no items, yet the total still counts every match. With no other
        // filter set, trashed and deleted documents are not counted.
        ReceiptSearchQuery all;
        all.limit = 0;
        return KelvaraActionServices::searchDocuments(all).value().totalCount;
    }
};

TEST_F(ImportTest, AFileIsImportedOnceAndItsPropertiesApplied)
{
    ASSERT_TRUE(moc);
    ReceiptWriteProps props;
    props.title = FieldChange<QString>::set(QStringLiteral("Scanned receipt"));
    props.tags = QStringList{QStringLiteral("from-assistant")};
    const Result<ReceiptImportResultDTO> imported = import(pdf(1), props);
    ASSERT_TRUE(imported.ok()) << messageOf(imported).toStdString();
    EXPECT_EQ(imported.value().status, QStringLiteral("imported"));
    ASSERT_TRUE(imported.value().uid);
    ASSERT_TRUE(imported.value().receipt);
    EXPECT_EQ(imported.value().receipt->title, QStringLiteral("Scanned receipt"));
    EXPECT_EQ(imported.value().receipt->tags, QStringList{QStringLiteral("from-assistant")});
    EXPECT_TRUE(imported.value().receipt->hasFile);
    EXPECT_TRUE(imported.value().messages.isEmpty());
    const QString uid = *imported.value().uid;
    // The call above names no source, so this value is set by the import service itself. For a
    // replacement the caller passes it.
    EXPECT_EQ(find(uid)->via(), QStringLiteral("mcp"));

    // Its file, up to exactly its size.
    const Result<ReceiptFileDTO> file = KelvaraActionServices::receiptFile(uid, false, 20000000, std::nullopt);
    ASSERT_TRUE(file.ok()) << messageOf(file).toStdString();
    EXPECT_EQ(file.value().mimeType, QStringLiteral("application/pdf"));
    EXPECT_TRUE(file.value().data.startsWith("%PDF"));
    // The real size serves as the limit in the next two calls: a limit equal to the size is
    // accepted, and one byte less is refused with both numbers in the message.
    const qint64 size = file.value().data.size();
    EXPECT_TRUE(KelvaraActionServices::receiptFile(uid, false, size, std::nullopt).ok());
    EXPECT_EQ(messageOf(KelvaraActionServices::receiptFile(uid, false, size - 1, std::nullopt)),
              QStringLiteral("The file for receipt '%1' is %2 bytes, which exceeds the %3 byte limit.")
                  .arg(uid)
                  .arg(size)
                  .arg(size - 1));
    const Result<ReceiptDetailDTO> detail = KelvaraActionServices::receiptDetails(uid, 100000, std::nullopt);
    ASSERT_TRUE(detail.ok() && detail.value().file);
    EXPECT_EQ(detail.value().file->size, size);
    // Runs only when the document keeps no separate original. The limit is large enough for the
    // current file, so the refusal can only come from the missing original.
    if (!detail.value().file->hasOriginal) {
        EXPECT_EQ(messageOf(KelvaraActionServices::receiptFile(uid, true, size, std::nullopt)),
                  QStringLiteral("Receipt '%1' has no attached file.").arg(uid))
            << "never the current file in place of the original";
    }

    // The same bytes again: a duplicate, and no second document.
    const qint64 count = activeCount();
    // Same bytes under another name, so the match must be made on content. The answer is ok rather
    // than an error, but it carries no uid, not even that of the existing document.
    const Result<ReceiptImportResultDTO> again = import(pdf(1, QStringLiteral("again.pdf")));
    ASSERT_TRUE(again.ok()) << messageOf(again).toStdString();
    EXPECT_EQ(again.value().status, QStringLiteral("duplicate"));
    EXPECT_EQ(again.value().uid, std::nullopt);
    EXPECT_EQ(again.value().messages, QStringList{KelvaraActionServices::kDuplicateMessage});
    EXPECT_EQ(activeCount(), count);
}

TEST_F(ImportTest, AFileIsImportedFromItsPath)
{
    ASSERT_TRUE(moc);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Invoice 2024-17.pdf"));
    ASSERT_TRUE(writeFile(path, pdfBytes(9)));
    // With neither data nor a name given, the type has to come from the path, here one with a
    // space in it.
    const Result<ReceiptImportResultDTO> imported = import(ImportFile{path, std::nullopt, std::nullopt});
    ASSERT_TRUE(imported.ok()) << messageOf(imported).toStdString();
    EXPECT_EQ(imported.value().status, QStringLiteral("imported"));
    ASSERT_TRUE(imported.value().receipt);
    EXPECT_TRUE(imported.value().receipt->hasFile);
    EXPECT_EQ(find(*imported.value().uid)->via(), QStringLiteral("mcp"));
}

TEST_F(ImportTest, RefusedFilesAndBadPropertiesFailWhileTheImportedDocumentStays)
{
    ASSERT_TRUE(moc);
    // The .pdf name gets this past the checks made before queueing, so it fails later, while being
    // imported. That is why the message starts differently from those for unsupported types.
    const Result<ReceiptImportResultDTO> refused =
        import(ImportFile{std::nullopt, QByteArray("no pdf at all"), QStringLiteral("broken.pdf")});
    EXPECT_TRUE(messageOf(refused).startsWith(QStringLiteral("Import failed: "))) << messageOf(refused).toStdString();

    // Counted after the refused import, so the difference below belongs to pdf(2) alone.
    const qint64 count = activeCount();
    ReceiptWriteProps props;
    props.gross = FieldChange<QString>::set(QStringLiteral("twelve"));
    // The properties are applied after the document exists. A bad value therefore turns the answer
    // into an error, yet the count still grows by one.
    EXPECT_EQ(messageOf(import(pdf(2), props)),
              QStringLiteral("Invalid value for 'gross': 'twelve' is not a decimal number like '12.90'."));
    EXPECT_EQ(activeCount(), count + 1);
}

TEST_F(ImportTest, ALongImportAnswersProcessingAndIsFoundLater)
{
    ASSERT_TRUE(moc);
    auto gate = std::make_shared<Gate>();
    // Occupies the import queue until the gate opens, so the import below cannot finish within its
    // 50 ms. The operation shares ownership of the gate.
    library->importQueue()->addOperation(std::make_shared<BlockOperation>([gate] { gate->pass(); }));
    const qint64 count = activeCount();
    const Result<ReceiptImportResultDTO> waiting = import(pdf(3), std::nullopt, 50ms);
    ASSERT_TRUE(waiting.ok());
    // Comparing the whole answer as text also proves that uid and receipt are absent, since
    // neither is known yet.
    EXPECT_EQ(mcpJSONText(waiting.value()),
              mcpJSONText(ReceiptImportResultDTO{QStringLiteral("processing"), std::nullopt, std::nullopt,
                                                 {KelvaraActionServices::kProcessingMessage}}));
    // The gate must open before the wait, or the blocked operation would never finish and the wait
    // would not return. Posted events are processed afterwards so that work handed back to this
    // thread is done before counting.
    gate->open();
    library->importQueue()->waitUntilAllOperationsAreFinished();
    processPostedEvents();
    EXPECT_EQ(activeCount(), count + 1);
}

TEST_F(ImportTest, ConcurrentImportsEachAnswerWithTheirOwnDocument)
{
    ASSERT_TRUE(moc);
    std::optional<Result<ReceiptImportResultDTO>> first;
    std::optional<Result<ReceiptImportResultDTO>> second;
    ReceiptWriteProps firstProps;
    firstProps.title = FieldChange<QString>::set(QStringLiteral("first"));
    ReceiptWriteProps secondProps;
    secondProps.title = FieldChange<QString>::set(QStringLiteral("second"));
    // Both imports start before the event loop runs, so they overlap. The shades differ, otherwise
    // the second could be answered as a duplicate.
    KelvaraActionServices::importReceipt(pdf(4), firstProps, [&](const auto &result) { first = result; });
    KelvaraActionServices::importReceipt(pdf(5), secondProps, [&](const auto &result) { second = result; });
    ASSERT_TRUE(processEventsUntil([&] { return first && second; }));
    ASSERT_TRUE(first->ok() && second->ok()) << messageOf(*first).toStdString() << messageOf(*second).toStdString();
    ASSERT_TRUE(first->value().uid && second->value().uid);
    EXPECT_NE(*first->value().uid, *second->value().uid);
    // Each title was sent with one import only, so a mix-up between the two answers or their
    // properties would show here.
    EXPECT_EQ(find(*first->value().uid)->title(), QStringLiteral("first"));
    EXPECT_EQ(find(*second->value().uid)->title(), QStringLiteral("second"));
}

TEST_F(ImportTest, AFileIsReplacedUnlessTheDocumentIsOutOfReachOrLocked)
{
    ASSERT_TRUE(moc);
    const Result<ReceiptImportResultDTO> imported = import(pdf(6));
    ASSERT_TRUE(imported.ok() && imported.value().uid) << messageOf(imported).toStdString();
    const QString uid = *imported.value().uid;
    // A copy, taken because the replacement changes the record that find() returns.
    const QString before = *find(uid)->asset();

    const Result<ReceiptImportResultDTO> replaced = replace(uid, pdf(7));
    ASSERT_TRUE(replaced.ok()) << messageOf(replaced).toStdString();
    EXPECT_EQ(replaced.value().status, QStringLiteral("replaced"));
    // The uid stays the same while the asset changes: the file is swapped within the document, and
    // no new document is made.
    EXPECT_EQ(replaced.value().uid, uid);
    EXPECT_TRUE(replaced.value().receipt);
    EXPECT_NE(find(uid)->asset(), before);

    EXPECT_EQ(messageOf(replace(QStringLiteral("unknown"), pdf(8))),
              QStringLiteral("No receipt found with uid 'unknown'."));
    EXPECT_EQ(messageOf(replace(uid, pdf(8), QStringList{})),
              QStringLiteral("Receipt '%1' is not part of the current selection. Access is limited to the current "
                             "selection in Settings > MCP Server.")
                  .arg(uid));
    // The lock needs both the confirmed flag and the safety mode, and both are saved before the
    // call. The earlier replacement went through with neither set.
    find(uid)->setConfirmed(true);
    settings().setSRevisionSafetyMode(1);
    save();
    EXPECT_EQ(messageOf(replace(uid, pdf(8))),
              QStringLiteral("Receipt '%1' is confirmed and protected by the revision safety mode. It cannot be "
                             "modified.")
                  .arg(uid));
    // All three refusals must come before any work is queued.
    EXPECT_EQ(library->importQueue()->operationCount(), 0) << "nothing queued";
}

} // namespace
} // namespace kelvara::test
