// Page edits on the shown PDF, read back with qpdf from the file the library
// stored for the document.
#include "ViewerFixture.h"

#include "core/storage/AssetInfo.h"
#include "support/library/LibraryWithModules.h"
#include "support/Files.h"
#include "support/LogRecorder.h"

#include <QDirIterator>
#include <QImage>
#include <QMenu>

namespace kelvara {
namespace {

// Edits the pages of a generated PDF through the page menu, the command interface or direct calls
// on the view, then judges the result by the bytes stored for the document. Each page carries a
// text marker, so a list such as "PAGE-A,PAGE-B@90" checks order, content and rotation in one
// comparison. Page edits run on the import module's queue, so a test calls finishImportQueue()
// before it reads the file back. Where nothing may change, the asset string from before is
// compared with the one after, because a stored edit gives the document a differently named asset.
class PageEditsTest : public test::ViewerFixture
{
public:
    // A PDF whose pages carry these markers.
    static QByteArray markedPdf(const QStringList &markers)
    {
        // The empty second member is an invalid QColor, so drawnPdf() paints no band and the
        // marker is the page's whole text, which storedPages() compares after trimming.
        QList<test::DrawnPage> pages;
        for (const QString &marker : markers)
            pages.append({{marker}, {}});
        return test::drawnPdf(pages);
    }

    // The markers of the stored file's pages, with the rotation of each page
    // where it is not 0 ("B@90").
    QStringList storedPages(DocumentSchema &document)
    {
        // A missing or unreadable file comes back as a one-element list, so the caller's
        // comparison fails with that text in its output instead of dereferencing nothing.
        const std::optional<QByteArray> bytes = mxAssetData(document);
        if (!bytes)
            return {QStringLiteral("no file")};
        const std::shared_ptr<SmartPDFDocument> stored = SmartPDFDocument::fromData(*bytes);
        if (!stored)
            return {QStringLiteral("no PDF")};
        QStringList pages;
        for (const std::shared_ptr<SmartPDFPage> &page : stored->smartPages()) {
            // The drawn pages are A4; a page of another size is the appended
            // image (whose text QtPdf is not asked for: it leaks the text
            // page of a page without text).
            const bool isA4 = qAbs(page->mediaBox().width() - 595.3) < 1;
            // The media box stays upright when a page is turned, so a page at 90 or 270 degrees
            // still counts as A4 and gives its marker.
            QString marker = isA4 ? page->string().trimmed() : QStringLiteral("image");
            // Rotation is read as a positive angle: one left turn from 0 gives "@270", not "@-90".
            if (page->rotation() != 0)
                marker += u'@' + QString::number(page->rotation());
            pages.append(marker);
        }
        return pages;
    }

    static QString assetName(const DocumentSchema &document)
    {
        // An asset that yields no info gives an empty string, which fails the comparison with an
        // expected name.
        const auto info = assetInfoFromAssetUrl(document.asset());
        return info ? info->name : QString();
    }

