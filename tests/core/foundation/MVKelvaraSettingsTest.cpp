/*
 * Checks settings that lay a property list file over a map of defaults and write changes back. The
 * fixture owns a temporary folder; a test puts bytes there with store() or starts without a file,
 * then builds the settings object, changes values and reads the file again through stored() or
 * storedMap(). A change first marks the object dirty and reaches the file on synchronize() or when
 * the object is destroyed.
 */
#include "core/foundation/environment/MVKelvaraSettings.h"
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/files/FileURLValues.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A legacy settings file in a temporary folder.
class MVKelvaraSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path() const { return m_folder.filePath(u"Settings.plist"_s); }

    void store(const QByteArray &bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same here.
    QByteArray stored() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QVariantMap storedMap() const { return PropertyList::read(stored()).valueOr({}).toMap(); }

    const QVariantMap defaults{{u"name"_s, u"Default"_s}, {u"count"_s, 1}, {u"flag"_s, false}};

private:
    // The folder is removed with the fixture, after the test body has ended, so a settings object
    // that writes when it is destroyed still finds it.
    QTemporaryDir m_folder;
};

TEST_F(MVKelvaraSettingsTest, TheFileOverridesTheDefaultsWhateverFormThePathTakes)
{
    store(PropertyList::write(QVariantMap{{u"name"_s, u"From file"_s}, {u"extra"_s, 7}}).value());
    const struct {
        const char *name;
        QVariant path;
    } rows[] = {
        {"path text", path()},
        {"file URL", QUrl::fromLocalFile(path())},
        {"bookmark data", mxFileSecureBookmarkValue(QUrl::fromLocalFile(path())).value()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const MVKelvaraSettings settings(row.path, defaults);
        EXPECT_EQ(settings.url(), std::optional<QUrl>(QUrl::fromLocalFile(path())));
        EXPECT_EQ(settings.value(u"name"_s), QVariant(u"From file"_s));
        EXPECT_EQ(settings.value(u"count"_s), QVariant(1));
        EXPECT_EQ(settings.value(u"extra"_s), QVariant(qint64(7)));
        EXPECT_EQ(settings.value(u"missing"_s), QVariant());
        EXPECT_FALSE(settings.isDirty());
    }
}

TEST_F(MVKelvaraSettingsTest, OnlyARealChangeWritesAndItReachesTheFileAtOnce)
{
    // The XML comment marks the original bytes. The settings work with keys and values, so a
    // rewrite would lose it, and equal bytes show that no write took place.
    const QByteArray original = "<?xml version=\"1.0\"?><!-- written elsewhere -->"
                                "<plist version=\"1.0\"><dict><key>name</key><string>Stored</string></dict></plist>";
    store(original);
    MVKelvaraSettings settings(path(), defaults);
    QStringList changed;
    QObject::connect(&settings, &MVKelvaraSettings::valueChanged, [&changed](const QString &key) { changed << key; });

    settings.setValueAndSynchronize(u"name"_s, u"Stored"_s); // the file's own value
    settings.setValueAndSynchronize(u"count"_s, 1.0);        // equal to the default's number
    EXPECT_EQ(stored(), original);
    EXPECT_TRUE(changed.isEmpty());

    settings.setValueAndSynchronize(u"count"_s, 2);
    EXPECT_EQ(changed, QStringList{u"count"_s});
    EXPECT_FALSE(settings.isDirty());
    // The whole merged map is written, not just the change: flag was never set and comes from the
    // defaults.
    EXPECT_EQ(storedMap(), (QVariantMap{{u"name"_s, u"Stored"_s}, {u"count"_s, qint64(2)}, {u"flag"_s, false}}));
}

TEST_F(MVKelvaraSettingsTest, SettingNothingRemovesTheKeyEvenWithADefault)
{
    {
        MVKelvaraSettings settings(path(), defaults);
        settings.setValue(u"name"_s, QVariant());
        // The key is removed from the merged map itself, so the default does not show through
        // again.
        EXPECT_EQ(settings.value(u"name"_s), QVariant());
        EXPECT_TRUE(settings.isDirty());
        EXPECT_FALSE(QFile::exists(path()));
    } // written when the object goes away
    EXPECT_EQ(storedMap(), (QVariantMap{{u"count"_s, qint64(1)}, {u"flag"_s, false}}));
}

TEST_F(MVKelvaraSettingsTest, WithoutAPathChangesStayInMemory)
{
    MVKelvaraSettings settings(QVariant(), defaults);
    settings.setValueAndSynchronize(u"name"_s, u"Changed"_s);
    // Having nowhere to write counts as success, and the value set stays readable.
    EXPECT_TRUE(settings.synchronize());
    EXPECT_EQ(settings.value(u"name"_s), QVariant(u"Changed"_s));
    EXPECT_EQ(settings.url(), std::nullopt);
    EXPECT_TRUE(QDir(QFileInfo(path()).path()).isEmpty());
}

TEST_F(MVKelvaraSettingsTest, AnUnreadableFileLeavesTheDefaultsAndIsLogged)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"not XML", "garbage"},
        {"no dictionary", PropertyList::write(QVariantList{1, 2}).value()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        store(row.bytes);
        // Recording starts before the constructor, which reads the file and logs, and starts anew
        // for each row so that the count is 1 every time.
        test::LogRecorder log;
        const MVKelvaraSettings settings(path(), defaults);
        EXPECT_EQ(settings.data(), defaults);
        EXPECT_EQ(log.count(MxLogLevel_warning, u"#settings Legacy settings file "_s), 1);
    }
}

TEST_F(MVKelvaraSettingsTest, AFailedWriteIsReportedAndTriedAgain)
{
    // The parent folder does not exist, so the write fails until mkpath() creates it below. The
    // dirty state left by the failure is what lets the second synchronize() write the value.
    const QString folder = QFileInfo(path()).path() + u"/missing"_s;
    MVKelvaraSettings settings(QString(folder + u"/Settings.plist"_s), defaults);
    test::LogRecorder log;
    settings.setValue(u"name"_s, u"Changed"_s);
    EXPECT_FALSE(settings.synchronize());
    EXPECT_TRUE(settings.isDirty());
    EXPECT_EQ(log.count(MxLogLevel_warning, u"#settings Could not write the legacy settings file "_s), 1);

    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(settings.synchronize());
    EXPECT_FALSE(settings.isDirty());
    EXPECT_TRUE(QFile::exists(folder + u"/Settings.plist"_s));
}

} // namespace
} // namespace kelvara
