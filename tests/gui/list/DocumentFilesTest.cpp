// Merging, printing, recognising, opening, saving and sharing the listed
// documents' files, on a library made by the storage layer.

#include "ListFixture.h"

#include "core/create/NewLibrary.h"
#include "core/importer/DocumentMerge.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/models/DocumentListModel.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentFileNames.h"
#include "core/storage/MxStorage.h"
#include "gui/list/DocumentFileActions.h"
#include "gui/list/DocumentPrinting.h"
#include "gui/exporter/ExportModule.h"
#include "gui/list/DocumentShareMenu.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/DocumentListCommands.h"
#include "gui/list/MVDocumentListViewController.h"
#include "gui/window/MVKelvaraWindowController.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/navigation/MVTreeObject.h"
#include "core/model/StandardPredicates.h"
#include "support/LogRecorder.h"
#include "support/Pdfs.h"
#include "support/StandInProgram.h"
#include "support/Waiting.h"
#include "support/library/OpeningHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

// Gives one number per page in page order: the third MediaBox entry, which is the right edge and
// equals the width when the left edge is 0. The tests give their files different widths, so the
// list also tells which file a page came from. QPDF throws on bytes it cannot read as a PDF.
std::vector<int> pageWidths(const QByteArray &bytes)
{
    QPDF pdf;
    // QPDF reads from this buffer without copying it, so the bytes have to outlive the pdf object.
    pdf.processMemoryFile("pdf", bytes.constData(), size_t(bytes.size()));
    std::vector<int> widths;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
        widths.push_back(int(page.getAttribute("/MediaBox", false).getArrayItem(2).getNumericValue()));
    return widths;
}

// A missing file and an empty one give the same result, so a test that cares about the difference
// has to check that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of a PDF file as pdftotext reads it.
QString pdfText(const QString &path)
{
    QProcess text;
    text.start(u"pdftotext"_s, {path, u"-"_s});
    // Covers a program that does not start as well as one that runs for over a minute. The empty
    // text then fails the caller's search for a title.
    if (!text.waitForFinished(60000))
        return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Takes the file links in place of the desktop's applications.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler, so it has to remain a slot
    // with this name and a single QUrl parameter.
    void open(const QUrl &url) { opened.append(url); }
};

// The print panel: notes the job and prints it into a PDF file, or cancels.
class RecordingPresenter : public PrintPresenter
{
public:
    void present(QWidget *, const PrintJob &job, std::function<void(bool)> finished) override
    {
        title = job.title;
        scaleToFit = job.scaleToFit;
        // Read before finished is called, since finishing makes DocumentPrinting forget the path
        // and delete the file. Whether the file is there is noted now for the same reason.
        temporaryFileWhilePrinting = DocumentPrinting::printFilePath();
        if (temporaryFileWhilePrinting)
            temporaryFileExisted = QFile::exists(*temporaryFileWhilePrinting);
        ++shown;
        // Tested before cancel, so a held panel stays open even when cancel is set too. There is
        // one slot: a test that holds two prints has to move the first callback out before the
        // second arrives.
        if (hold) {
            held = std::move(finished);
            return;
        }
        // Ends the job without writing the output file, which a test can tell by the missing PDF.
        if (cancel) {
            finished(false);
            return;
        }
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setDocName(job.title);
        // Passes on whether the pages were really printed, so a failed print is reported as not
        // finished.
        finished(printPdfPages(job, printer));
    }

    QString output;
    bool cancel = false;
    bool hold = false; // the panel stays open: finished is kept in `held`
    std::function<void(bool)> held;
    int shown = 0;
    QString title;
    bool scaleToFit = false;
    std::optional<QString> temporaryFileWhilePrinting;
    bool temporaryFileExisted = false;
};

