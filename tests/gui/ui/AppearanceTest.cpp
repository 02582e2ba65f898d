#include "gui/ui/MxAppearanceObserver.h"
#include "gui/ui/MxSystemColors.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Text, text);
    return palette;
}

const QPalette kLight = paletteWith(QColor(0xec, 0xec, 0xec), Qt::black);
const QPalette kDark = paletteWith(QColor(0x1e, 0x1e, 0x1e), Qt::white);

// Restores the application palette a test changed.
struct PaletteGuard
{
    PaletteGuard() : saved(QApplication::palette()) { QApplication::setPalette(kLight); }
    ~PaletteGuard() { QApplication::setPalette(saved); }
    QPalette saved;
};

struct Call
{
    bool isDark;
    QString windowBackground;
};

TEST(MxSystemColors, TableHoldsWebTextsAndLogsTheNamesWithoutCounterpart)
{
    test::LogRecorder recorder;
    const QMap<QString, QString> light = MxSystemColors::currentColorsDict(kLight);
    EXPECT_EQ(light.value(u"clear"_s), u"rgba(0, 0, 0, 0.000)"_s);
    EXPECT_EQ(light.value(u"white"_s), u"#ffffff"_s);
    EXPECT_EQ(light.value(u"gray"_s), u"#808080"_s);
    EXPECT_EQ(light.value(u"windowBackground"_s), u"#ececec"_s);
    EXPECT_EQ(light.value(u"label"_s), u"#000000"_s);

    const QRegularExpression opaque(u"^#[0-9a-f]{6}$"_s);
    const QRegularExpression translucent(u"^rgba\\(\\d{1,3}, \\d{1,3}, \\d{1,3}, [01]\\.\\d{3}\\)$"_s);
    for (auto it = light.cbegin(); it != light.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(opaque.match(it.value()).hasMatch() || translucent.match(it.value()).hasMatch());
    }

    EXPECT_EQ(MxSystemColors::systemColorNames().size(), 67);
    EXPECT_FALSE(light.contains(u"systemFill"_s));
    EXPECT_EQ(recorder.countExactly(MxLogLevel_info, u"MxSystemColors: Could not get color for name 'systemFill'"_s), 1);
    EXPECT_EQ(light.size() + recorder.count(MxLogLevel_info, u"MxSystemColors: Could not get color"_s), 67);
    EXPECT_EQ(MxSystemColors::currentColorsDict(kDark).value(u"windowBackground"_s), u"#1e1e1e"_s);
}

TEST(MxAppearanceObserver, CallsTheHandlerAfterARealSwitchOnly)
{
    PaletteGuard guard;
    ASSERT_EQ(appearanceName(), u"light"_s);
    QList<Call> calls;
    MxAppearanceObserver observer(
        [&calls](bool isDark, const QMap<QString, QString> &colors) {
            calls.append({isDark, colors.value(u"windowBackground"_s)});
        });
    EXPECT_EQ(observer.lastIsDark(), std::optional<bool>(false));

    QPalette lighter = kLight; // a change that keeps the appearance
    lighter.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf5));
    QApplication::setPalette(lighter);
    QApplication::setPalette(kDark);
    ASSERT_TRUE(processEventsUntil([&] { return !calls.isEmpty(); }));
    ASSERT_EQ(calls.size(), 1); // the palette change without a switch called nothing
    EXPECT_TRUE(calls[0].isDark);
    EXPECT_EQ(calls[0].windowBackground, u"#1e1e1e"_s);
    EXPECT_EQ(appearanceName(), u"dark"_s);
    EXPECT_EQ(MxAppearanceObserver::kHandlerDelay, std::chrono::milliseconds(100));
}

TEST(MxAppearanceObserver, TwoQuickSwitchesGiveTwoCallsWithTheColoursCurrentAtEach)
{
    PaletteGuard guard;
    QList<Call> calls;
    MxAppearanceObserver observer(
        [&calls](bool isDark, const QMap<QString, QString> &colors) {
            calls.append({isDark, colors.value(u"windowBackground"_s)});
        });
    QApplication::setPalette(kDark);
    test::processPostedEvents(); // the switch is seen; its call waits
    QApplication::setPalette(kLight);
    ASSERT_TRUE(processEventsUntil([&] { return calls.size() == 2; }));
    EXPECT_TRUE(calls[0].isDark);
    EXPECT_FALSE(calls[1].isDark);
    EXPECT_EQ(calls[0].windowBackground, u"#ececec"_s);
    EXPECT_EQ(calls[1].windowBackground, u"#ececec"_s);
}

TEST(MxAppearanceObserver, ACallStillWaitingIsDroppedWithTheObserver)
{
    PaletteGuard guard;
    int calls = 0;
    auto observer = std::make_unique<MxAppearanceObserver>([&calls](bool, const QMap<QString, QString> &) { ++calls; });
    QApplication::setPalette(kDark);
    test::processPostedEvents();
    observer.reset();

    int sentinelCalls = 0; // an observer made later sees its own switch
    MxAppearanceObserver sentinel([&sentinelCalls](bool, const QMap<QString, QString> &) { ++sentinelCalls; });
    QApplication::setPalette(kLight);
    ASSERT_TRUE(processEventsUntil([&] { return sentinelCalls == 1; }));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace kelvara
