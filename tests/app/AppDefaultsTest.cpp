/*
 * Checks how registered defaults and stored user values work together, and that the installation
 * id survives a restart. Both tests work on a settings file in a temporary folder, so the real
 * settings of the user running them stay untouched.
 */
#include "app/AppDefaults.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AppDefaults, RegisteredDefaultsAnswerButLoseToTheUsersValues)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("kelvara.conf")));
    // Stored before the registration, so the test shows that registering does not overwrite them.
    defaults.setValue(QStringLiteral("recoPages"), 7);
    defaults.setValue(QStringLiteral("recoCurrency"), false);
    registerAppDefaults(defaults, false);

    const struct {
        const char *key;
        QVariant expected;
    } cases[] = {
        {"recoPages", 7},              // the user's value
        {"recoCurrency", false},       // the user's value
        {"recoPlainNumbers", false},   {"ShowUnconfirmed", false}, {"showWindowTitle", true},
        {"ReminderActive", true},      {"ReminderEndOf", 0},       {"ReminderPeriod", 0},
        {"MVPDFAutoScales", true},     {"MVPDFDisplayMode", 1},
        {"VisionBest", true},          {"VisionLangCorrection", true},
        {"VisionGuessLanguage", true}, {"VisionLanguage", QStringLiteral("en-US")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Both sides are compared as text, so the stored type does not matter: 7 and "7" are
        // equal.
        EXPECT_EQ(defaults.value(QString::fromUtf8(c.key)).toString(), c.expected.toString());
    }
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("showWindowTitle")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Beta")));
    // Registered, never written.
    EXPECT_FALSE(defaults.contains(QStringLiteral("showWindowTitle")));
    defaults.remove(QStringLiteral("recoPages"));
    // With the user's 7 gone, the registered 3 shows through.
    EXPECT_EQ(defaults.value(QStringLiteral("recoPages")).toInt(), 3);

    // Registering again with true adds Beta, which was absent after the first call with false.
    registerAppDefaults(defaults, true);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Beta")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Beta")));
}

TEST(AppDefaults, TheInstallationIdIsMadeOnceAndKept)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("kelvara.conf")));
    const QString id = ensureInstallationId(defaults);
    // The pattern allows 32 characters: the digits and the lower-case letters without i, l, o and
    // s.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-hjkmnpqrt-z]{26}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(defaults.value(QStringLiteral("cid")).toString(), id);
    // A second start of the program reads the same file anew.
    UserDefaults again(defaults.filePath());
    EXPECT_EQ(ensureInstallationId(again), id);
}

} // namespace
} // namespace kelvara
