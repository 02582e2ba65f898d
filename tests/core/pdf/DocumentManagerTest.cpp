/*
 * Drives a document manager through loading, editing, undoing and writing, and checks that its
 * pages, metas, signals and byte counts agree after each step. Most tests share a fixture whose
 * load() attaches an undo manager and remembers the loaded pages, so that later page orders can be
 * read as letters. Tests that need a clean state for each case build their own manager, often on
 * the fixture's undo stack. The annotation test goes further and reads the written PDF back with
 * qpdf. The last test exercises the undo manager alone, with a plain integer as its document.
 */
#include "core/pdf/SmartPDFDocumentManagerGeneric.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/PdfUndoManager.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>


#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DrawnText;
using test::PdfBuilder;

// A PDF whose pages show one letter each ("A", "B", ...).
QByteArray letterPdf(int pages)
{
    // The outer list holds the pages, the inner one the texts drawn on a page. The letter is the
    // page index added to "A", so index 2 gives "C"; more than 26 pages would run past "Z".
    QList<QList<DrawnText>> content;
    for (int i = 0; i < pages; ++i)
        content.append({{QString(QChar(char16_t(u'A' + i))), {72, 72}}});
    return test::textPdf(content);
}

// Counts the emissions of a signal.
struct Count
{
    int value = 0;
    template<typename Signal>
    Count(SmartPDFDocumentManagerGeneric &manager, Signal signal)
    {
        // The lambda keeps a pointer to this Count, while the connection lasts as long as the
        // manager. A Count must therefore stay where it was built and outlive the emissions it is
        // to count.
        QObject::connect(&manager, signal, &manager, [this] { ++value; });
    }
    int count() const { return value; }
};

// Counts the manager's callbacks. The tests keep their own shared_ptr to it, so that the counters
// can be read after the edits.
class CountingDelegate : public SmartPDFDocumentManagerDelegate
{
public:
    int changes = 0;
    int generated = 0;
    void contentDidChange() override { ++changes; }
    void didGenerate(const std::shared_ptr<SmartPDFPage> &) override { ++generated; }
};

// Members are destroyed in reverse order, so the manager goes before the undo manager it points
// to. Keep `undo` declared first.
struct Manager : ::testing::Test
{
    PdfUndoManager undo;
    SmartPDFDocumentManagerGeneric manager;
    // The pages as they were right after load(), in their first order. The shared pointers keep
    // removed pages alive for later comparison.
    QList<std::shared_ptr<SmartPDFPage>> loaded;

    void load(int pages)
    {
        // Attached before the load. The tests count undo steps from zero afterwards, so loading
        // must not register a step of its own.
        manager.undoManager = &undo;
        // A failed assertion in this helper leaves only the helper, not the test that called it;
        // `loaded` then stays empty.
        ASSERT_TRUE(manager.load(letterPdf(pages)));
        loaded = manager.pdfDoc()->smartPages();
    }
    // The shown pages as the letters of the pages they were loaded as.
    QString order() const
    {
        QString letters;
        for (const auto &page : manager.pdfDoc()->smartPages()) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < loaded.size(); ++i) {
                // A page also counts as a loaded one when it is another object around the same
                // source and page object, so a rebuilt page keeps its letter.
                if (loaded[i] == page || (page && loaded[i]->source() == page->source() && loaded[i]->pageObject() == page->pageObject()))
                    at = i;
            }
            // A page that was not loaded shows as "?": a blank page put between the first two
            // would read "A?B".
            letters += at < 0 ? QChar(u'?') : QChar(char16_t(u'A' + at));
        }
        return letters;
    }
    // Pages and metas are parallel lists in which index i means the same page. This compares the
    // lengths only; the order is checked by the tests that need it.
    void expectInStep() const
    {
        ASSERT_EQ(manager.pagesMeta().size(), manager.pdfDoc()->pageCount());
    }
};

