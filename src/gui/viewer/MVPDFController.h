#pragma once

#include "core/foundation/threading/MxDebouncer.h"
#include "gui/ui/MxViewController.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class AssetLoadingOverlayView;
class DocumentSchema;
class Library;
class MVFoundElement;
class MVPDFButton;
class MVPDFDetailViewController;
class MVPDFView;
class PageFeatureParser;
class PDFControlsOverlay;
class PDFControlsState;
class SmartPDFDocument;
class SmartPDFPage;
class DocumentFileLoader;

// The document viewer inside the detail pane: it shows the file of the
// represented document (a DocumentSchema*, see MVPDFDetailViewController)
// in its page view, covers the view while the file is fetched or failed,
// hosts the controls overlay, and lays the found-value buttons over the
// first pages.
//
// The file's bytes and loading state are read on the main thread when the
// document is set and again whenever the document announces a change of
// "asset" or "mxAssetLoadingState" (from whatever thread: the announcement
// is queued to the main thread, never waited for). Identical bytes rebuild
// nothing.
//
// Found values: every redraw request passes the 0.2 s debouncer; a render
// asks the feature parser for at most three pages (the visible ones in the
// page-by-page layouts) and lays each page's buttons when its answer comes,
// dropping answers of an older render.
//
// Main thread only.
class MVPDFController : public MxViewController
{
    Q_OBJECT

public:
    // Answers the feature script's dictionary for one page, or nothing, by
    // calling `answer` later on the main thread (or at once).
    using Answer = std::function<void(const std::optional<QVariantMap> &)>;
    using FeatureParser = std::function<void(const std::shared_ptr<SmartPDFPage> &page,
                                             const std::shared_ptr<Library> &library, Answer answer)>;

    explicit MVPDFController(QObject *parent = nullptr);
    ~MVPDFController() override;

    MVPDFView *pdfView();
    const std::shared_ptr<SmartPDFDocument> &pdfDoc() const { return m_pdfDoc; }
    MVPDFDetailViewController *delegate() const;
    void setDelegate(MVPDFDetailViewController *delegate);
    DocumentSchema *document() const;

    // The parser of new controllers (default: finds nothing) and of this one.
    static void setDefaultFeatureParser(FeatureParser parser);
    // The program's parser: the feature script (through `parser`, which the
    // returned function keeps), with the library's date order.
    static FeatureParser featureScriptParser(std::shared_ptr<PageFeatureParser> parser);
    void setFeatureParser(FeatureParser parser) { m_featureParser = std::move(parser); }

    const std::optional<QByteArray> &assetData() const { return m_assetData; }
    void setAssetData(const std::optional<QByteArray> &data);
    int assetLoadingState() const { return m_assetLoadingState; }
    void setAssetLoadingState(int state);
    AssetLoadingOverlayView *loadingOverlayView() const;
    void updateLoadingOverlay();
    void retryAssetLoading();

    PDFControlsState *pdfControlsState() const { return m_controlsState; }
    PDFControlsOverlay *pdfControlsHostingView() const;
    void updatePDFControlsVisibility();
    // The pointer moved over the view / left it.
    void pointerMoved();
    void pointerExited();

    MxDebouncer &debounceRender() { return m_debounceRender; }
    // Passes a redraw of the found-value buttons to the debouncer.
    void requestRender();
    void renderFoundValueOverlays();
    void removeAllOverlays();
    QList<MVPDFButton *> valueButtons() const;
    MVPDFButton *makeValueButton(const QColor &color, std::shared_ptr<MVFoundElement> element, const QString &toolTip,
                                 bool highlighted, const QRectF &frame);
    // How many documents were built from bytes (for tests).
    int documentBuildCount() const { return m_buildCount; }

protected:
    QWidget *loadView() override;
    void setupViewController() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readAsset();
    void placeButtons();
    void placeOverlays();
    void layPage(int page, const QVariantMap &answer, quint64 generation);

    QPointer<MVPDFView> m_pdfView;
    std::shared_ptr<SmartPDFDocument> m_pdfDoc;
    QPointer<MVPDFDetailViewController> m_delegate;
    QPointer<AssetLoadingOverlayView> m_loadingOverlay;
    PDFControlsState *m_controlsState = nullptr;
    QPointer<PDFControlsOverlay> m_controlsOverlay;
    MxDebouncer m_debounceRender{0.2};
    std::optional<QByteArray> m_assetData;
    int m_assetLoadingState = 0;
    FeatureParser m_featureParser;
    quint64 m_renderGeneration = 0;
    std::unique_ptr<DocumentFileLoader> m_fileLoader; // of the shown document
    int m_buildCount = 0;
};

} // namespace kelvara
