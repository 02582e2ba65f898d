/*
 * Checks how a two-pane splitter lays out its panes under minimum and maximum limits, and how its
 * collapsible variant folds the second pane away and brings it back. Helpers build a shown view
 * with two coloured labels, set the limits as properties and move the divider with mouse events.
 * Dragging is limited at once, a position set by code at the next resize. The expected numbers
 * follow from first pane, a divider of one pixel and second pane making up the whole width.
 * Reports about a wrong number of panes are counted in the log file.
 */
#include "gui/ui/MVSplitView.h"
#include "gui/ui/MVSplitViewCollapsable.h"
#include "core/foundation/logging/LogTextEscaping.h"
#include "core/foundation/logging/VarIvo.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A label made with the view as its parent becomes a pane without a further call.
QWidget *pane(QWidget *parent, const QString &text, const QString &color)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    label->setStyleSheet(u"background: %1;"_s.arg(color));
    return label;
}

template<typename Split>
std::unique_ptr<Split> splitView(const QVariantMap &keys, int width = 1000)
{
    auto split = std::make_unique<Split>();
    pane(split.get(), u"Documents"_s, u"#dce8f5"_s);
    pane(split.get(), u"Inspector"_s, u"#f3e7d3"_s);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        split->setProperty(it.key().toUtf8().constData(), it.value()); // as a form sets them
    split->resize(width, 200);
    split->show();
    return split;
}

int secondExtent(const MVSplitView &split)
{
    return split.panes().at(1)->width();
}

