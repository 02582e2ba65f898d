// The built program, started as a process: offscreen, with HOME, the XDG
// folders and the temporary folder in a folder of the test's own.
#include "core/foundation/environment/UserDefaults.h"

#include "support/TemporaryHome.h"
#include "support/Waiting.h"
#include "AppTesting.h"
#include "support/storage/Package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class ProgramHome
{
public:
    ProgramHome()
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        forEachHomeFolder(m_root.path(), [this](const char *variable, const QString &path) {
            m_environment.insert(QString::fromUtf8(variable), path);
        });
        QDir().mkpath(path(QStringLiteral("tmp")));
        m_environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The text recognition is warmed up already.
        setDefault(QStringLiteral("mxVisionOCRWarmedUp"),
                   QString(QStringLiteral(KELVARA_PROGRAM) + QStringLiteral("|correction=false|detect=false")));
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString supportFolder() const { return path(QStringLiteral("home/.local/share/de.morvane.kelvara")); }
    QString systemTemporaryFolder() const { return path(QStringLiteral("tmp/de.morvane.kelvara")); }
    QString reportsFolder() const { return path(QStringLiteral("home/.local/state/Logs/kelvara/Reports")); }
    QString logText() const
    {
        QFile file(path(QStringLiteral("home/.local/state/Logs/kelvara/de_morvane_kelvara.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForLogLine(const QString &text) const
    {
        return test::waitUntil([&] { return logText().contains(text); });
    }
    void setDefault(const QString &key, const QVariant &value) const
    {
        UserDefaults(path(QStringLiteral("home/.config/kelvara/kelvara.conf"))).setValue(key, value);
    }

    // Starts the program; the process ends with the test at the latest.
    QProcess &start(const QStringList &arguments = {})
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(KELVARA_PROGRAM), arguments);
        EXPECT_TRUE(m_process->waitForStarted());
        return *m_process;
    }
    // Asks the program to quit as the desktop does (SIGTERM); whether it then
    // ended by itself, with status 0.
    bool quit()
    {
        m_process->terminate();
        return m_process->waitForFinished(test::kGenerousDeadlineMs) && m_process->exitStatus() == QProcess::NormalExit
               && m_process->exitCode() == 0;
    }
    ~ProgramHome()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

TEST(Program, AFirstStartShowsTheFirstLaunchWindowInstallsTheHelpersAndQuittingTidiesUp)
{
    ProgramHome home;
    test::makeFolderWithFile(home.supportFolder() + QStringLiteral("/tmp/library"));
    test::makeFolderWithFile(home.supportFolder() + QStringLiteral("/data/hash"));
    test::makeFolderWithFile(home.systemTemporaryFolder() + QStringLiteral("/work"));
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationDidFinishLaunching"))) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("#open No library to open: the first-launch window")));
    // The desktop's hooks name this very program; six reminders wait.
    QFile sendTo(home.path(QStringLiteral("home/.local/share/applications/de.morvane.Kelvara.SendTo.desktop")));
    ASSERT_TRUE(sendTo.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sendTo.readAll().contains(QByteArray("\nExec=" KELVARA_PROGRAM " %F\n")));
    EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("home/.local/bin/kelvara-mail-import"))).isExecutable());
    QFile reminders(home.supportFolder() + QStringLiteral("/reminders.json"));
    ASSERT_TRUE(reminders.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(reminders.readAll()).object().value(QStringLiteral("requests")).toArray().size(), 6);

    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    const QString log = home.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("closeAllDocumentsSynchronously: Closing 0 document(s)")));
    EXPECT_TRUE(log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed")));
    EXPECT_FALSE(QFile::exists(home.supportFolder() + QStringLiteral("/tmp")));
    EXPECT_TRUE(QFile::exists(home.supportFolder() + QStringLiteral("/data/hash/file")));
    EXPECT_FALSE(QFile::exists(home.systemTemporaryFolder()));
}

TEST(Program, TheLastLibraryOpensIsSavedWhenTheProgramLosesTheFocusAndClosesAtQuit)
{
    test::Package package;
    ProgramHome home;
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true); // the deactivation is a debug line
    home.start({QStringLiteral("--test-resign-active")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("applicationWillResignActive"))) << home.logText().toStdString();
    const QString log = home.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("#open Open document ") + package.url().toString()));
    EXPECT_LT(log.indexOf(QStringLiteral("\u2192 ready")), log.indexOf(QStringLiteral("applicationWillResignActive")));

    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_TRUE(home.logText().contains(QStringLiteral("closeAllDocumentsSynchronously: Closing 1 document(s)")));
    EXPECT_TRUE(home.logText().contains(QStringLiteral("\u2192 closed")));
}

TEST(Program, ACrashLeavesItsMarkerAndTheNextStartKeepsItsReport)
{
    ProgramHome home;
    QProcess &crashing = home.start({QStringLiteral("--test-crash")});
    ASSERT_TRUE(crashing.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_TRUE(crashing.exitStatus() == QProcess::CrashExit || crashing.exitCode() != 0);
    const QString markerPath = home.reportsFolder() + QStringLiteral("/crash.marker");
    QFile marker(markerPath);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QString markerText = QString::fromUtf8(marker.readAll());
    marker.close();
    EXPECT_TRUE(markerText.contains(QStringLiteral("\nsignal: 11 SIGSEGV\n"))) << markerText.toStdString();
    EXPECT_TRUE(markerText.contains(QStringLiteral("\nbacktrace:\n")));

    home.start();
    const QDir outbox(home.reportsFolder() + QStringLiteral("/outbox"));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(); }));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Did crash last time")));
    QFile report(outbox.filePath(outbox.entryList({QStringLiteral("*.json")}, QDir::Files).first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(report.readAll()).object();
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(event.value(QStringLiteral("crash")).toObject().value(QStringLiteral("report")).toString(), markerText);
    EXPECT_FALSE(QFile::exists(markerPath));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
