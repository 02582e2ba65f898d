/*
 * Opens one report dialog for a library and hands it the settings, currency, default columns and
 * documents it needs. m_dialog marks the report as open: showReport() sets it and returns early
 * while it is set, and the finished handler clears it. The library is held weakly, so a call after
 * its end opens nothing.
 */
#include "gui/exporter/MVReport.h"

#include "core/documents/LibraryCurrencies.h"
#include "core/exporter/ColumnConfig.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "gui/exporter/LibraryWindow.h"
#include "gui/exporter/PrinterPapers.h"
#include "gui/exporter/ReportDialog.h"


namespace kelvara {

MVReport::MVReport(Library &library, MVReportController::FormattedPdfWriter formattedWriter)
    : m_library(library.weak_from_this()), m_formattedWriter(std::move(formattedWriter))
{
}

ReportDialog *MVReport::dialog() const { return m_dialog; }

MVReport::~MVReport()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QWidget *MVReport::window() const { return libraryWindow(m_library); }

void MVReport::showReport(const QList<DocumentSchema *> &documents)
{
    if (m_dialog)
        return; // one report sheet per library at a time
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library)
        return;
    adoptDefaultPrinterPaper();
    SettingsSchema *share = library->settingsShare();
    std::optional<QList<Decimal>> rates;
    if (share)
        rates = mxTaxRatesList(*share);
    const QString currency = libraryCurrency(library->moc().get());
    ReportLibrary reportLibrary{library->settingsLocal(), share, currency,
                                library->fileURL().isLocalFile() ? library->fileURL().toLocalFile() : QString()};
    auto *dialog = new ReportDialog(reportLibrary, defaultColumns(currency, rates), window());
    // Set before setDocuments(), so the writer is in place by the time the documents arrive.
    dialog->controller().setFormattedPdfWriter(m_formattedWriter);
    m_dialog = dialog;
    // m_dialog is cleared when the sheet closes, not when the dialog is deleted, so a new report
    // can open even if the old dialog lives on after closeWhenIdle().
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
        if (m_dialog == dialog)
            m_dialog = nullptr;
        dialog->closeWhenIdle();
    });
    dialog->controller().setDocuments(documents);
    dialog->open();
    log.info(QStringLiteral("#report shown for %1 documents").arg(documents.size()));
}

} // namespace kelvara
