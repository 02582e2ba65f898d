/*
 * Shows a PDF through QtPdf in a scroll area, with single or paired pages, either all in one
 * column or one page or pair at a time. A document, mode, scale or size change leads to
 * relayout(), which computes a rectangle per page in content coordinates; pageRect() adds the
 * scroll offset, and painting, hit testing, selection and the button overlays all build on it.
 * m_currentPage picks what the page-by-page modes lay out, while in the continuous modes it
 * follows scrolling. Mode and auto-scale are kept in the user defaults, and menu commands arrive
 * through performCommand().
 */
#include "gui/viewer/MVPDFView.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/pdf/SmartPDFDocument.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/viewer/MVPDFDetailViewController.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace kelvara {

namespace {

const QString kDisplayModeKey = QStringLiteral("PDFDisplayMode");
const QString kAutoScalesKey = QStringLiteral("PDFAutoScales");
const QString kControlsHUDKey = QStringLiteral("PDFControlsHUDEnabled");

// The margin is in viewport pixels and doesn't grow with the zoom. It surrounds the content and
// also separates rows and paired pages.
constexpr double kMargin = 8.0;
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 8.0;
constexpr double kZoomStep = 1.25;

bool isContinuous(int mode) { return mode == MVPDFView::singlePageContinuous || mode == MVPDFView::twoUpContinuous; }
bool isTwoUp(int mode) { return mode == MVPDFView::twoUp || mode == MVPDFView::twoUpContinuous; }

} // namespace

MVPDFView::MVPDFView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // One-time setup: the stored layout goes to the view without being
    // written back.
    const UserDefaults &defaults = UserDefaults::standard();
    const int storedMode = defaults.value(kDisplayModeKey, 0).toInt();
    // A stored number outside 0 to 3 falls back to singlePage, so the mode helpers never see an
    // unknown value from the defaults.
    m_displayMode = storedMode >= 0 && storedMode <= 3 ? storedMode : singlePage;
    m_autoScales = defaults.boolValue(kAutoScalesKey, false);
    m_didInit = true;

    m_wholePagesTimer.setSingleShot(true);
    // With an interval of 0 the timer fires once the event loop is idle again. Several starts
    // during one paint collapse into one run of renderVisiblePagesWhole.
    m_wholePagesTimer.setInterval(0);
    connect(&m_wholePagesTimer, &QTimer::timeout, this, &MVPDFView::renderVisiblePagesWhole);

    setAcceptDrops(false);
    // Without tracking, move events would come only while a button is held, and the controls
    // overlay wouldn't hear about plain pointer movement.
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(lc(QStringLiteral("Document Pages")));
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    viewport()->setPalette(palette);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The notification can be delivered after the view is gone, so the handler checks both the
    // weak token and the guarded pointer before it touches the view.
    const std::weak_ptr<std::atomic<bool>> alive = m_alive;
    const QPointer<MVPDFView> self(this);
    m_searchToken = center.addObserver(QStringLiteral("mx_didChangeSearchString"), nullptr,
                                       NotificationCenter::Delivery::Main, [self, alive](const Notification &) {
                                           if (alive.lock() && self)
                                               self->updateSearchHighlights();
                                       });
}

MVPDFView::~MVPDFView()
{
    // The window holds its targets weakly: nothing to remove here.
    m_alive->store(false);
    NotificationCenter::defaultCenter().removeObserver(m_searchToken);
}

MVPDFDetailViewController *MVPDFView::viewController() const { return m_viewController; }

void MVPDFView::setViewController(MVPDFDetailViewController *controller) { m_viewController = controller; }

int MVPDFView::pageCount() const { return m_pdf ? m_pdf->pageCount() : 0; }

// Replaces the shown document. Empty bytes mean that the document's own data is used. The order
// matters: the selection belongs to the old pages and goes first, the search needs the newly
// loaded text, and the signals come last, when layout and scroll position are settled. pageChanged
// is sent even if page 0 was current before, because it is now a different page 0.
void MVPDFView::setDocument(std::shared_ptr<SmartPDFDocument> document, const QByteArray &bytes)
{
    clearSelection();
    m_document = std::move(document);
    m_pdfBytes = bytes;
    if (m_document && m_pdfBytes.isEmpty())
        m_pdfBytes = m_document->dataRepresentation().value_or(QByteArray());
    m_currentPage = 0;
    currentPageIndex = 0;
    reloadRendering();
    updateSearchHighlights();
    verticalScrollBar()->setValue(0);
    Q_EMIT documentChanged();
    Q_EMIT pageChanged();
}

