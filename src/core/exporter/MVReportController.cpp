/*
 * Keeps the report's settings and columns, turns them and the given documents into a print
 * document, and prints or saves that with or without attachments. A setter stores the settings and
 * leads to rebuildReport(), which puts columns, headers and a row source into a section and swaps
 * in a new SFPrintDocument. Output starts in writeReport(): without attachments the print document
 * does the work; with them the report goes to a temporary file, joinAttachments() merges it on a
 * pool thread and finishAttachmentJob() ends on the main thread. The callbacks hold a QPointer,
 * because the controller can be gone before they run.
 */
#include "core/exporter/MVReportController.h"

#include "core/exporter/MVPrintDocumentSectionDefault.h"
#include "core/exporter/ReportRows.h"
#include "core/exporter/print/SFPrintPaper.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/text/Localization.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/PdfJoiner.h"
#include "core/storage/AssetLoading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

// Gives a whole number or nothing, which leaves the fallback to the caller: 2 and 2.0 both give 2,
// while 1.5, a string or an invalid variant gives nothing.
std::optional<int> alignmentValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toInt();
    case QMetaType::Double:
        // NaN fails this test as well, being unequal to itself, and counts as no value.
        if (value.toDouble() == std::floor(value.toDouble()))
            return value.toInt();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Fixed columns are 70 points wide and the others share what is left. With
// many tax rates on an upright page that leaves the text columns (contact,
// category, tags, note) a few letters wide, or nothing at all, and their
// cells are dropped. Once a shared column would be narrower than a fixed one,
// every shown column gets the same share of the width instead.
void shareWidthWhenFixedColumnsCrowd(QList<SFPrintColumn> &columns, double innerWidth)
{
    // Has to match the width rebuildReport() gives fixed columns, because the sum below uses this
    // constant and not the widths in the list.
    constexpr double fixedWidth = 70;
    const auto fixedCount = std::count_if(columns.cbegin(), columns.cend(),
                                          [](const SFPrintColumn &column) { return column.width != 0; });
    const auto sharedCount = columns.size() - fixedCount;
    // With 535 points inside and six fixed columns, 535 - 420 = 115 are left. One shared column
    // gets all 115 and nothing changes; two would get 57.5 each, less than 70, so all eight
    // columns go to 0 and share alike. The test for no shared column must come first, as the count
    // is the divisor.
    if (sharedCount == 0 || (innerWidth - fixedWidth * double(fixedCount)) / double(sharedCount) >= fixedWidth)
        return;
    for (SFPrintColumn &column : columns)
        column.width = 0;
}

// A file that can't be opened gives nothing, but an empty file gives an empty array, so an empty
// result does not count as a failed read here.
std::optional<QByteArray> readReportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

// Starts with mxAssetData() as the file reader, so attaching works before setFileReader() is
// called; the formatted writer has no such default and stays empty until set.
MVReportController::MVReportController(ReportLibrary library, QList<ColumnConfig> defaultColumns, ReportHost &host,
                                       QObject *parent)
    : QObject(parent), baseFont(defaultBaseFont()), m_library(std::move(library)),
      m_defaultColumns(std::move(defaultColumns)), m_host(host),
      m_fileReader([](DocumentSchema &document) { return mxAssetData(document); })
{
    m_columns.loadColumns(m_library.local ? mxReportColumns(*m_library.local) : QVariant(), m_defaultColumns);
    // Connected after loadColumns(), so filling the columns can't call back into
    // saveSettingsAndRebuild() from the constructor.
    m_columns.setOnChange([this](const QVariantList &) { didChangeColConfig(); });
}

MVReportController::~MVReportController() = default;

QFont MVReportController::defaultBaseFont()
{
    const QString family = QStringLiteral("Helvetica Neue");
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8);
    return font;
}

// Goes through the public setters, so each value also sends settingsChanged(), while the flag
// holds back storing and rebuilding.
void MVReportController::loadSettings()
{
    LocalSchema *local = m_library.local;
    if (!local)
        return;
    // saveSettingsAndRebuild() writes all settings at once. Without this flag, setting the title
    // would already store the default false for sum, signs and the rest over values that have not
    // been read yet.
    m_initializing = true;
    setTitleString(local->lReportTitle().value_or(QString()));
    setShowSign(local->lReportSign());
    setShowSum(local->lReportSum());
    setShowLandscape(local->lReportLandscape());
    setAttach(local->lReportAttach());
    setAttachFormatted(local->lReportAttachFormatted());
    m_initializing = false;
}

