/*
 * Checks the colour table made from a palette and the observer that reports switches between light
 * and dark. The tests set the application palette to a light or dark one and wait in the event
 * loop, because the observer calls its handler some time after the switch. A guard starts each
 * observer test from the light palette and restores the earlier one, since the palette is shared
 * by the whole process.
 */
#include "gui/ui/MxAppearanceObserver.h"
#include "gui/ui/MxSystemColors.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

// Sets the same pair of colours for windows and for text areas, so both agree on being dark or
// light.
QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Text, text);
    return palette;
}

// The window colours reappear in the tables as text: 0xec three times is "#ececec", and 0x1e three
// times is "#1e1e1e".
const QPalette kLight = paletteWith(QColor(0xec, 0xec, 0xec), Qt::black);
const QPalette kDark = paletteWith(QColor(0x1e, 0x1e, 0x1e), Qt::white);

// Restores the application palette a test changed.
struct PaletteGuard
{
    // Starts from light whatever the system uses, so that setting the dark palette is a real
    // switch. The old palette must be saved before it is replaced.
    PaletteGuard() : saved(QApplication::palette()) { QApplication::setPalette(kLight); }
    ~PaletteGuard() { QApplication::setPalette(saved); }
    QPalette saved;
};

// Keeps the flag and one colour of each call, enough to tell which palette the colours were taken
// from.
struct AppearanceCall
{
    bool isDark;
    QString windowBackground;
};

TEST(MxSystemColors, TableHoldsEveryNameAsAWebTextInBothAppearances)
{
    test::LogRecorder recorder;
    const QMap<QString, QString> light = MxSystemColors::currentColorsDict(kLight);
    const QMap<QString, QString> dark = MxSystemColors::currentColorsDict(kDark);
    EXPECT_EQ(light.value(u"clear"_s), u"rgba(0, 0, 0, 0.000)"_s);
    EXPECT_EQ(light.value(u"white"_s), u"#ffffff"_s);
    EXPECT_EQ(light.value(u"gray"_s), u"#808080"_s);
    EXPECT_EQ(light.value(u"windowBackground"_s), u"#ececec"_s);
    EXPECT_EQ(light.value(u"label"_s), u"#000000"_s);
    EXPECT_EQ(dark.value(u"windowBackground"_s), u"#1e1e1e"_s);

    // A colour is written as six lowercase hex digits or, with transparency, as rgba with three
    // decimals, such as "rgba(0, 0, 0, 0.000)".
    const QRegularExpression opaque(u"^#[0-9a-f]{6}$"_s);
    const QRegularExpression translucent(u"^rgba\\(\\d{1,3}, \\d{1,3}, \\d{1,3}, [01]\\.\\d{3}\\)$"_s);
    // Adding or removing a name has to be matched here.
    EXPECT_EQ(MxSystemColors::systemColorNames().size(), 67);
    for (const QString &name : MxSystemColors::systemColorNames()) {
        SCOPED_TRACE(name.toStdString());
        for (const QMap<QString, QString> *table : {&light, &dark}) {
            // A name absent from the table gives an empty text, which matches neither pattern and
            // so fails.
            const QString text = table->value(name);
            EXPECT_TRUE(opaque.match(text).hasMatch() || translucent.match(text).hasMatch()) << text.toStdString();
        }
    }
    EXPECT_EQ(recorder.count(MxLogLevel_info, u"MxSystemColors: Could not get color"_s), 0);

    // Our own values follow the appearance; the fixed colours do not.
    const struct {
        const char *name;
        bool differs;
    } cases[] = {
        {"systemFill", true},     {"quinarySystemFill", true}, {"secondaryLabel", true},
        {"quinaryLabel", true},   {"systemBlue", true},        {"systemYellow", true},
        {"findHighlight", true},  {"label", true},             {"black", false},
        {"red", false},           {"clear", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(light.value(QLatin1String(c.name)) != dark.value(QLatin1String(c.name)), c.differs);
    }
}

TEST(MxAppearanceObserver, CallsTheHandlerAfterARealSwitchOnly)
{
    PaletteGuard guard;
    ASSERT_EQ(appearanceName(), u"light"_s);
    QList<AppearanceCall> calls;
    QElapsedTimer sinceSwitch;
    // Stays at -1 if the handler is not called, which fails the check for at least 100.
    qint64 calledAfterMs = -1;
    MxAppearanceObserver observer(
        [&](bool isDark, const QMap<QString, QString> &colors) {
            calls.append({isDark, colors.value(u"windowBackground"_s)});
            calledAfterMs = sinceSwitch.elapsed();
        });
    // The observer knows the appearance from its construction, before any switch; the next change
    // is compared with it.
    EXPECT_EQ(observer.lastIsDark(), std::optional<bool>(false));

    QPalette lighter = kLight; // a change that keeps the appearance
    lighter.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf5));
    QApplication::setPalette(lighter);
    // Started after the change that keeps the appearance, so the time is measured from the real
    // switch.
    sinceSwitch.start();
    QApplication::setPalette(kDark);
    ASSERT_TRUE(processEventsUntil([&] { return !calls.isEmpty(); }));
    ASSERT_EQ(calls.size(), 1); // the palette change without a switch called nothing
    EXPECT_TRUE(calls[0].isDark);
    EXPECT_EQ(calls[0].windowBackground, u"#1e1e1e"_s);
    EXPECT_EQ(appearanceName(), u"dark"_s);
    EXPECT_GE(calledAfterMs, 100) << "the web views are told 0.1 s after the switch";
}

TEST(MxAppearanceObserver, TwoQuickSwitchesGiveTwoCallsWithTheColoursCurrentAtEach)
{
    PaletteGuard guard;
    QList<AppearanceCall> calls;
    MxAppearanceObserver observer(
        [&calls](bool isDark, const QMap<QString, QString> &colors) {
            calls.append({isDark, colors.value(u"windowBackground"_s)});
        });
    QApplication::setPalette(kDark);
    // Lets the observer see dark before light is set again; otherwise it might find light both
    // times and notice no switch.
    test::processPostedEvents(); // the switch is seen; its call waits
    QApplication::setPalette(kLight);
    ASSERT_TRUE(processEventsUntil([&] { return calls.size() == 2; }));
    EXPECT_TRUE(calls[0].isDark);
    EXPECT_FALSE(calls[1].isDark);
    // The first call says dark but carries light colours: the flag belongs to the switch, while
    // the colours are read when the call is made, and by then the palette is light again.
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
    // The switch has been seen and its call is pending, so this is the moment at which the
    // observer's end must cancel it.
    observer.reset();

    int sentinelCalls = 0; // an observer made later sees its own switch
    // Its switch comes after the dropped one, so once its call has arrived the dropped call would
    // have been due as well. That makes the zero below meaningful without a fixed wait.
    MxAppearanceObserver sentinel([&sentinelCalls](bool, const QMap<QString, QString> &) { ++sentinelCalls; });
    QApplication::setPalette(kLight);
    ASSERT_TRUE(processEventsUntil([&] { return sentinelCalls == 1; }));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace kelvara
