/*
 * Runs whole imports on a real library and checks what recognition leaves in the document: text
 * layer, amounts, date, currency, title, contact, category and tags. A test builds its source
 * bytes (a drawn scan, a text PDF, an e-invoice or an office sheet), and imported() writes them to
 * a file, runs an operation and returns the stored record. Records are then read inside
 * performAndWait on the library's context, and stored files through the asset store. Some tests go
 * on to recognise a document again or swap the recognition service. The last test needs no library
 * and calls the recognition directly.
 */
#include "core/importer/LibraryImportRecognition.h"

#include "ImportOperationFixture.h"
#include "OfficeInvoices.h"
#include "ScannedInvoices.h"
#include "core/analysis/PaymentCodeScanner.h"
#include "core/analysis/SmartOCR.h"
#include "core/importer/MVImport.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"
#include "core/payments/PaymentQRCodeImage.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/PdfWriter.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/AssetStore.h"
#include "core/storage/DocumentAssetFiles.h"

#include <QPainter>
#include <QPdfWriter>

#include "support/Decimals.h"
#include "support/EInvoices.h"
#include "support/Gate.h"
#include "support/LogRecorder.h"
#include "support/Receipts.h"
#include "core/model/TaxDetails.h"
#include <iostream>
#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

// A PDF of A5 pages with the lines as real text.
QByteArray textPdf(const QList<QStringList> &pages)
{
    // The writer sends its output to the buffer, which fills `bytes`, so the PDF is made in memory
    // without a temporary file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one PDF point. The font size and the coordinates
    // below can therefore be read as points on an A5 page of about 420 by 595.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        // The writer starts with its first page open. Calling newPage() for page 0 as well would
        // put an empty page in front and shift the page indexes that tests compare.
        if (page > 0)
            writer.newPage();
        // Baselines lie 26 points apart, starting at 70: the third line (i = 2) is drawn at 70 +
        // 52 = 122. That is far more than the 11 point font needs, so lines stay apart when the
        // text is extracted.
        for (int i = 0; i < pages[page].size(); ++i)
            painter.drawText(QPointF(40, 70 + 26 * i), pages[page][i]);
    }
    // Ending the painter writes the rest of the PDF. The bytes must not be returned before this,
    // or the file would lack its closing part.
    painter.end();
    return bytes;
}

// A one-page PDF with the lines as real text.
QByteArray textPdf(const QStringList &lines)
{
    // The list is wrapped by its full type so that the call picks the overload for pages. Each
    // string then becomes a line of one page rather than a page of its own.
    return textPdf(QList<QStringList>{lines});
}

