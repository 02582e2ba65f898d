// The built program on a virtual X display with the clipboard of X: the
// documents of one program's library copied and pasted into another
// program's library arrive with their fields and files.
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/TemplateText.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "support/Files.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QPoint>
#include <QRect>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;
using test::VirtualDisplay;

const QString kForeignClient = u"0device00000000000000000x1"_s;
QByteArray fileOf(int i) { return "%PDF-1.4\n% document " + QByteArray::number(i) + "\n%%EOF\n"; }

// A PDF an import takes: one page that QtPdf and qpdf open.
QByteArray onePagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 400), QStringLiteral("Dropped"));
    }
    return bytes;
}

// Documents whose files lie in the package as another device stored them.
void writeDocumentsWithFiles(const test::Package &package, int count)
{
    test::Device device(package.url(), package.storage);
    device.edit([&] {
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = fileOf(i);
            ASSERT_TRUE(package.storage->writeRaw({u"assets"_s, kForeignClient, u"1"_s, u"%1.dat"_s.arg(i)}, bytes, true));
            const AssetInfo info{kForeignClient, i, bytes.size(), u"application/pdf"_s, assetContentChecksum(bytes),
                                 u"Invoice %1.pdf"_s.arg(i)};
            DocumentSchema *document = DocumentSchema::mxCreateRecord(device.moc.get(), u"doc%1"_s.arg(i),
                                                                      u"Invoice %1"_s.arg(i, 2, 10, QChar(u'0')));
            document->setGross(Decimal::fromString(u"%1.50"_s.arg(10 + i)));
            document->setDate(20250301 + i % 28);
            document->setNotes(u"note %1"_s.arg(i));
            document->setAsset(info.assetUrl());
        }
    });
}

// The titles of the package's documents with the checksums of their files.
QMap<QString, QString> documentsOf(const test::Package &package)
{
    QMap<QString, QString> seen;
    test::Device device(package.url(), package.storage);
    device.round();
    device.moc->performAndWait([&] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc)) {
            const std::optional<AssetInfo> asset = assetInfoFromAssetUrl(document->asset());
            seen.insert(document->title().value_or(QString()), asset ? asset->checksum : QString());
        }
    });
    return seen;
}

