// The main() of every test suite: points HOME, the XDG folders and TMPDIR at a
// temporary folder of its own, so that no test touches the user's real
// folders or settings, then runs the tests inside a QCoreApplication, or a
// QApplication on the "offscreen" platform for a suite of the user interface
// (compiled with KELVARA_TEST_GUI_APPLICATION), or the program's own
// application class (KELVARA_TEST_APPLICATION_CLASS, declared in the header
// KELVARA_TEST_APPLICATION_INCLUDE; offscreen as well).
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#if defined(KELVARA_TEST_APPLICATION_CLASS)
#include KELVARA_TEST_APPLICATION_INCLUDE
#ifndef KELVARA_TEST_GUI_APPLICATION
#define KELVARA_TEST_GUI_APPLICATION
#endif
#elif defined(KELVARA_TEST_GUI_APPLICATION)
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    kelvara::pointFoldersAt(root.path());
    // The shared temporary folder too: tests plant what another local user could there.
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    ::setenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))).constData(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);

#ifdef KELVARA_TEST_GUI_APPLICATION
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef KELVARA_TEST_APPLICATION_CLASS
    KELVARA_TEST_APPLICATION_CLASS app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
#else
    QCoreApplication app(argc, argv);
#endif
    app.setOrganizationName(QStringLiteral("kelvara"));
    app.setApplicationName(QStringLiteral("kelvara-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
