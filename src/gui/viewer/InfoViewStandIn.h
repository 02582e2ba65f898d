#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "gui/ui/MxViewController.h"

#include <QLineEdit>
#include <QPointer>

class QLineEdit;

namespace kelvara {

class DocumentSchema;

// Stands in for the inspector beside the viewer until the inspector lands:
// the shown document's title, date, gross and tax in read-only fields. Like
// the inspector's panels, each field takes the colour of
// mx_shouldUpdateValueHighlights when the notification names it ("ident",
// "date", "gross", "tax") and the default colour otherwise; the gross and
// date fields are also the ones the detail pane tints itself. Main thread
// only.
class InfoViewStandIn : public MxViewController
{
    Q_OBJECT

public:
    explicit InfoViewStandIn(QObject *parent = nullptr);
    ~InfoViewStandIn() override;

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
    NotificationToken m_highlightToken;
};

} // namespace kelvara
