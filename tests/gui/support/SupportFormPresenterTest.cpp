/*
 * Exercises the support form's window and the screenshots attached to it. The window tests keep
 * QPointers to see which window is current, replaced or deleted, and deliver deferred deletions by
 * hand. The screenshot tests let a small shell script play the desktop's tool and check what is
 * delivered, how windows are hidden and shown again, and how many warnings are logged. Delivery
 * goes through a callback tied to a context object, so the tests run events until it arrives or
 * show that it stays away once that object is gone.
 */
#include "gui/support/SupportFormPresenter.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"

#include "support/LogRecorder.h"
#include "support/StandInProgram.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
    // The replaced window goes by a deferred deletion, which takes effect when such events are
    // delivered; no event loop does that here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // the earlier one is gone

    presenter.form()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    // The presenter lets go of the window at once, before the deferred deletions are delivered.
    EXPECT_EQ(presenter.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

// Takes a screenshot with the tool "fake-shot" (its target is "$1") and
// lets events run until it is delivered.
std::optional<QList<SupportAttachment>> takeScreenshot(std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    QObject context;
    // Without a value nothing was delivered; an empty list means the capture ended without a
    // picture.
    std::optional<QList<SupportAttachment>> shots;
    SupportFormPresenter::ScreenshotOptions options;
    options.tools = {{QStringLiteral("fake-shot"), {QStringLiteral("%f")}}};
    options.deadline = deadline;
    SupportFormPresenter::screenshotAttachments(
        &context, [&shots](const QList<SupportAttachment> &delivered) { shots = delivered; }, options);
    test::processEventsUntil([&] { return shots.has_value(); });
    return shots;
}

TEST(SupportFormPresenter, TheScreenshotComesFromTheDesktopsToolThroughTheProcesssOwnFolder)
{
    QTemporaryDir elsewhere;
    // The link case points the tool's target at this file. Its content must be neither delivered
    // as a picture nor changed, which the end of the test reads back.
    const QString victim = elsewhere.filePath(QStringLiteral("secret.png"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another user's picture");
    }
    const QString own = PrivateTemporaryFolder::shared().path().value();
    // The first script writes its three bytes only when $1 lies in the process's own folder, so a
    // target elsewhere would give no picture and fail the case. A cancelled tool ends with 1 and
    // no file, which is no error: nothing attached, no warning. A link and a tool that outlasts
    // its deadline (30 s against 50 ms) give no attachment either, but one warning each.
    const struct {
        const char *name;
        QByteArray tool;
        std::chrono::milliseconds deadline;
        QByteArray expected; // empty: no attachment
        int warnings;
    } cases[] = {
        {"a picture", R"(case "$1" in ")" + QFile::encodeName(own) + R"("/*) printf 'png' > "$1";; esac)",
         std::chrono::seconds(20), "png", 0},
        {"the user cancelled", "exit 1", std::chrono::seconds(20), {}, 0},
        {"a link instead of a picture", "/bin/ln -s '" + QFile::encodeName(victim) + R"(' "$1")", std::chrono::seconds(20),
         {}, 1},
        {"no end before the deadline", "exec /bin/sleep 30", std::chrono::milliseconds(50), {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::StandInProgram tool(QStringLiteral("fake-shot"), c.tool, true);
        QWidget window;
        window.show();
        // Made anew for each case, so the count covers that case's warnings alone.
        test::LogRecorder recorder;
        const std::optional<QList<SupportAttachment>> shots = takeScreenshot(c.deadline);
        ASSERT_TRUE(shots.has_value());
        EXPECT_TRUE(window.isVisible()); // shown again
        EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Screenshot capture failed: ")), c.warnings);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(shots->isEmpty());
        } else {
            ASSERT_EQ(shots->size(), 1);
            EXPECT_TRUE(shots->first().filename.startsWith(QStringLiteral("screenshot-")));
            EXPECT_TRUE(shots->first().filename.endsWith(QStringLiteral(".png")));
            EXPECT_EQ(shots->first().mimeType, QStringLiteral("image/png"));
            EXPECT_EQ(shots->first().data, c.expected);
        }
        // Nothing is left behind in the process's folder.
        EXPECT_EQ(QDir(own).entryList({QStringLiteral("screenshot-*")}, QDir::AllEntries | QDir::System), QStringList());
    }
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("another user's picture"));
    }

    // The program provided has another name, so the one tool listed in takeScreenshot() is not
    // found. The caller still gets an answer, an empty list, and one warning is logged, unlike
    // after a cancel.
    test::StandInProgram nothing(QStringLiteral("not-a-screenshot-tool"), "exit 0", true);
    test::LogRecorder recorder;
    const std::optional<QList<SupportAttachment>> none = takeScreenshot();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("Screenshot capture failed: ")), 1);
}

