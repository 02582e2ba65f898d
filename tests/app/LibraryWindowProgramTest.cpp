// The built program on a virtual X display of the test's own, driven as a
// user would drive it: its windows are found by title, keys are typed with
// xdotool and the screen is photographed into <build>/test-images/.
#include "ProgramHome.h"
#include "support/storage/Package.h"
#include "support/TestImages.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;

// An Xvfb server that chose its own free display; it ends with the object.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        // The server writes its display number once it accepts clients.
        while (!m_server.canReadLine() && m_server.waitForReadyRead(test::kGenerousDeadlineMs)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_name = u':' + QString::fromLatin1(number);
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }

    bool isRunning() const { return !m_name.isEmpty(); }
    const QString &name() const { return m_name; }

    // Runs a tool of the display (xdotool, import) to its end; its output.
    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        tool.waitForFinished(test::kGenerousDeadlineMs);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The id of the first window titled exactly `title`, once there is one.
    QString findWindow(const QString &title) const
    {
        QString found;
        test::waitUntil([&] {
            found = run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         u'^' + title + u'$'})
                        .section(u'\n', 0, 0);
            return !found.isEmpty();
        });
        return found;
    }
    // Gives `window` the keyboard and types `text`, then Return.
    void typeLine(const QString &window, const QString &text) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    }
    // A photograph of the whole screen as "<name>.png" in the test images,
    // once the screen has settled: the program paints what it was last told
    // a little later, so shots are taken until two in a row are alike.
    bool photograph(const QString &imageName) const
    {
        const QString path = test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png");
        const QString shot = path + QStringLiteral(".shot.png");
        QImage previous;
        for (int attempt = 0; attempt < 50; ++attempt) {
            QFile::remove(shot);
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
            const QImage image(shot);
            if (!image.isNull() && image == previous) {
                QFile::remove(path);
                return QFile::rename(shot, path);
            }
            previous = image;
        }
        QFile::remove(shot);
        return false;
    }

private:
    QProcess m_server;
    QString m_name;
};

// The program on `display`, opening `package` as its last library.
void startOn(ProgramHome &home, const VirtualDisplay &display, const QUrl &package)
{
    home.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The X keyboard library hands strndup() a length beyond its string's
    // buffer (it stops at the string's end); strict string checks of a
    // sanitizer build would end the program there.
    QStringList sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS").split(u':', Qt::SkipEmptyParts);
    sanitizerOptions.removeIf([](const QString &option) { return option.startsWith(QLatin1String("strict_string_checks")); });
    sanitizerOptions.append(QStringLiteral("strict_string_checks=0"));
    home.setEnvironment(QStringLiteral("ASAN_OPTIONS"), sanitizerOptions.join(u':'));
    home.setEnvironment(QStringLiteral("DISPLAY"), display.name());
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
    const QString window = display.findWindow(QStringLiteral("Test"));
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
    const QString window = display.findWindow(QStringLiteral("Test"));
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

} // namespace
} // namespace kelvara