// Drags the divider as the user would, to put it at `position`.
void drag(MVSplitView &split, int position)
{
    auto *divider = split.findChild<QWidget *>(u"SplitViewDivider"_s);
    ASSERT_NE(divider, nullptr);
    const QPoint grab(2, 10);
    // The buttons argument holds what is still pressed after the event, so it names the left
    // button for press and move and nothing for the release.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, divider->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(divider, &event);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // The target is given in the view's coordinates, while the divider expects its own.
    const QPoint to = divider->mapFromParent(QPoint(position, 10));
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST(MVSplitView, DragsStayWithinTheFirstPanesLimitsAndResizesKeepThem)
{
    auto split = splitView<MVSplitView>({{u"minleft"_s, 200}, {u"maxleft"_s, 400}});
    split->setPosition(300);
    // With limits of 200 to 400, 100 is raised to 200, 700 is cut to 400 and 350 is kept; at 200
    // the second pane gets 1000 - 200 - 1 = 799.
    const struct {
        int to, expected;
    } drags[] = {{100, 200}, {700, 400}, {350, 350}};
    for (const auto &d : drags) {
        SCOPED_TRACE(d.to);
        drag(*split, d.to);
        EXPECT_EQ(split->dividerPosition(), d.expected);
        EXPECT_EQ(secondExtent(*split), 1000 - d.expected - 1);
    }

    split->resize(1400, 200);
    // The first pane keeps its 350 and the second takes the growth, from 649 to 1049.
    EXPECT_EQ(split->dividerPosition(), 350);
    EXPECT_EQ(secondExtent(*split), 1400 - 350 - 1);
    split->setPosition(600); // code is not limited; the next resize is
    split->resize(1300, 200);
    EXPECT_EQ(split->dividerPosition(), 400);
    EXPECT_EQ(secondExtent(*split), 1300 - 400 - 1);
}

TEST(MVSplitView, AFixedSecondPaneKeepsItsWidthWithinItsLimits)
{
    auto split = splitView<MVSplitView>({{u"fixRight"_s, true}, {u"minright"_s, 300}, {u"maxright"_s, 500}});
    // Limits of the second pane are turned into limits of the first: 1000 - 500 = 500 at least,
    // 1000 - 300 = 700 at most.
    EXPECT_EQ(split->minLeft(), 500);
    EXPECT_EQ(split->maxLeft(), 700);
    drag(*split, 100);
    EXPECT_EQ(split->dividerPosition(), 500);
    drag(*split, 900);
    EXPECT_EQ(split->dividerPosition(), 700);
    drag(*split, 600);
    ASSERT_EQ(secondExtent(*split), 399);

    split->resize(1200, 200); // the second pane keeps its width, the first takes the rest
    EXPECT_EQ(secondExtent(*split), 399);
    EXPECT_EQ(split->dividerPosition(), 1200 - 399 - 1);
    split->setPosition(1100); // second pane 99 wide, below its minimum
    split->resize(1000, 200);
    // The resize raises the pane from 99 to its minimum of 300, which leaves 1000 - 300 - 1 = 699
    // for the first.
    EXPECT_EQ(secondExtent(*split), 300);
    EXPECT_EQ(split->dividerPosition(), 699);
}

TEST(MVSplitView, InterfaceKeysMatchInAnyCaseAndWithThePrefix)
{
    // Left and top name the same limit, as do right and bottom, so both words of a pair are read
    // through one getter.
    const struct {
        const char *key;
        double MVSplitView::*unused;
        std::function<double(const MVSplitView &)> read;
    } cases[] = {
        {"MinLeft", nullptr, [](const MVSplitView &s) { return s.minLeft(); }},
        {"IBmintop", nullptr, [](const MVSplitView &s) { return s.minLeft(); }},
        {"MAXLEFT", nullptr, [](const MVSplitView &s) { return s.maxLeft(); }},
        {"maxtop", nullptr, [](const MVSplitView &s) { return s.maxLeft(); }},
        {"IB$minright", nullptr, [](const MVSplitView &s) { return s.minRight(); }},
        {"minBottom", nullptr, [](const MVSplitView &s) { return s.minRight(); }},
        {"maxRight", nullptr, [](const MVSplitView &s) { return s.maxRight(); }},
        {"maxbottom", nullptr, [](const MVSplitView &s) { return s.maxRight(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        MVSplitView split;
        split.resize(1000, 100);
        split.setValueForUndefinedKey(QString::fromLatin1(c.key), u"123.5"_s);
        EXPECT_EQ(c.read(split), 123.5);
    }
    for (const char *flag : {"FIXRIGHT", "fixbottom", "IBfixBottom"}) {
        SCOPED_TRACE(flag);
        MVSplitView split;
        split.setValueForUndefinedKey(QString::fromLatin1(flag), true);
        EXPECT_TRUE(split.fixRight());
    }
}

TEST(MVSplitView, WithoutKeysTheFirstPaneFillsTheViewAndOtherKeysChangeNothing)
{
    // Created before the view, so that a warning about the unknown key minwidth would be caught.
    test::LogRecorder recorder;
    auto split = splitView<MVSplitView>({{u"minwidth"_s, 300}});
    EXPECT_EQ(split->minLeft(), 1000);
    EXPECT_EQ(split->maxLeft(), 1000);
    // With both limits at the full width the divider takes the last pixel and the second pane is
    // left with nothing.
    EXPECT_EQ(split->dividerPosition(), 999);
    EXPECT_EQ(secondExtent(*split), 0);
    EXPECT_TRUE(recorder.warnings().isEmpty());
}

// The assertion reports go to the log file (they are written on the log
// core, like every report of a failed check).
QString logFileText()
{
    return QString::fromUtf8(VarIvo::sharedObject().dataOfCurrentLogFile().value_or(QByteArray()));
}

TEST(MVSplitView, ReportsAPaneCountOtherThanTwo)
{
    const QString loaded = u"We need exactly 2 subviews, not more not less\n\n\tExpr:  self.subviews.count == 2"_s;
    const QString moved = u"An important assertion did fail. Please send this error.\n\n\tExpr:  !!(self.subviews.count == 2)"_s;
    // The log file holds each report on one line, its line breaks escaped.
    const auto reports = [&] {
        return std::pair(logFileText().count(escapeLogText(loaded)), logFileText().count(escapeLogText(moved)));
    };
    // The log file may already hold the same reports, so the counts are compared with this
    // starting point.
    const auto before = reports();
    auto split = splitView<MVSplitView>({});
    // With two panes neither this call nor a change of parent reports anything.
    split->awakeFromNib();
    QWidget parent;
    split->setParent(&parent);
    split->setParent(nullptr);
    EXPECT_EQ(reports(), before);

    pane(split.get(), u"Extra"_s, u"#eee"_s);
    split->awakeFromNib();
    EXPECT_EQ(reports(), std::pair(before.first + 1, before.second));
    split->setParent(&parent);
    EXPECT_EQ(reports(), std::pair(before.first + 1, before.second + 1));
    // Taken off again because parent is destroyed before split and would otherwise delete a view
    // that the unique_ptr still owns.
    split->setParent(nullptr);
}

struct Collapsible
{
    explicit Collapsible(int minRight)
    {
        split = splitView<MVSplitViewCollapsable>({{u"minleft"_s, 200}, {u"minright"_s, minRight}});
        split->setToggleButton(&toggle);
        split->setToggleGroupView(&group);
    }

    QPushButton toggle;
    QWidget group;
    // Members are destroyed in reverse order, so the split view goes first, while the button and
    // group it was given still exist.
    std::unique_ptr<MVSplitViewCollapsable> split;
};

TEST(MVSplitViewCollapsable, ExpandingANeverCollapsedPaneOpensItAtItsMinimum)
{
    Collapsible view(250);
    view.split->setPosition(600);
    ASSERT_FALSE(view.split->isCollapsed());
    drag(*view.split, 1000); // collapsed by dragging: nothing remembered
    ASSERT_TRUE(view.split->isCollapsed());
    EXPECT_EQ(view.split->lastDividerPosition(), 0);

    view.toggle.click();
    EXPECT_FALSE(view.split->isCollapsed());
    // With no position to return to, the pane opens at its minimum: 1000 - 250 = 750.
    EXPECT_EQ(view.split->dividerPosition(), 750);
}

TEST(MVSplitViewCollapsable, ExpandingReturnsToTheRememberedDividerWhereTheMinimumAllows)
{
    // The remembered 600 fits a width of 1200; at 800 the minimum of 250 holds the divider at 800
    // - 250 = 550.
    const struct {
        const char *name;
        int widthWhileCollapsed;
        int expected;
    } cases[] = {
        {"wider", 1200, 600},
        {"narrower: held to leave the minimum", 800, 550},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Collapsible view(250);
        view.split->setPosition(600);
        QSignalSpy changes(view.split.get(), &MVSplitViewCollapsable::isCollapsedChanged);

        view.split->doToggleCollapse();
        EXPECT_TRUE(view.split->isCollapsed());
        EXPECT_EQ(view.split->lastDividerPosition(), 600);
        view.split->resize(c.widthWhileCollapsed, 200);
        EXPECT_EQ(view.split->panes().at(0)->width(), c.widthWhileCollapsed);
        EXPECT_TRUE(view.split->isCollapsed());

        view.split->doToggleCollapse();
        EXPECT_FALSE(view.split->isCollapsed());
        EXPECT_EQ(view.split->dividerPosition(), c.expected);
        // One change for collapsing and one for expanding; the resize in between sends none.
        EXPECT_EQ(changes.count(), 2);
    }
}

TEST(MVSplitViewCollapsable, DraggingToTheEdgeCollapsesOnlyTheSecondPane)
{
    Collapsible view(250);
    view.split->setPosition(600);
    // A checked toggle and a visible group mean collapsed; the view starts open, so neither holds
    // yet.
    EXPECT_FALSE(view.toggle.isChecked());
    EXPECT_TRUE(view.group.isHidden());
    EXPECT_TRUE(test::writeTestImage(*view.split, u"split-view-expanded"_s));
    QSignalSpy changes(view.split.get(), &MVSplitViewCollapsable::isCollapsedChanged);

    drag(*view.split, 0); // the first pane never collapses
    EXPECT_FALSE(view.split->isCollapsed());
    EXPECT_EQ(view.split->dividerPosition(), 200);
    EXPECT_EQ(changes.count(), 0);

    // 990 leaves 9 pixels, far below the minimum of 250, and the pane collapses instead of
    // stopping at 750.
    drag(*view.split, 990);
    EXPECT_TRUE(view.split->isCollapsed());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(view.toggle.isChecked());
    EXPECT_FALSE(view.group.isHidden());
    view.split->update();
    EXPECT_TRUE(test::writeTestImage(*view.split, u"split-view-collapsed"_s));

    drag(*view.split, 500); // and back out
    EXPECT_FALSE(view.split->isCollapsed());
    EXPECT_EQ(view.split->dividerPosition(), 500);
    EXPECT_FALSE(view.toggle.isChecked());
    EXPECT_EQ(changes.count(), 2);
}

TEST(MVSplitViewCollapsable, ASingleSubviewNeverCollapses)
{
    MVSplitViewCollapsable split;
    // With one pane there is nothing to fold away, so toggling changes nothing and the pane still
    // fills the view after the resize.
    pane(&split, u"Only"_s, u"#fff"_s);
    split.resize(600, 100);
    split.show();
    QSignalSpy changes(&split, &MVSplitViewCollapsable::isCollapsedChanged);
    split.doToggleCollapse();
    split.resize(500, 100);
    split.doToggleCollapse();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(split.isCollapsed());
    EXPECT_EQ(split.panes().at(0)->geometry(), split.rect());
}

} // namespace
} // namespace kelvara
