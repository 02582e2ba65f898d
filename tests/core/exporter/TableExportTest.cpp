/*
 * Pins down what the CSV and JSON exporters write, mostly by comparing whole outputs byte for
 * byte, and in two tests by letting Python or LibreOffice read the CSV file back. The CSV table
 * tests store a column list in the local settings of a fixture library, build ExportRows from
 * those settings and pass it with the documents to csvFileData or exportCSV. The user's locale
 * decides how dates and numbers look, so a scoped locale has to be in force before the text is
 * made. The two read-back tests skip themselves where the programs they need are missing.
 */
#include "core/exporter/CsvJsonExport.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"
#include "foundation/DateTestSupport.h"
#include "support/LogRecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::ScopedUserLocale;

QVariantMap column(const QString &id, const QString &title)
{
    return {{u"id"_s, id}, {u"title"_s, title}, {u"hidden"_s, false}};
}

// A column list that shows the interesting values: texts with quotes, ";"
// and line breaks, dates, amounts and a rate column.
ExportRows rowsOf(test::ExportLibrary &fixture)
{
    // The order of these six entries is the order of the fields in the expected lines, so a change
    // here alters the expected texts and the cell indexes further down.
    LocalSchema *local = fixture.lib.library->settingsLocal();
    setMxExportColumns(*local, QVariantList{column(u"date"_s, u"Date"_s), column(u"title"_s, u"Title \"T\""_s),
                                            column(u"note"_s, u"Note"_s), column(u"provider"_s, u"Contact"_s),
                                            column(u"amount"_s, u"Amount"_s), column(u"tax7"_s, u"Tax 7%"_s)});
    // Everything else hidden, so the lines stay readable.
    QVariantList columns = mxExportColumns(*local).toList();
    // The default list depends on the currency and the tax rates in the settings, so it is
    // computed here instead of written out. Its hidden entries go behind the six visible ones.
    for (const ColumnConfig &other : defaultColumns(QStringLiteral("EUR"), mxTaxRatesList(fixture.lib.settings()))) {
        QVariantMap hidden = other.dictionary();
        hidden.insert(u"hidden"_s, true);
        columns.append(hidden);
    }
    setMxExportColumns(*local, columns);
    // The settings go in as pointers to objects the fixture gives access to, so the fixture has to
    // stay alive as long as the rows are used.
    return ExportRows({local, &fixture.lib.settings(), QStringLiteral("EUR")});
}

