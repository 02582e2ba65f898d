#pragma once

#include "core/support/CrashReportClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

namespace kelvara::test {

// The reports of an outbox folder, oldest first, as JSON objects.
inline QList<QJsonObject> outboxReports(const QString &folder)
{
    QList<QJsonObject> reports;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            reports.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return reports;
}

// A temporary reports folder and client options for it: the outbox inside,
// the crash marker beside it, no signal handler (the test process keeps its
// own).
struct ReportsFolder
{
    QTemporaryDir root;

    QString outbox() const { return root.filePath(QStringLiteral("Reports/outbox")); }
    QString marker() const { return root.filePath(QStringLiteral("Reports/crash.marker")); }

    CrashReportClient::Options options() const
    {
        CrashReportClient::Options options;
        options.release = QStringLiteral("de.morvane.kelvara@1.0+7");
        options.environment = QStringLiteral("linux");
        options.outboxFolder = outbox();
        options.crashMarkerPath = marker();
        options.installSignalHandler = false;
        return options;
    }

    void writeMarker(const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(marker()).absolutePath());
        QFile file(marker());
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
};

// A marker as the fatal-signal handler writes it.
inline const QByteArray kSegvMarker = "kelvara crash marker\n"
                                      "signal: 11 SIGSEGV\n"
                                      "code: 1\n"
                                      "address: 0x0000000000000010\n"
                                      "pid: 4242\n"
                                      "time: 1735689600\n"
                                      "release: de.morvane.kelvara@0.9+3\n"
                                      "backtrace:\n"
                                      "/usr/bin/kelvara(+0x1234)[0x5555]\n";

} // namespace kelvara::test
