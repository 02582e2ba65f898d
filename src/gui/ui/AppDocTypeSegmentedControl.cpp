/*
 * Draws a row of equal cells and turns clicks, keys and assistive presses into one signal. All
 * three end in chooseCell(), which emits segmentSelected() and leaves m_selected alone; the owner
 * answers with setSelectedSegment(), which repaints and announces the change. Hover, press and
 * keyboard ring are kept as cell indexes, the selection as a segment id, so a new segment list
 * treats them differently. Painting, hit testing and the accessible rectangles share cellRect()
 * and so agree. The accessible classes at the top read the control's state anew at each call.
 */
#include "gui/ui/AppDocTypeSegmentedControl.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/AssetColors.h"
#include "gui/ui/ImageDrawing.h"
#include "gui/ui/MxSystemColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace kelvara {

namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.8 with
// opacity 0.5 comes out at 0.4.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// One segment as assistive technology sees it: a radio button of the
// control's group, pressed through its action.
class DocTypeSegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    DocTypeSegmentAccessible(AppDocTypeSegmentedControl *control, int index) : m_control(control), m_index(index) {}

    // Turns false when the control is destroyed (the QPointer clears itself) or when setSegments()
    // leaves fewer segments than this index needs. Methods that read the segment check this first,
    // since a client may hold the interface longer than that.
    bool isValid() const override { return m_control && m_index < m_control->segments().size(); }
    // A segment is a painted cell with no QObject of its own, so the interface has to be
    // registered by hand in DocTypeControlAccessible::child().
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_control); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return {};
        return lc(m_control->segments().at(m_index).title);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect cell = m_control->cellRect(m_index);
        // cellRect() is in the control's coordinates while assistive technology expects screen
        // coordinates; moving the top left corner is enough, as the size stays the same.
        return QRect(m_control->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.checkable = true;
        state.checked = m_control->selectedSegment() == m_control->segments().at(m_index).id;
        state.focusable = true;
        // The widget focus belongs to the whole control, so a segment counts as focused when the
        // control has it and the keyboard ring is on this cell.
        state.focused = m_control->hasFocus() && m_control->keyboardCell() == m_index;
        state.disabled = !m_control->isEnabled();
        state.invisible = !m_control->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        // Takes the same way as a click, so the checked state changes when the owner sets the
        // selection, not here. A disabled control takes no mouse or key input, and this check
        // keeps the action in line with that.
        if (actionName == pressAction() && isValid() && m_control->isEnabled())
            m_control->chooseCell(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<AppDocTypeSegmentedControl> m_control;
    int m_index;
};

// The control as assistive technology sees it: a named group of its segments.
class DocTypeControlAccessible : public QAccessibleWidget
{
public:
    explicit DocTypeControlAccessible(AppDocTypeSegmentedControl *control)
        : QAccessibleWidget(control, QAccessible::Grouping)
    {
    }
    ~DocTypeControlAccessible() override
    {
        // The segment interfaces belong to no QObject whose end would remove them, so they are
        // deleted here by the ids they were registered under.
        for (const QAccessible::Id id : std::as_const(m_segments))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty())
            return lc(QStringLiteral("Document Kind"));
        return own;
    }
    int childCount() const override { return int(control()->segments().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Hands out the same interface for an index each time, so clients keep a stable identity
        // for it. An entry stays valid across setSegments(), because the segment looks up its data
        // by index; one past the new count is held back by the range check above until the list
        // grows again.
        const auto known = m_segments.constFind(index);
        if (known != m_segments.cend())
            return QAccessible::accessibleInterface(*known);
        auto *segment = new DocTypeSegmentAccessible(control(), index);
        m_segments.insert(index, QAccessible::registerAccessibleInterface(segment));
        return segment;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_segments.cbegin(); it != m_segments.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The framework passes screen coordinates, cellRect() works in local ones.
        const QPoint local = control()->mapFromGlobal(QPoint(x, y));
        for (int index = 0; index < childCount(); ++index) {
            if (control()->cellRect(index).contains(local))
                return child(index);
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // With no ring the keyboard cell is -1, which child() answers with null.
        return control()->hasFocus() ? child(control()->keyboardCell()) : nullptr;
    }

private:
    AppDocTypeSegmentedControl *control() const { return static_cast<AppDocTypeSegmentedControl *>(widget()); }

    // Registered with the accessibility framework on first request, by index.
    mutable QHash<int, QAccessible::Id> m_segments;
};

QAccessibleInterface *docTypeAccessibleFactory(const QString &className, QObject *object)
{
    auto *control = qobject_cast<AppDocTypeSegmentedControl *>(object);
    // Qt asks the factories once for each class name up the object's inheritance chain. Answering
    // just for this class's own name leaves the other names, such as QWidget, to other factories.
    if (!control || className != QLatin1String(AppDocTypeSegmentedControl::staticMetaObject.className()))
        return nullptr;
    return new DocTypeControlAccessible(control);
}

// Tells assistive technology that the cell at `index` changed its state.
void announceCell(AppDocTypeSegmentedControl *control, int index, QAccessible::State changes)
{
    // An index of -1 means no cell, so callers can pass the result of selectedCell() as it is.
    if (!QAccessible::isActive() || index < 0)
        return;
    QAccessibleStateChangeEvent event(control, changes);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

} // namespace

std::optional<DoctypeSegment> doctypeSegmentFromRawValue(int rawValue)
{
    // Checks the value before the cast, so a stored number that is no enumerator never becomes
    // one: 1 gives credit, 3 gives nothing.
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
    // The id is the raw value, so an id reported by segmentSelected() can be turned back with
    // doctypeSegmentFromRawValue().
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
    // Reached just by a value that is no enumerator, which is undefined behaviour; raw numbers
    // must pass through doctypeSegmentFromRawValue() first.
    Q_UNREACHABLE();
}

QList<CustomSegmentedControlSegment> doctypeSegments()
{
    // The appearance is read once per call and the colours are stored in the segments, so a list
    // kept across a change of appearance keeps its old document colour.
    const bool isDark = isDarkAppearance();
    return {doctypeSegment(DoctypeSegment::debit, isDark), doctypeSegment(DoctypeSegment::credit, isDark),
            doctypeSegment(DoctypeSegment::document, isDark)};
}

AppDocTypeSegmentedControl::AppDocTypeSegmentedControl(QWidget *parent) : QWidget(parent)
{
    // The static makes the factory install once per process, with the first control, however many
    // follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(docTypeAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFixedHeight(kHeight);
    // Without tracking, move events would come just while a button is held and cells would not
    // light up under a free pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void AppDocTypeSegmentedControl::setSegments(const QList<CustomSegmentedControlSegment> &segments)
{
    m_segments = segments;
    // Hover and press are indexes into the old list and would point at the wrong segment. Dropping
    // the press also means that a button still held down reports nothing on release. The selection
    // is an id and stays, following its segment to a new position.
    m_hoveredCell = -1;
    m_pressedCell = -1;
    if (m_keyboardCell >= m_segments.size())
        m_keyboardCell = -1;
    updateGeometry();
    update();
}

void AppDocTypeSegmentedControl::setSelectedSegment(std::optional<int> id)
{
    // Compares cells, not ids: going from one id without a segment to another changes no cell and
    // announces nothing.
    const int before = selectedCell();
    m_selected = id;
    const int after = selectedCell();
    update();
    if (before == after)
        return;
    // The flags name what changed, not the new value, so the same event serves the cell that lost
    // the check and the one that gained it. It is sent after m_selected is set, because a client
    // may read the state back at once.
    QAccessible::State checked;
    checked.checked = true;
    announceCell(this, before, checked);
    announceCell(this, after, checked);
}

void AppDocTypeSegmentedControl::chooseCell(int index)
{
    // An index outside the list, such as -1 for no ring, has no id and reports nothing.
    if (const std::optional<int> id = idAt(index))
        Q_EMIT segmentSelected(*id);
}

QRect AppDocTypeSegmentedControl::cellRect(int index) const
{
    const qsizetype count = m_segments.size();
    if (index < 0 || index >= count)
        return {};
    // Both edges come from the same formula, so each cell ends where the next begins and rounding
    // leaves no gap. At width 100 with three cells the edges are 0, 33, 66 and 100, giving widths
    // of 33, 33 and 34. An empty list returns above, before the division by count.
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
    // Pressed is tested before hovered because a cell being pressed normally has the pointer over
    // it too.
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
    // Starts at 1 because the first cell has no neighbour to its left: three cells at width 100
    // give 33 and 66.
    for (int index = 1; index < m_segments.size(); ++index)
        positions.append(cellRect(index).left());
    return positions;
}

QSize AppDocTypeSegmentedControl::sizeHint() const
{
    // Allows 44 pixels a cell, so three segments ask for 132 by 28; an empty control still asks
    // for the width of one.
    return QSize(static_cast<int>(std::max<qsizetype>(1, m_segments.size())) * 44, kHeight);
}

bool AppDocTypeSegmentedControl::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int cell = cellAt(help->pos());
        // Handled here because the tip differs by cell. Passing the cell's rectangle lets Qt hide
        // the tip when the pointer leaves that cell, and returning true keeps QWidget from showing
        // a tip of its own.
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
    // The cells are filled as plain rectangles; the clip keeps the outer ones from spilling over
    // the rounded corners.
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
    // Drawn after all cells, since each divider lies on the first column of the cell to its right
    // and that cell's fill would cover it.
    for (int x : dividerPositions())
        painter.fillRect(QRectF(x, 0, 1, height()), separator);

    painter.setClipping(false);
    QPen stroke(separator, 0.5);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen's width, which keeps the whole stroke inside the widget.
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);

    if (hasFocus() && m_keyboardCell >= 0 && m_keyboardCell < m_segments.size()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(cellRect(m_keyboardCell)).adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius - 1,
                                kCornerRadius - 1);
    }
}

void AppDocTypeSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedCell = cellAt(event->position().toPoint());
    // Moves the ring along with the click, so that the arrow keys go on from the cell last
    // pressed.
    if (m_pressedCell >= 0)
        setKeyboardCell(m_pressedCell);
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
    // The press is cleared before the signal goes out, so a slot that changes the segments or the
    // selection finds the control at rest. The release position is not looked at; the cell pressed
    // is what counts.
    const int chosen = m_pressedCell;
    m_pressedCell = -1;
    update();
    chooseCell(chosen);
}

void AppDocTypeSegmentedControl::leaveEvent(QEvent *event)
{
    // No move event arrives once the pointer is outside, so the last cell would otherwise stay
    // lit.
    setHoveredCell(-1);
    QWidget::leaveEvent(event);
}

void AppDocTypeSegmentedControl::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is let through because keypad keys carry it, Enter among them. Other
    // modifiers go to QWidget, which ignores the key so that a parent can use it.
    if ((event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier || m_segments.isEmpty())
        return QWidget::keyPressEvent(event);
    const int last = int(m_segments.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
        // The ring stops at both ends and does not wrap. From -1, Left gives max(0, -2) and Right
        // gives min(last, 0), so both start at cell 0.
        setKeyboardCell(std::max(0, m_keyboardCell - 1));
        break;
    case Qt::Key_Right:
        setKeyboardCell(std::min(last, m_keyboardCell + 1));
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        chooseCell(m_keyboardCell);
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void AppDocTypeSegmentedControl::focusInEvent(QFocusEvent *event)
{
    // The ring starts on the kind the record has; a click moves it on.
    const int selected = selectedCell();
    setKeyboardCell(selected >= 0 ? selected : (m_segments.isEmpty() ? -1 : 0));
    QWidget::focusInEvent(event);
    // Needed even though setKeyboardCell() repaints: when the ring is already on that cell it
    // returns early, yet the ring must now appear.
    update();
}

void AppDocTypeSegmentedControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void AppDocTypeSegmentedControl::setKeyboardCell(int cell)
{
    if (cell == m_keyboardCell)
        return;
    m_keyboardCell = cell;
    update();
    // Qt announces focus for the widget as a whole; this event names the child, so a screen reader
    // follows the ring from cell to cell.
    if (hasFocus() && cell >= 0 && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(cell);
        QAccessible::updateAccessibility(&focus);
    }
}

int AppDocTypeSegmentedControl::selectedCell() const
{
    for (int index = 0; index < m_segments.size(); ++index) {
        if (isSelectedCell(index))
            return index;
    }
    return -1;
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
    // The test of m_selected matters: with no selection, a cell out of range would compare nothing
    // with nothing and count as selected.
    return m_selected && idAt(cell) == m_selected;
}

void AppDocTypeSegmentedControl::setHoveredCell(int cell)
{
    // With tracking on, moves within one cell come in numbers; this spares a repaint for each.
    if (cell == m_hoveredCell)
        return;
    m_hoveredCell = cell;
    update();
}

} // namespace kelvara