TEST(CsvExport, FieldsAreQuotedAndFollowTheUsersLocale)
{
    test::ExportLibrary fixture;
    // One rows object serves both locales below. The expected texts can only match if the locale
    // is looked up while the lines are written, not when the object is built.
    const ExportRows rows = rowsOf(fixture);
    // Both texts start with the UTF-8 byte order mark, quote every field, double inner quotes and
    // end each record with a line feed. The break inside the note stays as it is between its
    // quotes. Only dates and numbers change with the locale: 1234.5 becomes 1,234.50 or 1.234,50,
    // and 31 December becomes 12/31/24 or 31.12.24. The separator stays ";" in both.
    const struct {
        const char *locale;
        QByteArray expected;
    } cases[] = {
        {"en_US", "\xEF\xBB\xBF\"Date\";\"Title \"\"T\"\"\";\"Note\";\"Contact\";\"Amount\";\"Tax 7%\"\n"
                  "\"5/1/24\";\"Train \"\"ICE\"\"; Berlin\";\"\";\"ACME; Corp\";\"119.00\";\"\"\n"
                  "\"12/31/24\";\"Invoice\";\"first line\nsecond line\";\"\";\"1,234.50\";\"0.14\"\n"
                  "\"6/15/24\";\"Hotel\";\"\";\"\";\"90.00\";\"\"\n"
                  "\"1/1/24\";\"Contract\";\"\";\"\";\"\";\"\"\n"},
        {"de_DE", "\xEF\xBB\xBF\"Date\";\"Title \"\"T\"\"\";\"Note\";\"Contact\";\"Amount\";\"Tax 7%\"\n"
                  "\"01.05.24\";\"Train \"\"ICE\"\"; Berlin\";\"\";\"ACME; Corp\";\"119,00\";\"\"\n"
                  "\"31.12.24\";\"Invoice\";\"first line\nsecond line\";\"\";\"1.234,50\";\"0,14\"\n"
                  "\"15.06.24\";\"Hotel\";\"\";\"\";\"90,00\";\"\"\n"
                  "\"01.01.24\";\"Contract\";\"\";\"\";\"\";\"\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const ScopedUserLocale locale(c.locale);
        EXPECT_EQ(csvFileData(fixture.documents, rows), c.expected);
    }
    const ScopedUserLocale locale("en_US");
    // Without documents the byte order mark and the header line are still written.
    EXPECT_EQ(csvFileData({}, rows), QByteArray("\xEF\xBB\xBF\"Date\";\"Title \"\"T\"\"\";\"Note\";\"Contact\";\"Amount\";\"Tax 7%\"\n"));
    // Booleans become 1 and 0, an invalid variant and a null pointer both become an empty quoted
    // field, and UTF-8 bytes pass through unchanged.
    EXPECT_EQ(csvLine({true, false, QVariant(), QVariant::fromValue(nullptr), QByteArray("b\xC3\xA4")}),
              QByteArray("\"1\";\"0\";\"\";\"\";\"b\xC3\xA4\"\n"));
}

TEST(CsvExport, PythonsReaderGetsEveryValueBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is missing";
    test::ExportLibrary fixture;
    const ScopedUserLocale locale("de_DE");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Q1 Export.csv"));
    ASSERT_TRUE(exportCSV(fixture.documents, rowsOf(fixture), path).ok());
    QProcess python;
    // "utf-8-sig" drops the byte order mark, which would otherwise stick to the first header
    // field. newline='' stops Python from translating line breaks before the csv reader sees those
    // inside quotes.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,json,sys\n"
                                 "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
                                 "print(json.dumps(rows))"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Header plus four documents. The line break inside the second document's note must not count
    // as a further row.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.at(0).toArray().at(1).toString(), QStringLiteral("Title \"T\""));
    EXPECT_EQ(rows.at(1).toArray().at(1).toString(), QStringLiteral("Train \"ICE\"; Berlin"));
    EXPECT_EQ(rows.at(2).toArray().at(2).toString(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(rows.at(2).toArray().at(4).toString(), QStringLiteral("1.234,50"));
    // Two fields contain the separator, "Train "ICE"; Berlin" and "ACME; Corp". Read without their
    // quoting, those would split and give more than six fields.
    for (const QJsonValue &row : rows)
        EXPECT_EQ(row.toArray().size(), 6);
}

TEST(CsvExport, AFileOfManyPiecesHoldsTheWholeText)
{
    // Notes of quotes and two-, three- and four-byte characters, long enough
    // that the file is written in several pieces.
    test::ExportLibrary fixture;
    const ScopedUserLocale locale("en_US");
    const ExportRows rows = rowsOf(fixture);
    // The expected text starts as the header and the four fixture documents; the loop then appends
    // one line for each long document, in the same order as the list.
    QByteArray expected = csvFileData(fixture.documents, rows);
    QList<DocumentSchema *> documents = fixture.documents;
    // One repeat is 1 + 2 + 3 + 4 = 10 bytes in UTF-8, or 11 once its quote is doubled. The repeat
    // count falls by one each round, so the multi-byte characters do not sit at the same offsets
    // from line to line.
    for (int i = 0; i < 60; ++i) {
        const QString text = u"\"ä€🚀"_s.repeated(2000 - i);
        documents.append(fixture.lib.document(u"long%1"_s.arg(i), [&](DocumentSchema &doc) {
            doc.setNotes(text);
            // Dates are numbers in year, month, day form. The remainder keeps the day between 1
            // and 28: i = 30 gives 20240103, which the expected line shows as 1/3/24.
            doc.setDate(20240101 + i % 28);
        }));
        expected += "\"1/" + QByteArray::number(1 + i % 28) + "/24\";\"long" + QByteArray::number(i) + "\";\""
                    + QString(text).replace(u"\""_s, u"\"\""_s).toUtf8() + "\";\"\";\"\";\"\"\n";
    }
    // The 60 texts hold 118,230 repeats, about 1.3 million bytes with doubled quotes. This check
    // fails if someone shortens them so far that the file no longer exceeds one mebibyte.
    ASSERT_GT(expected.size(), 1024 * 1024);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"long.csv"_s);
    ASSERT_TRUE(exportCSV(documents, rows, path).ok());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of more than a megabyte
    // each.
    EXPECT_TRUE(file.readAll() == expected);
    EXPECT_TRUE(csvFileData(documents, rows) == expected);
}

TEST(CsvExport, DocumentsSharingAContactTagsOrTaxLinesShowTheirOwnValues)
{
    // A table reads the title of a contact, the texts of a set of tags and
    // the rates of a text of tax lines once: each document still gets its own
    // sign, and the next export sees what changed since.
    test::ExportLibrary fixture;
    const ScopedUserLocale locale("en_US");
    fixture.lib.contact(u"conOther"_s, u"Other"_s);
    fixture.lib.tag(u"tagX"_s, u"x-ray"_s);
    // Amounts and the tax text are the same for each receipt, so differences between the lines
    // come from the contact, the tags and the credit flag alone.
    const auto receipt = [&](const QString &uid, const QString &contact, const QString &tags, bool credit) {
        return fixture.lib.document(uid, [&](DocumentSchema &doc) {
            doc.setContact(contact);
            doc.setTagsJson(tags);
            doc.setCredit(credit);
            doc.setCurrencyCode(u"EUR"_s);
            doc.setGross(test::dec(u"119"_s));
            doc.setTax(test::dec(u"19"_s));
            doc.setTaxDetailsJson(u"{\"19\":19}"_s);
        });
    };
    // e1 and e3 share contact and tags but differ in the credit flag, e4 points to a contact that
    // does not exist yet, and e5 carries both tags.
    const QList<DocumentSchema *> documents{
        receipt(u"e1"_s, u"conAcme"_s, u"{\"tagRC\":true}"_s, false),
        receipt(u"e2"_s, u"conOther"_s, u"{\"tagX\":true}"_s, true),
        receipt(u"e3"_s, u"conAcme"_s, u"{\"tagRC\":true}"_s, true),
        receipt(u"e4"_s, u"conMissing"_s, u"{\"tagX\":true}"_s, false),
        receipt(u"e5"_s, u"conOther"_s, u"{\"tagRC\":true,\"tagX\":true}"_s, false),
    };
    fixture.lib.save();
    LocalSchema *local = fixture.lib.library->settingsLocal();
    QVariantList columns{column(u"provider"_s, u"Contact"_s), column(u"tags"_s, u"Tags"_s),
                         column(u"reverseCharge"_s, u"RC"_s), column(u"tax19"_s, u"Tax 19%"_s)};
    for (const ColumnConfig &other : defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))) {
        QVariantMap hidden = other.dictionary();
        hidden.insert(u"hidden"_s, true);
        columns.append(hidden);
    }
    setMxExportColumns(*local, columns);
    // With this setting on, the tax of 19 is expected as -19.00 for a document that is not a
    // credit and as 19.00 for a credit.
    local->setLExportSign(true);
    const ExportRows rows({local, &fixture.lib.settings(), u"EUR"_s});
    const QByteArray header = "\xEF\xBB\xBF\"Contact\";\"Tags\";\"RC\";\"Tax 19%\"\n";
    // A missing contact gives an empty field rather than an error. The tag tagRC shows as
    // "reverse" and also puts "Yes" in the RC column, even when a second tag stands beside it.
    EXPECT_EQ(csvFileData(documents, rows), header + "\"ACME; Corp\";\"reverse\";\"Yes\";\"-19.00\"\n"
                                                       "\"Other\";\"x-ray\";\"\";\"19.00\"\n"
                                                       "\"ACME; Corp\";\"reverse\";\"Yes\";\"19.00\"\n"
                                                       "\"\";\"x-ray\";\"\";\"-19.00\"\n"
                                                       "\"Other\";\"reverse, x-ray\";\"Yes\";\"-19.00\"\n");

    // One change for each kind of value that is read once: a contact title, a tag title, a contact
    // that now exists and a tax text. The same rows object is used again, so nothing remembered
    // from the first export may survive into the second.
    ContactSchema::mxGetRecord(fixture.lib.moc.get(), u"conAcme"_s)->setTitle(u"Acme"_s);
    TagSchema::mxGetRecord(fixture.lib.moc.get(), u"tagX"_s)->setTitle(u"xylophone"_s);
    fixture.lib.contact(u"conMissing"_s, u"Found"_s);
    // Only e1 gets a new tax text. It must show -9.50 while e3, which had the same text before,
    // keeps 19.00.
    documents.at(0)->setTaxDetailsJson(u"{\"19\":9.5}"_s);
    fixture.lib.save();
    EXPECT_EQ(csvFileData(documents, rows), header + "\"Acme\";\"reverse\";\"Yes\";\"-9.50\"\n"
                                                       "\"Other\";\"xylophone\";\"\";\"19.00\"\n"
                                                       "\"Acme\";\"reverse\";\"Yes\";\"19.00\"\n"
                                                       "\"Found\";\"xylophone\";\"\";\"-19.00\"\n"
                                                       "\"Other\";\"reverse, xylophone\";\"Yes\";\"-19.00\"\n");
}