// Loads m_pdfBytes into a new QPdfDocument. The old document is released before its buffer because
// it reads from that buffer for as long as it lives.
void MVPDFView::reloadRendering()
{
    m_pageImages.clear();
    m_pdf.reset();
    m_pdfBuffer.reset();
    if (m_document && !m_pdfBytes.isEmpty()) {
        m_pdfBuffer = std::make_unique<QBuffer>();
        m_pdfBuffer->setData(m_pdfBytes);
        m_pdfBuffer->open(QIODevice::ReadOnly);
        m_pdf = std::make_unique<QPdfDocument>();
        m_pdf->load(m_pdfBuffer.get());
        // Data that QtPdf can't open leaves no document at all, so pageCount() is 0 and the view
        // stays blank.
        if (m_pdf->status() != QPdfDocument::Status::Ready) {
            m_pdf.reset();
            m_pdfBuffer.reset();
        }
    }
    // Keeps the page when the same document is reloaded with fewer pages: page 5 of a file that
    // now has 3 pages becomes 2. Without pages the upper bound is held at 0, because std::clamp
    // needs its bounds in order.
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, pageCount() - 1));
    relayout();
}

// --- Layout ----------------------------------------------------------------------

void MVPDFView::setDisplayMode(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    const bool changed = mode != m_displayMode;
    // Remembered in a local because relayout() changes the scroll ranges, which can move the bars
    // and, in a continuous mode, change m_currentPage through scrollContentsBy.
    const int page = currentPage();
    m_displayMode = mode;
    storeDisplayPreferences();
    if (!changed)
        return;
    m_currentPage = page;
    relayout();
    goToPage(page);
}

// Switching off keeps the scale last computed, so the pages don't jump; switching on lets
// relayout() replace m_scale.
void MVPDFView::setAutoScales(bool autoScales)
{
    m_autoScales = autoScales;
    storeDisplayPreferences();
    relayout();
}

void MVPDFView::setScaleFactor(double scale)
{
    m_scale = std::clamp(scale, kMinScale, kMaxScale);
    // A chosen scale has to end auto-scaling, or relayout() would overwrite it straight away.
    m_autoScales = false;
    storeDisplayPreferences();
    relayout();
}

void MVPDFView::zoomIn() { setScaleFactor(m_scale * kZoomStep); }
void MVPDFView::zoomOut() { setScaleFactor(m_scale / kZoomStep); }

void MVPDFView::setPDFActualSize()
{
    m_autoScales = false;
    m_scale = 1.0;
    storeDisplayPreferences();
    relayout();
}

bool MVPDFView::pdfControlsHUDEnabled() const { return UserDefaults::standard().boolValue(kControlsHUDKey, true); }

void MVPDFView::setPdfControlsHUDEnabled(bool enabled) { UserDefaults::standard().setValue(kControlsHUDKey, enabled); }

// The setting lives in the user defaults, not in a field, so the controller has to be told to look
// at it again.
void MVPDFView::togglePDFControlsHUD()
{
    setPdfControlsHUDEnabled(!pdfControlsHUDEnabled());
    if (m_viewController && m_viewController->pdfController())
        m_viewController->pdfController()->updatePDFControlsVisibility();
}

// Writes just the values that differ from the stored ones. For auto-scale the key's presence is
// tested too, since boolValue() alone can't tell a missing entry from a stored one.
void MVPDFView::storeDisplayPreferences()
{
    if (!m_didInit)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.value(kDisplayModeKey) != QVariant(m_displayMode))
        defaults.setValue(kDisplayModeKey, m_displayMode);
    if (!defaults.contains(kAutoScalesKey) || defaults.boolValue(kAutoScalesKey) != m_autoScales)
        defaults.setValue(kAutoScalesKey, m_autoScales);
}

QSizeF MVPDFView::shownPageSize(int page) const
{
    if (!m_pdf)
        return {};
    const QSizeF size = m_pdf->pagePointSize(page);
    // Gives a page without a valid size the US Letter size of 612 by 792 points, so the layout
    // still has room for it.
    return size.isValid() ? size : QSizeF(612, 792);
}

