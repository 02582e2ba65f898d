// What the viewer shows around the pages: the loading and failure overlays,
// unreadable files, the search highlight, the layout preferences, the
// controls bar and the drop target of a document without file.
#include "ViewerFixture.h"

#include "core/foundation/text/Localization.h"
#include "gui/viewer/AssetLoadingOverlayView.h"
#include "gui/viewer/MVPDFButton.h"
#include "gui/viewer/MVPDFDropTargetView.h"
#include "gui/viewer/PDFControlsOverlay.h"
#include "support/Decimals.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"

#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace kelvara {
namespace {

using test::dec;

// Drives the detail pane's controller, view, controls bar and drop target directly and reads their
// state back, mostly without real pointer or window events. Each test builds its document with the
// fixture, shows it, and then changes one thing at a time. Timers, fades, focus changes and
// repeated reads finish in the event loop, so those results are awaited with processEventsUntil().
// Layout preferences live in the shared UserDefaults; the fixture's constructor removes them, so a
// test that needs one sets it before show() builds the view.
class ViewerStatesTest : public test::ViewerFixture
{
};

TEST_F(ViewerStatesTest, TheLoadingStateCoversTheViewUntilTheBytesArrive)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    show(document);
    MVPDFController &controller = *pane->pdfController();
    // Copied before the controller's bytes are withdrawn, since the same bytes are handed back
    // further down.
    const QByteArray bytes = *controller.assetData();
    controller.setAssetData(std::nullopt);

    controller.setAssetLoadingState(1);
    AssetLoadingOverlayView *overlay = controller.loadingOverlayView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->state(), 1);
    // Retry is offered for state 2, the failure, and not for state 1, while loading is still under
    // way.
    EXPECT_FALSE(overlay->retryButton()->isVisible());
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/loading"));

    controller.setAssetLoadingState(2);
    EXPECT_EQ(controller.loadingOverlayView(), overlay); // the same view, new content
    EXPECT_EQ(overlay->state(), 2);
    EXPECT_TRUE(overlay->retryButton()->isVisible());
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/failed"));

    // Bytes remove the overlay even before the state is back at 0.
    controller.setAssetData(bytes);
    EXPECT_FALSE(controller.loadingOverlayView());
    // Setting bytes leaves the loading state alone, so the overlay's presence cannot be derived
    // from the state by itself.
    EXPECT_EQ(controller.assetLoadingState(), 2);
    controller.setAssetLoadingState(1);
    controller.setAssetLoadingState(0);
    EXPECT_FALSE(controller.loadingOverlayView());

    // Retry sets the recorded state back and the controller reads again.
    controller.setAssetLoadingState(2);
    // The controller's state and the one recorded for the document are separate, so both are put
    // to failed before the click.
    setMxAssetLoadingState(*document, MxAssetLoadingState::failed);
    controller.loadingOverlayView()->retryButton()->click();
    // The recorded state is reset within the click itself, whereas the overlay goes later, once
    // events have been processed.
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    ASSERT_TRUE(test::processEventsUntil([&] { return !controller.loadingOverlayView(); }));
}

TEST_F(ViewerStatesTest, UnreadableBytesShowNothingAndTellTheUserOnce)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    show(document);
    MVPDFController &controller = *pane->pdfController();
    const QByteArray bytes = *controller.assetData();
    // The build count tells a reused document from one built again out of equal bytes, which would
    // look the same on screen.
    const int built = controller.documentBuildCount();
    controller.setAssetData(bytes); // identical bytes rebuild nothing
    EXPECT_EQ(controller.documentBuildCount(), built);

    test::LogRecorder log;
    // The text is 14 characters and a line feed, the 15 bytes that the expected message names.
    controller.setAssetData(QByteArray("just some text\n"));
    // Rendering without a document must be harmless and leave no buttons behind from the invoice
    // shown before.
    controller.renderFoundValueOverlays();
    EXPECT_FALSE(controller.pdfDoc());
    EXPECT_EQ(controller.pdfView()->pageCount(), 0);
    EXPECT_TRUE(controller.valueButtons().isEmpty());
    const QList<test::LogEntry> notes = log.entries();
    const auto note = std::find_if(notes.begin(), notes.end(), [](const test::LogEntry &entry) {
        return entry.message.startsWith(QLatin1String("PDF viewer: could not build"));
    });
    // Fatal on purpose: the checks below dereference the iterator.
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->level, MxLogLevel_userWarn);
    EXPECT_EQ(note->message, QStringLiteral("PDF viewer: could not build a document from 15 bytes of asset data - "
                                            "the file may be corrupt or not a valid PDF"));
    EXPECT_TRUE(note->userInfo.toUrl().toString().endsWith(QLatin1String("?ref=app#errnotfound")));
}