// The signal goes out during loading too, so a view can follow the loaded values; the flag holds
// back just the storing.
void MVReportController::changed(bool stored)
{
    Q_EMIT settingsChanged();
    if (stored && !m_initializing)
        saveSettingsAndRebuild();
}

void MVReportController::setTitleString(const QString &title)
{
    m_title = title;
    changed(true);
}

void MVReportController::setShowSum(bool on)
{
    m_showSum = on;
    changed(true);
}

void MVReportController::setShowSign(bool on)
{
    m_showSign = on;
    changed(true);
}

void MVReportController::setShowLandscape(bool on)
{
    m_showLandscape = on;
    changed(true);
}

void MVReportController::setAttach(bool on)
{
    m_attach = on;
    changed(true);
}

void MVReportController::setAttachFormatted(bool on)
{
    m_attachFormatted = on;
    changed(true);
}

// Does not look at m_initializing, unlike changed(): a column change is stored even before
// loadSettings() has run.
void MVReportController::didChangeColConfig() { saveSettingsAndRebuild(); }

// Writes the whole set of settings whichever one changed, then rebuilds, so the record and the
// table come from the same values.
void MVReportController::saveSettingsAndRebuild()
{
    LocalSchema *local = m_library.local;
    if (!local)
        return;
    local->setLReportTitle(m_title);
    local->setLReportSum(m_showSum);
    local->setLReportLandscape(m_showLandscape);
    setMxReportColumns(*local, m_columns.columnDictionaries());
    local->setLReportSign(m_showSign);
    local->setLReportAttach(m_attach);
    local->setLReportAttachFormatted(m_attachFormatted);
    rebuildReport();
}

// The pointers are kept, not owned: the pending rows and a queued attachment job read the
// documents later, so they must stay alive until then.
void MVReportController::setDocuments(QList<DocumentSchema *> documents)
{
    m_documents = std::move(documents);
    // Tells an empty list from no list at all: with an empty one the report is still built,
    // without one rebuildReport() and writeReport() do nothing.
    m_hasDocuments = true;
    rebuildReport();
}

void MVReportController::setPrintHandler(SFPrintDocument::PrintHandler handler)
{
    // Kept as well as passed on, because each rebuild makes a new print document that needs the
    // handler again.
    m_printHandler = std::move(handler);
    if (m_printDocument)
        m_printDocument->setPrintHandler(m_printHandler);
}

// Makes a new section and print document from the current state instead of changing the old ones.
// If there are no documents yet, or the paper has no size, the earlier print document stays in
// place.
void MVReportController::rebuildReport()
{
    if (!m_hasDocuments)
        return;
    const SFPrintPaper paper = SFPrintPaper::defaultPaper();
    if (paper.size().isEmpty())
        return;

    // Maps column identifiers to titles, with "type" marking the row as the header.
    QVariantMap headers{{QStringLiteral("type"), QStringLiteral("header")}};
    QList<SFPrintColumn> printColumns;
    for (const QVariant &entry : m_columns.columnDictionaries()) {
        const QVariantMap column = entry.toMap();
        if (column.value(QStringLiteral("hidden")).toBool())
            continue;
        const QVariant idValue = column.value(QStringLiteral("id"));
        // The identifier links a column to its header and its row values, so an entry without a
        // usable one is left out.
        if (idValue.typeId() != QMetaType::QString || idValue.toString().isEmpty())
            continue;
        const QString id = idValue.toString();
        if (column.contains(QStringLiteral("title")))
            headers.insert(id, column.value(QStringLiteral("title")));
        else
            headers.remove(id);
        // Width 0 means a share of what the fixed columns leave; a missing or fractional alignment
        // becomes 0.
        SFPrintColumn printColumn = SFPrintColumn::column(id);
        printColumn.font = baseFont;
        printColumn.textColor = Qt::black;
        printColumn.width = column.value(QStringLiteral("fixed")).toBool() ? 70 : 0;
        printColumn.textAlignment = alignmentValue(column.value(QStringLiteral("align"))).value_or(0);
        printColumns.append(std::move(printColumn));
    }

    const QSizeF pageSize = m_showLandscape ? paper.landscapeSize() : paper.size();
    // Runs after the hidden columns are dropped, so that just the columns on the page count, and
    // with the width of the chosen orientation.
    shareWidthWhenFixedColumnsCrowd(printColumns, pageSize.width() - 60);

    QList<Decimal> rates;
    std::optional<QString> reverseCharge;
    if (m_library.share) {
        rates = mxTaxRatesList(*m_library.share);
        reverseCharge = m_library.share->sReverseCharge();
    }
    auto section = std::make_shared<MVPrintDocumentSectionDefault>();
    section->baseFont = baseFont;
    section->titleString = m_title;
    section->headers = headers;
    // The rows are made between events, while the preview is being laid out.
    QSet<QString> shown;
    // Has to be collected before the columns are moved into the section below. The rows then get
    // values for the visible columns alone.
    for (const SFPrintColumn &column : printColumns)
        shown.insert(column.identifier);
    section->pendingRows = std::make_unique<ReportRows>(m_documents, std::move(shown), m_showSign, m_showSum,
                                                        std::move(rates), std::move(reverseCharge));
    section->setColumnMargins(SFPrintMargins::margins(5));
    section->setColumns(std::move(printColumns));
    section->pageMargins = SFPrintMargins::margins(20, 20, 40, 40);
    section->pageSize = pageSize;
    m_section = section;

    auto *document = new SFPrintDocument(this);
    document->setSections({section});
    document->setPrintHandler(m_printHandler);
    // An earlier document may still have operations queued: it goes when
    // they are done.
    if (SFPrintDocument *previous = m_printDocument) {
        if (previous->operationCount() == 0)
            previous->deleteLater();
        else
            connect(previous, &SFPrintDocument::operationCountChanged, previous, [previous](int count) {
                if (count == 0)
                    previous->deleteLater();
            });
    }
    // Set before the signal, so a receiver that asks printDocument() gets the new document, and
    // rendering starts after receivers had the chance to connect.
    m_printDocument = document;
    Q_EMIT printDocumentChanged(document);
    document->render();
}

