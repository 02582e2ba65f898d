// The main() of every test suite: points HOME and the XDG folders at a
// temporary folder of its own, so that no test touches the user's real
// folders or settings, then runs the tests inside a QCoreApplication, or a
// QApplication on the "offscreen" platform for a suite of the user interface
// (compiled with KELVARA_TEST_GUI_APPLICATION).
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#ifdef KELVARA_TEST_GUI_APPLICATION
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void pointFoldersAt(const QString &root)
{
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &f : folders) {
        const QString path = root + u'/' + QLatin1String(f.folder);
        QDir().mkpath(path);
        ::setenv(f.variable, QFile::encodeName(path).constData(), 1);
    }
    QFile::setPermissions(root + QLatin1String("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    pointFoldersAt(root.path());
    ::setenv("LC_ALL", "C.UTF-8", 1);

#ifdef KELVARA_TEST_GUI_APPLICATION
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    app.setOrganizationName(QStringLiteral("kelvara"));
    app.setApplicationName(QStringLiteral("kelvara-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