class DocumentFilesTest : public ::testing::Test
{
protected:
    // `withExport`: the library has the desktop's export module, whose
    // writer makes the formatted PDFs.
    explicit DocumentFilesTest(bool withExport = false)
    {
        harness.services.makeWindowController = [](Library &opened, LibraryWindowKind) {
            return std::make_unique<MVKelvaraWindowController>(opened.shared_from_this());
        };
        // Set before the library is opened, because the services are what it is opened with.
        // Without the module, formatted printing has no writer.
        if (withExport)
            harness.services.makeExportModule = [](Library &opened) { return std::make_unique<ExportModule>(opened); };
        const QUrl url = QUrl::fromLocalFile(root.filePath(u"Files.kelvara-space"_s));
        // EXPECT is used because an ASSERT returns from the function, which a constructor does not
        // permit.
        EXPECT_TRUE(createNewLibrary(url, NewLibrarySettings{u"EUR"_s, {}, {}}).ok());
        library = harness.openReady(url);
        presenter->output = root.filePath(u"printed.pdf"_s);
        // The presenter is set for the whole process, not for one library, so the destructor has
        // to take it back.
        DocumentPrinting::setPresenter(presenter);
    }
    ~DocumentFilesTest() override
    {
        DocumentPrinting::setPresenter(nullptr);
        // The list exists only in tests that called showList. It is shut down and deleted first,
        // then the host that holds its view, and the library follows when the members are
        // destroyed.
        if (list) {
            list->performDeinit();
            delete list;
        }
        host.reset();
    }

    Context &moc() { return *library->moc(); }

    // A saved document dated on the day, with the bytes as its file (none:
    // without file) and the tags.
    DocumentSchema *add(const QString &title, int day, const std::optional<QByteArray> &pdf,
                        const QStringList &tags = {})
    {
        // The title also serves as the uid by which doc finds the record again, so a test has to
        // give each document a title of its own.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc(), title, title);
        document->setBusy(false);
        // The date is a number written as year, month and day: day 3 gives 20250303. As the shown
        // list sorts by date, the day also decides the row.
        document->setDate(20250300 + day);
        if (pdf) {
            EXPECT_TRUE(mxStoreAsset(*document, *pdf, title, u"application/pdf"_s).ok());
        }
        mxSetTagsUIDList(*document, tags);
        EXPECT_TRUE(mxSaveAndHandleError(moc()));
        return document;
    }
    DocumentSchema &doc(const QString &uid) { return *DocumentSchema::mxGetRecordForce(&moc(), uid); }

    // Every active document, oldest first, in a shown list.
    void showList()
    {
        // Rows then follow the day passed to add, whatever order the user's settings would have
        // given.
        UserDefaults::standard().setValue(u"sortByField"_s, u"date"_s);
        UserDefaults::standard().setValue(u"sortAscending"_s, true);
        list = makeController<MVDocumentListViewController>();
        list->setLibrary(library);
        list->didFinishInit();
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->addWidget(list->view());
        host->resize(900, 600);
        host->show();
        auto node = std::make_shared<MVTreeObject>(u"all"_s);
        node->setUid(u"all"_s);
        node->setPredicate(mxPredicateActive());
        // The node carries the predicate for active documents, so what has been archived is not
        // among the rows.
        list->setRepresentedObject(nodeVariant(node));
    }
    void select(const QStringList &uids)
    {
        // The order of the uids is kept, which matters to a merge. An empty list clears the
        // selection.
        QList<ObjectID> ids;
        for (const QString &uid : uids)
            ids.append(doc(uid).objectID());
        list->arrayController()->setSelectedObjectIDs(ids);
    }
    int rowOf(const QString &uid) { return list->arrayController()->model()->rowOfObject(doc(uid).objectID()); }
    void perform(Command command, const QVariant &argument = {})
    {
        // A command that is not enabled fails the test here and is not performed. The ASSERT
        // leaves this helper alone, and the calling test goes on.
        ASSERT_TRUE(isEnabled(*list, command)) << selectorOf(command).toStdString();
        list->performCommand(command, argument);
    }
    void finishQueue()
    {
        // Merging runs as an operation on the import module's queue. What it posts back is
        // processed after the queue is empty, so that the documents show the result when this
        // returns.
        EXPECT_TRUE(processEventsUntil([this] { return harness.importModule->queue.operationCount() == 0; }));
        processPostedEvents();
    }
    // Confirms (or cancels) the merge's question.
    void answerMerge(bool merge)
    {
        QMessageBox *alert = shownChild<QMessageBox>(*host, u"mergeAlert"_s);
        ASSERT_TRUE(alert);
        for (QAbstractButton *button : alert->buttons()) {
            // For true this matches the merge button, and for false the first button that is not
            // the merge button. Comparing with the flag serves both cases in one loop.
            if ((button->text() == lc(u"merge.button"_s)) == merge) {
                button->click();
                break;
            }
        }
        finishQueue();
    }
    // Gives no bytes both for a document without a file and for one whose file cannot be loaded.
    QByteArray fileOf(const QString &uid) { return mxAssetData(doc(uid)).value_or(QByteArray()); }

