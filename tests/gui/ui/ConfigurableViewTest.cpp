/*
 * Checks how an MxView is configured from outside: by colour texts, by named properties as a
 * designer form sets them, by an embedded controller and by a menu delegate. The property test
 * works on one view from start to end, so its expectations depend on the values set before them.
 * The embedding test follows a controller from its adoption, through a resize, to its replacement
 * and deletion.
 */
#include "gui/ui/MVMenuDelegate.h"
#include "gui/ui/MxView.h"
#include "gui/ui/MxViewController.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ConfigurableView, HexadecimalColours)
{
    // Three digits are doubled, so f0a gives ff, 00, aa. Blanks around the text and one leading #
    // are dropped; then exactly three or six hexadecimal digits must remain. "+1ffff" has six
    // characters, but a sign is no digit, even where a number parser would take it.
    const struct {
        const char *text;
        std::optional<QColor> expected;
    } cases[] = {
        {"#FFF", QColor(255, 255, 255)},
        {"fff", QColor(255, 255, 255)},
        {" \t#ffffff\t ", QColor(255, 255, 255)},
        {"f0a", QColor(0xff, 0x00, 0xaa)},
        {"#12aB9c", QColor(0x12, 0xab, 0x9c)},
        {"", std::nullopt},
        {"#ffff", std::nullopt},
        {"fffff", std::nullopt},
        {"#fffffff", std::nullopt},
        {"12345G", std::nullopt},
        {"##fff", std::nullopt},
        {"+1ffff", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = MxView::colorFromHexString(QString::fromLatin1(c.text), 0.5);
        // An assertion, because the lines below dereference both optionals.
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (!color)
            continue;
        EXPECT_EQ(color->rgb(), c.expected->rgb());
        // QColor stores alpha in 16 bits, so 0.5 comes back only approximately.
        EXPECT_NEAR(color->alphaF(), 0.5, 1e-3);
    }
}

TEST(ConfigurableView, InterfaceKeysInTheOrderTheyAreSet)
{
    MxView view;
    view.setProperty("BackgroundColor", QStringLiteral("#ff0000"));
    EXPECT_EQ(view.backgroundColor(), QColor(255, 0, 0));
    view.setProperty("alpha", 0.5);
    view.setProperty("IBbg", QStringLiteral("00ff00")); // takes the alpha value of the moment
    EXPECT_EQ(view.backgroundColor().rgb(), QColor(0, 255, 0).rgb());
    EXPECT_NEAR(view.backgroundColor().alphaF(), 0.5, 1e-3);
    // A text that is no colour clears the background, while a value of another type, such as the 7
    // below, leaves it as it was.
    view.setProperty("bg", QStringLiteral("no colour"));
    EXPECT_FALSE(view.backgroundColor().isValid());
    view.setProperty("color", QColor(Qt::blue));
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::blue));
    view.setProperty("color", 7); // neither a colour nor a text
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::blue));

    // Names are split at commas, trimmed and compared without regard to case; empty and unknown
    // ones are skipped. Setting the key again adds edges, so top and left survive the later
    // "right".
    view.setProperty("border", QStringLiteral("top, LEFT,, sideways"));
    view.setProperty("border", QStringLiteral("\tright"));
    EXPECT_TRUE(view.borderTop() && view.borderLeft() && view.borderRight());
    EXPECT_FALSE(view.borderBottom());

    view.setProperty("opaque", 1);
    EXPECT_TRUE(view.isViewOpaque());
    view.setProperty("opaque", QStringLiteral("yes")); // not a number
    EXPECT_FALSE(view.isViewOpaque());
    view.setProperty("$CornerRadius", 4.5);
    EXPECT_EQ(view.cornerRadius(), 4.5);
    // A number given as text is ignored here and for alpha, even though it would parse, whereas
    // opaque falls back to false.
    view.setProperty("corner", QStringLiteral("9"));
    EXPECT_EQ(view.cornerRadius(), 4.5);
    view.setProperty("alpha", QStringLiteral("0.1"));
    EXPECT_EQ(view.alphaValue(), 0.5);
    view.setProperty("unknown", 3); // left alone
}

TEST(ConfigurableView, EmbeddingAndReplacingControllers)
{
    QWidget window;
    auto *outer = makeController<MxViewController>();
    outer->setParent(&window);
    outer->view()->setParent(&window);
    auto *host = new MxView(outer->view());
    host->resize(300, 200);
    window.show();

    // A QPointer turns null when its object is deleted, which the checks after the replacement
    // rely on.
    QPointer<MxViewController> first = makeController<MxViewController>();
    host->setViewController(first);
    EXPECT_EQ(first->parent(), outer); // the nearest controller up the view tree
    EXPECT_EQ(first->view()->parentWidget(), host);
    EXPECT_EQ(first->view()->geometry(), host->rect());
    EXPECT_EQ(first->viewState(), MxViewState::visible);
    host->setViewController(first); // the same one: nothing changes
    EXPECT_EQ(host->viewController(), first);
    EXPECT_EQ(first->viewState(), MxViewState::visible);

    // The host is visible, so Qt delivers the resize event at once and the embedded view can
    // follow.
    host->resize(320, 240);
    EXPECT_EQ(first->view()->size(), QSize(320, 240));

    QPointer<MxViewController> second = makeController<MxViewController>();
    host->setViewController(second);
    // The old controller is detached at once but deleted later, so it can still be examined here.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view()->parentWidget(), nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(first->viewState(), MxViewState::hidden);
    EXPECT_EQ(second->parent(), outer);
    // Deferred deletions wait for the event loop, which this test does not run, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()); // released with its replacement

    MxView lone; // no controller around it
    QPointer<MxViewController> third = makeController<MxViewController>();
    lone.setViewController(third);
    EXPECT_EQ(third->parent(), &lone);
    EXPECT_EQ(third->view()->parentWidget(), &lone);
}

// Overrides nothing, so the view gets the default answers of MVMenuDelegate.
class SilentDelegate : public QObject, public MVMenuDelegate
{
};

// Once a delegate is set it decides about the menu, even if it offers none: the menu set on the
// view is not used as a fallback. The event is sent directly, so it has been handled when the
// checks run.
TEST(ConfigurableView, ADelegateWithoutMenusHidesTheInterfaceMenu)
{
    MxView view;
    QMenu designed;
    designed.addAction(QStringLiteral("Designed"));
    view.setMenu(&designed);
    SilentDelegate delegate;
    view.setMenuDelegate(&delegate);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(&view, &event);
    EXPECT_EQ(view.menu(), nullptr);
    EXPECT_FALSE(designed.isVisible());
}

} // namespace
} // namespace kelvara
