/*
 * Builds the report sheet and keeps it in step with an MVReportController. An edit in a control
 * goes to the controller, whose settingsChanged signal leads back to refreshControls(); a new
 * document arrives through showDocument() and goes to the preview. The controller reaches the
 * dialog through the private ReportHost methods. Queued requests can outlast the visible sheet, so
 * the busy window, alerts and the report's print dialog take the parent widget as owner once the
 * dialog is hidden.
 */
#include "gui/exporter/ReportDialog.h"

#include "core/exporter/SharedPrintSettings.h"
#include "core/exporter/print/SFPrintDocument.h"
#include "core/foundation/text/Localization.h"
#include "gui/exporter/ColumnsConfigView.h"
#include "gui/exporter/PdfPrinting.h"
#include "gui/exporter/PrintBusyWindow.h"
#include "gui/exporter/SFPrintDocumentView.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvara {

ReportDialog::ReportDialog(ReportLibrary library, QList<ColumnConfig> defaultColumns, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(localize(QStringLiteral("Report")));
    setWindowModality(Qt::WindowModal);
    resize(980, 680);
    m_controller = new MVReportController(std::move(library), std::move(defaultColumns), *this, this);
    // A queued print may come up after the sheet was closed, hence the choice of owner. Both
    // results are ignored: done() runs whether the report was printed, cancelled or could not be
    // opened.
    m_controller->setPrintHandler([this](const QByteArray &pdf, QSizeF paper, SFPrintDocument::Done done) {
        QWidget *owner = isVisible() ? static_cast<QWidget *>(this) : parentWidget();
        printPdf(owner,
                 PdfPrintRequest{pdf, QPageSize(paper, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                                 PdfPageScaling::none, lc(QStringLiteral("Kelvara Report"))},
                 [done](bool, bool) { done(); });
    });

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setMinimumWidth(560);
    // Made without a parent because addToScrollArea() hands it to the scroll area, which then owns
    // it.
    m_preview = new SFPrintDocumentView;
    m_preview->addToScrollArea(*m_scrollArea);

    m_columnsView = new ColumnsConfigView(m_controller->columns(), this);
    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(localize(QStringLiteral("Title")));
    m_sum = new QCheckBox(localize(QStringLiteral("Show Sum")), this);
    m_sign = new QCheckBox(localize(QStringLiteral("Signed Amounts")), this);
    m_landscape = new QCheckBox(localize(QStringLiteral("Landscape")), this);
    m_attach = new QCheckBox(localize(QStringLiteral("Attach Documents")), this);
    m_attachFormatted = new QCheckBox(localize(QStringLiteral("Formatted with recognized values")), this);

    auto *side = new QVBoxLayout;
    side->addWidget(new QLabel(localize(QStringLiteral("Title")), this));
    side->addWidget(m_title);
    side->addWidget(m_sum);
    side->addWidget(m_sign);
    side->addWidget(m_landscape);
    side->addWidget(m_attach);
    auto *indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(m_attachFormatted);
    side->addLayout(indented);
    side->addWidget(new QLabel(localize(QStringLiteral("Columns")), this));
    side->addWidget(m_columnsView, 1);

    auto *content = new QHBoxLayout;
    content->addWidget(m_scrollArea, 1);
    content->addLayout(side);

    m_cancelButton = new QPushButton(localize(QStringLiteral("Cancel")), this);
    m_saveButton = new QPushButton(localize(QStringLiteral("Save…")), this);
    m_printButton = new QPushButton(localize(QStringLiteral("Print…")), this);
    m_printButton->setDefault(true);
    m_saveButton->setShortcut(QKeySequence::Save);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_printButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(content, 1);
    layout->addLayout(buttons);

    auto *saveAs = new QAction(localize(QStringLiteral("Save As…")), this);
    saveAs->setShortcut(QKeySequence::SaveAs);
    addAction(saveAs);
    connect(saveAs, &QAction::triggered, this, &ReportDialog::saveDocumentAs);

    connect(m_cancelButton, &QPushButton::clicked, this, &ReportDialog::doCancel);
    connect(m_saveButton, &QPushButton::clicked, this, &ReportDialog::doSaveDocument);
    connect(m_printButton, &QPushButton::clicked, this, &ReportDialog::doPrintReport);
    // textChanged also fires for setText(), so m_refreshing keeps refreshControls() from writing
    // the controller's own title back to it.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_controller->setTitleString(text);
    });
    // Ties a check box to one setter of the controller. setChecked() emits toggled as well, so the
    // same m_refreshing guard applies here.
    const auto bind = [this](QCheckBox *box, std::function<void(MVReportController &, bool)> setter) {
        connect(box, &QCheckBox::toggled, this, [this, setter = std::move(setter)](bool on) {
            if (!m_refreshing)
                setter(*m_controller, on);
        });
    };
    bind(m_sum, [](MVReportController &report, bool on) { report.setShowSum(on); });
    bind(m_sign, [](MVReportController &report, bool on) { report.setShowSign(on); });
    bind(m_landscape, [](MVReportController &report, bool on) { report.setShowLandscape(on); });
    bind(m_attach, [](MVReportController &report, bool on) { report.setAttach(on); });
    bind(m_attachFormatted, [](MVReportController &report, bool on) { report.setAttachFormatted(on); });
    connect(m_controller, &MVReportController::settingsChanged, this, &ReportDialog::refreshControls);
    connect(m_controller, &MVReportController::printDocumentChanged, this, &ReportDialog::showDocument);

    // Loaded after the connections are made, so that no signal sent while loading is missed; the
    // explicit refresh fills the controls even if none was sent.
    m_controller->loadSettings();
    refreshControls();
    m_title->setFocus();
}

