#pragma once

#include "core/exporter/ColumnConfig.h"
#include "core/exporter/print/SFPrintDocument.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;
class LocalSchema;
class MVPrintDocumentSectionDefault;
class SettingsSchema;

// What the report shows and does beyond its own state: the window's sheet,
// the printer and the desktop. Main thread only.
class ReportHost
{
public:
    virtual ~ReportHost() = default;
    // Closes the report sheet: 0 cancelled, 1 printed, 2 saved.
    virtual void endReportSheet(int returnCode) = 0;
    // Commits a text field still being edited.
    virtual void endEditing() {}
    // Prints a PDF file through a print dialog on the report window: without
    // scaling when `formatted`, else pages larger than the paper reduced to
    // fit. `finished` runs when the dialog has ended; false when the file
    // could not be opened as a PDF.
    virtual void printPdfFile(const QString &path, bool formatted, std::function<void(bool opened)> finished) = 0;
    virtual bool moveToTrash(const QString &path) = 0;
    virtual void showAlert(const QString &title, const QString &text) = 0;
};

// The library a report reads: its per-device settings (null: the settings
// are neither loaded nor stored), its shared settings, its currency and the
// path of its package (for the proposed file name).
struct ReportLibrary
{
    LocalSchema *local = nullptr;
    SettingsSchema *share = nullptr;
    QString currency;
    QString packagePath;
};

// The printable report of a set of documents: the settings of this device
// (title, sum, signs, landscape, attachments, columns), the report table
// laid out in a print document, and the ways out (print, save as PDF, with
// the documents' files or their formatted PDF attached).
//
// Every change of a setting is stored in the per-device settings record at
// once (not saved) and rebuilds the table; nothing is stored or rebuilt
// while the settings are being loaded.
//
// Main thread only; the joining of attachments runs on a worker thread.
class MVReportController : public QObject
{
    Q_OBJECT

public:
    // Writes the formatted PDF of the documents (two-sided off, numbered
    // pages, placeholders for documents without file) to a path; false when
    // nothing was written. Runs on the main thread.
    using FormattedPdfWriter = std::function<bool(const QList<DocumentSchema *> &documents, const QString &path)>;
    // The bytes of a document's current file; nothing without one.
    using FileReader = std::function<std::optional<QByteArray>(DocumentSchema &document)>;

    MVReportController(ReportLibrary library, QList<ColumnConfig> defaultColumns, ReportHost &host,
                       QObject *parent = nullptr);
    ~MVReportController() override;

    static QFont defaultBaseFont();

    QFont baseFont;

    ColumnsConfigViewModel &columns() { return m_columns; }
    bool isInitializing() const { return m_initializing; }
    void loadSettings();

    QString titleString() const { return m_title; }
    bool showSum() const { return m_showSum; }
    bool showSign() const { return m_showSign; }
    bool showLandscape() const { return m_showLandscape; }
    bool attach() const { return m_attach; }
    bool attachFormatted() const { return m_attachFormatted; }
    void setTitleString(const QString &title);
    void setShowSum(bool on);
    void setShowSign(bool on);
    void setShowLandscape(bool on);
    void setAttach(bool on);
    void setAttachFormatted(bool on);
    // The column editor changed the columns.
    void didChangeColConfig();

    // The documents of the report (rebuilds it).
    void setDocuments(QList<DocumentSchema *> documents);
    const QList<DocumentSchema *> &documents() const { return m_documents; }
    bool hasDocuments() const { return m_hasDocuments; }

    SFPrintDocument *printDocument() const { return m_printDocument; }
    MVPrintDocumentSectionDefault *section() const { return m_section.get(); }
    void rebuildReport();

    void setFormattedPdfWriter(FormattedPdfWriter writer) { m_formattedWriter = std::move(writer); }
    void setFileReader(FileReader reader) { m_fileReader = std::move(reader); }
    // Printing the report's own pages (no attachments).
    void setPrintHandler(SFPrintDocument::PrintHandler handler);

    // The save panel's proposal: the package's name + " Report".
    QString proposedFileName() const;

    // The actions.
    void doPrintReport();
    void doCancel();
    // The save panel's choice: an existing file or folder goes to the Trash,
    // then the report (with attachments) is written there.
    void saveReportTo(const QString &path);
    // Prints (path none) or writes the report.
    void writeReport(const std::optional<QString> &path, bool print);

    // A new temporary file name: <app temp>/<UUID>.pdf.
    static QString newTemporaryPdfPath();

Q_SIGNALS:
    void settingsChanged();
    void printDocumentChanged(kelvara::SFPrintDocument *document);
    // A file of the report was written (the user's file, or a joined PDF).
    void reportWritten(const QString &path);

private:
    void saveSettingsAndRebuild();
    void changed(bool stored);
    void joinAttachments(const QString &reportPath, bool formatted, const QList<QByteArray> &files,
                         const QList<DocumentSchema *> &documents, const QString &target, bool print,
                         const std::optional<QString> &userPath, SFPrintDocument::Done done);
    void finishAttachmentJob(bool print, const QString &target, bool formatted,
                             const std::optional<QString> &userPath, const QString &error);
    void alertWriteFailed(const QString &path, const QString &error);

    ReportLibrary m_library;
    QList<ColumnConfig> m_defaultColumns;
    ReportHost &m_host;
    ColumnsConfigViewModel m_columns;
    bool m_initializing = true;
    QString m_title;
    bool m_showSum = false;
    bool m_showSign = false;
    bool m_showLandscape = false;
    bool m_attach = false;
    bool m_attachFormatted = false;
    QList<DocumentSchema *> m_documents;
    bool m_hasDocuments = false;
    QPointer<SFPrintDocument> m_printDocument;
    std::shared_ptr<MVPrintDocumentSectionDefault> m_section;
    SFPrintDocument::PrintHandler m_printHandler;
    FormattedPdfWriter m_formattedWriter;
    FileReader m_fileReader;
};

} // namespace kelvara
