#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace kelvara {

// One segment of an AppDocTypeSegmentedControl: its identity (a raw value
// the owner maps to its own data), its title (a localisation key, shown as
// the tooltip), its icon (an application image name, tinted) and its colour.
struct CustomSegmentedControlSegment
{
    int id = 0;
    QString title;
    QString iconName;
    QColor color;

    friend bool operator==(const CustomSegmentedControlSegment &, const CustomSegmentedControlSegment &) = default;
};

// The kinds of record a document or contact can be, in their raw values.
enum class DoctypeSegment : int {
    debit = 0,    // an expense
    credit = 1,   // an income
    document = 2, // a plain, non-financial document
};

// The segment of a raw value; nothing for any other value.
std::optional<DoctypeSegment> doctypeSegmentFromRawValue(int rawValue);
// debit ("inout.debit", a down arrow, the expense red), credit
// ("inout.credit", an up arrow, the income green), document
// ("inout.document", a page, the "DocumentTypeColor" of the appearance).
CustomSegmentedControlSegment doctypeSegment(DoctypeSegment segment, bool isDark);
// All three, in their declared order, for the current appearance.
QList<CustomSegmentedControlSegment> doctypeSegments();

// A compact, icon-only segmented control, 28 pixels high, for choosing what
// kind of record a document or contact is (the inspector's expense /
// income / document switch, a contact's default kind, the settings'
// default document type).
//
// It never changes the selection itself: a press on a cell is reported
// with segmentSelected() when the button is released, wherever that is and
// also when the segment is already selected, and the control shows the
// selection its owner sets next.
//
// Keyboard: Tab reaches the control; Left and Right move a ring from cell
// to cell (it starts on the selected one), Space or Return reports the
// ringed cell's segment as a click would.
//
// Assistive technology sees a group named as the control (its accessible
// name, else "Document Kind") of one radio button per segment, named by its
// title, checked when selected, with a press action that reports it.
//
// Look: cells of equal width side by side on the control-background
// colour, with a divider between neighbours, inside a rounded outline
// (radius 6) in the separator colour. A cell's icon is white on the
// segment's colour when selected, else in the segment's colour. The cell's
// background, by precedence: pressed: the colour at 0.5 (selected) or
// 0.35 opacity; hovered: at 0.9 (selected) or 0.1; else the colour when
// selected, nothing when not.
//
// Main thread only.
class AppDocTypeSegmentedControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr double kCornerRadius = 6;
    static constexpr int kIconSize = 14;

    explicit AppDocTypeSegmentedControl(QWidget *parent = nullptr);

    const QList<CustomSegmentedControlSegment> &segments() const { return m_segments; }
    void setSegments(const QList<CustomSegmentedControlSegment> &segments);

    std::optional<int> selectedSegment() const { return m_selected; }
    void setSelectedSegment(std::optional<int> id);

    std::optional<int> hoveredSegment() const { return idAt(m_hoveredCell); }
    std::optional<int> pressedSegment() const { return idAt(m_pressedCell); }
    // The cell the keyboard is on (-1: none).
    int keyboardCell() const { return m_keyboardCell; }

    // What a click on the cell at `index` does: reports its segment.
    void chooseCell(int index);

    // The rectangle of the cell at `index`, its background and its icon
    // colour as painted now.
    QRect cellRect(int index) const;
    QColor cellBackground(int index) const;
    QColor iconColor(int index) const;
    // The x of each divider, between neighbouring cells.
    QList<int> dividerPositions() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void segmentSelected(int id);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int cellAt(QPoint position) const; // -1 outside every cell
    std::optional<int> idAt(int cell) const;
    bool isSelectedCell(int cell) const;
    void setHoveredCell(int cell);
    void setKeyboardCell(int cell);
    int selectedCell() const; // -1 when no segment is selected

    QList<CustomSegmentedControlSegment> m_segments;
    std::optional<int> m_selected;
    int m_hoveredCell = -1;
    int m_pressedCell = -1;
    int m_keyboardCell = -1;
};

} // namespace kelvara
