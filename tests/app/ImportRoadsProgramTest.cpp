// The built program on a virtual X display, on the roads that bring
// documents in and end a run: the toolbar's import menu, Edit ▸ Paste, a
// quit while an import runs, a kill and the start after it, and a start on
// a folder that is no library.
#include "PrivateSessionBus.h"
#include "ProgramDatabase.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "support/Files.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <string_view>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;
using test::VirtualDisplay;

// Places in the library window (its own coordinates): the toolbar's Import
// item, the menu bar's Edit menu and its Paste item.
const QPoint kImportItem(32, 33);
const QPoint kEditMenu(115, 8);
const QPoint kPasteItem(130, 108);

QByteArray roadPdfFile()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 400), QStringLiteral("Copied"));
    }
    return bytes;
}

// The titles of the package's documents that are not deleted, as another
// device reads them; with `hollowOnly` those without a file.
QStringList roadTitlesIn(const test::Package &package, bool hollowOnly = false)
{
    QStringList titles;
    test::Device device(package.url(), package.storage);
    device.round();
    device.moc->performAndWait([&] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc, mxPredicateNotDeleted())) {
            if (!hollowOnly || document->asset().value_or(QString()).isEmpty())
                titles.append(document->title().value_or(QString()));
        }
    });
    return titles;
}

// The program with its own HOME and session bus, on `display`.
struct RoadProgram
{
    explicit RoadProgram(const VirtualDisplay &display) : bus(home.path(QString()))
    {
        home.withoutDesktop();
        home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
        test::showProgramOn(home, display);
        home.setDefault(u"Debug"_s, true);
        home.setDefault(u"NSWindow Frame MVKelvaraWindow"_s, u"0 0 1400 900"_s);
    }
    QString log() const { return home.logText(); }

    ProgramHome home;
    test::PrivateSessionBus bus;
};

TEST(ProgramImportRoads, TheToolbarsImportButtonOpensTheImportMenu)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    RoadProgram program(display);
    program.home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    program.home.start();
    ASSERT_TRUE(program.home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s)) << program.log().toStdString();
    const QString window = display.findWindow(u"^Test$"_s);
    ASSERT_FALSE(window.isEmpty());
    display.focus(window);

    display.click(window, kImportItem.x(), kImportItem.y());
    // The menu hangs under the item, in the window's top left corner.
    EXPECT_TRUE(program.home.waitForLogLine(u"Menu will open"_s)) << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-import-menu"_s));
    display.keys({u"Escape"_s});
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

TEST(ProgramImportRoads, EditPasteImportsTheFileOnTheClipboard)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    RoadProgram program(display);
    const QString pdf = program.home.path(u"copied.pdf"_s);
    ASSERT_TRUE(test::writeFile(pdf, roadPdfFile()));
    program.home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    program.home.start();
    ASSERT_TRUE(program.home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s)) << program.log().toStdString();
    const QString window = display.findWindow(u"^Test$"_s);
    ASSERT_FALSE(window.isEmpty());

    // A file manager's copy of the file holds the clipboard while it runs.
    QProcess pad;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"DISPLAY"_s, display.name());
    environment.insert(u"ASAN_OPTIONS"_s, test::xcbSanitizerOptions());
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    pad.setProcessEnvironment(environment);
    pad.start(QStringLiteral(KELVARA_DRAGPAD), {u"copy"_s, pdf});
    ASSERT_TRUE(pad.waitForStarted());
    const QString padWindow = display.findWindow(u"^DragPad Copy$"_s);
    ASSERT_FALSE(padWindow.isEmpty());
    display.xdotool({u"windowmove"_s, u"--sync"_s, padWindow, u"1250"_s, u"700"_s});

    display.focus(window);
    display.click(window, kEditMenu.x(), kEditMenu.y());
    ASSERT_TRUE(program.home.waitForLogLine(u"Menu will open"_s)) << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-edit-menu-paste"_s));
    display.click(window, kPasteItem.x(), kPasteItem.y());
    ASSERT_TRUE(program.home.waitForLogLine(u"#arrayController arranged 1 documents"_s)) << program.log().toStdString();
    // Quitting earlier would rightly cancel the import and drop its document.
    ASSERT_TRUE(program.home.waitForLogLine(u"#import Import operation finished"_s)) << program.log().toStdString();
    // The list shows the new document without a click (left of the pad).
    QList<test::Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-edit-paste-imported"_s, QRect(0, 0, 1200, 1000));
        return test::findWord(words, u"copied.pdf"_s).has_value();
    })) << test::describe(words).toStdString();
    pad.kill();
    pad.waitForFinished();
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
    EXPECT_EQ(roadTitlesIn(package), QStringList{u"copied.pdf"_s});
}

