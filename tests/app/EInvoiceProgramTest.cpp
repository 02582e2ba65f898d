// The built program imports e-invoices handed to it on the command line: a
// PDF that carries its invoice data and an XML invoice, which it stores as a
// readable PDF with the XML beside it.
#include "ProgramHome.h"
#include "support/EInvoices.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/Files.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TagSchema.h"
#include "core/storage/AssetInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;

// The test seeds a library with the seller's contact, starts the program on it and hands over two
// invoices through a second invocation. It then reads the library back through a device of its own
// and compares each stored document with the spec its invoice was made from. The order matters:
// the contact must exist before the import, and the library is read once the log reports both
// imports finished.
TEST(EInvoiceProgram, ImportedInvoicesGetTheirValuesTagAndContact)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::Package package;
    {
        // The inner scope ends this device before the program starts on the same package. The
        // contact gets a fixed id, so the documents' contact can be compared with it later.
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            ContactSchema::mxCreateRecord(device.moc.get(), QStringLiteral("conSeller"), QStringLiteral("Muster Technik"))
                ->setVatId(QString::fromLatin1(test::kSellerVat));
        });
    }
    ProgramHome home;
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();

    const test::InvoiceSpec facturX{"Factur-X PDF", test::Syntax::cii, "urn:cen.eu:en16931:2017", "FX-2024-1",
                                    "2024-05-02", "2024-06-01", "EUR",
                                    {{"Planung", 4, 95.50, 19, "S"}, {"Fachbuch", 2, 39.90, 7, "S"}}};
    const test::InvoiceSpec xrechnung{"XRechnung XML", test::Syntax::ublInvoice,
                                      "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XR-2024-2",
                                      "2024-05-03", "2024-06-02", "EUR", {{"Hosting", 12, 9.99, 19, "S"}}};
    const QString pdf = home.path(QStringLiteral("facturx.pdf"));
    const QString xml = home.path(QStringLiteral("xrechnung.xml"));
    ASSERT_TRUE(test::writeFile(pdf, test::pdfWithAttachment(test::invoiceXml(facturX), "factur-x.xml", true)));
    ASSERT_TRUE(test::writeFile(xml, test::invoiceXml(xrechnung)));
    EXPECT_EQ(home.run({pdf, xml}).exitCode, 0);
    // The wait needs one finished line for each file, as the exit code above is only that of the
    // invocation handing them over.
    ASSERT_TRUE(test::waitUntil([&] {
        return home.logText().count(QStringLiteral("#import Import operation finished")) == 2;
    })) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();

    // Plain copies of a document's values, so that the checks below can run outside performAndWait
    // without touching the records.
    struct Seen
    {
        QString title, contact, currency, tags;
        double gross = 0, tax = 0;
        qint64 date = 0;
        std::optional<AssetInfo> asset, original;
    };
    // Keyed by the document's date. The two specs need different issue dates, as a second document
    // of the same day would replace the first and the size would stay at 1.
    QMap<QString, Seen> imported;
    QString eInvoiceTag;
    test::Device device(package.url(), package.storage);
    // Each try runs another sync round and fills the map afresh, so nothing is left over from an
    // earlier, incomplete state.
    EXPECT_TRUE(test::waitUntil([&] {
        device.round();
        imported.clear();
        device.moc->performAndWait([&] {
            for (TagSchema *tag : mxFetchRecords<TagSchema>(*device.moc)) {
                // The tag's uid is not known beforehand, so it is looked up by title; the
                // documents' tags are keyed by that uid.
                if (tag->title() == QStringLiteral("e-invoice"))
                    eInvoiceTag = tag->uid().value_or(QString());
            }
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc)) {
                // The values follow the order of Seen's members. An unset one becomes empty or 0,
                // so it fails a comparison below instead of being dereferenced.
                imported.insert(QString::number(document->date().value_or(0)),
                                {document->title().value_or(QString()), document->contact().value_or(QString()),
                                 document->currencyCode().value_or(QString()), document->tagsJson().value_or(QString()),
                                 document->gross() ? document->gross()->toDouble() : 0,
                                 document->tax() ? document->tax()->toDouble() : 0, document->date().value_or(0),
                                 assetInfoFromAssetUrl(document->asset()), assetInfoFromAssetUrl(document->assetOriginal())});
            }
        });
        return imported.size() == 2 && !eInvoiceTag.isEmpty();
    })) << home.logText().toStdString();
    ASSERT_EQ(imported.size(), 2);

    // A null originalType means that nothing is checked about the original.
    const struct {
        const test::InvoiceSpec &spec;
        const char *originalType;
    } cases[] = {
        {facturX, nullptr},
        {xrechnung, "application/xml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec.caseName);
        const QString day = test::compactDate(c.spec.issueDate);
        ASSERT_TRUE(imported.contains(day)) << imported.keys().join(u',').toStdString();
        const Seen &seen = imported.value(day);
        double net = 0, tax = 0;
        // The Factur-X lines give 4 × 95.50 = 382.00 at 19% and 2 × 39.90 = 79.80 at 7%: net
        // 461.80, tax 78.17, gross 539.97.
        for (const test::Breakdown &row : test::breakdown(c.spec)) {
            net += row.basis;
            tax += row.tax;
        }
        EXPECT_DOUBLE_EQ(seen.gross, test::cents(net + tax));
        EXPECT_DOUBLE_EQ(seen.tax, test::cents(tax));
        EXPECT_EQ(seen.currency, QStringLiteral("EUR"));
        EXPECT_EQ(seen.contact, QStringLiteral("conSeller"));
        // The invoice's number, though the library does not recognise
        // identifiers in texts.
        EXPECT_EQ(seen.title, QLatin1String(c.spec.number));
        // A missing uid yields an undefined value, which toBool turns into false, so an untagged
        // document fails here.
        EXPECT_TRUE(QJsonDocument::fromJson(seen.tags.toUtf8()).object().value(eInvoiceTag).toBool()) << seen.tags.toStdString();
        ASSERT_TRUE(seen.asset);
        EXPECT_EQ(seen.asset->type, QStringLiteral("application/pdf"));
        if (c.originalType) {
            ASSERT_TRUE(seen.original);
            EXPECT_EQ(seen.original->type, QLatin1String(c.originalType));
        }
    }
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
