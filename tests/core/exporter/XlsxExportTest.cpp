/*
 * Exports a small set of documents to real workbook files and reads them back with openpyxl, run
 * in a Python process, and with LibreOffice, by way of CSV. Two tests call the column and sheet
 * name helpers directly. The others change documents, categories or visible columns, build
 * ExportRows from the local schema, call exportXLS and compare the cells that come back. The
 * tables in the checks count rows and columns from 0, while the formulas use the sheet's own rows
 * from 1, so table row 1 is sheet row 2. Tests that need a reader probe for one first and skip
 * when it is absent.
 */
#include "core/exporter/XlsxExport.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"
#include "foundation/DateTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <map>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(XlsxExport, ColumnLetters)
{
    // The cases stand on both sides of each change of length. The 26 single letters cover 0 to 25,
    // the 26 * 26 = 676 pairs cover 26 to 701, and 702 starts the triples. Plain base 26 would go
    // wrong at 26, because an A counts as 1 in a leading place but as 0 in the last one.
    const struct {
        int index;
        const char *letters;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto &c : cases)
        EXPECT_EQ(xlsColumnLetter(c.index), QString::fromLatin1(c.letters)) << c.index;
}

TEST(XlsxExport, SheetNamesAreCleanedAndUnique)
{
    QTemporaryDir folder;
    // One writer serves all the cases, since a name counts as taken only in relation to the names
    // this writer gave out before. The order of the cases therefore matters: "office" gets its
    // number because "Office" came first, and the empty name becomes "Sheet (2)" because the
    // blanks and apostrophes had already used up "Sheet".
    std::unique_ptr<XLSWriter> writer = XLSWriter::create(folder.filePath(QStringLiteral("names.xlsx")));
    ASSERT_TRUE(writer);
    // Both long cases are cut to 31 characters, and there they are equal. The second has to make
    // room for its number within the same limit: 27 characters of the name and the 4 of " (2)" are
    // 31 again. The 31st character of this text is a space, and the expected name keeps it,
    // although blanks at the end of the uncut input are dropped, as in "Travel/Food [EU]".
    const QString forty = QStringLiteral("Forty characters of a category title!!!!");
    const struct {
        const char *name;
        // No name at all (nullopt) stays nullopt, which leaves the choice of a name to others; a
        // name that is present but empty is replaced by "Sheet".
        std::optional<QString> input;
        std::optional<QString> expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"forbidden characters", QStringLiteral("Travel/Food [EU]"), QStringLiteral("Travel Food  EU")},
        {"first of a name", QStringLiteral("Office"), QStringLiteral("Office")},
        {"same name in other case", QStringLiteral("office"), QStringLiteral("office (2)")},
        {"long", forty, forty.left(31)},
        {"long again", forty + QStringLiteral("x"), forty.left(27) + QStringLiteral(" (2)")},
        {"blanks and apostrophes", QStringLiteral(" '' "), QStringLiteral("Sheet")},
        {"empty", QString(), QStringLiteral("Sheet (2)")},
        {"line break", QStringLiteral("a\nb"), QStringLiteral("a b")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writer->sanitizedSheetName(c.input), c.expected);
    }
}

// The workbook as openpyxl reads it: per sheet in order its name, cell
// values, number formats, bold flags and widths.
QJsonArray readWorkbook(const QString &path)
{
    // The path travels as an argument and is not pasted into the script, so quotes or blanks in it
    // need no escaping. openpyxl loads formulas as their text here, which is why the tests compare
    // sums with strings such as "=SUM(H2:H5)". The JSON that comes back escapes all characters
    // beyond ASCII, so the encoding of the pipe does not matter.
    QProcess python;
    // The system's Python, which has the Debian package openpyxl.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    rows = [[{'v': c.value, 'f': c.number_format, 'b': bool(c.font.b)} for c in row] for row in sheet.iter_rows()]
    widths = {k: v.width for k, v in sheet.column_dimensions.items()}
    sheets.append({'name': sheet.title, 'rows': rows, 'widths': widths})
print(json.dumps(sheets))
)"), path});
    // These are EXPECT checks because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failure the result is an empty array, which the callers
    // notice by its size or by missing cells.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Per user locale the date of the first document as the row values give
// it; amounts stay numbers whatever the locale.
const struct {
    const char *locale;
    // Both texts are 1 May 2024: month first and without leading zeros in en_US, day first with
    // two digits in de_DE.
    QString day;
} kLocales[] = {{"en_US", u"5/1/24"_s}, {"de_DE", u"01.05.24"_s}};

