/*
 * Keeps a column of controllers' views stacked inside a scroll area and restacks them as their
 * heights change. Each added view becomes a child of the background view, which then hears its
 * resizes through an event filter. A refresh removes the old controllers, adds the new ones, lays
 * them out and scrolls last, because the scroll range comes from the height the layout computed.
 */
#include "gui/inspector/MxListedView.h"

#include "gui/ui/MxViewControllerBase.h"

#include <QChildEvent>
#include <QEvent>
#include <QScrollBar>

namespace kelvara {

MxListedBackgroundView::MxListedBackgroundView(QWidget *parent) : QWidget(parent) {}

void MxListedBackgroundView::restack()
{
    // Setting a child's geometry sends its resize back through eventFilter(), which would call
    // this again; the flag stops that recursion.
    if (m_stacking)
        return;
    m_stacking = true;
    int y = 0;
    bool any = false;
    for (QObject *child : children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (!view || view->isWindow())
            continue;
        // Views of height 100 and 50 get their tops at 0 and 100, and the column ends up 150 high.
        view->setGeometry(0, y, width(), view->height());
        y += view->height();
        any = true;
    }
    if (any && height() != y)
        resize(width(), y);
    m_stacking = false;
}

bool MxListedBackgroundView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter stays installed on a child that has moved to another parent, hence the parent
    // check.
    if (event->type() == QEvent::Resize && watched->parent() == this)
        restack();
    return QWidget::eventFilter(watched, event);
}

void MxListedBackgroundView::childEvent(QChildEvent *event)
{
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

MxListedView::MxListedView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    m_documentView = new MxListedBackgroundView;
    m_documentView->resize(viewport()->width(), 0);
}

MxListedView::~MxListedView()
{
    removeAllViewControllers();
    delete m_documentView;
}

void MxListedView::removeAllViewControllers()
{
    const QList<MxViewControllerBase *> controllers = std::exchange(m_viewControllers, {});
    for (MxViewControllerBase *controller : controllers) {
        controller->setRepresentedObject(QVariant());
        delete controller; // deletes its view with it
    }
    // setWidget() gave the scroll area ownership of the background view; taking it back keeps it
    // for the next fill and leaves its deletion to the destructor.
    if (widget() == m_documentView)
        takeWidget();
    for (QWidget *leftover : m_documentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete leftover;
    m_documentView->resize(viewport()->width(), m_documentView->height());
}

void MxListedView::addViewControllers(const QList<MxViewControllerBase *> &controllers)
{
    for (MxViewControllerBase *controller : controllers) {
        m_viewControllers.append(controller);
        QWidget *view = controller->view();
        // Set before the view joins the column, so height changes made while it takes on the
        // document cause no restacking yet.
        if (m_owner)
            controller->setRepresentedObject(m_owner->representedObject());
        view->resize(viewport()->width(), view->height());
        view->setParent(m_documentView);
        view->show();
    }
}

void MxListedView::layoutViewControllers()
{
    m_documentView->resize(viewport()->width(), m_documentView->height());
    m_documentView->restack();
    if (widget() != m_documentView)
        setWidget(m_documentView);
}

void MxListedView::scrollTo(QPoint point)
{
    // Content 900 high in a viewport of 600 leaves room for 300, so a y of 450 scrolls to 300.
    const int room = std::max(0, m_documentView->height() - viewport()->height());
    verticalScrollBar()->setRange(0, room);
    verticalScrollBar()->setValue(std::clamp(point.y(), 0, room));
    horizontalScrollBar()->setValue(point.x());
}

QPoint MxListedView::visibleOrigin() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void MxListedView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The widget is not resizable by the scroll area, so its width has to follow the viewport
    // here.
    m_documentView->resize(viewport()->width(), m_documentView->height());
    m_documentView->restack();
}

void MxListedView::setViewController(MxViewControllerBase *owner)
{
    m_owner = owner;
}

} // namespace kelvara