    // Every file of the package's asset folders.
    int packageFileCount() const
    {
        int count = 0;
        // The walk starts at the package root and descends into its subfolders, so files other
        // than assets count too; compare two counts rather than rely on one.
        QDirIterator it(m_root.filePath(QStringLiteral("Viewer.kelvara-space")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // Runs the page menu's item of that command, built for page `index`.
    void fromPageMenu(int index, Command command)
    {
        // The index is zero-based and must be set before the menu is built, because the menu is
        // made for the current page.
        view().currentPageIndex = index;
        const std::unique_ptr<QMenu> menu(view().makePageMenu(false, nullptr));
        for (QAction *action : menu->actions()) {
            // Items are matched by object name, which does not depend on the wording shown to the
            // user.
            if (action->objectName() == selectorOf(command)) {
                action->trigger();
                return;
            }
        }
        // A missing item has to fail here: the tests that expect no change would otherwise pass
        // without having tried the edit.
        ADD_FAILURE() << "no item " << selectorOf(command).toStdString();
    }
};

TEST_F(PageEditsTest, EachEditIsStoredAsANewFileNamedByItsReason)
{
    const QStringList abc{QStringLiteral("PAGE-A"), QStringLiteral("PAGE-B"), QStringLiteral("PAGE-C")};
    const struct {
        const char *name;
        std::function<void(PageEditsTest &)> edit;
        const char *expected; // the stored pages, comma-separated
        const char *asset;
    } cases[] = {
        {"move the second page up", [](PageEditsTest &t) { t.fromPageMenu(1, Command::PDFPageMoveUp); },
         "PAGE-B,PAGE-A,PAGE-C", "moved-page-up.pdf"},
        {"move the first page down", [](PageEditsTest &t) { t.fromPageMenu(0, Command::PDFPageMoveDown); },
         "PAGE-B,PAGE-A,PAGE-C", "moved-page-down.pdf"},
        {"remove the last page", [](PageEditsTest &t) { t.fromPageMenu(2, Command::PDFPageRemove); },
         "PAGE-A,PAGE-B", "removed-page.pdf"},
        {"rotate the second page right", [](PageEditsTest &t) { t.fromPageMenu(1, Command::PDFPageRotateRight); },
         "PAGE-A,PAGE-B@90,PAGE-C", "rotated-right.pdf"},
        {"rotate left once", [](PageEditsTest &t) { t.fromPageMenu(0, Command::PDFPageRotateLeft); },
         "PAGE-A@270,PAGE-B,PAGE-C", "rotated-left.pdf"},
        {"four left turns",
         [](PageEditsTest &t) {
             // The turns follow each other without waiting for the queue, so each must build on
             // the one before: 270, 180, 90, 0. Turns that all started from the same stored file
             // would leave "PAGE-A@270".
             for (int turn = 0; turn < 4; ++turn)
                 t.fromPageMenu(0, Command::PDFPageRotateLeft);
         },
         "PAGE-A,PAGE-B,PAGE-C", "rotated-left.pdf"},
        {"append a three-page PDF",
         [](PageEditsTest &t) {
             const QString path = t.m_root.filePath(QStringLiteral("more.pdf"));
             test::writeFile(path, markedPdf({QStringLiteral("PAGE-X"), QStringLiteral("PAGE-Y"), QStringLiteral("PAGE-Z")}));
             t.view().appendFile(path);
         },
         "PAGE-A,PAGE-B,PAGE-C,PAGE-X,PAGE-Y,PAGE-Z", "added-page.pdf"},
        {"append a PNG",
         [](PageEditsTest &t) {
             // A new QImage has uninitialised pixels, hence the fill. The page made from it must
             // not be as wide as A4, or storedPages() would ask it for text.
             QImage image(300, 200, QImage::Format_RGB32);
             image.fill(Qt::darkCyan);
             const QString path = t.m_root.filePath(QStringLiteral("scan.png"));
             image.save(path);
             t.view().appendFile(path);
         },
         "PAGE-A,PAGE-B,PAGE-C,image", "added-page.pdf"},
        {"append an unreadable file",
         [](PageEditsTest &t) {
             const QString path = t.m_root.filePath(QStringLiteral("broken.pdf"));
             // A header without any objects cannot be loaded as a PDF. The three pages stay, but
             // the expected name shows that a file is still stored for the attempt.
             test::writeFile(path, "%PDF-1.7 nothing more");
             t.view().appendFile(path);
         },
         "PAGE-A,PAGE-B,PAGE-C", "added-page.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own unedited document, so the order of the table does not
        // matter.
        DocumentSchema *document = makeDocument(markedPdf(abc));
        show(document);
        c.edit(*this);
        finishImportQueue();
        const QStringList expected = QString::fromLatin1(c.expected).split(u',');
        EXPECT_EQ(storedPages(*document), expected);
        EXPECT_EQ(assetName(*document), QString::fromLatin1(c.asset));
        // The view shows what was stored.
        EXPECT_EQ(view().pageCount(), expected.size());
    }
}

TEST_F(PageEditsTest, BoundsLocksAndOnePageDocumentsChangeNothing)
{
    const QStringList abc{QStringLiteral("PAGE-A"), QStringLiteral("PAGE-B"), QStringLiteral("PAGE-C")};
    DocumentSchema *document = makeDocument(markedPdf(abc));
    show(document);
    const QString before = *document->asset();
    // The first page cannot go up nor the last one down; both items exist in the menu, and
    // triggering them must store nothing.
    fromPageMenu(0, Command::PDFPageMoveUp);
    fromPageMenu(2, Command::PDFPageMoveDown);
    finishImportQueue();
    EXPECT_EQ(*document->asset(), before);

    // A page menu over the second page names it.
    view().currentPageIndex = 1;
    const std::unique_ptr<QMenu> menu(view().makePageMenu(false, nullptr));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Page 2 of 3"));

    DocumentSchema *single = makeDocument(markedPdf({QStringLiteral("ONLY")}));
    show(single);
    const QString singleBefore = *single->asset();
    EXPECT_FALSE(view().validate(Command::PDFPageRemove));
    // Called directly, past the validation above, so the method itself must refuse to remove the
    // last remaining page.
    view().doPDFPageRemove();
    finishImportQueue();
    EXPECT_EQ(*single->asset(), singleBefore);

    DocumentSchema *locked = makeDocument(markedPdf(abc));
    // Locking takes both a library-wide setting and the document's confirmed flag, and it saves,
    // so it comes before the asset is remembered.
    lock(*locked);
    show(locked);
    const QString lockedBefore = *locked->asset();
    // On the first of three pages these commands would otherwise be possible, so the lock alone
    // can be what refuses them.
    for (const Command command :
         {Command::PDFPageRotateLeft, Command::PDFPageRemove, Command::PDFPageMoveDown, Command::PDFRemove}) {
        SCOPED_TRACE(selectorOf(command).toStdString());
        EXPECT_FALSE(view().validate(command));
        fromPageMenu(0, command);
    }
    finishImportQueue();
    EXPECT_EQ(*locked->asset(), lockedBefore);
    EXPECT_EQ(storedPages(*locked), abc);
}

TEST_F(PageEditsTest, FromTheMainMenuAnEditActsOnThePageAtTheCentreOfTheView)
{
    QList<std::pair<QWidget *, bool>> registrations;
    // The hook is static and captures a local list. It is set before show() creates the view, and
    // cleared before the test ends because the fixture destroys the pane later than the list.
    MVPDFView::setWindowTargets([&registrations](QWidget *window, QObject *, bool add) {
        registrations.append({window, add});
    });
    DocumentSchema *document = makeDocument(markedPdf({QStringLiteral("PAGE-A"), QStringLiteral("PAGE-B"), QStringLiteral("PAGE-C")}));
    // The view reads its layout preference when it is built, so this has to precede show().
    UserDefaults::standard().setValue(QStringLiteral("PDFDisplayMode"), 1);
    show(document);
    MVPDFView::setWindowTargets({});
    // The view registered with the window it is shown in.
    EXPECT_EQ(registrations, (QList<std::pair<QWidget *, bool>>{{pane->view()->window(), true}}));

    view().goToPage(2);
    view().currentPageIndex = 0; // as a context menu over the first page left it
    ASSERT_TRUE(view().answersCommand(Command::PDFPageRotateRight));
    CommandState state;
    view().validateCommand(Command::PDFPageRotateRight, state);
    EXPECT_TRUE(state.enabled);
    // The stale index 0 must be replaced by the page in view: the turn lands on PAGE-C, and
    // currentPageIndex reads 2 afterwards.
    view().performCommand(Command::PDFPageRotateRight, {});
    finishImportQueue();
    EXPECT_EQ(storedPages(*document), (QStringList{QStringLiteral("PAGE-A"), QStringLiteral("PAGE-B"), QStringLiteral("PAGE-C@90")}));
    EXPECT_EQ(view().currentPageIndex, 2);
}

TEST_F(PageEditsTest, RemovingThePdfClearsBothFileReferences)
{
    DocumentSchema *document = makeDocument(markedPdf({QStringLiteral("PAGE-A")}));
    document->setAssetOriginal(document->asset());
    show(document);
    // No wait for the queue follows, so both references must be gone when the call returns.
    view().doPDFRemove();
    EXPECT_EQ(document->asset(), std::nullopt);
    EXPECT_EQ(document->assetOriginal(), std::nullopt);
}

TEST_F(PageEditsTest, AnEditJustBeforeTheLibraryClosesStoresAndLogsNothing)
{
    DocumentSchema *document = makeDocument(markedPdf({QStringLiteral("PAGE-A"), QStringLiteral("PAGE-B")}));
    show(document);
    const int files = packageFileCount();
    test::LogRecorder log;
    // The module outlives the close, so its queue can be resumed after it.
    const std::shared_ptr<LibraryImportModule> module = test::modulesOf(*library)->importModule();
    // The reference points into the module, which the shared pointer above keeps alive once the
    // library has closed.
    OperationQueue &queue = static_cast<test::RecordingImportModule &>(*module).queue;
    // Suspended, the queue holds the edit as one waiting operation until the library is closed; it
    // then runs with no library to store into.
    queue.setSuspended(true);
    fromPageMenu(0, Command::PDFPageRotateRight);
    EXPECT_EQ(queue.operationCount(), 1);
    pane->setDocument(nullptr);
    bool closed = false;
    harness.controller().closeAllDocuments([&closed] { closed = true; });
    ASSERT_TRUE(test::processEventsUntil([&closed] { return closed; }));
    queue.setSuspended(false);
    ASSERT_TRUE(test::processEventsUntil([&queue] { return queue.operationCount() == 0; }));
    EXPECT_EQ(packageFileCount(), files);
    EXPECT_TRUE(log.messages(MxLogLevel_userWarn).filter(QStringLiteral("Failed to update PDF")).isEmpty());
}

} // namespace
} // namespace kelvara