    // Declared before the harness and the library and so destroyed after them, which keeps the
    // package on disk until they are gone.
    QTemporaryDir root;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    MVDocumentListViewController *list = nullptr;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
};

// --- Merge --------------------------------------------------------------------------

TEST_F(DocumentFilesTest, MergeAppendsTheSourcesToTheRightClickedDocumentInSelectionOrder)
{
    // Page counts and widths identify the files: two pages of 101, one of 202, three of 303. The
    // fourth document has a tag but no file.
    add(u"first"_s, 1, pdfOfPages(2, 101), {u"t1"_s});
    add(u"second"_s, 2, pdfOfPages(1, 202), {u"t2"_s});
    add(u"third"_s, 3, pdfOfPages(3, 303), {u"t3"_s, u"t2"_s});
    add(u"nofile"_s, 4, std::nullopt, {u"t4"_s});
    showList();
    select({u"first"_s, u"second"_s, u"third"_s, u"nofile"_s});
    // Makes the second document the target. The merge goes by the row that was right-clicked, not
    // by the first selected one.
    DocumentListCommands::setContextMenuRow(rowOf(u"second"_s));
    LogRecorder logs;

    perform(Command::MergeDocuments);
    ASSERT_TRUE(shownChild<QMessageBox>(*host, u"mergeAlert"_s));
    // Four documents are selected and one of them is the target, which leaves three sources. The
    // one without a file is counted too.
    EXPECT_EQ(shownChild<QMessageBox>(*host, u"mergeAlert"_s)->informativeText(), lcc(u"merge.alertMessage"_s, {QVariant(3)}));
    answerMerge(true);

    // The target's own page comes first, followed by the two pages of the first source and the
    // three of the third. The document without a file adds none.
    EXPECT_EQ(pageWidths(fileOf(u"second"_s)), (std::vector<int>{202, 101, 101, 303, 303, 303}));
    QStringList tags = mxTagsUIDList(doc(u"second"_s));
    // Sorted because the order of tags is not part of the check. The tag t2 was on two documents
    // and must appear once.
    tags.sort();
    EXPECT_EQ(tags, (QStringList{u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s}));
    for (const char *uid : {"first", "third", "nofile"})
        EXPECT_TRUE(doc(QString::fromLatin1(uid)).archived().value_or(false)) << uid;
    EXPECT_FALSE(doc(u"second"_s).archived().value_or(false));
    // The sources keep their files, so each can be put back.
    EXPECT_EQ(pageWidths(fileOf(u"third"_s)), (std::vector<int>{303, 303, 303}));
    EXPECT_TRUE(logs.messages().contains(u"merge.complete target=second sourceCount=3"_s)) << logs.messages().join(u'\n').toStdString();
    EXPECT_TRUE(logs.messages().contains(u"merge.appendedPages count=3 from=third"_s));
}

