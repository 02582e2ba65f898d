#pragma once

#include "core/exporter/ExportRows.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelvara {

class DocumentSchema;
class LocalSchema;

// What an export run needs of the desktop: the busy panel that shows its
// progress and takes Cancel, the Trash, the file manager and alerts.
// Main thread only.
class ExportRunHost
{
public:
    virtual ~ExportRunHost() = default;
    // The busy panel: it appears only when the run lasts longer than its
    // delay, and shows Cancel.
    virtual void beginBusy(const QString &title) = 0;
    virtual void setBusyDetail(const QString &detail) = 0;
    virtual bool isCancelled() const = 0;
    virtual void finishBusy() = 0;
    // Moves a file or folder to the Trash; false when that fails.
    virtual bool moveToTrash(const QString &path) = 0;
    // Shows the items selected in the file manager.
    virtual void reveal(const QStringList &paths) = 0;
    // An alert; `dismissed` runs once the user has closed it.
    virtual void showAlert(const QString &title, const QString &text, std::function<void()> dismissed) = 0;
    // The word that the run is done: `text` says where its files went, and
    // the message offers to show `paths` in the file manager. `dismissed`
    // runs once the user has closed it.
    virtual void showFinished(const QString &title, const QString &text, const QStringList &paths,
                              std::function<void()> dismissed) = 0;
    // The program runs confined to the folders the user chose.
    virtual bool isSandboxed() const { return false; }
};

// The settings of one run, read from the library's per-device record.
struct ExportRunSettings
{
    bool createFolder = false;
    bool datev = false;
    bool xls = false;
    bool xlsGrouped = false;
    bool csv = false;
    bool json = false;
    bool pdf = false;
    int pdfMode = 0; // 1: one joined PDF; else one PDF per document
    bool pdfFormatted = false;
    bool pdfDuplex = false;
    bool placeholder = false;
    bool original = false;
    bool showDestination = false;

    static ExportRunSettings from(const LocalSchema &local);
};

// One export of documents to a destination chosen in the save panel, in one
// of three layouts:
//  - ZIP: the outputs are written into a private temporary folder and then
//    stored, at the archive's top level, in the archive at the destination;
//  - new folder (the settings ask for it, or the program is sandboxed): the
//    destination becomes a new folder holding the outputs;
//  - plain: the outputs lie beside the destination, in its folder.
// Each output is named after the destination without its extension:
// "<name> DATEV.zip", "<name>.xlsx", "<name>.csv", "<name>.json",
// "<name>.pdf" (all documents in one file), per-document PDFs (in a
// documents subfolder when other outputs come too) and the originals (in an
// originals subfolder). Formatted PDFs are redrawn on the shared paper with
// frame and stamps; plain ones join or copy the stored files.
//
// A run that wrote something ends with a word: the file manager shows the
// outputs (the settings ask for it), or else a message says the export is
// done and where its files are, with a way to show them in the file
// manager. A run that wrote nothing (its writers said why) ends silently.
//
// Stages run in this order: DATEV, XLSX, CSV, JSON, PDFs, originals, ZIP. The run
// gives the event loop a turn before each stage and before each document,
// so the busy panel repaints and a Cancel reaches it; Cancel removes what
// the run wrote (the temporary folder, the new folder, or the files this run
// wrote in plain mode). Only the compression runs off the main thread.
//
// Main thread only. The run deletes itself after finished().
class ExportRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        completed,
        cancelled,
        aborted, // the output folder could not be made
    };
    Q_ENUM(Outcome)

    ExportRun(QList<DocumentSchema *> documents, QString destination, bool zip, LocalSchema *local,
              ExportRowSource rows, ExportRunHost &host, QObject *parent = nullptr);

    // Starts the run on the next turn of the event loop.
    void start();

    // The files the run wrote (or the archive in ZIP mode), in order.
    const QStringList &outputs() const { return m_outputs; }

Q_SIGNALS:
    void finished(kelvara::ExportRun::Outcome outcome);

private:
    using Step = std::function<void()>;

    void yieldThen(Step step);
    // Runs `step` after a turn of the event loop unless Cancel was pressed.
    void checkedThen(Step step);
    void begin();
    void runDataStages();
    void runDocumentLoop(int index, bool originals, Step after);
    void writeDocumentPDF(DocumentSchema &document);
    void writeOriginal(DocumentSchema &document);
    void runZipStage();
    void conclude();
    // The alert of file names the template could not give, then the end.
    void warnAboutNamesThenEnd();
    // What the message at the end says: the one output, or how many, and
    // the folder they are in.
    QString finishedText() const;
    void cancel();
    void end(Outcome outcome);
    void addOutput(const QString &path);

    QList<DocumentSchema *> m_documents;
    QString m_destination;
    QString m_name;
    bool m_zip;
    bool m_newFolder = false;
    LocalSchema *m_local;
    ExportRowSource m_rows;
    ExportRunHost &m_host;
    ExportRunSettings m_settings;
    bool m_onlyPDF = false;
    QString m_outputFolder;
    QString m_pdfFolder;       // empty when it could not be made
    QString m_originalsFolder; // empty when it could not be made
    QStringList m_outputs;
    bool m_nameProblem = false;
    bool m_ended = false;
};

} // namespace kelvara
