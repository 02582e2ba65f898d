#pragma once

// An X display of the test's own (Xvfb), for the built program driven as a
// user drives it: windows found by title, keys typed and the pointer moved
// with xdotool, the screen photographed into <build>/test-images/.

#include "ProgramHome.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace kelvara::test {

// An Xvfb server that chose its own free display, of `screen` pixels; it
// ends with the object. isRunning() is false when Xvfb or xdotool is missing
// (the test then skips).
class VirtualDisplay
{
public:
    explicit VirtualDisplay(QSize screen = QSize(1600, 1000))
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        // Without -noreset the server starts over when its last client
        // leaves (a program that quit, a tool's last call) and refuses a
        // program that connects meanwhile ("could not connect to display").
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-noreset")});
        if (!m_server.waitForStarted())
            return;
        // The server writes its display number once it accepts clients.
        while (!m_server.canReadLine() && m_server.waitForReadyRead(kGenerousDeadlineMs)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty())
            return;
        m_name = u':' + QString::fromLatin1(number);
        // The display takes clients once a tool of ours reaches it (a server
        // just started after another one on the same number may not yet).
        waitUntil([this] { return !xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty(); });
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    const QString &name() const { return m_name; }

    // Runs a tool of the display (xdotool, import) to its end; its output.
    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess tool;
        runToEnd(tool, program, arguments);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments); }

    // The ids of the visible windows that meet xdotool's search `criteria`
    // ("--name", "^Export$"; "--pid", "42"), from a look that saw the whole
    // screen. A window that goes away while xdotool looks ends it on an X
    // error with nothing printed, which is not "no such window": that look
    // is taken again.
    QStringList visibleWindows(const QStringList &criteria) const
    {
        QStringList found;
        waitUntil([&] {
            QProcess tool;
            const bool ended = runToEnd(tool, QStringLiteral("xdotool"),
                                        QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria);
            found = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            return ended && tool.exitStatus() == QProcess::NormalExit
                   && !tool.readAllStandardError().contains("X Error");
        });
        return found;
    }

    // The id of the first visible window whose title matches the regular
    // expression `title`, once there is one; empty when none came. A
    // program's first window may wait for the program's own start: a
    // sanitizer build of a freshly linked program on a busy machine takes
    // longer than the usual deadline to load.
    QString findWindow(const QString &title) const { return findWindowAfter(title, QString()); }
    // The window titled `title` that follows `previous` of the same title (a
    // save dialog after its options), once `previous` has gone; empty when
    // none came.
    QString findWindowAfter(const QString &title, const QString &previous) const
    {
        QString found;
        waitUntil(
            [&] {
                const QStringList windows = visibleWindows({QStringLiteral("--name"), title});
                found = windows.contains(previous) ? QString() : windows.value(0);
                return !found.isEmpty();
            },
            3 * kGenerousDeadlineMs);
        return found;
    }
    // Where `window` is on the screen; an empty rectangle when it is not known.
    QRect windowGeometry(const QString &window) const
    {
        QHash<QString, int> values;
        for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                       .split(u'\n'))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
    }
    // Gives `window` the keyboard.
    void focus(const QString &window) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }
    // Presses keys in order ("Tab", "space", "ctrl+n").
    void keys(const QStringList &keys) const
    {
        for (const QString &key : keys)
            xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), key});
    }
    // Types `text` as keystrokes.
    void type(const QString &text) const
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    // Moves the pointer to (x, y) of `window` and clicks its first button.
    void click(const QString &window, int x, int y) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Moves the pointer to `point` of the screen and clicks its first button.
    void clickAt(QPoint point) const
    {
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Gives `window` the keyboard and types `text`, then Return.
    void typeLine(const QString &window, const QString &text) const
    {
        focus(window);
        type(text);
        keys({QStringLiteral("Return")});
    }
    // A photograph of the whole screen as "<name>.png" in the test images,
    // once the screen has settled: the program paints what it was last told
    // a little later, so shots are taken until two in a row are alike (needs
    // ImageMagick's import; false without it).
    bool photograph(const QString &imageName) const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return false;
        const QString path = testImagesFolder() + u'/' + imageName + QStringLiteral(".png");
        // A name with "/" lies in a subfolder, which may not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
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
    // Whether the tool ended within the deadline.
    bool runToEnd(QProcess &tool, const QString &program, const QStringList &arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        return tool.waitForFinished(kGenerousDeadlineMs);
    }

    QProcess m_server;
    QString m_name;
};

// Types `path` into the name field of the save dialog `dialog` (given the
// focus) and saves with Return; whether the dialog went. Qt's dialog
// selects the row of each folder named while a path is typed, and once its
// list has caught up, a folder row still selected wins over the name typed:
// Return then opens that folder and the dialog stays, the path still in its
// field. A user presses Return once more. (Asked again
// only after a wait far beyond what taking a key needs, so that a Return is
// never left over for the window after the dialog.)
inline bool saveTypedPath(const VirtualDisplay &display, const QString &dialog, const QString &path)
{
    display.keys({QStringLiteral("ctrl+a")});
    display.type(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        display.keys({QStringLiteral("Return")});
        // (Any name, none included: every visible window.)
        if (waitUntil([&] { return !display.visibleWindows({QStringLiteral("--name"), QString()}).contains(dialog); },
                      kGenerousDeadlineMs / 4))
            return true;
    }
    return false;
}

// The sanitizer options for a program on the X platform plugin. The X
// keyboard library hands strndup() a length beyond its string's buffer (it
// stops at the string's end); a sanitizer build's strict string checks would
// end the program there, before it has a window.
inline QString xcbSanitizerOptions()
{
    QStringList options = qEnvironmentVariable("ASAN_OPTIONS").split(u':', Qt::SkipEmptyParts);
    options.removeIf([](const QString &option) { return option.startsWith(QLatin1String("strict_string_checks")); });
    options.append(QStringLiteral("strict_string_checks=0"));
    return options.join(u':');
}

// Shows the program of `home` on `display` (the X platform plugin).
inline void showProgramOn(ProgramHome &home, const VirtualDisplay &display)
{
    home.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    home.setEnvironment(QStringLiteral("DISPLAY"), display.name());
    home.setEnvironment(QStringLiteral("ASAN_OPTIONS"), xcbSanitizerOptions());
    // A web view draws through GLX, whose software driver Mesa unloads when
    // the display closes: what the driver still held then would be reported
    // as a leak of an unknown module. Loaded from the start it stays loaded.
    const QString softwareGl = QStringLiteral("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
    if (QFileInfo::exists(softwareGl))
        home.setEnvironment(QStringLiteral("LD_PRELOAD"), softwareGl);
    // Xvfb has no GPU for the web engine's renderer.
    if (!home.environment().contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
}

// Starts the program of `home` on `display` with `library` as the library
// opened last and the debug log on (the list's arrangement is a debug
// line). Returns the library window, focused, once its list has arranged
// `documents` documents; an empty id when it did not come.
inline QString startOnLibrary(ProgramHome &home, const VirtualDisplay &display, const QUrl &library, int documents)
{
    showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), library.toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    if (!home.waitForLogLine(QStringLiteral("#arrayController arranged %1 documents").arg(documents)))
        return {};
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    if (!window.isEmpty())
        display.focus(window);
    return window;
}

} // namespace kelvara::test
