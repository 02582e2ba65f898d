#include "core/exporter/DatevExport.h"
#include "core/foundation/environment/BundleInfo.h"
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
        {"tax amounts taken to cents first, halves to even", "1234.5", uR"({"7":0.135,"0":0.125})"_s,
         {{test::dec("2.14"), test::dec("7")}, {test::dec("1232.36"), std::nullopt}}},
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

// One entry of a ZIP archive, as unzip reads it.
QByteArray archiveEntry(const QString &archive, const QString &entry)
{
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, archive, entry});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return unzip.readAllStandardOutput();
}

TEST(DatevExport, ThePackageHoldsTheIndexAndPerDocumentTheFileAndItsLedger)
{
    if (QStandardPaths::findExecutable(u"unzip"_s).isEmpty())
        GTEST_SKIP() << "unzip is missing";
    test::ExportLibrary fixture;
    DocumentSchema &train = *fixture.documents.at(0);  // expense 119.00 at 19 %
    DocumentSchema &invoice = *fixture.documents.at(1); // credit 1234.50, 7 % and 0 % lines
    // A contact title longer than 50 UTF-16 units, one character of them outside the BMP.
    fixture.lib.contact(u"conLong"_s, u"🚆 Müller & Söhne Gebäudereinigung und Hausmeisterservice GmbH"_s);
    train.setContact(u"conLong"_s);
    train.setIban(u"DE02120300000000202051"_s);
    invoice.setCurrencyCode(std::nullopt); // the library's currency
    fixture.lib.moc->workspace()->setDefaultCurrency(u"CHF"_s);
    const QByteArray trainPdf("%PDF-1.4\n% train\n%%EOF\n");
    const QByteArray invoicePdf("%PDF-1.4\n% invoice\n%%EOF\n");
    fixture.attachFile(train, trainPdf);
    fixture.attachFile(invoice, invoicePdf);
    fixture.attachFile(*fixture.documents.at(3), "%PDF-1.4\n% contract\n%%EOF\n"); // a file, but no money
    test::LogRecorder recorder;
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Q1 Export DATEV.zip"_s);
    DatevExport writer;
    const QStringList ids{u"WORKFOLDER0000000000000000"_s, u"TRAIN000000000xxxxxxxxxxxx"_s, u"INVOICE0000000xxxxxxxxxxxx"_s};
    int next = 0;
    writer.makeId = [&] { return ids.value(next++); };
    writer.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(9, 30, 5)); };
    ASSERT_TRUE(writer.exportDATEV(fixture.documents, path).ok());
    EXPECT_TRUE(recorder.contains(u"Skip export of docC"_s)); // no file
    EXPECT_TRUE(recorder.contains(u"Skip export of docD"_s)); // no gross amount

    QProcess list;
    list.start(u"unzip"_s, {u"-Z1"_s, path});
    ASSERT_TRUE(list.waitForFinished(30000));
    QStringList entries = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u"INVOICE0000000.pdf"_s, u"INVOICE0000000.xml"_s, u"TRAIN000000000.pdf"_s,
                                    u"TRAIN000000000.xml"_s, u"document.xml"_s}));
    EXPECT_EQ(archiveEntry(path, u"TRAIN000000000.pdf"_s), trainPdf);
    EXPECT_EQ(archiveEntry(path, u"INVOICE0000000.pdf"_s), invoicePdf);

    EXPECT_EQ(QString::fromUtf8(archiveEntry(path, u"document.xml"_s)), uR"xml(<?xml version="1.0" encoding="UTF-8"?>
<archive xmlns="http://xml.datev.de/bedi/tps/document/v05.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://xml.datev.de/bedi/tps/document/v05.0 Document_v050.xsd" version="5.0" generatingSystem="Kelvara">
    <header>
        <date>2024-07-01T09:30:05</date>
    </header>
    <content>
        <document>
            <extension xsi:type="accountsPayableLedger" datafile="TRAIN000000000.xml">
                <property value="2024-05" key="1"/>
                <property value="Eingangsrechnungen" key="3"/>
            </extension>
            <extension xsi:type="File" name="TRAIN000000000.pdf"/>
        </document>
        <document>
            <extension xsi:type="accountsReceivableLedger" datafile="INVOICE0000000.xml">
                <property value="2024-12" key="1"/>
                <property value="Ausgangsrechnungen" key="3"/>
            </extension>
            <extension xsi:type="File" name="INVOICE0000000.pdf"/>
        </document>
    </content>
</archive>
)xml"_s);

    const QString ledgerRoot = uR"xml(<?xml version="1.0" encoding="UTF-8"?>
<LedgerImport xmlns="http://xml.datev.de/bedi/tps/ledger/v050" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://xml.datev.de/bedi/tps/ledger/v050 Belegverwaltung_online_ledger_import_v050.xsd" version="5.0" generator_info="%1 %2 (%3)" generating_system="Kelvara">
)xml"_s.arg(mxBundleName(), mxBundleShortVersion(), mxBundleVersion());
    // 119.00 at 19 % is one line; the name is cut after 50 UTF-16 units.
    EXPECT_EQ(QString::fromUtf8(archiveEntry(path, u"TRAIN000000000.xml"_s)), ledgerRoot + uR"xml(    <consolidate consolidatedAmount="119.00" consolidatedDate="2024-05-01" consolidatedCurrencyCode="EUR" consolidatedInvoiceId="R-1">
        <accountsPayableLedger>
            <date>2024-05-01</date>
            <amount>119.00</amount>
            <tax>19.00</tax>
            <currencyCode>EUR</currencyCode>
            <invoiceId>R-1</invoiceId>
            <iban>DE02120300000000202051</iban>
            <supplierName>🚆 Müller &amp; Söhne Gebäudereinigung und Hausmeister</supplierName>
        </accountsPayableLedger>
    </consolidate>
</LedgerImport>
)xml"_s);
    // 0.135 tax at 7 % counts as 0.14, so 2.14 gross; the 0 % line is
    // skipped; the rest has no rate. Without currency the library's.
    EXPECT_EQ(QString::fromUtf8(archiveEntry(path, u"INVOICE0000000.xml"_s)), ledgerRoot + uR"xml(    <consolidate consolidatedAmount="1234.50" consolidatedDate="2024-12-31" consolidatedCurrencyCode="CHF" consolidatedInvoiceId="Invoice">
        <accountsReceivableLedger>
            <date>2024-12-31</date>
            <amount>2.14</amount>
            <tax>7.00</tax>
            <currencyCode>CHF</currencyCode>
            <invoiceId>Invoice</invoiceId>
        </accountsReceivableLedger>
        <accountsReceivableLedger>
            <date>2024-12-31</date>
            <amount>1232.36</amount>
            <currencyCode>CHF</currencyCode>
            <invoiceId>Invoice</invoiceId>
        </accountsReceivableLedger>
    </consolidate>
</LedgerImport>
)xml"_s);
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
