// The table exports of a library holding every kind of value write the very
// bytes kept in tests/core/exporter/data: the CSV file whole, and of the
// workbook its shared strings and sheets. With KELVARA_WRITE_EXPORT_OUTPUT
// set the test writes those files instead.
#include "core/exporter/CsvJsonExport.h"
#include "core/exporter/DecimalFieldText.h"
#include "core/exporter/XlsxExport.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Adds documents with empty values, negative, tiny and large amounts, several
// currencies, dates, tags, quotes, line breaks, tabs, ";" and ",",
// formula-like and non-Latin texts.
void addManyKinds(test::ExportLibrary &fixture)
{
    fixture.lib.contact(u"conUni"_s, u"Müller & Söhne, \"GmbH\" 🚀"_s);
    fixture.lib.category(u"catFormula"_s, u"=1+2"_s);
    fixture.lib.tag(u"tagA"_s, u"alpha"_s);
    fixture.lib.tag(u"tagB"_s, u"bêta; \"b\""_s);
    // The empty last entry leaves the currency of every fifth document unset.
    const QString currencies[] = {u"EUR"_s, u"USD"_s, u"CHF"_s, u"JPY"_s, QString()};
    // Several amounts have a third decimal of 4 or 5, where rounding to two places decides the
    // last digit; -0.004 also tests the sign of a value that rounds to zero.
    const char *amounts[] = {"0", "-12.5", "0.004", "-0.004", "123456789.995", "1000", "999.995", "-1234567.891",
                             "0.125", "7"};
    const QString titles[] = {u"plain"_s,       u"-minus first"_s, u"+plus"_s,         u"@at"_s,
                              u"line\nbreak"_s, u"comma, semi;"_s, u"quote \"q\""_s,   u"ελληνικά 日本語"_s,
                              QString(),        u"tab\tend"_s};
    // Each property hangs on its own divisor of i, so the 30 documents mix present and absent
    // values differently, yet the same on each run. That matters because the output is compared
    // with kept bytes: changing a divisor or a list changes the expected files.
    for (int i = 0; i < 30; ++i) {
        // Ids are padded to two digits, gen00 to gen29.
        fixture.documents.append(fixture.lib.document(u"gen%1"_s.arg(i, 2, 10, QLatin1Char('0')), [&](DocumentSchema &doc) {
            doc.setTitle(titles[i % 10]);
            if (i % 3 == 0)
                doc.setNotes(u"note\r\n%1 \t\"x\""_s.arg(i));
            // Month is 1 + i % 12 and day 1 + i % 28, so the day stays at 28 or less and fits any
            // month. For i = 26 that is 20200101 + 200 + 26 = 20200327. Every fourth document has
            // no date.
            if (i % 4 != 3)
                doc.setDate(20200101 + (i % 12) * 100 + i % 28);
            if (i % 5 == 0)
                doc.setPaymentDate(20240229);
            if (i % 2 == 0)
                doc.setContact(u"conUni"_s);
            if (i % 7 == 0)
                doc.setCategory(u"catFormula"_s);
            if (i % 3 == 1)
                doc.setTagsJson(u"{\"tagA\":true,\"tagB\":true,\"tagRC\":true}"_s);
            doc.setCredit(i % 4 == 1);
            if (i % 11 == 10)
                doc.setDoctype(u"typeContract"_s);
            const QString currency = currencies[i % 5];
            if (!currency.isEmpty())
                doc.setCurrencyCode(currency);
            // Documents 5, 11, 17, 23 and 29 get no amounts at all, which is not the same as the
            // amount "0".
            if (i % 6 != 5) {
                const Decimal amount = test::dec(QString::fromLatin1(amounts[i % 10]));
                doc.setGross(amount);
                // In a foreign currency the amount is just another list entry, not gross times
                // rate: document 1 has gross -12.5 USD and amount 123456789.995. An export that
                // computed one from the other would show up in the bytes.
                doc.setAmount(currency == u"EUR" || currency.isEmpty() ? amount : test::dec(QString::fromLatin1(amounts[(i + 3) % 10])));
                doc.setTax(test::dec(QString::fromLatin1(amounts[(i + 1) % 10])));
                // Odd documents put a list amount under "19", so document 1 gets
                // {"19":0.004,"7":0.135}. Even ones write the key as "19.0", a different text for
                // the rate the settings call "19".
                doc.setTaxDetailsJson(i % 2 ? u"{\"19\":%1,\"7\":0.135}"_s.arg(QString::fromLatin1(amounts[(i + 1) % 10]))
                                            : u"{\"19.0\":1.005,\"0\":-0.125}"_s);
            }
            // Documents in EUR or without a currency keep the exchange rate unset.
            if (currency != u"EUR" && !currency.isEmpty()) {
                doc.setExchangeRate(test::dec(u"1.23456"_s));
                doc.setExchangeRateDate(20231231);
            }
        }));
    }
    fixture.lib.save();
}

