#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/threading/MxDebouncer.h"
#include "core/webbridge/BridgeRecords.h"
#include "gui/ui/WebViews.h"
#include "gui/web/VueBaseViewController.h"

#include <functional>

namespace kelvara {

// The dashboard: the web application at its "#/dashboard" route, told which
// documents to summarise ("dashboardSelectionChanged": the list's active
// documents, the previous journal period's, and the node's title when the
// whole list is selected). Selection changes of the list
// (mx_didUpdateDocumentsSelection) and each appearance send it, coalesced:
// one event 0.1 s after the last request; hiding the dashboard drops a
// pending one. It saves itself as PDF and prints on A4 portrait with 36 pt
// margins.
//
// Main thread only.
class MVDashboardVueWeb : public VueBaseViewController, public DashboardWebView
{
    Q_OBJECT

public:
    explicit MVDashboardVueWeb(QWidget *parent = nullptr);
    ~MVDashboardVueWeb() override;

    QUrl startURL() const override;
    QWidget *widget() override { return this; }

    // The document list the dashboard summarises (none: an empty list).
    void setListSource(ListSource source) { m_listSource = std::move(source); }
    void setSelectionScheduler(MxDebouncer::Scheduler scheduler) { m_debounceSelections.setScheduler(std::move(scheduler)); }
    // Asks for a "dashboardSelectionChanged" after the debounce interval.
    void requestSelection() override;
    // What the event carries now.
    BridgeEmitDashboardSelectionChangedInfo selection() const;
    void emitSelectedObjects();

    // The page as PDF (scrolled to its top first); empty data when it could
    // not be made.
    void makePDF(std::function<void(const QByteArray &pdf)> done);
    // "Save Dashboard as PDF": the PDF saved where the user says
    // ("Dashboard.pdf" proposed).
    void saveDashboardAsPDF() override;
    // Prints the page through the print dialog.
    void printDashboard() override;

    void performCleanup() override;
    void setFailureHandler(FailureHandler handler) override;

protected:
    void setupWebView() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;

private:
    ListSource m_listSource;
    FailureHandler m_failureHandler;
    MxDebouncer m_debounceSelections{0.1}; // seconds
    MxNotificationObserver m_selectionObserver{QStringLiteral("vue-dashboard")};
};

} // namespace kelvara
