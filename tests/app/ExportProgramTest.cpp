// The built program on a virtual X display: File > Export… of a library,
// through the export dialog and the save dialog, into a ZIP archive.
#include "ExportFixture.h"
#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "core/model/LocalSchema.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
void writeLibrary(const test::Package &package)
{
    test::Device device(package.url(), package.storage);
    device.edit([&] {
        test::fillExportFixture(*device.moc);
        LocalSchema *local = LocalSchema::mxCreateRecord(device.moc.get(), kDevice);
        local->setLExportZIP(true);
        local->setLExportCSV(true);
        local->setLExportJSON(true);
        local->setLExportXLS(true);
        local->setLExportPDF(true);
        local->setLExportPDFMode(0);
        local->setLExportPDFFormatted(true);
        local->setLExportCreatePlaceholderPDF(true);
        local->setLExportShowDestination(false);
    });
}

TEST(ProgramExport, FileExportWritesTheChosenOutputsIntoTheArchiveNamedInTheSaveDialog)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    writeLibrary(package);
    QTemporaryDir target;
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    home.setDefault(u"did"_s, kDevice);
    home.setDefault(u"Debug"_s, true); // "Menu will open" is a debug line
    home.start();
    ASSERT_TRUE(home.waitForLogLine(u"#arrayController arranged 3 documents"_s)) << home.logText().toStdString();
    const QString window = display.findWindow(u"^Test$"_s);
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();

    // File is the second menu; Export… is its fourth item from the end.
    display.focus(window);
    display.click(window, 30, 10);
    ASSERT_TRUE(home.waitForLogLine(u"Menu will open"_s)) << home.logText().toStdString();
    display.keys({u"Right"_s});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(u"Menu will open"_s) >= 2; }));
    display.keys({u"Up"_s, u"Up"_s, u"Up"_s, u"Up"_s});
    EXPECT_TRUE(display.photograph(u"program-export-file-menu"_s));
    display.keys({u"Return"_s});

    const QString dialog = display.findWindow(u"^Export$"_s);
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(u"program-export-dialog"_s));
    display.keys({u"Return"_s}); // the dialog's default button

    // The save dialog proposes a name; the user types a path of their own.
    ASSERT_TRUE(test::waitUntil([&] {
        return display.xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Export$"_s}) != dialog;
    }));
    EXPECT_TRUE(display.photograph(u"program-export-save-dialog"_s));
    const QString archive = target.filePath(u"Q1 Export.zip"_s);
    display.keys({u"ctrl+a"_s});
    display.type(archive);
    display.keys({u"Return"_s});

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
    EXPECT_TRUE(display.photograph(u"program-export-done"_s));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
