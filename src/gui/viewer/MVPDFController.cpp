/*
 * Shows the represented document's PDF and lays a button over each value found on its first pages.
 * A change of document creates a file loader; its signals lead to readAsset(), which hands bytes
 * to setAssetData() and the loading state to the overlay. New bytes, page changes and pointer
 * entry or exit ask for a debounced render, which removes the old buttons and sends pages to the
 * feature parser. Its answers come back through layPage(), where a generation number rejects those
 * of earlier renders. Scrolling and zooming only move the existing buttons.
 */
#include "gui/viewer/MVPDFController.h"

#include "core/analysis/PageFeatureParser.h"
#include "core/documents/DocumentFileLoader.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/documents/FoundValueItems.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/SmartPDFDocument.h"
#include "gui/ui/KeyboardModifiers.h"
#include "gui/viewer/AssetLoadingOverlayView.h"
#include "gui/viewer/FoundValueColors.h"
#include "gui/viewer/MVPDFButton.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/viewer/MVPDFView.h"
#include "gui/viewer/PDFControlsOverlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace kelvara {

namespace {

// Counted from the start of the document: of ten pages only 0, 1 and 2 are ever parsed, of a
// single page just page 0.
constexpr int kMaxFoundValuePages = 3;

MVPDFController::FeatureParser &defaultParser()
{
    // One parser shared by the program. Each controller copies it when constructed, so
    // setDefaultFeatureParser() affects only controllers made afterwards.
    static MVPDFController::FeatureParser parser;
    return parser;
}

QString orNil(const std::optional<QString> &text) { return text ? *text : QStringLiteral("nil"); }

} // namespace

MVPDFController::MVPDFController(QObject *parent) : MxViewController(parent), m_featureParser(defaultParser()) {}

MVPDFController::~MVPDFController()
{
    // The loader and the debouncer can both call back into this object, so they are stopped before
    // the members go.
    m_fileLoader.reset();
    m_debounceRender.dispose();
}

MVPDFDetailViewController *MVPDFController::delegate() const { return m_delegate; }

void MVPDFController::setDelegate(MVPDFDetailViewController *delegate) { m_delegate = delegate; }

void MVPDFController::setDefaultFeatureParser(FeatureParser parser) { defaultParser() = std::move(parser); }

MVPDFController::FeatureParser MVPDFController::featureScriptParser(std::shared_ptr<PageFeatureParser> parser)
{
    // The returned function shares ownership of the parser and so keeps it alive. Without a
    // library or settings the month-first flag is false.
    return [parser = std::move(parser)](const std::shared_ptr<SmartPDFPage> &page,
                                        const std::shared_ptr<Library> &library, Answer answer) {
        const SettingsSchema *settings = library ? library->settingsShare() : nullptr;
        parser->parse(*page, settings && settings->sFeatureDateFormatMDY(), std::move(answer));
    };
}

MVPDFView *MVPDFController::pdfView()
{
    // Makes sure loadView() has run, as it is what sets m_pdfView. Other methods call pdfView()
    // just for this effect.
    view();
    return m_pdfView;
}

DocumentSchema *MVPDFController::document() const { return representedObject().value<DocumentSchema *>(); }

QWidget *MVPDFController::loadView()
{
    auto *view = new MVPDFView;
    m_pdfView = view;
    // The order matters: the state needs its view before it can sync, the overlay needs the state,
    // and updatePDFControlsVisibility() at the end needs the overlay.
    m_controlsState = new PDFControlsState(this);
    m_controlsState->pdfView = view;
    m_controlsState->syncFromView();
    m_controlsOverlay = new PDFControlsOverlay(m_controlsState, view);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    const auto redraw = [this] { requestRender(); };
    connect(view, &MVPDFView::pageChanged, this, redraw);
    connect(view, &MVPDFView::pointerEnteredOrExited, this, redraw);
    // A layout change leaves the found values as they are, so it moves the buttons without parsing
    // the pages again.
    connect(view, &MVPDFView::layoutChanged, this, [this] {
        placeButtons();
        placeOverlays();
    });
    connect(view, &MVPDFView::documentChanged, this, redraw);
    updatePDFControlsVisibility();
    return view;
}

void MVPDFController::setupViewController()
{
    if (m_pdfView)
        m_pdfView->setLibrary(library());
}

