// The scanner roads in the built program on a virtual display: File ▸ Scan…,
// the feeder of SANE's own test device, Scan, and the pages as one new
// document in the library; and the same from the flatbed through the older
// scanner dialog.
#include "ProgramHome.h"
#include "ScannerRoad.h"
#include "TextPdf.h"
#include "VirtualDisplay.h"
#include "support/Files.h"
#include "support/storage/Package.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

// The files the library keeps its documents in.
QStringList assetsIn(const QString &package)
{
    QStringList found;
    QDirIterator it(package + QStringLiteral("/assets"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

TEST(ScannerProgram, TheFeedersPagesBecomeOneNewDocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QTemporaryDir sane;
    if (!test::writeSaneConfiguration(sane.path()))
        GTEST_SKIP() << "no SANE test backend configuration";
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    // Small pages, left as scanned: the road is under test, not the preparation.
    home.setDefault(QStringLiteral("ScannerV2DevicePrefs"),
                    QVariantMap{{QStringLiteral("test:0"), QByteArray(R"({"resolution":75,"colorMode":"grayscale"})")}});
    home.setDefault(QStringLiteral("ScannerV2Deskew"), false);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.start();
    // An empty library: its sidebar selects its first node.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();

    // The one scanner connects by itself, on its flatbed.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: ready, source flatbed"))) << home.logText().toStdString();
    const QString scanner = display.findWindow(QStringLiteral("^Scanner$"));
    ASSERT_FALSE(scanner.isEmpty()) << home.logText().toStdString();
    display.focus(scanner);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-flatbed")));

    // The source picker of the settings column: the feeder is the next
    // entry. A click opens its list (Return takes the entry) or only gives
    // it the keyboard (Down takes it at once).
    const QRect frame = display.windowGeometry(scanner);
    display.click(scanner, frame.width() - 300 + 200, 195);
    display.keys({QStringLiteral("Down")});
    const QString feeder = QStringLiteral("ScannerViewModel: ready, source documentFeeder");
    if (!test::waitUntil([&] { return home.logText().contains(feeder); }, 3000))
        display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(home.waitForLogLine(feeder)) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-feeder")));

    display.focus(scanner);
    display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scan: 10 page(s) scanned, 10 handed on"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_EQ(home.logText().count(QStringLiteral("Scan: 10 page(s) scanned")), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QString &path : assetsIn(package.url().toLocalFile())) {
            QPdfDocument pdf;
            if (pdf.load(path) == QPdfDocument::Error::None && pdf.pageCount() == 10)
                return true;
        }
        return false;
    })) << assetsIn(package.url().toLocalFile()).join(u'\n').toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-scanned")));

    // The library behind, with the scanner window out of the way.
    test::showLibraryWindow(display, scanner, window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-library")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

// Cancel during a feeder scan, then Scan again: the second scan's pages
// become a document and the window keeps the feeder. (The cancelled scan's
// pages once stayed under the names the next scan writes, and every later
// scan failed with "Error during device I/O".)
TEST(ScannerProgram, AScanAfterACancelBecomesADocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QTemporaryDir sane;
    // Each sheet comes slowly enough for a cancel to land in the run.
    if (!test::writeSaneConfiguration(sane.path(), {QStringLiteral("read-delay true"), QStringLiteral("read-delay-duration 200000")}))
        GTEST_SKIP() << "no SANE test backend configuration";
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    home.setDefault(QStringLiteral("ScannerV2DevicePrefs"),
                    QVariantMap{{QStringLiteral("test:0"), QByteArray(R"({"resolution":75,"colorMode":"grayscale"})")}});
    home.setDefault(QStringLiteral("ScannerV2Deskew"), false);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: ready, source flatbed"))) << home.logText().toStdString();
    const QString scanner = display.findWindow(QStringLiteral("^Scanner$"));
    ASSERT_FALSE(scanner.isEmpty()) << home.logText().toStdString();
    display.focus(scanner);
    // The feeder, as in the walk above.
    const QRect frame = display.windowGeometry(scanner);
    display.click(scanner, frame.width() - 300 + 200, 195);
    display.keys({QStringLiteral("Down")});
    const QString feeder = QStringLiteral("ScannerViewModel: ready, source documentFeeder");
    if (!test::waitUntil([&] { return home.logText().contains(feeder); }, 3000))
        display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(home.waitForLogLine(feeder)) << home.logText().toStdString();

    display.focus(scanner);
    display.keys({QStringLiteral("Return")}); // Scan
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: page 2 scanned"))) << home.logText().toStdString();
    display.keys({QStringLiteral("Escape")}); // Cancel
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: The scan was cancelled."))) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-cancelled")));

    display.focus(scanner);
    display.keys({QStringLiteral("Return")}); // Scan again
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("handed on"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during device I/O"))) << home.logText().toStdString();
    EXPECT_EQ(home.logText().count(QStringLiteral("ScannerViewModel: ready, source")), 2); // still the feeder
    EXPECT_TRUE(test::waitUntil([&] { return !assetsIn(package.url().toLocalFile()).isEmpty(); }));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-scanned-again")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

TEST(ScannerProgram, TheOlderDialogScansTheFlatbedIntoOneDocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QTemporaryDir sane;
    if (!test::writeSaneConfiguration(sane.path()))
        GTEST_SKIP() << "no SANE test backend configuration";
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    home.setDefault(QStringLiteral("UseLegacyScannerDialog"), true);
    // Set up before: the dialog keeps these starting values, a small page.
    home.setDefault(QStringLiteral("ScannerSetup3"), true);
    home.setDefault(QStringLiteral("IK_ScanResolution"), 75);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();

    // The older dialog, not the scanner window: the scanner waits in its list.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scanner window will appear"))) << home.logText().toStdString();
    const QString dialog = display.findWindow(QStringLiteral("^Scan$"));
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    // (Looked for once: findWindow() waits for a window that is to come.)
    EXPECT_TRUE(display.visibleWindows({QStringLiteral("--name"), QStringLiteral("^Scanner$")}).isEmpty());
    // The list fills once the scanners are read.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("mxScannerManager: added"))) << home.logText().toStdString();
    display.focus(dialog);
    display.click(dialog, 60, 18); // the list's first row
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("didOpenSessionWithError: success"))) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-options")));

    const QRect frame = display.windowGeometry(dialog);
    display.click(dialog, frame.width() - 60, frame.height() - 30); // Scan
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scan: 1 page(s) scanned"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("Scanner scanResolution=75 image dpi=75 delta=0")))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-scanned")));

    test::showLibraryWindow(display, dialog, window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-library")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

// File ▸ Scan to Folder…: the older dialog in file mode; the scanned page
// passes through a file in the chosen folder, which is read, deleted and
// imported. File ▸ Scan… while it shows closes it and opens it again in the
// other mode.
TEST(ScannerProgram, FileModeScansThroughTheChosenFolderAndTheOtherModeReopens)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QTemporaryDir sane;
    if (!test::writeSaneConfiguration(sane.path()))
        GTEST_SKIP() << "no SANE test backend configuration";
    QTemporaryDir scans;
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    home.setDefault(QStringLiteral("UseLegacyScannerDialog"), true);
    home.setDefault(QStringLiteral("ScannerSetup3"), true);
    home.setDefault(QStringLiteral("IK_ScanResolution"), 75);
    home.setDefault(QStringLiteral("ScannerDownloadsFolder"), scans.path());
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QString walked = test::chooseFileScanToFolder(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();

    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scanner window will appear"))) << home.logText().toStdString();
    const QString dialog = display.findWindow(QStringLiteral("^Scan$"));
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("mxScannerManager: added"))) << home.logText().toStdString();
    display.focus(dialog);
    display.click(dialog, 60, 18); // the list's first row
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("didOpenSessionWithError: success"))) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-file-mode")));

    const QRect frame = display.windowGeometry(dialog);
    display.click(dialog, frame.width() - 60, frame.height() - 30); // Scan
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scan: 1 page(s) scanned"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("didScanToURL ") + scans.path())) << home.logText().toStdString();
    EXPECT_TRUE(QDir(scans.path()).isEmpty()) << QDir(scans.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !assetsIn(package.url().toLocalFile()).isEmpty(); }));

    // The other mode while the dialog shows: it closes and opens again. The
    // dialog lies over the library window's menu bar, so the menu opens
    // from the keyboard.
    display.focus(window);
    QString reopened = test::openFileMenuWithKeys(home, display);
    if (reopened.isEmpty())
        reopened = test::walkMenuTo(home, display, QStringLiteral("Up"), QStringLiteral("Scan…"));
    ASSERT_TRUE(reopened.isEmpty()) << reopened.toStdString() << "\n" << home.logText().toStdString();
    display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(QStringLiteral("Scanner window will appear")) == 2; }))
        << home.logText().toStdString();
    const QString log = home.logText();
    EXPECT_GT(log.lastIndexOf(QStringLiteral("Scanner window will appear")), log.indexOf(QStringLiteral("Scanner window will disappear")));
    EXPECT_GE(log.indexOf(QStringLiteral("Scanner window will disappear")), 0);
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

