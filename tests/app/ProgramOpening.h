#pragma once

// The opening the program walks share: a virtual display, a library package
// holding the walk's records, and the built program started on it.

#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "core/model/Context.h"
#include "support/TestImages.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kelvara::test {

// What a walk writes into its library: records made on a context.
using PackageRecords = std::function<void(Context &moc)>;

// Writes a walk's records into `package` as a device of its own writes
// them: `records` makes them on the device's main context in one edit,
// which is saved; the device is closed before this returns.
inline void writeToPackage(const Package &package, const PackageRecords &records)
{
    Device device(package.url(), package.storage);
    device.edit([&] { records(*device.moc); });
}

// Reads what was saved into `package` as another device of the library
// does after its sync round: `read` runs on that device's main context.
inline void readFromPackage(const Package &package, const std::function<void(Device &reader)> &read)
{
    Device reader(package.url(), package.storage);
    reader.round();
    reader.moc->performAndWait([&] { read(reader); });
}

// A walk's display, library and program home, opened the way most walks
// open them:
//
//     test::ProgramOpening opening(QSize(1280, 800));
//     auto [display, package, home, window] = opening.start(1, u"inspector"_s, records);
//     if (window.isEmpty())
//         return; // skipped here, or failed
//
// Before start() a walk may write more records and set what its run needs
// in `home`. A walk that starts the program otherwise asks canRun() first.
class ProgramOpening
{
public:
    // `programs`: what the walk needs beside Xvfb and xdotool (Tesseract
    // reads the words off the screen).
    explicit ProgramOpening(QSize screen = QSize(1600, 1000),
                            const QStringList &programs = {QStringLiteral("tesseract")})
        : display(screen)
        , m_programs(programs)
    {
    }

    // The display runs and every program the walk needs is installed.
    bool canRun() const
    {
        return display.isRunning() && std::all_of(m_programs.begin(), m_programs.end(), [](const QString &program) {
                   return !QStandardPaths::findExecutable(program).isEmpty();
               });
    }

    void write(const PackageRecords &records) const { writeToPackage(package, records); }

    // What a walk names once the program runs.
    struct Opened
    {
        const VirtualDisplay &display;
        Package &package;
        ProgramHome &home;
        // The library window; none when the walk was skipped or failed.
        QString window;
    };
    // Writes `records` (if any) into the package, makes `images`, the
    // walk's folder of photographs below the test images (if named), and
    // starts the program on the library (startOnLibrary()): the library
    // window once its list has arranged `documents` documents. No window
    // when the walk cannot run here (skipped) or the window did not come (a
    // fatal failure with the program's log); the walk then returns.
    Opened start(int documents, const QString &images = QString(), const PackageRecords &records = {})
    {
        if (!canRun()) {
            skip();
            return {display, package, home, QString()};
        }
        if (records)
            write(records);
        if (!images.isEmpty())
            QDir().mkpath(testImagesFolder() + u'/' + images);
        const QString window = startOnLibrary(home, display, package.url(), documents);
        if (window.isEmpty())
            failWithLog();
        return {display, package, home, window};
    }

    const VirtualDisplay display;
    Package package;
    ProgramHome home;

private:
    // Skips the walk, saying what is missing: "no Xvfb, xdotool or tesseract".
    void skip() const
    {
        const QStringList needed = QStringList{QStringLiteral("Xvfb"), QStringLiteral("xdotool")} + m_programs;
        GTEST_SKIP() << "no " << needed.mid(0, needed.size() - 1).join(QStringLiteral(", ")).toStdString() << " or "
                     << needed.last().toStdString();
    }
    void failWithLog() const { FAIL() << home.logText().toStdString(); }

    const QStringList m_programs;
};

} // namespace kelvara::test