// Every default column shown, the title shown first under its own header.
void showAllColumns(test::ExportLibrary &fixture, bool sign)
{
    LocalSchema *local = fixture.lib.library->settingsLocal();
    // This first entry replaces the header of the title column with a text that itself needs
    // quoting.
    QVariantList columns{QVariantMap{{u"id"_s, u"title"_s}, {u"title"_s, u"What; \"it\" is"_s}, {u"hidden"_s, false}}};
    for (const ColumnConfig &column : defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))) {
        QVariantMap shown = column.dictionary();
        // Overwrites whatever the default says, so columns hidden by default are exported too.
        shown.insert(u"hidden"_s, false);
        columns.append(shown);
    }
    // Replaces the whole column list, so calling this again for the next case does not pile up
    // columns.
    setMxExportColumns(*local, columns);
    local->setLExportSign(sign);
}

ExportRows shownRowsOf(test::ExportLibrary &fixture)
{
    // Takes the local settings that showAllColumns() has changed, so call it after that for each
    // case.
    return ExportRows({fixture.lib.library->settingsLocal(), &fixture.lib.settings(), u"EUR"_s});
}

QString keptPath(const QString &name) { return QStringLiteral(KELVARA_EXPORT_OUTPUT_DATA "/") + name; }

void expectKept(const QString &name, const QByteArray &written)
{
    const QString path = keptPath(name);
    // It is enough that the variable exists, even with an empty value. In this mode the function
    // returns before any comparison, so such a run checks no bytes.
    if (qEnvironmentVariableIsSet("KELVARA_WRITE_EXPORT_OUTPUT")) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written);
        return;
    }
    QFile file(path);
    // In a void helper ASSERT returns from the helper only; the calling test continues with its
    // next case.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray kept = file.readAll();
    EXPECT_EQ(written.size(), kept.size());
    // The failure reports an offset instead of printing both arrays. The four-iterator form of
    // mismatch stops at the shorter end, so a file that was merely cut reports its own length as
    // the offset.
    EXPECT_TRUE(written == kept) << "first difference at byte "
                                 << std::mismatch(written.begin(), written.end(), kept.begin(), kept.end()).first
                                        - written.begin();
}