// A program with its own HOME and session bus (so that neither hands its
// start to the other), its window at `frame` of the screen.
struct Program
{
    Program(const VirtualDisplay &display, const test::Package &package, const QRect &frame)
        : bus(home.path(QString())), m_display(display)
    {
        home.withoutDesktop();
        home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
        test::showProgramOn(home, display);
        home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
        home.setDefault(u"Debug"_s, true);
        home.setDefault(u"NSWindow Frame MVKelvaraWindow"_s,
                        u"%1 %2 %3 %4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    }
    // Starts the program; once its list shows `count` documents, its window.
    QString start(int count)
    {
        m_pid = home.start().processId();
        // An empty list is shown without being arranged.
        const QString shown = count == 0 ? u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s
                                         : u"#arrayController arranged %1 documents"_s.arg(count);
        EXPECT_TRUE(home.waitForLogLine(shown)) << home.logText().toStdString();
        return window();
    }
    QString log() const { return home.logText(); }
    // The program's shown library window.
    QString window() const
    {
        QString found;
        EXPECT_TRUE(test::waitUntil([&] {
            found = m_display.visibleWindows({u"--all"_s, u"--pid"_s, QString::number(m_pid), u"--name"_s, u"^Test$"_s})
                        .value(0);
            return !found.isEmpty();
        })) << home.logText().toStdString();
        return found;
    }

    ProgramHome home;
    test::PrivateSessionBus bus;

private:
    const VirtualDisplay &m_display;
    qint64 m_pid = 0;
};

// Where two programs' windows stand side by side, and a point on the first
// row of the document list and one on the sidebar of a window at `kLeft`.
const QRect kLeft(0, 0, 790, 900);
const QRect kRight(800, 0, 790, 900);
const QPoint kListRow(400, 105);
const QPoint kSidebar(60, 66);
// A point on the dashboard right of the list, in a window at `kLeft`.
const QPoint kDashboard(620, 500);
// Logged each time the import queue has run empty.
const QString kImportsFinished = u"Progress: Finished progress"_s;

// Gives `window` the keyboard and waits until the display says it has it.
bool giveKeyboard(const VirtualDisplay &display, const QString &window)
{
    return test::waitUntil([&] {
        display.focus(window);
        return display.xdotool({u"getwindowfocus"_s}) == window;
    });
}

TEST(ProgramPasteboard, DocumentsCopiedInOneProgramArePastedIntoAnother)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package from(u"0workspace00000000000000a1"_s);
    test::Package into(u"0workspace00000000000000b1"_s);
    writeDocumentsWithFiles(from, 3);
    const QMap<QString, QString> copied = documentsOf(from);
    ASSERT_EQ(copied.size(), 3);

    Program source(display, from, kLeft);
    const QString sourceWindow = source.start(3);
    ASSERT_FALSE(sourceWindow.isEmpty());
    Program target(display, into, kRight);
    const QString targetWindow = target.start(0);
    ASSERT_FALSE(targetWindow.isEmpty());

    display.click(sourceWindow, kListRow.x(), kListRow.y());
    ASSERT_TRUE(giveKeyboard(display, sourceWindow));
    display.keys({u"ctrl+a"_s, u"ctrl+c"_s});
    EXPECT_TRUE(display.photograph(u"program-pasteboard-copied"_s));
    display.click(targetWindow, 400, 250);
    ASSERT_TRUE(giveKeyboard(display, targetWindow));
    const qsizetype importsBefore = target.log().count(kImportsFinished);
    display.keys({u"ctrl+v"_s});
    ASSERT_TRUE(target.home.waitForLogLine(u"#paste from Kelvara"_s))
        << "focus " << display.xdotool({u"getwindowfocus"_s}).toStdString() << " target " << targetWindow.toStdString()
        << " source " << sourceWindow.toStdString() << "\n"
        << target.log().toStdString() << source.log().toStdString();
    ASSERT_TRUE(target.home.waitForLogLine(u"#arrayController arranged 3 documents"_s)) << target.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return target.log().count(kImportsFinished) > importsBefore; }));
    EXPECT_TRUE(display.photograph(u"program-pasteboard-pasted"_s));

    EXPECT_TRUE(target.home.quit()) << target.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return documentsOf(into) == copied; })) << target.log().toStdString();
    EXPECT_TRUE(source.home.quit()) << source.log().toStdString();
}

// A window of the drag pad, a program of its own.
class DragPad
{
public:
    DragPad(const VirtualDisplay &display, const QString &mode, const QString &path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display.name());
        environment.insert(u"ASAN_OPTIONS"_s, test::xcbSanitizerOptions());
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KELVARA_DRAGPAD), {mode, path});
        EXPECT_TRUE(m_process.waitForStarted());
        const QString title = mode == u"source"_s ? u"^DragPad Source$"_s : u"^DragPad Target$"_s;
        // A pad that ended at its start (its error is on the test's output)
        // shows no window; the case then ends at once.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                if (m_process.waitForFinished(0))
                    return true;
                window = display.visibleWindows({u"--name"_s, title}).value(0);
                return !window.isEmpty();
            },
            3 * test::kGenerousDeadlineMs));
        EXPECT_EQ(m_process.state(), QProcess::Running);
    }
    ~DragPad()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // What it printed so far (read without an event loop).
    QString output()
    {
        m_process.waitForReadyRead(10);
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }

    QString window;

private:
    QProcess m_process;
    QString m_output;
};

// A predicate for drag(): the window under a drag from `pad` has accepted it
// since this was made.
std::function<bool()> acceptedFrom(DragPad &pad)
{
    const qsizetype before = pad.output().count(u"accepted 1"_s);
    return [&pad, before] { return pad.output().count(u"accepted 1"_s) > before; };
}