// The busy window may be a child of the parent widget, or of nothing, and would then outlive the
// dialog without this.
ReportDialog::~ReportDialog()
{
    if (m_busy)
        m_busy->deleteLater();
}

PrintBusyWindow *ReportDialog::busyWindow() const { return m_busy; }

void ReportDialog::refreshControls()
{
    m_refreshing = true;
    // setText() moves the cursor to the end, so an unchanged title is left alone; otherwise the
    // cursor would jump while the user types in the middle.
    if (m_title->text() != m_controller->titleString())
        m_title->setText(m_controller->titleString());
    m_sum->setChecked(m_controller->showSum());
    m_sign->setChecked(m_controller->showSign());
    m_landscape->setChecked(m_controller->showLandscape());
    m_attach->setChecked(m_controller->attach());
    m_attachFormatted->setChecked(m_controller->attachFormatted());
    m_attachFormatted->setEnabled(m_controller->attach());
    m_refreshing = false;
}

void ReportDialog::showDocument(SFPrintDocument *document)
{
    m_preview->setDocument(document);
    if (!document)
        return;
    connect(document, &SFPrintDocument::operationCountChanged, this, &ReportDialog::operationCountChanged);
    connect(document, &SFPrintDocument::pdfProgress, this, [this](int done, int total) {
        if (m_busy)
            m_busy->setProgress(done, total);
    });
    connect(document, &SFPrintDocument::dismissProgressWindow, this, [this] {
        if (m_busy)
            m_busy->hide();
    });
}

// Opens one busy window when the count rises above zero and closes it at zero: for counts 1, 2, 1,
// 0 the window is made at the first 1, kept through 2 and 1, and closed at 0.
void ReportDialog::operationCountChanged(int count)
{
    if (count > 0 && !m_busy) {
        m_busy = new PrintBusyWindow(isVisible() ? static_cast<QWidget *>(this) : parentWidget());
        m_busy->setAttribute(Qt::WA_DeleteOnClose);
        // Cancel acts on the document that was current when the window was made, even if the
        // controller has moved on to another; the QPointer covers its deletion.
        QPointer<SFPrintDocument> document = m_controller->printDocument();
        connect(m_busy, &PrintBusyWindow::cancelOperation, this, [document] {
            if (document)
                document->cancelOperations();
        });
        m_busy->show();
        return;
    }
    if (count == 0 && m_busy) {
        m_busy->close();
        // Closing deletes the window only later, so the pointer is cleared now and a request
        // arriving before that gets a new window.
        m_busy = nullptr;
    }
}

void ReportDialog::doPrintReport() { m_controller->doPrintReport(); }

void ReportDialog::doCancel() { m_controller->doCancel(); }

// Escape and the window's close button end up here in QDialog, so they take the same way through
// the controller as the Cancel button.
void ReportDialog::reject() { doCancel(); }

void ReportDialog::doSaveDocument()
{
    endEditing();
    runSavePanel(true);
}

void ReportDialog::saveDocumentAs() { runSavePanel(false); }

// Opens the save panel without blocking; the saving happens in its finished handler. The title is
// committed first, so the controller has it when asked for the proposed name.
void ReportDialog::runSavePanel(bool closeAfter)
{
    endEditing();
    auto *panel = new QFileDialog(this, localize(QStringLiteral("Save Report")));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    // A name typed without a suffix gets this one: "March" is saved as "March.pdf".
    panel->setDefaultSuffix(QStringLiteral("pdf"));
    panel->selectFile(m_controller->proposedFileName());
    panel->setObjectName(QStringLiteral("reportSavePanel"));
    QPointer<ReportDialog> guard(this);
    connect(panel, &QFileDialog::finished, this, [guard, panel, closeAfter](int result) {
        if (!guard)
            return;
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            guard->m_controller->saveReportTo(files.first());
        if (closeAfter)
            guard->endReportSheet(2);
    });
    panel->open();
}

// done() emits finished() even on a hidden dialog, so the check keeps a late call from announcing
// a second result.
void ReportDialog::endReportSheet(int returnCode)
{
    if (isVisible())
        done(returnCode);
}

void ReportDialog::endEditing()
{
    if (m_title->text() != m_controller->titleString())
        m_controller->setTitleString(m_title->text());
}

// An unreadable file is reported at once, with no print dialog. Otherwise only the opened flag is
// passed on, so the caller cannot tell a cancelled print dialog from a printed file. Formatted
// files keep their size; others are reduced when larger than the paper.
void ReportDialog::printPdfFile(const QString &path, bool formatted, std::function<void(bool opened)> finished)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        finished(false);
        return;
    }
    PdfPrintRequest request{file.readAll(), SharedPrintSettings::shared().paper(),
                            formatted ? PdfPageScaling::none : PdfPageScaling::downToFit,
                            lc(QStringLiteral("Kelvara Report"))};
    printPdf(this, std::move(request), [finished = std::move(finished)](bool opened, bool) { finished(opened); });
}

bool ReportDialog::moveToTrash(const QString &path) { return QFile::moveToTrash(path); }

void ReportDialog::showAlert(const QString &title, const QString &text)
{
    QWidget *owner = isVisible() ? static_cast<QWidget *>(this) : parentWidget();
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, owner);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void ReportDialog::closeWhenIdle()
{
    SFPrintDocument *document = m_controller->printDocument();
    if (!document || document->operationCount() == 0) {
        deleteLater();
        return;
    }
    // The dialog goes by deleteLater() and not by delete, because this runs inside a signal of the
    // document, which could otherwise be destroyed while it is still emitting.
    connect(document, &SFPrintDocument::operationCountChanged, this, [this](int count) {
        if (count == 0)
            deleteLater();
    });
}

} // namespace kelvara
