#pragma once

// What the scanner program tests share: SANE's test device as the only
// scanner of the program, and File ▸ Scan… walked as a user does.

#include "MenuWalk.h"
#include "ProgramHome.h"
#include "VirtualDisplay.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>

namespace kelvara::test {

// A SANE configuration in `folder` with the test device alone (see
// tests/support/scanner/SaneTestDevice.h, which does the same for a test
// process), with the device's settings in `settings` ("read-delay true")
// in place of the stock ones. Point the program's SANE_CONFIG_DIR at it.
inline bool writeSaneConfiguration(const QString &folder, const QStringList &settings = {})
{
    QFile stock(QStringLiteral("/etc/sane.d/test.conf"));
    if (!stock.open(QIODevice::ReadOnly))
        return false;
    QString conf = QString::fromUtf8(stock.readAll());
    conf.replace(QRegularExpression(QStringLiteral("(?m)^number_of_devices.*$")), QStringLiteral("number_of_devices 1"));
    for (const QString &setting : settings)
        conf.replace(QRegularExpression(QStringLiteral("(?m)^") + QRegularExpression::escape(setting.section(u' ', 0, 0))
                                        + QStringLiteral(" .*$")),
                     setting);
    QFile dll(folder + QStringLiteral("/dll.conf"));
    QFile test(folder + QStringLiteral("/test.conf"));
    return dll.open(QIODevice::WriteOnly) && dll.write("test\n") > 0 && test.open(QIODevice::WriteOnly)
           && test.write(conf.toUtf8()) > 0;
}

// File ▸ `item` in the library window `window`: the first menu opens under
// the pointer, Right goes on to File, Up walks it from its end to the item,
// Return takes it. Needs the program's "Debug" default (the menus log what
// they show). Empty when it went as planned, else what went wrong.
inline QString chooseFileMenuItem(ProgramHome &home, const VirtualDisplay &display, const QString &window,
                                  const QString &item)
{
    if (QString failed = openFileMenu(home, display, window); !failed.isEmpty())
        return failed;
    if (QString failed = walkMenuTo(home, display, QStringLiteral("Up"), item); !failed.isEmpty())
        return failed;
    display.keys({QStringLiteral("Return")});
    return {};
}

// File ▸ Scan…
inline QString chooseFileScan(ProgramHome &home, const VirtualDisplay &display, const QString &window)
{
    return chooseFileMenuItem(home, display, window, QStringLiteral("Scan…"));
}

// File ▸ Scan to Folder… (the older dialog's file mode).
inline QString chooseFileScanToFolder(ProgramHome &home, const VirtualDisplay &display, const QString &window)
{
    return chooseFileMenuItem(home, display, window, QStringLiteral("Scan to Folder…"));
}

// Takes the scanner window `scanner` off the screen and brings the library
// window `window` to the front, drawn anew (without a window manager an
// uncovered window is not always drawn again by itself).
inline void showLibraryWindow(const VirtualDisplay &display, const QString &scanner, const QString &window)
{
    display.xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), scanner});
    display.xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), window});
    display.xdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), window});
    display.focus(window);
    // Drawn anew once the program turns to it (its menu bar is never black).
    const QRect frame = display.windowGeometry(window);
    waitUntil([&] {
        if (!display.photograph(QStringLiteral("scanner-road-library")))
            return true;
        const QImage screen(testImagesFolder() + QStringLiteral("/scanner-road-library.png"));
        return screen.isNull() || !frame.isValid() || screen.pixel(frame.topLeft() + QPoint(5, 5)) != qRgb(0, 0, 0);
    });
    QFile::remove(testImagesFolder() + QStringLiteral("/scanner-road-library.png"));
}

} // namespace kelvara::test
