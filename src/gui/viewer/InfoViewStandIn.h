#pragma once

#include "gui/ui/MxViewController.h"

#include <QLineEdit>
#include <QPointer>

class QLineEdit;

namespace kelvara {

class DocumentSchema;

// Stands in for the inspector beside the viewer until the inspector lands:
// the shown document's title, date, gross and tax in read-only fields. The
// gross and date fields are the ones the detail pane tints while a found
// value is pointed at. Main thread only.
class InfoViewStandIn : public MxViewController
{
    Q_OBJECT

public:
    explicit InfoViewStandIn(QObject *parent = nullptr);

    QLineEdit *grossField() { return m_gross; }
    QLineEdit *dateField() { return m_date; }
    // Reads the shown document's values again.
    void refresh();

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override { refresh(); }
    void removeRepresentedObjectObservers() override { refresh(); }

private:
    QPointer<QLineEdit> m_title;
    QPointer<QLineEdit> m_date;
    QPointer<QLineEdit> m_gross;
    QPointer<QLineEdit> m_tax;
};

} // namespace kelvara