// Moves a window to the top left corner `x`, `y` of the screen.
void place(const VirtualDisplay &display, const QString &window, int x, int y)
{
    display.xdotool({u"windowmove"_s, u"--sync"_s, window, QString::number(x), QString::number(y)});
}

// A drag with the first button from one point of the screen to another, in
// steps, as a hand does it. With `entered`, the button is let go only once
// that holds, the pointer stirring on the spot meanwhile: a source that takes
// long to start its drag sees the pointer's path all at once, and a drop
// that comes before the target has answered is refused.
void drag(const VirtualDisplay &display, QPoint from, QPoint to, const std::function<bool()> &entered = {})
{
    display.xdotool({u"mousemove"_s, QString::number(from.x()), QString::number(from.y())});
    display.xdotool({u"mousedown"_s, u"1"_s});
    for (int step = 1; step <= 12; ++step) {
        const QPoint at = from + (to - from) * step / 12;
        display.xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y())});
        display.xdotool({u"sleep"_s, u"0.05"_s});
    }
    display.xdotool({u"mousemove"_s, QString::number(to.x() + 2), QString::number(to.y() + 2)});
    if (entered) {
        int stir = 0;
        EXPECT_TRUE(test::waitUntil([&] {
            const int offset = 2 + (++stir % 2);
            display.xdotool({u"mousemove"_s, QString::number(to.x() + offset), QString::number(to.y() + offset)});
            display.xdotool({u"sleep"_s, u"0.05"_s});
            return entered();
        }));
    }
    display.xdotool({u"sleep"_s, u"0.2"_s});
    display.xdotool({u"mouseup"_s, u"1"_s});
}

TEST(ProgramPasteboard, APdfDraggedOntoTheWindowAndTheSidebarIsImported)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    Program program(display, package, kLeft);
    ASSERT_FALSE(program.start(0).isEmpty());

    const QString pdf = program.home.path(u"dropped.pdf"_s);
    ASSERT_TRUE(test::writeFile(pdf, onePagePdf()));
    DragPad pad(display, u"source"_s, pdf);
    ASSERT_FALSE(pad.window.isEmpty());
    place(display, pad.window, 1100, 600);
    EXPECT_TRUE(display.photograph(u"program-pasteboard-before-drop"_s));

    drag(display, QPoint(1250, 700), QPoint(500, 400), acceptedFrom(pad));
    ASSERT_TRUE(program.home.waitForLogLine(u"#paste prefer fileUrl over inline data -> "_s + QUrl::fromLocalFile(pdf).toString()))
        << program.log().toStdString() << pad.output().toStdString();
    ASSERT_TRUE(program.home.waitForLogLine(u"#arrayController arranged 1 documents"_s)) << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-pasteboard-dropped-on-window"_s));

    // The sidebar, at the window's left edge, takes a drop as well.
    drag(display, QPoint(1250, 700), kSidebar, acceptedFrom(pad));
    ASSERT_TRUE(test::waitUntil([&] { return program.log().count(u"#paste prefer fileUrl over inline data"_s) == 2; }))
        << program.log().toStdString() << pad.output().toStdString();
    EXPECT_TRUE(display.photograph(u"program-pasteboard-dropped-on-sidebar"_s));
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