// Drops the last suffix alone: a package "Books.2.pkg" gives "Books.2" plus the localized "
// Report". No ".pdf" is added here.
QString MVReportController::proposedFileName() const
{
    QString base = QStringLiteral("Kelvara");
    if (!m_library.packagePath.isEmpty())
        base = QFileInfo(m_library.packagePath).completeBaseName();
    return base + lc(QStringLiteral(" Report"));
}

// Makes up a name and creates no file. The random UUID keeps jobs that run at the same time apart.
QString MVReportController::newTemporaryPdfPath()
{
    return QDir(mxAppTempFolder().toLocalFile()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                           + QStringLiteral(".pdf"));
}

void MVReportController::doPrintReport() { writeReport(std::nullopt, true); }

void MVReportController::doCancel() { m_host.endReportSheet(0); }

void MVReportController::saveReportTo(const QString &path)
{
    // Runs before the old file is moved, and again in writeReport(), which can also be called
    // directly.
    m_host.endEditing();
    const QFileInfo existing(path);
    // exists() follows a link and is false when its goal is missing, so the second test is needed
    // to catch a dangling link.
    if (existing.exists() || existing.isSymLink())
        m_host.moveToTrash(path); // a failure leaves the old file to be replaced
    writeReport(path, false);
}

void MVReportController::alertWriteFailed(const QString &path, const QString &error)
{
    m_host.showAlert(localize(QStringLiteral("The report could not be saved.")),
                     QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), error));
}

// Without attachments the print document prints or writes directly. With them three steps follow:
// write the report alone to a temporary file, join it with the attachments into the target, then
// print the target or report it as written.
void MVReportController::writeReport(const std::optional<QString> &path, bool print)
{
    // Comes before m_printDocument is read: committing the title can lead to setTitleString(),
    // whose rebuild replaces the document.
    m_host.endEditing();
    if (!m_hasDocuments || !m_printDocument)
        return;
    QPointer<MVReportController> guard(this);
    if (!m_attach) {
        if (print) {
            m_printDocument->printDocument();
            m_host.endReportSheet(1);
        } else if (path) {
            const QString target = *path;
            // A write that fails with an empty error text ends without an alert.
            m_printDocument->writeToFile(target, [guard, target](bool written, const QString &error) {
                if (!guard)
                    return;
                if (written)
                    Q_EMIT guard->reportWritten(target);
                else if (!error.isEmpty())
                    guard->alertWriteFailed(target, error);
            });
        }
        return;
    }

    // When printing without a path the joined PDF is temporary too, and finishAttachmentJob() sees
    // to its removal.
    const QString target = path.value_or(newTemporaryPdfPath());
    const QString reportPath = newTemporaryPdfPath();
    // Copied now, so that a setting changed while the job waits does not affect it.
    const bool formatted = m_attachFormatted;
    // The documents' files are taken here, on the main thread, before the
    // job is queued.
    QList<QByteArray> files;
    if (!formatted) {
        for (DocumentSchema *document : m_documents) {
            if (!document || !m_fileReader)
                continue;
            // Documents without a file, or with an empty one, are passed over; the others keep the
            // order of the report.
            if (std::optional<QByteArray> bytes = m_fileReader(*document); bytes && !bytes->isEmpty())
                files.append(std::move(*bytes));
        }
    }
    // Queued ahead of the join below, which reads this file. A rebuild in between does no harm to
    // the order, because the earlier document lives until its operation count is 0.
    m_printDocument->writeToFile(reportPath);
    const QList<DocumentSchema *> documents = m_documents;
    m_printDocument->addOperation([guard, reportPath, formatted, files, documents, target, print,
                                   path](SFPrintDocument &, SFPrintDocument::Done done) {
        // With the controller gone nobody else would remove the temporary report, and done() must
        // still run to end the operation.
        if (!guard) {
            QFile::remove(reportPath);
            done();
            return;
        }
        guard->joinAttachments(reportPath, formatted, files, documents, target, print, path, std::move(done));
    });
}

