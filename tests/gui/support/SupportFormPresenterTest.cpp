#include "gui/support/SupportFormPresenter.h"

#include "support/LogRecorder.h"
#include "support/StandInProgram.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

SupportFormConfig config()
{
    SupportFormConfig c;
    c.endpointURL = QUrl(QStringLiteral("mailto:support@kelvara.morvane.de"));
    c.project = QStringLiteral("Kelvara");
    c.category = QStringLiteral("support");
    return c;
}

TEST(SupportFormPresenter, EachShowMakesANewWindowAndTheFormsCancelClosesIt)
{
    SupportFormPresenter presenter;
    presenter.show(config());
    QPointer<QWidget> first = presenter.window();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Contact Support"));
    EXPECT_EQ(first->size(), QSize(520, 560));
    EXPECT_EQ(first->minimumSize(), QSize(440, 400));
    EXPECT_TRUE(first->isVisible());

    presenter.show(config());
    QPointer<QWidget> second = presenter.window();
    EXPECT_NE(second, first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // the earlier one is gone

    presenter.form()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    EXPECT_EQ(presenter.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

TEST(SupportFormPresenter, TheScreenshotComesFromTheDesktopsTool)
{
    {
        test::StandInProgram tool(QStringLiteral("gnome-screenshot"), R"(printf 'png' > "${2#--file=}")", true);
        const QList<SupportAttachment> shots = SupportFormPresenter::screenshotAttachments();
        ASSERT_EQ(shots.size(), 1);
        EXPECT_TRUE(shots.first().filename.startsWith(QStringLiteral("screenshot-")));
        EXPECT_TRUE(shots.first().filename.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(shots.first().mimeType, QStringLiteral("image/png"));
        EXPECT_EQ(shots.first().data, QByteArray("png"));
    }
    {
        // The user cancelled: no file.
        test::StandInProgram tool(QStringLiteral("gnome-screenshot"), "exit 1", true);
        EXPECT_TRUE(SupportFormPresenter::screenshotAttachments().isEmpty());
    }
    test::StandInProgram nothing(QStringLiteral("not-a-screenshot-tool"), "exit 0", true);
    test::LogRecorder recorder;
    EXPECT_TRUE(SupportFormPresenter::screenshotAttachments().isEmpty());
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Screenshot capture failed: ")), 1);
}

} // namespace
} // namespace kelvara