// A page of dense text, large enough that its recognition keeps the import
// busy for a while; pages of other `variant`s differ.
QByteArray slowScan(int variant = 0)
{
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(34);
    painter.setFont(font);
    for (int line = 0; line < 80; ++line)
        painter.drawText(120, 120 + line * 42,
                         u"Position %1 Invoice %4-%2 office supplies, paper and toner 12,%3 EUR"_s.arg(line).arg(line + 100).arg(line % 90 + 10).arg(2025 + variant));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return bytes;
}

// A quit while a document is being imported asks first; quitting anyway
// leaves no document without its file for the next start.
TEST(ProgramImportRoads, AQuitDuringAnImportAsksAndLeavesNoHollowDocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    RoadProgram program(display);
    const QString scan = program.home.path(u"scan.png"_s);
    ASSERT_TRUE(test::writeFile(scan, slowScan()));
    program.home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    QProcess &process = program.home.start();
    ASSERT_TRUE(program.home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s)) << program.log().toStdString();
    const QString window = display.findWindow(u"^Test$"_s);
    ASSERT_FALSE(window.isEmpty());

    const ProgramHome::Run handed = program.home.run({u"--script"_s, u"import"_s, u"--type"_s, u"path"_s, scan});
    EXPECT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
    // The document is saved busy before its content is read.
    ASSERT_TRUE(program.home.waitForLogLine(u"#arrayController arranged 1 documents"_s)) << program.log().toStdString();

    display.focus(window);
    display.keys({u"ctrl+q"_s});
    ASSERT_TRUE(program.home.waitForLogLine(u"#quit Asking before quitting while documents are being imported"_s))
        << program.log().toStdString();
    // The question is on screen before it is answered (the log line comes first).
    QList<test::Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-quit-during-import"_s);
        return test::findWord(words, u"anyway?"_s).has_value();
    })) << test::describe(words).toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    display.keys({u"Return"_s}); // Quit, the first button
    EXPECT_TRUE(process.waitForFinished(3 * test::kGenerousDeadlineMs)) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(u"#quit Quit while documents are being imported"_s)) << program.log().toStdString();

    // The import was cut short (or ended while the question was up): the
    // next start shows no document without its file, and none is left.
    QFile::remove(program.home.logPath()); // the next start's log alone
    program.home.start();
    ASSERT_TRUE(program.home.waitForLogLine(u"#startup Startup sequence complete"_s)) << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-after-quit-during-import"_s));
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
    EXPECT_EQ(roadTitlesIn(package, true), QStringList());
}

// A program killed while it imports files handed to it (no quit, no
// clean-up) leaves documents saved busy and without their file; the next
// start removes them, and they stay gone through a further start. The
// user is told once, by the next start, which files were not imported.
TEST(ProgramImportRoads, AKillDuringAnImportLeavesNoHollowDocument)
{
    test::Package package;
    ProgramHome home;
    const test::PrivateSessionBus bus(home.path(QString()));
    home.withoutDesktop();
    home.setEnvironment(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    QProcess &killed = home.start();
    ASSERT_TRUE(home.waitForLogLine(u"#startup Startup sequence complete"_s)) << home.logText().toStdString();

    QStringList scans;
    for (int i = 1; i <= 4; ++i) {
        scans.append(home.path(u"scan-%1.png"_s.arg(i)));
        ASSERT_TRUE(test::writeFile(scans.last(), slowScan(i)));
    }
    EXPECT_EQ(home.run(scans).exitCode, 0);
    // Every document is saved, busy and without its file, before its
    // content is read; the kill comes while the pages are recognised.
    const Predicate busy = Predicate::compare(u"busy"_s, Predicate::Operator::equal, true);
    ASSERT_TRUE(test::waitUntil([&] {
        return test::savedCount(test::programDatabase(home), u"DocumentSchema"_s, busy) == scans.size();
    })) << home.logText().toStdString();
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(test::kGenerousDeadlineMs));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start after the kill" : "a further start");
        QFile::remove(home.logPath());
        home.start();
        ASSERT_TRUE(home.waitForLogLine(u"#startup Startup sequence complete"_s)) << home.logText().toStdString();
        // The user note (the alert's text is the same list) names each file.
        const QStringList notes = home.logText().split(u'\n').filter(u"Kelvara ended before these files were imported: "_s);
        if (start == 0) {
            ASSERT_EQ(notes.size(), 1) << home.logText().toStdString();
            EXPECT_TRUE(notes.first().startsWith(u"U|"_s)) << notes.first().toStdString();
            for (const QString &scan : scans)
                EXPECT_TRUE(notes.first().contains(scan)) << scan.toStdString();
        } else {
            EXPECT_EQ(notes, QStringList()) << "told once";
        }
        EXPECT_TRUE(home.quit()) << home.logText().toStdString();
        EXPECT_EQ(roadTitlesIn(package, true), QStringList());
    }
}

// The visible windows of the process `pid`.
QStringList windowsOf(const VirtualDisplay &display, qint64 pid)
{
    return display.visibleWindows({u"--pid"_s, QString::number(pid)});
}