// Computes the scale that fits the pages into the viewport. Continuous modes measure all pages and
// fit the width, so the scale stays put while scrolling; the other modes measure just the shown
// page or pair and fit the height as well. For example, a viewport 1000 wide with pairs of pages
// 612 wide leaves 984 inside the margins and 976 without the gap, and 976 / 1224 is about 0.80.
double MVPDFView::autoScale() const
{
    const int n = pageCount();
    if (n == 0)
        return 1.0;
    const QSizeF available = QSizeF(viewport()->size()) - QSizeF(2 * kMargin, 2 * kMargin);
    const int columns = isTwoUp(m_displayMode) ? 2 : 1;
    double widest = 0;
    double tallest = 0;
    QList<int> pages;
    if (isContinuous(m_displayMode)) {
        for (int i = 0; i < n; ++i)
            pages.append(i);
    } else {
        // Pairs start at an even index, so page 5 is shown together with page 4. A last page
        // without a partner stands alone.
        const int first = isTwoUp(m_displayMode) ? m_currentPage - m_currentPage % 2 : m_currentPage;
        pages.append(first);
        if (isTwoUp(m_displayMode) && first + 1 < n)
            pages.append(first + 1);
    }
    for (int page : pages) {
        widest = std::max(widest, shownPageSize(page).width());
        tallest = std::max(tallest, shownPageSize(page).height());
    }
    if (widest <= 0 || tallest <= 0)
        return 1.0;
    const double byWidth = (available.width() - (columns - 1) * kMargin) / (columns * widest);
    if (isContinuous(m_displayMode))
        return std::clamp(byWidth, kMinScale, kMaxScale);
    return std::clamp(std::min(byWidth, available.height() / tallest), kMinScale, kMaxScale);
}

// Recomputes scale, page rectangles, content size and scroll ranges. Cached images are dropped
// because they were rendered for the old sizes. m_layout has one entry per page, and a page that
// isn't part of the current view keeps an empty rectangle, which is how the other methods
// recognise it. It must run after each change of document, mode, scale, viewport size or, in the
// page-by-page modes, page.
void MVPDFView::relayout()
{
    m_pageImages.clear();
    const int n = pageCount();
    m_layout = QList<QRectF>(n);
    if (m_autoScales)
        m_scale = autoScale();
    const bool pairs = isTwoUp(m_displayMode);
    QList<int> shown;
    if (isContinuous(m_displayMode)) {
        for (int i = 0; i < n; ++i)
            shown.append(i);
    } else if (n > 0) {
        const int first = pairs ? m_currentPage - m_currentPage % 2 : m_currentPage;
        shown.append(first);
        if (pairs && first + 1 < n)
            shown.append(first + 1);
    }
    // Rows of one or two pages, each row as wide as its pages.
    double y = kMargin;
    double width = 0;
    // For two pages of 612 by 792 at scale 1 the left one starts at x = 8 and the right one at
    // 628, the content becomes 1248 wide, and the next row starts at y = 808. A missing right page
    // counts as an empty size.
    for (int i = 0; i < shown.size(); i += pairs ? 2 : 1) {
        const int left = shown[i];
        const int right = pairs && i + 1 < shown.size() ? shown[i + 1] : -1;
        const QSizeF leftSize = shownPageSize(left) * m_scale;
        const QSizeF rightSize = right >= 0 ? shownPageSize(right) * m_scale : QSizeF();
        const double rowHeight = std::max(leftSize.height(), rightSize.height());
        m_layout[left] = QRectF(QPointF(kMargin, y), leftSize);
        double rowWidth = kMargin + leftSize.width();
        if (right >= 0) {
            m_layout[right] = QRectF(QPointF(rowWidth + kMargin, y), rightSize);
            rowWidth += kMargin + rightSize.width();
        }
        width = std::max(width, rowWidth + kMargin);
        y += rowHeight + kMargin;
    }
    m_contentSize = QSizeF(width, y);
    // Centre each page horizontally in the content.
    for (QRectF &rect : m_layout) {
        // Pairs keep the positions their row gave them, since centring each page by itself would
        // lay the two over each other.
        if (!rect.isEmpty() && pairs)
            continue;
        if (!rect.isEmpty())
            rect.moveLeft((width - rect.width()) / 2);
    }
    const QSize area = viewport()->size();
    // The content size is rounded up so that a fractional last pixel can still be scrolled to.
    // Narrowing a range may move the bar and so call scrollContentsBy in the middle of this
    // method; m_layout and m_contentSize are complete by then.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.width())) - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.height())) - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(20);
    viewport()->update();
    Q_EMIT layoutChanged();
}

