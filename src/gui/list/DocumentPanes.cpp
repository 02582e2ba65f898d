/*
 * Runs a pane that shows either a web page or a text summary of the list's documents. Most changes
 * end in refresh, which has the page ask for its selection again or, without a page, counts and
 * sums the documents of the array controller itself. The widgets exist only once the view is
 * loaded, so methods that can run earlier test their pointers. While visible, the pane is a
 * command target of its window and follows changed records; hiding it ends both. If the web engine
 * fails, the page is removed and the summary takes its place.
 */
#include "gui/list/DocumentPanes.h"

#include "core/documents/DashboardAmounts.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ValueTexts.h"
#include "core/models/DocumentListModel.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/VatSummaryFlow.h"
#include "gui/ui/TextStyles.h"
#include "gui/ui/WebViews.h"
#include "gui/window/MVKelvaraWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

// The widget may already be gone with the view; the guarded pointer is then null and the delete
// does nothing.
DocumentDashboardPane::~DocumentDashboardPane()
{
    delete m_webDashboardWidget.data();
}

QWidget *DocumentDashboardPane::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("documentDashboard"));
    auto *layout = new QVBoxLayout(view);
    // The hand-off is always offered: no application has to be there for it.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 0);
    bar->addStretch(1);
    m_amountsNet = new QCheckBox(QStringLiteral("Net amounts"), view);
    m_amountsNet->setObjectName(QStringLiteral("dashboardAmountsNet"));
    m_amountsNet->setToolTip(QStringLiteral("Show the dashboard's amounts without tax on this computer"));
    m_amountsNet->setVisible(false);
    connect(m_amountsNet, &QCheckBox::toggled, this, [this](bool net) { setDashboardAmountsNet(net); });
    bar->addWidget(m_amountsNet);
    m_taxButton = new QPushButton(localize(QString::fromUtf8(commandInfo(Command::Tax).title)), view);
    m_taxButton->setObjectName(QStringLiteral("taxButton"));
    connect(m_taxButton, &QPushButton::clicked, this, [this] { performCommand(Command::Tax, {}); });
    bar->addWidget(m_taxButton);
    layout->addLayout(bar);
    m_webFailure = makeLabel(QString(), TextStyle::body, true, view);
    m_webFailure->setObjectName(QStringLiteral("dashboardWebFailure"));
    m_webFailure->setAlignment(Qt::AlignCenter);
    m_webFailure->setWordWrap(true);
    m_webFailure->setContentsMargins(16, 16, 16, 0);
    m_webFailure->hide();
    layout->addWidget(m_webFailure);
    m_summary = makeLabel(QString(), TextStyle::body, false, view);
    m_summary->setObjectName(QStringLiteral("dashboardSummary"));
    m_summary->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_summary, 1, Qt::AlignCenter);
    // This comes after the labels are made, because setWebDashboard hides them. The view is handed
    // over directly, as it has not been returned to the base class yet.
    if (m_webDashboardMaker)
        setWebDashboard(m_webDashboardMaker(), view);
    showAmountsNet();
    refresh();
    return view;
}

// The raw pointer is not cleared when the widget is destroyed with the view, so it is given out
// only while the guarded widget pointer is set. Use this method instead of the member.
DashboardWebView *DocumentDashboardPane::webDashboard() const
{
    return m_webDashboardWidget ? m_webDashboard : nullptr;
}

// Works before and after the view is loaded: earlier, the maker waits for loadView; later, the
// dashboard is made at once.
void DocumentDashboardPane::setWebDashboardMaker(WebDashboardMaker maker)
{
    m_webDashboardMaker = std::move(maker);
    if (QWidget *view = viewIfLoaded(); view && m_webDashboardMaker)
        setWebDashboard(m_webDashboardMaker(), view);
}

