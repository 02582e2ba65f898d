/*
 * Runs whole exports into a temporary folder and checks what they leave behind. A test switches on
 * outputs in the local settings, RunFixture::run() starts an ExportRun and processes events until
 * it reports its outcome, and the test then compares that outcome, the files on disk and the log
 * RecordingHost kept of the run's calls. Settings and the Cancel count have to be in place before
 * run(). Each case builds its own RunFixture, so files, logs and counters start empty.
 */
#include "core/exporter/ExportRun.h"
#include "core/create/DefaultTemplates.h"
#include "core/exporter/FormattedPdf.h"
#include "core/exporter/TemplateTokens.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/DocumentFileNames.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "exporter/ExportLibrary.h"
#include "support/HostileNames.h"
#include "support/Pdfs.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The desktop of a run: records what it is asked and presses Cancel when
// the panel shows the detail `cancelAt` or a stage starts after `cancelAfterStages`.
class RecordingHost : public ExportRunHost
{
public:
    // The prefix and text form one entry, such as "begin Exporting…", so tests can compare the
    // order of calls as plain strings.
    void beginBusy(const QString &title) override { calls.append(u"begin "_s + title); }
    void setBusyDetail(const QString &detail) override { calls.append(u"detail "_s + detail); }
    // With cancelAfterChecks = 1 the first call counts to 1 and returns false, the second counts
    // to 2 and returns true, and so does each later one: Cancel stays pressed. With -1 the test
    // stops at the first condition and nothing is counted.
    bool isCancelled() const override { return cancelAfterChecks >= 0 && ++checks > cancelAfterChecks; }
    void finishBusy() override { calls.append(QStringLiteral("finish")); }
    bool moveToTrash(const QString &path) override
    {
        // Recorded before the move is tried, and by file name only, since the temporary folder
        // differs on each run. The file really is moved, so it also vanishes from filesBelow().
        trashed.append(QFileInfo(path).fileName());
        return QFile::moveToTrash(path);
    }
    void reveal(const QStringList &paths) override
    {
        calls.append(QStringLiteral("reveal"));
        revealed = paths;
    }
    void showAlert(const QString &title, const QString &, std::function<void()> dismissed) override
    {
        calls.append(u"alert "_s + title);
        alerts.append(title);
        // Dismissed at once, within the call. The run waits for this callback before it ends, so
        // without it run() would wait in vain.
        dismissed();
    }
    void showFinished(const QString &title, const QString &text, const QStringList &paths,
                      std::function<void()> dismissed) override
    {
        // "finished …" comes from the closing message, while the bare "finish" comes from
        // finishBusy(); tests look for both as exact entries.
        calls.append(u"finished "_s + title);
        finishedText = text;
        finishedPaths = paths;
        dismissed();
    }

    // One log for several methods, in call order. Trashed files and Cancel tests are not in it;
    // they have their own fields.
    QStringList calls;
    QString finishedText;
    QStringList finishedPaths;
    QStringList trashed;
    QStringList revealed;
    QStringList alerts;
    int cancelAfterChecks = -1; // the Cancel tests that pass before Cancel is pressed
    // Mutable because isCancelled() is const but has to count its calls.
    mutable int checks = 0;
};

// The files below `folder`, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Lists files only, so an empty folder left behind does not show. Hidden files are included,
    // so a stray dot file fails the comparison.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(folder).relativeFilePath(walk.next()));
    // The walk has no fixed order. Sorting goes by character code, where a space comes before a
    // dot, so expected lists put "Invoice 1.pdf" ahead of "Invoice.pdf".
    files.sort();
    return files;
}

// Everything one run needs: the library, an empty target folder and the host standing in for the
// desktop.
struct RunFixture
{
    test::ExportLibrary fixture;
    QTemporaryDir folder;
    RecordingHost host;

    LocalSchema &local() { return *fixture.lib.library->settingsLocal(); }

