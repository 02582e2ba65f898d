#include "core/importer/LibraryImportRecognition.h"

#include "ImportOperationFixture.h"
#include "ScannedInvoices.h"
#include "core/model/ContactSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/PdfWriter.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/storage/AssetStore.h"

#include <QPainter>
#include <QPdfWriter>

#include "support/LogRecorder.h"
#include <iostream>
#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

// A one-page PDF with the lines as real text.
QByteArray textPdf(const QStringList &lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(40, 70 + 26 * i), lines[i]);
    painter.end();
    return bytes;
}

class ImportRecognitionTest : public ImportOperationFixture
{
protected:
    ImportRecognitionTest()
    {
        services->recognition = std::make_shared<LibraryImportRecognition>(
            LibraryImportRecognition::Options(QStringLiteral("Kelvara/test")));
        Context &moc = *library().moc();
        SettingsSchema *settings = library().settingsShare();
        moc.performAndWait([&] {
            settings->setSTaxRatesJson(QByteArray(R"({"reduced":{"rate":7},"standard":{"rate":19}})"));
            settings->setSFeatureCurrency(true);
            settings->setSFeatureIdentifier(true);
        });
        EXPECT_TRUE(mxSaveAndHandleError(moc));
    }

    QString addContact(const QString &title, const std::optional<QString> &iban, const std::optional<QString> &vatId)
    {
        Context &moc = *library().moc();
        QString uid;
        moc.performAndWait([&] {
            ContactSchema *contact = ContactSchema::mxCreateRecord(&moc, std::nullopt, title);
            contact->setIban(iban);
            contact->setVatId(vatId);
            uid = contact->uid().value_or(QString());
        });
        EXPECT_TRUE(mxSaveAndHandleError(moc));
        return uid;
    }

    DocumentSchema *imported(const QString &name, const QByteArray &bytes)
    {
        const auto op = operation(put(name, bytes), session());
        run(op);
        lastOperation = op;
        if (op->outcome() != MVImportOperation::Outcome::succeeded) {
            ADD_FAILURE() << name.toStdString() << ": " << op->errorMessage().value_or(QString()).toStdString();
            return nullptr;
        }
        return DocumentSchema::mxGetRecord(library().moc().get(), op->importedDocumentUID().value_or(QString()));
    }

    QString storedText(DocumentSchema &doc)
    {
        const std::optional<QByteArray> bytes = library().assetStore().mxAssetDataForUrl(doc.asset().value_or(QString()));
        const std::shared_ptr<SmartPDFDocument> pdf = bytes ? SmartPDFDocument::fromData(*bytes) : nullptr;
        return pdf ? pdf->string().value_or(QString()) : QString();
    }

    std::shared_ptr<MVImportOperation> lastOperation;
    // What the import logged, shown when a test fails: recognition fails
    // quietly by design, so the log says which step found nothing.
    LogRecorder recorder;
    ~ImportRecognitionTest() override
    {
        if (!HasFailure())
            return;
        for (const QString &message : recorder.messages())
            std::cerr << message.toStdString() << '\n';
    }
};

TEST_F(ImportRecognitionTest, AScannedInvoiceComesOutSearchableWithItsValuesAndContact)
{
    const QString contact = addContact(QStringLiteral("Muster Elektro"), QStringLiteral("DE89370400440532013000"),
                                       std::nullopt);
    const QStringList lines{
        QStringLiteral("Muster Elektro GmbH"),        QStringLiteral("Rechnung Nr. RE-2024-0042"),
        QStringLiteral("Rechnungsdatum: 03.04.2024"), QStringLiteral("Lieferdatum: 28.03.2024"),
        QStringLiteral("Nettobetrag 100,00 EUR"),     QStringLiteral("MwSt 19% 19,00 EUR"),
        QStringLiteral("Gesamtbetrag 119,00 EUR"),    QStringLiteral("IBAN DE89 3704 0044 0532 0130 00"),
    };
    DocumentSchema *doc = imported(QStringLiteral("scan.jpg"), scannedPage(lines, {200, 1.5, 12, 80}));
    ASSERT_NE(doc, nullptr);
    Context &moc = *library().moc();
    moc.performAndWait([&] {
        EXPECT_TRUE(doc->ocr());
        EXPECT_EQ(doc->gross(), Decimal(119));
        EXPECT_EQ(doc->tax(), Decimal(19));
        EXPECT_EQ(doc->date(), 20240403);
        EXPECT_EQ(doc->iban(), QStringLiteral("DE89370400440532013000"));
        EXPECT_EQ(doc->currencyCode(), QStringLiteral("EUR"));
        EXPECT_EQ(doc->title(), QStringLiteral("RE-2024-0042"));
        EXPECT_EQ(doc->contact(), contact);
        EXPECT_TRUE(doc->content().value_or(QString()).contains(QStringLiteral("Gesamtbetrag")));
    });
    // The stored PDF carries the recognised words as text.
    EXPECT_TRUE(storedText(*doc).contains(QStringLiteral("Gesamtbetrag")));
}

TEST_F(ImportRecognitionTest, APdfWithEightLettersOrFewerIsRecognisedAgain)
{
    const struct {
        const char *text;
        bool recognised;
    } cases[] = {{"ABCDEFGH 12,50", true}, {"ABCDEFGHI 12,50", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DocumentSchema *doc = imported(QStringLiteral("%1.pdf").arg(QLatin1String(c.text).left(9)),
                                       textPdf({QLatin1String(c.text)}));
        ASSERT_NE(doc, nullptr);
        library().moc()->performAndWait([&] { EXPECT_EQ(doc->ocr(), c.recognised); });
    }
}

TEST_F(ImportRecognitionTest, AnIBANSharedByTwoContactsNamesNeitherAndTheVatIdDecides)
{
    addContact(QStringLiteral("First"), QStringLiteral("DE89370400440532013000"), std::nullopt);
    addContact(QStringLiteral("Second"), QStringLiteral("DE89370400440532013000"), std::nullopt);
    const QString byVatId = addContact(QStringLiteral("Third"), std::nullopt, QStringLiteral("DE123456789"));
    DocumentSchema *doc = imported(QStringLiteral("invoice.pdf"),
                                   textPdf({QStringLiteral("Rechnung Nr. 17"), QStringLiteral("USt-IdNr. DE 123 456 789"),
                                            QStringLiteral("Gesamtbetrag 59,50 EUR"),
                                            QStringLiteral("iban de89 3704 0044 0532 0130 00")}));
    ASSERT_NE(doc, nullptr);
    library().moc()->performAndWait([&] {
        EXPECT_EQ(doc->contact(), byVatId);
        EXPECT_EQ(doc->gross(), Decimal::fromString(u"59.5"));
        EXPECT_FALSE(doc->ocr());
    });
}

TEST_F(ImportRecognitionTest, AnXmlFileNoScriptRendersFailsInsteadOfBeingStored)
{
    const auto op = operation(put(QStringLiteral("invoice.xml"), QByteArray("<?xml version=\"1.0\"?><Invoice/>")),
                              session());
    run(op);
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
    EXPECT_TRUE(op->errorMessage().has_value());
}

} // namespace
} // namespace kelvara::test