TEST(SupportFormPresenter, TheWindowsHideWhileTheToolRunsAndAGoneFormGetsNothing)
{
    test::StandInProgram tool(QStringLiteral("fake-shot"), "exec /bin/sleep 30", true);
    QWidget window;
    window.show();
    bool delivered = false;
    auto context = std::make_unique<QObject>();
    SupportFormPresenter::ScreenshotOptions options;
    options.tools = {{QStringLiteral("fake-shot"), {QStringLiteral("%f")}}};
    options.deadline = std::chrono::milliseconds(50);
    SupportFormPresenter::screenshotAttachments(
        context.get(), [&delivered](const QList<SupportAttachment> &) { delivered = true; }, options);
    EXPECT_FALSE(window.isVisible()); // nothing waited for: the call returned at once
    // The receiver goes while the tool is still running. The 50 ms deadline then ends the capture,
    // and the window must come back although nobody is left to take the result.
    context.reset();
    EXPECT_TRUE(test::processEventsUntil([&] { return window.isVisible(); }));
    // Gives a late delivery the chance to arrive before its absence is checked.
    test::processPostedEvents();
    EXPECT_FALSE(delivered);
}

// A support link (from a web page, say) arrives while the user writes: the
// form they write in stays with its texts and attachments.
TEST(SupportFormPresenter, ALinkNeverReplacesAFormTheUserIsWritingIn)
{
    SupportFormPresenter presenter;
    presenter.show(config());
    QPointer<QWidget> first = presenter.window();
    EXPECT_FALSE(presenter.isBeingWrittenIn());
    SupportFormConfig fromLink = config();
    fromLink.initialBody = QStringLiteral("from the link");

    // Untouched: the link's form takes its place.
    EXPECT_TRUE(presenter.showUnlessWritingIn(fromLink));
    EXPECT_NE(presenter.window(), first);
    QPointer<QWidget> second = presenter.window();

    // Either is enough to protect the form: words in the message field or an attachment, each
    // tried on a fresh form.
    const struct {
        const char *name;
        std::function<void(SupportFormView &)> write;
    } writings[] = {
        {"a typed message", [](SupportFormView &form) { form.messageField()->setPlainText(QStringLiteral("My words")); }},
        {"an added attachment",
         [](SupportFormView &form) { form.addAttachments({SupportAttachment::make(QStringLiteral("a.txt"), "a")}); }},
    };
    for (const auto &w : writings) {
        SCOPED_TRACE(w.name);
        // show() replaces the window unconditionally, even one written in, so the second round
        // starts from an untouched form.
        presenter.show(config());
        QPointer<QWidget> writing = presenter.window();
        w.write(*presenter.form());
        const QString message = presenter.form()->messageField()->toPlainText();
        const int attachments = int(presenter.form()->attachments().size());
        // Hidden and shown again (as around a screenshot), it keeps all of it.
        writing->hide();
        writing->show();
        EXPECT_TRUE(presenter.isBeingWrittenIn());

        EXPECT_FALSE(presenter.showUnlessWritingIn(fromLink));
        EXPECT_EQ(presenter.window(), writing);
        EXPECT_EQ(presenter.form()->messageField()->toPlainText(), message);
        EXPECT_EQ(presenter.form()->attachments().size(), attachments);
    }
    // The link's window was replaced by the first round's show(), so it is gone once deferred
    // deletions are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

} // namespace
} // namespace kelvara
