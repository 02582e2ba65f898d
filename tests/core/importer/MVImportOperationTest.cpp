/*
 * Runs real import operations against an opened library and checks what they leave there. A test
 * writes a file or sets bytes and their type on the operation, pairs it with a session and runs
 * it, then reads the outcome from the operation, the count and error entries from the session, and
 * the document with its assets from the library. Tests reach into the middle of an import by
 * replacing a service, such as the recognition, the duplicate question or the download of a file.
 * Rows of one table share one library, so they either compare with an earlier count, expect no
 * document at all, or clean up after themselves.
 */
#include "ImportOperationFixture.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/MxUTI.h"
#include "core/importer/ImportContentTypes.h"
#include "core/library/UnfinishedImports.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/SmartPDFDocument.h"
#include "support/LogRecorder.h"

#include <QFile>
#include <QImage>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara::test {
namespace {

using Kind = ImportError::Kind;

class ImportOperationTest : public ImportOperationFixture
{
protected:
    qint64 today() const { return mxDayNumber(QDateTime::currentDateTime(), Calendar::current()); }

    // Gives -1 for a missing asset, for bytes that are no PDF and for a PDF that does not open, so
    // a check for at least one page fails in each of these cases.
    int pageCount(const std::optional<QString> &assetUrl)
    {
        const std::optional<QByteArray> bytes = library().assetStore().mxAssetDataForUrl(assetUrl.value_or(QString()));
        if (!bytes || !isPDFData(*bytes))
            return -1;
        const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(*bytes);
        return pdf ? pdf->pageCount() : -1;
    }