    // Starts one export of the fixture's current documents and blocks until it has ended. It can
    // be called again on the same fixture; the host's logs and counter then go on from the earlier
    // run.
    ExportRun::Outcome run(const QString &destination, bool zip)
    {
        std::optional<ExportRun::Outcome> outcome;
        auto *run = new ExportRun(fixture.documents, destination, zip, &local(),
                                  {&local(), &fixture.lib.settings(), QStringLiteral("EUR")}, host);
        // Connected before start(), so an outcome reported during start() is caught as well.
        QObject::connect(run, &ExportRun::finished, [&](ExportRun::Outcome value) { outcome = value; });
        run->start();
        // The run needs the event loop to make progress, so events are processed here instead of
        // just waiting.
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
        // A run that never reports reads as aborted, but the failed expectation above still marks
        // the test as failed.
        return outcome.value_or(ExportRun::Outcome::aborted);
    }
};

TEST(ExportRun, TheThreeLayoutsNameTheirOutputsAfterTheDestination)
{
    // In the plain layout the destination is a base name for files beside each other. With a new
    // folder it names the folder in full, while the files inside take only the part before the
    // first dot: Report.Q1/Report.csv. As a zip it is the one file written.
    const struct {
        const char *name;
        QString destination;
        bool zip;
        bool createFolder;
        QStringList files;
    } cases[] = {
        {"plain", u"Q1 Export"_s, false, false, {u"Q1 Export.csv"_s, u"Q1 Export.json"_s, u"Q1 Export.xlsx"_s}},
        {"new folder", u"Report.Q1"_s, false, true, {u"Report.Q1/Report.csv"_s, u"Report.Q1/Report.json"_s, u"Report.Q1/Report.xlsx"_s}},
        {"zip", u"Q1 Export.zip"_s, true, false, {u"Q1 Export.zip"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.local().setLExportCSV(true);
        f.local().setLExportJSON(true);
        f.local().setLExportXLS(true);
        f.local().setLExportCreateFolder(c.createFolder);
        f.local().setLExportShowDestination(true);
        const QString destination = f.folder.filePath(c.destination);
        EXPECT_EQ(f.run(destination, c.zip), ExportRun::Outcome::completed);
        EXPECT_EQ(filesBelow(f.folder.path()), c.files);
        // The archive is shown as one file; the other layouts show each of the three outputs.
        EXPECT_EQ(f.host.revealed.size(), c.zip ? 1 : 3);
        // The remembered name ends before the first dot, so "Q1 Export.zip" is kept as "Q1 Export"
        // and "Report.Q1" as "Report".
        EXPECT_EQ(f.local().lExportFileName(), QFileInfo(destination).fileName().section(u'.', 0, 0));
        EXPECT_EQ(f.host.calls.first(), QStringLiteral("begin Exporting…"));
        // The reveal belongs inside the run: the busy panel closes after it, as the last call.
        EXPECT_EQ(f.host.calls.last(), QStringLiteral("finish"));
    }
}

// A run that wrote something ends with a word: the file manager shows the
// outputs when the settings ask for it, else a message (once the busy panel
// is gone) says the export is done and where its files are, and offers to
// show them. A run that wrote nothing says no more than its writer did.
TEST(ExportRun, TheRunEndsWithAWordOfWhereItsFilesWent)
{
    // An empty `text` means that no closing message is expected, either because the files were
    // shown instead or because there are none.
    const struct {
        const char *name;
        QString destination;
        bool zip;
        bool createFolder;
        bool showDestination;
        bool pdfOnlyJoined; // nothing to join: no file at all
        QString text;       // "%1": the chosen folder
        int shown;          // files shown in the file manager
    } cases[] = {
        {"an archive", u"Q1 Export.zip"_s, true, false, false, false,
         u"“Q1 Export.zip” was saved in the folder “%1”."_s, 0},
        {"files beside the name", u"Q1 Export"_s, false, false, false, false,
         u"The 3 exported files were saved in the folder “%1”."_s, 0},
        {"a new folder", u"Report.Q1"_s, false, true, false, false,
         u"The 3 exported files were saved in the folder “%1/Report.Q1”."_s, 0},
        {"shown in the file manager", u"Q1 Export"_s, false, false, true, false, QString(), 3},
        {"nothing written", u"Q1 Export"_s, false, false, false, true, QString(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        if (c.pdfOnlyJoined) {
            // Mode 1 joins all PDFs into one file. Without formatting it needs documents that have
            // a file, and none here has one, so the run completes with an empty folder.
            f.local().setLExportPDF(true);
            f.local().setLExportPDFMode(1);
        } else {
            f.local().setLExportCSV(true);
            f.local().setLExportJSON(true);
            f.local().setLExportXLS(true);
        }
        f.local().setLExportCreateFolder(c.createFolder);
        f.local().setLExportShowDestination(c.showDestination);
        EXPECT_EQ(f.run(f.folder.filePath(c.destination), c.zip), ExportRun::Outcome::completed);
        // The message shows a cleaned path, so the expected folder is cleaned the same way before
        // it goes into the text.
        const QString folder = QDir::cleanPath(f.folder.path());
        // An empty text is kept away from arg(), which warns when there is no "%1" to replace.
        EXPECT_EQ(f.host.finishedText, c.text.isEmpty() ? QString() : c.text.arg(folder));
        EXPECT_EQ(f.host.revealed.size(), c.shown);
        if (c.text.isEmpty()) {
            EXPECT_FALSE(f.host.calls.contains(u"finished Export Finished"_s));
            continue;
        }
        // Full paths of the files really on disk. They share one prefix, so they stay in the
        // sorted order of filesBelow().
        QStringList written;
        for (const QString &file : filesBelow(f.folder.path()))
            written.append(QDir(f.folder.path()).filePath(file));
        // The message may offer the files in any order; only the set has to match. For a new
        // folder it offers the files inside, not the folder.
        QStringList offered = f.host.finishedPaths;
        offered.sort();
        EXPECT_EQ(offered, written);
        const qsizetype message = f.host.calls.indexOf(u"finished Export Finished"_s);
        // Rules out both a missing entry (-1) and the first place (0), so the entry before it can
        // be read below.
        ASSERT_GT(message, 0);
        EXPECT_EQ(f.host.calls.at(message - 1), u"finish"_s) << "the busy panel is gone first";
    }
}

TEST(ExportRun, TheArchiveHoldsTheOutputsAtItsTopLevel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is missing";
    RunFixture f;
    f.local().setLExportCSV(true);
    f.local().setLExportJSON(true);
    const QString destination = f.folder.filePath(QStringLiteral("Q1 Export.zip"));
    // An empty file already stands under the archive's name. The run has to move it to the trash
    // before it writes its own, and may trash nothing else.
    QFile stale(destination);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_EQ(f.run(destination, true), ExportRun::Outcome::completed);
    EXPECT_EQ(f.host.trashed, QStringList{u"Q1 Export.zip"_s});
    QProcess unzip;
    // -Z1 prints just the entry names, one per line.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), destination});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    // Names without a slash: no folder was packed around the files.
    EXPECT_EQ(entries, (QStringList{u"Q1 Export.csv"_s, u"Q1 Export.json"_s}));
}

TEST(ExportRun, CancelBeforeTheCsvStageRemovesWhatTheRunWrote)
{
    // `left` is what remains in the target folder and `trashed` what the host was asked to remove.
    // A folder the run created goes to the trash as one piece, while a cancelled archive puts
    // nothing in the trash and leaves nothing in the chosen folder.
    const struct {
        const char *name;
        bool zip;
        bool createFolder;
        QStringList left;
        QStringList trashed;
    } cases[] = {
        // The workbook was written, the CSV stage finds Cancel; a file that
        // was there before the run stays.
        {"plain", false, false, {u"Q1 Export.csv"_s}, {u"Q1 Export.xlsx"_s}},
        {"new folder", false, true, {}, {u"Q1 Export"_s}},
        {"zip", true, false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.local().setLExportXLS(true);
        f.local().setLExportCSV(true);
        f.local().setLExportCreateFolder(c.createFolder);
        f.host.cancelAfterChecks = 1; // the XLSX stage passes, the CSV stage is cancelled
        // Created before the run so that it hears the message logged on Cancel.
        test::LogRecorder recorder;
        // Only the plain layout can meet a file of the user's here. The CSV stage never starts, so
        // this file was neither replaced nor written by the run and must survive.
        if (!c.zip && !c.createFolder) {
            QFile before(f.folder.filePath(QStringLiteral("Q1 Export.csv")));
            ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        }
        const QString destination = f.folder.filePath(QStringLiteral("Q1 Export") + (c.zip ? u".zip"_s : u""_s));
        EXPECT_EQ(f.run(destination, c.zip), ExportRun::Outcome::cancelled);
        EXPECT_EQ(filesBelow(f.folder.path()), c.left);
        EXPECT_EQ(f.host.trashed, c.trashed);
        EXPECT_TRUE(recorder.contains(QStringLiteral("Export cancelled by user")));
        EXPECT_TRUE(f.host.revealed.isEmpty());
    }
}

TEST(ExportRun, CancelBeforeEachStageStopsThereAndRemovesWhatTheRunWrote)
{
    // Every output on, plain mode, the per-document PDFs as placeholder
    // pages. The run tests Cancel before DATEV, XLSX, CSV, JSON, then before
    // each of the four documents' PDFs (or once before the joined PDF) and
    // each of their originals.
    const QStringList data{u"Q1 Export DATEV.zip"_s, u"Q1 Export.xlsx"_s, u"Q1 Export.csv"_s, u"Q1 Export.json"_s};
    // `passing` also fixes the expected trash: with 2, DATEV and XLSX have been written and CSV
    // finds Cancel, hence data.mid(0, 2). The first original needs 4 data outputs + 4 document
    // PDFs = 8, but only 4 + 1 = 5 after a joined PDF.
    const struct {
        const char *stage;
        int pdfMode;
        int passing; // Cancel tests passed before Cancel is found
        QStringList trashed;
    } cases[] = {
        {"DATEV", 0, 0, {}},
        {"XLSX", 0, 1, data.mid(0, 1)},
        {"CSV", 0, 2, data.mid(0, 2)},
        {"JSON", 0, 3, data.mid(0, 3)},
        {"first document PDF", 0, 4, data},
        {"second document PDF", 0, 5, data + QStringList{u"item-docA.pdf"_s}},
        {"first original", 0, 8, data + QStringList{u"item-docA.pdf"_s, u"item-docB.pdf"_s, u"item-docC.pdf"_s, u"item-docD.pdf"_s}},
        {"joined PDF", 1, 4, data},
        {"first original after the joined PDF", 1, 5, data + QStringList{u"Q1 Export.pdf"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        RunFixture f;
        f.fixture.lib.settings().setSTemplatePDFTopLeft(defaultTemplatePDFTopLeft());
        f.local().setLExportDATEV(true);
        f.local().setLExportXLS(true);
        f.local().setLExportCSV(true);
        f.local().setLExportJSON(true);
        f.local().setLExportPDF(true);
        f.local().setLExportPDFMode(c.pdfMode);
        // Only the formatted joined PDF has pages for documents without a file; a plain one would
        // have nothing to join, and "Q1 Export.pdf" would be missing from the trash list.
        f.local().setLExportPDFFormatted(c.pdfMode == 1);
        // The documents have no files, so without the placeholder no per-document PDF would be
        // written and trashed.
        f.local().setLExportCreatePlaceholderPDF(true);
        f.local().setLExportOriginal(true);
        // Switched on so that an empty `revealed` below proves that Cancel keeps the file manager
        // closed.
        f.local().setLExportShowDestination(true);
        f.host.cancelAfterChecks = c.passing;
        test::LogRecorder recorder;
        EXPECT_EQ(f.run(f.folder.filePath(u"Q1 Export"_s), false), ExportRun::Outcome::cancelled);
        // Compared as a list, so the outputs also have to be trashed in the order they were
        // written.
        EXPECT_EQ(f.host.trashed, c.trashed);
        EXPECT_EQ(filesBelow(f.folder.path()), QStringList());
        EXPECT_EQ(f.host.checks, c.passing + 1); // nothing ran after the cancelled test
        EXPECT_TRUE(recorder.contains(QStringLiteral("Export cancelled by user")));
        EXPECT_TRUE(f.host.revealed.isEmpty());
        EXPECT_TRUE(f.host.alerts.isEmpty());
    }

    // The compression has no Cancel test: pressed then, the archive is made.
    RunFixture f;
    f.local().setLExportCSV(true);
    f.host.cancelAfterChecks = 1; // the CSV stage passes, every later test would cancel
    // Completed, although any second Cancel test would have returned true: none is made once the
    // CSV stage has begun.
    EXPECT_EQ(f.run(f.folder.filePath(u"Q1 Export.zip"_s), true), ExportRun::Outcome::completed);
    EXPECT_EQ(filesBelow(f.folder.path()), QStringList{u"Q1 Export.zip"_s});
}

TEST(ExportRun, FileNamesTheTemplateCouldNotGiveRaiseTheNameProblemAlert)
{
    // Makes stored name templates readable. The reader is set through a free function and so
    // outlasts a fixture, which is why the guard below clears it, also when an ASSERT leaves the
    // test early.
    installExportNameTemplates();
    const auto uninstall = qScopeGuard([] { setExportNameTemplateUnserializer({}); });
    // A template of one fixed text gives all four documents the same name, so the export has to
    // number them: "Invoice.pdf", then "Invoice 1.pdf" to "Invoice 3.pdf".
    const QString invoice = mxKelvaraDataSerialize(QVariantList{u"Invoice"_s});
    const QString alert = u"alert Some file names could not be made from the export name template"_s;
    // Where the template gives no usable name, the file falls back to "item-" and the document's
    // id. In the last case only docA falls back; the others are still numbered from 1, as if
    // "Invoice.pdf" had been used.
    const struct {
        const char *name;
        QString nameTemplate;
        bool blockFirstName; // a folder stands where the first document's PDF would go
        QStringList files;
        QStringList lastCalls;
    } cases[] = {
        {"names from the template", invoice, false,
         {u"Invoice 1.pdf"_s, u"Invoice 2.pdf"_s, u"Invoice 3.pdf"_s, u"Invoice.pdf"_s}, {u"reveal"_s, u"finish"_s}},
        {"a template that gives no name", u"not a stored template"_s, false,
         {u"item-docA.pdf"_s, u"item-docB.pdf"_s, u"item-docC.pdf"_s, u"item-docD.pdf"_s}, {u"reveal"_s, alert, u"finish"_s}},
        {"a name that cannot be written", invoice, true,
         {u"Invoice 1.pdf"_s, u"Invoice 2.pdf"_s, u"Invoice 3.pdf"_s, u"item-docA.pdf"_s}, {u"reveal"_s, alert, u"finish"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.fixture.lib.settings().setSTemplateExport(c.nameTemplate);
        f.local().setLExportPDF(true); // PDFs only: straight into the folder
        f.local().setLExportCreatePlaceholderPDF(true);
        f.local().setLExportShowDestination(true);
        if (c.blockFirstName) {
            // A folder of that name cannot be opened as a file, which makes the write fail.
            // filesBelow() does not list it.
            ASSERT_TRUE(QDir(f.folder.path()).mkdir(u"Invoice.pdf"_s));
        }
        EXPECT_EQ(f.run(f.folder.filePath(u"Q1 Export"_s), false), ExportRun::Outcome::completed);
        EXPECT_EQ(filesBelow(f.folder.path()), c.files);
        // After the reveal; the run ends once the alert is dismissed.
        EXPECT_EQ(f.host.calls.mid(f.host.calls.size() - c.lastCalls.size()), c.lastCalls);
    }
}

// Counts pages with qpdf, which accepts a PDF without any pages. It throws when the file cannot be
// opened, so a missing file fails the test instead of counting as 0.
int pageCount(const QString &path)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
}

// None of the fixture's documents has a file.
TEST(ExportRun, DocumentsWithoutAFileGetThePlaceholderPage)
{
    // The names used without an export name template: "item-" and the document's id.
    const QStringList perDocument{u"item-docA.pdf"_s, u"item-docB.pdf"_s, u"item-docC.pdf"_s, u"item-docD.pdf"_s};
    // Duplex adds pages only in the joined PDF: four one-page documents are each filled up to two
    // pages, 4 × 2 = 8. Without placeholders the formatted joined PDF is still written, with no
    // pages, while the plain one raises an alert and leaves no file. The run counts as completed
    // in all these cases.
    const struct {
        const char *name;
        int mode;
        bool formatted;
        bool duplex;
        bool placeholder;
        QStringList files;
        int pagesEach;
        QStringList alerts;
    } cases[] = {
        {"one PDF each, plain: the blank page", 0, false, true, true, perDocument, 1, {}},
        {"one PDF each, formatted: framed and stamped, never duplex", 0, true, true, true, perDocument, 1, {}},
        {"one PDF each, no placeholder", 0, true, false, false, {}, 0, {}},
        {"one PDF, formatted, duplex", 1, true, true, true, {u"Q1 Export.pdf"_s}, 8, {}},
        {"one PDF, formatted, no placeholder: no pages", 1, true, false, false, {u"Q1 Export.pdf"_s}, 0, {}},
        {"one PDF, plain: nothing to join", 1, false, false, true, {}, 0, {u"The PDF file could not be written."_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.fixture.lib.settings().setSTemplatePDFTopLeft(defaultTemplatePDFTopLeft()); // the reference
        f.local().setLExportPDF(true);
        f.local().setLExportPDFMode(c.mode);
        f.local().setLExportPDFFormatted(c.formatted);
        f.local().setLExportPDFDuplex(c.duplex);
        f.local().setLExportCreatePlaceholderPDF(c.placeholder);
        EXPECT_EQ(f.run(f.folder.filePath(u"Q1 Export"_s), false), ExportRun::Outcome::completed);
        EXPECT_EQ(filesBelow(f.folder.path()), c.files);
        EXPECT_EQ(f.host.alerts, c.alerts);
        for (const QString &file : c.files) {
            const QString path = f.folder.filePath(file);
            EXPECT_EQ(pageCount(path), c.pagesEach) << file.toStdString();
            QFile read(path);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            // Both directions are checked: a plain file has to equal the placeholder byte for
            // byte, and a formatted one has to differ from it.
            EXPECT_EQ(read.readAll() == placeholderPDFData(), !c.formatted) << file.toStdString();
        }
        // Only docA has the name "R-1", so the text shows that the stamp was filled from that
        // document. The case without placeholders has no file to open.
        if (c.formatted && c.mode == 0 && !c.files.isEmpty()) {
            QPdfDocument pdf;
            ASSERT_EQ(pdf.load(f.folder.filePath(u"item-docA.pdf"_s)), QPdfDocument::Error::None);
            EXPECT_TRUE(pdf.getAllText(0).text().contains(u"R-1"_s));
        }
    }
}

// Documents of another device whose ids, titles, contacts or export
// template climb, hide or overflow: every file of every kind of export
// (PDFs copied, placeholders, formatted PDFs, originals, the DATEV package)
// is written, and written inside the folder chosen, under visible names;
// so is the name a row dragged out offers.
TEST(ExportRun, EveryFileOfAnExportStaysInsideTheChosenFolder)
{
    installExportNameTemplates();
    const auto uninstall = qScopeGuard([] { setExportNameTemplateUnserializer({}); });
    // A real one-page PDF, so that the formatted export has something it can parse.
    const QByteArray pdf = test::pdfOfPages(1, 600);
    for (const test::HostileName &hostile : test::hostileNames()) {
        // Title and contact are hostile in both rounds. The first round also uses the text as
        // document id and leaves the export template unset; the second has harmless ids and builds
        // names from a template.
        for (const bool byTemplate : {false, true}) {
            SCOPED_TRACE(std::string(hostile.name) + (byTemplate ? " in titles and the template" : " as the ids"));
            RunFixture f;
            test::NavigationLibrary &lib = f.fixture.lib;
            lib.contact(u"conHostile"_s, hostile.text);
            const auto fill = [&](DocumentSchema &doc) {
                doc.setTitle(hostile.text);
                doc.setContact(u"conHostile"_s);
                doc.setDate(20240501);
                doc.setCurrencyCode(u"EUR"_s);
                doc.setGross(test::dec("119"));
            };
            DocumentSchema *withFile = lib.document(byTemplate ? u"docFile"_s : hostile.text, fill);
            // The suffix keeps the two ids apart; the hostile part stays at the front.
            DocumentSchema *withoutFile = lib.document(byTemplate ? u"docNone"_s : hostile.text + u"-none"_s, fill);
            f.fixture.attachFile(*withFile, pdf, hostile.text);
            // The text stands on both sides of the dot, so it also reaches whatever the export
            // takes as the file's extension.
            f.fixture.attachFile(*withFile, "original bytes", hostile.text + u'.' + hostile.text, true);
            if (byTemplate) {
                // For a hostile text X the pieces join to XX/X/.X: the template itself adds folder
                // separators and a leading dot, on top of what X contains.
                const QVariantList pieces{hostile.text, QVariant::fromValue(MVToken{u"MVToken"_s, u"Title"_s, u"title"_s, {}}),
                                          u"/"_s, QVariant::fromValue(MVToken{u"MVToken"_s, u"Contact"_s, u"sender.title"_s, {}}),
                                          u"/."_s, QVariant::fromValue(MVToken{u"MVToken"_s, u"Title"_s, u"title"_s, {}})};
                lib.settings().setSTemplateExport(mxKelvaraDataSerialize(pieces));
            }
            lib.save();
            // Replaces the fixture's four documents, so the counts below rest on these two alone.
            f.fixture.documents = {withFile, withoutFile};
            // The target lies two levels down, so a name that climbs one or two folders still
            // lands inside the temporary folder, where filesBelow() finds it.
            ASSERT_TRUE(QDir(f.folder.path()).mkpath(u"a/b"_s));

            // Everything at once into a new folder, then formatted PDFs alone beside it.
            f.local().setLExportPDF(true);
            f.local().setLExportPDFMode(0);
            f.local().setLExportCreatePlaceholderPDF(true);
            f.local().setLExportOriginal(true);
            f.local().setLExportDATEV(true);
            f.local().setLExportCreateFolder(true);
            EXPECT_EQ(f.run(f.folder.filePath(u"a/b/out"_s), false), ExportRun::Outcome::completed);
            // The second run reuses the fixture, so the outputs of the first that are not wanted
            // again are switched off.
            f.local().setLExportOriginal(false);
            f.local().setLExportDATEV(false);
            f.local().setLExportCreateFolder(false);
            f.local().setLExportPDFFormatted(true);
            // Without "create folder" the run does not make its target folder, so it has to exist
            // beforehand.
            ASSERT_TRUE(QDir(f.folder.path()).mkpath(u"a/b/formatted"_s));
            EXPECT_EQ(f.run(f.folder.filePath(u"a/b/formatted/Q1"_s), false), ExportRun::Outcome::completed);

            const QStringList files = filesBelow(f.folder.path());
            for (const QString &file : files) {
                SCOPED_TRACE(file.left(120).toStdString());
                EXPECT_TRUE(file.startsWith(u"a/b/out/"_s) || file.startsWith(u"a/b/formatted/"_s));
                // Each folder and file name on the way is checked, not just the last one.
                for (const QString &piece : file.split(u'/'))
                    EXPECT_TRUE(isConfinedFileName(piece));
            }
            // Two PDFs (a copy and a placeholder), one original and the
            // package; two formatted PDFs.
            EXPECT_EQ(files.filter(QRegularExpression(u"^a/b/out/Documents/"_s)).size(), 2);
            // Only one document has an original; the other adds nothing here.
            EXPECT_EQ(files.filter(QRegularExpression(u"^a/b/out/Originals/"_s)).size(), 1);
            EXPECT_EQ(files.filter(QRegularExpression(u"^a/b/out/[^/]+ DATEV\\.zip$"_s)).size(), 1);
            EXPECT_EQ(files.filter(QRegularExpression(u"^a/b/formatted/"_s)).size(), 2);
            // 2 + 1 + 1 + 2 = 6, so no further file exists outside the four patterns.
            EXPECT_EQ(files.size(), 6);

            // Dragging does not go through ExportRun, so its file name is checked separately.
            const std::optional<MxPasteboardItem> dragged = pasteboardWriter(*withFile, nullptr, lib.library);
            ASSERT_TRUE(dragged);
            EXPECT_TRUE(isConfinedFileName(dragged->fileName)) << dragged->fileName.left(80).toStdString();
        }
    }
}

TEST(ExportRun, AMissingFolderAbortsWithTheRunsMessage)
{
    RunFixture f;
    f.local().setLExportCSV(true);
    test::LogRecorder recorder;
    // The folder "missing" is not there. run() also returns aborted when no outcome arrives, so
    // the logged message is what shows that the run itself gave up.
    EXPECT_EQ(f.run(f.folder.filePath(QStringLiteral("missing/Q1")), false), ExportRun::Outcome::aborted);
    EXPECT_TRUE(recorder.contains(QStringLiteral("Target folder does not exist. Aborting.")));
    // The busy panel is closed on this way out too.
    EXPECT_EQ(f.host.calls.last(), QStringLiteral("finish"));
}

} // namespace
} // namespace kelvara
