// The desktop entry, the file types and the bus service in a data folder
// of the test's own.
#include "app/DesktopIntegration.h"

#include "support/Files.h"
#include "support/LogRecorder.h"

#include "AppTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A file that is missing or cannot be opened reads as empty, so a check for contained text fails
// with a message of its own.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs a tool of the desktop to its end; nothing when it is not installed.
std::optional<int> runTool(const QString &tool, const QStringList &arguments, QString *output = nullptr)
{
    // Looked up first so that the caller can tell a missing tool, where a test may skip, from a
    // tool that ran and failed.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // Complaints on the error stream land in the output too, wherever the tool writes them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Comes before both reads, since the output and the exit code are complete only once the
    // process has ended.
    process.waitForFinished();
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitCode();
}

TEST(DesktopIntegration, InstallsValidFilesNamingThisProgramOnce)
{
    QTemporaryDir data;
    // The blank in the path makes quoting necessary in the written files. The empty last list
    // names no system folders, so no system entry can stand in for the user's.
    const DesktopIntegration::Paths paths{data.path(), QStringLiteral("/opt/Kelvara App/bin/kelvara"), {}};
    QStringList tools;
    // The callback only notes the tools' names, so nothing is refreshed here; the real
    // update-mime-database is run further down.
    const QStringList written = DesktopIntegration::install(paths, [&tools](const QString &tool, const QStringList &) {
        tools.append(tool);
    });
    const QString entry = data.filePath(QStringLiteral("applications/de.morvane.Kelvara.desktop"));
    // install() returns the files it wrote, and the comparison holds their order as well.
    EXPECT_EQ(written, (QStringList{entry, data.filePath(QStringLiteral("mime/packages/de.morvane.Kelvara.xml")),
                                    data.filePath(QStringLiteral("dbus-1/services/de.morvane.Kelvara.service"))}));
    // Each tool is asked for once, although three files were written.
    EXPECT_EQ(tools, (QStringList{QStringLiteral("update-mime-database"), QStringLiteral("update-desktop-database")}));
    const QString text = readText(entry);
    // The line breaks in the expected text pin the whole line. The desktop entry needs double
    // quotes around the path, while the service file below has single quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Kelvara App/bin/kelvara\" %U\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/kelvara;")));
    EXPECT_TRUE(readText(data.filePath(QStringLiteral("dbus-1/services/de.morvane.Kelvara.service")))
                    .contains(QStringLiteral("\nExec='/opt/Kelvara App/bin/kelvara'\n")));

    // A second launch finds everything in place.
    const QDateTime modified = QFileInfo(entry).lastModified();
    // Emptied so that the list shows the second call alone.
    tools.clear();
    EXPECT_TRUE(DesktopIntegration::install(paths, [&tools](const QString &tool, const QStringList &) {
                    tools.append(tool);
                }).isEmpty());
    EXPECT_TRUE(tools.isEmpty());
    // Guards against a rewrite with the same content, which would change the time of the file.
    EXPECT_EQ(QFileInfo(entry).lastModified(), modified);

    QString report;
    const std::optional<int> validated = runTool(QStringLiteral("desktop-file-validate"), {entry}, &report);
    // The skip also leaves out the file type checks below; the checks above have run by then.
    if (!validated)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(*validated, 0) << report.toStdString();
    // The validator can print warnings and hints and still exit with 0, so the report must be
    // empty as well.
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    // The file types register: the database gets the package types.
    ASSERT_EQ(runTool(QStringLiteral("update-mime-database"), {data.filePath(QStringLiteral("mime"))}), 0);
    // The tool writes one file for each type it has read from the packages folder, at the type's
    // own name, so these two show that the package file was understood.
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("mime/application/x-kelvara-package.xml"))));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("mime/application/x-kelvara-space.xml"))));
}