// A PDF dropped onto the dashboard beside the list (a web page) is imported
// as if dropped on the window.
TEST(ProgramPasteboard, APdfDroppedOnTheDashboardIsImported)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    writeDocumentsWithFiles(package, 2);
    Program program(display, package, kLeft);
    ASSERT_FALSE(program.start(2).isEmpty());
    // The dashboard's web view is made with the web engine.
    ASSERT_TRUE(program.home.waitForLogLine(u"[qt.webenginecontext]"_s)) << program.log().toStdString();
    const QString pdf = program.home.path(u"dropped.pdf"_s);
    ASSERT_TRUE(test::writeFile(pdf, onePagePdf()));
    DragPad pad(display, u"source"_s, pdf);
    ASSERT_FALSE(pad.window.isEmpty());
    place(display, pad.window, 1100, 600);
    const qsizetype importsBefore = program.log().count(kImportsFinished);
    drag(display, QPoint(1250, 700), kDashboard, acceptedFrom(pad));
    ASSERT_TRUE(program.home.waitForLogLine(u"#paste prefer fileUrl over inline data -> "_s + QUrl::fromLocalFile(pdf).toString()))
        << program.log().toStdString() << pad.output().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return program.log().count(kImportsFinished) > importsBefore; }))
        << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-pasteboard-dropped-on-dashboard"_s));
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

// A file dropped into a library without documents shows in the list at
// once; its title typed into the inspector and saved replaces the row's
// title, without another click.
TEST(ProgramPasteboard, TheFirstDocumentDroppedShowsAndItsRowFollowsItsNewTitle)
{
    const VirtualDisplay display;
    if (!display.isRunning() || QStandardPaths::findExecutable(u"tesseract"_s).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] { mxSingletonWithMoc<SettingsSchema>(device.moc.get())->setSShowTitle(true); });
    }
    QDir().mkpath(test::testImagesFolder() + u"/drop"_s);
    Program program(display, package, kLeft);
    const QString window = program.start(0);
    ASSERT_FALSE(window.isEmpty());
    const QRect frame = display.windowGeometry(window);
    const QString pdf = program.home.path(u"Groceries.pdf"_s);
    ASSERT_TRUE(test::writeFile(pdf, onePagePdf()));
    DragPad pad(display, u"source"_s, pdf);
    ASSERT_FALSE(pad.window.isEmpty());
    place(display, pad.window, 1100, 600);
    drag(display, QPoint(1250, 700), QPoint(500, 400), acceptedFrom(pad));
    ASSERT_TRUE(program.home.waitForLogLine(u"#paste prefer fileUrl over inline data"_s)) << program.log().toStdString();

    // The list is the column right of the sidebar; the inspector begins at
    // the middle of the window.
    constexpr int kListX = 180;
    constexpr int kInspectorX = 400;
    QList<test::Word> words;
    const auto look = [&](const QString &name) { words = test::photographWords(display, u"drop/"_s + name, frame); };
    const auto inList = [&](const QString &text) {
        return std::find_if(words.cbegin(), words.cend(), [&](const test::Word &word) {
            return word.text.startsWith(text) && word.box.x() > kListX && word.box.x() < kInspectorX;
        });
    };
    // Each look reads the screen with Tesseract, which takes long on a busy
    // machine.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            look(u"dropped"_s);
            return inList(u"Groceries"_s) != words.cend();
        },
        3 * test::kGenerousDeadlineMs))
        << test::describe(words).toStdString() << program.log().toStdString();
    const test::Word row = *inList(u"Groceries"_s);

    const auto clickAt = [&](QPoint point) {
        display.xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y())});
        display.xdotool({u"click"_s, u"1"_s});
    };
    clickAt(row.box.center());
    std::optional<test::Word> caption;
    ASSERT_TRUE(test::waitUntil([&] {
        look(u"inspector"_s);
        caption = test::findWord(words, u"Title"_s, kInspectorX);
        return caption.has_value();
    })) << test::describe(words).toStdString();
    clickAt(caption->box.center() + QPoint(40, caption->box.height() + 14));
    display.keys({u"ctrl+a"_s});
    display.type(u"Ferry tickets"_s);
    display.keys({u"ctrl+s"_s});
    EXPECT_TRUE(test::waitUntil([&] {
        look(u"retitled"_s);
        return inList(u"Ferry"_s) != words.cend() && inList(u"Groceries"_s) == words.cend();
    })) << test::describe(words).toStdString();
    // The library's first document made no new window (which showed black
    // until it drew).
    EXPECT_EQ(program.window(), window);
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