void DocumentDashboardPane::setWebDashboard(DashboardWebView *dashboard, QWidget *view)
{
    delete m_webDashboardWidget.data();
    m_webDashboard = dashboard;
    m_webDashboardWidget = dashboard ? dashboard->widget() : nullptr;
    if (dashboard) {
        // The cast relies on loadView having given the view a vertical box layout.
        auto *layout = static_cast<QVBoxLayout *>(view->layout());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dashboard->widget(), 1);
        m_summary->hide();
        m_webFailure->hide();
        // The queued call may run after the pane is destroyed, and the guarded pointer then turns
        // it into nothing.
        QPointer<DocumentDashboardPane> self(this);
        dashboard->setFailureHandler([self](const QString &why) {
            // Not from inside the dashboard's own signal, which its removal
            // would outlive.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, why] {
                    if (self)
                        self->dropWebDashboard(why);
                },
                Qt::QueuedConnection);
        });
    }
    if (m_amountsNet)
        m_amountsNet->setVisible(dashboard);
}

void DocumentDashboardPane::dropWebDashboard(const QString &why)
{
    QWidget *view = viewIfLoaded();
    // A second failure report finds no widget any more and ends here.
    if (!view || !m_webDashboardWidget)
        return;
    // Hidden at once, since deleteLater acts only when control is back in the event loop.
    m_webDashboardWidget->hide();
    m_webDashboardWidget->deleteLater();
    // Both pointers have to be cleared before refresh runs below, or it would ask the failed page
    // for its selection instead of filling the summary.
    m_webDashboardWidget = nullptr;
    m_webDashboard = nullptr;
    if (m_amountsNet)
        m_amountsNet->setVisible(false);
    m_webFailure->setText(QStringLiteral("The summary cannot be shown: the web engine could not start (%1). "
                                         "The list and the inspector work as before.")
                              .arg(why));
    m_webFailure->show();
    m_summary->show();
    refresh();
}

bool DocumentDashboardPane::dashboardAmountsNet() const
{
    return DashboardAmounts::net(library().get());
}

void DocumentDashboardPane::setDashboardAmountsNet(bool net)
{
    const std::shared_ptr<Library> owner = library();
    // Without a library there is nowhere to save the choice, and an equal one needs no saving. The
    // box is still set from the stored value, so it does not show a choice that was not kept.
    if (!owner || DashboardAmounts::net(owner.get()) == net) {
        showAmountsNet();
        return;
    }
    DashboardAmounts::setNet(owner.get(), net);
    showAmountsNet();
    refresh();
}

void DocumentDashboardPane::showAmountsNet()
{
    if (!m_amountsNet)
        return;
    // setChecked emits toggled, which leads to setDashboardAmountsNet and from there back here.
    // The blocker keeps a programmatic update from being taken for the user's choice.
    const QSignalBlocker quiet(m_amountsNet);
    m_amountsNet->setChecked(dashboardAmountsNet());
}

void DocumentDashboardPane::followAmountsNet(bool follow)
{
    // Ending the earlier connection first means that repeated calls leave one at most, on the
    // context of the present library.
    disconnect(m_recordsConnection);
    const std::shared_ptr<Library> owner = follow ? library() : nullptr;
    if (!owner || !owner->moc())
        return;
    // An undo or another window of this device may change the choice.
    m_recordsConnection = connect(
        owner->moc().get(), &Context::recordsDidChange, this,
        [this](const ChangedUids &) {
            // Compares the box with the stored choice, so changes to other records cause no
            // refresh. A choice made with the box itself is already shown and ends here too.
            if (!m_amountsNet || m_amountsNet->isChecked() == dashboardAmountsNet())
                return;
            showAmountsNet();
            refresh();
        },
        Qt::QueuedConnection);
}

void DocumentDashboardPane::setupViewVisible()
{
    showAmountsNet();
    followAmountsNet(true);
    if (auto *window = qobject_cast<MVKelvaraWindow *>(view()->window()))
        window->addSupplementalTarget(this);
}

void DocumentDashboardPane::cleanupViewVisible()
{
    followAmountsNet(false);
    leaveWindowTargets();
}

void DocumentDashboardPane::leaveWindowTargets()
{
    // Uses only a view that exists already, so that cleaning up does not build one just to look
    // for its window.
    if (QWidget *view = viewIfLoaded()) {
        if (auto *window = qobject_cast<MVKelvaraWindow *>(view->window()))
            window->removeSupplementalTarget(this);
    }
}

// The tax summary works in either state. Saving and printing need the page, so they are no longer
// answered once dropWebDashboard has removed it.
bool DocumentDashboardPane::answersCommand(Command command) const
{
    if (command == Command::Tax)
        return true;
    return webDashboard() && (command == Command::SaveDashboardAsPDF || command == Command::PrintDashboard);
}