// An A5 PDF page showing a scanned page (JPEG bytes) with `text` drawn over
// it as real text at its foot, as a scanner's software stamps a page number.
QByteArray scanWithText(const QByteArray &scan, const QString &text)
{
    const QImage image = QImage::fromData(scan);
    // Bytes that don't decode as an image give an empty result instead of a PDF with a blank page,
    // so that a caller can tell a failed scan from a failed recognition.
    if (image.isNull())
        return {};
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    // The picture is stretched over the whole A5 page, whatever its pixel size, so its own
    // proportions are not kept. It goes down before the text, which has to lie on top.
    painter.drawImage(QRectF(0, 0, 420, 595), image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.setFont(font);
    // The baseline at 580 of 595 points puts the text at the very foot, away from the scanned
    // lines, so that the picture's words remain readable to recognition.
    painter.drawText(QPointF(190, 580), text);
    painter.end();
    return pdf;
}

// Tells how well two boxes agree: 1 for equal boxes, 0 for boxes that don't touch. Two 10 by 10
// boxes shifted by 2 along one side share 80 of 120 units, which gives 0.67. Two boxes without any
// area would mean dividing by zero, so they give 0 as well.
double intersectionOverUnion(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    const double both = common.width() * common.height();
    const double either = a.width() * a.height() + b.width() * b.height() - both;
    return either > 0 ? both / either : 0;
}

// Adds recognition to the import fixture, along with the settings it depends on and helpers to
// create contacts, import bytes and read the stored text. Its members are destroyed before the
// base closes the library, so the helpers may rely on the library for as long as a test runs.
class ImportRecognitionTest : public ImportOperationFixture
{
protected:
    ImportRecognitionTest()
    {
        // The fixture's operations receive this same `services` object, so setting the recognition
        // once here reaches each operation a test makes later. Tests that need other options put a
        // new recognition in the same place before they import.
        services->recognition = std::make_shared<LibraryImportRecognition>(
            LibraryImportRecognition::Options(QStringLiteral("Kelvara/test")));
        Context &moc = *library().moc();
        SettingsSchema *settings = library().settingsShare();
        moc.performAndWait([&] {
            // Recognition gets the two rates most of the German samples use, with currencies and
            // identifiers switched on. Tests that need other rates, or identifiers switched off,
            // overwrite these settings and save again.
            settings->setSTaxRatesJson(QByteArray(R"({"reduced":{"rate":7},"standard":{"rate":19}})"));
            settings->setSFeatureCurrency(true);
            settings->setSFeatureIdentifier(true);
        });
        // The change is saved before the test body starts, so that imports working outside this
        // context find the settings too.
        EXPECT_TRUE(mxSaveAndHandleError(moc));
    }

    // Creates a contact that recognition can find by its IBAN, its VAT id or its title, and
    // returns its uid for comparison with a document's contact. Passing nullopt for an identifier
    // rules out a match by it, which lets a test choose the one way that remains.
    QString addContact(const QString &title, const std::optional<QString> &iban, const std::optional<QString> &vatId,
                       const std::optional<QString> &category = std::nullopt)
    {
        Context &moc = *library().moc();
        QString uid;
        moc.performAndWait([&] {
            ContactSchema *contact = ContactSchema::mxCreateRecord(&moc, std::nullopt, title);
            contact->setIban(iban);
            contact->setVatId(vatId);
            contact->setCategory(category);
            // The uid is copied while still inside the context's block. The caller gets a plain
            // string and needs no access to the record later.
            uid = contact->uid().value_or(QString());
        });
        EXPECT_TRUE(mxSaveAndHandleError(moc));
        return uid;
    }

    // Returns the uid, because contacts and documents refer to a category by uid and not by its
    // title.
    QString addCategory(const QString &title)
    {
        Context &moc = *library().moc();
        QString uid;
        moc.performAndWait([&] { uid = CategorySchema::mxCreateRecord(&moc, std::nullopt, title)->uid().value_or(QString()); });
        EXPECT_TRUE(mxSaveAndHandleError(moc));
        return uid;
    }

    // Writes the bytes as a source file, imports it in a session of its own and waits until the
    // operation has finished. An import that doesn't succeed is recorded as a failure together
    // with the operation's message, and gives nullptr, so each caller checks the pointer before
    // using it. ASSERT macros can't be used here, since they return void and this method returns a
    // record.
    DocumentSchema *imported(const QString &name, const QByteArray &bytes)
    {
        const auto op = operation(put(name, bytes), session());
        run(op);
        // Kept before the outcome is looked at, so that the operation can be inspected after a
        // failed import as well.
        lastOperation = op;
        if (op->outcome() != MVImportOperation::Outcome::succeeded) {
            ADD_FAILURE() << name.toStdString() << ": " << op->errorMessage().value_or(QString()).toStdString();
            return nullptr;
        }
        return DocumentSchema::mxGetRecord(library().moc().get(), op->importedDocumentUID().value_or(QString()));
    }

    // Reads the text back from the stored file rather than from the document's content field,
    // which shows that the words really are in the PDF. A missing asset or an unreadable PDF gives
    // an empty string, so a check for a word fails cleanly instead of crashing.
    QString storedText(DocumentSchema &doc)
    {
        const std::optional<QByteArray> bytes = library().assetStore().mxAssetDataForUrl(doc.asset().value_or(QString()));
        const std::shared_ptr<SmartPDFDocument> pdf = bytes ? SmartPDFDocument::fromData(*bytes) : nullptr;
        return pdf ? pdf->string().value_or(QString()) : QString();
    }

    // The operation of the latest imported() call. It is held here because the helper returns the
    // record alone, while a test may still need the uid the operation reported.
    std::shared_ptr<MVImportOperation> lastOperation;
    // What the import logged, shown when a test fails: recognition fails
    // quietly by design, so the log says which step found nothing.
    LogRecorder recorder;
    // The body runs while the recorder is still alive and before the base fixture's destructor. A
    // passing test prints nothing, so the log of a failing one isn't buried.
    ~ImportRecognitionTest() override
    {
        if (!HasFailure())
            return;
        for (const QString &message : recorder.messages())
            std::cerr << message.toStdString() << '\n';
    }
};

// The page prints the IBAN in groups of four and the contact stores it without blanks, so a match
// proves that both are brought to one form. Two dates are printed, and the invoice date has to win
// over the delivery date. The title comes from the invoice number, without its label.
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
        // Days are stored as a number of the form year, month, day: 3 April 2024 is 20240403.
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

// Measures accuracy field by field over a set of drawn scans instead of demanding that each scan
// be perfect. A wrong value is therefore counted and printed, not failed on the spot, and the
// shares are judged at the end.
TEST_F(ImportRecognitionTest, ScansOfInvoicesAndReceiptsAreReadNineTimesInTen)
{
    // Replaces the fixture's two rates, since the scans below also carry 20 % (British) and 8.1 %
    // (Swiss) tax. The keys are arbitrary names; the amounts expected later are filed under the
    // rate itself.
    library().moc()->performAndWait([&] {
        library().settingsShare()->setSTaxRatesJson(
            QByteArray(R"({"a":{"rate":7},"b":{"rate":19},"c":{"rate":20},"d":{"rate":8.1}})"));
    });
    ASSERT_TRUE(mxSaveAndHandleError(*library().moc()));
    // Seven of these contacts are known by their IBAN and the office supplier by its VAT id alone,
    // so both ways of finding a contact are measured. Each one has a category that its documents
    // are expected to take over.
    const QString material = addCategory(QStringLiteral("Material"));
    const QString booksCategory = addCategory(QStringLiteral("Books"));
    const QString officeCategory = addCategory(QStringLiteral("Office"));
    const QString energy = addCategory(QStringLiteral("Energy"));
    const QString elektro = addContact(QStringLiteral("Muster Elektro"), QStringLiteral("DE89370400440532013000"), std::nullopt, material);
    const QString books = addContact(QStringLiteral("Bookshop"), QStringLiteral("GB29NWBK60161331926819"), std::nullopt, booksCategory);
    const QString office = addContact(QStringLiteral("Bürobedarf"), std::nullopt, QStringLiteral("DE136695976"), officeCategory);
    const QString stadtwerke = addContact(QStringLiteral("Stadtwerke Nord"), QStringLiteral("DE02120300000000202051"), std::nullopt, energy);
    const QString verlag = addContact(QStringLiteral("Verlag Sonne"), QStringLiteral("DE02500105170137075030"), std::nullopt, booksCategory);
    const QString green = addContact(QStringLiteral("Green Energy"), QStringLiteral("IE29AIBK93115212345678"), std::nullopt, energy);
    const QString druckerei = addContact(QStringLiteral("Druckerei Blau"), QStringLiteral("NL91ABNA0417164300"), std::nullopt, officeCategory);
    const QString alpine = addContact(QStringLiteral("Alpine Tools"), QStringLiteral("AT611904300234573201"), std::nullopt, material);
    // Leads from a contact's uid to the category expected on its documents. The table below can
    // then name the contact alone, and the expected category follows from it.
    const QMap<QString, QString> categoryOf{{elektro, material}, {books, booksCategory}, {office, officeCategory},
                                           {stadtwerke, energy}, {verlag, booksCategory}, {green, energy},
                                           {druckerei, officeCategory}, {alpine, material}};

    // An EPC credit transfer for the payee.
    struct Epc
    {
        // The payee is read as UTF-8 because it may hold umlauts; the IBAN and the amount are
        // plain ASCII. The amount is text, so that it goes into the code exactly as written, for
        // example "53.50".
        const char *payee;
        const char *iban;
        const char *amount; // euros
    };
    using Details = QMap<QString, Decimal>;
    // Each row holds what is drawn and, next to it, what has to come out. Leaving the IBAN or the
    // contact at nullopt is an expectation too: a value found where none was printed counts as a
    // miss.
    const struct {
        const char *name;
        QStringList lines;
        ScanStyle style;
        bool asPdf;
        std::optional<qint64> day;
        // Amounts are kept as text and turned into a Decimal when compared, which avoids the
        // rounding of a double. "291.5" thus equals a printed 291,50.
        const char *gross;
        // Tax amounts by rate. The German receipt with two rates expects 1.9 under "19" and 0.35
        // under "7", so a correct sum booked under the wrong rate doesn't count as right.
        Details taxes;
        const char *currency;
        std::optional<QString> iban;
        std::optional<QString> contact;
        // Where this is set, a payment code is drawn on the page. In two rows it adds what the
        // lines leave out: one invoice prints no IBAN, and the payment slip prints nothing but a
        // date.
        std::optional<Epc> code;
    } scans[] = {
        {"German invoice",
         {u"Muster Elektro GmbH"_qs, u"Rechnung Nr. RE-2024-0042"_qs, u"Rechnungsdatum: 03.04.2024"_qs,
          u"Lieferdatum: 28.03.2024"_qs, u"Nettobetrag 100,00 EUR"_qs, u"MwSt 19% 19,00 EUR"_qs,
          u"Gesamtbetrag 119,00 EUR"_qs, u"IBAN DE89 3704 0044 0532 0130 00"_qs},
         {200, 1.5, 12, 80}, false, 20240403, "119", Details{{u"19"_qs, dec("19")}}, "EUR",
         u"DE89370400440532013000"_qs, elektro, std::nullopt},
        {"German receipt with two rates",
         {u"Bäckerei Korn"_qs, u"Datum: 12.02.2024 14:31"_qs, u"Brot 5,35"_qs, u"Kaffee 11,90"_qs,
          u"SUMME EUR 17,25"_qs, u"Gegeben Bar 20,00"_qs, u"A 19% MwSt 10,00 1,90"_qs,
          u"B 7% MwSt 5,00 0,35"_qs},
         {300, -2, 10, 75}, true, 20240212, "17.25", Details{{u"19"_qs, dec("1.9")}, {u"7"_qs, dec("0.35")}}, "EUR",
         std::nullopt, std::nullopt, std::nullopt},
        {"English invoice in pounds",
         {u"The Bookshop Ltd"_qs, u"Invoice No. INV-1007"_qs, u"Invoice date: 3 March 2024"_qs,
          u"Due date: 2 April 2024"_qs, u"Subtotal £1,200.00"_qs, u"VAT 20% £240.00"_qs,
          u"Total due £1,440.00"_qs, u"IBAN GB29 NWBK 6016 1331 9268 19"_qs},
         {250, 2, 12, 80}, false, 20240303, "1440", Details{{u"20"_qs, dec("240")}}, "GBP",
         u"GB29NWBK60161331926819"_qs, books, std::nullopt},
        {"German invoice with two rates and a VAT id",
         {u"Bürobedarf Schmidt KG"_qs, u"USt-IdNr. DE136695976"_qs, u"Rechnung 2024-311"_qs,
          u"Rechnungsdatum 15.01.2024"_qs, u"Netto 19% 200,00 MwSt 38,00"_qs, u"Netto 7% 50,00 MwSt 3,50"_qs,
          u"Rechnungsbetrag 291,50 EUR"_qs},
         {200, -1, 8, 85}, true, 20240115, "291.5", Details{{u"19"_qs, dec("38")}, {u"7"_qs, dec("3.5")}}, "EUR",
         std::nullopt, office, std::nullopt},
        {"Swiss invoice",
         {u"Velo AG"_qs, u"Rechnung 77"_qs, u"Datum 5. März 2024"_qs, u"MWST 8.1% 92.60"_qs,
          u"Total CHF 1'235.75"_qs, u"IBAN CH93 0076 2011 6238 5295 7"_qs},
         {200, 0.5, 10, 80}, false, 20240305, "1235.75", Details{{u"8.1"_qs, dec("92.6")}}, "CHF",
         u"CH9300762011623852957"_qs, std::nullopt, std::nullopt},
        {"English receipt in dollars",
         {u"Corner Deli"_qs, u"Receipt #4412"_qs, u"Date: 2024-06-21"_qs, u"Sandwich $8.50"_qs,
          u"Coffee $3.50"_qs, u"Tax 7% $0.84"_qs, u"Total $12.84"_qs},
         {300, -1.5, 12, 75}, false, 20240621, "12.84", Details{{u"7"_qs, dec("0.84")}}, "USD", std::nullopt,
         std::nullopt, std::nullopt},
        {"German invoice with a payment code",
         {u"Stadtwerke Nord GmbH"_qs, u"Rechnung Nr. SW-88121"_qs, u"Rechnungsdatum: 02.05.2024"_qs,
          u"Nettobetrag 75,00 EUR"_qs, u"MwSt 19% 14,25 EUR"_qs, u"Gesamtbetrag 89,25 EUR"_qs,
          u"IBAN DE02 1203 0000 0000 2020 51"_qs},
         {200, 1, 10, 80}, true, 20240502, "89.25", Details{{u"19"_qs, dec("14.25")}}, "EUR",
         u"DE02120300000000202051"_qs, stadtwerke, Epc{"Stadtwerke Nord GmbH", "DE02120300000000202051", "89.25"}},
        {"German invoice whose IBAN is only in its payment code",
         {u"Verlag Sonne"_qs, u"Rechnung Nr. VS-1204"_qs, u"Rechnungsdatum: 17.06.2024"_qs,
          u"Netto 7% 50,00 MwSt 3,50"_qs, u"Rechnungsbetrag 53,50 EUR"_qs, u"Zahlbar per QR-Code"_qs},
         {250, -1, 8, 85}, false, 20240617, "53.5", Details{{u"7"_qs, dec("3.5")}}, "EUR",
         u"DE02500105170137075030"_qs, verlag, Epc{"Verlag Sonne", "DE02500105170137075030", "53.50"}},
        // More than 8 characters of text: the date is read, the code gives
        // the amount and the IBAN.
        {"Payment slip with a date and a payment code",
         {u"17.07.2024"_qs},
         {200, 0.5, 8, 85}, true, 20240717, "230", Details{}, "EUR", u"IE29AIBK93115212345678"_qs, green,
         Epc{"Green Energy Ltd", "IE29AIBK93115212345678", "230.00"}},
        {"English invoice in euros with a payment code",
         {u"Green Energy Ltd"_qs, u"Invoice No. GE-5120"_qs, u"Invoice date: 1 August 2024"_qs,
          u"Net €125.00"_qs, u"VAT 20% €25.00"_qs, u"Total €150.00"_qs, u"IBAN IE29 AIBK 9311 5212 3456 78"_qs},
         {300, -0.5, 10, 80}, false, 20240801, "150", Details{{u"20"_qs, dec("25")}}, "EUR",
         u"IE29AIBK93115212345678"_qs, green, Epc{"Green Energy Ltd", "IE29AIBK93115212345678", "150.00"}},
        {"German invoice at one reduced rate",
         {u"Fachbuch Weber"_qs, u"Rechnung Nr. FW-301"_qs, u"Rechnungsdatum: 22.07.2024"_qs,
          u"Netto 7% 80,00 MwSt 5,60"_qs, u"Rechnungsbetrag 85,60 EUR"_qs},
         {200, 1.5, 10, 80}, true, 20240722, "85.6", Details{{u"7"_qs, dec("5.6")}}, "EUR", std::nullopt,
         std::nullopt, std::nullopt},
        {"English invoice in dollars",
         {u"Harbor Supplies Inc."_qs, u"Invoice No. HS-7781"_qs, u"Invoice date: July 9, 2024"_qs,
          u"Subtotal $50.00"_qs, u"Tax 7% $3.50"_qs, u"Total $53.50"_qs},
         {250, -2, 12, 75}, false, 20240709, "53.5", Details{{u"7"_qs, dec("3.5")}}, "USD", std::nullopt,
         std::nullopt, std::nullopt},
        {"German fuel receipt",
         {u"Tankstelle Nord"_qs, u"Datum 03.08.2024 09:12"_qs, u"Super E10 45,00"_qs, u"SUMME EUR 45,00"_qs,
          u"Netto 37,82 MwSt 19% 7,18"_qs},
         {300, 2, 10, 75}, false, 20240803, "45", Details{{u"19"_qs, dec("7.18")}}, "EUR", std::nullopt,
         std::nullopt, std::nullopt},
        {"English receipt in pounds",
         {u"Cafe Royal"_qs, u"Date: 14/09/2024"_qs, u"Lunch £18.00"_qs, u"VAT 20% £3.00"_qs, u"Total £18.00"_qs},
         {200, -1, 12, 80}, true, 20240914, "18", Details{{u"20"_qs, dec("3")}}, "GBP", std::nullopt, std::nullopt,
         std::nullopt},
        {"Second German invoice with two rates of a known IBAN",
         {u"Muster Elektro GmbH"_qs, u"Rechnung Nr. RE-2024-0107"_qs, u"Rechnungsdatum: 19.08.2024"_qs,
          u"Netto 19% 300,00 MwSt 57,00"_qs, u"Netto 7% 20,00 MwSt 1,40"_qs, u"Rechnungsbetrag 378,40 EUR"_qs,
          u"IBAN DE89 3704 0044 0532 0130 00"_qs},
         {250, 1, 8, 85}, true, 20240819, "378.4", Details{{u"19"_qs, dec("57")}, {u"7"_qs, dec("1.4")}}, "EUR",
         u"DE89370400440532013000"_qs, elektro, std::nullopt},
        {"Second English invoice of a known IBAN",
         {u"The Bookshop Ltd"_qs, u"Invoice No. INV-1131"_qs, u"Invoice date: 12 August 2024"_qs,
          u"Subtotal £80.00"_qs, u"VAT 20% £16.00"_qs, u"Total due £96.00"_qs, u"IBAN GB29 NWBK 6016 1331 9268 19"_qs},
         {200, 0, 10, 80}, false, 20240812, "96", Details{{u"20"_qs, dec("16")}}, "GBP",
         u"GB29NWBK60161331926819"_qs, books, std::nullopt},
        {"Second German invoice of a known VAT id",
         {u"Bürobedarf Schmidt KG"_qs, u"USt-IdNr. DE136695976"_qs, u"Rechnung 2024-502"_qs,
          u"Rechnungsdatum 30.09.2024"_qs, u"Netto 19% 45,00 MwSt 8,55"_qs, u"Rechnungsbetrag 53,55 EUR"_qs},
         {300, -1.5, 12, 80}, false, 20240930, "53.55", Details{{u"19"_qs, dec("8.55")}}, "EUR", std::nullopt,
         office, std::nullopt},
        {"Second Swiss invoice",
         {u"Velo AG"_qs, u"Rechnung 91"_qs, u"Datum 12.10.2024"_qs, u"MWST 8.1% 40.50"_qs,
          u"Total CHF 540.50"_qs, u"IBAN CH93 0076 2011 6238 5295 7"_qs},
         {250, 1, 8, 85}, true, 20241012, "540.5", Details{{u"8.1"_qs, dec("40.5")}}, "CHF",
         u"CH9300762011623852957"_qs, std::nullopt, std::nullopt},
        {"English receipt in dollars from a hardware store",
         {u"Hardware Store"_qs, u"Date: 2024-11-02"_qs, u"Hammer $20.00"_qs, u"Tax 7% $1.40"_qs,
          u"Total $21.40"_qs},
         {200, 2, 10, 80}, true, 20241102, "21.4", Details{{u"7"_qs, dec("1.4")}}, "USD", std::nullopt,
         std::nullopt, std::nullopt},
        {"German supermarket receipt with two rates",
         {u"Supermarkt Linde"_qs, u"Datum: 16.11.2024 18:05"_qs, u"Wein 23,80"_qs, u"Obst 10,70"_qs,
          u"SUMME EUR 34,50"_qs, u"A 19% MwSt 20,00 3,80"_qs, u"B 7% MwSt 10,00 0,70"_qs},
         {250, -0.5, 12, 75}, false, 20241116, "34.5", Details{{u"19"_qs, dec("3.8")}, {u"7"_qs, dec("0.7")}}, "EUR",
         std::nullopt, std::nullopt, std::nullopt},
        {"German invoice with a Dutch IBAN",
         {u"Druckerei Blau"_qs, u"Rechnung Nr. DB-4410"_qs, u"Rechnungsdatum: 25.11.2024"_qs,
          u"Nettobetrag 120,00 EUR"_qs, u"MwSt 19% 22,80 EUR"_qs, u"Gesamtbetrag 142,80 EUR"_qs,
          u"IBAN NL91 ABNA 0417 1643 00"_qs},
         {200, -2, 10, 80}, true, 20241125, "142.8", Details{{u"19"_qs, dec("22.8")}}, "EUR",
         u"NL91ABNA0417164300"_qs, druckerei, std::nullopt},
        {"English invoice in euros with an Austrian IBAN",
         {u"Alpine Tools GmbH"_qs, u"Invoice No. AT-5531"_qs, u"Invoice date: 5 December 2024"_qs,
          u"Net €400.00"_qs, u"VAT 19% €76.00"_qs, u"Total €476.00"_qs, u"IBAN AT61 1904 3002 3457 3201"_qs},
         {250, 1.5, 8, 85}, false, 20241205, "476", Details{{u"19"_qs, dec("76")}}, "EUR",
         u"AT611904300234573201"_qs, alpine, std::nullopt},
        {"German invoice above a thousand",
         {u"Möbelhaus Eiche"_qs, u"Rechnung Nr. ME-2025-3"_qs, u"Rechnungsdatum 08.01.2025"_qs,
          u"Netto 19% 1.500,00 MwSt 285,00"_qs, u"Gesamtbetrag 1.785,00 EUR"_qs},
         {300, -1, 10, 80}, true, 20250108, "1785", Details{{u"19"_qs, dec("285")}}, "EUR", std::nullopt,
         std::nullopt, std::nullopt},
        {"English taxi receipt in pounds",
         {u"City Cabs"_qs, u"Date: 21/01/2025"_qs, u"Fare £24.00"_qs, u"VAT 20% £4.00"_qs, u"Total £24.00"_qs},
         {200, 1, 12, 75}, false, 20250121, "24", Details{{u"20"_qs, dec("4")}}, "GBP", std::nullopt, std::nullopt,
         std::nullopt},
    };
    // The names stand in the same order as the outcomes computed for each scan, because the two
    // are paired by index. A new field has to be added at the same position in both.
    const QStringList fields{u"date"_qs,     u"gross"_qs,        u"taxes"_qs,   u"currency"_qs,
                             u"iban"_qs,     u"payment code"_qs, u"contact"_qs, u"category"_qs};
    QMap<QString, int> right;
    int index = 0;
    for (const auto &scan : scans) {
        SCOPED_TRACE(scan.name);
        QImage code;
        if (scan.code) {
            // The empty lines hold the places of fields left out, so that each value stays on the
            // line a reader expects: payee on the sixth, IBAN on the seventh, amount on the
            // eighth, for example EUR89.25. The single arg() call fills in all values in one pass,
            // so a percent sign in one of them is not taken for a placeholder.
            const QString payload = QStringLiteral("BCD\n002\n1\nSCT\n\n%1\n%2\nEUR%3\n\n\n%4")
                                        .arg(QString::fromUtf8(scan.code->payee), QLatin1String(scan.code->iban),
                                             QLatin1String(scan.code->amount), QString::fromUtf8(scan.name));
            // A code that can't be made gives a null image. The test stops there, because a scan
            // drawn without its code would be counted as a recognition miss.
            code = paymentQRCodeImage(payload, 4).value_or(QImage());
            ASSERT_FALSE(code.isNull());
        }
        // A null `code` stands for a page without one. Rows marked asPdf wrap the same JPEG in a
        // one-page PDF, so both kinds of source file pass through the import within one set.
        const QByteArray jpeg = scannedPage(scan.lines, scan.style, nullptr, code);
        const QByteArray bytes = scan.asPdf ? ScannedPagesPdf::build({jpeg}).value_or(QByteArray()) : jpeg;
        // The running number gives each source file its own name, so no scan overwrites the file
        // of an earlier one.
        DocumentSchema *doc = imported(QStringLiteral("scan-%1.%2").arg(++index).arg(scan.asPdf ? u"pdf"_qs : u"jpg"_qs), bytes);
        ASSERT_NE(doc, nullptr);
        std::optional<QString> asset;
        library().moc()->performAndWait([&] { asset = doc->asset(); });
        // The code is looked for in the stored file, not in the bytes that went in. This shows
        // that it is still readable after the import has rewritten the scan.
        const std::optional<QByteArray> stored = library().assetStore().mxAssetDataForUrl(asset.value_or(QString()));
        const std::optional<ProjectionPaymentCode> found = stored ? PaymentCodeScanner::scan(*stored) : std::nullopt;
        library().moc()->performAndWait([&] {
            // One result for each field, without stopping at the first wrong one. For a page
            // without a code the scanner must find none, so a false find counts against the field
            // as well. The category is expected through the contact, and a document without a
            // contact must have no category.
            const bool outcome[] = {
                doc->date() == scan.day,
                doc->gross() == std::optional<Decimal>(dec(scan.gross)),
                mxTaxDetailsObject(*doc) == scan.taxes,
                doc->currencyCode() == QLatin1String(scan.currency),
                doc->iban() == scan.iban,
                scan.code ? found && found->iban == QLatin1String(scan.code->iban)
                                && found->amount == std::optional<Decimal>(dec(scan.code->amount))
                          : !found,
                doc->contact() == scan.contact,
                doc->category() == (scan.contact ? std::optional(categoryOf.value(*scan.contact)) : std::nullopt),
            };
            for (int f = 0; f < fields.size(); ++f) {
                // Adding a bool counts 1 for a right value and 0 for a wrong one. Even a field
                // that was wrong throughout gets an entry, and so a printed line below.
                right[fields[f]] += outcome[f];
                if (!outcome[f])
                    std::cerr << scan.name << ": " << fields[f].toStdString() << " missed (date "
                              << doc->date().value_or(0) << ", gross "
                              << doc->gross().value_or(Decimal()).toString().toStdString() << ")\n";
            }
        });
    }
    for (const QString &field : fields) {
        std::cout << "accuracy " << field.toStdString() << ": " << right[field] << "/" << std::size(scans) << '\n';
        // With 24 scans a field may miss twice: 22 of 24 is 0.917 and passes, 21 of 24 is 0.875
        // and fails. Each row added or removed shifts this limit.
        EXPECT_GE(double(right[field]) / double(std::size(scans)), 0.9) << field.toStdString();
    }
}

// Unlike the measured set above, each receipt here has to be read completely, so a single wrong
// day, total or currency fails the test.
TEST_F(ImportRecognitionTest, ReceiptsGiveTheDayTheTotalPaidAndTheCurrency)
{
    using test::ReceiptLayout;
    // Each layout scanned its own way; the GST receipts at 300 dpi (with a
    // blank after the total's decimal point), as a small scan at 150 dpi,
    // and with blank margins twice the paper's width on either side; the GST
    // sales receipts with a total worded as including the tax, a quantity
    // one blank before a price and days in words or year first; a
    // supermarket's receipts that round the total to five sen, paid by card
    // and in cash, with a day inside the invoice number. (The import of a
    // colour A4 page at 600 dpi is the benchmark's; the recognition's test
    // reads one.)
    const struct {
        // The number goes to makeReceipt along with the layout, and the scan describes how the
        // paper is photographed. Both belong to the case: changing either one tests another
        // picture.
        ReceiptLayout layout;
        int number;
        test::ReceiptScan scan;
    } cases[] = {
        {ReceiptLayout::german, 0, test::receiptScan(0)}, {ReceiptLayout::english, 1, test::receiptScan(1)},
        {ReceiptLayout::gst, 2, test::receiptScan(0)},    {ReceiptLayout::us, 3, test::receiptScan(4)},
        {ReceiptLayout::gst, 5, test::receiptScan(3)},    {ReceiptLayout::german, 6, {300, 0.6, 12, 0, false, 160}},
        {ReceiptLayout::gstSales, 7, test::receiptScan(1)}, {ReceiptLayout::gstSales, 8, test::receiptScan(3)},
        {ReceiptLayout::gstRounded, 0, test::receiptScan(0)}, {ReceiptLayout::gstRounded, 2, test::receiptScan(4)},
    };
    for (const auto &c : cases) {
        // The generated receipt brings its picture and the truth it was drawn from, so the
        // expected values can't drift away from what is printed.
        const test::Receipt receipt = test::makeReceipt(c.layout, c.number, c.scan);
        SCOPED_TRACE(receipt.name.toStdString());
        DocumentSchema *doc = imported(receipt.name, receipt.jpeg);
        ASSERT_NE(doc, nullptr);
        library().moc()->performAndWait([&] {
            const QDate day = receipt.truth.date;
            // Builds the stored form of a day from its parts. For 21 June 2024 that is 20240000 +
            // 600 + 21 = 20240621.
            EXPECT_EQ(doc->date(), day.year() * 10000 + day.month() * 100 + day.day());
            EXPECT_EQ(doc->gross(), std::optional<Decimal>(dec(receipt.truth.total)));
            EXPECT_EQ(doc->currencyCode(), receipt.truth.currency);
        });
    }
}

// Covers two rules in one import: recognition reads at most the first three pages of a long scan,
// and the words it adds lie where they are seen on the page, so that selecting text marks the
// right spot.
TEST_F(ImportRecognitionTest, AFivePageScanGetsTextOnItsFirstThreePagesAtTheDrawnPlaces)
{
    QList<QByteArray> pages;
    QList<ScannedWord> firstPageWords;
    // Word positions are collected for page 1 alone. The other pages get nullptr, as their words
    // would otherwise join a list that is compared with the first page.
    for (int page = 1; page <= 5; ++page)
        pages.append(scannedPage({QStringLiteral("Seite %1 von 5").arg(page), QStringLiteral("Lieferschein Nummer 4711")},
                                 {200, 0, 0, 90}, page == 1 ? &firstPageWords : nullptr));
    DocumentSchema *doc = imported(QStringLiteral("five.pdf"), ScannedPagesPdf::build(pages).value_or(QByteArray()));
    ASSERT_NE(doc, nullptr);
    std::optional<QString> assetUrl;
    library().moc()->performAndWait([&] { assetUrl = doc->asset(); });
    const std::optional<QByteArray> bytes = library().assetStore().mxAssetDataForUrl(assetUrl.value_or(QString()));
    ASSERT_TRUE(bytes);
    const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(*bytes);
    ASSERT_TRUE(pdf);
    // All five pages have to survive, including the two that get no text.
    ASSERT_EQ(pdf->pageCount(), 5);
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        // The index counts from 0, so pages 0, 1 and 2 must contain the word and pages 3 and 4
        // must not. One comparison checks both directions.
        EXPECT_EQ(pdf->smartPage(page)->string().contains(QStringLiteral("Lieferschein")), page < 3);
    }
    const SmartFoundPage words = pdf->smartPage(0)->extractFoundWords();
    int placed = 0;
    // Each drawn word looks for a recognised item with the same text whose box overlaps its own by
    // more than half. Text alone wouldn't do, as a word at the wrong place must not count. Leaving
    // the inner loop at the first match keeps a word from being counted twice.
    for (const ScannedWord &drawn : firstPageWords) {
        for (const SmartFoundItem &item : words.items.value_or(QList<SmartFoundItem>())) {
            // Both the item's box and the rectangle in it are optional. An item without either is
            // passed over and can't count as placed.
            const std::optional<QRectF> box = item.box ? item.box->rect() : std::nullopt;
            if (item.text == drawn.text && box && intersectionOverUnion(*box, drawn.box) > 0.5) {
                ++placed;
                break;
            }
        }
    }
    EXPECT_EQ(placed, firstPageWords.size());
}