TEST(ExportOutput, CsvFilesKeepTheirBytes)
{
    // One library serves all cases; only the user locale and the sign setting differ between the
    // files.
    test::ExportLibrary fixture;
    addManyKinds(fixture);
    const struct {
        const char *locale;
        bool sign;
    } cases[] = {{"en_US", false}, {"en_US", true}, {"de_CH", false}, {"sv_SE", true},
                 {"es_ES", false}, {"fr_FR", true}, {"ar_EG", false}, {"hi_IN", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        SCOPED_TRACE(c.sign);
        // Has to stay alive until the export below is done, since the locale is what the case
        // varies.
        const test::ScopedUserLocale locale(c.locale);
        showAllColumns(fixture, c.sign);
        // The name carries both settings, as in en_US.csv and en_US-signed.csv, so two cases never
        // share a kept file.
        expectKept(u"%1%2.csv"_s.arg(QString::fromLatin1(c.locale), c.sign ? u"-signed"_s : QString()),
                   csvFileData(fixture.documents, shownRowsOf(fixture)));
    }
}

TEST(ExportOutput, WorkbookSheetsKeepTheirBytes)
{
    if (QStandardPaths::findExecutable(u"unzip"_s).isEmpty())
        GTEST_SKIP() << "unzip is missing";
    test::ExportLibrary fixture;
    // 32766 letters and "é" make 32767 UTF-16 units, the most an Excel cell holds. The rocket
    // takes two more units, both past the limit.
    addManyKinds(fixture);
    // A text beyond a cell's limit, cut after its last whole character.
    fixture.documents.last()->setNotes(QString(32766, u'x') + u"é🚀"_s);
    const test::ScopedUserLocale locale("de_DE");
    const struct {
        const char *name;
        bool sign;
        XLSGroupBy groupBy;
    } cases[] = {{"plain", false, XLSGroupBy::none}, {"signed-by-contact", true, XLSGroupBy::contact}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        showAllColumns(fixture, c.sign);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"out.xlsx"_s);
        ASSERT_TRUE(exportXLS(fixture.documents, shownRowsOf(fixture), path, c.groupBy).ok());
        QProcess unzip;
        // With -p unzip writes the contents of the named entries to its output, without names or
        // times, so the archive's own packing is not compared. No shell is involved: unzip itself
        // expands the "*".
        unzip.start(u"unzip"_s, {u"-p"_s, path, u"xl/sharedStrings.xml"_s, u"xl/worksheets/sheet*.xml"_s});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        const QByteArray sheets = unzip.readAllStandardOutput();
        // Stops before expectKept(), which in writing mode would otherwise store an empty file as
        // the expected output.
        ASSERT_FALSE(sheets.isEmpty());
        expectKept(u"%1.xlsx.xml"_s.arg(QString::fromLatin1(c.name)), sheets);
    }
}

TEST(ExportOutput, AmountTextsAreTheTransformersInEveryLocale)
{
    const struct {
        const char *locale;
        bool direct; // written without ICU
    } locales[] = {{"en_US", true}, {"de_DE", true}, {"de_CH", true}, {"fr_FR", true}, {"sv_SE", true},
                   {"ar_EG", true}, {"hi_IN", true}, {"fa_IR", true}, {"es_ES", true}};
    // Halves at the third decimal, carries such as 99.995, a value far below a cent, and a number
    // with 26 digits, more than a double can hold exactly.
    const char *amounts[] = {"0",        "-0.005", "0.015",        "0.0249999", "2.675",   "-2.665",  "99.995",
                             "-99999.9", "1000000", "12345678.905", "0.5",       "-7",      "3.14159", "1e-30",
                             "99999999999999999999999.995"};
    for (const auto &l : locales) {
        SCOPED_TRACE(l.locale);
        const test::ScopedUserLocale locale(l.locale);
        // Both are created after the locale is set, inside the loop, so neither carries over the
        // formatting of the previous locale.
        const DecimalFieldText text;
        const MVDecimalTransformer transformer;
        // Checked apart from the texts, because equal texts alone do not tell which way they were
        // made.
        EXPECT_EQ(text.isDirect(), l.direct);
        for (const char *amount : amounts) {
            SCOPED_TRACE(amount);
            const Decimal number = test::dec(QString::fromLatin1(amount));
            EXPECT_EQ(text.text(number), transformer.transformedValue(QVariant::fromValue(number)).toString());
        }
        // Not a number has no digits to format, so it is compared on its own outside the list.
        EXPECT_EQ(text.text(Decimal::notANumber()), transformer.transformedValue(QVariant::fromValue(Decimal::notANumber())).toString());
    }
}

} // namespace
} // namespace kelvara
