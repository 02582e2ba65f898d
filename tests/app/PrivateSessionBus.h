/*
 * Writes a bus configuration into the given folder, launches dbus-daemon with it, and keeps the
 * printed address and process id, by which the destructor ends the daemon.
 */
#pragma once

#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>

namespace kelvara::test {

// A session bus for the program alone, without the system's service files:
// nothing is started on demand (no secret service unless the test starts one).
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString &folder)
    {
        const QString config = QDir(folder).filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        // Closing flushes the buffered text, so the daemon started next reads a complete
        // configuration.
        file.close();
        QProcess daemon;
        // With --fork the started process exits once the bus runs in the background, so waiting
        // for its end below means the bus is ready, not gone.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                                                     QStringLiteral("--print-pid=1")});
        EXPECT_TRUE(daemon.waitForFinished(test::kGenerousDeadlineMs));
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // With fewer than two lines, address stays empty and pid stays 0.
        if (lines.size() >= 2) {
            address = lines.at(0).trimmed();
            pid = lines.at(1).trimmed().toInt();
        }
    }
    ~PrivateSessionBus()
    {
        // A pid of 0 must not reach kill(), which would signal the test's own process group.
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }

    QString address;
    int pid = 0;
};

} // namespace kelvara::test
