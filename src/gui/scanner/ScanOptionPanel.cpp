/*
 * Builds a form of editors from a list of scanner options and reports each edit as an option name
 * and a text. setOptions() compares the new list with the one held: when only values differ the
 * widgets stay and showValues() fills them, otherwise rebuild() makes the rows again through
 * makeEditor() and then fills them. Editors are kept by option name, which is how a value finds
 * its widget. Values are written with the editor's signals blocked, so showing a value is not
 * reported as an edit.
 */
#include "gui/scanner/ScanOptionPanel.h"

#include "core/foundation/text/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace kelvara {

namespace {

// The leading space is part of the suffix because callers append it straight to the number: 300 in
// dpi reads "300 dpi". A unit of none adds nothing.
QString unitSuffix(ScanOption::Unit unit)
{
    switch (unit) {
    case ScanOption::Unit::none:
        return {};
    case ScanOption::Unit::pixel:
        return QStringLiteral(" px");
    case ScanOption::Unit::bit:
        return QStringLiteral(" bit");
    case ScanOption::Unit::mm:
        return QStringLiteral(" mm");
    case ScanOption::Unit::dpi:
        return QStringLiteral(" dpi");
    case ScanOption::Unit::percent:
        return QStringLiteral(" %");
    case ScanOption::Unit::microsecond:
        return QStringLiteral(" µs");
    }
    return {};
}

bool isNumber(const ScanOption &option)
{
    return option.type == ScanOption::Type::integer || option.type == ScanOption::Type::fixed;
}

// A menu stores this text as item data and showValues() searches for it, so both must be formed
// here to match. Integers are rounded, 299.6 giving "300"; other numbers keep up to ten
// significant digits.
QString numberText(const ScanOption &option, double value)
{
    return option.type == ScanOption::Type::integer ? QString::number(qRound(value)) : QString::number(value, 'g', 10);
}

// Whether the panel shows the option at all.
bool isShown(const ScanOption &option)
{
    // A group passes whatever its active flag, name or value count, since it becomes a heading and
    // holds no value.
    if (option.type == ScanOption::Type::group)
        return true;
    // The name is the key in m_editors and in optionEdited(), so an option without one could not
    // be addressed; an editor holds a single value.
    return option.active && !option.name.isEmpty() && option.valueCount == 1;
}

// The option without its value: what decides the rows.
ScanOption shape(ScanOption option)
{
    // The option was passed by value, so only the copy loses its value. Any other difference the
    // comparison sees, such as a new range, leads to a rebuild.
    option.value = QVariant();
    return option;
}

} // namespace

ScanOptionPanel::ScanOptionPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_showAdvanced = new QCheckBox(lc(QStringLiteral("scanner.legacy.showAdvanced")), this);
    m_showAdvanced->setObjectName(QStringLiteral("showAdvanced"));
    // Toggling only shows or hides rows that already exist, so the editors keep their contents.
    connect(m_showAdvanced, &QCheckBox::toggled, this, [this] { applyAdvancedVisibility(); });
    layout->addWidget(m_showAdvanced);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    m_rows = new QWidget(scroll);
    m_form = new QFormLayout(m_rows);
    scroll->setWidget(m_rows);
}

void ScanOptionPanel::setOptions(const QList<ScanOption> &options)
{
    // Sizes are compared first so that the index is valid in both lists; the loop stops at the
    // first difference.
    bool sameShape = options.size() == m_options.size();
    for (qsizetype i = 0; sameShape && i < options.size(); ++i)
        sameShape = shape(options[i]) == shape(m_options[i]);
    // Stored before the branch because showValues() and rebuild() both read m_options.
    m_options = options;
    if (sameShape)
        showValues();
    else
        rebuild();
}

void ScanOptionPanel::rebuild()
{
    // removeRow() deletes the label and editor of the row, so the pointers in m_editors and
    // m_advancedRows must be dropped before they are used again.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    m_editors.clear();
    m_advancedRows.clear();
    for (const ScanOption &option : m_options) {
        if (!isShown(option))
            continue;
        if (option.type == ScanOption::Type::group) {
            auto *heading = new QLabel(option.title, m_rows);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            // A heading goes into neither m_editors nor m_advancedRows: it has no value to fill
            // and stays visible when the advanced rows below it are hidden.
            m_form->addRow(heading);
            heading->show();
            continue;
        }
        QWidget *editor = makeEditor(option);
        editor->setObjectName(QStringLiteral("option-") + option.name);
        editor->setToolTip(option.description);
        editor->setEnabled(option.settable);
        m_editors.insert(option.name, editor);
        // A push button carries the title itself, so its label stays empty.
        auto *label = new QLabel(option.type == ScanOption::Type::button ? QString() : option.title, m_rows);
        label->setBuddy(editor);
        m_form->addRow(label, editor);
        // Shown now, not at the layout's next turn, so that the rows are
        // measured at once.
        if (option.advanced) {
            // Collected here and shown or hidden together by applyAdvancedVisibility() at the end.
            m_advancedRows << label << editor;
        } else {
            label->show();
            editor->show();
        }
    }
    showValues();
    applyAdvancedVisibility();
}