    DocumentSchema *document(const QString &uid) { return DocumentSchema::mxGetRecord(library().moc().get(), uid); }
};

TEST_F(ImportOperationTest, FilesAndBytesBecomeDocumentsWithTheirAssets)
{
    const QString realPdf = sourcePath(QStringLiteral("real.pdf"));
    // The field originalName has three states: none means that no original is stored, a null
    // string that one is stored without a name, and text gives its name. The input function fills
    // the operation just before it runs.
    const struct {
        const char *name;
        std::function<void(MVImportOperation &)> input;
        std::optional<QString> title;
        QString assetName;
        std::optional<QString> originalName; // none: no original stored
        QString originalType;
        bool fileSource;
    } cases[] = {
        {"PDF with an upper-case extension",
         [&](MVImportOperation &op) { op.url = put(QStringLiteral("X.PDF"), pdfBytes(1)); }, QStringLiteral("X.PDF"),
         QStringLiteral("X.PDF"), std::nullopt, QString(), true},
        {"JPEG photo",
         [&](MVImportOperation &op) { op.url = put(QStringLiteral("photo.jpg"), imageBytes("JPEG", 2)); },
         QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg.pdf"), QStringLiteral("photo.jpg"),
         QStringLiteral("image/jpeg"), true},
        {"JPEG bytes in a file named PDF",
         [&](MVImportOperation &op) { op.url = put(QStringLiteral("scan.pdf"), imageBytes("JPEG", 3)); },
         QStringLiteral("scan.pdf"), QStringLiteral("scan.pdf"), QStringLiteral("scan.pdf"), QStringLiteral("image/jpeg"),
         true},
        {"PDF bytes handed over",
         [&](MVImportOperation &op) {
             // Bytes have no link to take a name from, so the document gets no title and its PDF
             // the name unnamed.pdf.
             op.importData = pdfBytes(4);
             op.importUTI = MxUTI::pdf;
         },
         std::nullopt, QStringLiteral("unnamed.pdf"), std::nullopt, QString(), false},
        {"PNG bytes handed over",
         [&](MVImportOperation &op) {
             // An image is kept as the original beside the PDF made from it, even when it came as
             // bare bytes. That original has no name to carry.
             op.importData = imageBytes("PNG", 5);
             op.importUTI = MxUTI::png;
         },
         std::nullopt, QStringLiteral("unnamed.pdf"), QString(), QStringLiteral("image/png"), false},
        {"a symbolic link to a PDF",
         [&](MVImportOperation &op) {
             // Link and target have different names on purpose: the title comes from the link,
             // link.pdf, and the asset's name from the file it leads to, real.pdf.
             put(QStringLiteral("real.pdf"), pdfBytes(6));
             ASSERT_TRUE(QFile::link(realPdf, sourcePath(QStringLiteral("link.pdf"))));
             op.url = QUrl::fromLocalFile(sourcePath(QStringLiteral("link.pdf")));
         },
         QStringLiteral("link.pdf"), QStringLiteral("real.pdf"), std::nullopt, QString(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both recorders have to exist before the run to catch what it posts. They are made anew
        // in each row, so exactly one notification is expected each time.
        PostedNotifications imported{QString(mx_didImportItem)};
        PostedNotifications selected{QString(mx_shouldSelectDocumentByUID)};
        const auto run_ = session();
        const auto op = operation(run_);
        c.input(*op);
        run(op);

        ASSERT_EQ(op->outcome(), MVImportOperation::Outcome::succeeded) << op->errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(run_->importCount.load(), 1);
        EXPECT_EQ(run_->errorMessages, QStringList());
        DocumentSchema *doc = document(op->importedDocumentUID().value_or(QString()));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->title().value_or(QString()), c.title.value_or(QString()));
        EXPECT_EQ(doc->via(), QStringLiteral("import"));
        // The document is busy during the import; left that way, it would look as if the import
        // were still going on.
        EXPECT_FALSE(doc->busy());
        EXPECT_EQ(doc->importGroupDate(), today());
        EXPECT_EQ(doc->urlString().value_or(QString()).startsWith(QLatin1String("file:///")), c.fileSource);

        // The content decides the type, the name just the naming: photo.jpg gives photo.jpg.pdf,
        // while JPEG bytes in scan.pdf keep scan.pdf for the PDF and store the JPEG as the
        // original under the same name.
        const std::optional<AssetInfo> pdf = asset(doc->asset());
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->name, c.assetName);
        EXPECT_EQ(pdf->type, QStringLiteral("application/pdf"));
        EXPECT_GE(pageCount(doc->asset()), 1);
        const std::optional<AssetInfo> original = asset(doc->assetOriginal());
        EXPECT_EQ(original.has_value(), c.originalName.has_value());
        if (original && c.originalName) {
            EXPECT_EQ(original->name, *c.originalName);
            EXPECT_EQ(original->type, c.originalType);
        }

        ASSERT_EQ(imported.posted.size(), 1u);
        EXPECT_EQ(imported.posted[0].value(QStringLiteral("docUID")).toString(), doc->uid());
        // Compares the shared pointers, so listeners have to get the very session of this run.
        EXPECT_EQ(imported.posted[0].value(QStringLiteral("session")).value<std::shared_ptr<MVImportSession>>(), run_);
        ASSERT_EQ(selected.posted.size(), 1u);
        EXPECT_EQ(selected.posted[0].value(QStringLiteral("uid")).toString(), doc->uid());
    }
    // The link was read, not replaced.
    EXPECT_TRUE(QFileInfo(sourcePath(QStringLiteral("link.pdf"))).isSymLink());
}

TEST_F(ImportOperationTest, BadInputGivesOneEntryAndLeavesNoDocument)
{
    // Builds the expected text with the functions the program itself offers, so a change of
    // wording does not break the table, while a wrong kind of error does.
    const auto unsupported = [](const QString &name) {
        return ImportError::unsupportedFileType(unsupportedFormatDescription(QUrl::fromLocalFile(name))).description();
    };
    const auto failure = [](Kind kind) { return ImportError(kind).description(); };
    // Each make function puts something different at the path: a file, a link or a pipe. An
    // assertion that fails inside one leaves just that function; the lstat below then stops the
    // test if nothing was created.
    const struct {
        const char *name;
        QString file;
        std::function<void(const QString &path)> make;
        QString message;
    } cases[] = {
        {"zero-byte file", QStringLiteral("empty.pdf"), [](const QString &path) { writeFile(path, QByteArray()); },
         failure(Kind::fileHasNoContent)},
        {"Word document", QStringLiteral("letter.docx"),
         [](const QString &path) { writeFile(path, QByteArray("PK\x03\x04 word")); },
         unsupported(QStringLiteral("letter.docx"))},
        {"text file", QStringLiteral("notes.txt"), [](const QString &path) { writeFile(path, "just some notes"); },
         unsupported(QStringLiteral("notes.txt"))},
        {"other bytes named PDF", QStringLiteral("fake.pdf"),
         [](const QString &path) { writeFile(path, "<html>Please log in</html>"); },
         failure(Kind::unexpectedContentType)},
        {"PDF cut short", QStringLiteral("cut.pdf"),
         [](const QString &path) {
             // Half the file still starts with the PDF signature, so it passes as a PDF by its
             // first bytes and fails when it is opened. That is why the error differs from that of
             // fake.pdf, which has no signature.
             const QByteArray whole = pdfBytes(7);
             writeFile(path, whole.left(whole.size() / 2));
         },
         failure(Kind::unreadablePDF)},
        {"PDF signature and nothing more", QStringLiteral("bare.pdf"),
         [](const QString &path) { writeFile(path, "%PDF-1.4\n%%EOF\n"); }, failure(Kind::unreadablePDF)},
        {"image no reader opens", QStringLiteral("broken.jpg"),
         [](const QString &path) { writeFile(path, QByteArray("\xFF\xD8\xFF garbage that is no JPEG at all")); },
         failure(Kind::unexpectedContentType)},
        {"image with more pixels than the import reads", QStringLiteral("wall.png"),
         [](const QString &path) {
             // 9000 by 9000 is 81 million pixels. Plain white compresses to a small PNG, so the
             // refusal comes from the number of pixels and not from the size of the file.
             QImage image(9000, 9000, QImage::Format_Grayscale8);
             image.fill(255);
             ASSERT_TRUE(image.save(path, "PNG"));
         },
         failure(Kind::imageTooLarge)},
        {"mail message with nothing in it", QStringLiteral("mail.eml"),
         [](const QString &path) { writeFile(path, "From: shop@example.com\r\n\r\n"); },
         failure(Kind::emailProcessingFailed)},
        {"web page without a renderer", QStringLiteral("page.html"),
         [](const QString &path) { writeFile(path, "<html><body>Invoice</body></html>"); },
         failure(Kind::htmlConversionFailed)},
        {"2 GB sparse file", QStringLiteral("huge.pdf"),
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.write("%PDF-1.4\n") > 0);
             // Sets a length of 2,147,483,648 bytes without writing them, so the row costs hardly
             // any disk space where sparse files are supported. The cast comes before the shift
             // because the result does not fit a 32-bit int.
             ASSERT_TRUE(file.resize(qint64(2) << 30));
         },
         failure(Kind::fileTooLarge)},
        {"dangling link", QStringLiteral("dangling.pdf"),
         [this](const QString &path) { ASSERT_TRUE(QFile::link(sourcePath(QStringLiteral("missing.pdf")), path)); },
         failure(Kind::dataMissing)},
        {"looping links", QStringLiteral("loop.pdf"),
         [this](const QString &path) {
             // The two links point at each other, so following either never reaches a file.
             ASSERT_TRUE(QFile::link(sourcePath(QStringLiteral("loop2.pdf")), path));
             ASSERT_TRUE(QFile::link(path, sourcePath(QStringLiteral("loop2.pdf"))));
         },
         failure(Kind::dataMissing)},
        {"FIFO named PDF", QStringLiteral("x.pdf"),
         [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         failure(Kind::dataMissing)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sourcePath(c.file);
        c.make(path);
        struct stat before = {};
        // Looks at the entry itself and not at what a link leads to; stat would fail for the
        // dangling and the looping link. It also does not open the FIFO, where a plain read would
        // wait for a writer that never comes.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const auto run_ = session();
        const auto op = operation(QUrl::fromLocalFile(path), run_);
        run(op);

        EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
        EXPECT_EQ(run_->errorMessages, QStringList{c.file + QStringLiteral(": ") + c.message});
        EXPECT_EQ(run_->importCount.load(), 0);
        // Compared with zero and not with an earlier count, as no row may leave a document behind.
        EXPECT_EQ(documents().size(), 0);
        struct stat after = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        // A failed import must leave the source as it was, so the entry's mode, size and time
        // stamp are compared with those from before the run.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST_F(ImportOperationTest, FileRemovedWhileQueuedIsReportedByName)
{
    const auto run_ = session();
    const auto op = operation(put(QStringLiteral("gone.pdf"), pdfBytes(7)), run_);
    // Removed after the operation was made and before it runs, so the loss shows up at the read.
    // The entry can still name the file, as the name comes from the link.
    ASSERT_TRUE(QFile::remove(sourcePath(QStringLiteral("gone.pdf"))));
    run(op);
    EXPECT_EQ(run_->errorMessages, QStringList{QStringLiteral("gone.pdf: ") + ImportError(Kind::dataMissing).description()});
    EXPECT_EQ(documents().size(), 0);
}

TEST_F(ImportOperationTest, FailuresAfterCreationDeleteOrKeepTheDocumentAsTheSessionSays)
{
    // Bytes without a type: the document is made, then the content is missing.
    for (const bool select : {true, false}) {
        // The selecting session goes first and ends with no document, so the second pass can
        // expect exactly one without any cleanup between them.
        SCOPED_TRACE(select ? "selecting session" : "session that keeps documents");
        const auto run_ = session(select);
        const auto op = operation(run_);
        op->importData = pdfBytes(8);
        run(op);
        EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
        // There is neither a link nor a file name to report under, hence "Unknown".
        EXPECT_EQ(run_->errorMessages, QStringList{QStringLiteral("Unknown: ") + ImportError(Kind::dataMissing).description()});
        const QList<DocumentSchema *> left = documents();
        ASSERT_EQ(left.size(), select ? 0 : 1);
        if (!select) {
            // A document that is kept after a failure must not stay marked as being imported.
            EXPECT_FALSE(left.first()->busy());
        }
    }
}

TEST_F(ImportOperationTest, ImportIntoAnExistingDocumentReplacesItsContentAndKeepsItOnFailure)
{
    const auto first = operation(put(QStringLiteral("first.pdf"), pdfBytes(9)), session());
    run(first);
    const QString uid = first->importedDocumentUID().value_or(QString());
    ASSERT_FALSE(uid.isEmpty());
    // Copied before the second import, which gives the document another asset; the later
    // comparison needs the old value.
    const std::optional<QString> firstAsset = document(uid)->asset();

    const auto again = session();
    const auto replace = operation(put(QStringLiteral("second.pdf"), pdfBytes(10)), again);
    // The uid sends the import into that document instead of a new one. Its content is replaced,
    // but the title stays first.pdf although the new file is second.pdf.
    replace->objectUID = uid;
    run(replace);
    EXPECT_EQ(replace->outcome(), MVImportOperation::Outcome::succeeded);
    // The import switches the selection off in the session itself, as the document was there
    // before.
    EXPECT_FALSE(again->selectAfterImport.load());
    ASSERT_EQ(documents().size(), 1);
    EXPECT_NE(document(uid)->asset(), firstAsset);
    EXPECT_EQ(document(uid)->title(), QStringLiteral("first.pdf"));

    const auto failing = operation(put(QStringLiteral("third.txt"), "text"), session());
    failing->objectUID = uid;
    run(failing);
    EXPECT_EQ(failing->outcome(), MVImportOperation::Outcome::failed);
    // The failed import must not delete this document, as it would one it had created itself; it
    // just has to clear the busy mark.
    ASSERT_EQ(documents().size(), 1);
    EXPECT_FALSE(document(uid)->busy());

    const auto unknown = session();
    const auto missing = operation(put(QStringLiteral("fourth.pdf"), pdfBytes(11)), unknown);
    // No document has this uid. The import has to fail then, not fall back to creating a new
    // document.
    missing->objectUID = QStringLiteral("0nosuchdocument00000000000");
    run(missing);
    EXPECT_EQ(unknown->errorMessages,
              QStringList{QStringLiteral("fourth.pdf: ") + ImportError(Kind::objectNotFound).description()});
}

TEST_F(ImportOperationTest, TagsAndCommentComeFromTheFileAndItsFolder)
{
    // Tells whether the attribute could be written. Not every file system supports user
    // attributes, so a failure here skips the test instead of failing it.
    const auto tag = [](const QString &path, const char *name, const QByteArray &value) {
        return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
    };
    const QUrl url = put(QStringLiteral("tagged/receipt.pdf"), pdfBytes(13));
    if (!tag(url.toLocalFile(), "user.xdg.tags", "travel,paid")
        || !tag(sourcePath(QStringLiteral("tagged")), "user.xdg.tags", "2026")
        || !tag(url.toLocalFile(), "user.xdg.comment", "cash at the station"))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    const auto op = operation(url, session());
    run(op);
    DocumentSchema *doc = document(op->importedDocumentUID().value_or(QString()));
    ASSERT_NE(doc, nullptr);
    // The order in which tags are joined is not part of the test, so they are trimmed and sorted
    // before comparing. Digits sort before letters, which puts the folder's 2026 ahead of the
    // file's own paid and travel.
    QStringList titles = mxTagsAsCommaSeparatedString(*doc).split(u',', Qt::SkipEmptyParts);
    for (QString &title : titles)
        title = title.trimmed();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("2026"), QStringLiteral("paid"), QStringLiteral("travel")}));
    EXPECT_EQ(doc->notes(), QStringLiteral("cash at the station"));