// Runs as an operation of the print document, so each way out has to call done() once: at once
// when the report can't be read, otherwise after the join has come back to the main thread.
void MVReportController::joinAttachments(const QString &reportPath, bool formatted, const QList<QByteArray> &files,
                                         const QList<DocumentSchema *> &documents, const QString &target, bool print,
                                         const std::optional<QString> &userPath, SFPrintDocument::Done done)
{
    const std::optional<QByteArray> report = readReportFile(reportPath);
    if (!report) {
        QFile::remove(reportPath);
        finishAttachmentJob(print, target, formatted, userPath,
                            localize(QStringLiteral("The report's PDF could not be read.")));
        done();
        return;
    }
    // The report comes first, the attachments after it.
    QList<QByteArray> parts{*report};
    if (formatted) {
        const QString formattedPath = newTemporaryPdfPath();
        // Without a writer, or when it writes nothing, the report is joined alone and the job
        // still succeeds.
        if (m_formattedWriter && m_formattedWriter(documents, formattedPath)) {
            if (std::optional<QByteArray> bytes = readReportFile(formattedPath))
                parts.append(*bytes);
        }
        QFile::remove(formattedPath);
    } else {
        parts.append(files);
    }
    QPointer<MVReportController> guard(this);
    // Joining builds the whole PDF in memory: off the main thread.
    QThreadPool::globalInstance()->start([guard, parts, reportPath, target, print, formatted, userPath, done] {
        const Result<void> joined = writeJoinedPDF(target, parts, false);
        QFile::remove(reportPath);
        const QString error = joined.ok() ? QString() : joined.error().message;
        // Posted to the application object, which lives on the main thread, and not to the
        // controller: done() must run even if the controller has gone, and the guard is tested on
        // the thread that deletes it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, target, print, formatted, userPath, error, done] {
                if (guard)
                    guard->finishAttachmentJob(print, target, formatted, userPath, error);
                done();
            },
            Qt::QueuedConnection);
    });
}

// Ends a job in one of three ways: an alert on an error, reportWritten() for a saved file, or the
// print dialog. An empty error text means success.
void MVReportController::finishAttachmentJob(bool print, const QString &target, bool formatted,
                                             const std::optional<QString> &userPath, const QString &error)
{
    if (m_printDocument)
        Q_EMIT m_printDocument->dismissProgressWindow();
    // A target that is not the user's own path was made up by writeReport() and has to be cleaned
    // up here.
    const bool temporaryTarget = !userPath || *userPath != target;
    if (!error.isEmpty()) {
        if (temporaryTarget)
            QFile::remove(target);
        // Names the user's path if there is one, since a temporary path says little to the user.
        alertWriteFailed(userPath.value_or(target), error);
        return;
    }
    if (!print) {
        Q_EMIT reportWritten(target);
        return;
    }
    const std::optional<QString> cleanup = temporaryTarget ? std::optional<QString>(target) : std::nullopt;
    QPointer<MVReportController> guard(this);
    m_host.printPdfFile(target, formatted, [guard, cleanup, target](bool opened) {
        // The file is removed when the dialog has ended, not sooner, as printing reads it. This
        // comes before the guard is tested, so it also happens when the controller is gone.
        if (cleanup)
            QFile::remove(*cleanup);
        if (!opened && guard)
            guard->m_host.showAlert(localize(QStringLiteral("The report could not be printed.")),
                                    QDir::toNativeSeparators(target));
    });
}

} // namespace kelvara
