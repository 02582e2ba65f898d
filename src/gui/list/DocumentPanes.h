#pragma once

#include "gui/ui/MxViewController.h"

#include <QLabel>
#include <QPointer>

namespace kelvara {

class MVDocumentArrayController;

// The detail pane of one document until the document viewer takes its
// place: the document's title and the first page of its current file. Its
// represented object is the document's uid (a QString); none clears it.
class DocumentDetailPane : public MxViewController
{
    Q_OBJECT

public:
    using MxViewController::MxViewController;

    QLabel *titleLabel() const { return m_title; }
    int pageCount() const { return m_pageCount; }

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override { showDocument(); }
    void removeRepresentedObjectObservers() override;

private:
    void showDocument();

    QPointer<QLabel> m_title;
    QPointer<QLabel> m_page;
    int m_pageCount = 0;
};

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
