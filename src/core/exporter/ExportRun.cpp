/*
 * Runs one export as a chain of short steps on the event loop: prepare the output folder, write
 * the chosen data files, then the PDFs, then the originals, then zip if asked, and report. Steps
 * are queued, so the user interface gets a turn between them, and checkedThen tests for Cancel
 * just before its step runs. The steps share m_outputFolder, the list m_outputs, which Cancel and
 * the final message use, and m_nameProblem, which leads to a warning at the end. The normal,
 * cancelled and aborted ways out meet in end, which emits finished and schedules the object's
 * deletion.
 */
#include "core/exporter/ExportRun.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/exporter/CsvJsonExport.h"
#include "core/exporter/DatevExport.h"
#include "core/exporter/FormattedPdf.h"
#include "core/exporter/XlsxExport.h"
#include "core/exporter/ZipFolder.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/Identifiers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LocalSchema.h"
#include "core/pdf/PdfJoiner.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

namespace kelvara {
namespace {

// Gives the path that mxMakeDirectory reports, or nothing on failure. What a failure means is left
// to the caller: the run aborts, uses the temporary folder itself, or keeps an empty path that
// makes the later writes return early.
std::optional<QString> makeFolder(const QString &path)
{
    const std::optional<QUrl> made = mxMakeDirectory(QUrl::fromLocalFile(path));
    if (!made)
        return std::nullopt;
    return made->toLocalFile();
}

// QFileInfo::exists follows links and is false for a link whose target is gone; the second test
// finds such a link too, as it still occupies the name.
bool exists(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// The blank placeholder page as a document's PDF, replacing a file there.
bool exportPlaceholderPDF(const QString &path)
{
    if (const Result<void> written = writeFileAtomically(path, placeholderPDFData()); !written) {
        log.warning(QStringLiteral("Failed to write placeholder PDF to ") + QFileInfo(path).fileName()
                    + QStringLiteral(": ") + written.error().message);
        return false;
    }
    return true;
}

} // namespace

// Copies the options out of the record, so the values in m_settings stay the same even if the
// record changes while the run is going on.
ExportRunSettings ExportRunSettings::from(const LocalSchema &local)
{
    ExportRunSettings settings;
    settings.createFolder = local.lExportCreateFolder();
    settings.datev = local.lExportDATEV();
    settings.xls = local.lExportXLS();
    settings.xlsGrouped = local.lExportXLSGrouped();
    settings.csv = local.lExportCSV();
    settings.json = local.lExportJSON();
    settings.pdf = local.lExportPDF();
    settings.pdfMode = local.lExportPDFMode();
    settings.pdfFormatted = local.lExportPDFFormatted();
    settings.pdfDuplex = local.lExportPDFDuplex();
    settings.placeholder = local.lExportCreatePlaceholderPDF();
    settings.original = local.lExportOriginal();
    settings.showDestination = local.lExportShowDestination();
    return settings;
}

// The run keeps the document pointers, the settings record and the host without owning them, so
// they must outlive it. A null local is accepted here and makes begin abort.
ExportRun::ExportRun(QList<DocumentSchema *> documents, QString destination, bool zip, LocalSchema *local,
                     ExportRowSource rows, ExportRunHost &host, QObject *parent)
    : QObject(parent),
      m_documents(std::move(documents)),
      m_destination(std::move(destination)),
      m_zip(zip),
      m_local(local),
      m_rows(std::move(rows)),
      m_host(host)
{
}

// Queued, so start returns before any work is done and finished cannot be emitted from inside the
// call.
void ExportRun::start()
{
    QMetaObject::invokeMethod(this, [this] { begin(); }, Qt::QueuedConnection);
}

// The run is the context object of the queued call, so Qt drops a waiting step when the run is
// destroyed. Steps may therefore capture this without a guard.
void ExportRun::yieldThen(Step step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

// The test is made when the step's turn comes, not when it is queued, so a Cancel clicked in
// between still counts. A step that has begun runs to its end.
void ExportRun::checkedThen(Step step)
{
    yieldThen([this, step = std::move(step)] {
        if (m_host.isCancelled()) {
            cancel();
            return;
        }
        step();
    });
}

void ExportRun::begin()
{
    if (!m_local) {
        end(Outcome::aborted);
        return;
    }
    m_host.beginBusy(lc(QStringLiteral("busy.export.title")));
    // The part after the last dot counts as the extension ("Report.Q1" names
    // its outputs "Report").
    m_name = QFileInfo(m_destination).completeBaseName();
    if (const QString fileName = QFileInfo(m_destination).fileName(); fileName.lastIndexOf(u'.') > 0)
        m_name = fileName.left(fileName.lastIndexOf(u'.'));
    m_local->setLExportFileName(m_name);
    m_newFolder = m_zip || m_settings.createFolder || m_host.isSandboxed();
    // Gives the event loop a turn first, so the busy panel can appear before the slower work on
    // files.
    yieldThen([this] {
        // The settings must be loaded before the next line, which needs createFolder from them.
        m_settings = ExportRunSettings::from(*m_local);
        m_newFolder = m_zip || m_settings.createFolder || m_host.isSandboxed();
        (void)uniquePromisedFileNames(m_documents, false);
        if (m_zip) {
            const std::optional<QUrl> temporary = mxNewEmptyTempFolder();
            if (!temporary) {
                log.warning(QStringLiteral("Could not create temp folder. Aborting."));
                end(Outcome::aborted);
                return;
            }
            const QString folder = temporary->toLocalFile() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // The files are collected in a fresh subfolder, or in the temporary folder itself if
            // that cannot be made. runZipStage packs this folder and then removes it.
            m_outputFolder = makeFolder(folder).value_or(temporary->toLocalFile());
        } else if (m_newFolder) {
            // Whatever stands at the destination goes to the trash first, so the new folder starts
            // without old files in it.
            if (exists(m_destination))
                m_host.moveToTrash(m_destination);
            const std::optional<QString> made = makeFolder(m_destination);
            if (!made) {
                log.warning(QStringLiteral("Folder creation did fail. Aborting."));
                end(Outcome::aborted);
                return;
            }
            m_outputFolder = m_destination;
        } else {
            // Without a folder of its own the run writes beside the chosen name. That parent
            // folder must already exist; it is not created.
            m_outputFolder = QFileInfo(m_destination).absolutePath();
            if (!QFileInfo(m_outputFolder).isDir()) {
                log.warning(QStringLiteral("Target folder does not exist. Aborting."));
                end(Outcome::aborted);
                return;
            }
        }
        // True when PDFs are the only output. They then go straight into the output folder instead
        // of a subfolder for documents.
        m_onlyPDF = m_settings.pdf && !m_settings.original && !m_settings.xls && !m_settings.csv && !m_settings.json
                    && !m_settings.datev;
        runDataStages();
    });
}

// Lists the data stages in the order they run, then builds one chain that ends in the PDF and
// originals part. A stage adds its file to the outputs only when its writer succeeded.
void ExportRun::runDataStages()
{
    const QString base = m_outputFolder + u'/' + m_name;
    QList<std::pair<bool, std::function<void()>>> stages;
    stages.append({m_settings.datev, [this, base] {
                       const QString path = base + QStringLiteral(" DATEV.zip");
                       if (DatevExport().exportDATEV(m_documents, path))
                           addOutput(path);
                   }});
    stages.append({m_settings.xls, [this, base] {
                       const QString path = base + QStringLiteral(".xlsx");
                       if (exportXLS(m_documents, ExportRows(m_rows), path,
                                     m_settings.xlsGrouped ? XLSGroupBy::category : XLSGroupBy::none))
                           addOutput(path);
                   }});
    stages.append({m_settings.csv, [this, base] {
                       const QString path = base + QStringLiteral(".csv");
                       if (exportCSV(m_documents, ExportRows(m_rows), path))
                           addOutput(path);
                   }});
    stages.append({m_settings.json, [this, base] {
                       const QString path = base + QStringLiteral(".json");
                       if (exportJSON(m_documents, path))
                           addOutput(path);
                   }});

    // Chains the chosen stages, each after a yield and a Cancel test.
    Step next = [this] {
        if (!m_local->lExportPDF()) {
            if (m_settings.original) {
                // If the folder cannot be made the path stays empty; the loop still runs, but
                // writeOriginal returns at once for each document.
                m_originalsFolder = makeFolder(m_outputFolder + u'/' + lc(QStringLiteral("export.fileNameOriginals"))).value_or(QString());
                runDocumentLoop(0, true, [this] { runZipStage(); });
            } else {
                runZipStage();
            }
            return;
        }
        // Kept as a step of its own because it follows both the joined PDF and the loop over
        // single PDFs.
        Step originals = [this] {
            if (!m_settings.original) {
                runZipStage();
                return;
            }
            m_originalsFolder = makeFolder(m_outputFolder + u'/' + lc(QStringLiteral("export.fileNameOriginals"))).value_or(QString());
            runDocumentLoop(0, true, [this] { runZipStage(); });
        };
        if (m_settings.pdfMode == 1) {
            // One joined PDF of the documents' files.
            m_host.setBusyDetail(lc(QStringLiteral("busy.export.preparing")));
            checkedThen([this, originals] {
                const QString path = m_outputFolder + u'/' + m_name + QStringLiteral(".pdf");
                if (m_settings.pdfFormatted) {
                    (void)pdfForPositions(m_documents, m_settings.pdfDuplex, true, m_settings.placeholder, path,
                                          m_rows.share);
                    // The result of the call above is not looked at; addOutput leaves the path out
                    // when no file stands there.
                    addOutput(path);
                } else {
                    // Only the documents that have a file, whatever the placeholder setting.
                    QList<QByteArray> items;
                    for (DocumentSchema *document : std::as_const(m_documents)) {
                        if (std::optional<QByteArray> data = mxAssetData(*document))
                            items.append(*data);
                    }
                    if (writeJoinedPDF(path, items, m_settings.pdfDuplex)) {
                        addOutput(path);
                    } else {
                        log.warning(QStringLiteral("Failed to write combined PDF to ") + QUrl::fromLocalFile(path).toString());
                        // Told without waiting: the run goes on.
                        m_host.showAlert(lc(QStringLiteral("export.error.pdfWrite")), QFileInfo(path).fileName(), [] {});
                    }
                }
                m_nameProblem = false;
                originals();
            });
            return;
        }
        if (!m_onlyPDF)
            m_pdfFolder = makeFolder(m_outputFolder + u'/' + lc(QStringLiteral("export.fileNameDocuments"))).value_or(QString());
        else
            m_pdfFolder = m_outputFolder;
        // Cleared before the PDFs but not again before the originals, so a fallback name used in
        // either loop still leads to the warning at the end.
        m_nameProblem = false;
        runDocumentLoop(0, false, originals);
    };
    // Built from back to front, since a stage has to hold the one after it. With DATEV and CSV
    // chosen, CSV first wraps the PDF part and DATEV then wraps CSV, so they run as DATEV, CSV,
    // PDF.
    for (auto it = stages.crbegin(); it != stages.crend(); ++it) {
        if (!it->first)
            continue;
        // next is captured by value, which keeps the chain as it was before this assignment. A
        // reference would make the stage call itself.
        next = [this, stage = it->second, next] {
            checkedThen([stage, next] {
                stage();
                next();
            });
        };
    }
    next();
}

// Handles one document per turn of the event loop and queues itself for the next index, so the
// stack does not grow with the number of documents. With an empty list, or after the last
// document, it calls after directly. The shown count starts at 1: index 0 of 3 reads as 1 and 3.
void ExportRun::runDocumentLoop(int index, bool originals, Step after)
{
    if (index >= m_documents.size()) {
        after();
        return;
    }
    m_host.setBusyDetail(lcc(QStringLiteral("busy.export.documents"), {index + 1, int(m_documents.size())}));
    checkedThen([this, index, originals, after = std::move(after)] {
        DocumentSchema &document = *m_documents.at(index);
        if (originals)
            writeOriginal(document);
        else
            writeDocumentPDF(document);
        runDocumentLoop(index + 1, originals, after);
    });
}

// Tries the promised name first and then the name from mxItemFileName. A document without a file
// is skipped unless placeholders are wanted. A failure is logged and the loop goes on with the
// next document.
void ExportRun::writeDocumentPDF(DocumentSchema &document)
{
    if (m_pdfFolder.isEmpty())
        return;
    const bool hasFile = assetFileUrl(document.asset()).has_value();
    if (!hasFile && !m_settings.placeholder)
        return;
    // Every name is joined to its folder only when it stays inside it
    // (FileNameSanitizer.h); one that would not counts as a failed write.
    const auto write = [&](const Result<QString> &path) {
        if (!path) {
            log.warning(QStringLiteral("Export of document ") + document.uid().value_or(QStringLiteral("?"))
                        + QStringLiteral(": ") + path.error().message);
            return false;
        }
        // Comes before the test for a file, because the formatted PDF gets the placeholder setting
        // and deals with a missing file itself.
        if (m_settings.pdfFormatted)
            return pdfForPositions({&document}, false, true, m_settings.placeholder, path.value(), m_rows.share)
                .has_value();
        if (!hasFile)
            return exportPlaceholderPDF(path.value());
        return mxAssetCopyTo(document, QUrl::fromLocalFile(path.value()));
    };
    const QString fileName = promisedFileName(document);
    const Result<QString> primary = fileInsideFolder(m_pdfFolder, fileName);
    // The promised name may contain subfolders, which must exist before the write. The result is
    // not tested: if the folder is missing, the write fails and the fallback name is tried.
    if (primary && fileName.contains(u'/'))
        makeFolder(QFileInfo(primary.value()).path());
    if (write(primary)) {
        addOutput(primary.value());
        return;
    }
    const Result<QString> fallback = fileInsideFolder(m_pdfFolder, mxItemFileName(document) + QStringLiteral(".pdf"));
    // Set before the second attempt, so the user hears of the name problem even when the fallback
    // fails as well.
    m_nameProblem = true;
    if (write(fallback)) {
        addOutput(fallback.value());
        return;
    }
    log.warning(QStringLiteral("Export failed for document ") + document.uid().value_or(QStringLiteral("?"))
                + QStringLiteral(" even with UID fallback"));
}

// Copies the document's original under its promised name, or under the one from mxItemFileName if
// that fails. Both names get the same extension and go through unused, so a taken name leads to
// another free one. Documents without an original are skipped silently.
void ExportRun::writeOriginal(DocumentSchema &document)
{
    if (!assetFileUrl(document.assetOriginal()) || m_originalsFolder.isEmpty())
        return;
    const QString extension = mxAssetOriginalExtension(document);
    // The first free name of a file that stays inside the folder; none for
    // a name that would not.
    const auto unused = [this](const QString &name) -> std::optional<QUrl> {
        const Result<QString> path = fileInsideFolder(m_originalsFolder, name);
        if (!path) {
            log.warning(QStringLiteral("Original export: ") + path.error().message);
            return std::nullopt;
        }
        return mxUnusedURL(QUrl::fromLocalFile(path.value()));
    };
    const std::optional<QUrl> primary = unused(promisedCopyFileName(document, extension));
    if (primary && mxAssetOriginalCopyTo(document, *primary)) {
        addOutput(primary->toLocalFile());
        return;
    }
    const std::optional<QUrl> fallback = unused(mxItemFileName(document) + u'.' + extension);
    if (fallback && mxAssetOriginalCopyTo(document, *fallback)) {
        addOutput(fallback->toLocalFile());
        m_nameProblem = true;
        return;
    }
    log.warning(QStringLiteral("Original export failed for document ") + document.uid().value_or(QStringLiteral("?"))
                + QStringLiteral(" even with UID fallback"));
}

// Last stage before the report. Zipping runs on a pool thread, so the user interface stays
// responsive, and the result comes back to the application's thread, where the run is touched
// again.
void ExportRun::runZipStage()
{
    if (!m_zip) {
        conclude();
        return;
    }
    m_host.setBusyDetail(lc(QStringLiteral("busy.export.compressing")));
    if (exists(m_destination))
        m_host.moveToTrash(m_destination);
    const QPointer<ExportRun> guard(this);
    // The worker gets copies of both paths, so it never reads the run's members from another
    // thread.
    const QString folder = m_outputFolder;
    const QString archive = m_destination;
    QThreadPool::globalInstance()->start([guard, folder, archive] {
        const Result<void> zipped = zipFolderContents(folder, archive);
        const std::optional<Error> failure = zipped ? std::nullopt : std::optional<Error>(zipped.error());
        QMetaObject::invokeMethod(
            qApp,
            [guard, failure] {
                // The run may have been destroyed while the worker was zipping, so the guard is
                // tested before any member is used.
                if (!guard)
                    return;
                // The collected files are no longer needed, whether zipping worked or not. The
                // outputs listed so far pointed into this folder, so the archive replaces them.
                mxRemoveFolder(QUrl::fromLocalFile(guard->m_outputFolder));
                guard->m_outputs = {guard->m_destination};
                if (!failure) {
                    guard->conclude();
                    return;
                }
                log.error(QStringLiteral("Failed to create ZIP: ") + failure->message);
                // The archive is missing: say so instead of revealing nothing.
                guard->m_outputs.clear();
                guard->m_host.showAlert(lc(QStringLiteral("export.error.zip.title")), failure->message,
                                        [guard] {
                                            if (guard)
                                                guard->conclude();
                                        });
            },
            Qt::QueuedConnection);
    });
}

// Decides how the user learns of the result: with no outputs there is nothing to show, with
// showDestination the files are revealed, otherwise a message appears. All three ways go on to the
// warning about names.
void ExportRun::conclude()
{
    if (m_outputs.isEmpty()) {
        warnAboutNamesThenEnd();
        return;
    }
    if (m_settings.showDestination) {
        m_host.reveal(m_outputs);
        warnAboutNamesThenEnd();
        return;
    }
    // The busy panel goes first: the message is what the user reads now.
    m_host.finishBusy();
    m_host.showFinished(lc(QStringLiteral("export.finished.title")), finishedText(), m_outputs,
                        [guard = QPointer<ExportRun>(this)] {
                            if (guard)
                                guard->warnAboutNamesThenEnd();
                        });
}

QString ExportRun::finishedText() const
{
    // For an archive m_outputFolder was the temporary folder, which is gone by now, so the folder
    // of the archive is shown instead.
    const QString folder = m_zip ? QFileInfo(m_destination).absolutePath() : m_outputFolder;
    const QString shownFolder = QDir::toNativeSeparators(QDir::cleanPath(folder));
    // A single file is named relative to the shown folder: "/x/Out/Sub/a.pdf" in "/x/Out" reads
    // "Sub/a.pdf".
    if (m_outputs.size() == 1)
        return lcc(QStringLiteral("export.finished.oneFile"),
                   {QDir(folder).relativeFilePath(m_outputs.constFirst()), shownFolder});
    return lcc(QStringLiteral("export.finished.files"), {int(m_outputs.size()), shownFolder});
}

// Warns when the name template has a problem or a fallback name was needed. The run then ends only
// after the host calls back, so finished comes after the alert.
void ExportRun::warnAboutNamesThenEnd()
{
    if (promisedFileNameTemplateProblem() || m_nameProblem) {
        m_host.showAlert(lc(QStringLiteral("export.templateProblem.title")),
                         lc(QStringLiteral("export.templateProblem.message")),
                         [guard = QPointer<ExportRun>(this)] {
                             if (guard)
                                 guard->end(Outcome::completed);
                         });
        return;
    }
    end(Outcome::completed);
}

// Undoes as much as the mode allows. With zip only the temporary folder is removed, as the
// destination is not touched before runZipStage. A folder made for this run goes to the trash
// whole, and in plain mode only the listed outputs do.
void ExportRun::cancel()
{
    if (m_zip) {
        mxRemoveFolder(QUrl::fromLocalFile(m_outputFolder));
    } else if (m_newFolder) {
        m_host.moveToTrash(m_outputFolder);
    } else {
        for (const QString &path : std::as_const(m_outputs))
            m_host.moveToTrash(path);
    }
    log.userNote(QStringLiteral("Export cancelled by user"));
    end(Outcome::cancelled);
}

void ExportRun::end(Outcome outcome)
{
    // Makes a second call harmless, so finished is emitted at most once.
    if (m_ended)
        return;
    m_ended = true;
    // conclude may have called this already before its message, so the host has to accept it twice
    // in one run.
    m_host.finishBusy();
    Q_EMIT finished(outcome);
    // Deletion waits for the event loop, because callers further up the stack are still inside
    // this object's methods.
    deleteLater();
}

// Drops a path with no file behind it. If the list stays empty, conclude shows no finished message
// and reveals nothing.
void ExportRun::addOutput(const QString &path)
{
    // Only files this run wrote: a Cancel in plain mode trashes these, and
    // never a file that was there before.
    if (QFileInfo::exists(path))
        m_outputs.append(path);
}

} // namespace kelvara
