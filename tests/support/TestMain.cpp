// The main() of every test suite: points HOME, the XDG folders and TMPDIR at a
// temporary folder of its own, so that no test touches the user's real
// folders or settings, then runs the tests inside a QCoreApplication, or a
// QApplication on the "offscreen" platform for a suite of the user interface
// (compiled with KELVARA_TEST_GUI_APPLICATION), or the program's own
// application class (KELVARA_TEST_APPLICATION_CLASS, declared in the header
// KELVARA_TEST_APPLICATION_INCLUDE; offscreen as well).
//
// ctest runs the tests of one GoogleTest suite in one process; after each
// test the folders are emptied again, so that the next one starts as if it
// ran alone.
#include "support/StartedThreads.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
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

namespace {

constexpr int kSkippedExitCode = 77; // SKIP_RETURN_CODE of every suite's ctest test

// Makes the home, XDG and temporary folders below `root`.
void makeFolders(const QString &root)
{
    kelvara::pointFoldersAt(root);
    const QString temporary = root + QLatin1String("/tmp");
    QDir().mkpath(temporary);
    ::setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
}

// The files below `root` that the process holds open, such as the current
// file of the process-wide logger: deleting them would leave their writers
// writing to nothing, which never happens outside the tests.
QSet<QString> openFilesBelow(const QString &root)
{
    QSet<QString> open;
    const QString prefix = root + u'/';
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const auto entries = descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &descriptor : entries) {
        const QString target = descriptor.symLinkTarget();
        if (target.startsWith(prefix))
            open.insert(target);
    }
    return open;
}

// Removes everything below `folder` but the `kept` files and the folders
// that hold them; follows no symbolic link.
void removeContents(const QString &folder, const QSet<QString> &kept)
{
    QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeContents(entry.filePath(), kept);
            dir.rmdir(entry.fileName()); // fails, as it should, where a kept file remains
        } else if (!kept.contains(entry.filePath())) {
            QFile::remove(entry.filePath());
        }
    }
}

// Empties the folders below the root after each test.
class FolderReset : public ::testing::EmptyTestEventListener
{
public:
    explicit FolderReset(const QString &root) : m_root(QFileInfo(root).canonicalFilePath()) {}

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        removeContents(m_root, openFilesBelow(m_root));
        makeFolders(m_root);
    }

private:
    QString m_root;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    // The shared temporary folder too: tests plant what another local user could there.
    makeFolders(root.path());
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new FolderReset(root.path()));
    const int failed = RUN_ALL_TESTS();
    kelvara::test::recordStartedThreads();
    if (failed != 0)
        return 1;
    // ctest reports a run whose every test was skipped (a missing tool, no
    // session bus) as skipped rather than passed.
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    return run.skipped_test_count() > 0 && run.successful_test_count() == 0 ? kSkippedExitCode : 0;
}