    // An import into that document takes neither.
    const QUrl second = put(QStringLiteral("tagged/other.pdf"), pdfBytes(14));
    ASSERT_TRUE(tag(second.toLocalFile(), "user.xdg.comment", "ignored"));
    const auto replace = operation(second, session());
    replace->objectUID = doc->uid();
    run(replace);
    EXPECT_EQ(document(*doc->uid())->notes(), QStringLiteral("cash at the station"));
}

// Looks into the library while the import reads its content.
class PeekingRecognition : public ImportRecognition
{
public:
    explicit PeekingRecognition(Library &library) : m_library(library) {}
    Result<void> extractFeaturesAndText(MVImportOperation &operation) override
    {
        const std::optional<QString> uid = operation.doc->uid();
        // Goes through the library's own context by uid instead of reading the operation's
        // document, so it sees just what has already reached the library.
        DocumentSchema *seen = DocumentSchema::mxGetRecord(m_library.moc().get(), uid.value_or(QString()));
        busyInLibrary = seen && seen->busy();
        assetInLibrary = seen && seen->asset().has_value();
        listedUnfinished = unfinishedImports(m_library).uids().contains(uid.value_or(QString()));
        // Reports success without adding anything, so the import carries on to its normal end.
        return {};
    }
    // The three flags start with the opposite of what the test expects. If the recognition were
    // never called, the test would fail instead of passing by chance.
    bool busyInLibrary = false;
    bool assetInLibrary = true;
    bool listedUnfinished = false;

private:
    Library &m_library;
};

