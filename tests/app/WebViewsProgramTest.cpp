// The built program on a virtual X display, on a session bus of its own:
// the web application's pages as a user meets them. The library window made
// of the web application lists the library's documents; in the classic
// window the dashboard beside the list sums the selected documents (gross,
// then net as the user asks) and saves
// their VAT summary as a file; the inspector's history lists a document's
// changes. The same walk in the desktop's dark colours shows every page dark.
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/Files.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara {
namespace {

using test::describe;
using test::ProgramHome;
using test::VirtualDisplay;
using test::Word;

bool hasWord(const QList<Word> &words, const QString &text, const QRect &area)
{
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const Word &word) { return word.text.contains(text) && area.contains(word.box.center()); });
}

// The right edge of the window at height `y` in the test image `imageName`:
// the last pixel from the right that is not the bare (black) screen.
int windowRightEdge(const QString &imageName, int y)
{
    const QImage photo(test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png"));
    if (photo.isNull() || y < 0 || y >= photo.height())
        return -1;
    for (int x = photo.width() - 1; x >= 0; --x) {
        if (photo.pixel(x, y) != qRgb(0, 0, 0))
            return x;
    }
    return -1;
}

// The lightness (0 to 255) of the colour most pixels of `area` in the test
// image `imageName` have, the bare (black) screen left out: the ground the
// page is drawn on. -1 when there is none.
int groundLightness(const QString &imageName, const QRect &area)
{
    const QImage photo(test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png"));
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(photo.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = photo.pixel(x, y);
            if (pixel != qRgb(0, 0, 0))
                ++counts[pixel];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            ground = it.key();
            most = it.value();
        }
    }
    return most > 0 ? QColor(ground).lightness() : -1;
}

// How the desktop shows the program: its own light colours, or a dark
// colour scheme given through a Qt platform theme, as a desktop without Qt's
// own integration does.
struct Appearance
{
    bool dark;
    QString imageSuffix;
};

// Whether `lightness` is a ground of the appearance: dark under a dark
// scheme, light otherwise.
bool isGroundOf(const Appearance &appearance, int lightness)
{
    return lightness >= 0 && (appearance.dark ? lightness < 96 : lightness > 160);
}

bool hasDarkScheme()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                         + QStringLiteral("/platformthemes/libqt6ct.so"))
           && QFile::exists(QStringLiteral("/usr/share/qt6ct/colors/darker.conf"));
}