TEST_F(DocumentFilesTest, MergeKeepsWhatItCannotReadAndCancelChangesNothing)
{
    // Begins like a PDF but holds nothing more, so it passes for one by its first bytes and fails
    // when it is loaded.
    const QByteArray corrupt("%PDF-1.4 this is no document");
    struct Case
    {
        const char *name;
        bool targetReadable;
        bool cancel;
        // With an unreadable source, the target's page of 202 is followed by the good source's
        // 303, and the bad one in front of it is skipped. Cancelling leaves 202 alone. The
        // unreadable target has no pages to list and is compared by its bytes.
        std::vector<int> targetPages; // afterwards
        bool goodSourceArchived;
        const char *userMessage;
    };
    const Case cases[] = {
        {"unreadable target", false, false, {}, false,
         "Merge aborted: the target document could not be loaded, keeping it unchanged to avoid data loss"},
        {"unreadable source", true, false, {202, 303}, true,
         "Skipping a document in the merge: it could not be loaded and was left unchanged to avoid data loss"},
        {"cancelled", true, true, {202}, false, nullptr},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one library, so the number keeps the documents of one round apart from
        // those of the others.
        const QString n = QString::number(++round);
        add(u"bad"_s + n, 1, corrupt, {u"tb"_s});
        add(u"target"_s + n, 2, c.targetReadable ? pdfOfPages(1, 202) : corrupt);
        add(u"good"_s + n, 3, pdfOfPages(1, 303), {u"tg"_s});
        const QByteArray targetBefore = fileOf(u"target"_s + n);
        const QString targetAssetBefore = doc(u"target"_s + n).asset().value_or(QString());
        // The list is made once. Later rounds refresh its predicate so that the documents just
        // added get rows, which the selection and the right-clicked row need.
        if (!list)
            showList();
        else
            list->updatePredicate();
        select({u"bad"_s + n, u"target"_s + n, u"good"_s + n});
        DocumentListCommands::setContextMenuRow(rowOf(u"target"_s + n));
        LogRecorder logs;
        perform(Command::MergeDocuments);
        answerMerge(!c.cancel);

        if (c.targetReadable) {
            EXPECT_EQ(pageWidths(fileOf(u"target"_s + n)), c.targetPages);
        } else {
            // The corrupt target cannot be read for page widths, so the same asset name stands for
            // a file that was not replaced.
            EXPECT_EQ(doc(u"target"_s + n).asset().value_or(QString()), targetAssetBefore);
        }
        EXPECT_EQ(fileOf(u"target"_s + n).isEmpty(), targetBefore.isEmpty());
        if (!c.targetReadable) {
            EXPECT_EQ(fileOf(u"target"_s + n), targetBefore); // byte for byte
        }
        EXPECT_FALSE(doc(u"bad"_s + n).archived().value_or(false));
        EXPECT_EQ(doc(u"good"_s + n).archived().value_or(false), c.goodSourceArchived);
        // A source that was skipped must not hand over its tag either, since its pages are not in
        // the target.
        EXPECT_FALSE(mxTagsUIDList(doc(u"target"_s + n)).contains(u"tb"_s));
        if (c.userMessage) {
            const QList<LogEntry> entries = logs.entries();
            const auto found = std::find_if(entries.begin(), entries.end(), [&c](const LogEntry &entry) {
                return entry.message == QString::fromUtf8(c.userMessage);
            });
            // Stops the test when the message is missing, because the lines below read the entry
            // that was found.
            ASSERT_NE(found, entries.end());
            EXPECT_EQ(found->level, MxLogLevel_userWarn);
            EXPECT_TRUE(found->userInfo.toUrl().toString().endsWith(u"?ref=app#errnotfound"_s));
        }
    }
}

TEST_F(DocumentFilesTest, AMergeWhosePdfIsNotStoredArchivesNoSourceAndSaysSo)
{
    const struct
    {
        const char *name;
        // Without files neither document has a page, so there is nothing to write. With files the
        // merge succeeds in memory and fails when the result is stored.
        bool withFiles;
        const char *failure; // after "Merging PDF failed: "; none: any reason
    } cases[] = {
        {"no pages", false, "the merged document has no pages"},
        {"the store refuses", true, nullptr},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString n = QString::number(++round);
        const QString target = u"target"_s + n, source = u"source"_s + n;
        add(target, 1, c.withFiles ? std::optional(pdfOfPages(1, 202)) : std::nullopt, {u"ta"_s});
        add(source, 2, c.withFiles ? std::optional(pdfOfPages(2, 303)) : std::nullopt, {u"ts"_s});
        if (c.withFiles) {
            // A folder where the next asset file of this device goes: the
            // package refuses to write the merged PDF there.
            const std::optional<AssetInfo> last = assetInfoFromAssetUrl(doc(source).asset());
            ASSERT_TRUE(last);
            const std::shared_ptr<MxStorage> storage = library->storage();
            const Result<QStringList> next =
                numberedFilePath(MxStorageType::asset, last->clientId, last->index + 1, storage->fileExtension());
            ASSERT_TRUE(next.ok());
            const QString blocked = storage->fileUrl(next.value()).value().toLocalFile();
            // Makes a folder with something in it at the very path of the next asset. The source
            // was stored last, so if its index is 7, the path for 8 is blocked and no file can be
            // put there.
            ASSERT_TRUE(QDir().mkpath(blocked + u"/occupied"_s));
        }
        const QString targetAsset = doc(target).asset().value_or(QString());
        const QByteArray targetBytes = fileOf(target);
        LogRecorder logs;
        // Queues the operation directly, since this test needs neither a list nor the question
        // before the merge.
        harness.importModule->queue.addOperation(makeMergeOperation(library, target, {source}));
        finishQueue();

        // The source may be archived only after the merged file is stored. Otherwise its pages
        // would be out of the list and not in the target either.
        EXPECT_FALSE(doc(source).archived().value_or(false));
        EXPECT_EQ(mxTagsUIDList(doc(target)), QStringList{u"ta"_s});
        EXPECT_EQ(doc(target).asset().value_or(QString()), targetAsset);
        EXPECT_EQ(fileOf(target), targetBytes);
        if (c.withFiles) {
            EXPECT_EQ(pageWidths(fileOf(source)), (std::vector<int>{303, 303}));
        }
        const QStringList warnings = logs.messages(MxLogLevel_userWarn).filter(u"Merging PDF failed: "_s);
        // Exactly one warning is expected, so a failure is neither passed over nor reported twice.
        ASSERT_EQ(warnings.size(), 1) << logs.messages().join(u'\n').toStdString();
        if (c.failure) {
            EXPECT_EQ(warnings.first(), u"Merging PDF failed: "_s + QString::fromUtf8(c.failure));
        }
        EXPECT_GT(warnings.first().size(), u"Merging PDF failed: "_s.size()) << "the reason is said";
        for (const QString &message : logs.messages()) {
            // These messages would claim a success, so none may be logged for a merge that failed.
            EXPECT_FALSE(message.startsWith(u"merge.complete"_s));
            EXPECT_FALSE(message.startsWith(u"merge.savedPDF"_s));
        }
    }
}

