#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "gui/ui/CommandTarget.h"
#include "gui/viewer/PdfPageImages.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QPdfDocument;

namespace kelvara {

class DocumentSchema;
class Library;
class MVPDFDetailViewController;
class SmartPDFDocument;

// The page view of the document viewer: the pages of one SmartPDFDocument,
// rendered with QtPdf, in one of four layouts (0 single page, 1 single page
// continuous, 2 two pages, 3 two pages continuous), scaled to fit
// (auto scale) or by a scale factor.
//
// Beside showing pages it keeps the layout preferences in the user defaults
// ("PDFDisplayMode", "PDFAutoScales": read once when made, stored on every
// later change; "PDFControlsHUDEnabled", absent = on), highlights the
// library's search text, lets the user select text, builds the context menu
// and the page menu, validates their items by selector, and runs the page
// edits and the set-field actions (MVPDFViewActions.cpp), whose results go
// to the document shown by `viewController`.
//
// Actions are QActions whose objectName is their selector (Command::SetAmount);
// items of a page menu carry the property "mxContextMenuItem" (they act on
// the page the menu was made for). The same selectors reach the view from
// the main menu: it is a command target that registers itself with the
// library window it is shown in (through the registration the program
// installs), so that the window's menu items reach it without focus.
//
// Coordinates: "viewport" means the viewport widget's; page space is PDF
// points of the unrotated page, origin at the bottom left of its media box.
//
// Main thread only.
class MVPDFView : public QAbstractScrollArea, public CommandTarget
{
    Q_OBJECT

public:
    enum DisplayMode { singlePage = 0, singlePageContinuous = 1, twoUp = 2, twoUpContinuous = 3 };

    explicit MVPDFView(QWidget *parent = nullptr);
    ~MVPDFView() override;

    // Weak links set by the detail pane and the PDF controller.
    MVPDFDetailViewController *viewController() const;
    void setViewController(MVPDFDetailViewController *controller);
    std::shared_ptr<Library> library() const { return m_library.lock(); }
    void setLibrary(const std::shared_ptr<Library> &library) { m_library = library; }

    // The shown document (none: an empty view). `bytes` are the bytes the
    // document was read from, shown as they are; without them the document
    // is written first. Clears the selection, refreshes the search.
    const std::shared_ptr<SmartPDFDocument> &document() const { return m_document; }
    void setDocument(std::shared_ptr<SmartPDFDocument> document, const QByteArray &bytes = {});
    // The rendered form of the document, for tests and benchmarks.
    QPdfDocument *renderDocument() const { return m_pdf.get(); }
    int pageCount() const;

    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);
    bool autoScales() const { return m_autoScales; }
    void setAutoScales(bool autoScales);
    // Pixels per point.
    double scaleFactor() const { return m_scale; }
    void setScaleFactor(double scale);
    void zoomIn();
    void zoomOut();
    bool pdfControlsHUDEnabled() const;
    void setPdfControlsHUDEnabled(bool enabled);

    void setPDFDisplayModeSingle() { setDisplayMode(singlePage); }
    void setPDFDisplayModeSingleContinuous() { setDisplayMode(singlePageContinuous); }
    void setPDFDisplayModeTwoUp() { setDisplayMode(twoUp); }
    void setPDFDisplayModeTwoUpContinuous() { setDisplayMode(twoUpContinuous); }
    void togglePDFAutoScales() { setAutoScales(!m_autoScales); }
    void setPDFActualSize();
    void togglePDFControlsHUD();

    // Geometry (viewport coordinates).
    int currentPage() const;
    void goToPage(int page);
    QList<int> visiblePages() const;
    QRectF pageRect(int page) const;
    // The page at the point; with `nearest` the closest page when the point
    // is on none (none only without pages).
    std::optional<int> pageAt(QPointF point, bool nearest) const;
    std::optional<int> pageAtVisibleCentre() const { return pageAt(QRectF(viewport()->rect()).center(), true); }
    QRectF convertRectFromPage(int page, const QRectF &pageBox) const;

    // Text selection: the text with white space as QtPdf gives it.
    QString selectionText() const { return m_selectionText; }
    bool hasSelection() const { return !m_selectionText.isEmpty(); }
    // Selects the text between two points of a page (page points, top-left
    // origin of the shown page).
    void selectText(int page, QPointF start, QPointF end);
    void clearSelection();