// Gives the program of `home` the desktop's dark colour scheme.
void useDarkScheme(test::ProgramHome &home)
{
    home.setEnvironment(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    QDir().mkpath(home.path(QStringLiteral("home/.config/qt6ct")));
    QFile config(home.path(QStringLiteral("home/.config/qt6ct/qt6ct.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[Appearance]\n"
                 "custom_palette=true\n"
                 "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\n");
}

// Opens the library in the window of the web application, then in the
// classic window opens the dashboard of two selected receipts and the
// history of one of them; every page shows the appearance's ground.
void walkTheWebViews(const Appearance &appearance)
{
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    // Three receipts in the library's currency; "Ferry" is changed once
    // after it was made.
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        const struct {
            const char *uid, *title, *gross, *tax;
            int date;
        } receipts[] = {{"doc1", "Groceries", "119.00", "19.00", 20250301},
                        {"doc2", "Ferry", "238.00", "38.00", 20250302},
                        {"doc3", "Stationery", "59.50", "9.50", 20250303}};
        device.edit([&] {
            mxSingletonWithMoc<SettingsSchema>(device.moc.get())->setSCurrency(QStringLiteral("EUR"));
            for (const auto &r : receipts) {
                DocumentSchema *document = DocumentSchema::mxCreateRecord(
                    device.moc.get(), QString::fromLatin1(r.uid), QString::fromLatin1(r.title));
                document->setGross(Decimal::fromString(QString::fromLatin1(r.gross)));
                document->setTax(Decimal::fromString(QString::fromLatin1(r.tax)));
                document->setCurrencyCode(QStringLiteral("EUR"));
                document->setDate(r.date);
            }
        });
        device.edit([&] { device.document(QStringLiteral("doc2"))->setTitle(QStringLiteral("Ferry tickets")); });
    }
    QDir().mkpath(test::testImagesFolder() + QStringLiteral("/web"));
    QTemporaryDir busFolder;
    const test::PrivateSessionBus bus(busFolder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    const auto prepare = [&](ProgramHome &home) {
        home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        if (appearance.dark)
            useDarkScheme(home);
    };
    const test::Ink ink = appearance.dark ? test::Ink::LightOnDark : test::Ink::DarkOnLight;
    const auto photograph = [&](const QString &name) {
        return test::photographWords(display, QStringLiteral("web/program-") + name + appearance.imageSuffix,
                                     std::nullopt, ink);
    };
    const auto ground = [&](const QString &name, const QRect &area) {
        return groundLightness(QStringLiteral("web/program-") + name + appearance.imageSuffix, area);
    };
    const auto clickAt = [&](QPoint point) {
        display.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
        display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    const QRect screen(0, 0, 1280, 800);
    QList<Word> words;

    {
        SCOPED_TRACE("the window of the web application");
        ProgramHome home;
        prepare(home);
        test::showProgramOn(home, display);
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
        home.setDefault(QStringLiteral("Debug"), true);
        home.setDefault(QStringLiteral("ReplaceClassic"), true);
        home.start();
        // Shown first with a note to wait, until the library's first sync.
        const QString webWindow = display.findWindow(QStringLiteral("^Test$"));
        EXPECT_TRUE(test::waitUntil(
            [&] {
                words = photograph(QStringLiteral("web-window"));
                return hasWord(words, QStringLiteral("Groceries"), screen) && hasWord(words, QStringLiteral("Ferry"), screen)
                       && hasWord(words, QStringLiteral("Stationery"), screen);
            },
            3 * test::kGenerousDeadlineMs)) << describe(words).toStdString() << home.logText().toStdString();
        const int lightness = ground(QStringLiteral("web-window"), screen);
        EXPECT_TRUE(isGroundOf(appearance, lightness)) << lightness;
        // The page shows in the window shown first, not in one made anew.
        EXPECT_EQ(display.findWindow(QStringLiteral("^Test$")), webWindow);
        // The window carries the program's menus and their shortcuts.
        EXPECT_TRUE(hasWord(words, QStringLiteral("Kelvara"), screen) && hasWord(words, QStringLiteral("File"), screen))
            << describe(words).toStdString();
        display.focus(webWindow);
        display.keys({QStringLiteral("ctrl+comma")});
        EXPECT_FALSE(display.findWindow(QStringLiteral("^Settings$")).isEmpty()) << home.logText().toStdString();
        EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    }

    ProgramHome home;
    prepare(home);
    const QString window = test::startOnLibrary(home, display, package.url(), 3);
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    // The list is the window's middle column; the dashboard, or the viewer
    // and the inspector, are right of it.
    constexpr int kPaneX = 560;
    const QRect pane(kPaneX, 0, 1280 - kPaneX, 800);
    std::optional<Word> groceries;
    std::optional<Word> ferry;
    ASSERT_TRUE(test::waitUntil([&] {
        words = photograph(QStringLiteral("list"));
        groceries = test::findWord(words, QStringLiteral("Groceries"));
        ferry = test::findWord(words, QStringLiteral("Ferry"));
        return groceries && ferry && groceries->box.x() < kPaneX && ferry->box.x() < kPaneX;
    })) << describe(words).toStdString();
    // The list's own column: the pane beside it may still wait for the web
    // engine, which starts with the first web view.
    const int listLightness = ground(QStringLiteral("list"), QRect(0, 0, kPaneX, 800));
    EXPECT_TRUE(isGroundOf(appearance, listLightness)) << listLightness;

    {
        SCOPED_TRACE("the dashboard of two selected receipts");
        clickAt(groceries->box.center());
        display.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        clickAt(ferry->box.center());
        display.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        // Gross expenses 119.00 + 238.00 until this device asks for net ones.
        EXPECT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("dashboard"));
            return hasWord(words, QStringLiteral("Documents"), pane) && hasWord(words, QStringLiteral("357.00"), pane);
        })) << describe(words).toStdString() << home.logText().toStdString();
        const int lightness = ground(QStringLiteral("dashboard"), pane);
        EXPECT_TRUE(isGroundOf(appearance, lightness)) << lightness;
    }

    {
        SCOPED_TRACE("the dashboard in net amounts");
        std::optional<Word> net;
        ASSERT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("dashboard-gross"));
            net = test::findWord(words, QStringLiteral("Net"), kPaneX);
            return net.has_value();
        })) << describe(words).toStdString();
        clickAt(net->box.center());
        // Net expenses 100.00 + 200.00.
        EXPECT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("dashboard-net"));
            return hasWord(words, QStringLiteral("300.00"), pane) && !hasWord(words, QStringLiteral("357.00"), pane);
        })) << describe(words).toStdString() << home.logText().toStdString();
    }

    {
        SCOPED_TRACE("the VAT summary of the two receipts, saved as a file");
        std::optional<Word> vat;
        ASSERT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("dashboard-tax-button"));
            vat = test::findWord(words, QStringLiteral("VAT"), kPaneX);
            return vat.has_value();
        })) << describe(words).toStdString();
        clickAt(vat->box.center());
        std::optional<Word> accept;
        ASSERT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("vat-disclaimer"));
            accept = test::findWord(words, QStringLiteral("Accept"));
            return accept && hasWord(words, QStringLiteral("Liability"), screen);
        })) << describe(words).toStdString();
        clickAt(accept->box.center());
        // The save dialog's name field has the focus: a whole path is typed there.
        // Its "Save" button is dimmed while the name is empty, and the
        // recogniser does not always read it: "Cancel" tells the dialog too.
        const QString saved = home.path(QStringLiteral("tmp/March.steuerimport"));
        ASSERT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("vat-save"));
            return (hasWord(words, QStringLiteral("Save"), screen) || hasWord(words, QStringLiteral("Cancel"), screen))
                && !hasWord(words, QStringLiteral("Liability"), screen);
        })) << describe(words).toStdString();
        display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        display.xdotool({QStringLiteral("type"), saved});
        display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(saved); })) << home.logText().toStdString();
        const Result<QVariant> read = PropertyList::read(test::readFile(saved));
        ASSERT_TRUE(read.ok());
        // Two expenses with 19.00 + 38.00 of input tax.
        EXPECT_EQ(read.value().toMap().value(QStringLiteral("UStVA")).toMap().value(QStringLiteral("Kennziffern")).toMap(),
                  (QVariantMap{{QStringLiteral("66"), QStringLiteral("57,00")}}));
    }

    {
        SCOPED_TRACE("the history of one receipt");
        clickAt(ferry->box.center());
        // The history switch is the last button of the inspector's footer,
        // in the window's bottom right-hand corner, level with "Confirm".
        std::optional<Word> confirm;
        ASSERT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("inspector"));
            confirm = test::findWord(words, QStringLiteral("Confirm"), kPaneX);
            return confirm.has_value();
        })) << describe(words).toStdString();
        const int right = windowRightEdge(QStringLiteral("web/program-inspector") + appearance.imageSuffix, confirm->box.center().y());
        ASSERT_GT(right, kPaneX);
        clickAt(QPoint(right - 24, confirm->box.center().y()));
        // Made, then retitled on the same device.
        EXPECT_TRUE(test::waitUntil([&] {
            words = photograph(QStringLiteral("history"));
            return hasWord(words, QStringLiteral("Created"), pane) && hasWord(words, QStringLiteral("Changed"), pane);
        })) << describe(words).toStdString() << home.logText().toStdString();
        const int lightness = ground(QStringLiteral("history"), pane);
        EXPECT_TRUE(isGroundOf(appearance, lightness)) << lightness;
    }
    // The web views showed in the library window as it was, not in one made anew.
    EXPECT_EQ(display.findWindow(QStringLiteral("^Test$")), window);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramWebViews, TheWebWindowTheDashboardAndTheHistoryShowTheLibrary)
{
    walkTheWebViews({false, QString()});
}