// Chooses the editor by type and, for texts and numbers, by constraint first. The handlers capture
// a copy of the name because the option is an element of m_options, which the next setOptions()
// replaces.
QWidget *ScanOptionPanel::makeEditor(const ScanOption &option)
{
    const QString name = option.name;
    switch (option.type) {
    case ScanOption::Type::boolean: {
        auto *box = new QCheckBox(m_rows);
        connect(box, &QCheckBox::toggled, this,
                [this, name](bool on) { Q_EMIT optionEdited(name, on ? QStringLiteral("yes") : QStringLiteral("no")); });
        return box;
    }
    case ScanOption::Type::button: {
        auto *button = new QPushButton(option.title, m_rows);
        connect(button, &QPushButton::clicked, this, [this, name] { Q_EMIT optionEdited(name, QStringLiteral("press")); });
        return button;
    }
    case ScanOption::Type::group:
        break;
    case ScanOption::Type::text:
    case ScanOption::Type::integer:
    case ScanOption::Type::fixed:
        // A list of allowed values outranks the type: an integer with a word list becomes a menu,
        // not a spin box.
        if (option.constraint == ScanOption::Constraint::stringList || option.constraint == ScanOption::Constraint::wordList) {
            auto *menu = new QComboBox(m_rows);
            // A long choice (a driver's status names) must not widen the column.
            menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            menu->setMinimumContentsLength(14);
            if (option.constraint == ScanOption::Constraint::stringList) {
                for (const QString &choice : option.strings)
                    menu->addItem(choice, choice);
            } else {
                // The unit is only in the visible text; the data is the bare number, so choosing
                // "300 dpi" reports "300".
                for (double word : option.words)
                    menu->addItem(numberText(option, word) + unitSuffix(option.unit), numberText(option, word));
            }
            // activated comes only from a choice by the user, not from setCurrentIndex() in
            // showValues().
            connect(menu, &QComboBox::activated, this,
                    [this, name, menu](int index) { Q_EMIT optionEdited(name, menu->itemData(index).toString()); });
            return menu;
        }
        if (option.type == ScanOption::Type::text) {
            auto *field = new QLineEdit(m_rows);
            connect(field, &QLineEdit::editingFinished, this, [this, name, field] {
                // Leaving the field finishes editing even when nothing was typed. The modified
                // flag, cleared after each report, keeps that from being sent, and Return followed
                // by leaving the field reports once.
                if (field->isModified())
                    Q_EMIT optionEdited(name, field->text());
                field->setModified(false);
            });
            return field;
        }
        const bool ranged = option.constraint == ScanOption::Constraint::range;
        if (option.type == ScanOption::Type::integer) {
            auto *spin = new QSpinBox(m_rows);
            // Without a range constraint the whole int range is open; with one, the limits lose
            // any fraction.
            spin->setRange(ranged ? int(option.minimum) : std::numeric_limits<int>::min(),
                           ranged ? int(option.maximum) : std::numeric_limits<int>::max());
            // A step below 1 would become 0 as an int, so the spin box then keeps its default step
            // of 1.
            if (ranged && option.step >= 1)
                spin->setSingleStep(int(option.step));
            spin->setSuffix(unitSuffix(option.unit));
            // Without keyboard tracking, typing 300 reports 300 once, not 3, 30 and 300.
            spin->setKeyboardTracking(false);
            connect(spin, &QSpinBox::valueChanged, this, [this, name](int value) { Q_EMIT optionEdited(name, QString::number(value)); });
            return spin;
        }
        auto *spin = new QDoubleSpinBox(m_rows);
        spin->setDecimals(2);
        spin->setRange(ranged ? option.minimum : -32768.0, ranged ? option.maximum : 32767.0);
        if (ranged && option.step > 0)
            spin->setSingleStep(option.step);
        spin->setSuffix(unitSuffix(option.unit));
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this,
                [this, name](double value) { Q_EMIT optionEdited(name, QString::number(value, 'g', 10)); });
        return spin;
    }
    // An empty widget for a type without an editor, because rebuild() uses the result without a
    // null check.
    return new QWidget(m_rows);
}

void ScanOptionPanel::showValues()
{
    for (const ScanOption &option : m_options) {
        QWidget *editor = m_editors.value(option.name);
        // Options that are not shown and groups have no editor; an invalid value leaves the editor
        // as it is.
        if (!editor || !option.value.isValid())
            continue;
        // Without this, setting a box or spin box would emit its change signal and send the
        // driver's own value back as an edit.
        const QSignalBlocker blocker(editor);
        if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            box->setChecked(option.value.toBool());
        } else if (auto *menu = qobject_cast<QComboBox *>(editor)) {
            const QString value = isNumber(option) ? numberText(option, option.value.toDouble()) : option.value.toString();
            // findData() gives -1 for a value not among the choices, which leaves the menu without
            // a current item. A push button matches none of these casts and is left alone.
            menu->setCurrentIndex(menu->findData(value));
        } else if (auto *field = qobject_cast<QLineEdit *>(editor)) {
            // A field being typed in keeps its text when fresh options arrive.
            if (!field->hasFocus())
                field->setText(option.value.toString());
        } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->setValue(qRound(option.value.toDouble()));
        } else if (auto *real = qobject_cast<QDoubleSpinBox *>(editor)) {
            real->setValue(option.value.toDouble());
        }
    }
}

void ScanOptionPanel::applyAdvancedVisibility()
{
    for (QWidget *widget : m_advancedRows)
        widget->setVisible(m_showAdvanced->isChecked());
}

} // namespace kelvara