TEST_F(ViewerStatesTest, TheSearchTextIsHighlightedWhateverItsCase)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    QString search = QStringLiteral("invoice");
    show(document);
    // The view asks this source for the text when highlights are updated, so each change of the
    // string needs its own update call. It captures a local and is therefore cleared at the end,
    // as the view outlives the test body.
    view().setSearchStringSource([&search] { return search; });
    view().updateSearchHighlights();
    EXPECT_EQ(view().searchHighlightCount(), 1);
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/search"));
    search = QStringLiteral("nowhere");
    view().updateSearchHighlights();
    EXPECT_EQ(view().searchHighlightCount(), 0);
    search = QStringLiteral("VAT");
    view().updateSearchHighlights();
    // The two hits are "VAT 19.00" and the start of "VAT-ID DE123456789".
    EXPECT_EQ(view().searchHighlightCount(), 2);
    search.clear();
    view().updateSearchHighlights();
    EXPECT_EQ(view().searchHighlightCount(), 0);
    view().setSearchStringSource({});
}

TEST_F(ViewerStatesTest, LayoutPreferencesAreReadOnceAndStoredOnChange)
{
    UserDefaults &defaults = UserDefaults::standard();
    {
        MVPDFView fresh;
        EXPECT_EQ(fresh.displayMode(), 0);
        EXPECT_FALSE(fresh.autoScales());
        // Building a view and reading its defaults must not write them; the keys appear once a
        // setter is called.
        EXPECT_FALSE(defaults.contains(QStringLiteral("PDFDisplayMode")));
        EXPECT_FALSE(defaults.contains(QStringLiteral("PDFAutoScales")));
        EXPECT_TRUE(fresh.pdfControlsHUDEnabled());
        fresh.setDisplayMode(MVPDFView::twoUpContinuous);
        fresh.setAutoScales(true);
        // Actual size also switches automatic scaling off again, which is why the stored value is
        // expected to be false although true was set just before.
        fresh.setPDFActualSize();
        EXPECT_EQ(fresh.scaleFactor(), 1.0);
    }
    EXPECT_EQ(defaults.value(QStringLiteral("PDFDisplayMode")).toInt(), 3);
    // The fallback is true, so false can come from a stored value and not from a missing key.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("PDFAutoScales"), true));
    MVPDFView next;
    EXPECT_EQ(next.displayMode(), 3);
    bool checked = false;
    // The check mark is reported even when the command is unavailable, so a menu can show the
    // current layout without a document.
    EXPECT_FALSE(next.validate(Command::SetPDFDisplayModeTwoUpContinuous, &checked)); // no document
    EXPECT_TRUE(checked);

    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    show(document);
    EXPECT_TRUE(pane->pdfController()->pdfControlsHostingView()->isVisibleTo(pane->view()));
    view().togglePDFControlsHUD();
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("PDFControlsHUDEnabled"), true));
    EXPECT_FALSE(pane->pdfController()->pdfControlsHostingView()->isVisibleTo(pane->view()));
    // With the bar switched off, pointer movement must not bring it back.
    pane->pdfController()->pointerMoved();
    EXPECT_FALSE(pane->pdfController()->pdfControlsState()->isVisible());
}

TEST_F(ViewerStatesTest, FoundValuesComeFromTheFirstThreeOrTheVisiblePages)
{
    QList<test::DrawnPage> pages;
    // Each page holds one word that foundAnswer() takes for an amount, such as "4.00" on the
    // fourth, so a button's page number shows which pages were parsed.
    for (int page = 1; page <= 10; ++page)
        pages.append({{QStringLiteral("Page total %1.00").arg(page)}, {}});
    DocumentSchema *document = makeDocument(test::drawnPdf(pages));
    const auto pagesWithButtons = [this] {
        QList<int> found;
        for (MVPDFButton *button : pane->pdfController()->valueButtons())
            found.append(button->page);
        // Sorted, so the test does not depend on the order in which the buttons are kept.
        std::sort(found.begin(), found.end());
        return found;
    };
    UserDefaults::standard().setValue(QStringLiteral("PDFDisplayMode"), 1);
    show(document);
    EXPECT_EQ(pagesWithButtons(), (QList<int>{0, 1, 2}));
    view().setDisplayMode(MVPDFView::singlePage);
    view().goToPage(1);
    // The single-page layout takes the values from the page in view. The overlays are rendered
    // again explicitly, so the check does not depend on when a page change would do it.
    pane->pdfController()->renderFoundValueOverlays();
    EXPECT_EQ(pagesWithButtons(), QList<int>{1});
}