TEST(ProgramWebViews, InADarkColourSchemeEveryWebPageIsDark)
{
    if (!hasDarkScheme())
        GTEST_SKIP() << "qt6ct is not installed: no dark colour scheme to start the program with";
    walkTheWebViews({true, QStringLiteral("-dark")});
}

// The web engine (its library, its data, its helper processes, OpenGL) is
// loaded when the first web view shows, not with the program or the library: here
// when another device's documents turn the empty library's placeholder into
// the list and its dashboard, which sums them. A script command never loads
// it.
TEST(ProgramWebViews, TheWebEngineIsLoadedWhenTheFirstWebViewShows)
{
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    QTemporaryDir busFolder;
    const test::PrivateSessionBus bus(busFolder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    ProgramHome home;
    home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    const qint64 pid = home.start().processId();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const auto loadedForWeb = [](qint64 process) {
        QStringList loaded;
        for (const QString &file : test::mappedFiles(process)) {
            const QString name = file.section(u'/', -1);
            // OpenGL's vendor libraries come with the web engine's shared
            // context (the test preloads the software driver itself).
            if (name.startsWith(QLatin1String("libQt6WebEngine")) || name.startsWith(QLatin1String("qtwebengine_"))
                || name == u"icudtl.dat" || name == u"kelvara-webviews.so" || name.startsWith(QLatin1String("libGLX_mesa"))
                || name.startsWith(QLatin1String("libEGL_mesa")))
                loaded.append(name);
        }
        for (const QString &child : test::childProcessNames(process)) {
            if (child.startsWith(QLatin1String("QtWebEngine")))
                loaded.append(child);
        }
        return loaded;
    };
    const QString engineStarted = QStringLiteral("[qt.webenginecontext]");
    EXPECT_EQ(loadedForWeb(pid), QStringList());
    EXPECT_FALSE(home.logText().contains(engineStarted));

    {
        SCOPED_TRACE("a script command");
        QProcess script;
        script.setProcessEnvironment(home.environment());
        script.start(QStringLiteral(KELVARA_PROGRAM), {QStringLiteral("--script"), QStringLiteral("workspace-id")});
        ASSERT_TRUE(script.waitForStarted());
        QStringList loaded;
        QElapsedTimer waited;
        waited.start();
        while (!script.waitForFinished(10) && waited.elapsed() < test::kGenerousDeadlineMs)
            loaded += loadedForWeb(script.processId());
        EXPECT_EQ(loaded, QStringList());
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        EXPECT_FALSE(script.readAllStandardOutput().trimmed().isEmpty());
    }

    {
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            mxSingletonWithMoc<SettingsSchema>(device.moc.get())->setSCurrency(QStringLiteral("EUR"));
            const struct {
                const char *uid, *title, *gross;
            } receipts[] = {{"doc1", "Groceries", "119.00"}, {"doc2", "Ferry", "238.00"}};
            for (const auto &r : receipts) {
                DocumentSchema *document = DocumentSchema::mxCreateRecord(
                    device.moc.get(), QString::fromLatin1(r.uid), QString::fromLatin1(r.title));
                document->setGross(Decimal::fromString(QString::fromLatin1(r.gross)));
                document->setCurrencyCode(QStringLiteral("EUR"));
                document->setDate(20250301);
            }
        });
    }
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QStringList loaded = loadedForWeb(pid);
            return home.logText().contains(engineStarted) && loaded.contains(u"kelvara-webviews.so")
                   && std::any_of(loaded.cbegin(), loaded.cend(),
                                  [](const QString &name) { return name.startsWith(u"libQt6WebEngineCore.so"); });
        },
        3 * test::kGenerousDeadlineMs))
        << loadedForWeb(pid).join(u' ').toStdString() << home.logText().toStdString();
    if (!QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()) {
        // The dashboard beside the list sums both: 119.00 + 238.00.
        QDir().mkpath(test::testImagesFolder() + QStringLiteral("/web"));
        const QRect pane(560, 0, 1280 - 560, 800);
        QList<Word> words;
        EXPECT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, QStringLiteral("web/program-first-web-view"), std::nullopt,
                                          test::Ink::DarkOnLight);
            return hasWord(words, QStringLiteral("357.00"), pane);
        })) << describe(words).toStdString() << home.logText().toStdString();
    }
    // The library's first documents and their dashboard made no new window
    // (which showed black until it drew).
    EXPECT_EQ(display.findWindow(QStringLiteral("^Test$")), window);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Where the web engine's helper program starts but cannot run, the