bool MVPDFController::eventFilter(QObject *watched, QEvent *event)
{
    // viewIfLoaded() avoids loading a view just for the comparison. The event is only observed and
    // still goes on to the base class.
    if (event->type() == QEvent::Resize && watched == viewIfLoaded())
        placeOverlays();
    return MxViewController::eventFilter(watched, event);
}

void MVPDFController::placeOverlays()
{
    if (!m_pdfView)
        return;
    if (m_loadingOverlay)
        m_loadingOverlay->setGeometry(m_pdfView->rect());
    if (m_controlsOverlay) {
        // The size must be settled first, as the position is computed from it. In an 800 by 600
        // view, a 200 by 40 overlay lands at x = (800 - 200) / 2 = 300 and y = 600 - 24 - 40 =
        // 536.
        m_controlsOverlay->adjustSize();
        m_controlsOverlay->move((m_pdfView->width() - m_controlsOverlay->width()) / 2,
                                m_pdfView->height() - 24 - m_controlsOverlay->height());
        m_controlsOverlay->raise();
    }
}

// --- The shown document's file ------------------------------------------------

void MVPDFController::addRepresentedObjectObservers()
{
    pdfView();
    if (m_pdfView)
        m_pdfView->setLibrary(library());
    DocumentSchema *shown = document();
    if (shown) {
        const std::optional<QString> asset = shown->asset();
        // An empty asset field is only logged; the loader is still created and asked below.
        if (!asset || asset->isEmpty()) {
            log.info(QStringLiteral("PDF viewer: showing document with empty asset field - uid=") + orNil(shown->uid()) +
                     QStringLiteral(", title=") + orNil(shown->title()) + QStringLiteral(", asset=") + orNil(asset) +
                     QStringLiteral(", assetOriginal=") + orNil(shown->assetOriginal()));
        }
        // The loader's signals arrive queued on the main thread, whatever
        // thread announced the change (the end of a download).
        m_fileLoader = std::make_unique<DocumentFileLoader>(*shown);
        // Drops a call that arrives after another document has been shown. The captured pointer is
        // only compared, never dereferenced.
        const auto readAgain = [this, shown] {
            if (document() == shown)
                readAsset();
        };
        connect(m_fileLoader.get(), &DocumentFileLoader::fileChanged, this, readAgain);
        connect(m_fileLoader.get(), &DocumentFileLoader::stateChanged, this, readAgain);
    }
    // The first read does not wait for a signal. With no document it clears the view and the
    // loading state.
    readAsset();
}

void MVPDFController::readAsset()
{
    DocumentSchema *shown = document();
    if (!shown || !m_fileLoader) {
        setAssetData(std::nullopt);
        setAssetLoadingState(0);
        return;
    }
    // Bytes go first, because setAssetData() discards the overlay when it gets new ones; an
    // overlay needed for a changed state is then made afterwards. The loader's state is passed on
    // as a number, so its values must agree with the overlay's 1 and 2.
    setAssetData(m_fileLoader->read());
    setAssetLoadingState(int(m_fileLoader->state()));
}

void MVPDFController::removeRepresentedObjectObservers()
{
    // The loader goes first so that it cannot announce anything while the rest is being cleared.
    m_fileLoader.reset();
    setAssetData(std::nullopt);
    setAssetLoadingState(0);
    m_debounceRender.cancel();
    if (m_loadingOverlay)
        m_loadingOverlay->deleteLater();
    m_loadingOverlay = nullptr;
    if (m_controlsState)
        m_controlsState->hideNow();
}

void MVPDFController::setAssetData(const std::optional<QByteArray> &data)
{
    // Compares the contents, so a loader signal that brings the same bytes neither rebuilds the
    // document nor removes the buttons. Bytes that failed to parse are remembered too, and are not
    // tried or reported again until they differ.
    if (data == m_assetData)
        return;
    m_assetData = data;
    pdfView();
    if (m_assetData) {
        // Deleted later, not at once, because this can run from a click on the overlay's own retry
        // button. Clearing the pointer makes the next loading state create a new overlay.
        if (m_loadingOverlay)
            m_loadingOverlay->deleteLater();
        m_loadingOverlay = nullptr;
        // Buttons of the previous bytes would float over pages they do not
        // belong to.
        removeAllOverlays();
        m_pdfDoc = SmartPDFDocument::fromData(*m_assetData);
        ++m_buildCount;
        if (!m_pdfDoc) {
            log.userWarning(QStringLiteral("PDF viewer: could not build a document from ") +
                                QString::number(m_assetData->size()) +
                                QStringLiteral(" bytes of asset data - the file may be corrupt or not a valid PDF"),
                            QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errnotfound")
                                                                 : QStringLiteral("/help?ref=app#errnotfound"))));
        }
        // When building failed, the view gets a null document and no bytes, so the previous
        // document does not stay on show.
        m_pdfView->setDocument(m_pdfDoc, m_pdfDoc ? *m_assetData : QByteArray());
        requestRender();
        return;
    }
    m_debounceRender.cancel();
    removeAllOverlays();
    m_pdfView->setDocument(nullptr);
    m_pdfDoc.reset();
}

