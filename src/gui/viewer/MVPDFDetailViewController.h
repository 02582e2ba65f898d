#pragma once

#include "gui/ui/MxViewController.h"
#include "gui/viewer/MVPDFDropTargetView.h"

#include <QColor>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMimeData;

namespace kelvara {

class DocumentFileLoader;
class DocumentSchema;
class MVInfoViewController;
class MVFoundElement;
class MVPDFController;
class NotificationToken;

// The detail pane of the document list: the document viewer
// (MVPDFController) beside the inspector (MVInfoViewController), with a drop target in place of
// the viewer while the shown document has no file.
//
// The represented object is the shown document as a DocumentSchema* (a
// record of the library's main context; setDocument() sets it). The pane
// hands it to the viewer and the inspector, redraws the found values on
// mx_shouldUpdatePDFView, and is the delegate of every found-value button:
// pointing at one posts mx_shouldUpdateValueHighlights for the inspector
// panels (and tints the pane's gross and date fields), a click writes the
// value into the document and saves it.
//
// Layout: the viewer on the left takes what the inspector leaves; the
// inspector keeps its own minimum width (its panels' 318 pixels), and the
// pane's minimum is both minimums side by side.
//
// Main thread only.
class MVPDFDetailViewController : public MxViewController
{
    Q_OBJECT

public:
    explicit MVPDFDetailViewController(QObject *parent = nullptr);
    ~MVPDFDetailViewController() override;

    // The viewer's width until the pane has its own: the viewer stretches
    // to what the inspector leaves once it is laid out.
    static constexpr int kViewerInitialWidth = 600;

    QString nibName() const { return QStringLiteral("detailvc"); }

    MVPDFController *pdfController() const { return m_pdfController; }
    MVInfoViewController *infoController() const { return m_infoController; }
    MVPDFDropTargetView *dropImage() const { return m_dropImage; }
    // The inspector's gross and date fields, when the inspector has them.
    QWidget *grossTextField() const;
    QWidget *dateTextField() const;

    // The shown document, or null.
    DocumentSchema *document() const;
    void setDocument(DocumentSchema *document);

    bool isPointerInsideOfPDFView = false;
    qint64 isPointerInsideOfButton = 0;
    const std::shared_ptr<MVFoundElement> &currentElement() const { return m_currentElement; }
    QColor defaultBackgroundColor() const;

    void triggerRender();
    // Where the page view reads the library window's search text.
    void setSearchStringSource(std::function<QString()> source);
    bool performDragOperation(const QMimeData *data);
    bool isAddMode() const;

    // Sent by the found-value buttons.
    void didMouseEnter(const std::shared_ptr<MVFoundElement> &element);
    void didMouseExit(const std::shared_ptr<MVFoundElement> &element);
    void didClick(const std::shared_ptr<MVFoundElement> &element);
    // A click that carries plain text (an IBAN).
    void didClickText(const QString &text);
    void postValueHighlightUpdateWithUserInfo(const QVariantMap &userInfo);

protected:
    QWidget *loadView() override;
    void setupViewVisible() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    void handleNumberMouseEnter();
    void handleNumberClick(const std::shared_ptr<MVFoundElement> &element, DocumentSchema &document);
    void handleTaxClick(const std::shared_ptr<MVFoundElement> &element, DocumentSchema &document);
    void didClickRest(const std::shared_ptr<MVFoundElement> &element, DocumentSchema &document);
    void updateFileShown();
    static void setFieldBackground(QWidget *field, const QColor &color);

    MVPDFController *m_pdfController = nullptr;
    MVInfoViewController *m_infoController = nullptr;
    QPointer<MVPDFDropTargetView> m_dropImage;
    QPointer<QWidget> m_stack;
    std::shared_ptr<MVFoundElement> m_currentElement;
    QColor m_defaultTextFieldBackgroundColor;
    std::unique_ptr<NotificationToken> m_renderObserver;
    std::unique_ptr<DocumentFileLoader> m_fileLoader; // follows the shown document's file reference
};

} // namespace kelvara