TEST(XlsxExport, OpenpyxlReadsValuesFormatsSumsAndSheetOrder)
{
    // The exit code is not 0 either when Python cannot be started or when the import fails, so
    // both cases skip the test.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is missing";
    test::ExportLibrary fixture;
    // The two titles differ in case and in the number of digits. Compared character by character
    // without regard to case, "office 10" would come before "Office 9", because 1 is less than 9;
    // the expected order of the sheets below needs 9 before 10.
    fixture.lib.category(QStringLiteral("catOffice"), QStringLiteral("office 10"));
    fixture.lib.category(QStringLiteral("catOffice2"), QStringLiteral("Office 9"));
    fixture.documents.at(1)->setCategory(QStringLiteral("catOffice"));
    fixture.documents.at(2)->setCategory(QStringLiteral("catOffice2"));
    fixture.documents.at(3)->setCategory(QStringLiteral("catGone")); // no such record
    LocalSchema *local = fixture.lib.library->settingsLocal();
    for (const auto &l : kLocales) {
        SCOPED_TRACE(l.locale);
        const test::ScopedUserLocale locale(l.locale);
        // The rows are built inside the loop, after the locale is set, so that nothing formatted
        // for the first locale can reach the second round.
        const ExportRows rows({local, &fixture.lib.settings(), QStringLiteral("EUR")});
        QTemporaryDir folder;

        const QString plain = folder.filePath(QStringLiteral("plain.xlsx"));
        ASSERT_TRUE(exportXLS(fixture.documents, rows, plain, XLSGroupBy::none).ok());
        const QJsonArray single = readWorkbook(plain);
        ASSERT_EQ(single.size(), 1);
        const QJsonObject sheet = single.at(0).toObject();
        EXPECT_EQ(sheet.value(u"name"_s).toString(), QStringLiteral("Sheet1"));
        const QJsonArray table = sheet.value(u"rows"_s).toArray();
        // The size is asserted before any cell is looked at, as all the row numbers below depend
        // on it: 0 is the header, 1 to 4 are the documents, 5 and 6 the totals.
        ASSERT_EQ(table.size(), 7); // header, four documents, sums, the USD total of the tax at 19%
        // Visible defaults: Date, Contact, Category, Tags, Note, Tax in EUR, Net in EUR, Amount in EUR, Tax 19/7/0 %.
        const QJsonArray header = table.at(0).toArray();
        EXPECT_EQ(header.at(0).toObject().value(u"v"_s).toString(), QStringLiteral("Date"));
        EXPECT_EQ(header.at(7).toObject().value(u"v"_s).toString(), QStringLiteral("Amount in EUR"));
        EXPECT_TRUE(header.at(0).toObject().value(u"b"_s).toBool());
        // The date is stored as text already formatted for the user's locale, hence the format
        // "General" and a value that changes with the locale.
        const QJsonObject date = table.at(1).toArray().at(0).toObject();
        EXPECT_EQ(date.value(u"v"_s).toString(), l.day);
        EXPECT_EQ(date.value(u"f"_s).toString(), QStringLiteral("General"));
        // The amount is a number, and its look comes from the cell format alone. The same 1234.5
        // is therefore expected under de_DE, where a formatted text would have a decimal comma.
        const QJsonObject amountB = table.at(2).toArray().at(7).toObject();
        EXPECT_EQ(amountB.value(u"v"_s).toDouble(), 1234.5);
        EXPECT_EQ(amountB.value(u"f"_s).toString(), QStringLiteral("#,##0.00"));
        const QJsonObject sumAmount = table.at(5).toArray().at(7).toObject();
        // Column 7 is H, and table rows 1 to 4 are sheet rows 2 to 5. The range thus covers the
        // documents and leaves out both the header and the row of the sum itself.
        EXPECT_EQ(sumAmount.value(u"v"_s).toString(), QStringLiteral("=SUM(H2:H5)"));
        EXPECT_TRUE(sumAmount.value(u"b"_s).toBool());
        EXPECT_EQ(sumAmount.value(u"f"_s).toString(), QStringLiteral("#,##0.00"));
        EXPECT_EQ(table.at(1).toArray().at(1).toObject().value(u"v"_s).toString(), QStringLiteral("ACME; Corp"));
        // Widths follow the contents: the contact column B holds longer texts than the date column
        // A. Only the relation is checked, not the widths themselves.
        EXPECT_EQ(sheet.value(u"widths"_s).toObject().value(u"B"_s).toDouble() > sheet.value(u"widths"_s).toObject().value(u"A"_s).toDouble(), true);

        const QString grouped = folder.filePath(QStringLiteral("grouped.xlsx"));
        ASSERT_TRUE(exportXLS(fixture.documents, rows, grouped, XLSGroupBy::category).ok());
        QStringList names;
        for (const QJsonValue &each : readWorkbook(grouped))
            names.append(each.toObject().value(u"name"_s).toString());
        // The document of the missing category is on "Unassigned"; digits by value.
        EXPECT_EQ(names, (QStringList{u"Unassigned"_s, u"Office 9"_s, u"office 10"_s, u"Travel  \"far\""_s}));
    }
}