// The shift from content to viewport coordinates, for each axis by itself. Content smaller than
// the viewport is centred, larger content follows the scroll bar: 628 wide in a viewport of 1000
// gives 186, while a bar at 300 gives -300.
QPoint MVPDFView::contentOffset() const
{
    const int dx = m_contentSize.width() < viewport()->width()
                       ? int((viewport()->width() - m_contentSize.width()) / 2)
                       : -horizontalScrollBar()->value();
    const int dy = m_contentSize.height() < viewport()->height()
                       ? int((viewport()->height() - m_contentSize.height()) / 2)
                       : -verticalScrollBar()->value();
    return {dx, dy};
}

// The page's rectangle in viewport coordinates, valid until the next scroll or layout change. An
// empty result means that the index is out of range or the page isn't laid out in the current
// mode.
QRectF MVPDFView::pageRect(int page) const
{
    if (page < 0 || page >= m_layout.size() || m_layout[page].isEmpty())
        return {};
    return m_layout[page].translated(contentOffset());
}

QList<int> MVPDFView::visiblePages() const
{
    QList<int> pages;
    const QRectF area(viewport()->rect());
    for (int i = 0; i < m_layout.size(); ++i) {
        if (pageRect(i).intersects(area))
            pages.append(i);
    }
    return pages;
}