// The pages of a PDF in the library, by file; none for a file that is no PDF.
QList<int> pdfPageCounts(const QString &package)
{
    QList<int> counts;
    for (const QString &path : assetsIn(package)) {
        QPdfDocument pdf;
        if (pdf.load(path) == QPdfDocument::Error::None)
            counts.append(pdf.pageCount());
    }
    return counts;
}

// A document selected in the list: the scanner window offers to add the
// pages to it, on from the start, and the scan goes onto the end of its
// PDF, whose new page is then recognised; no new document comes.
TEST(ScannerProgram, ScannedPagesAreAddedToTheSelectedDocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QTemporaryDir sane;
    if (!test::writeSaneConfiguration(sane.path()))
        GTEST_SKIP() << "no SANE test backend configuration";
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    home.setDefault(QStringLiteral("ScannerV2DevicePrefs"),
                    QVariantMap{{QStringLiteral("test:0"), QByteArray(R"({"resolution":75,"colorMode":"grayscale"})")}});
    home.setDefault(QStringLiteral("ScannerV2Deskew"), false);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    // A one-page invoice, handed over: the import selects it.
    const QString invoice = home.path(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(test::writeFile(invoice, test::pdfSaying(QStringLiteral("Invoice 4711 Harbour Ferries Total 84.00 EUR"))));
    EXPECT_EQ(home.run({invoice}).exitCode, 0);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#import Import operation finished"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents"))) << home.logText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return pdfPageCounts(package.url().toLocalFile()) == QList<int>{1}; }));
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();

    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: ready, source flatbed"))) << home.logText().toStdString();
    const QString scanner = display.findWindow(QStringLiteral("^Scanner$"));
    ASSERT_FALSE(scanner.isEmpty()) << home.logText().toStdString();
    display.focus(scanner);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-append")));
    display.keys({QStringLiteral("Return")}); // Scan
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("scan.append.savedPDF pages=2 to="))) << home.logText().toStdString();
    // Recognised again: the text recognition reads the pages and writes its
    // result as the document's file, still of two pages.
    const qsizetype appended = home.logText().indexOf(QStringLiteral("scan.append.savedPDF"));
    EXPECT_TRUE(test::waitUntil([&] { return home.logText().indexOf(QStringLiteral("Tesseract OCR: start"), appended) >= 0; }))
        << home.logText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return pdfPageCounts(package.url().toLocalFile()).contains(2); }))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("#arrayController arranged 2 documents")));
    // Only the new page is read: the invoice's text stays as it was, once,
    // in the document's text and in each of its files.
    const QString invoiceText = QStringLiteral("Invoice 4711 Harbour Ferries Total 84.00 EUR");
    EXPECT_TRUE(test::waitUntil([&] {
        return home.logText().indexOf(QStringLiteral(R"("content":"%1\n")").arg(invoiceText), appended) >= 0;
    })) << home.logText().toStdString();
    for (const QString &path : assetsIn(package.url().toLocalFile())) {
        QPdfDocument pdf;
        if (pdf.load(path) == QPdfDocument::Error::None)
            EXPECT_EQ(pdf.getAllText(0).text().simplified(), invoiceText) << path.toStdString();
    }

    test::showLibraryWindow(display, scanner, window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-appended")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

// A memory card with two photos, mounted (in a mount namespace of the
// program's own) where libgphoto2 finds cameras: the older dialog lists it,
// its photos show, both are chosen and imported, two documents.
TEST(ScannerProgram, TwoPhotosFromACameraBecomeTwoDocuments)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                      QStringLiteral("private"), QStringLiteral("true")})
        != 0)
        GTEST_SKIP() << "no private mount namespace (unshare needs to run as root)";
    QTemporaryDir folders;
    const QString card = folders.filePath(QStringLiteral("card"));
    const QString photos = folders.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(card));
    for (const auto &[name, colour] : {std::pair{"IMG_0001.JPG", Qt::darkRed}, std::pair{"IMG_0002.JPG", Qt::darkBlue}}) {
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(colour);
        ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("/DCIM/100TEST")));
        ASSERT_TRUE(photo.save(photos + QStringLiteral("/DCIM/100TEST/") + QString::fromLatin1(name), "JPG"));
    }
    // No scanner: the card is the list's only entry.
    QTemporaryDir sane;
    ASSERT_TRUE(test::writeFile(sane.filePath(QStringLiteral("dll.conf")), "\n"));
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    home.setDefault(QStringLiteral("UseLegacyScannerDialog"), true);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    QProcess &program = home.startThrough(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("/bin/sh"),
         QStringLiteral("-c"), QStringLiteral("mount -t tmpfs card \"$1\" && cp -R \"$2\"/. \"$1\"/ && exec \"$0\""),
         QStringLiteral(KELVARA_PROGRAM), card, photos});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();

    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Scanner window will appear"))) << home.logText().toStdString();
    const QString dialog = display.findWindow(QStringLiteral("^Scan$"));
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("mxScannerManager: added Mass Storage Camera (card)"))) << home.logText().toStdString();
    display.focus(dialog);
    display.click(dialog, 60, 18); // the list's first row
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Camera: 2 photo(s) on"))) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-camera")));

    // The photos, both, from the keyboard: into the list, all of it, Import.
    display.keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a"), QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Camera: importing 2 photo(s)"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 2 documents"))) << home.logText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return assetsIn(package.url().toLocalFile()).size() >= 2; }));

    test::showLibraryWindow(display, dialog, window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-camera-imported")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

} // namespace
} // namespace kelvara
