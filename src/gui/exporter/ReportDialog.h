#pragma once

#include "core/exporter/MVReportController.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kelvara {

class ColumnsConfigView;
class PrintBusyWindow;
class SFPrintDocumentView;

// The report sheet: the live preview of the paginated report, the column
// editor, the title, the five options (sum, signs, landscape, attach,
// attach formatted) and Print, Save, Cancel; Save As (Ctrl+Shift+S) saves
// and stays. Window-modal over its parent; shown with open(), never exec().
// finished() carries 0 (cancelled), 1 (printed) or 2 (saved).
//
// The dialog stays alive until the print and save requests it queued are
// done (see closeWhenIdle()). Main thread only.
class ReportDialog : public QDialog, private ReportHost
{
    Q_OBJECT

public:
    ReportDialog(ReportLibrary library, QList<ColumnConfig> defaultColumns, QWidget *parent = nullptr);
    ~ReportDialog() override;

    MVReportController &controller() { return *m_controller; }
    SFPrintDocumentView *preview() const { return m_preview; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    ColumnsConfigView *columnsView() const { return m_columnsView; }
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *sumBox() const { return m_sum; }
    QCheckBox *signBox() const { return m_sign; }
    QCheckBox *landscapeBox() const { return m_landscape; }
    QCheckBox *attachBox() const { return m_attach; }
    QCheckBox *attachFormattedBox() const { return m_attachFormatted; }
    QPushButton *printButton() const { return m_printButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    PrintBusyWindow *busyWindow() const;

    // The actions: Save (save panel, then the sheet closes whatever was
    // chosen), Save As (the sheet stays), Print and Cancel.
    void doSaveDocument();
    void saveDocumentAs();
    void doPrintReport();
    void doCancel();

    // Deletes the dialog once no request of its report is waiting.
    void closeWhenIdle();

protected:
    void reject() override;

private:
    // ReportHost
    void endReportSheet(int returnCode) override;
    void endEditing() override;
    void printPdfFile(const QString &path, bool formatted, std::function<void(bool opened)> finished) override;
    bool moveToTrash(const QString &path) override;
    void showAlert(const QString &title, const QString &text) override;

    void runSavePanel(bool closeAfter);
    void showDocument(SFPrintDocument *document);
    void operationCountChanged(int count);
    void refreshControls();

    MVReportController *m_controller = nullptr;
    SFPrintDocumentView *m_preview = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    ColumnsConfigView *m_columnsView = nullptr;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_sum = nullptr;
    QCheckBox *m_sign = nullptr;
    QCheckBox *m_landscape = nullptr;
    QCheckBox *m_attach = nullptr;
    QCheckBox *m_attachFormatted = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPointer<PrintBusyWindow> m_busy;
    bool m_refreshing = false;
};

} // namespace kelvara