TEST_F(ViewerStatesTest, AnswersOfAnEarlierRenderAreDropped)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"));
    show(document);
    // The parser answers later, as the feature script's own thread does.
    QList<std::pair<std::shared_ptr<SmartPDFPage>, MVPDFController::Answer>> pending;
    MVPDFController &controller = *pane->pdfController();
    controller.setFeatureParser([&pending](const std::shared_ptr<SmartPDFPage> &page, const std::shared_ptr<Library> &,
                                           MVPDFController::Answer answer) { pending.append({page, std::move(answer)}); });
    // The invoice has one page, so two renders leave two pending answers, the first belonging to
    // the render that the second replaced.
    controller.renderFoundValueOverlays();
    controller.renderFoundValueOverlays();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_TRUE(controller.valueButtons().isEmpty());
    pending[0].second(test::foundAnswer(*pending[0].first)); // stale
    EXPECT_TRUE(controller.valueButtons().isEmpty());
    pending[1].second(test::foundAnswer(*pending[1].first));
    // One button per recognised word: the identifier, the date, the amounts 100.00, 19.00, 7.00
    // and 119.00, the IBAN and the VAT id make 8.
    EXPECT_EQ(controller.valueButtons().size(), 8);
    // The parser writes to a local list, so it is removed before that list goes out of scope.
    controller.setFeatureParser({});
}

TEST_F(ViewerStatesTest, TheControlsBarShowsOnMovementAndHidesAfterAWhile)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    show(document);
    MVPDFController &controller = *pane->pdfController();
    PDFControlsState &state = *controller.pdfControlsState();
    PDFControlsOverlay &bar = *controller.pdfControlsHostingView();
    QStringList help;
    for (QToolButton *button : bar.buttons())
        help.append(button->objectName());
    EXPECT_EQ(help, (QStringList{QStringLiteral("pdfcontrols.zoomOut"), QStringLiteral("pdfcontrols.actualSize"),
                                 QStringLiteral("pdfcontrols.zoomIn"), QStringLiteral("pdfcontrols.zoomToFit"),
                                 QStringLiteral("pdfcontrols.singlePage"), QStringLiteral("pdfcontrols.singlePageContinuous"),
                                 QStringLiteral("pdfcontrols.twoPages"), QStringLiteral("pdfcontrols.twoPagesContinuous"),
                                 QStringLiteral("pdfcontrols.pdfMenu")}));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge, which
    // lies 24 pixels above the view's lower border.
    EXPECT_EQ(bar.geometry().bottom() + 1, view().height() - 24);

    controller.pointerMoved();
    EXPECT_TRUE(state.isVisible());
    EXPECT_TRUE(state.isHideTimerActive());
    // While shown, the bar takes the mouse; once hidden it lets events through, so it does not
    // block the page beneath.
    EXPECT_FALSE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(test::processEventsUntil([&] { return bar.shownOpacity() == 1.0; }));
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/controls-bar"));

    // Zoom to fit: on in the view, then off again (and stored).
    bar.findChild<QToolButton *>(QStringLiteral("pdfcontrols.zoomToFit"))->click();
    EXPECT_TRUE(view().autoScales());
    bar.findChild<QToolButton *>(QStringLiteral("pdfcontrols.zoomToFit"))->click();
    EXPECT_FALSE(view().autoScales());
    EXPECT_FALSE(UserDefaults::standard().boolValue(QStringLiteral("PDFAutoScales"), true));
    bar.findChild<QToolButton *>(QStringLiteral("pdfcontrols.twoPages"))->click();
    EXPECT_EQ(view().displayMode(), MVPDFView::twoUp);

    // The delay is static and shared by all bars, so it is saved here and put back after the
    // shortened wait.
    const int delay = PDFControlsState::hideDelayMilliseconds;
    PDFControlsState::hideDelayMilliseconds = 10;
    // Restarted so that the timer runs with the new 10 ms; the one already running was started
    // with the longer delay.
    state.restartHideTimer();
    ASSERT_TRUE(test::processEventsUntil([&] { return !state.isVisible(); }));
    PDFControlsState::hideDelayMilliseconds = delay;
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));

    // A locked document has no page menu button.
    lock(*document);
    // The bar picks up the lock when it is synchronised; of its nine buttons the page menu's one
    // goes and eight stay.
    state.syncFromView();
    EXPECT_EQ(bar.buttons().size(), 8);
}

