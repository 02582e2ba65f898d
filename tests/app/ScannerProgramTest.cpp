// The scanner road in the built program on a virtual display: File ▸ Scan…,
// the feeder of SANE's own test device, Scan, and the pages as one new
// document in the library.
#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "support/storage/Package.h"

#include <QDirIterator>
#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

// A SANE configuration with the test device alone (see
// tests/support/scanner/SaneTestDevice.h, which does the same for a test
// process).
bool writeSaneConfiguration(const QString &folder)
{
    QFile stock(QStringLiteral("/etc/sane.d/test.conf"));
    if (!stock.open(QIODevice::ReadOnly))
        return false;
    QString conf = QString::fromUtf8(stock.readAll());
    conf.replace(QRegularExpression(QStringLiteral("(?m)^number_of_devices.*$")), QStringLiteral("number_of_devices 1"));
    QFile dll(folder + QStringLiteral("/dll.conf"));
    QFile test(folder + QStringLiteral("/test.conf"));
    return dll.open(QIODevice::WriteOnly) && dll.write("test\n") > 0 && test.open(QIODevice::WriteOnly)
           && test.write(conf.toUtf8()) > 0;
}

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
    if (!writeSaneConfiguration(sane.path()))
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
    display.focus(window);

    // File ▸ Scan…: the first menu opens under the pointer, Right goes on
    // to File, Up walks it from its end to the item.
    display.click(window, 30, 10);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Menu will open"))) << home.logText().toStdString();
    display.keys({QStringLiteral("Right")});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(QStringLiteral("Menu will open")) >= 2; }));
    const QString activeItem = QStringLiteral("Menu item active: ");
    const auto lastActiveItem = [&] {
        const QString log = home.logText();
        const qsizetype at = log.lastIndexOf(activeItem);
        return at < 0 ? QString() : log.mid(at + activeItem.size()).section(u'\n', 0, 0).trimmed();
    };
    // One key, one newly active item: wait for it before the next key.
    for (int i = 0; i < 20 && !lastActiveItem().startsWith(QStringLiteral("Scan")); ++i) {
        const QString before = lastActiveItem();
        display.keys({before.startsWith(QStringLiteral("Import...")) ? QStringLiteral("Down") : QStringLiteral("Up")});
        ASSERT_TRUE(test::waitUntil([&] { return lastActiveItem() != before; })) << home.logText().toStdString();
    }
    ASSERT_TRUE(lastActiveItem().startsWith(QStringLiteral("Scan"))) << home.logText().toStdString();
    display.keys({QStringLiteral("Return")});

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

} // namespace
} // namespace kelvara