// Letters decide whether a page's own text is enough; digits and signs don't count. "ABCDEFGH
// 12,50" is 14 characters long but has eight letters, so the scan beneath it is read. One letter
// more and the page is left as it is.
TEST_F(ImportRecognitionTest, APdfWithEightLettersOrFewerIsRecognisedAgain)
{
    const QByteArray scan = scannedPage({QStringLiteral("Kassenbon 4711"), QStringLiteral("Summe 12,50 EUR")}, {200, 0, 0, 90});
    // Read again, a page whose text is its own alone gains nothing: it is
    // stored as it came, its text not recognised but its own, and once.
    const struct {
        const char *name;
        QString text;
        QByteArray pdf;
        bool recognised;
    } cases[] = {
        {"eight letters on a scan", QStringLiteral("ABCDEFGH 12,50"), scanWithText(scan, QStringLiteral("ABCDEFGH 12,50")), true},
        {"nine letters on a scan", QStringLiteral("ABCDEFGHI 12,50"), scanWithText(scan, QStringLiteral("ABCDEFGHI 12,50")), false},
        {"eight letters alone", QStringLiteral("ABCDEFGH 12,50"), textPdf({QStringLiteral("ABCDEFGH 12,50")}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *doc = imported(QStringLiteral("%1.pdf").arg(QLatin1String(c.name)), c.pdf);
        ASSERT_NE(doc, nullptr);
        // For the page without a picture the flag stays false, although its eight letters are few
        // enough for another reading. The flag thus tells that recognised text was added, not that
        // a reading was tried.
        library().moc()->performAndWait([&] { EXPECT_EQ(doc->ocr(), c.recognised); });
        const QString stored = storedText(*doc);
        // The page's own text has to be there exactly once. A count of 0 would mean that the new
        // layer replaced it, and 2 that recognition read the drawn text and wrote it a second
        // time.
        EXPECT_EQ(stored.count(c.text), 1) << stored.toStdString();
        // "Kassenbon" exists in the picture alone, so finding it in the stored text proves that
        // the picture was read.
        EXPECT_EQ(stored.contains(QStringLiteral("Kassenbon")), c.recognised) << stored.toStdString();
    }
}

// The five letters of "Seite 1" stay below the limit of eight. The values must come from the
// recognised text, as the page's own text holds neither an amount nor a date.
TEST_F(ImportRecognitionTest, AScanWithAFewLettersOfTextGetsItsValuesFromTheRecognisedText)
{
    // A scanned invoice whose page also carries "Seite 1" as text.
    const QByteArray pdf = scanWithText(scannedPage({QStringLiteral("Muster Elektro GmbH"),
                                                     QStringLiteral("Rechnungsdatum: 03.04.2024"),
                                                     QStringLiteral("Gesamtbetrag 119,00 EUR")},
                                                    {200, 0, 0, 90}),
                                        QStringLiteral("Seite 1"));
    // scanWithText gives empty bytes for a picture it can't decode. Checking here keeps that apart
    // from a failed import.
    ASSERT_FALSE(pdf.isEmpty());
    DocumentSchema *doc = imported(QStringLiteral("scan with text.pdf"), pdf);
    ASSERT_NE(doc, nullptr);
    library().moc()->performAndWait([&] {
        EXPECT_TRUE(doc->ocr());
        EXPECT_EQ(doc->gross(), Decimal(119));
        EXPECT_EQ(doc->date(), 20240403);
        EXPECT_TRUE(doc->content().value_or(QString()).contains(QStringLiteral("Gesamtbetrag")));
    });
}

// An IBAN that fits two contacts is no evidence for either, so recognition must not settle for the
// first one it finds. The invoice writes the VAT id with blanks and the IBAN in lower case, so
// both also have to be normalised before they are compared with the contacts.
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
        // The page has enough text of its own, so its values are read without recognising a
        // picture and the flag stays off.
        EXPECT_FALSE(doc->ocr());
    });
}

