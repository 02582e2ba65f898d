#pragma once

#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace kelvara {

class DashboardWebView;
class MVDocumentArrayController;

// The dashboard beside the list. With a web dashboard (the program's) it
// shows that page, whose web view starts only when the pane is first shown;
// while visible in a library window it is one of the window's supplemental
// targets and answers "doSaveDashboardAsPDF:" and "doPrintDashboard:".
// Beside that button, "Net amounts" holds this device's choice between the
// page's gross (off) and net amounts, following the setting's saved changes.
// With either it offers "VAT Summary…" ("doTax:", also its tax button) for
// its documents, and is a supplemental target of its window for it.
// Without one it shows the summary of the active documents (the selection,
// else the whole list): how many, how many unconfirmed and unpaid, and the
// total amount per currency; so it does where the web engine cannot show the
// page, under a line that says why.
class DocumentDashboardPane : public MxViewController, public CommandTarget
{
    Q_OBJECT

public:
    // Totals are added up over at most this many documents; beyond it the
    // pane shows the count alone.
    static constexpr int kMaxSummed = 5000;

    using MxViewController::MxViewController;
    ~DocumentDashboardPane() override;

    void setArrayController(MVDocumentArrayController *controller);
    MVDocumentArrayController *arrayController() const;
    // Reads the active documents again.
    void refresh();
    QLabel *summaryLabel() const { return m_summary; }
    QPushButton *taxButton() const { return m_taxButton; }
    QCheckBox *amountsNetBox() const { return m_amountsNet; }
    // This device's choice of net amounts (DashboardAmounts::net); the
    // setter saves it and has the page ask for its sums again.
    bool dashboardAmountsNet() const;
    void setDashboardAmountsNet(bool net);
    // Shows the web dashboard `maker` makes in place of the summary, made
    // when the pane's view is first loaded (none where it makes nothing):
    // the web engine starts only for a dashboard that shows.
    using WebDashboardMaker = std::function<DashboardWebView *()>;
    void setWebDashboardMaker(WebDashboardMaker maker);
    DashboardWebView *webDashboard() const;
    // Leaves the window's targets and takes the web dashboard apart.
    void performCleanup();

    bool answersCommand(Command command) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    QWidget *loadView() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;

private:
    void leaveWindowTargets();
    // Follows the library's saved changes of the choice while visible.
    void followAmountsNet(bool follow);
    void showAmountsNet();

    QPointer<MVDocumentArrayController> m_arrayController;
    QPointer<QLabel> m_summary;
    QPointer<QLabel> m_webFailure;
    QPointer<QPushButton> m_taxButton;
    QPointer<QCheckBox> m_amountsNet;
    QMetaObject::Connection m_recordsConnection;
    // Shows `dashboard` (owned from now on) in `view`, the pane's view.
    void setWebDashboard(DashboardWebView *dashboard, QWidget *view);
    // The web engine cannot show the dashboard: the summary stands in for
    // it, under a line that says why.
    void dropWebDashboard(const QString &why);

    WebDashboardMaker m_webDashboardMaker;
    DashboardWebView *m_webDashboard = nullptr;
    // The dashboard's widget: the dashboard is gone with it.
    QPointer<QWidget> m_webDashboardWidget;
};

} // namespace kelvara
