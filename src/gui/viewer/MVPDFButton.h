#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <memory>

namespace kelvara {

class MVFoundElement;
class MVPDFDetailViewController;

// A found value laid over a page: a borderless button tinted with its
// kind's colour (framed when its value is already the document's). It
// reports every pointer entry and exit and its clicks to the detail pane,
// with the element it carries, and shows the page view's context menu on a
// secondary click. Its look is fixed when it is made (MVPDFController::
// makeValueButton()).
//
// Main thread only.
class MVPDFButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MVPDFButton(QWidget *parent = nullptr);

    MVPDFDetailViewController *delegate() const;
    void setDelegate(MVPDFDetailViewController *delegate);
    const std::shared_ptr<MVFoundElement> &representedObject() const { return m_element; }
    void setRepresentedObject(std::shared_ptr<MVFoundElement> element) { m_element = std::move(element); }

    // No colour: no border.
    QColor retainedBorderColor() const { return m_borderColor; }
    QColor retainedBackgroundColor() const { return m_backgroundColor; }
    void setLook(const QColor &border, const QColor &background, double borderWidth);
    double borderWidth() const { return m_borderWidth; }

    // The page the value lies on and its box there (page space); the
    // controller places the button from them after scrolling and zooming.
    int page = 0;
    QRectF pageBox;

    void handleClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<MVPDFDetailViewController> m_delegate;
    std::shared_ptr<MVFoundElement> m_element;
    QColor m_borderColor;
    QColor m_backgroundColor;
    double m_borderWidth = 0;
};

} // namespace kelvara
