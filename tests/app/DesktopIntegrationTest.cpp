// The desktop entry, the file types and the bus service in a data folder
// of the test's own.
#include "app/DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs a tool of the desktop to its end; nothing when it is not installed.
std::optional<int> runTool(const QString &tool, const QStringList &arguments, QString *output = nullptr)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished();
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitCode();
}

TEST(DesktopIntegration, InstallsValidFilesNamingThisProgramOnce)
{
    QTemporaryDir data;
    const DesktopIntegration::Paths paths{data.path(), QStringLiteral("/opt/Kelvara App/bin/kelvara")};
    QStringList tools;
    const QStringList written = DesktopIntegration::install(paths, [&tools](const QString &tool, const QStringList &) {
        tools.append(tool);
    });
    const QString entry = data.filePath(QStringLiteral("applications/de.morvane.Kelvara.desktop"));
    EXPECT_EQ(written, (QStringList{entry, data.filePath(QStringLiteral("mime/packages/de.morvane.Kelvara.xml")),
                                    data.filePath(QStringLiteral("dbus-1/services/de.morvane.Kelvara.service"))}));
    EXPECT_EQ(tools, (QStringList{QStringLiteral("update-mime-database"), QStringLiteral("update-desktop-database")}));
    const QString text = readText(entry);
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Kelvara App/bin/kelvara\" %U\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/kelvara;")));
    EXPECT_TRUE(readText(data.filePath(QStringLiteral("dbus-1/services/de.morvane.Kelvara.service")))
                    .contains(QStringLiteral("\nExec=/opt/Kelvara App/bin/kelvara\n")));

    // A second launch finds everything in place.
    const QDateTime modified = QFileInfo(entry).lastModified();
    tools.clear();
    EXPECT_TRUE(DesktopIntegration::install(paths, [&tools](const QString &tool, const QStringList &) {
                    tools.append(tool);
                }).isEmpty());
    EXPECT_TRUE(tools.isEmpty());
    EXPECT_EQ(QFileInfo(entry).lastModified(), modified);

    QString report;
    const std::optional<int> validated = runTool(QStringLiteral("desktop-file-validate"), {entry}, &report);
    if (!validated)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(*validated, 0) << report.toStdString();
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    // The file types register: the database gets the package types.
    ASSERT_EQ(runTool(QStringLiteral("update-mime-database"), {data.filePath(QStringLiteral("mime"))}), 0);
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("mime/application/x-kelvara-package.xml"))));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("mime/application/x-kelvara-space.xml"))));
}

} // namespace
} // namespace kelvara
