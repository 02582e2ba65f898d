#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>

namespace kelvara {

class MxViewControllerBase;

// The scroll view's document view: stacks its child views from the top,
// without gaps, in child order, each keeping its own height and taking the
// full width. It re-stacks whenever a child's size changes, so a panel that
// grows pushes the ones below it down.
class MxListedBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit MxListedBackgroundView(QWidget *parent = nullptr);
    // Places every child; the view's height becomes the bottom of the last
    // one (kept when there is none).
    void restack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    bool m_stacking = false;
};

// A column of view controllers' views in a vertical scroll area: each view
// takes the visible width and its own height, one below the other in list
// order. The owner hands every controller the represented object it shows
// (the stack's "binding"); the stack keeps the controllers alive until the
// next removal, when their represented object is cleared and their views
// deleted.
//
// Main thread only.
class MxListedView : public QScrollArea
{
    Q_OBJECT
public:
    explicit MxListedView(QWidget *parent = nullptr);
    ~MxListedView() override;

    const QList<MxViewControllerBase *> &viewControllers() const { return m_viewControllers; }
    // The owner whose represented object each added controller gets.
    void setViewController(MxViewControllerBase *owner);
    MxListedBackgroundView *documentView() const { return m_documentView; }

    // The four steps of a refresh, in this order.
    void removeAllViewControllers();
    void addViewControllers(const QList<MxViewControllerBase *> &controllers);
    void layoutViewControllers();
    // Scrolls to `point`, y clamped to the content's room (content height
    // minus the visible height, at least 0).
    void scrollTo(QPoint point);

    // The top-left point of the visible part of the content.
    QPoint visibleOrigin() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<MxViewControllerBase *> m_viewControllers;
    QPointer<MxViewControllerBase> m_owner;
    MxListedBackgroundView *m_documentView = nullptr;
};

} // namespace kelvara
