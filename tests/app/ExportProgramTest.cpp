// The built program on a virtual X display: File > Export… of a library,
// through the export dialog and the save dialog, into a ZIP archive or a
// workbook beside the name typed.
#include "ExportFixture.h"
#include "MenuWalk.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;
using test::VirtualDisplay;

const QString kDevice = u"0exportdevice0000000000001"_s;

// The export fixture, and this device's export settings: a ZIP archive of
// the tables, the JSON records and one formatted PDF per document (none of
// the documents has a file: each gets the framed placeholder page).
void exportLibrary(Context &moc)
{
    test::fillExportFixture(moc);
    LocalSchema *local = LocalSchema::mxCreateRecord(&moc, kDevice);
    local->setLExportZIP(true);
    local->setLExportCSV(true);
    local->setLExportJSON(true);
    local->setLExportXLS(true);
    local->setLExportPDF(true);
    local->setLExportPDFMode(0);
    local->setLExportPDFFormatted(true);
    local->setLExportCreatePlaceholderPDF(true);
    local->setLExportShowDestination(false);
}

// Three documents of another device, none with a file, two of whose ids
// climb out of any folder a file name made of them is joined to; this
// device exports one PDF per document, the placeholder page for those
// without a file, into a new folder.
void climbingDocuments(Context &moc)
{
    for (const auto &[uid, title] : {std::pair{u"../../../peer-escape"_s, u"Escape"_s},
                                     std::pair{u"../../.hidden"_s, u"Hidden"_s}, std::pair{u"docOK"_s, u"Plain"_s}})
        DocumentSchema::mxCreateRecord(&moc, uid, title)->setDate(20240501);
    LocalSchema *local = LocalSchema::mxCreateRecord(&moc, kDevice);
    local->setLExportPDF(true);
    local->setLExportPDFMode(0);
    local->setLExportCreatePlaceholderPDF(true);
    local->setLExportCreateFolder(true);
    local->setLExportShowDestination(false);
}

// File > Export…, left active.
void chooseExport(const VirtualDisplay &display, ProgramHome &home, const QString &window)
{
    const QString opened = test::openFileMenu(home, display, window);
    ASSERT_TRUE(opened.isEmpty()) << opened.toStdString();
    const QString walked = test::walkMenuTo(home, display, u"Up"_s, u"Export"_s);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << home.logText().toStdString();
}

// The save dialog that follows the export's options, given the focus: its
// name field takes the keys once the dialog has it (on a busy machine
// "ctrl+a" pressed as it maps is lost, and the path typed then lands after
// the proposed name). The options must have gone first, or the keys meant
// for the save dialog would reach them. Empty when no save dialog came.
QString focusSaveDialog(const VirtualDisplay &display, const QString &options)
{
    const QString saveDialog = display.findWindowAfter(u"^Export$"_s, options);
    if (!saveDialog.isEmpty())
        display.focus(saveDialog);
    return saveDialog;
}