TEST_F(Manager, LoadTakesTheOriginalOnceAndRefusesASecondLoad)
{
    SmartPDFDocumentManagerGeneric fresh;
    EXPECT_EQ(fresh.pdfDoc()->pageCount(), 0);
    EXPECT_EQ(fresh.documentBytes(), 0);
    EXPECT_FALSE(fresh.id().isEmpty());
    EXPECT_NE(fresh.id(), manager.id());

    Count bytesChanged(manager, &SmartPDFDocumentManagerGeneric::SmartPDFDocumentBytesChanged);
    // The failed load must leave no trace: no metas, no original data, no signal. It also must not
    // use up the single load, as the same manager takes a real PDF next.
    EXPECT_FALSE(manager.load(QByteArrayLiteral("not a pdf")));
    EXPECT_EQ(manager.pagesMeta().size(), 0);
    EXPECT_FALSE(manager.originalData());
    EXPECT_EQ(bytesChanged.count(), 0);

    const QByteArray pdf = letterPdf(3);
    ASSERT_TRUE(manager.load(pdf));
    EXPECT_EQ(manager.pagesMeta().size(), 3);
    for (const SmartPDFPageMeta &meta : manager.pagesMeta()) {
        EXPECT_FALSE(meta.fresh);
        EXPECT_TRUE(meta.originalPageHasText);
    }
    EXPECT_EQ(manager.originalBytes(), pdf.size());
    // Nothing has been edited yet, so the current size is simply the size of the bytes that were
    // loaded.
    EXPECT_EQ(manager.documentBytes(), pdf.size());
    EXPECT_TRUE(manager.isDocumentPristine());
    // One emission for the successful load and none for the failed one before it.
    EXPECT_EQ(bytesChanged.count(), 1);

    // A second load would append a second set of metas.
    EXPECT_FALSE(manager.load(letterPdf(2)));
    EXPECT_EQ(manager.pagesMeta().size(), 3);
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 3);
}

TEST_F(Manager, BlankPagesHaveNoText)
{
    // The first page draws two spaces and the second draws nothing. Both must count as having no
    // text, so white space alone is not enough.
    ASSERT_TRUE(manager.load(test::textPdf({{{QStringLiteral("  "), {72, 72}}}, {}})));
    for (const SmartPDFPageMeta &meta : manager.pagesMeta())
        EXPECT_FALSE(meta.originalPageHasText);
}

TEST_F(Manager, AGroupIsOneChangeAndOneUndoStep)
{
    load(2);
    auto delegate = std::make_shared<CountingDelegate>();
    // Set after the load, so that the counters see only the group below.
    manager.delegate = delegate;
    Count changed(manager, &SmartPDFDocumentManagerGeneric::SmartPDFDocumentContentChanged);
    // Three appends would otherwise be three changes. The group holds them together, so the
    // signal, the delegate and the undo stack each see one, and a single undo takes all three
    // pages away again.
    manager.undoGroup([&] {
        for (int i = 0; i < 3; ++i)
            manager.append(SmartPDFPage::make());
    });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(delegate->changes, 1);
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 5);
    EXPECT_FALSE(manager.isDocumentPristine());
    undo.undo();
    EXPECT_EQ(order(), QStringLiteral("AB"));
    expectInStep();
    undo.redo();
    // Redo puts the whole group back: 2 loaded pages and 3 appended ones.
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 5);
}

TEST_F(Manager, InsertionIndexes)
{
    load(2);
    struct Case
    {
        qsizetype index;
        int pagesAfter;
    };
    // The cases build on each other, starting from 2 pages. -1 is accepted and gives 3, and 3
    // equals the page count and gives 4. 5 lies past the end and -2 is below the one accepted
    // negative value, so both leave 4. Finally 0 gives 5. Reordering the cases changes the
    // expected counts.
    const Case cases[] = {{-1, 3}, {3, 4}, {5, 4}, {-2, 4}, {0, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        manager.insert(SmartPDFPage::make(), c.index, SmartPDFPageMeta());
        EXPECT_EQ(manager.pdfDoc()->pageCount(), c.pagesAfter);
        expectInStep();
    }
}

TEST_F(Manager, UndoOfAnInsertionAndARemovalRestoresPageAndMeta)
{
    load(3);
    // Remembered because undo must bring back the same meta, not a new one for the same page:
    // whoever holds the id can then still find the page.
    const QString id = manager.pagesMeta()[1].id();
    manager.remove(1);
    EXPECT_EQ(order(), QStringLiteral("AC"));
    undo.undo();
    EXPECT_EQ(order(), QStringLiteral("ABC"));
    EXPECT_EQ(manager.pagesMeta()[1].id(), id);
    EXPECT_EQ(manager.pagesMeta()[1].originalPage, loaded[1]);

    const std::shared_ptr<SmartPDFPage> added = SmartPDFPage::make();
    // insert() returns the id of the new page's meta. Redo has to restore this very id and page
    // object, which the checks after undo and redo compare.
    const QString addedID = manager.insert(added, 0, SmartPDFPageMeta());
    undo.undo();
    EXPECT_EQ(order(), QStringLiteral("ABC"));
    undo.redo();
    EXPECT_EQ(manager.page(0), added);
    EXPECT_EQ(manager.pagesMeta()[0].id(), addedID);

    // A page of another document is not there.
    manager.remove(SmartPDFPage::make());
    // The 3 loaded pages and the redone insertion; the removal of an unknown page took nothing
    // away.
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 4);
}