// Calls reprocess with its two flags set in opposite ways. With false and true the values are read
// from the text and written again. With true and false the text is recognised anew while the
// values stay untouched.
TEST_F(ImportRecognitionTest, RecognisingAgainWritesValuesOrOnlyANewTextLayer)
{
    DocumentSchema *invoice = imported(QStringLiteral("invoice.pdf"),
                                       textPdf({QStringLiteral("Rechnung Nr. 17"), QStringLiteral("Datum 02.01.2024"),
                                                QStringLiteral("Gesamtbetrag 59,50 EUR")}));
    ASSERT_NE(invoice, nullptr);
    const QStringList scanLines{QStringLiteral("Kassenbon 4711"), QStringLiteral("Summe 12,50 EUR")};
    DocumentSchema *scan = imported(QStringLiteral("scan.pdf"),
                                    ScannedPagesPdf::build({scannedPage(scanLines, {200, 0, 0, 90})}).value_or(QByteArray()));
    ASSERT_NE(scan, nullptr);
    Context &moc = *library().moc();
    std::optional<QString> scanAsset;
    moc.performAndWait([&] {
        // The imported values are cleared first. Finding them again afterwards proves that
        // reprocess wrote them, and not merely that it left them in place.
        invoice->setGross(std::nullopt);
        invoice->setDate(std::nullopt);
        services->recognition->reprocess(*invoice, false, true);
        EXPECT_EQ(invoice->gross(), dec("59.5"));
        EXPECT_EQ(invoice->date(), 20240102);

        // The receipt says 12,50, so a gross of 1 can't come from it. If it is still 1 afterwards,
        // no value was written. The flag is cleared for the opposite reason: it has to be set
        // again.
        scan->setGross(dec("1"));
        scan->setOcr(false);
        scanAsset = scan->asset();
        services->recognition->reprocess(*scan, true, false);
        EXPECT_TRUE(scan->ocr());
        EXPECT_EQ(scan->gross(), dec("1")); // values stay
        // Read again as it was read at its import, the scan keeps one text
        // layer of the same words: its file comes out as it was.
        EXPECT_EQ(scan->asset(), scanAsset);
    });
    EXPECT_TRUE(storedText(*scan).contains(QStringLiteral("Kassenbon")));
}

