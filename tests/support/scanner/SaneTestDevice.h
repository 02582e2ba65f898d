#pragma once

// SANE's "test" backend as the only scanner, for the whole test process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace kelvara::test {

// Points SANE_CONFIG_DIR at a folder of its own: "dll.conf" naming only
// "test", and a full copy of the system's "test.conf" (the backend has no
// usable defaults without it) reduced to one device, "test:0". SANE reads
// the folder when it starts, so call this before anything scans. False
// when the system has no test backend configuration.
inline bool useSaneTestDevice()
{
    static QTemporaryDir folder;
    static const bool ready = [] {
        QFile stock(QStringLiteral("/etc/sane.d/test.conf"));
        if (!folder.isValid() || !stock.open(QIODevice::ReadOnly))
            return false;
        QByteArray conf = stock.readAll();
        QString text = QString::fromUtf8(conf);
        text.replace(QRegularExpression(QStringLiteral("(?m)^number_of_devices.*$")), QStringLiteral("number_of_devices 1"));
        QFile dll(QDir(folder.path()).filePath(QStringLiteral("dll.conf")));
        QFile test(QDir(folder.path()).filePath(QStringLiteral("test.conf")));
        if (!dll.open(QIODevice::WriteOnly) || !test.open(QIODevice::WriteOnly))
            return false;
        dll.write("test\n");
        test.write(text.toUtf8());
        return qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder.path()));
    }();
    return ready;
}

} // namespace kelvara::test