// Sixty documents dragged from the list onto a window that copies dropped
// files into a folder, as a file manager does: every document's file
// arrives, named by the library's export name template ("<year>/<date>
// <title>", of which a dragged file keeps the last folder level), equal to
// the stored one.
TEST(ProgramPasteboard, RowsDraggedOutLeaveTheirFilesInAFolder)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    writeDocumentsWithFiles(package, 60);
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            const QVariantList pieces{QVariant::fromValue(MVToken{u"MVTokenDate"_s, u"Date"_s, u"date"_s, u"year"_s}),
                                      u"/"_s,
                                      QVariant::fromValue(MVToken{u"MVTokenDate"_s, u"Date"_s, u"date"_s, u"iso"_s}),
                                      u" "_s,
                                      QVariant::fromValue(MVToken{u"MVToken"_s, u"Title"_s, u"title"_s, {}})};
            mxSingletonWithMoc<SettingsSchema>(device.moc.get())->setSTemplateExport(mxKelvaraDataSerialize(pieces));
        });
    }
    Program program(display, package, kLeft);
    const QString window = program.start(60);
    ASSERT_FALSE(window.isEmpty());
    const QString folder = program.home.path(u"dropped"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    DragPad pad(display, u"target"_s, folder);
    ASSERT_FALSE(pad.window.isEmpty());
    place(display, pad.window, 1100, 600);

    display.click(window, kListRow.x(), kListRow.y());
    ASSERT_TRUE(giveKeyboard(display, window));
    display.keys({u"ctrl+a"_s});
    EXPECT_TRUE(display.photograph(u"program-pasteboard-rows-selected"_s));
    drag(display, kListRow, QPoint(1250, 700), [&] { return pad.output().contains(u"entered"_s); });
    ASSERT_TRUE(program.home.waitForLogLine(u"Drag started with 60 items, skipping asset pre-cache"_s))
        << program.log().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return pad.output().contains(u"dropped"_s); }))
        << program.log().toStdString() << pad.output().toStdString();
    EXPECT_TRUE(pad.output().contains(u"dropped 60"_s)) << pad.output().toStdString();

    QMap<QString, QByteArray> expected;
    for (int i = 0; i < 60; ++i)
        expected.insert(u"2025-03-%1 Invoice %2.pdf"_s.arg(1 + i % 28, 2, 10, QChar(u'0')).arg(i, 2, 10, QChar(u'0')),
                        fileOf(i));
    QMap<QString, QByteArray> arrived;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        arrived.insert(name, test::readFile(QDir(folder).filePath(name)));
    EXPECT_EQ(arrived, expected);
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
}

// The drag source that writes its file where the drop names (X11's
// direct-save protocol, as a mail program drags an attachment), run once onto
// `window` with the proposed `name`; what it printed.
QString dragWrittenOnRequest(const VirtualDisplay &display, const QString &window, const QString &name,
                             const QString &file)
{
    QProcess source;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display.name());
    environment.insert(u"ASAN_OPTIONS"_s, test::xcbSanitizerOptions());
    source.setProcessEnvironment(environment);
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(QStringLiteral(KELVARA_DIRECTSAVE_SOURCE), {window, name, file});
    // It ends once the program has finished the drop (or gives up after 30 s).
    EXPECT_TRUE(source.waitForFinished(40000));
    return QString::fromUtf8(source.readAllStandardOutput());
}

