#pragma once

#include "core/exporter/MVReportController.h"
#include "core/library/LibraryModules.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace kelvara {

class Library;
class ReportDialog;

// The report module of one open library: at most one report sheet at a
// time, over the library window, for the documents it is given (the
// library's Report command: every document neither deleted, archived nor
// busy; the document list: the documents it shows).
//
// Main thread only.
class MVReport : public LibraryReportModule
{
public:
    // `formattedWriter` writes the documents' formatted PDF for the
    // "formatted" attachments; without one those attachments are left out.
    explicit MVReport(Library &library, MVReportController::FormattedPdfWriter formattedWriter = {});
    ~MVReport() override;

    void showReport(const QList<DocumentSchema *> &documents) override;

    // The sheet shown now, while it lives.
    ReportDialog *dialog() const;

private:
    QWidget *window() const;

    std::weak_ptr<Library> m_library;
    MVReportController::FormattedPdfWriter m_formattedWriter;
    QPointer<ReportDialog> m_dialog;
};

} // namespace kelvara