TEST(XlsxExport, AmountsOfDifferentCurrenciesAreTotalledPerCurrency)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is missing";
    test::ExportLibrary fixture;
    // With one document in pounds, the columns in a document's own currency mix two currencies,
    // and a single SUM over them would add euros to pounds.
    fixture.documents.at(2)->setCurrencyCode(u"GBP"_s);
    LocalSchema *local = fixture.lib.library->settingsLocal();
    // This list only decides which columns are hidden; its order has no effect. The columns keep
    // the order of defaultColumns, which is why the tax at 7% is found before the one at 19%.
    const QStringList shown{u"title"_s, u"gross"_s, u"amount"_s, u"tax19"_s, u"tax7"_s};
    QVariantList columns;
    for (const ColumnConfig &column : defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))) {
        QVariantMap dictionary = column.dictionary();
        dictionary.insert(u"hidden"_s, !shown.contains(column.id));
        columns.append(dictionary);
    }
    setMxExportColumns(*local, columns);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"currencies.xlsx"_s);
    // The rows of the workbook of the documents as they are now.
    const auto exportedRows = [&] {
        // New ExportRows are made for each call and the same file is written again, so changes
        // made to the documents between two calls show up in the next table.
        EXPECT_TRUE(exportXLS(fixture.documents, ExportRows({local, &fixture.lib.settings(), u"EUR"_s}), path,
                              XLSGroupBy::none)
                        .ok());
        return readWorkbook(path).at(0).toObject().value(u"rows"_s).toArray();
    };
    const QJsonArray table = exportedRows();
    ASSERT_EQ(table.size(), 7); // header, four documents, the totals of EUR and GBP
    const auto cell = [&](int row, int column) { return table.at(row).toArray().at(column).toObject(); };
    // Title, Amount (own currency), Amount in EUR, Tax 7% and 19% (own currency).
    const struct {
        const char *name;
        int row, column;
        // A column in a single currency gets a formula and a plain number format. A mixed column
        // gets fixed numbers, one per currency row, with the code in the format. The 1353.5, for
        // example, is the second document's 1234.5 and 119 from the other documents in euros, with
        // the 100 in pounds kept apart in the next row.
        QJsonValue value;
        const char *format;
    } cases[] = {
        {"amount, EUR", 5, 1, 1353.5, "#,##0.00 \"EUR\""},
        {"amount, GBP", 6, 1, 100.0, "#,##0.00 \"GBP\""},
        {"amount in the library's currency", 5, 2, u"=SUM(C2:C5)"_s, "#,##0.00"},
        {"nothing below it", 6, 2, QJsonValue::Null, "General"},
        {"tax 7%, only EUR", 5, 3, u"=SUM(D2:D5)"_s, "#,##0.00"},
        {"tax 19%, EUR", 5, 4, 19.0, "#,##0.00 \"EUR\""},
        {"tax 19%, GBP", 6, 4, 1.005, "#,##0.00 \"GBP\""},
        // Each row of totals names its currency (they carried none) in the
        // first column without a sum.
        {"the row of EUR", 5, 0, u"EUR"_s, "General"},
        {"the row of GBP", 6, 0, u"GBP"_s, "General"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty cell arrives as JSON null. A cell outside the table would give an undefined
        // value, which is not equal to null, so the empty case also proves that the cell is there.
        EXPECT_EQ(cell(c.row, c.column).value(u"v"_s), c.value);
        EXPECT_EQ(cell(c.row, c.column).value(u"f"_s).toString(), QString::fromLatin1(c.format));
        if (!c.value.isNull()) {
            EXPECT_TRUE(cell(c.row, c.column).value(u"b"_s).toBool());
        }
    }

    // A column of pounds alone sums in the row of pounds: its tax at 7%.
    fixture.documents.at(0)->setTaxDetailsJson(u"{\"19\":19}"_s);
    // Together these details leave 0.5 pounds as the tax at 7%. The formula may still span all
    // four documents, D2:D5, because the other cells are blank and add nothing, but it has to
    // stand in the row of pounds, and the row of euros stays empty in this column.
    fixture.documents.at(1)->setTaxDetailsJson(u"{\"0\":0.125}"_s);
    fixture.documents.at(2)->setTaxDetailsJson(u"{\"19\":1.005,\"7\":0.5}"_s);
    const QJsonArray pounds = exportedRows();
    ASSERT_EQ(pounds.size(), 7);
    EXPECT_EQ(pounds.at(5).toArray().at(3).toObject().value(u"v"_s), QJsonValue::Null);
    EXPECT_EQ(pounds.at(6).toArray().at(3).toObject().value(u"v"_s), QJsonValue(u"=SUM(D2:D5)"_s));

    // Without its exchange rate the pound bill has no amount in euros: the
    // sum in euros leaves it out, and says so below the totals.
    fixture.documents.at(2)->setExchangeRate(std::nullopt);
    const QJsonArray offline = exportedRows();
    // The row count goes from 7 to 8 by the note alone. The document itself keeps its row, table
    // row 3, with the amount in euros left empty, not 0.
    ASSERT_EQ(offline.size(), 8);
    EXPECT_EQ(offline.at(3).toArray().at(2).toObject().value(u"v"_s), QJsonValue::Null);
    EXPECT_EQ(offline.at(7).toArray().at(0).toObject().value(u"v"_s).toString(),
              u"1 document in another currency without an exchange rate is not included in the sums."_s);
}