// A file the drag source writes only once the drop has named a place
// becomes a document; a proposed name that would leave the drop's folder is
// refused before the source is asked to write anything.
TEST(ProgramPasteboard, AFileTheDragSourceWritesOnRequestBecomesADocument)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    Program program(display, package, kLeft);
    const QString window = program.start(0);
    ASSERT_FALSE(window.isEmpty());
    const QString attachment = program.home.path(u"attachment.pdf"_s);
    ASSERT_TRUE(test::writeFile(attachment, onePagePdf()));

    const QString refused = dragWrittenOnRequest(display, window, u"../../escape.pdf"_s, attachment);
    EXPECT_TRUE(refused.contains(u"finished 0"_s)) << refused.toStdString();
    EXPECT_FALSE(refused.contains(u"asked"_s)) << refused.toStdString();
    EXPECT_TRUE(program.home.waitForLogLine(u"#paste Refused the file the drag source promised: the name begins with a dot"_s))
        << program.log().toStdString();

    const qsizetype importsBefore = program.log().count(kImportsFinished);
    const QString delivered = dragWrittenOnRequest(display, window, u"Rechnung März.pdf"_s, attachment);
    EXPECT_TRUE(delivered.contains(u"accepted 1"_s)) << delivered.toStdString();
    EXPECT_TRUE(delivered.contains(u"/Drops/"_s)) << delivered.toStdString();
    // Asked once, with the place named (a copy of the drop's data for the
    // services asks nothing).
    EXPECT_EQ(delivered.count(u"asked file://"_s), 1) << delivered.toStdString();
    EXPECT_TRUE(delivered.contains(u"saved "_s)) << delivered.toStdString();
    EXPECT_FALSE(delivered.contains(u"failed"_s)) << delivered.toStdString();
    EXPECT_TRUE(delivered.contains(u"finished 1"_s)) << delivered.toStdString();
    ASSERT_TRUE(program.home.waitForLogLine(u"#paste Legacy promise delivered: (\"Rechnung März.pdf\")"_s))
        << delivered.toStdString() << program.log().toStdString();
    ASSERT_TRUE(program.home.waitForLogLine(u"#arrayController arranged 1 documents"_s)) << program.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return program.log().count(kImportsFinished) > importsBefore; }))
        << program.log().toStdString();
    EXPECT_TRUE(display.photograph(u"program-pasteboard-written-on-request"_s));
    EXPECT_TRUE(program.home.quit()) << program.log().toStdString();
    EXPECT_EQ(documentsOf(package).size(), 1);
}

// Documents dragged from one program's list onto another program's window
// arrive in its library with their fields and files.
TEST(ProgramPasteboard, DocumentsDraggedFromAnotherProgramArrive)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package from(u"0workspace00000000000000a2"_s);
    test::Package into(u"0workspace00000000000000b2"_s);
    writeDocumentsWithFiles(from, 3);
    const QMap<QString, QString> dragged = documentsOf(from);

    Program source(display, from, kLeft);
    const QString sourceWindow = source.start(3);
    ASSERT_FALSE(sourceWindow.isEmpty());
    Program target(display, into, kRight);
    ASSERT_FALSE(target.start(0).isEmpty());

    display.click(sourceWindow, kListRow.x(), kListRow.y());
    ASSERT_TRUE(giveKeyboard(display, sourceWindow));
    display.keys({u"ctrl+a"_s});
    const qsizetype importsBefore = target.log().count(kImportsFinished);
    drag(display, kListRow, kRight.topLeft() + QPoint(400, 450));
    ASSERT_TRUE(source.home.waitForLogLine(u"Drag started with 3 items"_s)) << source.log().toStdString();
    ASSERT_TRUE(target.home.waitForLogLine(u"#paste from Kelvara"_s)) << target.log().toStdString() << source.log().toStdString();
    ASSERT_TRUE(target.home.waitForLogLine(u"#arrayController arranged 3 documents"_s)) << target.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return target.log().count(kImportsFinished) > importsBefore; }));
    EXPECT_TRUE(display.photograph(u"program-pasteboard-dragged-between-programs"_s));
    EXPECT_TRUE(target.home.quit()) << target.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return documentsOf(into) == dragged; }));
    EXPECT_TRUE(source.home.quit()) << source.log().toStdString();
}

} // namespace
} // namespace kelvara