// After a kill the next start tells of the crash (the problem alert) and of
// the files whose import the kill cut short; neither alert blocks the
// library window or quitting: the quit key quits from the window and from
// the problem alert.
TEST(ProgramImportRoads, AfterAKillTheAlertsOfTheNextStartBlockNeitherTheWindowNorQuitting)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    RoadProgram program(display);
    ProgramHome &home = program.home;
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    QStringList scans;
    for (int i = 1; i <= 2; ++i) {
        scans.append(home.path(u"scan-%1.png"_s.arg(i)));
        ASSERT_TRUE(test::writeFile(scans.last(), slowScan(i)));
    }
    const QString listShown = u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s;
    QProcess *running = &home.start();
    ASSERT_TRUE(home.waitForLogLine(listShown)) << program.log().toStdString();
    EXPECT_EQ(home.run(scans).exitCode, 0);
    const Predicate busy = Predicate::compare(u"busy"_s, Predicate::Operator::equal, true);
    ASSERT_TRUE(test::waitUntil([&] {
        return test::savedCount(test::programDatabase(home), u"DocumentSchema"_s, busy) == scans.size();
    })) << program.log().toStdString();

    for (const char *quitFrom : {"the library window", "the problem alert"}) {
        SCOPED_TRACE(quitFrom);
        running->kill();
        ASSERT_TRUE(running->waitForFinished(test::kGenerousDeadlineMs));
        QFile::remove(home.logPath());
        running = &home.start();
        // The library loads and shows a list behind the alerts.
        ASSERT_TRUE(home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: "_s)) << program.log().toStdString();
        ASSERT_TRUE(home.waitForLogLine(u"#startup Startup sequence complete"_s)) << program.log().toStdString();
        const QString window = display.findWindow(u"^Test$"_s);
        ASSERT_FALSE(window.isEmpty());
        const bool first = quitFrom == std::string_view("the library window");
        // The window, the problem alert and, after the first kill alone, the
        // files not imported.
        const qsizetype expected = first ? 3 : 2;
        QStringList windows;
        ASSERT_TRUE(test::waitUntil([&] { return (windows = windowsOf(display, running->processId())).size() == expected; }))
            << windows.join(u' ').toStdString();
        windows.removeAll(window);
        // Apart, so that the photograph shows each.
        for (qsizetype i = 0; i < windows.size(); ++i)
            display.xdotool({u"windowmove"_s, u"--sync"_s, windows.at(i), QString::number(40 + 760 * i), u"560"_s});
        QList<test::Word> words;
        EXPECT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, first ? u"program-after-kill-alerts"_s : u"program-after-kill-alert"_s);
            // The empty library's window has drawn its list by then.
            return test::findWord(words, u"problem"_s).has_value() && test::findWord(words, u"Yet"_s).has_value()
                   && (!first || test::findWord(words, u"imported"_s).has_value());
        })) << test::describe(words).toStdString();

        QString keyboardAt = window;
        if (!first) {
            // The problem alert: the program's one window besides the library's.
            ASSERT_EQ(windows.size(), 1);
            keyboardAt = windows.first();
        }
        display.focus(keyboardAt);
        display.keys({u"ctrl+q"_s});
        ASSERT_TRUE(running->waitForFinished(test::kGenerousDeadlineMs)) << program.log().toStdString();
        EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->exitCode(), 0);

        if (first) {
            // A start after a clean quit shows the library window alone.
            QFile::remove(home.logPath());
            running = &home.start();
            ASSERT_TRUE(home.waitForLogLine(u"#startup Startup sequence complete"_s)) << program.log().toStdString();
            EXPECT_EQ(windowsOf(display, running->processId()).size(), 1);
            EXPECT_FALSE(program.log().contains(u"Kelvara ended before these files were imported"_s));
        }
    }
    EXPECT_EQ(roadTitlesIn(package, true), QStringList());
}

// A start on a library folder that is empty shows the error and the
// first-launch window, not nothing.
TEST(ProgramImportRoads, AStartOnAnEmptyLibraryFolderShowsTheErrorAndTheFirstLaunchWindow)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    RoadProgram program(display);
    const QString empty = program.home.path(u"Empty.kelvara-space"_s);
    ASSERT_TRUE(QDir().mkpath(empty));
    const qint64 pid = program.home.start({empty}).processId();
    ASSERT_TRUE(program.home.waitForLogLine(u"#library Error: "_s)) << program.log().toStdString();
    EXPECT_FALSE(display.findWindow(u"^Kelvara$"_s).isEmpty()) << program.log().toStdString();
    // Two windows of the program: the first-launch window and the alert.
    EXPECT_TRUE(test::waitUntil([&] {
        return display.visibleWindows({u"--pid"_s, QString::number(pid)}).size() >= 2;
    })) << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-empty-library-folder"_s));
    display.keys({u"Return"_s});
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

} // namespace
} // namespace kelvara