// Compares the complete text of each page, so that text missing, doubled or left over from an
// older layer shows up alike. Three starting points are covered: real text, a wrong text layer,
// and scanned pages added behind real text.
TEST_F(ImportRecognitionTest, RecognisingAgainGivesEveryPageItsTextOnce)
{
    const QStringList receipt{QStringLiteral("Kassenbon 4711"), QStringLiteral("Summe 12,50 EUR")};
    const QByteArray scan = scannedPage(receipt, {200, 0, 0, 90});
    // A scan an earlier recognition misread, stored with that text layer.
    const std::shared_ptr<SmartPDFDocument> misread = SmartPDFDocument::fromData(ScannedPagesPdf::build({scan}).value());
    // Gives the scan a text layer whose words don't appear in the picture. Their ten letters are
    // above the limit of eight, so the import takes the page as it is, and a forced reading alone
    // can put the layer right.
    SmartFoundPage stale = foundPage(foundSize(420, 595));
    stale.items = QList<SmartFoundItem>{SmartFoundItem(QStringLiteral("Stale"), foundBox(QRectF(40, 60, 50, 12), std::nullopt, false)),
                                        SmartFoundItem(QStringLiteral("words"), foundBox(QRectF(95, 60, 50, 12), std::nullopt, false))};
    // The words are assigned before dataRepresentation() is called for the table, as that call
    // turns them into the text layer of the file.
    misread->smartPage(0)->foundPage = stale;
    QList<QStringList> invoicePages;
    for (int page = 1; page <= 4; ++page)
        invoicePages.append({QStringLiteral("Rechnung Nr. 17"), QStringLiteral("Seite %1 von 4").arg(page)});

    const struct {
        const char *name;
        QByteArray pdf;
        // Page indexes count from 0, so 4 names the fifth page, the first one behind the four text
        // pages. Without a value the whole document is forced through recognition instead.
        std::optional<int> appendedFrom; // scanned pages appended, read from this page on
        QStringList pageTexts;
        // True where a new reading adds nothing: the document must then keep the very same asset,
        // and its recognised flag must stay off.
        bool fileKept;
    } cases[] = {
        {"a text PDF forced", textPdf({QStringLiteral("Rechnung Nr. 17"), QStringLiteral("Gesamtbetrag 59,50 EUR")}),
         std::nullopt, {QStringLiteral("Rechnung Nr. 17 Gesamtbetrag 59,50 EUR")}, true},
        {"a recognised scan forced", misread->dataRepresentation().value(), std::nullopt, {receipt.join(u' ')}, false},
        {"a scan appended to a text PDF of four pages", textPdf(invoicePages), 4,
         {QStringLiteral("Rechnung Nr. 17 Seite 1 von 4"), QStringLiteral("Rechnung Nr. 17 Seite 2 von 4"),
          QStringLiteral("Rechnung Nr. 17 Seite 3 von 4"), QStringLiteral("Rechnung Nr. 17 Seite 4 von 4"),
          receipt.join(u' ')},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *doc = imported(QStringLiteral("%1.pdf").arg(QLatin1String(c.name)), c.pdf);
        ASSERT_NE(doc, nullptr);
        std::optional<QString> asset;
        std::optional<QByteArray> stored;
        library().moc()->performAndWait([&] {
            // None of the three files is recognised at its import, as each has enough text. A flag
            // set at the end is therefore the work of the reprocess call below.
            EXPECT_FALSE(doc->ocr());
            if (c.appendedFrom) {
                // Appends the scan to the stored file the way a user would, after the import. An
                // ASSERT inside this lambda leaves the lambda alone, which is why `stored` is
                // checked once more outside.
                const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(mxAssetData(*doc).value());
                ASSERT_EQ(ScannedPagesPdf::appendPages(*pdf, {scan}), 1);
                ASSERT_TRUE(mxStoreAsset(*doc, pdf->dataRepresentation().value(), std::nullopt,
                                         QStringLiteral("application/pdf")).ok());
            }
            // Taken after the append, which stores a file of its own. The comparison below then
            // shows what recognition did to the asset, not what the append did.
            asset = doc->asset();
            if (c.appendedFrom)
                services->recognition->reprocessAppendedPages(*doc, *c.appendedFrom);
            else
                services->recognition->reprocess(*doc, true, false);
            // The asset's URL serves as the sign of a rewritten file: it stays the same where
            // nothing was gained and changes where a new text layer was stored.
            EXPECT_EQ(doc->asset() == asset, c.fileKept);
            EXPECT_EQ(doc->ocr(), !c.fileKept);
            stored = mxAssetData(*doc);
        });
        ASSERT_TRUE(stored);
        const PdfTextExtractor extractor(*stored);
        ASSERT_EQ(extractor.pageCount(), c.pageTexts.size());
        // simplified() turns line breaks and runs of blanks into single blanks. Two printed lines
        // thus compare as one string, however the extractor separates them.
        for (int page = 0; page < extractor.pageCount(); ++page)
            EXPECT_EQ(extractor.text(page).simplified(), c.pageTexts[page]) << "page " << page;
    }
}

// Recognition settings whose every page waits at a gate, so that a test can
// change a document while its text is being read.
class GatedOCRSettings : public SmartOCRDelegate
{
public:
    // Counts the request before it waits at the gate. A test that sees `asked` above 0 therefore
    // knows that the reading has begun. In the other order the count would stay at 0 while the
    // gate is closed, and the test would wait for it in vain.
    std::optional<QString> language() override
    {
        ++asked;
        gate.pass();
        return std::nullopt;
    }
    // Atomic, because the reading side raises it while the test's thread looks at it in its event
    // loop.
    std::atomic<int> asked{0};
    Gate gate;
};

// Recognition takes time, and the document's file may change meanwhile. Storing the result of the
// old file would then drop the appended page. The test holds a reading at the gate, replaces the
// file, opens the gate and expects the new file to be read instead.
TEST_F(ImportRecognitionTest, AFileReplacedWhileItIsRecognisedAgainIsKeptAndReadInItsPlace)
{
    const QByteArray receipt = scannedPage({QStringLiteral("Kassenbon 4711"), QStringLiteral("Summe 12,50 EUR")}, {200, 0, 0, 90});
    const QByteArray delivery
        = scannedPage({QStringLiteral("Lieferschein 815"), QStringLiteral("Summe 7,20 EUR")}, {200, 0, 0, 90});
    const QByteArray scan = ScannedPagesPdf::build({receipt}).value_or(QByteArray());
    DocumentSchema *doc = imported(QStringLiteral("scan.pdf"), scan);
    ASSERT_NE(doc, nullptr);
    // The module and the second context both find the document by uid. The record itself belongs
    // to the library's context and isn't handed to another one.
    const QString uid = lastOperation->importedDocumentUID().value_or(QString());
    // Its file as scanned, without a text layer, so that reading it gives a
    // new file.
    library().moc()->performAndWait(
        [&] { ASSERT_TRUE(mxStoreAsset(*doc, scan, std::nullopt, QStringLiteral("application/pdf")).ok()); });
    ASSERT_TRUE(mxSaveAndHandleError(*library().moc()));

    auto settings = std::make_shared<GatedOCRSettings>();
    LibraryImportRecognition::Options options(QStringLiteral("Kelvara/test"));
    // The gate goes into a new recognition made after the import above. Had it been there from the
    // start, that import would already have stopped at the closed gate.
    options.ocrSettings = settings;
    services->recognition = std::make_shared<LibraryImportRecognition>(options);
    ImportModuleServices moduleServices;
    // The module shares the fixture's services, so its reprocess call uses the gated recognition
    // set just before.
    moduleServices.operationServices = services;
    MVImport module(library(), moduleServices);
    module.reprocess(uid, true, false);
    // Waits until the reading has reached the gate. If the file were replaced earlier, the reading
    // would start with the new one and the conflict under test wouldn't arise.
    ASSERT_TRUE(processEventsUntil([&] { return settings->asked > 0; }));

    // While the first page is being read, a scanned page is appended in
    // another context, as the scanner, a script or another device does.
    const std::shared_ptr<MVPrivateManagedObjectContext> other = library().moc()->mxCreatePrivateManagedObjectContext();
    other->performAndWait([&] {
        // Fetches the same document anew in the second context, where it can be changed without
        // touching the record the library's context holds.
        DocumentSchema *same = DocumentSchema::mxGetRecord(other.get(), uid);
        ASSERT_NE(same, nullptr);
        const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(mxAssetData(*same).value_or(QByteArray()));
        ASSERT_NE(pdf, nullptr);
        ASSERT_EQ(ScannedPagesPdf::appendPages(*pdf, {delivery}), 1);
        ASSERT_TRUE(mxStoreAsset(*same, pdf->dataRepresentation().value(), std::nullopt, QStringLiteral("application/pdf")).ok());
    });
    // The change has to reach the parent context before the gate opens. Otherwise the reading
    // could end without any sign of a newer file, and its one-page result would be stored.
    other->mxSaveToParent();
    settings->gate.open();
    // An empty queue means that both the interrupted reading and the one for the newer file are
    // over, so the fields can be checked without a race.
    ASSERT_TRUE(processEventsUntil([&] { return module.importQueue().operationCount() == 0; }));

    // The newer file is what was recognised and stored: both pages, each
    // with its text.
    std::optional<QByteArray> stored;
    library().moc()->performAndWait([&] {
        stored = mxAssetData(*doc);
        EXPECT_TRUE(doc->ocr());
        // The mark for work in progress has to be gone too, although the first reading ended in a
        // result that wasn't kept.
        EXPECT_FALSE(doc->busy());
    });
    ASSERT_TRUE(stored);
    const PdfTextExtractor extractor(*stored);
    // One page here would mean that the outdated result had overwritten the appended file. The two
    // words below belong to one page each, so both were read.
    ASSERT_EQ(extractor.pageCount(), 2);
    EXPECT_TRUE(extractor.text(0).contains(QStringLiteral("Kassenbon")));
    EXPECT_TRUE(extractor.text(1).contains(QStringLiteral("Lieferschein")));
}

// Well-formed XML isn't enough to be imported. The operation is made by hand instead of through
// imported(), which would report the expected failure as a failure of the test.
TEST_F(ImportRecognitionTest, AnXmlFileNoScriptRendersFailsInsteadOfBeingStored)
{
    const auto op = operation(put(QStringLiteral("invoice.xml"), QByteArray("<?xml version=\"1.0\"?><Invoice/>")),
                              session());
    run(op);
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
    // The message is required as well as the outcome, so that a refused file comes with an
    // explanation for the user.
    EXPECT_TRUE(op->errorMessage().has_value());
}

// One millisecond against an invoice of 2000 lines makes the limit expire reliably, without a slow
// test. The exact message is compared, as a timeout has to be told apart from a file that can't be
// read at all.
TEST_F(ImportRecognitionTest, AnXmlInvoiceThatOutlivesTheReadersTimeSaysSo)
{
    LibraryImportRecognition::Options options(QStringLiteral("Kelvara/test"));
    options.scriptLimit = std::chrono::milliseconds(1);
    // Options are handed over when a recognition is made, so a changed limit needs a new object in
    // the shared services before the operation runs.
    services->recognition = std::make_shared<LibraryImportRecognition>(options);
    InvoiceSpec spec{"long", Syntax::ublInvoice, "urn:cen.eu:en16931:2017", "L-1", "2024-05-03", "2024-06-02", "EUR", {}};
    for (int i = 0; i < 2000; ++i)
        spec.lines.append({"Hosting", 1, 9.99, 19, "S"});
    const auto op = operation(put(QStringLiteral("long.xml"), invoiceXml(spec)), session());
    run(op);
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
    EXPECT_EQ(op->errorMessage(), ImportError(ImportError::Kind::readingTimedOut).description());
}

// Follows one invoice embedded in a PDF and one that is bare XML. The first expects 4 × 95.50 =
// 382.00 with 72.58 tax and 2 × 39.90 = 79.80 with 5.59 tax, together 539.97 gross and 78.17 tax.
// The second expects 12 × 9.99 = 119.88 with 22.78 tax, 142.66 gross.
TEST_F(ImportRecognitionTest, EInvoicesGetTheirValuesTheTagAndTheSellersContact)
{
    const QString seller = addContact(QStringLiteral("Muster Technik"), std::nullopt, QString::fromLatin1(kSellerVat));
    const InvoiceSpec facturX{"Factur-X PDF", Syntax::cii, "urn:cen.eu:en16931:2017", "FX-1", "2024-05-02", "2024-06-01",
                              "EUR", {{"Planung", 4, 95.50, 19, "S"}, {"Fachbuch", 2, 39.90, 7, "S"}}};
    const InvoiceSpec xrechnung{"XRechnung XML", Syntax::ublInvoice,
                                "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XR-2", "2024-05-03",
                                "2024-06-02", "USD", {{"Hosting", 12, 9.99, 19, "S"}}};
    const struct {
        // A reference to the spec the bytes were made from, so the expected date, currency and
        // number come from the same source. The specs are declared before the table and outlive
        // it.
        const InvoiceSpec &spec;
        QString file;
        QByteArray bytes;
        Decimal gross, tax;
    } cases[] = {
        {facturX, QStringLiteral("invoice.pdf"), pdfWithAttachment(invoiceXml(facturX), "factur-x.xml", true), dec("539.97"),
         dec("78.17")},
        {xrechnung, QStringLiteral("invoice.xml"), invoiceXml(xrechnung), dec("142.66"), dec("22.78")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec.caseName);
        DocumentSchema *doc = imported(c.file, c.bytes);
        ASSERT_NE(doc, nullptr);
        Context &moc = *library().moc();
        std::optional<QString> asset, original;
        moc.performAndWait([&] {
            EXPECT_EQ(doc->gross(), c.gross);
            EXPECT_EQ(doc->tax(), c.tax);
            // The issue date is the one expected. The due date, which both specs also carry, would
            // be wrong.
            EXPECT_EQ(doc->date(), compactDate(c.spec.issueDate).toLongLong());
            EXPECT_EQ(doc->currencyCode(), QLatin1String(c.spec.currency));
            EXPECT_EQ(doc->title(), QLatin1String(c.spec.number));
            EXPECT_EQ(doc->contact(), seller);
            const TagSchema *tag = mxSmartTag(&moc, ProjectionSmartTag::eInvoice);
            ASSERT_NE(tag, nullptr);
            // The document lists its tags by uid within a JSON text. The dash stands in for a
            // missing uid because an empty string is contained in any text and would make the
            // check pass.
            EXPECT_TRUE(doc->tagsJson().value_or(QString()).contains(tag->uid().value_or(QStringLiteral("-"))));
            asset = doc->asset();
            original = doc->assetOriginal();
        });
        // The stored file is a PDF that shows the invoice; an XML invoice is
        // kept beside it.
        const std::optional<QByteArray> stored = library().assetStore().mxAssetDataForUrl(asset.value_or(QString()));
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->startsWith("%PDF-"));
        // The two assets have separate roles: `asset` is the PDF made for display, in which the
        // buyer's name can be read, and `original` gives back the imported XML byte for byte.
        if (c.file.endsWith(QStringLiteral(".xml"))) {
            EXPECT_TRUE(storedText(*doc).contains(QString::fromUtf8(kBuyer)));
            EXPECT_EQ(library().assetStore().mxAssetDataForUrl(original.value_or(QString())), c.bytes);
        }
    }
}

