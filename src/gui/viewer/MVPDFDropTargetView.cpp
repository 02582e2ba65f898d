/*
 * Paints the invitation to drop a missing file, or a padlock, and turns drag events into an accept
 * or refuse decision. The four event handlers only translate between Qt events and dragEntered,
 * dragUpdated, dragExited and performDrop, which hold the logic. The shown document is reached
 * through the delegate each time it is needed, so nothing about it is kept except the lock state
 * used for painting. A drop that passes the checks goes to PasteboardHelper with the document's
 * uid.
 */
#include "gui/viewer/MVPDFDropTargetView.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/library/LibraryModules.h"
#include "core/library/MVImportSession.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "gui/viewer/MVPDFDetailViewController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>

namespace kelvara {


MVPDFDropTargetView::MVPDFDropTargetView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setMinimumSize(200, 200);
}

MVPDFDropTargetView::~MVPDFDropTargetView() { log.debug(QStringLiteral("#deinit MVPDFDropTargetView")); }

// The lock state comes from the delegate's document, so a new delegate makes the painted state
// stale and it is refreshed at once.
void MVPDFDropTargetView::setDelegate(MVPDFDetailViewController *delegate)
{
    m_delegate = delegate;
    updateContent();
}

// Asks the document afresh on each call. Without a delegate or a document the answer is false;
// performDrop refuses those cases on its own.
bool MVPDFDropTargetView::isLocked() const
{
    const DocumentSchema *document = m_delegate ? m_delegate->document() : nullptr;
    return document && mxIsLocked(*document);
}

// Copies the lock state into m_isLocked, which paintEvent and showsLock() read. Call it whenever
// the document or its lock changes, or the old picture stays; the drag steps don't depend on this
// copy.
void MVPDFDropTargetView::updateContent()
{
    m_isLocked = isLocked();
    update();
}

bool MVPDFDropTargetView::containsSupportedType(const QMimeData *mime)
{
    return PasteboardHelper::containsSupportedType(mime);
}

Qt::DropAction MVPDFDropTargetView::dragEntered(const QMimeData *mime)
{
    if (isLocked()) {
        // The flag keeps the beep and the log line to one per drag; dragExited clears it for the
        // next one.
        if (!m_didShowLockedFeedback) {
            m_didShowLockedFeedback = true;
            QApplication::beep();
            log.info(QStringLiteral("Drop rejected: document is locked for revision safety"));
        }
        setCursor(Qt::ForbiddenCursor);
        return Qt::IgnoreAction;
    }
    // Unlocked: the cursor is changed before the data is looked at, so an unsupported type still
    // gets the copy cursor but is answered with IgnoreAction.
    m_didShowLockedFeedback = false;
    setCursor(Qt::DragCopyCursor);
    return containsSupportedType(mime) ? Qt::LinkAction : Qt::IgnoreAction;
}

// Runs on each move, so the locked branch answers quietly without going through dragEntered. The
// unlocked branch decides anew, which lets a drag be accepted when the document is unlocked
// halfway.
Qt::DropAction MVPDFDropTargetView::dragUpdated(const QMimeData *mime)
{
    if (isLocked()) {
        setCursor(Qt::ForbiddenCursor);
        return Qt::IgnoreAction;
    }
    return dragEntered(mime);
}

void MVPDFDropTargetView::dragExited()
{
    m_didShowLockedFeedback = false;
    unsetCursor();
}

// Also called by the detail controller's performDragOperation, without any drag step before it. It
// therefore checks document, lock, uid and data itself, and returns false when one of them rules
// the drop out.
bool MVPDFDropTargetView::performDrop(const QMimeData *mime)
{
    DocumentSchema *document = m_delegate ? m_delegate->document() : nullptr;
    if (!document || mxIsLocked(*document))
        return false;
    const std::optional<QString> uid = document->uid();
    const std::shared_ptr<Library> library = m_delegate->library();
    if (!uid || !mime)
        return false;
    // A file becomes the document's file; data dropped here becomes a new
    // document (the reader decides).
    return PasteboardHelper::shared().read(*mime, library, uid, true, QStringLiteral("drag"));
}

void MVPDFDropTargetView::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = dragEntered(event->mimeData());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set before accept(), so the source is told Link rather than the action it
    // proposed itself.
    event->setDropAction(action);
    event->accept();
}

void MVPDFDropTargetView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = dragUpdated(event->mimeData());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void MVPDFDropTargetView::dragLeaveEvent(QDragLeaveEvent *event)
{
    dragExited();
    event->accept();
}

void MVPDFDropTargetView::dropEvent(QDropEvent *event)
{
    // A drop isn't followed by a leave event, so the cursor set during the drag is put back here.
    unsetCursor();
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
        return;
    }
    event->ignore();
}

void MVPDFDropTargetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QColor grey = QColor::fromRgbF(0.498f, 0.498f, 0.498f);
    const QPointF centre = QRectF(rect()).center();
    painter.setOpacity(0.5);
    if (m_isLocked) {
        // A padlock, 80 points high.
        painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 8));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle
        // that forms the shackle.
        painter.drawArc(QRectF(centre.x() - 20, centre.y() - 40, 40, 44), 0, 180 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::PlaceholderText));
        painter.drawRoundedRect(QRectF(centre.x() - 30, centre.y() - 12, 60, 48), 6, 6);
        return;
    }
    // A page with a downward arrow, 100 points high.
    const QRectF page(centre.x() - 38, centre.y() - 90, 76, 100);
    painter.setPen(QPen(grey, 4, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(page, 8, 8);
    painter.setPen(QPen(grey, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft and the head are placed from the page's edges: with the centre at y = 0 the page
    // spans -90 to 10, the shaft runs from -68 to -14, and the head's wings start at -30.
    painter.drawLine(QPointF(centre.x(), page.top() + 22), QPointF(centre.x(), page.bottom() - 24));
    painter.drawPolyline(QPolygonF{QPointF(centre.x() - 16, page.bottom() - 40), QPointF(centre.x(), page.bottom() - 24),
                                   QPointF(centre.x() + 16, page.bottom() - 40)});
    // The text is drawn at full strength; the half opacity set above is for the picture.
    painter.setOpacity(1.0);
    QFont font = painter.font();
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(grey);
    // Wrapped, so a narrow viewer shows the whole sentence.
    painter.drawText(QRectF(8, page.bottom() + 20, std::max(0, width() - 16), 90),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     Localization::shared().lc(QStringLiteral("Drop missing document here")));
}

MVPDFDetailViewController *MVPDFDropTargetView::delegate() const
{
    return m_delegate;
}

} // namespace kelvara