TEST(ProgramExport, FileExportWritesTheChosenOutputsIntoTheArchiveNamedInTheSaveDialog)
{
    QTemporaryDir target;
    test::ProgramOpening opening;
    opening.home.setDefault(u"did"_s, kDevice);
    // With the debug log: "Menu will open" is a debug line.
    auto [display, package, home, window] = opening.start(3, QString(), exportLibrary);
    if (window.isEmpty())
        return;

    chooseExport(display, home, window);
    EXPECT_TRUE(display.photograph(u"program-export-file-menu"_s));
    display.keys({u"Return"_s});

    const QString dialog = display.findWindow(u"^Export$"_s);
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(u"program-export-dialog"_s));
    display.keys({u"Return"_s}); // the dialog's default button

    // The save dialog proposes a name; the user types a path of their own.
    // The export's options give way to its save dialog (slow on a busy machine).
    const QString saveDialog = focusSaveDialog(display, dialog);
    ASSERT_FALSE(saveDialog.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(u"program-export-save-dialog"_s));
    const QString archive = target.filePath(u"Q1 Export.zip"_s);
    ASSERT_TRUE(test::saveTypedPath(display, saveDialog, archive)) << home.logText().toStdString();

    // libzip writes the archive under another name and renames it when done.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(archive).size() > 0; }, 3 * test::kGenerousDeadlineMs))
        << home.logText().toStdString();
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-Z1"_s, archive});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.removeIf([](const QString &entry) { return entry.endsWith(u'/'); });
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u"Documents/item-docA.pdf"_s, u"Documents/item-docB.pdf"_s,
                                    u"Documents/item-docC.pdf"_s, u"Q1 Export.csv"_s, u"Q1 Export.json"_s,
                                    u"Q1 Export.xlsx"_s}))
        << home.logText().toStdString();
    // The export ends with a word of where the archive went; Return closes it.
    QList<test::Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-export-done"_s);
        return test::findWord(words, u"Finished"_s) && test::findWord(words, u"Manager"_s);
    })) << test::describe(words).toStdString();
    display.keys({u"Return"_s});
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// A peer library whose document ids climb ("../../../peer-escape"): Export
// with Documents as PDF and Create Placeholder PDF writes every file inside
// the folder chosen, "a/b/out", none beside or above it.
TEST(ProgramExport, APeersIdsThatClimbLeaveNoFileOutsideTheChosenFolder)
{
    QTemporaryDir target;
    ASSERT_TRUE(QDir(target.path()).mkpath(u"a/b"_s));
    test::ProgramOpening opening;
    opening.home.setDefault(u"did"_s, kDevice);
    auto [display, package, home, window] = opening.start(3, QString(), climbingDocuments);
    if (window.isEmpty())
        return;

    chooseExport(display, home, window);
    display.keys({u"Return"_s});
    const QString dialog = display.findWindow(u"^Export$"_s);
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    display.focus(dialog);
    display.keys({u"Return"_s});
    const QString saveDialog = focusSaveDialog(display, dialog);
    ASSERT_FALSE(saveDialog.isEmpty()) << home.logText().toStdString();
    ASSERT_TRUE(test::saveTypedPath(display, saveDialog, target.filePath(u"a/b/out"_s)))
        << home.logText().toStdString();

    // The export ends with its word of where the files went.
    QList<test::Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-export-climbing-ids"_s);
        return test::findWord(words, u"Finished"_s) && test::findWord(words, u"Manager"_s);
    }, 3 * test::kGenerousDeadlineMs)) << test::describe(words).toStdString() << home.logText().toStdString();
    QStringList files;
    QDirIterator walk(target.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(target.path()).relativeFilePath(walk.next()));
    files.sort();
    EXPECT_EQ(files, (QStringList{u"a/b/out/item-.. .. .. peer-escape.pdf"_s, u"a/b/out/item-.. .. .hidden.pdf"_s,
                                  u"a/b/out/item-docOK.pdf"_s}))
        << home.logText().toStdString();
    display.keys({u"Return"_s});
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// A library in EUR with two receipts in EUR and one in GBP (converted at
// its rate); this device
// exports only the workbook, beside the name typed, showing the title, the
// currency, the amount in the document's currency and the amount in EUR.
void twoCurrencyDocuments(Context &moc)
{
    mxSingletonWithMoc<SettingsSchema>(&moc)->setSCurrency(u"EUR"_s);
    const struct
    {
        const char *uid, *title, *currency, *gross, *amount, *rate;
        qint64 date;
    } receipts[] = {
        {"doc1", "Train", "EUR", "119.00", "119.00", nullptr, 20250310},
        {"doc2", "Paper", "EUR", "30.00", "30.00", nullptr, 20250311},
        {"doc3", "Hotel London", "GBP", "50.00", "60.00", "1.2", 20250312},
    };
    for (const auto &r : receipts) {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(r.uid),
                                                                  QString::fromLatin1(r.title));
        document->setCurrencyCode(QString::fromLatin1(r.currency));
        document->setGross(Decimal::fromString(QString::fromLatin1(r.gross)));
        document->setAmount(Decimal::fromString(QString::fromLatin1(r.amount)));
        if (r.rate)
            document->setExchangeRate(Decimal::fromString(QString::fromLatin1(r.rate)));
        document->setDate(r.date);
    }
    LocalSchema *local = LocalSchema::mxCreateRecord(&moc, kDevice);
    local->setLExportXLS(true);
    local->setLExportShowDestination(false);
    setMxExportColumns(*local,
                       test::exportColumnsShowing({u"title"_s, u"currency"_s, u"gross"_s, u"amount"_s}, u"EUR"_s));
}

TEST(ProgramExport, TheWorkbookTotalsTheAmountsOfEachCurrencyApart)
{
    QTemporaryDir target;
    test::ProgramOpening opening(QSize(1600, 1000), {});
    if (!opening.canRun() || QProcess::execute(u"/usr/bin/python3"_s, {u"-c"_s, u"import openpyxl"_s}) != 0)
        GTEST_SKIP() << "no Xvfb, xdotool or python3-openpyxl";
    opening.home.setDefault(u"did"_s, kDevice);
    auto [display, package, home, window] = opening.start(3, QString(), twoCurrencyDocuments);
    if (window.isEmpty())
        return;

    chooseExport(display, home, window);
    display.keys({u"Return"_s});
    const QString dialog = display.findWindow(u"^Export$"_s);
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    // A key pressed as the dialog maps, before it has the focus, is lost.
    display.focus(dialog);
    display.keys({u"Return"_s});
    // The export's options give way to its save dialog (slow on a busy machine).
    const QString saveDialog = focusSaveDialog(display, dialog);
    ASSERT_FALSE(saveDialog.isEmpty()) << home.logText().toStdString();
    ASSERT_TRUE(test::saveTypedPath(display, saveDialog, target.filePath(u"March"_s)))
        << home.logText().toStdString();
    const QString workbook = target.filePath(u"March.xlsx"_s);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(workbook).size() > 0; }, 3 * test::kGenerousDeadlineMs))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(u"program-export-two-currencies"_s));

    // Per cell of the sum rows: its value and number format.
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, uR"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[[c.value, c.number_format] for c in row] for row in sheet.iter_rows(min_row=5)]))
)"_s, workbook});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QJsonArray sums = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(sums.size(), 2) << python.readAllStandardError().toStdString();
    // Title, Currency, Amount (the document's currency), Amount in EUR.
    EXPECT_EQ(sums.at(0).toArray().at(2).toArray(), (QJsonArray{149.0, u"#,##0.00 \"EUR\""_s}));
    EXPECT_EQ(sums.at(1).toArray().at(2).toArray(), (QJsonArray{50.0, u"#,##0.00 \"GBP\""_s}));
    EXPECT_EQ(sums.at(0).toArray().at(3).toArray(), (QJsonArray{u"=SUM(D2:D4)"_s, u"#,##0.00"_s}));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
