#pragma once

#include "core/scanner/ScanOption.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QCheckBox;
class QFormLayout;

namespace kelvara {

// The older scanner dialog's settings: every option the scanner's driver
// offers, each by its kind and allowed values: a switch as a check box, a
// number in a range as a spin box (with its unit), a choice of numbers or
// texts as a menu, free text as a text field, an action as a button, and a
// group as a heading. Inactive options and options holding lists are not
// shown; advanced ones only while "Show advanced options" is on; options
// the driver does not let be set are shown disabled.
//
// An edit is reported by optionEdited() (a choice or a field when it is
// left, a box when it is ticked) and shown as the driver then reports it:
// setOptions() again with the options read afresh.
//
// Main thread only.
class ScanOptionPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ScanOptionPanel(QWidget *parent = nullptr);

    // Shows `options`: the values in place when only they changed, else
    // the rows made again.
    void setOptions(const QList<ScanOption> &options);
    const QList<ScanOption> &options() const { return m_options; }

    // The editor of an option, named "option-<name>"; none when not shown.
    QWidget *editor(const QString &name) const { return m_editors.value(name); }

Q_SIGNALS:
    // The value as ScanBackend::setOption() takes it.
    void optionEdited(const QString &name, const QString &value);

private:
    void rebuild();
    void showValues();
    void applyAdvancedVisibility();
    QWidget *makeEditor(const ScanOption &option);

    QList<ScanOption> m_options;
    QCheckBox *m_showAdvanced = nullptr;
    QWidget *m_rows = nullptr;
    QFormLayout *m_form = nullptr;
    QHash<QString, QWidget *> m_editors;
    QList<QWidget *> m_advancedRows; // labels and editors of advanced options
};

} // namespace kelvara