void MVPDFController::setAssetLoadingState(int state)
{
    if (state == m_assetLoadingState)
        return;
    m_assetLoadingState = state;
    updateLoadingOverlay();
}

AssetLoadingOverlayView *MVPDFController::loadingOverlayView() const { return m_loadingOverlay; }

void MVPDFController::updateLoadingOverlay()
{
    pdfView();
    if (m_assetLoadingState == 1 || m_assetLoadingState == 2) {
        // Going from loading to failed reuses the overlay and only changes its state.
        if (!m_loadingOverlay) {
            m_loadingOverlay = new AssetLoadingOverlayView(m_pdfView);
            m_loadingOverlay->show();
        }
        const QPointer<MVPDFController> self(this);
        m_loadingOverlay->setState(m_assetLoadingState, [self] {
            if (self)
                self->retryAssetLoading();
        });
        placeOverlays();
        m_loadingOverlay->raise();
        // Raised after the loading overlay, so the controls stay on top and usable.
        if (m_controlsOverlay)
            m_controlsOverlay->raise();
        return;
    }
    if (m_loadingOverlay)
        m_loadingOverlay->deleteLater();
    m_loadingOverlay = nullptr;
}

void MVPDFController::retryAssetLoading()
{
    if (m_fileLoader)
        m_fileLoader->retry();
}

// --- Controls overlay -------------------------------------------------------------

void MVPDFController::pointerMoved()
{
    if (!m_pdfView || !m_pdfView->pdfControlsHUDEnabled() || !m_pdfDoc || !m_controlsState)
        return;
    // Synced before it is shown, so the controls appear with the view's current values. Each
    // further movement restarts the timer and so puts off hiding.
    m_controlsState->syncFromView();
    m_controlsState->setVisible(true);
    m_controlsState->restartHideTimer();
}

void MVPDFController::pointerExited()
{
    if (m_controlsState)
        m_controlsState->hideNow();
}

PDFControlsOverlay *MVPDFController::pdfControlsHostingView() const { return m_controlsOverlay; }

void MVPDFController::updatePDFControlsVisibility()
{
    if (!m_pdfView || !m_controlsOverlay)
        return;
    if (m_pdfView->pdfControlsHUDEnabled()) {
        m_controlsOverlay->show();
        placeOverlays();
        return;
    }
    // Needs no null check: loadView() creates the state before the overlay, and the overlay was
    // tested above.
    m_controlsState->hideNow();
    m_controlsOverlay->hide();
}

// --- Found values -----------------------------------------------------------------

void MVPDFController::requestRender()
{
    const QPointer<MVPDFController> self(this);
    // Several triggers can follow each other closely, such as a new document and its page change;
    // the debouncer gathers them into one render. The QPointer covers a controller deleted in the
    // meantime.
    m_debounceRender.debounce([self] {
        if (self)
            self->renderFoundValueOverlays();
    });
}

void MVPDFController::renderFoundValueOverlays()
{
    DocumentSchema *shown = document();
    if (!shown || !m_pdfDoc || !m_pdfView)
        return;
    const std::shared_ptr<Library> opened = library();
    if (!opened)
        return;
    removeAllOverlays();
    // Marks the answers that belong to this render. If render 7 is still waiting for a page when
    // render 8 starts, the late answer carries 7, no longer matches and is dropped in layPage().
    // The old buttons are removed before the parser check, so without a parser none remain.
    const quint64 generation = ++m_renderGeneration;
    if (!m_featureParser)
        return;
    const int mode = m_pdfView->displayMode();
    const QList<int> visible = m_pdfView->visiblePages();
    const int pages = std::min(m_pdfDoc->pageCount(), kMaxFoundValuePages);
    for (int page = 0; page < pages; ++page) {
        // In these two modes hidden pages are skipped, and pageChanged asks for a new render when
        // they come up. In single-page mode on page 1 only page 1 is parsed; on page 5 nothing is,
        // because the loop ends at page 2.
        if ((mode == MVPDFView::singlePage || mode == MVPDFView::twoUp) && !visible.contains(page))
            continue;
        const std::shared_ptr<SmartPDFPage> smartPage = m_pdfDoc->smartPage(page);
        if (!smartPage)
            continue;
        const QPointer<MVPDFController> self(this);
        // The answer may come after this controller is gone, hence the QPointer. An empty answer
        // adds no buttons.
        m_featureParser(smartPage, opened, [self, page, generation](const std::optional<QVariantMap> &answer) {
            if (self && answer)
                self->layPage(page, *answer, generation);
        });
    }
}