    // The search text source (the window's search field); none gives "".
    void setSearchStringSource(std::function<QString()> source) { m_searchSource = std::move(source); }
    void updateSearchHighlights();
    int searchHighlightCount() const;
    static QColor searchHighlightColor();

    // The page the operations act on.
    qint64 currentPageIndex = 0;

    // Menus (the caller owns them; they live until closed).
    QMenu *menuForEvent(QPoint viewportPoint, QWidget *parent);
    QMenu *makePageMenu(bool withIcons, QWidget *parent);
    // Enables and checks the menu's actions by their commands.
    void validateMenu(QMenu *menu) const;
    // Whether the action of that command is enabled now; `checked` set
    // when it has a check mark.
    bool validate(Command command, bool *checked = nullptr) const;
    // Whether the items of the command carry a check mark.
    static bool carriesCheckMark(Command command);

    // Page operations; `fromPageMenu` makes them act on currentPageIndex.
    void doPDFPageRotateLeft(bool fromPageMenu = false);
    void doPDFPageRotateRight(bool fromPageMenu = false);
    void doPDFPageRemove(bool fromPageMenu = false);
    void doPDFPageMoveUp(bool fromPageMenu = false);
    void doPDFPageMoveDown(bool fromPageMenu = false);
    // Asks for a PDF or image file (window-modal, not blocking) and appends it.
    void doPDFAppend();
    // The completion of doPDFAppend() with the chosen file.
    void appendFile(const QString &path);
    void doPDFRemove();
    int chosenPageIndex(bool fromPageMenu);

    // Set-field actions on the pane's current element; `rate` with doSetTax.
    void doSetAmount();
    void doSetTax(const std::optional<QVariant> &rate);
    void doSetDate();
    void doSetPaymentDate();
    void doSetIBAN();
    void doSetTitle();
    void doSetReference();
    void doSetIBANForContact();
    void doSetVatIdForContact();
    // Create actions from the selection text.
    void doCreateContact();
    void doCreateReference();
    void doCreateTitle();
    void doCreateTag();
    void doCreateNote();
    void doCreatePayment();

    // CommandTarget: the view's selectors, enabled and checked as
    // validate() says; from a main menu the page operations act on the page
    // nearest the centre of the visible area.
    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

    // Adds (true) or removes (false) a target of a window's menu commands;
    // installed once by the program (the library window's supplemental
    // targets). Without it the view registers nowhere.
    using WindowTargets = std::function<void(QWidget *window, QObject *target, bool add)>;
    static void setWindowTargets(WindowTargets targets);

    // The document shown by the pane, and whether it is locked.
    DocumentSchema *shownDocument() const;
    bool isLocked() const;

Q_SIGNALS:
    void pageChanged();
    void pointerEnteredOrExited();
    void layoutChanged();
    void documentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct SearchHit
    {
        int page;
        QList<QPolygonF> bounds;
    };

    void relayout();
    void renderVisiblePagesWhole();
    bool isUnrotated(int page) const;
    QSizeF shownPageSize(int page) const;
    double autoScale() const;
    QPoint contentOffset() const;
    void updateCurrentPageFromScroll();
    void setCurrentPage(int page);
    void storeDisplayPreferences();
    void editDone(const QString &reason);
    void reloadRendering();
    QAction *addAction(QMenu *menu, const QString &title, Command command, std::function<void()> run);
    void updateDocumentInDatabase(const QString &reason);

    void registerWithWindow(QWidget *window);

    QPointer<QWidget> m_registeredWindow;
    QPointer<MVPDFDetailViewController> m_viewController;
    std::weak_ptr<Library> m_library;
    std::shared_ptr<SmartPDFDocument> m_document;
    std::unique_ptr<QPdfDocument> m_pdf;
    std::unique_ptr<QBuffer> m_pdfBuffer;
    QByteArray m_pdfBytes;

    bool m_didInit = false;
    int m_displayMode = singlePage;
    bool m_autoScales = false;
    double m_scale = 1.0;
    int m_currentPage = 0;
    QList<QRectF> m_layout;    // per page, in content coordinates; empty rect when not shown
    QSizeF m_contentSize;
    PdfPageImages m_pageImages;
    QTimer m_wholePagesTimer; // renders the visible pages whole after a paint drew parts of them

    NotificationToken m_searchToken;
    std::function<QString()> m_searchSource;
    QList<SearchHit> m_searchHits;

    int m_selectionPage = -1;
    QPointF m_selectionStart;
    QList<QPolygonF> m_selectionBounds;
    QString m_selectionText;

    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace kelvara