TEST_F(Manager, MovesAndTheirUndo)
{
    struct Case
    {
        int pages;
        // The pages to move, in the order in which they are to stand afterwards. An index past the
        // end, such as 7 of 4 pages, is ignored, and the rest still moves.
        QList<qsizetype> indexes;
        // Counted in the list before the move: the pages land in front of the one that stood here.
        // Moving {3, 0} to 2 in ABCDE puts D and A before C, which gives BDACE; moving {0} to 3 in
        // ABCD puts A before D.
        qsizetype destination;
        QString expected;
    };
    const Case cases[] = {
        {5, {3, 0}, 2, QStringLiteral("BDACE")},
        {4, {0}, 3, QStringLiteral("BCAD")},
        {4, {3}, 0, QStringLiteral("DABC")},
        // A repeated index moves its page once and removes nothing else.
        {4, {1, 1}, 0, QStringLiteral("BACD")},
        {4, {2, 7}, 0, QStringLiteral("CABD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // A stack for each case, so that the single step expected below can only come from this
        // case's move. It is declared before the manager that points to it.
        PdfUndoManager stack;
        SmartPDFDocumentManagerGeneric moving;
        moving.undoManager = &stack;
        ASSERT_TRUE(moving.load(letterPdf(c.pages)));
        const auto before = moving.pdfDoc()->smartPages();
        const auto metas = moving.pagesMeta();
        moving.move(c.indexes, c.destination);
        QString letters;
        // Moving keeps the page objects, so a page's place in `before` gives its letter. A page
        // that is not in that list has index -1 and would show as "@".
        for (const auto &page : moving.pdfDoc()->smartPages())
            letters += QChar(char16_t(u'A' + before.indexOf(page)));
        EXPECT_EQ(letters, c.expected);
        ASSERT_EQ(moving.pagesMeta().size(), moving.pdfDoc()->pageCount());
        // The metas must travel with their pages. Nothing has been regenerated here, so each page
        // shown is still its meta's original.
        for (qsizetype i = 0; i < moving.pagesMeta().size(); ++i)
            EXPECT_EQ(moving.pagesMeta()[i].originalPage, moving.page(i));
        EXPECT_EQ(stack.undoCount(), 1);
        stack.undo();
        EXPECT_EQ(moving.pdfDoc()->smartPages(), before);
        // Undo must put the metas back in their old order too, which the ids show.
        for (qsizetype i = 0; i < metas.size(); ++i)
            EXPECT_EQ(moving.pagesMeta()[i].id(), metas[i].id());
    }
}

TEST_F(Manager, RotationIsRebuiltFromTheOriginal)
{
    load(2);
    struct Case
    {
        bool left;
        int turns;
        qint64 rotation;
        int shown;
    };
    // The meta adds up signed turns, -90 to the left and 90 to the right, while the page shows an
    // angle from 0 to 270. One left turn is -90 and shows 270, two are -180 and show 180. Four
    // right turns come to 0, not 360.
    const Case cases[] = {{false, 4, 0, 0}, {true, 1, -90, 270}, {false, 1, 90, 90}, {true, 2, -180, 180}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        SmartPDFDocumentManagerGeneric turning;
        ASSERT_TRUE(turning.load(letterPdf(1)));
        for (int i = 0; i < c.turns; ++i)
            turning.rotate(0, c.left);
        EXPECT_EQ(turning.pagesMeta()[0].rotation, c.rotation);
        EXPECT_EQ(turning.page(0)->rotation(), c.shown);
        // Even four turns that end where they began count as an edit.
        EXPECT_FALSE(turning.isDocumentPristine());
    }

    // A turned page that is moved keeps its original: turning it again
    // counts the rotation once.
    manager.rotate(0, false);
    // Destination 2 is the end of the two-page list, so the turned page lands at index 1.
    manager.move({0}, 2);
    EXPECT_EQ(manager.page(1)->rotation(), 90);
    // The page is rebuilt from the unturned original with the meta's total of 180. Were the turned
    // page taken as the original, its own 90 would be added and the page would show 270.
    manager.rotate(1, false);
    EXPECT_EQ(manager.page(1)->rotation(), 180);
    EXPECT_EQ(manager.pagesMeta()[1].originalPage, loaded[0]);
}

TEST_F(Manager, InsertingADocumentIsOneStep)
{
    load(2);
    auto delegate = std::make_shared<CountingDelegate>();
    manager.delegate = delegate;
    const auto other = SmartPDFDocument::fromData(letterPdf(3));
    // The three pages go between the two loaded ones, so the second loaded page ends up at index
    // 4. The ids come in page order: ids[1] belongs to index 2.
    const QStringList ids = manager.insert(*other, 1);
    EXPECT_EQ(ids.size(), 3);
    ASSERT_EQ(manager.pdfDoc()->pageCount(), 5);
    EXPECT_EQ(manager.page(0), loaded[0]);
    // The inserted page is the other document's own page object, not a copy of it.
    EXPECT_EQ(manager.page(1), other->smartPage(0));
    EXPECT_EQ(manager.page(4), loaded[1]);
    EXPECT_EQ(manager.pagesMeta()[2].id(), ids[1]);
    EXPECT_EQ(delegate->changes, 1);
    undo.undo();
    EXPECT_EQ(order(), QStringLiteral("AB"));
    // After the undo there are 2 pages, so index 4 is past the end. The refusal shows as an empty
    // list of ids.
    EXPECT_TRUE(manager.insert(*other, 4).isEmpty());
}

TEST_F(Manager, ASidecarPageBecomesThePageOfItsScan)
{
    load(1);
    QImage scan(2480, 3508, QImage::Format_Grayscale8);
    scan.fill(200);
    const auto sidecar = SmartPDFDocument::make();
    sidecar->insertPage(SmartPDFPage::fromImage(scan), 0);
    sidecar->insertPage(SmartPDFPage::make(), 1); // no image: inserted as it is
    // This entry sets the document apart from the one in InsertingADocumentIsOneStep, whose pages
    // go in unchanged. It has to be there before insert() is called.
    sidecar->userInfo.insert(QStringLiteral("sidecar"), true);
    // With -1 the pages go after the loaded one: the scan to index 1, the page without an image to
    // index 2.
    const QStringList ids = manager.insert(*sidecar, -1);
    ASSERT_EQ(ids.size(), 2);
    ASSERT_EQ(manager.pdfDoc()->pageCount(), 3);
    const SmartPDFPageMeta meta = *manager.pageMeta(ids[0]);
    ASSERT_TRUE(meta.originalImage);
    // The scan's pixels must not be taken as points: the stored image and the page's media box
    // both have to come to about 595 by 841.
    EXPECT_NEAR(imageSize(*meta.originalImage).width(), 595, 0.5);
    EXPECT_NEAR(imageSize(*meta.originalImage).height(), 841, 0.5);
    EXPECT_NEAR(manager.page(1)->mediaBox().width(), 595, 0.5);
    EXPECT_NEAR(manager.page(1)->mediaBox().height(), 841, 0.5);
    EXPECT_EQ(manager.index(ids[1]), 2);
}

TEST_F(Manager, ReplacementRefusalsAndPristineState)
{
    load(2);
    const SmartPDFPageMeta meta = manager.pagesMeta()[0];
    // The page already shown is refused, yet the pristine state is cleared.
    manager.replace(0, manager.page(0), meta, false, true);
    EXPECT_FALSE(manager.isDocumentPristine());
    EXPECT_FALSE(undo.canUndo());
    // Index 5 of 2 pages is refused without touching the pages.
    manager.replace(5, SmartPDFPage::make(), meta, false, true);
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 2);

    SmartPDFDocumentManagerGeneric other;
    other.undoManager = &undo;
    ASSERT_TRUE(other.load(letterPdf(1)));
    // A copy is edited and handed back; updatePage() finds the page by the id that the copy still
    // carries.
    SmartPDFPageMeta copy = other.pagesMeta()[0];
    copy.watermarkText = QStringLiteral("PAID");
    // With true as the last argument the document stays pristine although the page and its meta
    // change. The later call with false there clears that state.
    other.updatePage(copy, true, true);
    EXPECT_TRUE(other.isDocumentPristine());
    EXPECT_EQ(other.pagesMeta()[0].watermarkText, QStringLiteral("PAID"));
    EXPECT_NE(other.page(0)->source(), other.pagesMeta()[0].originalPage->source()); // materialised
    other.updatePage(other.pagesMeta()[0], false, false);
    EXPECT_FALSE(other.isDocumentPristine());

    SmartPDFDocumentManagerGeneric kept;
    kept.undoManager = &undo;
    ASSERT_TRUE(kept.load(letterPdf(1)));
    kept.updatePage(kept.pagesMeta()[0], false, true);
    EXPECT_TRUE(kept.isDocumentPristine());
    // All three managers share this stack, so the step undone is the newest one, made by `kept`.
    // Undoing clears the pristine state even though the update itself had preserved it.
    undo.undo();
    EXPECT_FALSE(kept.isDocumentPristine());

    // An id that is not there changes nothing.
    kept.updatePage(SmartPDFPageMeta(), false, false);
    EXPECT_EQ(kept.pdfDoc()->pageCount(), 1);
}

TEST_F(Manager, GeneratedPagesCarryTheMetasDecisions)
{
    load(1);
    auto delegate = std::make_shared<CountingDelegate>();
    manager.delegate = delegate;
    SmartPDFPageMeta meta = manager.pagesMeta()[0];
    meta.foundPage = foundPage(foundSize(595, 842));
    meta.textRotation = 90;
    meta.rotation = 90;
    meta.watermarkText = QStringLiteral("Copy");
    // generatePage() only builds and returns a page; the manager's own list is not changed by it.
    // Without an image the result keeps the original's source and takes rotation, watermark and
    // text rotation from the meta.
    const std::shared_ptr<SmartPDFPage> page = manager.generatePage(meta);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->source(), loaded[0]->source());
    EXPECT_EQ(page->rotation(), 90);
    EXPECT_EQ(page->textRotation, 90);
    EXPECT_EQ(page->watermarkText, QStringLiteral("Copy"));
    EXPECT_TRUE(page->foundPage);
    EXPECT_EQ(delegate->generated, 1);

    // An image meta is built from its image even with an original page.
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    meta.originalImage = image;
    const std::shared_ptr<SmartPDFPage> imagePage = manager.generatePage(meta);
    ASSERT_TRUE(imagePage);
    EXPECT_NE(imagePage->source(), loaded[0]->source());
    EXPECT_EQ(imagePage->mediaBox().size(), imageSize(image));

    // A meta with neither an image nor an original page has nothing to build from and gives null.
    EXPECT_FALSE(manager.generatePage(SmartPDFPageMeta()));
    // The metas edited above were copies, so the manager still has the one page it loaded.
    EXPECT_EQ(manager.foundDocumentFromMeta().pages->size(), 1);
}