// Finds the page under a point, or with `nearest` the closest one. Distances to the rectangles are
// compared squared, so 3 right and 4 below counts as 25. On a tie the lower page wins.
std::optional<int> MVPDFView::pageAt(QPointF point, bool nearest) const
{
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = 0; i < m_layout.size(); ++i) {
        const QRectF rect = pageRect(i);
        if (rect.isEmpty())
            continue;
        if (rect.contains(point))
            return i;
        if (!nearest)
            continue;
        const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
        const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
        const double distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Maps a box on a page to viewport coordinates. The box is given relative to the media box with y
// growing upwards; it is turned to a top-left origin within the crop box, rotated as the page is
// shown, then scaled and moved to the page's rectangle. An empty result means there is nothing to
// place.
QRectF MVPDFView::convertRectFromPage(int page, const QRectF &pageBox) const
{
    const QRectF shown = pageRect(page);
    if (shown.isEmpty() || !m_document)
        return {};
    const std::shared_ptr<SmartPDFPage> smartPage = m_document->smartPage(page);
    if (!smartPage)
        return {};
    // The box in unrotated page points with a top-left origin, relative to
    // the crop box that QtPdf shows.
    const QRectF media = smartPage->mediaBox();
    const QRectF crop = smartPage->cropBox();
    const double left = media.left() + pageBox.left() - crop.left();
    // On an uncropped page 792 high, a box at (100, 700) that is 50 by 20 gets top 792 - 720 = 72
    // and keeps left 100.
    const double top = crop.bottom() - (media.top() + pageBox.top() + pageBox.height());
    const double w = crop.width();
    const double h = crop.height();
    QRectF box(left, top, pageBox.width(), pageBox.height());
    // Width and height swap for quarter turns. The box above, spanning 72 to 92 from the top on a
    // page of 612 by 792, lands at (700, 100) with size 20 by 50 for 90 degrees, and at (72, 462)
    // for 270.
    switch (smartPage->rotation()) {
    case 90:
        box = QRectF(h - box.bottom(), box.left(), box.height(), box.width());
        break;
    case 180:
        box = QRectF(w - box.right(), h - box.bottom(), box.width(), box.height());
        break;
    case 270:
        box = QRectF(box.top(), w - box.right(), box.height(), box.width());
        break;
    default:
        break;
    }
    const double scale = shown.width() / shownPageSize(page).width();
    return QRectF(shown.left() + box.left() * scale, shown.top() + box.top() * scale, box.width() * scale,
                  box.height() * scale);
}

int MVPDFView::currentPage() const { return m_currentPage; }

// Changes the number and tells the listeners, without laying out or scrolling. Repeating the
// current page sends nothing, so it can be called on each scroll step.
void MVPDFView::setCurrentPage(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    Q_EMIT pageChanged();
}

void MVPDFView::goToPage(int page)
{
    const int n = pageCount();
    if (n == 0)
        return;
    // Callers may pass a page beyond either end, as the page keys do; it is brought into range
    // here.
    page = std::clamp(page, 0, n - 1);
    if (!isContinuous(m_displayMode)) {
        // The other page of the shown pair is already visible, so going from 4 to 5 changes just
        // the current page and leaves layout and scroll position alone.
        if (isTwoUp(m_displayMode) && page / 2 == m_currentPage / 2 && page != m_currentPage) {
            setCurrentPage(page);
            return;
        }
        const bool moved = page != m_currentPage;
        // Assigned directly instead of through setCurrentPage, so that pageChanged goes out after
        // the new page is laid out and scrolled to its top.
        m_currentPage = page;
        relayout();
        verticalScrollBar()->setValue(0);
        if (moved)
            Q_EMIT pageChanged();
        return;
    }
    // Scrolling already updates the current page from the centre of the view, which can be a
    // neighbour when the target can't reach the top. Setting the page afterwards makes the
    // requested one count.
    verticalScrollBar()->setValue(int(m_layout[page].top() - kMargin));
    setCurrentPage(page);
}

void MVPDFView::updateCurrentPageFromScroll()
{
    // In the page-by-page modes scrolling moves within the shown page or pair and must not change
    // which one is current.
    if (!isContinuous(m_displayMode))
        return;
    if (const auto page = pageAtVisibleCentre())
        setCurrentPage(*page);
}

// --- Selection and search -----------------------------------------------------

void MVPDFView::selectText(int page, QPointF start, QPointF end)
{
    // The old selection goes first, so a bad page or an invalid result leaves nothing selected.
    // Start and end are in page points, not pixels.
    clearSelection();
    if (!m_pdf || page < 0 || page >= pageCount())
        return;
    const QPdfSelection selection = m_pdf->getSelection(page, start, end);
    if (!selection.isValid())
        return;
    m_selectionPage = page;
    m_selectionBounds = selection.bounds();
    m_selectionText = selection.text();
    viewport()->update();
}

void MVPDFView::clearSelection()
{
    m_selectionPage = -1;
    m_selectionBounds.clear();
    m_selectionText.clear();
    viewport()->update();
}

QColor MVPDFView::searchHighlightColor() { return QColor::fromRgbF(1.0f, 0.896f, 0.0f, 1.0f); }

// Searches the text of each page, ignoring case, and keeps the outlines of the hits in page
// points, so zooming doesn't require a new search. It has to run again when the document or the
// search text changes.
void MVPDFView::updateSearchHighlights()
{
    m_searchHits.clear();
    const QString needle = m_searchSource ? m_searchSource() : QString();
    // An empty needle must not reach the loop: it would match at each position and advance by 0,
    // so the loop would never end.
    if (m_pdf && !needle.isEmpty()) {
        for (int page = 0; page < pageCount(); ++page) {
            const QString text = m_pdf->getAllText(page).text();
            qsizetype from = 0;
            while ((from = text.indexOf(needle, from, Qt::CaseInsensitive)) >= 0) {
                const QPdfSelection hit = m_pdf->getSelectionAtIndex(page, int(from), int(needle.size()));
                if (hit.isValid())
                    m_searchHits.append({page, hit.bounds()});
                // Continues behind the hit, so matches don't overlap: "aa" is found in "aaaa" at 0
                // and 2, not at 1.
                from += needle.size();
            }
        }
    }
    viewport()->update();
}

int MVPDFView::searchHighlightCount() const { return int(m_searchHits.size()); }

// --- Painting and events ------------------------------------------------------

void MVPDFView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x9a, 0x9a, 0x9a));
    const qreal ratio = viewport()->devicePixelRatioF();
    for (int page : visiblePages()) {
        const QRectF rect = pageRect(page);
        // Rendering is done in device pixels for sharp text on high-density screens: a rectangle
        // 600 wide at ratio 2 is asked for at 1200 pixels.
        const QSize pixels = (rect.size() * ratio).toSize();
        const QRectF shown = QRectF(viewport()->rect()).intersected(rect);
        // The part of the page inside the viewport, in device pixels from the page's own corner,
        // rounded outwards so that no edge is left out.
        const QRect visible = QRectF((shown.topLeft() - rect.topLeft()) * ratio, shown.size() * ratio).toAlignedRect();
        // m_pdf can be used without a check because visiblePages() is empty when there is no
        // document.
        const PdfPageImages::Piece piece = m_pageImages.piece(*m_pdf, page, pixels, visible, isUnrotated(page));
        // Just a part was rendered, so the complete page is put off until the event loop is free
        // and painting stays quick.
        if (!piece.whole)
            m_wholePagesTimer.start();
        painter.fillRect(rect, Qt::white);
        // Origin and size come in device pixels and are divided by the ratio again to land on the
        // page's rectangle.
        painter.drawImage(QRectF(rect.topLeft() + QPointF(piece.origin) / ratio, QSizeF(piece.image.size()) / ratio), piece.image);
        const double scale = rect.width() / shownPageSize(page).width();
        const auto drawBounds = [&](const QList<QPolygonF> &bounds, const QColor &color) {
            painter.save();
            painter.translate(rect.topLeft());
            painter.scale(scale, scale);
            // Multiplying darkens the page with the colour, so black text stays readable under the
            // highlight. The outlines are in page points, hence the shift and scale set on the
            // painter.
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            for (const QPolygonF &polygon : bounds)
                painter.drawPolygon(polygon);
            painter.restore();
        };
        for (const SearchHit &hit : std::as_const(m_searchHits)) {
            if (hit.page == page)
                drawBounds(hit.bounds, searchHighlightColor());
        }
        if (m_selectionPage == page)
            drawBounds(m_selectionBounds, palette().color(QPalette::Highlight).lighter(150));
    }
}

