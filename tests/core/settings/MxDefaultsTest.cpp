/*
 * Checks the typed settings model against its table of rows and the defaults store beneath it. Two
 * tests walk the model's own properties through Qt's meta-object system, so a newly added property
 * is covered without naming it. Several instances on one store must agree at once, values
 * registered with the store come before the table's defaults, and the server port has a fallback
 * of its own. The fixture gives each test an empty store in a temporary folder.
 */
#include "core/settings/MxDefaults.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QMetaProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class MxDefaultsTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("kelvara.conf"))};
};

TEST_F(MxDefaultsTest, EmptyDefaultsGiveTheTableDefaults)
{
    MxDefaults model(&defaults);
    const QStringList onByDefault = {QStringLiteral("reminderActive"), QStringLiteral("visionGuessLanguage"),
                                     QStringLiteral("visionBestRecognition"),
                                     QStringLiteral("visionLanguageCorrection"), QStringLiteral("webserverEnabled")};
    const QMetaObject &meta = MxDefaults::staticMetaObject;
    // The offset skips the properties inherited from QObject. Equal counts are asserted first
    // because the loop uses the property's position as an index into the rows.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), int(MxDefaults::rows().size()));
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        SCOPED_TRACE(property.name());
        const QVariant value = property.read(&model);
        const QString name = QString::fromLatin1(property.name());
        // Two properties have defaults of their own. The rest follow from their type: booleans are
        // false unless listed above, integers 0 and strings empty.
        if (name == QLatin1String("visionLanguage"))
            EXPECT_EQ(value, QVariant(QStringLiteral("en-US")));
        else if (name == QLatin1String("mcpServerPort"))
            EXPECT_EQ(value, QVariant(28282));
        else if (value.typeId() == QMetaType::Bool)
            EXPECT_EQ(value.toBool(), onByDefault.contains(name));
        else if (value.typeId() == QMetaType::Int)
            EXPECT_EQ(value.toInt(), 0);
        else
            EXPECT_EQ(value.toString(), QString());
        // Rows must stand in the order in which the properties are declared; the next test finds a
        // property's key by position alone.
        EXPECT_STREQ(MxDefaults::rows().at(std::size_t(i - meta.propertyOffset())).property, property.name());
    }
    EXPECT_TRUE(defaults.allKeys().isEmpty()) << "reading writes nothing";
}

// Every property written through one instance is seen by a second one (at
// once, with keyChanged) and by a direct reader of the defaults.
TEST_F(MxDefaultsTest, AWriteReachesEveryInstanceAndReader)
{
    MxDefaults writer(&defaults);
    MxDefaults reader(&defaults);
    const QMetaObject &meta = MxDefaults::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        SCOPED_TRACE(property.name());
        const MxDefaults::Row &row = MxDefaults::rows().at(std::size_t(i - meta.propertyOffset()));
        QVariant changed;
        // The new value has to differ from the current one, or a write that did nothing would
        // pass: booleans are flipped, integers raised by 7 (the port goes from 28282 to 28289),
        // and "de-DE" is neither empty nor "en-US".
        switch (property.typeId()) {
        case QMetaType::Bool: changed = !property.read(&writer).toBool(); break;
        case QMetaType::Int: changed = property.read(&writer).toInt() + 7; break;
        default: changed = QStringLiteral("de-DE"); break;
        }
        QStringList seen;
        const QMetaObject::Connection connection
            = QObject::connect(&reader, &MxDefaults::keyChanged, [&seen](const QString &key) { seen << key; });
        ASSERT_TRUE(property.write(&writer, changed));
        // The lambda refers to a list that lives for one pass of the loop, so the connection must
        // not outlast it.
        QObject::disconnect(connection);
        // One write gives exactly one signal, also for a key that two properties share.
        EXPECT_EQ(seen, QStringList{QString(row.key)});
        EXPECT_EQ(property.read(&reader), changed);
        EXPECT_EQ(MxDefaults::read(defaults, row.key).toString(), changed.toString());
        // An instance made after the write must find the value in the store, as it received no
        // signal.
        MxDefaults later(&defaults);
        EXPECT_EQ(property.read(&later), changed);
        // Returns the key to its default, so that a second property on the same key starts clean.
        defaults.remove(row.key);
    }
}

TEST_F(MxDefaultsTest, TheTwoPropertiesOnOneKeyMoveTogether)
{
    MxDefaults model(&defaults);
    model.setKelvaraReplaceLiquidGlass(true);
    EXPECT_TRUE(model.disableLiquidGlassFinder());
    model.setDisableLiquidGlassFinder(false);
    EXPECT_FALSE(model.kelvaraReplaceLiquidGlass());
}

TEST_F(MxDefaultsTest, RegisteredValuesAnswerBeforeTheTableDefaults)
{
    MxDefaults model(&defaults);
    // Registered after the model was built, yet the model answers with them: false instead of the
    // table's true, and 2 instead of 0.
    defaults.registerDefaults({{QStringLiteral("VisionBest"), false}, {QStringLiteral("ReminderPeriod"), 2}});
    EXPECT_FALSE(model.visionBestRecognition());
    EXPECT_EQ(model.reminderPeriod(), 2);
    // The map comes from the table and is not touched by the registration above, so VisionBest is
    // still true in it. It doesn't list everything that is on by default: the reminder and the web
    // server are absent.
    EXPECT_EQ(MxDefaults::registrationMap(),
              (QVariantMap{{QStringLiteral("VisionGuessLanguage"), true},
                           {QStringLiteral("VisionBest"), true},
                           {QStringLiteral("VisionLangCorrection"), true},
                           {QStringLiteral("VisionLanguage"), QStringLiteral("en-US")}}));
}

TEST_F(MxDefaultsTest, APortBelowOneMeansTheDefaultPortForTheServerOnly)
{
    const struct {
        const char *name;
        QVariant stored;
        qint64 effective;
    } cases[] = {
        {"unset", QVariant(), 28282},
        {"zero", 0, 28282},
        {"negative", -5, 28282},
        {"no number", QStringLiteral("abc"), 28282},
        {"chosen", 3456, 3456},
    };
    MxDefaults model(&defaults);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid variant stands for a key that is not set, so the key is removed, not written.
        if (c.stored.isValid())
            defaults.setValue(QStringLiteral("McpServerPort"), c.stored);
        else
            defaults.remove(QStringLiteral("McpServerPort"));
        EXPECT_EQ(MxDefaults::effectiveMcpServerPort(defaults), c.effective);
        EXPECT_EQ(MxDefaults::mcpEndpointURL(defaults),
                  QStringLiteral("http://127.0.0.1:%1/mcp").arg(c.effective));
        // The property gives back the stored number as it is, 0 and -5 included, while the
        // effective port replaces both with 28282.
        if (c.stored.isValid() && c.stored.typeId() == QMetaType::Int)
            EXPECT_EQ(model.mcpServerPort(), c.stored.toInt());
    }
}

} // namespace
} // namespace kelvara