TEST_F(ImportOperationTest, TheBusyDocumentReachesTheLibraryBeforeItsContentIsStored)
{
    auto peek = std::make_shared<PeekingRecognition>(library());
    services->recognition = peek;
    const auto op = operation(put(QStringLiteral("busy.pdf"), pdfBytes(16)), session());
    run(op);
    EXPECT_TRUE(peek->busyInLibrary);
    EXPECT_FALSE(peek->assetInLibrary);
    EXPECT_FALSE(document(op->importedDocumentUID().value_or(QString()))->busy());
    // Listed as unfinished while it ran, in case the program ended then.
    EXPECT_TRUE(peek->listedUnfinished);
    // The entry has to go once the import is finished; a document still listed would be taken for
    // a leftover when the library is next loaded.
    EXPECT_EQ(unfinishedImports(library()).uids(), QStringList());
}

// Starts the library's close while the import reads its content.
class ClosingRecognition : public ImportRecognition
{
public:
    explicit ClosingRecognition(Library &library) : m_library(library) {}
    Result<void> extractFeaturesAndText(MVImportOperation &) override
    {
        mxMainActor([this] { m_library.close(); });
        // Success is returned on purpose: the import then fails because of the closing library and
        // not because of its recognition.
        return {};
    }

private:
    Library &m_library;
};