void DocumentDashboardPane::performCommand(Command command, const QVariant &)
{
    if (command == Command::Tax) {
        runVatSummary(m_arrayController, view()->window());
        return;
    }
    DashboardWebView *dashboard = webDashboard();
    if (!dashboard)
        return;
    if (command == Command::SaveDashboardAsPDF)
        dashboard->saveDashboardAsPDF();
    else if (command == Command::PrintDashboard)
        dashboard->printDashboard();
}

void DocumentDashboardPane::setArrayController(MVDocumentArrayController *controller)
{
    m_arrayController = controller;
    refresh();
}

void DocumentDashboardPane::refresh()
{
    if (DashboardWebView *dashboard = webDashboard()) {
        // The page asks for the sums of the documents it is told.
        dashboard->requestSelection();
        return;
    }
    // setArrayController may call this before the view is loaded, when there is no label to fill.
    if (!m_summary)
        return;
    // The guarded pointer is also null once the controller has been destroyed, so an outdated
    // summary is cleared then as well.
    if (!m_arrayController) {
        m_summary->clear();
        return;
    }
    const int count = m_arrayController->activeRecordCount();
    QString text = count == 1 ? QStringLiteral("1 document") : QStringLiteral("%1 documents").arg(count);
    Context *moc = m_arrayController->managedObjectContext();
    if (count <= kMaxSummed && moc) {
        QList<ObjectID> ids = m_arrayController->selectedObjectIDs();
        if (ids.isEmpty())
            ids = m_arrayController->arrangedObjectIDs();
        QVariantList wanted;
        for (ObjectID id : ids)
            wanted.append(qint64(id));
        FetchRequest request = DocumentSchema::fetchRequest();
        request.predicate = Predicate::compare(QStringLiteral("SELF"), Predicate::Operator::in, wanted);
        // The values alone: no record per document kept in the context.
        const Result<std::vector<FetchedValues>> rows = moc->fetchValues(
            request, {QStringLiteral("confirmed"), QStringLiteral("doctype"), QStringLiteral("paymentDate"),
                      QStringLiteral("gross"), QStringLiteral("currencyCode")});
        int unconfirmed = 0;
        int unpaid = 0;
        QMap<QString, Decimal> totals;
        for (const FetchedValues &row : rows.ok() ? rows.value() : std::vector<FetchedValues>()) {
            const std::vector<QVariant> &v = row.values;
            // The indexes below follow the order of the names in the request, from confirmed at 0
            // to currencyCode at 4; change both together.
            if (v.size() != 5)
                continue;
            unconfirmed += v[0].toBool() ? 0 : 1;
            // A document without a doctype counts as a receipt. Take a confirmed unpaid receipt
            // over 20 EUR, an unconfirmed paid one over 5 EUR and an unconfirmed document with a
            // doctype: the result is 2 unconfirmed, 1 unpaid and a total of 25 EUR, since only
            // receipts enter the last two figures.
            const bool receipt = !v[1].isValid();
            unpaid += receipt && !v[2].isValid() ? 1 : 0;
            // A gross value that gives no decimal adds no entry, so a currency without a single
            // amount gets no total line.
            if (const std::optional<Decimal> gross = exactDecimalIn(v[3]); receipt && gross)
                totals[v[4].toString()] += *gross;
        }
        text += QStringLiteral("\n%1 unconfirmed, %2 unpaid").arg(unconfirmed).arg(unpaid);
        // QMap runs through its keys in sorted order, so the currencies keep their places from one
        // refresh to the next.
        for (auto it = totals.cbegin(); it != totals.cend(); ++it)
            text += QStringLiteral("\nTotal %1 %2").arg(amountText(it.value()), it.key());
    }
    m_summary->setText(text);
}

// May run without a loaded view or after the pane was hidden, so each step tests for what it takes
// apart.
void DocumentDashboardPane::performCleanup()
{
    followAmountsNet(false);
    leaveWindowTargets();
    if (DashboardWebView *dashboard = webDashboard())
        dashboard->performCleanup();
    m_arrayController = nullptr;
    if (m_summary)
        m_summary->clear();
}

MVDocumentArrayController *DocumentDashboardPane::arrayController() const
{
    return m_arrayController;
}

} // namespace kelvara
