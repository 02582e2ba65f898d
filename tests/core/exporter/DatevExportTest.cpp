#include "core/exporter/DatevExport.h"
#include "exporter/ExportLibrary.h"
#include "support/LogRecorder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(DatevExport, InvoiceIdsTakeTheFirstAllowedRun)
{
    test::ExportLibrary fixture;
    DocumentSchema &doc = *fixture.documents.at(1);
    const struct {
        const char *name;
        std::optional<QString> reference;
        std::optional<QString> title;
        std::optional<QString> expected;
    } cases[] = {
        {"reference", u"RE-2024/0815 Müller"_s, u"Invoice"_s, u"RE-2024/0815"_s},
        {"stops at the blank", u"Invoice 12345"_s, std::nullopt, u"Invoice"_s},
        {"cut after 12", u"ABCDEFGHIJKLMNOP"_s, std::nullopt, u"ABCDEFGHIJKL"_s},
        {"no allowed character: title and uid not tried", u"Ä"_s, u"Title"_s, std::nullopt},
        {"title when no reference", std::nullopt, u"T-1 x"_s, u"T-1"_s},
        {"uid last", QString(), QString(), u"docB"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        doc.setName(c.reference);
        doc.setTitle(c.title);
        EXPECT_EQ(DatevExport::invoiceId(doc), c.expected);
    }
}

TEST(DatevExport, TheGrossIsSplitOverTheTaxLines)
{
    test::ExportLibrary fixture;
    DocumentSchema &doc = *fixture.documents.at(0);
    using Line = std::pair<Decimal, std::optional<Decimal>>;
    const struct {
        const char *name;
        const char *gross;
        QString details;
        QList<Line> expected;
    } cases[] = {
        {"one rate takes all", "119", uR"({"19":19})"_s, {{test::dec("119"), test::dec("19")}}},
        {"the rest without rate", "126", uR"({"19":19})"_s, {{test::dec("119"), test::dec("19")}, {test::dec("7"), std::nullopt}}},
        {"within 0.05 takes the rest", "119.04", uR"({"19":19})"_s, {{test::dec("119.04"), test::dec("19")}}},
        {"two rates", "226", uR"({"19":19,"7":7})"_s, {{test::dec("119"), test::dec("19")}, {test::dec("107"), test::dec("7")}}},
        {"zero rate only", "50", uR"({"0":3})"_s, {{test::dec("50"), std::nullopt}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        doc.setGross(test::dec(c.gross));
        doc.setTaxDetailsJson(c.details);
        EXPECT_EQ(DatevExport::ledgerLines(doc), c.expected);
    }
    EXPECT_EQ(DatevExport::twoDecimals(test::dec("1234.5")), u"1234.50"_s);
    EXPECT_EQ(DatevExport::twoDecimals(test::dec("19")), u"19.00"_s);
    EXPECT_EQ(DatevExport::twoDecimals(test::dec("-0.005")), u"-0.01"_s);
}

TEST(DatevExport, DocumentsWithoutFileAreLeftOutOfAValidArchive)
{
    if (QStandardPaths::findExecutable(u"unzip"_s).isEmpty())
        GTEST_SKIP() << "unzip is missing";
    test::ExportLibrary fixture; // no document has a file
    test::LogRecorder recorder;
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Q1 Export DATEV.zip"_s);
    DatevExport writer;
    writer.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(9, 30, 5)); };
    ASSERT_TRUE(writer.exportDATEV(fixture.documents, path).ok());
    EXPECT_TRUE(recorder.contains(u"Skip export of docA"_s));
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, path, u"document.xml"_s});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(xml.contains(uR"(<archive xmlns="http://xml.datev.de/bedi/tps/document/v05.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://xml.datev.de/bedi/tps/document/v05.0 Document_v050.xsd" version="5.0" generatingSystem="Kelvara">)"_s))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<date>2024-07-01T09:30:05</date>"_s)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<content/>"_s)) << xml.toStdString();
}

} // namespace
} // namespace kelvara