TEST_F(ImportOperationTest, ALibraryThatStartsClosingEndsTheImportWithoutADocument)
{
    services->recognition = std::make_shared<ClosingRecognition>(library());
    const auto run_ = session();
    const auto op = operation(put(QStringLiteral("closing.pdf"), pdfBytes(15)), run_);
    run(op);
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
    // The failure is reported as a cancellation, not as a fault of the file, and nothing is
    // counted for the session.
    EXPECT_EQ(op->errorMessage(), ImportError(Kind::operationCancelled).description());
    EXPECT_EQ(run_->importCount.load(), 0);
    // Its busy document stays listed for the next load to remove: the close
    // may have stopped the sync, so a removal now could not reach the
    // library's folder.
    EXPECT_EQ(unfinishedImports(library()).uids().size(), 1);
    // The close was merely started during the import and finishes through the event loop, so the
    // test waits for its end before the fixture is taken down.
    ASSERT_TRUE(processEventsUntil([this] { return library().libraryState() == LibraryState::closed; }));
}

TEST_F(ImportOperationTest, AnOperationCancelledBeforeItStartsDoesNothing)
{
    LogRecorder logs;
    const auto run_ = session();
    const auto op = operation(put(QStringLiteral("never.pdf"), pdfBytes(12)), run_);
    op->cancel();
    run(op);
    // The outcome stays pending and does not turn into failed, since the work never began. For the
    // same reason there is no error entry and no closing log line.
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::pending);
    EXPECT_EQ(documents().size(), 0);
    EXPECT_EQ(run_->errorMessages, QStringList());
    EXPECT_FALSE(logs.messages().contains(QStringLiteral("#import Import operation finished")));
}