// dashboard beside the list says that its summary cannot be shown and why,
// and no helper is left behind as a zombie.
TEST(ProgramWebViews, TheDashboardSaysWhyWhenTheWebEngineCannotRun)
{
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            mxSingletonWithMoc<SettingsSchema>(device.moc.get())->setSCurrency(QStringLiteral("EUR"));
            const struct {
                const char *uid, *title;
            } receipts[] = {{"doc1", "Groceries"}, {"doc2", "Ferry"}};
            for (const auto &r : receipts) {
                DocumentSchema *document = DocumentSchema::mxCreateRecord(device.moc.get(), QString::fromLatin1(r.uid),
                                                                          QString::fromLatin1(r.title));
                document->setGross(Decimal::fromString(QStringLiteral("119.00")));
                document->setCurrencyCode(QStringLiteral("EUR"));
                document->setDate(20250301);
            }
        });
    }
    QTemporaryDir busFolder;
    const test::PrivateSessionBus bus(busFolder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    ProgramHome home;
    home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    // A helper that is there but ends at once, as one whose libraries are
    // missing does.
    const QString helper = home.path(QStringLiteral("tmp/QtWebEngineProcess"));
    {
        QFile file(helper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 127\n");
    }
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    home.setEnvironment(QStringLiteral("QTWEBENGINEPROCESS_PATH"), helper);
    const QString window = test::startOnLibrary(home, display, package.url(), 2);
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const qint64 pid = home.processId();
    QDir().mkpath(test::testImagesFolder() + QStringLiteral("/web"));
    const QRect pane(560, 0, 1280 - 560, 800);
    QList<Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("web/program-engine-cannot-run"), std::nullopt,
                                      test::Ink::DarkOnLight);
        return hasWord(words, QStringLiteral("summary"), pane) && hasWord(words, QStringLiteral("cannot"), pane);
    }, 3 * test::kGenerousDeadlineMs)) << describe(words).toStdString() << home.logText().toStdString();
    EXPECT_EQ(test::zombieChildren(pid), QStringList()) << home.logText().toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