TEST(CsvExport, TextsThatReadAsFormulasAreKeptAsText)
{
    const ScopedUserLocale locale("en_US");
    // A text or byte array that begins with "=", "+", "-", "@", a tab or a carriage return gets an
    // apostrophe in front, inside the quotes. Only the first character counts, so "a=b-c" is
    // unchanged. The type matters too: the text "-2+3" is prefixed, while the number -3 and the
    // decimal -1234.5 keep their plain minus sign.
    const struct {
        const char *name;
        QVariant value;
        QByteArray field;
    } cases[] = {
        {"formula", u"=HYPERLINK(\"http://x.example\",\"Pay\")"_s, "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"Pay\"\")\""},
        {"plus", u"+1+2"_s, "\"'+1+2\""},
        {"minus", u"-2+3"_s, "\"'-2+3\""},
        {"at", u"@SUM(A1)"_s, "\"'@SUM(A1)\""},
        {"tab", u"\tx"_s, "\"'\tx\""},
        {"carriage return", u"\rx"_s, "\"'\rx\""},
        {"bytes", QByteArray("=1"), "\"'=1\""},
        {"sign inside", u"a=b-c"_s, "\"a=b-c\""},
        {"negative amount", QVariant::fromValue(test::dec(u"-1234.5"_s)), "\"-1,234.50\""},
        {"negative number", -3, "\"-3\""},
        {"empty", QString(), "\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvField(c.value), c.field);
    }
}

TEST(CsvExport, ASpreadsheetOpensFormulaTitlesAsTextAndNegativeAmountsAsNumbers)
{
    // The import is tried with the same /usr/bin/python3 that reads the workbook later, because
    // another python3 on the path may have different modules.
    if (QStandardPaths::findExecutable(u"soffice"_s).isEmpty()
        || QProcess::execute(u"/usr/bin/python3"_s, {u"-c"_s, u"import openpyxl"_s}) != 0)
        GTEST_SKIP() << "LibreOffice or python3-openpyxl is missing";
    test::ExportLibrary fixture;
    const ScopedUserLocale locale("en_US");
    fixture.documents.at(0)->setTitle(u"=HYPERLINK(\"http://x.example\",\"Pay\")"_s);
    fixture.documents.at(1)->setTitle(u"@SUM(1+1)*cmd"_s);
    fixture.documents.at(0)->setGross(test::dec(u"-50"_s));
    fixture.documents.at(0)->setAmount(test::dec(u"-50"_s));
    QTemporaryDir folder;
    const QString path = folder.filePath(u"formulas.csv"_s);
    ASSERT_TRUE(exportCSV(fixture.documents, rowsOf(fixture), path).ok());

    QProcess office;
    // A profile folder of its own keeps this run apart from an office instance that is already
    // open. In the filter options 59 and 34 are the character codes of ";" and the double quote,
    // 76 is UTF-8 and 1 is the first line to read.
    office.start(u"soffice"_s, {u"-env:UserInstallation="_s
                                    + QUrl::fromLocalFile(QDir::home().filePath(u"libreoffice-profile"_s)).toString(),
                                u"--headless"_s, u"--infilter=CSV:59,34,76,1"_s, u"--convert-to"_s, u"xlsx"_s,
                                u"--outdir"_s, folder.path(), path});
    ASSERT_TRUE(office.waitForFinished(180000));
    ASSERT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
    QProcess python;
    // The workbook is loaded without data_only, so a formula cell reports type "f" instead of its
    // stored result. default=str turns dates, which JSON cannot hold, into text.
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, uR"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[{'v': c.value, 't': c.data_type} for c in row] for row in sheet.iter_rows()], default=str))
)"_s, folder.filePath(u"formulas.xlsx"_s)});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QJsonArray table = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(table.size(), 5) << python.readAllStandardError().toStdString();
    // No cell in the whole table may have become a formula, not just the two titles changed above.
    for (const QJsonValue &row : table) {
        for (const QJsonValue &cell : row.toArray())
            EXPECT_NE(cell.toObject().value(u"t"_s).toString(), u"f"_s) << cell.toObject().value(u"v"_s).toString().toStdString();
    }
    const QJsonObject title = table.at(1).toArray().at(1).toObject();
    EXPECT_EQ(title.value(u"t"_s).toString(), u"s"_s);
    // Only the end is compared, as the apostrophe may remain at the front of the cell's text.
    EXPECT_TRUE(title.value(u"v"_s).toString().endsWith(u"=HYPERLINK(\"http://x.example\",\"Pay\")"_s));
    EXPECT_TRUE(table.at(2).toArray().at(1).toObject().value(u"v"_s).toString().endsWith(u"@SUM(1+1)*cmd"_s));
    // Index 4 is the Amount column. It has to arrive as a number, which shows that the text prefix
    // is not put on negative amounts.
    const QJsonObject amount = table.at(1).toArray().at(4).toObject();
    EXPECT_EQ(amount.value(u"t"_s).toString(), u"n"_s);
    EXPECT_EQ(amount.value(u"v"_s).toDouble(), -50);
}