// Six invoices made in LibreOffice Calc, in English and German: the number
// beside its label, under it (a form's boxes) or in a sentence; the sender
// named in the letterhead, the addressee (once a contact too) below.
QList<OfficeSheet> officeInvoices()
{
    // Each sheet has a name, one number for each of its columns, and its rows. An empty row leaves
    // a gap, and empty cells push the totals to the right. Customer numbers stand near invoice
    // numbers on purpose, and one invoice number is followed by its date in the same sentence. The
    // names are the keys of the finished PDFs, so the test's table has to use the same ones.
    return {
        {QStringLiteral("en-side"), {6, 2.5, 4, 3},
         {{QStringLiteral("#Bright Ideas Ltd")}, {QStringLiteral("14 Market Street")}, {QStringLiteral("Manchester M1 1AA")},
          {QStringLiteral("VAT Reg. No. GB 123 4567 89")}, {}, {QStringLiteral("Bill to:")},
          {QStringLiteral("Kunde Example GmbH")}, {QStringLiteral("Hauptstraße 5, 10115 Berlin")}, {},
          {QStringLiteral("#INVOICE")}, {QStringLiteral("Invoice No.:"), QStringLiteral("INV-2024-0173")},
          {QStringLiteral("Invoice Date:"), QStringLiteral("14 March 2024")},
          {QStringLiteral("Due Date:"), QStringLiteral("13 April 2024")}, {},
          {QStringLiteral("*Description"), QStringLiteral(">*Qty"), QStringLiteral(">*Unit price"), QStringLiteral(">*Amount")},
          {QStringLiteral("Website design"), QStringLiteral(">1"), QStringLiteral(">£1,200.00"), QStringLiteral(">£1,200.00")},
          {QStringLiteral("Hosting (12 months)"), QStringLiteral(">12"), QStringLiteral(">£15.00"), QStringLiteral(">£180.00")}, {},
          {QString(), QString(), QStringLiteral("Subtotal"), QStringLiteral(">£1,380.00")},
          {QString(), QString(), QStringLiteral("VAT 20%"), QStringLiteral(">£276.00")},
          {QString(), QString(), QStringLiteral("*Total due"), QStringLiteral(">*£1,656.00")}, {},
          {QStringLiteral("Please pay to Bright Ideas Ltd, IBAN GB29 NWBK 6016 1331 9268 19")}}},
        {QStringLiteral("en-boxes"), {4, 3.5, 3, 3, 2.5},
         {{QStringLiteral("#Northwind Traders"), QString(), QString(), QStringLiteral("#INVOICE")},
          {QStringLiteral("1200 Harbor Way")}, {QStringLiteral("Portland, OR 97201")}, {},
          {QStringLiteral("*DATE"), QStringLiteral("*INVOICE #"), QStringLiteral("*CUSTOMER ID"), QStringLiteral("*DUE DATE")},
          {QStringLiteral("03/14/2024"), QStringLiteral("1001"), QStringLiteral("C-3310"), QStringLiteral("04/13/2024")}, {},
          {QStringLiteral("*BILL TO")}, {QStringLiteral("Contoso Pharmacy")}, {QStringLiteral("77 Elm Street")},
          {QStringLiteral("Salem, OR 97301")}, {},
          {QStringLiteral("*DESCRIPTION"), QString(), QStringLiteral(">*QTY"), QStringLiteral(">*UNIT PRICE"), QStringLiteral(">*AMOUNT")},
          {QStringLiteral("Shelving units"), QString(), QStringLiteral(">4"), QStringLiteral(">$125.00"), QStringLiteral(">$500.00")},
          {QStringLiteral("Delivery"), QString(), QStringLiteral(">1"), QStringLiteral(">$60.00"), QStringLiteral(">$60.00")}, {},
          {QString(), QString(), QString(), QStringLiteral("SUBTOTAL"), QStringLiteral(">$560.00")},
          {QString(), QString(), QString(), QStringLiteral("*TOTAL"), QStringLiteral(">*$560.00")}, {},
          {QStringLiteral("Make all checks payable to Northwind Traders")}}},
        {QStringLiteral("en-hash"), {5.5, 3, 4, 3},
         {{QStringLiteral("#Greenfield Consulting LLP")}, {QStringLiteral("Unit 4, 22 Canal Road, Leeds LS1 2AB")}, {},
          {QString(), QString(), QStringLiteral("*Invoice #"), QStringLiteral("GC-0042")},
          {QString(), QString(), QStringLiteral("*Date"), QStringLiteral("2 April 2024")}, {},
          {QStringLiteral("To: Acme Widgets plc")}, {},
          {QStringLiteral("*Service"), QStringLiteral(">*Hours"), QStringLiteral(">*Rate"), QStringLiteral(">*Total")},
          {QStringLiteral("Strategy workshop"), QStringLiteral(">6"), QStringLiteral(">£150.00"), QStringLiteral(">£900.00")}, {},
          {QString(), QString(), QStringLiteral("Net"), QStringLiteral(">£900.00")},
          {QString(), QString(), QStringLiteral("VAT 20%"), QStringLiteral(">£180.00")},
          {QString(), QString(), QStringLiteral("*Total"), QStringLiteral(">*£1,080.00")}}},
        {QStringLiteral("de-side"), {5, 2, 1.8, 3.5, 3},
         {{QStringLiteral("#Schreinerei Holzwurm GmbH")}, {QStringLiteral("Lindenweg 3 · 80331 München")}, {},
          {QStringLiteral("Kunde Beispiel AG")}, {QStringLiteral("Marktplatz 1")}, {QStringLiteral("20095 Hamburg")}, {},
          {QStringLiteral("#Rechnung")}, {QStringLiteral("Rechnungsnummer:"), QStringLiteral("RE-2024-0815")},
          {QStringLiteral("Rechnungsdatum:"), QStringLiteral("05.03.2024")}, {},
          {QStringLiteral("*Bezeichnung"), QStringLiteral(">*Menge"), QStringLiteral("*Einheit"), QStringLiteral(">*Einzelpreis"), QStringLiteral(">*Gesamt")},
          {QStringLiteral("Einbauschrank Eiche"), QStringLiteral(">1"), QStringLiteral("Stk."), QStringLiteral(">2.450,00 €"), QStringLiteral(">2.450,00 €")},
          {QStringLiteral("Montage"), QStringLiteral(">6"), QStringLiteral("Std."), QStringLiteral(">65,00 €"), QStringLiteral(">390,00 €")}, {},
          {QString(), QString(), QString(), QStringLiteral("Nettobetrag"), QStringLiteral(">2.840,00 €")},
          {QString(), QString(), QString(), QStringLiteral("zzgl. 19% USt."), QStringLiteral(">539,60 €")},
          {QString(), QString(), QString(), QStringLiteral("*Rechnungsbetrag"), QStringLiteral(">*3.379,60 €")}, {},
          {QStringLiteral("IBAN: DE89 3704 0044 0532 0130 00 · BIC: COBADEFFXXX")}}},
        {QStringLiteral("de-boxes"), {3.5, 4, 2.5, 3, 3},
         {{QStringLiteral("#Elektro Blitz e.K.")}, {QStringLiteral("Inh. Sabine Blitz · Gartenstraße 9 · 50667 Köln")}, {},
          {QStringLiteral("Firma Muster & Söhne")}, {QStringLiteral("Ringstraße 12")}, {QStringLiteral("40210 Düsseldorf")}, {},
          {QStringLiteral("#RECHNUNG")},
          {QStringLiteral("*Rechnungs-Nr."), QStringLiteral("*Datum"), QStringLiteral("*Kunden-Nr."), QStringLiteral("*Leistungsdatum")},
          {QStringLiteral("2024-117"), QStringLiteral("11.03.2024"), QStringLiteral("10023"), QStringLiteral("08.03.2024")}, {},
          {QStringLiteral("*Pos."), QStringLiteral("*Leistung"), QStringLiteral(">*Menge"), QStringLiteral(">*Preis"), QStringLiteral(">*Betrag")},
          {QStringLiteral("1"), QStringLiteral("Steckdosen setzen"), QStringLiteral(">8"), QStringLiteral(">42,50 €"), QStringLiteral(">340,00 €")}, {},
          {QString(), QString(), QString(), QStringLiteral("Netto"), QStringLiteral(">340,00 €")},
          {QString(), QString(), QString(), QStringLiteral("MwSt. 19 %"), QStringLiteral(">64,60 €")},
          {QString(), QString(), QString(), QStringLiteral("*Gesamtbetrag"), QStringLiteral(">*404,60 €")}, {},
          {QStringLiteral("Sparkasse KölnBonn · IBAN DE46 3705 0198 0000 1234 56")}}},
        {QStringLiteral("de-sentence"), {7, 2.5, 3.5, 3},
         {{QStringLiteral("#Verlag Sonnenschein GmbH")}, {QStringLiteral("Postfach 12 34 · 70173 Stuttgart")}, {},
          {QStringLiteral("Herrn Peter Beispiel")}, {QStringLiteral("Am Hang 4")}, {QStringLiteral("72070 Tübingen")}, {},
          {QStringLiteral("*Rechnung Nr. 2024/118 vom 06.03.2024")}, {},
          {QStringLiteral("*Artikel"), QStringLiteral(">*Menge"), QStringLiteral(">*Preis"), QStringLiteral(">*Summe")},
          {QStringLiteral("Jahresabo Gartenfreund"), QStringLiteral(">1"), QStringLiteral(">48,00 €"), QStringLiteral(">48,00 €")}, {},
          {QString(), QString(), QStringLiteral("Summe"), QStringLiteral(">48,00 €")},
          {QString(), QString(), QStringLiteral("darin 7% MwSt."), QStringLiteral(">3,14 €")}}},
    };
}