// A page (media box `box`, turned by `rotate`) with a link and a note.
QByteArray annotatedPdf(const QRectF &box, int rotate)
{
    PdfBuilder builder;
    QPDF &qpdf = builder.qpdf();
    // The content paints the area under the link. Here the numbers are x, y, width and height,
    // whereas /Rect below lists two corners: 100 300 200 100 is the same area as [100 300 300
    // 400].
    QPDFObjectHandle page = builder.addPage(box, PdfBuilder::object("<< >>"), "0 0 1 rg 100 300 200 100 re f\n");
    if (rotate)
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    QPDFObjectHandle link = qpdf.makeIndirectObject(PdfBuilder::object(
        "<< /Type /Annot /Subtype /Link /Rect [100 300 300 400] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.com/invoice) >> >>"));
    QPDFObjectHandle note = qpdf.makeIndirectObject(
        PdfBuilder::object("<< /Type /Annot /Subtype /Text /Rect [50 600 70 620] /Contents (checked) >>"));
    // Each annotation names its page. When a page is replaced in the output this reference has to
    // follow, which onItsPage checks later.
    link.replaceKey("/P", page);
    note.replaceKey("/P", page);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({link, note}));
    return builder.bytes();
}

struct WrittenAnnotation
{
    std::string subtype;
    // In PDF coordinates, where y grows upwards: top() holds the lower edge.
    QRectF rect;
    bool onItsPage = false;
    std::string text; // the link's URI or the note's contents
};

