/*
 * Exercises the helpers that treat a QWidget's children as subviews: the backwards search, the
 * swapping of one contained view, and the container widgets built around such a swap, plus
 * background painting and dark-mode detection. The tests change a widget tree and then read it
 * back through containedView(), parent() and the geometry. A view that was swapped out has no
 * parent afterwards, so the test that created it has to delete it.
 */
#include "gui/ui/ExtensionView.h"
#include "gui/ui/VavNSContainerView.h"
#include "gui/ui/VavNSView.h"
#include "gui/ui/ViewHelpers.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Appends the widget to the parent's children and leaves it owned by the parent, so the order of
// the calls is the order that the search walks backwards.
QWidget *child(QWidget *parent, const char *name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

TEST(ViewHelpers, SearchVisitsLastFirstAndAnswersTheDirectChild)
{
    QWidget root;
    QWidget *a = child(&root, "a");
    child(a, "a1");
    QWidget *b = child(&root, "b");
    child(child(b, "b1"), "b11");
    auto *window = new QWidget(&root, Qt::Window); // a window of its own is no subview
    window->setObjectName(QStringLiteral("window"));

    // The search stops at its match, so `visited` ends with it. "b11" lies two levels below b, and
    // the answer is b, the child of root that leads there. "window" is not visited, so all five
    // subviews are walked and the answer is null.
    const struct {
        const char *match;
        QWidget *expected;
        QStringList visited;
    } cases[] = {
        {"b11", b, {u"b"_s, u"b1"_s, u"b11"_s}},
        {"a1", a, {u"b"_s, u"b1"_s, u"b11"_s, u"a"_s, u"a1"_s}},
        {"a", a, {u"b"_s, u"b1"_s, u"b11"_s, u"a"_s}},
        {"window", nullptr, {u"b"_s, u"b1"_s, u"b11"_s, u"a"_s, u"a1"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.match);
        QStringList visited;
        QWidget *found = visitSubviewsAndPerformBlock(&root, [&](QWidget *view) {
            // Recorded before the answer is given, so that the matching view is in the list too.
            visited.append(view->objectName());
            return view->objectName() == QLatin1String(c.match);
        });
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(visited, c.visited);
    }
}

TEST(ViewHelpers, ContainedViewReplacesAllSubviewsAndFillsTheContainer)
{
    QWidget container;
    container.resize(200, 100);
    QWidget *old1 = child(&container, "old1");
    QWidget *old2 = child(&container, "old2");
    auto *view = new QWidget;

    setContainedView(&container, view);
    container.show();
    // Runs the pending layout at once; otherwise the new geometry would wait for an event that
    // this test does not process.
    container.layout()->activate();
    EXPECT_EQ(containedView(&container), view);
    EXPECT_EQ(old1->parent(), nullptr);
    EXPECT_EQ(old2->parent(), nullptr);
    EXPECT_EQ(view->geometry(), container.rect());
    container.resize(300, 150);
    container.layout()->activate();
    EXPECT_EQ(view->geometry(), container.rect());
    delete old1;
    delete old2;

    setContainedView(&container, nullptr);
    EXPECT_EQ(containedView(&container), nullptr);
    // Valid whether or not the container is still its parent, as a QObject takes itself out of its
    // parent when it is deleted.
    delete view;
}

TEST(ViewHelpers, ContainerViewIgnoresTheSameControllerTwice)
{
    VavNSContainerView container;
    auto *first = new QWidget;
    container.setViewController(first);
    // Added behind the container's back as a probe: a call that swapped the contents again would
    // leave it without a parent.
    QWidget *extra = child(&container, "extra");

    container.setViewController(first); // changes nothing: extra stays
    EXPECT_EQ(extra->parent(), &container);

    auto *second = new QWidget;
    container.setViewController(second);
    EXPECT_EQ(container.viewController(), second);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(extra->parent(), nullptr);
    EXPECT_EQ(containedView(&container), second);
    // Both lost their parent in the swap; `second` stays with the container.
    delete first;
    delete extra;
}

TEST(ViewHelpers, ExtensionViewResizesItsWindowKeepingTheTopEdge)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins the extension view fills the window, so the window's size can equal the
    // view's 320 x 300 exactly.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *extension = new ExtensionView;
    layout->addWidget(extension);
    window.setGeometry(100, 100, 500, 400);
    window.show();
    const int top = window.geometry().top();

    auto *view = new QWidget;
    // The size the view has when it is handed over becomes the window's, which shrinks here from
    // 500 x 400.
    view->resize(320, 300);
    extension->setContainerView(view);
    EXPECT_EQ(window.size(), QSize(320, 300));
    EXPECT_EQ(window.geometry().top(), top);
    EXPECT_EQ(extension->containerView(), view);
    EXPECT_EQ(containedView(extension), view);

    extension->setContainerView(nullptr); // only clears the property
    EXPECT_EQ(extension->containerView(), nullptr);
    EXPECT_EQ(containedView(extension), view);
}

TEST(ViewHelpers, BackgroundAndDarkMode)
{
    VavNSView view;
    view.resize(40, 40);
    view.setBackgroundColor(Qt::red);
    QImage square = view.grab().toImage();
    EXPECT_EQ(square.pixelColor(0, 0), QColor(Qt::red));
    view.setCornerRadius(12);
    QImage rounded = view.grab().toImage();
    // With a radius of 12 the corner's arc is centred on (12, 12). Pixel (0, 0) is about 16 away
    // from that centre and so stays unpainted, while (20, 20) is in the middle.
    EXPECT_NE(rounded.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(rounded.pixelColor(20, 20), QColor(Qt::red));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    view.setPalette(dark);
    EXPECT_TRUE(isDarkMode(&view));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    view.setPalette(light);
    EXPECT_FALSE(isDarkMode(&view));
}

} // namespace
} // namespace kelvara