TEST(XlsxExport, LongTextsAreCutAtTheCellLimitOnACharacterBoundary)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is missing";
    test::ExportLibrary fixture;
    LocalSchema *local = fixture.lib.library->settingsLocal();
    QVariantList columns;
    for (const ColumnConfig &column : defaultColumns(u"EUR"_s, std::nullopt)) {
        QVariantMap dictionary = column.dictionary();
        // With only the title visible, the long text is in column 0 of the one document's row.
        dictionary.insert(u"hidden"_s, column.id != u"title"_s);
        columns.append(dictionary);
    }
    setMxExportColumns(*local, columns);
    // The letter takes one QChar but two bytes in UTF-8, so 40000 of them are 80000 bytes. The
    // expected 32767 letters are 65534 bytes, which shows that the limit counts characters; a cut
    // by bytes would keep too few and could split a letter in two.
    fixture.documents.at(0)->setTitle(QString(40000, u'ä'));
    QTemporaryDir folder;
    const QString path = folder.filePath(u"long.xlsx"_s);
    ASSERT_TRUE(exportXLS({fixture.documents.at(0)}, ExportRows({local, nullptr, u"EUR"_s}), path, XLSGroupBy::none).ok());
    const QJsonArray table = readWorkbook(path).at(0).toObject().value(u"rows"_s).toArray();
    ASSERT_GE(table.size(), 2);
    EXPECT_EQ(table.at(1).toArray().at(0).toObject().value(u"v"_s).toString(), QString(32767, u'ä'));
}

// Every sheet of the workbook as LibreOffice reads it and recalculates it,
// as CSV text (comma separated, values as stored), by sheet name. The
// profile lives in the test's temporary home, made once for every call.
std::map<QString, QList<QStringList>> readWithLibreOffice(const QString &path, const QString &outFolder)
{
    QProcess office;
    // A profile of its own keeps the conversion apart from a LibreOffice the user may have open,
    // which would otherwise hold the lock on the default profile. The option takes a file URL, not
    // a path.
    office.start(QStringLiteral("soffice"),
                 {u"-env:UserInstallation="_s + QUrl::fromLocalFile(QDir::home().filePath(u"libreoffice-profile"_s)).toString(),
                  u"--headless"_s, u"--convert-to"_s,
                  u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_s,
                  u"--outdir"_s, outFolder, path});
    EXPECT_TRUE(office.waitForFinished(180000));
    EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
    std::map<QString, QList<QStringList>> sheets;
    // Each sheet arrives as a file named after the workbook and the sheet. For plain.xlsx the
    // prefix is "plain-", and "plain-Sheet1.csv" loses its suffix and these 6 characters to become
    // "Sheet1". Every matching file in the folder is taken, so callers give each workbook an
    // output folder of its own.
    const QString prefix = QFileInfo(path).completeBaseName() + u'-';
    for (const QFileInfo &file : QDir(outFolder).entryInfoList({prefix + u"*.csv"_s}, QDir::Files)) {
        QProcess python; // Python's csv reader for the quoting
        // Cells can hold line breaks within quotes, so the text cannot simply be split at line
        // ends. Opening the file with newline='' hands such breaks to the csv reader unchanged.
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))"_s, file.filePath()});
        EXPECT_TRUE(python.waitForFinished(60000));
        QList<QStringList> rows;
        for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells.append(cell.toString());
            rows.append(cells);
        }
        sheets[file.completeBaseName().mid(prefix.size())] = rows;
    }
    return sheets;
}

