/*
 * Checks how interface texts are found and formatted. The fixture tests write small JSON tables
 * into a temporary folder and build a Localization on it, so tables must be written before the
 * object that should read them. The remaining tests use the compiled-in tables and the free
 * functions lc, lcd, localize and lcc. Lookup goes from the chosen language to English and then to
 * the key itself, and lcc puts arguments into the text found.
 */
#include "core/foundation/text/Localization.h"
#include "support/Printers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {
namespace {

// A folder of translation tables written by the test.
class LocalizationTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Writing a language again replaces its table. The file is closed when this method returns, so
    // an object built afterwards reads the complete content. A failed assertion leaves only this
    // method, not the test that called it.
    void writeTable(const QString &language, const QByteArray &json)
    {
        QFile file(m_folder.path() + u'/' + language + QLatin1String(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // The two tables overlap on purpose: "OK" has the same text in both, "same.as.key" is its own
    // translation in German only, and "only.english" and "english.save" force the step to English.
    // The texts ending in three dots serve the localize test.
    void writeGermanAndEnglish()
    {
        writeTable(QStringLiteral("de"), R"({
            "greeting": "Hallo",
            "OK": "OK",
            "same.as.key": "same.as.key",
            "menu.save": "Sichern...",
            "Export...": "Exportieren..."
        })");
        writeTable(QStringLiteral("en"), R"({
            "greeting": "Hello",
            "only.english": "Only in English",
            "OK": "OK",
            "same.as.key": "The English text",
            "english.save": "Save..."
        })");
    }

    QString folder() const { return m_folder.path(); }

private:
    // Removes the folder with its tables on destruction. Each test has its own fixture object, so
    // no table leaks from one test into another.
    QTemporaryDir m_folder;
};

TEST_F(LocalizationTest, LooksUpTheUsersTableThenEnglishThenTheKey)
{
    writeGermanAndEnglish();
    // "de-DE" has no table of its own, so the plain "de" table is the one in use.
    const Localization localization(folder(), {QStringLiteral("de-DE"), QStringLiteral("de")});
    ASSERT_EQ(localization.language(), QStringLiteral("de"));

    const struct {
        const char *key;
        const char *expected;
    } rows[] = {
        {"greeting", "Hallo"},
        {"only.english", "Only in English"},
        {"missing.everywhere", "missing.everywhere"},
        {"OK", "OK"},                           // translation equals key, English has the same text
        {"same.as.key", "The English text"},    // translation equals key: the English path is taken
        {"", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(localization.lc(QString::fromUtf8(row.key)), QString::fromUtf8(row.expected));
    }
    // The user's table alone, without the English fallback.
    EXPECT_EQ(localization.localizedString(QStringLiteral("only.english")), QStringLiteral("only.english"));
    EXPECT_EQ(localization.localizedString(QStringLiteral("greeting")), QStringLiteral("Hallo"));
}

TEST_F(LocalizationTest, ChoosesTheFirstPreferredLanguageThatHasATable)
{
    writeGermanAndEnglish();
    writeTable(QStringLiteral("pt-BR"), R"({"greeting": "Olá"})");

    // A region is dropped when only the plain language has a table, with "-" or "_" as separator:
    // "de-AT" and "de_CH" give "de". It does not work the other way, so "pt" does not pick "pt-BR"
    // and English is used. Names containing path parts, such as "../de", select no table, even
    // though that file name would lead to German text elsewhere.
    const struct {
        QStringList preferred;
        const char *expected;
    } rows[] = {
        {{QStringLiteral("de-AT")}, "de"},
        {{QStringLiteral("de_CH")}, "de"},
        {{QStringLiteral("fr-FR"), QStringLiteral("fr"), QStringLiteral("de")}, "de"},
        {{QStringLiteral("pt-BR"), QStringLiteral("pt")}, "pt-BR"},
        {{QStringLiteral("pt-PT"), QStringLiteral("pt")}, "en"},
        {{QStringLiteral("C")}, "en"},
        {{}, "en"},
        {{QStringLiteral("../de"), QStringLiteral("de/../en")}, "en"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.preferred.join(u',').toStdString());
        const Localization localization(folder(), row.preferred);
        EXPECT_EQ(localization.language(), QString::fromUtf8(row.expected));
    }

    const Localization english(folder(), {QStringLiteral("C")});
    EXPECT_EQ(english.lc(QStringLiteral("greeting")), QStringLiteral("Hello"));
}

TEST_F(LocalizationTest, ReadsTheEnglishTableOnceAndRemembersItMissing)
{
    writeTable(QStringLiteral("de"), R"({"greeting": "Hallo"})");
    const Localization localization(folder(), {QStringLiteral("de")});

    EXPECT_EQ(localization.lc(QStringLiteral("greeting")), QStringLiteral("Hallo"));
    // This is the first lookup that German cannot answer, so it is the one that needs the English
    // table and finds none.
    EXPECT_EQ(localization.lc(QStringLiteral("only.english")), QStringLiteral("only.english"));

    // An English table that appears later is not looked for again.
    writeTable(QStringLiteral("en"), R"({"only.english": "Only in English"})");
    EXPECT_EQ(localization.lc(QStringLiteral("only.english")), QStringLiteral("only.english"));
    // A new object does find the table, so the memory of a missing one belongs to the object and
    // not to the process.
    EXPECT_EQ(Localization(folder(), {QStringLiteral("de")}).lc(QStringLiteral("only.english")),
              QStringLiteral("Only in English"));
}

TEST_F(LocalizationTest, UnreadableTablesAndEntriesAreSkipped)
{
    // The JSON breaks off and cannot be parsed. The language stays "de" all the same, so the
    // file's presence decides the choice, and its texts then come from English.
    writeTable(QStringLiteral("de"), "{ \"greeting\": \"Hallo\", ");
    writeTable(QStringLiteral("en"), R"({"greeting": "Hello", "count": 3, "list": ["a"], "bye": "Bye"})");
    const Localization localization(folder(), {QStringLiteral("de")});

    EXPECT_EQ(localization.language(), QStringLiteral("de"));
    EXPECT_EQ(localization.lc(QStringLiteral("greeting")), QStringLiteral("Hello"));
    EXPECT_EQ(localization.lc(QStringLiteral("bye")), QStringLiteral("Bye"));
    // The entry exists but holds the number 3. Only strings count as translations, so the key
    // comes back.
    EXPECT_EQ(localization.lc(QStringLiteral("count")), QStringLiteral("count"));
}

TEST_F(LocalizationTest, LocalizeReplacesTranslatedInterfaceTextsOnly)
{
    writeGermanAndEnglish();
    const Localization localization(folder(), {QStringLiteral("de")});

    // Three closing dots become a single "…", but only in a text that was translated: "Open..."
    // has no entry and keeps its dots. For "same.as.key" this differs from lc, which moves on to
    // the English text.
    const struct {
        const char *text;
        const char *expected;
    } rows[] = {
        {"menu.save", "Sichern…"},
        {"Export...", "Exportieren…"},
        {"greeting", "Hallo"},
        {"Open...", "Open..."},             // untranslated: left exactly as it is
        {"english.save", "Save…"},          // missing in German: the English text
        {"same.as.key", "same.as.key"},     // a translation that equals its key is used
        {"", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(localization.localize(QString::fromUtf8(row.text)), QString::fromUtf8(row.expected));
    }
}

TEST(LocalizationResources, CompiledInTablesServeTheSharedLookups)
{
    QFile file(QStringLiteral(":/translations/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read directly from the resource, so that the check does not rest on the lookup it supports.
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object();
    const char *keys[] = {"1st trimester", "2nd trimester", "3rd trimester", "1st semester", "2nd semester",
                          "documenttype.default", "s.categoryAutomatic", "s.categoryNone", "OK", "Cancel",
                          "overlay.loading.modules"};
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        // toString() is empty for a missing key as well as for a value that is not a string, so
        // one check covers both.
        EXPECT_FALSE(english.value(QString::fromUtf8(key)).toString().isEmpty());
    }

    // The tests run in the C locale, whose language has no table: English.
    EXPECT_EQ(Localization::shared().language(), QStringLiteral("en"));
    EXPECT_EQ(lc(QStringLiteral("documenttype.default")), QStringLiteral("Document"));
    EXPECT_EQ(lc(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    EXPECT_EQ(lcd(QStringLiteral("documenttype.default"), QStringLiteral("fallback")), QStringLiteral("Document"));
    // lcd returns the fallback where lc would return the key.
    EXPECT_EQ(lcd(QStringLiteral("no.such.key"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    EXPECT_EQ(localize(QStringLiteral("s.categoryNone")), QStringLiteral("None"));
}

// lcc formats the text of its key; a key no table has is its own text, so the
// formats below are used as they stand.
TEST(LocalizationFormat, FormatsPrintfStyle)
{
    // Covers numbered arguments, widths, flags and length modifiers. A length modifier does not
    // narrow the value: "%d" prints the smallest 64-bit integer in full. A placeholder without a
    // matching argument stays in the text, as "%@ and %@" with one argument gives "x and %@", and
    // so does an unknown one such as "%y".
    const struct {
        const char *format;
        QVariantList arguments;
        const char *expected;
    } rows[] = {
        {"%@ has %d documents", {QStringLiteral("Acme"), 3}, "Acme has 3 documents"},
        {"%2$@ before %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b before a"},
        {"%s|%5@|%-5@|", {QStringLiteral("x"), QStringLiteral("ab"), QStringLiteral("ab")}, "x|   ab|ab   |"},
        {"%5.2f|%-4d|%04d|%+d|% d|%.3d", {3.14159, 7, 42, 5, 6, 5}, " 3.14|7   |0042|+5| 6|005"},
        {"%x|%#X|%o|%#o|%u", {255, 255, 8, 8, 42u}, "ff|0XFF|10|010|42"},
        {"%ld|%lld|%qd|%zu|%hhd", {qint64(-5), qint64(1) << 40, -1, 7u, 9}, "-5|1099511627776|-1|7|9"},
        {"%d", {std::numeric_limits<qint64>::min()}, "-9223372036854775808"},
        {"%f|%.1f|%e|%g|%g", {1.5, -2.5, 1.5, 0.0001, 100000.0}, "1.500000|-2.5|1.500000e+00|0.0001|100000"},
        {"%06.1f|%+.0f", {-2.5, 3.0}, "-002.5|+3"},
        {"100%% sure", {}, "100% sure"},
        {"%@ and %@", {QStringLiteral("x")}, "x and %@"},
        {"%3$@", {1, 2}, "%3$@"},
        {"odd %y here, 50%", {1}, "odd %y here, 50%"},
        {"%@|%@|%@", {QVariant(), 1.5, true}, "(null)|1.5|1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(lcc(QString::fromUtf8(row.format), row.arguments), QString::fromUtf8(row.expected));
    }
}

TEST(LocalizationFormat, UsesTheDecimalSeparatorOfTheCurrentLocale)
{
    // A default-constructed QLocale copies the current default, so it must be taken before the
    // change. Without putting it back, later tests in the same process would format with German
    // separators.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = lcc(QStringLiteral("%.2f € for %d items, %g"), {1234.5, 1234, 0.25});
    QLocale::setDefault(previous);

    // Only the decimal separator follows the locale: 1234.5 becomes "1234,50", with no grouping
    // point after the 1.
    EXPECT_EQ(text, QStringLiteral("1234,50 € for 1234 items, 0,25"));
}

} // namespace
} // namespace kelvara
