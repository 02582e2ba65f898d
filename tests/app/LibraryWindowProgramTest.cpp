// The built program on a virtual X display of the test's own, driven as a
// user would drive it: its windows are found by title, keys are typed with
// xdotool and the screen is photographed into <build>/test-images/.
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/storage/Package.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

// The program on `display`, opening `package` as its last library.
void startOn(ProgramHome &home, const VirtualDisplay &display, const QUrl &package)
{
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.toString());
    home.setDefault(QStringLiteral("Debug"), true); // "Menu will open" is a debug line
    home.start();
}

TEST(ProgramWindow, APlainLibraryShowsItsWindowWithItsMenus)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    ProgramHome home;
    startOn(home, display, package.url());
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Remove overlay"))) << home.logText().toStdString();
    // The sidebar has its tree once its first node is selected.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#tree selectedNode <MVTreeObject: uid=all>")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-library-window")));

    // The first menu opens under the pointer, the arrow keys go on to the
    // Edit menu, whose items the window's targets validated.
    display.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("click"),
                                            QStringLiteral("1")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Menu will open"))) << home.logText().toStdString();
    display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right")});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(QStringLiteral("Menu will open")) >= 3; }));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-library-window-menu")));
    display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramWindow, AnEncryptedLibraryAsksForItsPasswordUntilTheRightOneIsTyped)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::PackageFolder folder;
    const auto storage = std::make_shared<MxStorageSystem>(folder.url());
    ASSERT_TRUE(storage->writeReadme().ok());
    ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0secret000000000000000001"), std::nullopt,
                                        QStringLiteral("right"))
                    .ok());
    ProgramHome home;
    startOn(home, display, folder.url());
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Show password overlay"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-password-screen")));

    display.typeLine(window, QStringLiteral("wrong"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Unlock error"))) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("#startup Remove overlay")));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-password-screen-wrong")));

    display.typeLine(window, QStringLiteral("right"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#startup Remove overlay"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("Unlock successful")));
    EXPECT_TRUE(display.photograph(QStringLiteral("program-encrypted-library-window")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Busy loops on two of the cores this test may run on, as long as the
// object lives; a program started through start() runs on those two cores
// alone and competes with the loops for every core it has.
class BusyCores
{
public:
    BusyCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof(allowed), &allowed);
        CPU_ZERO(&m_cores);
        for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core) {
            if (CPU_ISSET(core, &allowed)) {
                CPU_SET(core, &m_cores);
                ++taken;
            }
        }
        for (int i = 0; i < CPU_COUNT(&m_cores); ++i)
            m_loops.emplace_back([this] {
                sched_setaffinity(0, sizeof(m_cores), &m_cores);
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &loop : m_loops)
            loop.join();
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

    // Starts `home`'s program on the loops' cores: a process keeps the
    // cores of the thread that started it.
    qint64 start(ProgramHome &home) const
    {
        cpu_set_t own;
        CPU_ZERO(&own);
        sched_getaffinity(0, sizeof(own), &own);
        sched_setaffinity(0, sizeof(m_cores), &m_cores);
        const qint64 pid = home.start().processId();
        sched_setaffinity(0, sizeof(own), &own);
        return pid;
    }

private:
    cpu_set_t m_cores;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_loops;
};

// A library another device wrote, opened at start, draws its list: at each
// of ten opens, the program on cores that busy loops keep busy, its titles
// are on the screen within 15 s of the start, also once the dashboard
// beside the list has started the web engine, in the window the program
// showed first (a window made anew meanwhile stayed black or kept showing
// the library loading, for minutes).
TEST(ProgramWindow, ALibraryOfAnotherDeviceShowsItsListAtEachOfTenOpens)
{
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    const QStringList titles{QStringLiteral("Groceries"), QStringLiteral("Ferry"), QStringLiteral("Stationery")};
    test::Package package;
    test::writeToPackage(package, [&](Context &moc) {
        mxSingletonWithMoc<SettingsSchema>(&moc)->setSCurrency(QStringLiteral("EUR"));
        for (int i = 0; i < titles.size(); ++i) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc%1").arg(i), titles[i]);
            document->setGross(Decimal::fromString(QStringLiteral("1%1.50").arg(i)));
            document->setCurrencyCode(QStringLiteral("EUR"));
            document->setDate(20250301 + i);
        }
    });
    QDir().mkpath(test::testImagesFolder() + QStringLiteral("/opens"));
    QTemporaryDir busFolder;
    const test::PrivateSessionBus bus(busFolder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    // The list is the window's middle column, left of the dashboard.
    const QRect list(0, 0, 560, 800);
    constexpr qint64 kDrawnWithinMs = 15000;
    const QString engineStarted = QStringLiteral("[qt.webenginecontext]");
    const BusyCores busy;
    std::vector<qint64> drawnAfter;
    for (int open = 1; open <= 10; ++open) {
        SCOPED_TRACE(open);
        ProgramHome home;
        home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        test::showProgramOn(home, display);
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
        home.setDefault(QStringLiteral("NSWindow Frame MVKelvaraWindow"), QStringLiteral("0 0 1280 800"));
        QElapsedTimer started;
        started.start();
        const qint64 pid = busy.start(home);
        const auto shownWindow = [&] {
            return display
                .visibleWindows({QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                 QStringLiteral("^Test$")})
                .value(0);
        };
        QString window;
        ASSERT_TRUE(test::waitUntil([&] {
            window = shownWindow();
            return !window.isEmpty();
        })) << home.logText().toStdString();
        QList<test::Word> words;
        const auto allTitles = [&] {
            return std::all_of(titles.cbegin(), titles.cend(), [&](const QString &title) {
                return std::any_of(words.cbegin(), words.cend(), [&](const test::Word &word) {
                    return word.text.startsWith(title) && list.contains(word.box.center());
                });
            });
        };
        // The times are the photographs', not the ends of their readings.
        qint64 firstDrawn = -1;
        qint64 drawnWithEngine = -1;
        while (drawnWithEngine < 0 && started.elapsed() < kDrawnWithinMs) {
            const bool withEngine = home.logText().contains(engineStarted);
            const qint64 at = started.elapsed();
            words = test::photographWords(display, QStringLiteral("opens/open-%1").arg(open), list);
            if (!allTitles())
                continue;
            if (firstDrawn < 0)
                firstDrawn = at;
            if (withEngine)
                drawnWithEngine = at;
        }
        EXPECT_GE(drawnWithEngine, 0) << "drawn at " << firstDrawn << " ms: " << test::describe(words).toStdString()
                                      << home.logText().toStdString();
        EXPECT_EQ(shownWindow(), window) << home.logText().toStdString();
        if (firstDrawn >= 0)
            drawnAfter.push_back(firstDrawn);
        EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    }
    std::sort(drawnAfter.begin(), drawnAfter.end());
    if (!drawnAfter.empty()) {
        const size_t middle = drawnAfter.size() / 2;
        const qint64 median = drawnAfter.size() % 2 ? drawnAfter[middle] : (drawnAfter[middle - 1] + drawnAfter[middle]) / 2;
        std::cout << "The list was drawn after (ms):";
        for (const qint64 time : drawnAfter)
            std::cout << ' ' << time;
        std::cout << "; median " << median << ", worst " << drawnAfter.back() << std::endl;
    }
}

} // namespace
} // namespace kelvara