TEST(XlsxExport, LibreOfficeReadsTheSameValuesAndRecalculatesTheSameSums)
{
    if (QStandardPaths::findExecutable(u"soffice"_s).isEmpty())
        GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is missing";
    test::ExportLibrary fixture;
    fixture.documents.at(2)->setCategory(QStringLiteral("catGone")); // no such record
    LocalSchema *local = fixture.lib.library->settingsLocal();
    for (const auto &l : kLocales) {
        SCOPED_TRACE(l.locale);
        const test::ScopedUserLocale locale(l.locale);
        const ExportRows rows({local, &fixture.lib.settings(), QStringLiteral("EUR")});
        QTemporaryDir folder;

        const QString plain = folder.filePath(u"plain.xlsx"_s);
        ASSERT_TRUE(exportXLS(fixture.documents, rows, plain, XLSGroupBy::none).ok());
        // The same file is read with openpyxl too, as its formulas tell which cells of the totals
        // row are sums.
        const QJsonArray expected = readWorkbook(plain).at(0).toObject().value(u"rows"_s).toArray();
        const std::map<QString, QList<QStringList>> single = readWithLibreOffice(plain, folder.filePath(u"plain"_s));
        ASSERT_EQ(single.size(), 1u);
        const QList<QStringList> &table = single.begin()->second;
        ASSERT_EQ(table.size(), 7); // header, four documents, sums, the USD total of the tax at 19%
        EXPECT_EQ(table.at(0).value(7), u"Amount in EUR"_s);
        EXPECT_EQ(table.at(1).value(0), l.day);
        EXPECT_EQ(table.at(1).value(1), u"ACME; Corp"_s);
        EXPECT_EQ(table.at(2).value(7), u"1234.5"_s); // values as stored, not as shown
        EXPECT_EQ(table.at(2).value(4), u"first line\nsecond line"_s);
        // The sums LibreOffice computes equal the values the writer stored with them.
        for (int column = 0; column < expected.at(5).toArray().size(); ++column) {
            const QJsonObject sum = expected.at(5).toArray().at(column).toObject();
            // Labels, blanks and fixed totals are passed over; only a formula gives LibreOffice
            // something to compute.
            if (!sum.value(u"v"_s).toString().startsWith(u"=SUM"_s))
                continue;
            SCOPED_TRACE(column);
            double total = 0;
            for (int row = 1; row <= 4; ++row)
                total += expected.at(row).toArray().at(column).toObject().value(u"v"_s).toDouble();
            EXPECT_NEAR(table.at(5).value(column).toDouble(), total, 1e-9) << table.at(5).value(column).toStdString();
        }

        const QString grouped = folder.filePath(u"grouped.xlsx"_s);
        ASSERT_TRUE(exportXLS(fixture.documents, rows, grouped, XLSGroupBy::category).ok());
        const std::map<QString, QList<QStringList>> sheets = readWithLibreOffice(grouped, folder.filePath(u"grouped"_s));
        QStringList names;
        int documents = 0;
        for (const auto &[name, sheet] : sheets) {
            names.append(name);
            // Each sheet is taken to have a header and one row of totals besides its documents, so
            // a sheet of 3 rows counts as one document. A document missing, or put on two sheets,
            // would change the sum of 4.
            documents += int(sheet.size()) - 2;
        }
        EXPECT_EQ(documents, 4); // every document on one sheet
        EXPECT_TRUE(names.contains(u"Unassigned"_s)) << names.join(u", "_s).toStdString();
    }
}

} // namespace
} // namespace kelvara
