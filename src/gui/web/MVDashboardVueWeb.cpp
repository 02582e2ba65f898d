/*
 * Shows the dashboard route of the web application and keeps it informed of the selected
 * documents. List notifications and each appearance of the view ask for an update; the requests
 * pass a debouncer, and the state of the list is read only when it fires, then encoded and sent
 * over the bridge. The page can also be rendered to PDF or sent to a printer, both asynchronously
 * and starting from the same page layout. Cleanup stops the debouncer and the observer before the
 * base class does its part.
 */
#include "gui/web/MVDashboardVueWeb.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/DashboardSelection.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/web/DropWebView.h"

#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

namespace kelvara {

namespace {

// A4 portrait with 36 pt margins, whatever the user's default paper.
QPageLayout dashboardPageLayout()
{
    // A4 is 595 by 842 points, so the margins leave 523 by 770 for the content.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point);
}

} // namespace

MVDashboardVueWeb::MVDashboardVueWeb(QWidget *parent) : VueBaseViewController(QString::fromLatin1(kWebContent), parent)
{
    // The handler is looked up when the signal arrives, so it can be set or replaced after
    // construction.
    connect(this, &WebViewController::engineFailed, this, [this](const QString &why) {
        if (m_failureHandler)
            m_failureHandler(why);
    });
}

void MVDashboardVueWeb::setFailureHandler(FailureHandler handler)
{
    m_failureHandler = std::move(handler);
}

MVDashboardVueWeb::~MVDashboardVueWeb()
{
    // Called here because a base class destructor could no longer reach this override. If cleanup
    // has already been performed, the call returns at once.
    performCleanup();
}

QUrl MVDashboardVueWeb::startURL() const
{
    const QUrl base = VueBaseViewController::startURL();
    // The fragment is added only to a real address; an empty base stays empty instead of becoming
    // a bare "#/dashboard".
    return base.isEmpty() ? QUrl() : QUrl(base.toString() + QStringLiteral("#/dashboard"));
}

void MVDashboardVueWeb::setupWebView()
{
    VueBaseViewController::setupWebView();
    QPointer<MVDashboardVueWeb> self(this);
    m_selectionObserver.addObserver(QString(mx_didUpdateDocumentsSelection), NotificationCenter::Delivery::Main,
                                    [self](const Notification &) {
                                        if (self)
                                            self->requestSelection();
                                    });
    if (WebViewBridge *bridge = this->bridge()) {
        // This only logs: the selection event is asked for by appearances and list notifications,
        // not by the page's readiness.
        bridge->_on(QStringLiteral("ready"), [](const std::optional<QString> &value) {
            const auto record = decodeBridgeValue<BridgeOnReadyInfo>(value);
            log.debug(QStringLiteral("#web VueBaseViewController: WebView is ready %1 %2").arg(record.version).arg(record.app));
        });
    }
}

void MVDashboardVueWeb::requestSelection()
{
    QPointer<MVDashboardVueWeb> self(this);
    // Requests at 0, 0.05 and 0.09 s lead to one event at 0.19 s, since each restarts the 0.1 s
    // wait.
    m_debounceSelections.debounce([self] {
        if (self)
            self->emitSelectedObjects();
    });
}

BridgeEmitDashboardSelectionChangedInfo MVDashboardVueWeb::selection() const
{
    const ListState list = m_listSource ? m_listSource() : ListState();
    // Without a list source the items are those of a default ListState and the whole-list flag is
    // forced to false.
    return dashboardSelection(list.items, m_listSource && list.fullySelected, library());
}

void MVDashboardVueWeb::emitSelectedObjects()
{
    const BridgeEmitDashboardSelectionChangedInfo info = selection();
    log.debug(QStringLiteral("#web emitSelectedObjects %1 items").arg(info.items.size()));
    WebViewBridge *bridge = this->bridge();
    if (!bridge)
        return;
    try {
        bridge->_emit(QStringLiteral("dashboardSelectionChanged"), encodeBridgeValue(info));
    } catch (const std::exception &) {
        // A record that cannot be written is not sent.
    }
}

void MVDashboardVueWeb::setupViewVisible()
{
    VueBaseViewController::setupViewVisible();
    // Hiding the view cancels a pending request, so each appearance asks again.
    requestSelection();
}

void MVDashboardVueWeb::cleanupViewVisible()
{
    log.debug(QStringLiteral("#web cleanupViewVisible"));
    m_debounceSelections.cancel();
    VueBaseViewController::cleanupViewVisible();
}

void MVDashboardVueWeb::performCleanup()
{
    if (didPerformCleanup())
        return;
    m_debounceSelections.cancel();
    m_selectionObserver.removeObservers();
    VueBaseViewController::performCleanup();
}

void MVDashboardVueWeb::makePDF(std::function<void(const QByteArray &pdf)> done)
{
    QWebEnginePage *page = this->page();
    if (!page) {
        done({});
        return;
    }
    QPointer<MVDashboardVueWeb> self(this);
    page->runJavaScript(QStringLiteral("  window.scrollTo(0, 0);"), [self, done](const QVariant &) {
        // The scroll is drawn before the page is rendered.
        QTimer::singleShot(100, self, [self, done] {
            // Looked up again because the view or its page may have gone during the script and the
            // 100 ms wait.
            QWebEnginePage *current = self ? self->page() : nullptr;
            if (!current) {
                done({});
                return;
            }
            current->printToPdf(
                [done](const QByteArray &pdf) {
                    // An empty result is logged but still passed on, so callers must test for it.
                    if (pdf.isEmpty())
                        log.error(QStringLiteral("#web The dashboard could not be made a PDF"));
                    done(pdf);
                },
                dashboardPageLayout());
        });
    });
}

void MVDashboardVueWeb::saveDashboardAsPDF()
{
    QPointer<MVDashboardVueWeb> self(this);
    // The PDF is made before the dialog opens, so the saved file shows the dashboard as it was
    // around the time of the command, not when the user settles on a name.
    makePDF([self](const QByteArray &pdf) {
        if (!self || pdf.isEmpty())
            return;
        auto *dialog = new QFileDialog(self->window(), lc(QStringLiteral("Save Dashboard as PDF")));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setMimeTypeFilters({QStringLiteral("application/pdf")});
        dialog->selectFile(QStringLiteral("Dashboard.pdf"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pdf](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result != QDialog::Accepted || files.isEmpty())
                return;
            if (const Result<void> written = writeFileAtomically(files.first(), pdf); !written.ok())
                log.warning(QStringLiteral("Failed to save PDF: ") + written.error().message);
        });
        dialog->open();
    });
}

void MVDashboardVueWeb::printDashboard()
{
    QWebEngineView *view = webView();
    if (!view)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(dashboardPageLayout());
    auto *dialog = new QPrintDialog(printer.get(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWebEngineView> target(view);
    // The dialog has only a plain pointer to the printer; the shared copy held by this connection
    // keeps the printer alive while the user decides.
    QObject::connect(dialog, &QDialog::accepted, view, [target, printer] {
        if (!target)
            return;
        // The printer lives until the page has printed into it.
        QObject::connect(target, &QWebEngineView::printFinished, target, [printer](bool) {}, Qt::SingleShotConnection);
        // Printing goes on after this call returns, so the connection above has to be made first;
        // it fires once and then lets go of its copy of the printer.
        target->print(printer.get());
    });
    dialog->open();
}

} // namespace kelvara