TEST_F(DocumentFilesTest, MergeAsksNothingWithoutTargetOrSources)
{
    add(u"a"_s, 1, pdfOfPages(1, 101));
    add(u"b"_s, 2, pdfOfPages(1, 202));
    showList();
    select({u"a"_s});
    LogRecorder logs;
    // Row -1 stands for no right-clicked row, so there is no target. The second call has one, but
    // it is also the sole selected document, which leaves no source.
    DocumentListCommands::setContextMenuRow(-1);
    // Calls the list directly, because perform requires an enabled command and would stop before
    // the behaviour checked here.
    list->performCommand(Command::MergeDocuments, {});
    DocumentListCommands::setContextMenuRow(rowOf(u"a"_s));
    list->performCommand(Command::MergeDocuments, {});
    EXPECT_FALSE(shownChild<QMessageBox>(*host, u"mergeAlert"_s));
    EXPECT_EQ(logs.messages().filter(u"merge."_s), (QStringList{u"merge.noTarget"_s, u"merge.noSources"_s}));
}

// --- Printing and recognition --------------------------------------------------------

TEST_F(DocumentFilesTest, PrintingHandsOneFileOrAJoinedTemporaryPdfToThePanel)
{
    add(u"one"_s, 1, pdfOfPages(1, 300));
    add(u"two"_s, 2, pdfOfPages(2, 300));
    add(u"three"_s, 3, pdfOfPages(3, 300));
    showList();
    struct Case
    {
        Command command;
        QStringList selected;
        bool cancel;
        bool joined;
        // The files have 1, 2 and 3 pages, which makes 6 when joined. The joined duplex print has
        // 8, as each document is filled up to an even count, 2 + 2 + 4, and so begins on a new
        // sheet.
        int printedPages;
    };
    const Case cases[] = {
        {Command::Print, {u"two"_s}, false, false, 2},
        {Command::PrintDuplex, {u"two"_s}, false, false, 2}, // one document prints like doPrint:
        {Command::Print, {u"one"_s, u"two"_s, u"three"_s}, false, true, 6},
        {Command::PrintDocumentsDuplex, {u"one"_s, u"two"_s, u"three"_s}, false, true, 8},
        {Command::Print, {}, false, true, 6}, // nothing selected: every listed document
        {Command::Print, {u"one"_s, u"three"_s}, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(selectorOf(c.command).toStdString() + " " + c.selected.join(u',').toStdString());
        // Removes the previous round's output. Otherwise the cancelled print would find an old PDF
        // and count its pages instead of 0.
        QFile::remove(presenter->output);
        presenter->cancel = c.cancel;
        // The presenter is shared by all rounds, and these two values would still describe the
        // last print if no panel were shown.
        presenter->temporaryFileWhilePrinting.reset();
        presenter->temporaryFileExisted = false;
        select(c.selected);
        perform(c.command);

        // A joined print has no single document to be named after and takes the program's name.
        // The first selected document is read only for a print of one file, where the selection is
        // not empty.
        EXPECT_EQ(presenter->title, c.joined ? u"Kelvara"_s : promisedFileNameTorso(doc(c.selected.first())));
        EXPECT_TRUE(presenter->scaleToFit);
        // One document is printed from its own file. A temporary PDF is made only when several are
        // joined.
        EXPECT_EQ(presenter->temporaryFileWhilePrinting.has_value(), c.joined);
        EXPECT_EQ(presenter->temporaryFileExisted, c.joined);
        if (presenter->temporaryFileWhilePrinting) {
            EXPECT_FALSE(QFile::exists(*presenter->temporaryFileWhilePrinting)); // printed or cancelled
        }
        EXPECT_FALSE(DocumentPrinting::printFilePath());
        QPdfDocument printed;
        printed.load(presenter->output);
        EXPECT_EQ(printed.pageCount(), c.printedPages);
    }
}

TEST_F(DocumentFilesTest, ATemporaryPrintFileStillRememberedIsDeletedByTheNextPrint)
{
    add(u"one"_s, 1, pdfOfPages(1, 300));
    add(u"two"_s, 2, pdfOfPages(1, 300));
    showList();
    select({u"one"_s, u"two"_s});
    // Keeps the panel open, so the first print is unfinished and its file still remembered when
    // the second begins.
    presenter->hold = true;
    perform(Command::Print);
    const std::optional<QString> first = DocumentPrinting::printFilePath();
    ASSERT_TRUE(first && QFile::exists(*first));
    // Takes the callback out of the presenter, where the second print will put its own.
    std::function<void(bool)> firstFinished = std::move(presenter->held);

    perform(Command::Print);
    const std::optional<QString> second = DocumentPrinting::printFilePath();
    ASSERT_TRUE(second && QFile::exists(*second));
    EXPECT_NE(*second, *first);
    // The new print has deleted the file of the unfinished one, so at most one temporary file is
    // left behind at a time.
    EXPECT_FALSE(QFile::exists(*first));
    presenter->held(false);
    EXPECT_FALSE(QFile::exists(*second));
    firstFinished(false); // a late end of the first print harms nothing
    EXPECT_FALSE(DocumentPrinting::printFilePath());
}

TEST_F(DocumentFilesTest, PrintingWithoutAReadableFileLogsAndShowsNoPanel)
{
    // One document whose file is no PDF and one with no file at all. Both must end with the same
    // warning and without a panel.
    add(u"broken"_s, 1, QByteArray("not a pdf"));
    add(u"empty"_s, 2, std::nullopt);
    showList();
    for (const QStringList &selected : {QStringList{u"broken"_s}, QStringList{u"empty"_s}}) {
        SCOPED_TRACE(selected.join(u',').toStdString());
        LogRecorder logs;
        select(selected);
        perform(Command::Print);
        EXPECT_EQ(presenter->shown, 0);
        EXPECT_EQ(logs.messages(MxLogLevel_userWarn).count(u"Nothing to print: the document could not be loaded"_s), 1);
    }
    // Formatted printing needs the export's writer; without one nothing is printed.
    LogRecorder logs;
    // This fixture opens its library without the export module, so the missing writer is reason
    // enough not to print, whatever the document holds.
    select({u"broken"_s});
    perform(Command::PrintFormatted);
    EXPECT_EQ(presenter->shown, 0);
    EXPECT_EQ(logs.messages(MxLogLevel_userWarn).count(u"Nothing to print: the document could not be loaded"_s), 1);
}

class FormattedPrintingTest : public DocumentFilesTest
{
protected:
    // A separate class is needed because the choice is made in the constructor, before the library
    // is opened, and a test body comes too late for it.
    FormattedPrintingTest() : DocumentFilesTest(true) {}
};

TEST_F(FormattedPrintingTest, PrintsTheFormattedPdfOfTheDocumentsWithTheirStamps)
{
    // The stamps are read back with an outside program. Where it is not installed the test is
    // skipped, not failed.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    add(u"Harbour invoice"_s, 1, pdfOfPages(1, 300));
    add(u"Ferry ticket"_s, 2, std::nullopt);
    showList();
    struct Case
    {
        Command command;
        QStringList selected;
        // Each document fills one page. The duplex row joins two of them and expects 4, as each is
        // filled up to two pages.
        int printedPages;
        QStringList texts; // the bottom-left stamps: the documents' titles
    };
    const Case cases[] = {
        {Command::PrintFormatted, {u"Harbour invoice"_s}, 1, {u"Harbour invoice"_s}},
        {Command::PrintFormatted, {u"Ferry ticket"_s}, 1, {u"Ferry ticket"_s}}, // a placeholder page
        {Command::PrintFormattedDuplex, {u"Harbour invoice"_s, u"Ferry ticket"_s}, 4,
         {u"Harbour invoice"_s, u"Ferry ticket"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(selectorOf(c.command).toStdString() + " " + c.selected.join(u',').toStdString());
        QFile::remove(presenter->output);
        presenter->shown = 0;
        LogRecorder logs;
        select(c.selected);
        perform(c.command);

        EXPECT_EQ(logs.messages(MxLogLevel_userWarn).count(u"Nothing to print: the document could not be loaded"_s), 0);
        ASSERT_EQ(presenter->shown, 1);
        // Formatted pages are written to a temporary PDF even for one document, so the title is
        // the general one and not the document's file name.
        EXPECT_EQ(presenter->title, u"Kelvara"_s);
        // Unlike plain printing, where the panel is told to scale the pages to fit.
        EXPECT_FALSE(presenter->scaleToFit);
        EXPECT_TRUE(presenter->temporaryFileExisted);
        EXPECT_FALSE(QFile::exists(*presenter->temporaryFileWhilePrinting));
        QPdfDocument printed;
        printed.load(presenter->output);
        EXPECT_EQ(printed.pageCount(), c.printedPages);
        const QString text = pdfText(presenter->output);
        for (const QString &expected : c.texts)
            EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    }
}

// --- Opening, saving, sharing -------------------------------------------------------------

TEST_F(DocumentFilesTest, OpeningReusesTheTemporaryCopiesAndRevealsOnlyFileSources)
{
    add(u"a"_s, 1, pdfOfPages(1, 100));
    add(u"b"_s, 2, pdfOfPages(2, 100));
    // The two kinds of source: a file on this computer for the first document, a web address for
    // the second. The commands below must tell them apart.
    doc(u"a"_s).setUrlString(QUrl::fromLocalFile(root.filePath(u"scan.pdf"_s)).toString());
    doc(u"b"_s).setUrlString(u"https://example.com/invoice"_s);
    ASSERT_TRUE(mxSaveAndHandleError(moc()));
    showList();
    LinkCatcher files;
    LinkCatcher web;
    // One catcher for each scheme, so the test can see which kind of link was opened and no real
    // application starts.
    QDesktopServices::setUrlHandler(u"file"_s, &files, "open");
    QDesktopServices::setUrlHandler(u"https"_s, &web, "open");

    select({u"a"_s, u"b"_s});
    perform(Command::MenuOpenFiles);
    ASSERT_EQ(files.opened.size(), 2);
    const QString copy = files.opened.first().toLocalFile();
    // The file name pattern can contain folders, so only the part after the last slash is
    // compared.
    EXPECT_TRUE(copy.endsWith(promisedFileNameTorso(doc(u"a"_s)).section(u'/', -1) + u".pdf"));
    EXPECT_EQ(pageWidths(fileBytes(copy)), std::vector<int>{100});
    // A second open keeps the copy that is there.
    QFile::remove(copy);
    // Puts other content in the place of the copy. If the second open wrote the file again, the
    // word would be replaced by a PDF.
    QFile marker(copy);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("kept");
    marker.close();
    perform(Command::MenuOpenFiles);
    EXPECT_EQ(fileBytes(copy), "kept");

    perform(Command::MenuOpenOriginalSourceFiles);
    EXPECT_EQ(web.opened, QList<QUrl>{QUrl(u"https://example.com/invoice"_s)});
    // Both documents are selected, yet only the one with a file address is listed. A web address
    // has no place in the file manager.
    EXPECT_EQ(DocumentFileActions::sourceFiles(list->selectedDocs()),
              QList<QUrl>{QUrl::fromLocalFile(root.filePath(u"scan.pdf"_s))});
    select({u"b"_s});
    // The remaining document has a web source, so neither command on original files has anything
    // to act on.
    EXPECT_FALSE(isEnabled(*list, Command::MenuShowOriginalSourceFiles));
    EXPECT_FALSE(isEnabled(*list, Command::MenuOpenOriginalFiles));
    // The catchers are local objects, and the handlers must not refer to them after the test.
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QDesktopServices::unsetUrlHandler(u"https"_s);
}

TEST_F(DocumentFilesTest, SavingIntoAFolderNumbersClashingNamesAndOverwritesNothing)
{
    add(u"a"_s, 1, pdfOfPages(1, 101));
    add(u"b"_s, 2, pdfOfPages(1, 202));
    const QString nameA = promisedFileNameTorso(doc(u"a"_s)).section(u'/', -1);
    const QString nameB = promisedFileNameTorso(doc(u"b"_s)).section(u'/', -1);
    QTemporaryDir folder;
    // Takes the plain name of both documents and also the first numbered one of a. The next free
    // names are then number 3 for a and number 2 for b.
    for (const QString &taken : QStringList{nameA + u".pdf", nameA + u" 2.pdf", nameB + u".pdf"}) {
        QFile file(folder.filePath(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("taken");
    }
    showList();
    select({u"a"_s, u"b"_s});

    perform(Command::MenuSaveFiles);
    QFileDialog *chooser = shownChild<QFileDialog>(*host);
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), lc(u"menu.save-here"_s));
    chooser->setDirectory(folder.path());
    chooser->selectFile(folder.path());
    // Called by name because accept is protected in QFileDialog. The dialog lives in this thread,
    // so the slot runs before the call returns and the files can be checked at once.
    QMetaObject::invokeMethod(chooser, "accept");

    for (const QString &taken : QStringList{nameA + u".pdf", nameA + u" 2.pdf", nameB + u".pdf"})
        EXPECT_EQ(fileBytes(folder.filePath(taken)), "taken") << taken.toStdString();
    EXPECT_EQ(pageWidths(fileBytes(folder.filePath(nameA + u" 3.pdf"))), std::vector<int>{101});
    EXPECT_EQ(pageWidths(fileBytes(folder.filePath(nameB + u" 2.pdf"))), std::vector<int>{202});

    // One document: a save dialog with its name, nothing written on cancel.
    select({u"a"_s});
    perform(Command::MenuSaveFiles);
    QFileDialog *save = shownChild<QFileDialog>(*host);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->selectedFiles().value(0).section(u'/', -1), nameA + u".pdf");
    save->reject();
    // Three files that were there before and two that were saved. The rejected dialog has added
    // none.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 5);
}

TEST_F(DocumentFilesTest, ShareOffersTheOwnServicesFirstThenTheDesktopsOrAlertsWhenEmpty)
{
    add(u"a"_s, 1, pdfOfPages(1, 101));
    add(u"b"_s, 2, pdfOfPages(1, 202));
    add(u"nofile"_s, 3, std::nullopt);
    showList();
    // Written aside and renamed, so the test never reads a half-written file.
    StandInProgram mail(u"xdg-email"_s,
                        "d=\"$(dirname \"$0\")\"; echo \"$@\" > \"$d/args.part\" && mv \"$d/args.part\" \"$d/args\"");

    select({}); // nothing selected: every listed document with a file
    perform(Command::Share);
    QMenu *menu = shownChild<QMenu>(*host, u"shareMenu"_s);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *item : menu->actions())
        titles.append(item->text());
    // The program's own services come first, then those of the desktop. The positions matter
    // below, where entries 4 and 5 are triggered as Email and Copy Files.
    EXPECT_EQ(titles, (QStringList{lc(u"Export..."_s), lc(u"Report..."_s), lc(u"Print..."_s),
                                   lc(u"Print Formatted…"_s), lc(u"Email"_s), lc(u"Copy Files"_s),
                                   lc(u"Show in File Manager"_s)}));
    menu->actions().at(4)->trigger();
    // The mail program is a process of its own, so its arguments arrive some time after the click.
    EXPECT_TRUE(waitUntil([&mail] { return QFile::exists(mail.path(u"args"_s)); }));
    const QString arguments = QString::fromUtf8(fileBytes(mail.path(u"args"_s))).trimmed();
    // Three documents are listed, but the one without a file has nothing to attach, which leaves
    // two.
    EXPECT_EQ(arguments.count(u"--attach"_s), 2);
    menu->actions().at(5)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 2);
    menu->close();

    // Titles of this program's own entries are not offered twice.
    const QList<ShareService> services = DocumentShareMenu::services(
        {{u"Export"_s, {}, {}}}, {{u"Kelvara Import"_s, {}, {}}, {u"Email"_s, {}, {}}});
    // Of the three services passed in, the import entry is dropped because it is the program's
    // own. Export and Email are left, in this order.
    ASSERT_EQ(services.size(), 2);
    EXPECT_EQ(services.at(1).title, u"Email"_s);

    // A selection without any file gives an alert instead of an empty menu.
    select({u"nofile"_s});
    perform(Command::Share);
    QMessageBox *alert = shownChild<QMessageBox>(*host, u"shareAlert"_s);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), lc(u"No documents to share"_s));
    alert->close();
}

} // namespace
} // namespace kelvara::test

#include "DocumentFilesTest.moc"