// Runs from the timer, after a paint that had to do with partial images. The document may have
// been replaced or removed in between, so both it and the visible pages are looked up anew. The
// repaint at the end picks up the whole images.
void MVPDFView::renderVisiblePagesWhole()
{
    if (!m_pdf)
        return;
    const qreal ratio = viewport()->devicePixelRatioF();
    for (int page : visiblePages())
        m_pageImages.renderWhole(*m_pdf, page, (pageRect(page).size() * ratio).toSize(), m_currentPage);
    viewport()->update();
}

// A page that can't be looked up counts as rotated.
bool MVPDFView::isUnrotated(int page) const
{
    const std::shared_ptr<SmartPDFPage> smartPage = m_document ? m_document->smartPage(page) : nullptr;
    return smartPage && smartPage->rotation() % 360 == 0;
}

void MVPDFView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both the auto-scale and the scroll ranges depend on the viewport's size, which is final only
    // after the base class has handled the event.
    relayout();
}

// Repaints the whole viewport instead of shifting its pixels. layoutChanged is sent as well
// because pageRect() contains the scroll offset, so whatever is placed over the pages has to move
// too.
void MVPDFView::scrollContentsBy(int, int)
{
    viewport()->update();
    updateCurrentPageFromScroll();
    Q_EMIT layoutChanged();
}

void MVPDFView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    clearSelection();
    const auto page = pageAt(event->position(), false);
    // After a press the page and the start point are just an anchor: no outlines exist until the
    // pointer moves. A press outside the pages leaves -1, and mouseMoveEvent then selects nothing.
    m_selectionPage = page.value_or(-1);
    if (page) {
        // Pixels are turned into page points: at scale 2, a press 200 right and 100 below the
        // page's corner is the point (100, 50).
        const double scale = pageRect(*page).width() / shownPageSize(*page).width();
        m_selectionStart = (event->position() - pageRect(*page).topLeft()) / scale;
        if (!isContinuous(m_displayMode))
            setCurrentPage(*page);
    }
}