TEST_F(ImportOperationTest, WithoutALibraryNoOperationIsMade)
{
    // A missing library comes back as an error in the result, so a caller has to check ok() before
    // using the operation.
    const Result<std::shared_ptr<MVImportOperation>> made = MVImportOperation::make(nullptr);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, QStringLiteral("MVImportOperation: Library is nil"));
}

// The duplicate question, answered as the test says.
class FakeQuestions : public ImportQuestions
{
public:
    void askImportDuplicate(std::function<void(bool)> answerWith) override
    {
        ++asked;
        // Called before the answer is given, which lets a test act while the question is still
        // open, for example by cancelling the import.
        if (onAsk)
            onAsk();
        answerWith(answer);
    }
    std::atomic<int> asked{0};
    bool answer = false;
    std::function<void()> onAsk;
};

TEST_F(ImportOperationTest, DuplicatesAreMarkedSkippedOrAskedAbout)
{
    // The first two kinds are runs started by the user and differ in the flag passed to session().
    // A watched run also turns manual mode off and gets a source id.
    enum class Run { manual, manualKeeping, watched };
    const struct {
        const char *name;
        // The row without a value has to stay first: the end of every row stores the setting as
        // true, after which it can no longer count as never set.
        std::optional<bool> detection; // none: never set
        bool archived;
        Run kind;
        bool answer;
        bool cancelWhileAsked;
        // Counts the first import as one, so 1 means the second added nothing and 2 that it made
        // its own document. The watched folder expects 1 even with detection off, where a run by
        // the user gets 2.
        int documents;
        bool marked;
        bool archivedAfter;
        int asked;
    } cases[] = {
        {"setting never set, dropped by the user", std::nullopt, false, Run::manual, false, false, 1, true, false, 0},
        {"archived original found by the user", true, true, Run::manual, false, false, 1, true, false, 0},
        {"watched folder", true, true, Run::watched, false, false, 1, false, true, 0},
        {"detection off", false, false, Run::manual, false, false, 2, false, false, 0},
        {"detection off, watched folder", false, false, Run::watched, false, false, 1, false, false, 0},
        {"asked, imported anyway", true, false, Run::manualKeeping, true, false, 2, true, false, 1},
        {"asked, skipped", true, false, Run::manualKeeping, false, false, 1, true, false, 1},
        {"cancelled while asked", true, false, Run::manualKeeping, true, true, 1, true, false, 1},
    };
    int shade = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto questions = std::make_shared<FakeQuestions>();
        questions->answer = c.answer;
        services->questions = questions;
        if (c.detection) {
            library().settingsShare()->setSDuplicateDetection(*c.detection);
            ASSERT_TRUE(library().moc()->save().ok());
        }
        // Each row gets bytes of its own, from shade 101 for the first to 108 for the last, so the
        // second import can match just the document made in the same row.
        const QByteArray bytes = pdfBytes(++shade);
        const auto firstRun = session();
        const auto first = operation(put(QStringLiteral("receipt-%1.pdf").arg(shade), bytes), firstRun);
        run(first);
        const QString uid = first->importedDocumentUID().value_or(QString());
        ASSERT_FALSE(uid.isEmpty());
        if (c.archived) {
            document(uid)->setMxIsArchived(true);
            ASSERT_TRUE(library().moc()->save().ok());
        }
        // Taken after the first import, so the difference later shows the second import alone.
        const int before = documents().size();

        const auto again = session(c.kind != Run::manualKeeping);
        if (c.kind == Run::watched) {
            again->isManualMode = false;
            again->sourceID = QStringLiteral("0watchedfolder000000000001");
        }
        const auto second = operation(put(QStringLiteral("again-%1.pdf").arg(shade), bytes), again);
        // A weak pointer, so the question object does not keep the operation alive. The lock
        // succeeds because the local variable holds the operation until the run is over.
        if (c.cancelWhileAsked)
            questions->onAsk = [weak = std::weak_ptr(second)] { weak.lock()->cancel(); };
        // In the last row the answer is yes, yet no document may appear: a cancellation during the
        // question outweighs the answer given after it.
        run(second);

        EXPECT_EQ(documents().size() - before + 1, c.documents);
        EXPECT_EQ(questions->asked.load(), c.asked);
        // An unmarked document must have no status at all, which is why the other side is an empty
        // optional and not zero.
        EXPECT_EQ(document(uid)->statusCode(), c.marked ? std::optional<qint64>(333) : std::nullopt);
        // An archived original comes back out of the archive when the user drops the file again,
        // but stays there when a watched folder meets it.
        EXPECT_EQ(document(uid)->mxIsArchived(), c.archivedAfter);
        EXPECT_EQ(again->errorMessages, QStringList());
        // Reset for the next row: the older document leaves the library's view.
        document(uid)->setMxIsDeleted(true);
        // A skipped or cancelled import may have no document to remove, so both the uid and the
        // record are checked first.
        if (second->importedDocumentUID() && document(*second->importedDocumentUID()))
            document(*second->importedDocumentUID())->setMxIsDeleted(true);
        ASSERT_TRUE(library().moc()->save().ok());
        library().settingsShare()->setSDuplicateDetection(true);
        ASSERT_TRUE(library().moc()->save().ok());
    }
}

