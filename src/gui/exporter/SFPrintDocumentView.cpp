/*
 * Paints a print document's pages in one widget as large as the whole document, which a scroll
 * area moves about. setDocument() connects to the document and starts its rendering;
 * frameRefreshed then resizes the view and pageAdded repaints it. The document is held by a
 * QPointer, so a deleted one leaves an empty view.
 */
#include "gui/exporter/SFPrintDocumentView.h"

#include "core/exporter/print/PrintPainter.h"
#include "core/exporter/print/SFPrintDocument.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace kelvara {

SFPrintDocumentView::SFPrintDocumentView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void SFPrintDocumentView::setDocument(SFPrintDocument *document)
{
    // Without this the former document could still resize the view.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (!document) {
        resize(0, 0);
        update();
        return;
    }
    connect(document, &SFPrintDocument::frameRefreshed, this, &SFPrintDocumentView::refresh);
    connect(document, &SFPrintDocument::pageAdded, this, [this] { update(); });
    connect(document, &QObject::destroyed, this, [this] { update(); });
    // A document not yet laid out has no valid size; its margins alone give a starting size until
    // frameRefreshed arrives.
    if (document->viewSize().isValid())
        refresh(document->viewSize());
    else
        resize(static_cast<int>(document->documentMargins.left + document->documentMargins.right),
               static_cast<int>(document->documentMargins.top + document->documentMargins.bottom));
    // Started last, with the signals connected, so that pages made during the call are noticed.
    document->render();
    update();
}

void SFPrintDocumentView::addToScrollArea(QScrollArea &area)
{
    area.setWidget(this);
    area.setWidgetResizable(false);
    area.setAlignment(Qt::AlignCenter);
    QPalette palette = area.palette();
    palette.setColor(QPalette::Window, m_document ? m_document->backgroundColor : QColor(128, 128, 128));
    area.setPalette(palette);
    area.setBackgroundRole(QPalette::Window);
}

void SFPrintDocumentView::refresh(QSizeF size)
{
    // Rounded up so the last fraction of a page is not cut: 841.9 becomes 842.
    resize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    update();
}

void SFPrintDocumentView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void SFPrintDocumentView::paintEvent(QPaintEvent *event)
{
    m_pagesPainted = 0;
    if (!m_document || !m_document->hasPages())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF visible = event->rect();
    bool anyVisible = false;
    for (PrintPage *page : m_document->pages()) {
        const QRectF frame = page->frame();
        // With pages 4 and 5 in the area, 1 to 3 are skipped and 6 ends the loop.
        if (!frame.intersects(visible)) {
            if (anyVisible)
                break; // pages are stacked: none further down is visible
            continue;
        }
        anyVisible = true;
        // The shadow: black at half alpha, offset one point down.
        painter.fillRect(frame.translated(0, 1).adjusted(-1.5, -1.5, 1.5, 1.5), QColor(0, 0, 0, 40));
        painter.fillRect(frame.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), QColor(0, 0, 0, 90));
        painter.save();
        // Page content is drawn from the page's own top left corner and cut off at its edges.
        painter.translate(frame.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), frame.size()));
        paintPrintPage(painter, *page);
        painter.restore();
        ++m_pagesPainted;
    }
}

SFPrintDocument *SFPrintDocumentView::document() const
{
    return m_document;
}

} // namespace kelvara
