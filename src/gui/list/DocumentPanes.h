#pragma once

#include "gui/ui/MxViewController.h"

#include <QLabel>
#include <QPointer>

namespace kelvara {

class MVDocumentArrayController;

// The summary of the active documents (the selection, else the whole list)
// until the web dashboard takes its place: how many, how many unconfirmed
// and unpaid, and the total amount per currency.
class DocumentDashboardPane : public MxViewController
{
    Q_OBJECT

public:
    // Totals are added up over at most this many documents; beyond it the
    // pane shows the count alone.
    static constexpr int kMaxSummed = 5000;

    using MxViewController::MxViewController;

    void setArrayController(MVDocumentArrayController *controller);
    MVDocumentArrayController *arrayController() const { return m_arrayController; }
    // Reads the active documents again.
    void refresh();
    QLabel *summaryLabel() const { return m_summary; }
    void performCleanup();

protected:
    QWidget *loadView() override;

private:
    QPointer<MVDocumentArrayController> m_arrayController;
    QPointer<QLabel> m_summary;
};

} // namespace kelvara