// The contacts carry a name alone, so the sender must be recognised by the text of the letterhead.
// The title has to be the bare number, without its label and without the date behind it in the
// German sentence.
TEST_F(ImportRecognitionTest, InvoicesMadeWithLibreOfficeGetTheirNumberAndTheirSendersContact)
{
    QString error;
    const std::optional<QMap<QString, QByteArray>> pdfs = officePdfs(officeInvoices(), error);
    // Making the PDFs depends on an outside program. The error text is shown here so that a
    // failure there isn't mistaken for one of recognition.
    ASSERT_TRUE(pdfs) << error.toStdString();
    // The contacts as the inspector makes them: a name alone.
    const struct {
        const char *sheet;
        const char *number;
        const char *sender;
    } cases[] = {
        {"en-side", "INV-2024-0173", "Bright Ideas Ltd"},
        {"en-boxes", "1001", "Northwind Traders"},
        {"en-hash", "GC-0042", "Greenfield Consulting LLP"},
        {"de-side", "RE-2024-0815", "Schreinerei Holzwurm GmbH"},
        {"de-boxes", "2024-117", "Elektro Blitz e.K."},
        {"de-sentence", "2024/118", "Verlag Sonnenschein GmbH"},
    };
    QMap<QString, QString> contacts;
    // All senders are created before the first import, so each document has to pick its own out of
    // the whole list instead of finding a single candidate.
    for (const auto &c : cases)
        contacts.insert(QString::fromUtf8(c.sender), addContact(QString::fromUtf8(c.sender), std::nullopt, std::nullopt));
    // This is the addressee of the en-boxes sheet. Its name is printed there as clearly as the
    // sender's, and recognition must still not choose it.
    addContact(QStringLiteral("Contoso Pharmacy"), std::nullopt, std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        DocumentSchema *doc = imported(QString::fromLatin1(c.sheet) + QStringLiteral(".pdf"), pdfs->value(QString::fromLatin1(c.sheet)));
        ASSERT_NE(doc, nullptr);
        library().moc()->performAndWait([&] {
            EXPECT_EQ(doc->title(), QString::fromUtf8(c.number));
            EXPECT_EQ(doc->contact(), contacts.value(QString::fromUtf8(c.sender)));
        });
    }
}