TEST_F(ImportOperationTest, TheSameFileDroppedTwiceAtOnceGivesOneDocument)
{
    const QByteArray bytes = pdfBytes(200);
    const auto run_ = session();
    // Three files with different names but the same bytes run together. None can rely on finding a
    // finished document, so the match has to be made while the others are still being imported.
    run({operation(put(QStringLiteral("a.pdf"), bytes), run_), operation(put(QStringLiteral("b.pdf"), bytes), run_),
         operation(put(QStringLiteral("c.pdf"), bytes), run_)});
    EXPECT_EQ(documents().size(), 1);
    EXPECT_EQ(run_->importCount.load(), 1);
}

TEST_F(ImportOperationTest, ImportsRunSideBySide)
{
    const auto run_ = session();
    std::vector<std::shared_ptr<MVImportOperation>> operations;
    for (int i = 0; i < 12; ++i) {
        // Every third file is a photo, at 0, 3, 6 and 9, so four image conversions run among eight
        // PDFs. The numbers 500 to 511 keep the contents apart; equal ones would be dropped as
        // duplicates and the count would fall short of 12.
        const bool photo = i % 3 == 0;
        const QString name = QStringLiteral("side-%1.%2").arg(i).arg(photo ? QStringLiteral("jpg") : QStringLiteral("pdf"));
        operations.push_back(operation(put(name, photo ? imageBytes("JPEG", 500 + i) : pdfBytes(500 + i)), run_));
    }
    run(operations);
    EXPECT_EQ(run_->importCount.load(), 12);
    EXPECT_EQ(run_->errorMessages, QStringList());
    EXPECT_EQ(documents().size(), 12);
}