// A keyboard user walking through the pane meets the bar's buttons: the bar
// shows while one has the focus, and each says what it does.
TEST_F(ViewerStatesTest, TheControlsBarShowsWhileTheKeyboardIsOnItsButtons)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()));
    show(document);
    MVPDFController &controller = *pane->pdfController();
    PDFControlsState &state = *controller.pdfControlsState();
    PDFControlsOverlay &bar = *controller.pdfControlsHostingView();
    QWidget *window = pane->view()->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // A widget's hasFocus() is true only in the active window, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(test::processEventsUntil([&] { return window->isActiveWindow(); }));
    for (QToolButton *button : bar.buttons()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The object name doubles as the localisation key, so renaming a button changes the text
        // that assistive tools read out.
        EXPECT_EQ(button->accessibleName(), lc(button->objectName()));
    }
    // The bar has to start hidden, or the focus could not be shown to be what reveals it.
    ASSERT_FALSE(state.isVisible());

    QToolButton *zoomIn = bar.findChild<QToolButton *>(QStringLiteral("pdfcontrols.zoomIn"));
    zoomIn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::processEventsUntil([&] { return zoomIn->hasFocus(); }));
    EXPECT_TRUE(state.isVisible());
    EXPECT_FALSE(state.isHideTimerActive()); // stays while the keyboard is there
    EXPECT_FALSE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));

    view().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::processEventsUntil([&] { return view().hasFocus(); }));
    // Leaving the buttons does not hide the bar at once; it starts the usual delay.
    EXPECT_TRUE(state.isHideTimerActive());
}

TEST_F(ViewerStatesTest, ADocumentWithoutFileTakesADroppedOne)
{
    DocumentSchema *document = makeDocument(std::nullopt);
    show(document);
    auto *stack = pane->view()->findChild<QStackedWidget *>();
    ASSERT_TRUE(stack);
    MVPDFDropTargetView &target = *pane->dropImage();
    EXPECT_EQ(stack->currentWidget(), &target);
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/drop-target"));

    const QString pdfPath = m_root.filePath(QStringLiteral("found.pdf"));
    test::writeFile(pdfPath, test::drawnPdf(test::invoicePages()));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(pdfPath)});
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    EXPECT_EQ(target.dragEntered(&file), Qt::LinkAction);
    EXPECT_EQ(target.dragEntered(&text), Qt::IgnoreAction);
    EXPECT_TRUE(target.performDrop(&file));
    // The drop hands the file's URL to the import module, whose recorded calls are compared here
    // instead of the document's asset.
    EXPECT_EQ(harness.importModule->callsNow(), QStringList{QStringLiteral("url ") + QUrl::fromLocalFile(pdfPath).toString()});

    lock(*document);
    pane->setDocument(nullptr);
    // The document is taken away and set again so that the drop target is set up anew with the
    // lock in force.
    pane->setDocument(document);
    EXPECT_TRUE(target.showsLock());
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/drop-target-locked"));
    test::LogRecorder log;
    const auto rejections = [&log] {
        return log.messages().filter(QStringLiteral("Drop rejected: document is locked for revision safety")).size();
    };
    EXPECT_EQ(target.dragEntered(&file), Qt::IgnoreAction);
    EXPECT_EQ(target.dragUpdated(&file), Qt::IgnoreAction);
    EXPECT_EQ(target.dragEntered(&file), Qt::IgnoreAction);
    // Three enter and update calls belong to one drag and log a single rejection, so the log is
    // not flooded while the pointer moves. After dragExited() the next entry counts as a new drag
    // and logs again.
    EXPECT_EQ(rejections(), 1);
    target.dragExited();
    target.dragEntered(&file);
    EXPECT_EQ(rejections(), 2);
    EXPECT_FALSE(target.performDrop(&file));
    // Still the one call from before the lock, so the refused drop never reached the import
    // module.
    EXPECT_EQ(harness.importModule->callsNow().size(), 1);
}

} // namespace
} // namespace kelvara
