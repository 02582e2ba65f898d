// The scanner roads in the built program on a virtual display: File ▸ Scan…,
// the feeder of SANE's own test device, Scan, and the pages as one new
// document in the library; and the same from the flatbed through the older
// scanner dialog.
#include "ProgramHome.h"
#include "ScannerRoad.h"
#include "VirtualDisplay.h"
#include "support/storage/Package.h"

#include <QDirIterator>
#include <QFile>
#include <QPdfDocument>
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
    display.xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), scanner});
    display.focus(window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-scanner-library")));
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
    EXPECT_TRUE(display.findWindow(QStringLiteral("^Scanner$")).isEmpty());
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

    display.xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), dialog});
    display.focus(window);
    EXPECT_TRUE(display.photograph(QStringLiteral("program-legacy-scanner-library")));
    EXPECT_TRUE(home.quit()) << "exit " << program.exitCode() << " status " << int(program.exitStatus());
}

} // namespace
} // namespace kelvara