TEST(DesktopIntegration, AProgramInstalledIntoASystemFolderWritesNothingForTheUser)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("usr/bin/kelvara"));
    test::writeFile(program, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::writeFile(root.filePath(QStringLiteral("usr/share/applications/de.morvane.Kelvara.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Kelvara\nExec=" + program.toUtf8() + " %U\n");
    const QString data = root.filePath(QStringLiteral("home"));
    // The folder with the entry stands second, so the search must go on past one that does not
    // even exist.
    const QStringList system{root.filePath(QStringLiteral("opt/share")), root.filePath(QStringLiteral("usr/share"))};
    EXPECT_TRUE(DesktopIntegration::install({data, program, system}, {}).isEmpty());
    // Not even the folder itself may be made.
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_TRUE(DesktopIntegration::isInstalledBySystem(program, system));
    // Another copy of the program (a build folder) installs its own entries.
    const QString other = root.filePath(QStringLiteral("build/kelvara"));
    test::writeFile(other, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The system's entry starts usr/bin/kelvara, a different path, so it does not count for this
    // copy.
    EXPECT_FALSE(DesktopIntegration::isInstalledBySystem(other, system));
    // All three files are written although the callback for the tools is empty.
    EXPECT_EQ(DesktopIntegration::install({data, other, system}, {}).size(), 3);
    EXPECT_FALSE(DesktopIntegration::programIcon().isNull());
}

TEST(DesktopIntegration, AnUnwritableDataFolderIsWarnedAboutFileByFileAndRunsNoTool)
{
    // Must stand before defaultPaths(), which takes the data folder from the environment that this
    // object changes.
    test::UnwritableDataHome data;
    const DesktopIntegration::Paths paths = DesktopIntegration::defaultPaths();
    // Stops the test before install() could write into another folder, such as the user's own.
    ASSERT_EQ(paths.dataHome, data.path());
    test::LogRecorder log;
    QStringList tools;
    EXPECT_TRUE(DesktopIntegration::install(paths, [&tools](const QString &tool, const QStringList &) {
                    tools.append(tool);
                }).isEmpty());
    EXPECT_TRUE(tools.isEmpty()) << "no cache is refreshed for files that are not there";
    const QStringList warnings = log.warnings();
    // Three in all, and one for each name in the loop, so no file is warned about twice and
    // nothing else warns.
    ASSERT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
    for (const QString &name : {QStringLiteral("/applications/de.morvane.Kelvara.desktop"),
                               QStringLiteral("/mime/packages/de.morvane.Kelvara.xml"),
                               QStringLiteral("/dbus-1/services/de.morvane.Kelvara.service")}) {
        SCOPED_TRACE(name.toStdString());
        // The colon after the path pins the end of the file name.
        EXPECT_EQ(warnings.filter(QStringLiteral("#install Could not write ") + data.path() + name + u':').size(), 1);
    }

    // The launch's call warns the same way and claims nothing installed.
    log.clear();
    // Takes no paths, so it finds the unwritable folder through the environment again; the object
    // above must still be alive here.
    DesktopIntegration::installForUser();
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#install Could not write ")), 3);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#install Installed")), 0);
}

TEST(DesktopIntegration, TheBusStartsTheProgramFromAPathWithBlanksQuotesAndSigns)
{
    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (runSession.isEmpty() || send.isEmpty())
        GTEST_SKIP() << "dbus-run-session or dbus-send is not installed";
    QTemporaryDir root;
    const QString record = root.filePath(QStringLiteral("activated"));
    // A stand-in for the program that writes down the path it was started by.
    const QString folder = root.filePath(QStringLiteral("My Apps/it's \"$HOME\" at 100%"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The name holds an apostrophe, one backslash and a blank, each of which has a meaning in the
    // quoting of the Exec line.
    const QString program = folder + QStringLiteral("/kel'va\\ ra");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    const QByteArray recordFile = QFile::encodeName(record);
    // Written under another name and then moved, so the record is complete as soon as it exists;
    // the shell below waits only for its existence.
    script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + recordFile + ".new' && mv '" + recordFile + ".new' '" + recordFile + "'\n");
    // Writes out the buffered text and ends the write access, since Linux can refuse to start a
    // file that is still open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString data = root.filePath(QStringLiteral("share"));
    ASSERT_FALSE(DesktopIntegration::install({data, program, {}}, nullptr).isEmpty());
    // Two layers of escaping. For the quoting, an apostrophe closes the quotes, follows as \' and
    // opens them again: it's becomes it'\''s. For the file, each backslash is then doubled:
    // it'\\''s. The backslash in the program's name needs only the second layer. The double
    // quotes, dollar and percent signs stay as they are.
    EXPECT_TRUE(readText(data + QStringLiteral("/dbus-1/services/de.morvane.Kelvara.service"))
                    .contains(QStringLiteral("\nExec='") + root.path()
                              + QStringLiteral("/My Apps/it'\\\\''s \"$HOME\" at 100%/kel'\\\\''va\\\\ ra'\n")));

    // A bus of its own that finds services only in the test's data folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // A folder that is never made, so a service file installed on the machine is not found there.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("none")));
    // The inherited address would name the bus of the surrounding session.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess bus;
    bus.setProcessEnvironment(environment);
    bus.setProcessChannelMode(QProcess::MergedChannels);
    // The stand-in never takes the name, so no answer comes: the asking runs
    // on while the shell looks for the record, and the bus ends with the shell.
    const QString ask = QStringLiteral(
        "\"$2\" --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.StartServiceByName string:de.morvane.Kelvara uint32:0 &\n"
        "for i in $(seq 400); do [ -e \"$1\" ] && exit 0; sleep 0.05; done; exit 1\n");
    // After the script text, sh takes its own name as $0, then the record as $1 and the path of
    // dbus-send as $2.
    bus.start(runSession, {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), ask,
                           QStringLiteral("sh"), record, send});
    // The shell gives up by itself after 400 sleeps of 0.05 seconds, about 20 seconds, which is
    // within this limit.
    ASSERT_TRUE(bus.waitForFinished(30000));
    const QString answer = QString::fromUtf8(bus.readAll());
    QFile activated(record);
    // The proof is the record, not the exit code; what the bus and dbus-send printed explains a
    // missing one.
    ASSERT_TRUE(activated.open(QIODevice::ReadOnly)) << answer.toStdString();
    EXPECT_EQ(QFile::decodeName(activated.readAll()), program);
}

} // namespace
} // namespace kelvara