void MVPDFController::layPage(int page, const QVariantMap &answer, quint64 generation)
{
    DocumentSchema *shown = document();
    if (generation != m_renderGeneration || !shown || !m_pdfView)
        return;
    const FoundValueDocumentValues values = FoundValueDocumentValues::of(*shown);
    // The Option key is read when the answer arrives, not when the render was requested.
    for (const FoundValueItem &item : foundValueItems(answer, values, mxIsOptionKeyDown())) {
        const QRectF frame = m_pdfView->convertRectFromPage(page, item.pageBox);
        MVPDFButton *button = makeValueButton(foundValueColor(item.color), item.element, item.toolTip,
                                              item.highlighted, frame);
        // Kept in page space so that placeButtons() can work out the position again after
        // scrolling or zooming.
        button->page = page;
        button->pageBox = item.pageBox;
        button->show();
    }
    if (m_loadingOverlay)
        m_loadingOverlay->raise();
    if (m_controlsOverlay)
        m_controlsOverlay->raise();
}

MVPDFButton *MVPDFController::makeValueButton(const QColor &color, std::shared_ptr<MVFoundElement> element,
                                              const QString &toolTip, bool highlighted, const QRectF &frame)
{
    auto *button = new MVPDFButton(pdfView()->viewport());
    // Widens the box by 2 on each side and by 1 above and below, then rounds outwards to whole
    // pixels. A box at (100.4, 50.2) of 40 by 12 becomes (98.4, 49.2) of 44 by 14 and ends as (98,
    // 49) of 45 by 15. placeButtons() must use the same margins, or buttons would change size on
    // scrolling.
    button->setGeometry(frame.adjusted(-2, -1, 2, 1).toAlignedRect());
    button->setDelegate(m_delegate);
    button->setRepresentedObject(std::move(element));
    button->setToolTip(toolTip);
    if (highlighted) {
        button->setLook(withAlpha(color, 0.75), withAlpha(color, 0.25), 1.0);
    } else {
        // Read only when the button is made; the view's pointerEnteredOrExited signal triggers a
        // new render, which makes the buttons again with the other tint.
        const bool inside = m_delegate && m_delegate->isPointerInsideOfPDFView;
        button->setLook(QColor(), inside ? withAlpha(color, 0.1) : QColor(Qt::transparent), 0.0);
    }
    return button;
}

void MVPDFController::placeButtons()
{
    if (!m_pdfView)
        return;
    for (MVPDFButton *button : valueButtons()) {
        const QRectF frame = m_pdfView->convertRectFromPage(button->page, button->pageBox);
        // Emptiness is tested before the margins are added: an empty 0 by 0 box would otherwise
        // grow to a visible 4 by 2 speck.
        button->setVisible(!frame.isEmpty());
        if (!frame.isEmpty())
            button->setGeometry(frame.adjusted(-2, -1, 2, 1).toAlignedRect());
    }
}

QList<MVPDFButton *> MVPDFController::valueButtons() const
{
    if (!m_pdfView)
        return {};
    // The viewport's direct children serve as the list of buttons, so a button belongs to it
    // exactly as long as it has that parent.
    return m_pdfView->viewport()->findChildren<MVPDFButton *>(Qt::FindDirectChildrenOnly);
}

void MVPDFController::removeAllOverlays()
{
    for (MVPDFButton *button : valueButtons()) {
        button->hide();
        // Unparenting takes the button out of valueButtons() at once, while the deletion waits for
        // the event loop, as the button may be handling an event of its own. The loop runs over a
        // separate list, so changing the parent does not disturb it.
        button->setParent(nullptr);
        button->deleteLater();
    }
}

} // namespace kelvara