std::vector<WrittenAnnotation> writtenAnnotations(const QByteArray &pdf)
{
    std::vector<WrittenAnnotation> result;
    // The `qpdf` part is not used by name, but it owns the objects behind `page` and has to live
    // as long as they are read.
    auto [qpdf, page] = test::firstPage(pdf);
    QPDFObjectHandle list = page.getKey("/Annots");
    if (!list.isArray())
        return result;
    for (QPDFObjectHandle annotation : list.aitems()) {
        const QPDFObjectHandle::Rectangle r = annotation.getKey("/Rect").getArrayAsRectangle();
        // Comparing object ids tells whether /P points to the page that lists the annotation,
        // rather than to a page it was taken from.
        WrittenAnnotation written{annotation.getKey("/Subtype").getName(), QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)),
                                  annotation.getKey("/P").getObjGen() == page.getObjGen(), {}};
        if (annotation.getKey("/A").isDictionary())
            written.text = annotation.getKey("/A").getKey("/URI").getUTF8Value();
        else if (annotation.getKey("/Contents").isString())
            written.text = annotation.getKey("/Contents").getUTF8Value();
        result.push_back(written);
    }
    return result;
}

TEST(ManagerAnnotations, ARasterisedPageKeepsTheOriginalsAnnotationsWhereTheyWereShown)
{
    const auto bitmap = std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("b"), QStringLiteral("Bitmap"), 72, 80,
                                                             SmartPDFSqueezeMethod::bitmap, false);
    // The box at y 100 moves everything down by 100 once rasterised, so the note goes from y 600
    // to 500. A right turn of the 400 by 700 page sends (x, y) to (y, 400 - x): the link's x 100
    // to 300 and y 300 to 400 become x 300 to 400 and y 100 to 300.
    const struct {
        const char *name;
        QRectF box;
        int rotate;
        std::shared_ptr<SmartPDFSqueezeMode> squeeze;
        QRectF link, note; // where they are on the page shown
    } cases[] = {
        {"kept as it is", QRectF(0, 0, 400, 700), 0, nullptr, QRectF(100, 300, 200, 100), QRectF(50, 600, 20, 20)},
        {"rasterised", QRectF(0, 0, 400, 700), 0, bitmap, QRectF(100, 300, 200, 100), QRectF(50, 600, 20, 20)},
        // The image page starts at 0, 0; the original's box at 0, 100.
        {"rasterised, box not at the origin", QRectF(0, 100, 400, 600), 0, bitmap, QRectF(100, 200, 200, 100),
         QRectF(50, 500, 20, 20)},
        // Turned right: the original's top left is the shown page's top right.
        {"rasterised, turned", QRectF(0, 0, 400, 700), 90, bitmap, QRectF(300, 100, 100, 200), QRectF(600, 330, 20, 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmartPDFDocumentManagerGeneric manager;
        ASSERT_TRUE(manager.load(annotatedPdf(c.box, c.rotate)));
        SmartPDFPageMeta meta = manager.pagesMeta()[0];
        meta.squeeze = c.squeeze;
        manager.updatePage(meta, false, false);
        const std::optional<QByteArray> written = manager.dataRepresentation();
        ASSERT_TRUE(written);
        const std::vector<WrittenAnnotation> annotations = writtenAnnotations(*written);
        // Stops the test before the loop indexes past the end. The loop also relies on the order
        // in which the annotations were listed: link first, then note.
        ASSERT_EQ(annotations.size(), 2u);
        const QRectF expected[] = {c.link, c.note};
        const char *subtypes[] = {"/Link", "/Text"};
        const char *texts[] = {"https://example.com/invoice", "checked"};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(annotations[i].subtype, subtypes[i]);
            EXPECT_EQ(annotations[i].text, texts[i]);
            EXPECT_TRUE(annotations[i].onItsPage);
            EXPECT_NEAR(annotations[i].rect.left(), expected[i].left(), 0.5);
            EXPECT_NEAR(annotations[i].rect.top(), expected[i].top(), 0.5);
            EXPECT_NEAR(annotations[i].rect.width(), expected[i].width(), 0.5);
            EXPECT_NEAR(annotations[i].rect.height(), expected[i].height(), 0.5);
        }
        // Written twice, the page still has its two annotations.
        const std::vector<WrittenAnnotation> again = writtenAnnotations(*manager.dataRepresentation());
        EXPECT_EQ(again.size(), 2u);
    }
}