TEST(JsonExport, AnArrayOfRecordsOrEmptyBrackets)
{
    test::ExportLibrary fixture;
    // Half past eleven at night in UTC falls on different local days: 14 hours ahead it is 13:30
    // on 2 May, 7 hours behind it is 16:30 on 1 May.
    fixture.documents.at(0)->setDateCreated(testing::utc(2024, 5, 1, 23, 30));
    EXPECT_EQ(jsonFileData({}), QByteArray("[]"));
    // Timestamps are local wall-clock time with a literal "Z": on either side
    // of UTC a document day stays its calendar day, while the moment the
    // document was added shows on the local clock.
    const struct {
        const char *zone;
        QString added;
    } zones[] = {
        {"Pacific/Kiritimati", u"2024-05-02T13:30:00.000Z"_s},
        {"America/Los_Angeles", u"2024-05-01T16:30:00.000Z"_s},
    };
    for (const auto &z : zones) {
        SCOPED_TRACE(z.zone);
        // The zone is set before the export, since the timestamps are turned into local time while
        // the text is made.
        const testing::ScopedTimeZone zone(z.zone);
        const QByteArray data = jsonFileData(fixture.documents);
        EXPECT_FALSE(data.endsWith('\n'));
        // Values that are not set are left out instead of written as null. This is a plain text
        // search, so a fixture text with that word in it would fail as well.
        EXPECT_FALSE(data.contains("null"));
        QJsonParseError error;
        const QJsonArray records = QJsonDocument::fromJson(data, &error).array();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_EQ(records.size(), 4);
        const QJsonObject train = records.at(0).toObject();
        EXPECT_EQ(train.value(u"id"_s).toString(), u"docA"_s);
        // A document day is written as noon, the same in both zones, unlike the moment checked by
        // dateAdded below.
        EXPECT_EQ(train.value(u"date"_s).toString(), u"2024-05-01T12:00:00.000Z"_s);
        EXPECT_EQ(train.value(u"datePayment"_s).toString(), u"2024-05-03T12:00:00.000Z"_s);
        EXPECT_EQ(train.value(u"dateAdded"_s).toString(), z.added);
        EXPECT_EQ(records.at(1).toObject().value(u"date"_s).toString(), u"2024-12-31T12:00:00.000Z"_s);
        EXPECT_EQ(records.at(3).toObject().value(u"date"_s).toString(), u"2024-01-01T12:00:00.000Z"_s);
        EXPECT_EQ(records.at(3).toObject().value(u"isDocument"_s).toBool(), true);
    }
}

TEST(TableExport, AFailedWriteIsLoggedAndReturned)
{
    test::ExportLibrary fixture;
    // The recorder has to exist before the exports run, or their warnings would not be counted.
    test::LogRecorder recorder;
    // The parent folder must not exist: the test relies on the exporters failing to open the file
    // and not creating the folder themselves.
    const QString path = QDir::temp().filePath(QStringLiteral("missing-folder/out.csv"));
    const Result<void> csv = exportCSV(fixture.documents, rowsOf(fixture), path);
    const Result<void> json = exportJSON(fixture.documents, QDir::temp().filePath(QStringLiteral("missing-folder/out.json")));
    EXPECT_FALSE(csv.ok());
    EXPECT_FALSE(json.ok());
    EXPECT_EQ(recorder.count(MxLogLevel_userWarn, QStringLiteral("Export: Failed to write CSV file: ")), 1);
    EXPECT_EQ(recorder.count(MxLogLevel_userWarn, QStringLiteral("Export: Error exporting JSON: ")), 1);
}

} // namespace
} // namespace kelvara