TEST_F(ImportOperationTest, AFileOfASyncFolderIsWaitedForBeforeItIsRead)
{
    const QString arriving = sourcePath(QStringLiteral("arriving.pdf"));
    const QByteArray bytes = pdfBytes(600);
    // Plays the sync client: asked for arriving.pdf it writes the file on the spot, asked for
    // late.pdf it gives up with a timeout. Neither file exists when its operation is made, so the
    // import has to call this before it reads.
    services->ensureFileIsDownloaded = [&](const QString &path) -> Result<void> {
        if (path.endsWith(QLatin1String("late.pdf")))
            return importFailure(Kind::iCloudDownloadTimeout);
        writeFile(path, bytes); // the sync client delivers it
        return {};
    };
    const auto arrives = operation(QUrl::fromLocalFile(arriving), session());
    run(arrives);
    EXPECT_EQ(arrives->outcome(), MVImportOperation::Outcome::succeeded);

    const auto run_ = session();
    run(operation(QUrl::fromLocalFile(sourcePath(QStringLiteral("late.pdf"))), run_));
    EXPECT_EQ(run_->errorMessages,
              QStringList{QStringLiteral("late.pdf: ") + ImportError(Kind::iCloudDownloadTimeout).description()});
    // Just arriving.pdf became a document; the one that timed out left none.
    EXPECT_EQ(documents().size(), 1);
}

TEST_F(ImportOperationTest, AFailedImportHandsItsReservationBack)
{
    // Bytes named PDF that are none fail after the early test reserved them;
    // the same bytes as an image afterwards are no duplicate.
    const QByteArray bytes = imageBytes("JPEG", 201);
    // The number of known entries is taken first, as the failed import must leave the cache at
    // this size again.
    const qsizetype known = library().duplicatesCache()->entries().size();
    const auto failing = operation(session());
    failing->importData = bytes;
    failing->importUTI = MxUTI::html; // no renderer: fails
    run(failing);
    ASSERT_EQ(failing->outcome(), MVImportOperation::Outcome::failed);
    // An entry left over from the failure would make the next import of these bytes look like a
    // duplicate, although no document holds them.
    EXPECT_EQ(library().duplicatesCache()->entries().size(), known);

    const auto ok = operation(put(QStringLiteral("later.jpg"), bytes), session());
    run(ok);
    EXPECT_EQ(ok->outcome(), MVImportOperation::Outcome::succeeded);
    EXPECT_EQ(documents().size(), 1);
}

} // namespace
} // namespace kelvara::test