// Runs four invoices of one seller through the same library, in an order that matters: the first
// has to create the contact and the other three have to find it again.
TEST_F(ImportRecognitionTest, AnEInvoicesNumberAndSellerReachTheDocumentsFields)
{
    // A library as it starts: identifiers in texts not recognised, no
    // contacts. The seller's first invoice makes its contact, the next ones
    // find it; an invoice paid to the library's own account is still the
    // seller's and stays an expense (a supplier may bear the owner's name).
    Context &moc = *library().moc();
    // Switches off the search for identifiers in running text, which the fixture had switched on.
    // Titles and contacts must then come from the invoice's structured data.
    moc.performAndWait([&] { library().settingsShare()->setSFeatureIdentifier(false); });
    ASSERT_TRUE(mxSaveAndHandleError(moc));
    const InvoiceSpec facturX{"Factur-X PDF", Syntax::cii, "urn:cen.eu:en16931:2017", "FX-2024-117", "2024-05-02",
                              "2024-06-01", "EUR", {{"Planung", 4, 95.50, 19, "S"}}};
    const InvoiceSpec zugferd{"ZUGFeRD 1 PDF", Syntax::zugferd1, "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort",
                              "ZF-9", "2024-05-04", "2024-06-03", "EUR", {{"Wartung", 1, 120, 19, "S"}}};
    const InvoiceSpec creditNote{"UBL credit note", Syntax::ublCreditNote, "urn:cen.eu:en16931:2017", "CN-3",
                                 "2024-05-05", "2024-06-04", "EUR", {{"Gutschrift", 1, 50, 19, "S"}}};
    // The one spec with an IBAN of its own, equal to the account that is later set as the
    // library's. It looks like money coming in, although the seller is still somebody else.
    const InvoiceSpec own{"the owner's XRechnung", Syntax::ublInvoice,
                          "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "RE-77", "2024-05-06",
                          "2024-06-05", "EUR", {{"Beratung", 2, 80, 19, "S"}}, 0, 19, "AT611904300234573201"};
    const struct {
        const InvoiceSpec &spec;
        QString file;
        QByteArray bytes;
        QString contact;
        bool credit;
    } cases[] = {
        {facturX, QStringLiteral("fx.pdf"), pdfWithAttachment(invoiceXml(facturX), "factur-x.xml", false),
         QString::fromUtf8(kSeller), false},
        {zugferd, QStringLiteral("zf.pdf"), pdfWithAttachment(invoiceXml(zugferd), "ZUGFeRD-invoice.xml", false),
         QString::fromUtf8(kSeller), false},
        {creditNote, QStringLiteral("cn.xml"), invoiceXml(creditNote), QString::fromUtf8(kSeller), false},
        {own, QStringLiteral("own.xml"), invoiceXml(own), QString::fromUtf8(kSeller), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec.caseName);
        // Compares addresses, since the table holds references to the specs, and so picks out the
        // last row. The library's own account is set just before that import, written with blanks,
        // so that the three imports before it run without one.
        if (&c.spec == &own) {
            moc.performAndWait([&] { library().settingsShare()->setSSepaDebitorIBAN(QStringLiteral("AT61 1904 3002 3457 3201")); });
            ASSERT_TRUE(mxSaveAndHandleError(moc));
        }
        DocumentSchema *doc = imported(c.file, c.bytes);
        ASSERT_NE(doc, nullptr);
        moc.performAndWait([&] {
            EXPECT_EQ(doc->title(), QLatin1String(c.spec.number));
            // The document holds the contact's uid, which is resolved here so that the title can
            // be compared. With no contact on the document the empty uid finds none, and the check
            // below stops the block.
            const ContactSchema *contact = ContactSchema::mxGetRecord(&moc, doc->contact().value_or(QString()));
            ASSERT_NE(contact, nullptr);
            EXPECT_EQ(contact->title(), c.contact);
            // The flag stays false in all four cases, for the credit note and for the invoice paid
            // to the library's own account too.
            EXPECT_EQ(doc->credit(), c.credit);
        });
    }
    // One contact, the seller's, with what its invoices declare; none for
    // the buyer.
    moc.performAndWait([&] {
        const QList<ContactSchema *> contacts = mxFetchRecords<ContactSchema>(moc);
        // Exactly one contact shows two things at once: the later imports reused the first one,
        // and no import made a contact for the buyer.
        ASSERT_EQ(contacts.size(), 1);
        const ContactSchema *seller = contacts[0];
        EXPECT_EQ(seller->vatId(), QString::fromLatin1(kSellerVat));
        // The last invoice named the Austrian account, yet the contact keeps the German IBAN. A
        // later invoice therefore doesn't overwrite what the contact already has.
        EXPECT_EQ(seller->iban(), QStringLiteral("DE89370400440532013000"));
        EXPECT_EQ(seller->address(), QStringLiteral("Hauptstraße 1, 10115 Berlin"));
        EXPECT_EQ(seller->country(), QStringLiteral("DE"));
    });
}

} // namespace
} // namespace kelvara::test

// Lies outside the fixture, as removing a border takes PDF bytes and gives PDF bytes back, with
// neither library nor import operation involved.
TEST(ImportRecognitionCameraBorder, ACameraPdfComesBackAsItsPictureAlone)
{
    QImage picture(1000, 1500, QImage::Format_RGB32);
    picture.fill(QColor(250, 240, 200));
    // 11811 dots per metre are 300 per inch. The picture's 1000 by 1500 pixels therefore measure
    // 1000 / 300 × 72 = 240 by 360 points, the page size expected at the end.
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(11811);
    kelvara::SmartPDFPageImageOptions margin;
    // The page is 160 points wider and 140 points taller than the picture, which gives it the
    // empty border that has to go.
    margin.mediaBox = QRectF(0, 0, 400, 500);
    const auto camera = kelvara::SmartPDFDocument::make();
    camera->insertPage(kelvara::SmartPDFPage::fromImage(picture, margin), 0);
    kelvara::LibraryImportRecognition recognition(kelvara::LibraryImportRecognition::Options(QStringLiteral("Kelvara/test")));
    const std::optional<QByteArray> rebuilt = recognition.removeCameraBorder(camera->dataRepresentation().value());
    // An empty result would mean that there was nothing to rebuild, so a value has to be there
    // before the page is measured.
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(kelvara::SmartPDFDocument::fromData(*rebuilt)->smartPage(0)->mediaBox().size(), QSizeF(240, 360));
}
