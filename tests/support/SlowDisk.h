#pragma once

// A slow disk for a program that a test starts (SlowDisk.cpp): the program
// of `home` (anything with environment() and setEnvironment(name, value),
// such as the program walks' ProgramHome) gets the module preloaded that
// makes each flush of a file or folder below `folder` take `delayMs`
// longer. The suite links kelvara_test_support_slow_disk.

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>

namespace kelvara::test {

template<typename Home>
void putOnSlowDisk(Home &home, const QString &folder, int delayMs)
{
    QString preload = QStringLiteral(KELVARA_SLOW_DISK_LIBRARY);
    if (const QString others = home.environment().value(QStringLiteral("LD_PRELOAD")); !others.isEmpty())
        preload += u':' + others;
    home.setEnvironment(QStringLiteral("LD_PRELOAD"), preload);
    // The module compares the paths the system gives for open files.
    home.setEnvironment(QStringLiteral("KELVARA_SLOW_DISK_FOLDER"), QFileInfo(folder).canonicalFilePath());
    home.setEnvironment(QStringLiteral("KELVARA_SLOW_DISK_MS"), QString::number(delayMs));
}

} // namespace kelvara::test