void MVPDFView::mouseMoveEvent(QMouseEvent *event)
{
    // Reported before the button test, so that hovering reaches the controller as well as
    // dragging.
    if (m_viewController && m_viewController->pdfController())
        m_viewController->pdfController()->pointerMoved();
    if (!(event->buttons() & Qt::LeftButton) || m_selectionPage < 0)
        return;
    const int page = m_selectionPage;
    const QPointF start = m_selectionStart;
    const double scale = pageRect(page).width() / shownPageSize(page).width();
    selectText(page, start, (event->position() - pageRect(page).topLeft()) / scale);
    // selectText() clears the selection first and leaves -1 when the span holds no text. Putting
    // the page back keeps the drag alive, so it can still catch text further on. The drag also
    // stays on the page where it began.
    m_selectionPage = page;
    m_selectionStart = start;
}

void MVPDFView::mouseReleaseEvent(QMouseEvent *event) { QAbstractScrollArea::mouseReleaseEvent(event); }

void MVPDFView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        event->angleDelta().y() > 0 ? zoomIn() : zoomOut();
        return;
    }
    // In the page-by-page modes the wheel first scrolls within the page and turns it only once the
    // bar stands at its end. A page that fits completely has a range of 0, so each wheel event
    // there turns at once.
    if (!isContinuous(m_displayMode)) {
        QScrollBar *bar = verticalScrollBar();
        const int step = isTwoUp(m_displayMode) ? 2 : 1;
        if (event->angleDelta().y() < 0 && bar->value() >= bar->maximum() && m_currentPage + step < pageCount()) {
            goToPage(m_currentPage + step);
            return;
        }
        if (event->angleDelta().y() > 0 && bar->value() <= bar->minimum() && m_currentPage > 0) {
            goToPage(m_currentPage - step);
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void MVPDFView::keyPressEvent(QKeyEvent *event)
{
    const int step = isTwoUp(m_displayMode) ? 2 : 1;
    switch (event->key()) {
    case Qt::Key_PageDown:
        if (!isContinuous(m_displayMode)) {
            // No range check is needed, as goToPage() clamps. The continuous modes leave the
            // switch and let the scroll area handle the key.
            goToPage(m_currentPage + step);
            return;
        }
        break;
    case Qt::Key_PageUp:
        if (!isContinuous(m_displayMode)) {
            goToPage(m_currentPage - step);
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MVPDFView::enterEvent(QEnterEvent *event)
{
    QAbstractScrollArea::enterEvent(event);
    if (m_viewController)
        m_viewController->isPointerInsideOfPDFView = true;
    Q_EMIT pointerEnteredOrExited();
}

void MVPDFView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    // The flag and the controls are updated before the signal, so listeners find the new state
    // already in place.
    if (m_viewController)
        m_viewController->isPointerInsideOfPDFView = false;
    if (m_viewController && m_viewController->pdfController())
        m_viewController->pdfController()->pointerExited();
    Q_EMIT pointerEnteredOrExited();
}

// Context menu events of the viewport are handled here and end here. Their position is in viewport
// coordinates, the same as those of pageRect() and pageAt().
bool MVPDFView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MVPDFView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForEvent(event->pos(), this);
    if (!menu)
        return;
    // popup() returns at once, so the menu can't be deleted here; it deletes itself when it
    // closes. Without this each click would leave a menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- Main-menu commands ----------------------------------------------------------

namespace {

// One function for the whole program, shared by all views and created on first use, so it doesn't
// depend on the order in which other statics are set up.
MVPDFView::WindowTargets &windowTargets()
{
    static MVPDFView::WindowTargets targets;
    return targets;
}

} // namespace

void MVPDFView::setWindowTargets(WindowTargets targets) { windowTargets() = std::move(targets); }

// Moves the view's registration from its old window to the new one, taking it back from the old
// one first. The same window again does nothing. The window is noted even when no target function
// is set, so setWindowTargets() has to come before the first show.
void MVPDFView::registerWithWindow(QWidget *shownIn)
{
    if (shownIn == m_registeredWindow)
        return;
    const WindowTargets &targets = windowTargets();
    if (targets && m_registeredWindow)
        targets(m_registeredWindow, this, false);
    m_registeredWindow = shownIn;
    if (targets && shownIn)
        targets(shownIn, this, true);
}

void MVPDFView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Registration waits for the show event because a view built without its parent would report
    // itself as the window.
    registerWithWindow(window());
}

// Must list the same commands as performCommand(): one that is missing here isn't offered to this
// view, and one that is missing there would be accepted and then do nothing.
bool MVPDFView::answersCommand(Command command) const
{
    switch (command) {
    case Command::PDFPageRotateLeft:
    case Command::PDFPageRotateRight:
    case Command::PDFPageRemove:
    case Command::PDFPageMoveUp:
    case Command::PDFPageMoveDown:
    case Command::PDFAppend:
    case Command::PDFRemove:
    case Command::SetPDFDisplayModeSingle:
    case Command::SetPDFDisplayModeSingleContinuous:
    case Command::SetPDFDisplayModeTwoUp:
    case Command::SetPDFDisplayModeTwoUpContinuous:
    case Command::TogglePDFAutoScales:
    case Command::SetPDFActualSize:
    case Command::TogglePDFControlsHUD:
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::SetAmount:
    case Command::SetTax:
    case Command::SetDate:
    case Command::SetPaymentDate:
    case Command::SetIBAN:
    case Command::SetTitle:
    case Command::SetReference:
    case Command::SetIBANForContact:
    case Command::SetVatIdForContact:
    case Command::CreateContact:
    case Command::CreateReference:
    case Command::CreateTitle:
    case Command::CreateTag:
    case Command::CreateNote:
    case Command::CreatePayment:
        return true;
    default:
        return false;
    }
}

void MVPDFView::validateCommand(Command command, CommandState &state) const
{
    bool checked = false;
    state.enabled = validate(command, &checked);
    // state.checked is written just for commands that carry a check mark; for others it keeps what
    // the caller put in.
    if (carriesCheckMark(command))
        state.checked = checked;
}

void MVPDFView::performCommand(Command command, const QVariant &argument)
{
    switch (command) {
    case Command::PDFPageRotateLeft:
        doPDFPageRotateLeft();
        break;
    case Command::PDFPageRotateRight:
        doPDFPageRotateRight();
        break;
    case Command::PDFPageRemove:
        doPDFPageRemove();
        break;
    case Command::PDFPageMoveUp:
        doPDFPageMoveUp();
        break;
    case Command::PDFPageMoveDown:
        doPDFPageMoveDown();
        break;
    case Command::PDFAppend:
        doPDFAppend();
        break;
    case Command::PDFRemove:
        doPDFRemove();
        break;
    case Command::SetPDFDisplayModeSingle:
        setPDFDisplayModeSingle();
        break;
    case Command::SetPDFDisplayModeSingleContinuous:
        setPDFDisplayModeSingleContinuous();
        break;
    case Command::SetPDFDisplayModeTwoUp:
        setPDFDisplayModeTwoUp();
        break;
    case Command::SetPDFDisplayModeTwoUpContinuous:
        setPDFDisplayModeTwoUpContinuous();
        break;
    case Command::TogglePDFAutoScales:
        togglePDFAutoScales();
        break;
    case Command::SetPDFActualSize:
        setPDFActualSize();
        break;
    case Command::TogglePDFControlsHUD:
        togglePDFControlsHUD();
        break;
    case Command::ZoomIn:
        zoomIn();
        break;
    case Command::ZoomOut:
        zoomOut();
        break;
    case Command::SetAmount:
        doSetAmount();
        break;
    case Command::SetTax:
        // The one command here that uses the argument. An invalid variant means none was given and
        // is passed on as an empty optional.
        doSetTax(argument.isValid() ? std::optional(argument) : std::nullopt);
        break;
    case Command::SetDate:
        doSetDate();
        break;
    case Command::SetPaymentDate:
        doSetPaymentDate();
        break;
    case Command::SetIBAN:
        doSetIBAN();
        break;
    case Command::SetTitle:
        doSetTitle();
        break;
    case Command::SetReference:
        doSetReference();
        break;
    case Command::SetIBANForContact:
        doSetIBANForContact();
        break;
    case Command::SetVatIdForContact:
        doSetVatIdForContact();
        break;
    case Command::CreateContact:
        doCreateContact();
        break;
    case Command::CreateReference:
        doCreateReference();
        break;
    case Command::CreateTitle:
        doCreateTitle();
        break;
    case Command::CreateTag:
        doCreateTag();
        break;
    case Command::CreateNote:
        doCreateNote();
        break;
    case Command::CreatePayment:
        doCreatePayment();
        break;
    default:
        break;
    }
}

} // namespace kelvara