TEST_F(Manager, ReplacingTheDocumentUndoesToThePreviousOutput)
{
    load(2);
    // Taken before the replacement. Undo goes back to the output of the document as it was, not to
    // the file first loaded, so originalData() has to match these bytes exactly.
    const QByteArray first = *manager.documentData(false);
    const QByteArray second = letterPdf(3);
    manager.replaceDocument(second);
    EXPECT_EQ(manager.originalData(), second);
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 3);
    EXPECT_TRUE(manager.isDocumentPristine());
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 2);
    EXPECT_EQ(manager.originalData(), first);
    EXPECT_TRUE(undo.canRedo());
    // Bytes that are not a PDF leave the current document in place.
    manager.replaceDocument(QByteArrayLiteral("no pdf"));
    EXPECT_EQ(manager.pdfDoc()->pageCount(), 2);
}

TEST_F(Manager, ByteBookkeeping)
{
    load(1);
    Count bytesChanged(manager, &SmartPDFDocumentManagerGeneric::SmartPDFDocumentBytesChanged);
    manager.documentContentChanged();
    EXPECT_TRUE(manager.needsUpdateDocumentBytes());
    // Setting a size settles the pending update even when the number is the same, but an unchanged
    // number sends no signal.
    manager.setDocumentBytes(manager.documentBytes());
    EXPECT_FALSE(manager.needsUpdateDocumentBytes());
    EXPECT_EQ(bytesChanged.count(), 0);
    manager.performDocumentBytesUpdate(); // nothing pending
    EXPECT_EQ(bytesChanged.count(), 0);
    manager.append(SmartPDFPage::make());
    // The append left an update pending. Performing it settles the flag, sends one signal and
    // stores the size of the document as written.
    manager.performDocumentBytesUpdate();
    EXPECT_FALSE(manager.needsUpdateDocumentBytes());
    EXPECT_EQ(bytesChanged.count(), 1);
    EXPECT_EQ(manager.documentBytes(), manager.documentData(false)->size());
}

TEST(PdfUndo, RedoAfterUndoAndNewEditsClearRedo)
{
    PdfUndoManager undo;
    int value = 0;
    // The step registered here calls `set` again, so running it registers the opposite step; that
    // is how an undo becomes redoable. `from` is captured by value because `value` has changed by
    // the time the step runs.
    std::function<void(int)> set = [&](int to) {
        const int from = value;
        value = to;
        undo.registerUndo([&, from] { set(from); });
    };
    set(1);
    set(2);
    undo.undo();
    EXPECT_EQ(value, 1);
    undo.redo();
    EXPECT_EQ(value, 2);
    undo.undo();
    set(5);
    // A new edit drops the undone step to 2. What remains is 0 to 1 and 1 to 5, so two undos lead
    // from 5 through 1 back to 0.
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    undo.undo();
    EXPECT_EQ(value, 0);
}

} // namespace
} // namespace kelvara
