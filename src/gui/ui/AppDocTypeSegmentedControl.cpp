#include "gui/ui/AppDocTypeSegmentedControl.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/AssetColors.h"
#include "gui/ui/ImageDrawing.h"
#include "gui/ui/MxSystemColors.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace kelvara {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

std::optional<DoctypeSegment> doctypeSegmentFromRawValue(int rawValue)
{
    switch (rawValue) {
    case static_cast<int>(DoctypeSegment::debit):
    case static_cast<int>(DoctypeSegment::credit):
    case static_cast<int>(DoctypeSegment::document):
        return static_cast<DoctypeSegment>(rawValue);
    }
    return std::nullopt;
}

CustomSegmentedControlSegment doctypeSegment(DoctypeSegment segment, bool isDark)
{
    const int id = static_cast<int>(segment);
    switch (segment) {
    case DoctypeSegment::debit:
        return {id, QStringLiteral("inout.debit"), QStringLiteral("arrowtriangle.down.fill"), kelvaraDebitColor()};
    case DoctypeSegment::credit:
        return {id, QStringLiteral("inout.credit"), QStringLiteral("arrowtriangle.up.fill"), kelvaraCreditColor()};
    case DoctypeSegment::document:
        return {id, QStringLiteral("inout.document"), QStringLiteral("document.fill"),
                assetColor(QStringLiteral("DocumentTypeColor"), isDark)};
    }
    Q_UNREACHABLE();
}

QList<CustomSegmentedControlSegment> doctypeSegments()
{
    const bool isDark = isDarkAppearance();
    return {doctypeSegment(DoctypeSegment::debit, isDark), doctypeSegment(DoctypeSegment::credit, isDark),
            doctypeSegment(DoctypeSegment::document, isDark)};
}

AppDocTypeSegmentedControl::AppDocTypeSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void AppDocTypeSegmentedControl::setSegments(const QList<CustomSegmentedControlSegment> &segments)
{
    m_segments = segments;
    m_hoveredCell = -1;
    m_pressedCell = -1;
    updateGeometry();
    update();
}

void AppDocTypeSegmentedControl::setSelectedSegment(std::optional<int> id)
{
    m_selected = id;
    update();
}

QRect AppDocTypeSegmentedControl::cellRect(int index) const
{
    const qsizetype count = m_segments.size();
    if (index < 0 || index >= count)
        return {};
    const int left = static_cast<int>(width() * index / count);
    const int right = static_cast<int>(width() * (index + 1) / count);
    return QRect(left, 0, right - left, height());
}

QColor AppDocTypeSegmentedControl::cellBackground(int index) const
{
    if (index < 0 || index >= m_segments.size())
        return {};
    const QColor color = m_segments[index].color;
    const bool selected = isSelectedCell(index);
    if (index == m_pressedCell)
        return withOpacity(color, selected ? 0.5 : 0.35);
    if (index == m_hoveredCell)
        return withOpacity(color, selected ? 0.9 : 0.1);
    return selected ? color : QColor(Qt::transparent);
}

QColor AppDocTypeSegmentedControl::iconColor(int index) const
{
    if (index < 0 || index >= m_segments.size())
        return {};
    return isSelectedCell(index) ? QColor(Qt::white) : m_segments[index].color;
}

QList<int> AppDocTypeSegmentedControl::dividerPositions() const
{
    QList<int> positions;
    for (int index = 1; index < m_segments.size(); ++index)
        positions.append(cellRect(index).left());
    return positions;
}

QSize AppDocTypeSegmentedControl::sizeHint() const
{
    return QSize(static_cast<int>(std::max<qsizetype>(1, m_segments.size())) * 44, kHeight);
}

bool AppDocTypeSegmentedControl::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int cell = cellAt(help->pos());
        if (cell < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), lc(m_segments[cell].title), this, cellRect(cell));
        return true;
    }
    return QWidget::event(event);
}

void AppDocTypeSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath outline;
    outline.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.setClipPath(outline);
    painter.fillRect(bounds, palette().color(QPalette::Base));

    const QColor separator = palette().color(QPalette::Mid);
    for (int index = 0; index < m_segments.size(); ++index) {
        const QRect cell = cellRect(index);
        painter.fillRect(cell, cellBackground(index));
        const CustomSegmentedControlSegment &segment = m_segments[index];
        const QImage icon =
            applicationImage(segment.iconName, QSize(kIconSize, kIconSize), devicePixelRatioF());
        const QImage tinted = imageWithColor(icon, iconColor(index), segment.iconName);
        const QRectF iconRect(cell.center().x() - kIconSize / 2.0 + 0.5, cell.center().y() - kIconSize / 2.0 + 0.5,
                              kIconSize, kIconSize);
        drawProportionalInRect(painter, tinted, iconRect);
    }
    for (int x : dividerPositions())
        painter.fillRect(QRectF(x, 0, 1, height()), separator);

    painter.setClipping(false);
    QPen stroke(separator, 0.5);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);
}

void AppDocTypeSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedCell = cellAt(event->position().toPoint());
    update();
}

void AppDocTypeSegmentedControl::mouseMoveEvent(QMouseEvent *event)
{
    setHoveredCell(cellAt(event->position().toPoint()));
}

void AppDocTypeSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressedCell < 0)
        return QWidget::mouseReleaseEvent(event);
    const std::optional<int> chosen = idAt(m_pressedCell);
    m_pressedCell = -1;
    update();
    if (chosen)
        Q_EMIT segmentSelected(*chosen);
}

void AppDocTypeSegmentedControl::leaveEvent(QEvent *event)
{
    setHoveredCell(-1);
    QWidget::leaveEvent(event);
}

int AppDocTypeSegmentedControl::cellAt(QPoint position) const
{
    for (int index = 0; index < m_segments.size(); ++index) {
        if (cellRect(index).contains(position))
            return index;
    }
    return -1;
}

std::optional<int> AppDocTypeSegmentedControl::idAt(int cell) const
{
    if (cell < 0 || cell >= m_segments.size())
        return std::nullopt;
    return m_segments[cell].id;
}

bool AppDocTypeSegmentedControl::isSelectedCell(int cell) const
{
    return m_selected && idAt(cell) == m_selected;
}

void AppDocTypeSegmentedControl::setHoveredCell(int cell)
{
    if (cell == m_hoveredCell)
        return;
    m_hoveredCell = cell;
    update();
}

} // namespace kelvara
