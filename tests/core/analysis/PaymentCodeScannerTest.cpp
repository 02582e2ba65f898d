/*
 * Builds small PDFs in memory and checks what PaymentCodeScanner makes of them, from the choice of
 * pages through rendering to the parsed payment data. The payload constants below feed the fixture
 * documents, and the expected IBANs and schemes are read off those same constants, so a changed
 * payload needs its expectations changed too. Scanner functions are called as statics, and the
 * tests share nothing but constants, so they can run in any order. The longest test writes its
 * page content by hand, to control exactly how a code is drawn and which part of the page gets
 * rendered.
 */
#include "core/analysis/PaymentCodeScanner.h"

#include "core/pdf/PdfGraphicAreas.h"
#include "core/pdf/PopplerPdf.h"

#include "AnalysisFixtures.h"
#include "../pdf/PdfFixtures.h"
#include "core/payments/PaymentQRCodeImage.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"


#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

// The IBAN is written in groups of four here, while the tests expect it without blanks. The two
// empty lines after the amount are fields of their own, so dropping one would move the reference
// out of place.
const QString kEpc = QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading GmbH\nDE89 3704 0044 0532 0130 00\nEUR12.50\n\n\nInvoice 42");
const QString kEpcLowerCaseCrLf = QStringLiteral(
    "bcd\r\n002\r\n1\r\nSCT\r\n\r\nAcme Trading GmbH\r\nDE89370400440532013000\r\nEUR12.50\r\n\r\n\r\nInvoice 42");
// The same account digits as in kEpc, but with check digits 00 instead of 89. The code can be read
// as a QR code, yet it must not count as a payment code.
const QString kEpcRefused = QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading GmbH\nDE00370400440532013000\nEUR12.50");
const QString kSwiss = QStringLiteral(
    "SPC\n0200\n1\nCH4431999123000889012\nS\nRobert Schneider AG\nRue du Lac\n1268\n2501\nBiel\nCH\n\n\n\n\n\n\n\n1949.75\n"
    "CHF\nS\nPia-Maria Rutschmann-Schnyder\nGrosse Marktgasse\n28\n9400\nRorschach\nCH\nQRR\n"
    "210000000003139471430009017\nOrder dated 18.06.2020\nEPD");
const QString kUrl = QStringLiteral("https://example.com/pay?invoice=42");

TEST(PaymentCodeScanner, LooksAtTheFirstLastAndSecondPage)
{
    // Indices count from 0, and the order is the order of the search: 10 pages give 0, 9, 1. With
    // 2 pages the last is also the second, so it is listed once. A count of -1 or 0 gives an empty
    // list.
    const struct {
        int count;
        QList<int> pages;
    } cases[] = {{-1, {}}, {0, {}}, {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {10, {0, 9, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(PaymentCodeScanner::pagesToScan(c.count), c.pages);
    }
}

TEST(PaymentCodeScanner, FindsTheFirstAcceptedCodeOnTheScannedPages)
{
    // The keys of codes count pages from 0, while the log line counts from 1, so key 9 is logged
    // as page 10. Key 4 of 10 pages is not among 0, 9 and 1 and gives nothing. The URL and refused
    // cases show that an unusable code does not end the search, neither on its own page nor on
    // later ones.
    const struct {
        const char *name;
        int pageCount;
        QMap<int, QStringList> codes;
        std::optional<ProjectionPaymentCode::Scheme> scheme;
        QString logLine;
    } cases[] = {
        {"EPC code on page 2 of 2", 2, {{1, {kEpc}}}, ProjectionPaymentCode::Scheme::epc,
         QStringLiteral("Payment code found on page 2 (epc)")},
        {"on the last of 10 pages", 10, {{9, {kEpc}}}, ProjectionPaymentCode::Scheme::epc,
         QStringLiteral("Payment code found on page 10 (epc)")},
        {"on page 5 of 10, which is not looked at", 10, {{4, {kEpc}}}, std::nullopt, QString()},
        {"a URL code above an EPC code", 1, {{0, {kUrl, kEpc}}}, ProjectionPaymentCode::Scheme::epc,
         QStringLiteral("Payment code found on page 1 (epc)")},
        {"bcd in lower case, lines ending in CR LF", 1, {{0, {kEpcLowerCaseCrLf}}}, ProjectionPaymentCode::Scheme::epc,
         QStringLiteral("Payment code found on page 1 (epc)")},
        {"a refused EPC code first, a QR-bill on the last page", 3, {{0, {kEpcRefused}}, {2, {kSwiss}}},
         ProjectionPaymentCode::Scheme::swiss, QStringLiteral("Payment code found on page 3 (swiss)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        const std::optional<ProjectionPaymentCode> code = PaymentCodeScanner::scan(test::pdfWithCodes(c.pageCount, c.codes));
        // The assertion leaves the test on a mismatch, so below this point code and c.scheme
        // either both hold a value or both are empty, and c.scheme can be dereferenced.
        ASSERT_EQ(code.has_value(), c.scheme.has_value());
        if (!code)
            continue;
        EXPECT_EQ(code->scheme, *c.scheme);
        EXPECT_EQ(code->iban, c.scheme == ProjectionPaymentCode::Scheme::epc ? QStringLiteral("DE89370400440532013000")
                                                                              : QStringLiteral("CH4431999123000889012"));
        // Comparing the whole filtered list with one entry also checks that the find is logged
        // exactly once.
        EXPECT_EQ(log.messages().filter(QStringLiteral("Payment code found")), QStringList(c.logLine));
    }
}

TEST(PaymentCodeScanner, ReadsTheWholeCode)
{
    const std::optional<ProjectionPaymentCode> code = PaymentCodeScanner::scan(test::pdfWithCodes(1, {{0, {kEpc}}}));
    ASSERT_TRUE(code);
    // Filled field by field and compared as a whole. It shows the blanks gone from the IBAN, and
    // "EUR12.50" split into a currency and an amount.
    ProjectionPaymentCode expected;
    expected.scheme = ProjectionPaymentCode::Scheme::epc;
    expected.iban = QStringLiteral("DE89370400440532013000");
    expected.creditor = QStringLiteral("Acme Trading GmbH");
    expected.amount = Decimal::fromString(u"12.50");
    expected.currency = QStringLiteral("EUR");
    expected.reference = QStringLiteral("Invoice 42");
    EXPECT_EQ(*code, expected);
}

TEST(PaymentCodeScanner, RendersPagesInGreyWithinThePixelBudget)
{
    // The pixel sizes correspond to 150 dpi: 595 / 72 * 150 = 1239.6 gives 1240, and 842 / 72 *
    // 150 = 1754.2 gives 1754. At that resolution 5000 points become about 10417 pixels, whose
    // square is the count in the second name.
    const struct {
        const char *name;
        QSizeF pageSize;
        QSize pixels; // (0, 0): not rendered
        bool found;
    } cases[] = {
        {"A4", QSizeF(595, 842), QSize(1240, 1754), true},
        {"5000 points square: about 108,500,000 pixels", QSizeF(5000, 5000), QSize(0, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = test::pdfWithCodes(1, {{0, {kEpc}}}, c.pageSize);
        const QImage bitmap = PaymentCodeScanner::renderPage(PopplerPdf(pdf), 0);
        EXPECT_EQ(bitmap.size(), c.pixels);
        // A null image has size (0, 0) and no pixels, so format and colour are checked only on a
        // rendered page.
        if (!bitmap.isNull()) {
            EXPECT_EQ(bitmap.format(), QImage::Format_Grayscale8);
            // The middle of the right edge, (1239, 877) for A4, must show plain white paper.
            EXPECT_EQ(bitmap.pixelColor(bitmap.width() - 1, bitmap.height() / 2), QColor(Qt::white));
        }
        // Both pages carry the same valid code, so the oversized one yields nothing because of its
        // size and not its content.
        EXPECT_EQ(PaymentCodeScanner::scan(pdf).has_value(), c.found);
    }
}

// The modules of the payload's code (with its quiet zone), dark ones true.
QList<QList<bool>> modules(const QString &payload)
{
    // Drawn at scale 1, one pixel stands for one module, so the image can be read off pixel by
    // pixel. The result is indexed as [y][x] with row 0 at the top.
    const QImage code = paymentQRCodeImage(payload, 1).value();
    QList<QList<bool>> rows;
    for (int y = 0; y < code.height(); ++y) {
        rows.append(QList<bool>());
        for (int x = 0; x < code.width(); ++x)
            rows.back().append(qGray(code.pixel(x, y)) < 128);
    }
    return rows;
}

TEST(PaymentCodeScanner, FindsCodesDrawnAnyWayAndRendersOnlyWhereOneCanBe)
{
    const QList<QList<bool>> code = modules(kEpc);
    const int side = int(code.size());
    constexpr double kModule = 2.5;
    // The code with its lower left corner at (300, 100), 2.5 points a
    // module: each dark module filled on its own, or all in one path.
    QByteArray squares;
    QByteArray onePath;
    QByteArray samples;
    // Image rows run downwards but PDF coordinates run upwards, hence side - 1 - y: row 0 is drawn
    // highest, and row side - 1 at y = 100. Without the flip the code would come out mirrored.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Each module gets a sample byte, light ones included, because the image needs side *
            // side bytes. The paths below take only the dark ones.
            samples += code[y][x] ? '\0' : '\xff';
            if (!code[y][x])
                continue;
            const QByteArray square = QByteArray::number(300 + x * kModule) + ' '
                                      + QByteArray::number(100 + (side - 1 - y) * kModule) + " 2.5 2.5 re";
            // Here every square has its own fill operator. In onePath the rectangles only pile up,
            // and the single "f" is added where the case is built.
            squares += square + " f\n";
            onePath += square + '\n';
        }
    }
    const QByteArray text = "BT /F1 10 Tf 60 700 Td (Invoice 42 - payable by transfer) Tj ET\n";
    // An image is painted into the unit square, so the matrix scales it to the code's size and
    // moves it to (300, 100). The q and Q around it keep that matrix from affecting the logo drawn
    // afterwards.
    const QByteArray image = "q " + QByteArray::number(side * kModule) + " 0 0 " + QByteArray::number(side * kModule)
                             + " 300 100 cm /Code Do Q\n";
    const QByteArray logo = "q 60 0 0 30 60 760 cm /Logo Do Q\n";
    // The image samples include the light border, so an image covers this whole box. For squares
    // the border is 4 * 2.5 = 10 points on each side, which moves the left edge from 300 to 310.
    const QRectF codeBox(300, 100, side * kModule, side * kModule);
    // Squares draw the dark modules only, not the 4 light ones around them.
    const QRectF darkModules = codeBox.adjusted(4 * kModule, 4 * kModule, -4 * kModule, -4 * kModule);
    struct Case
    {
        const char *name;
        QRectF mediaBox;
        int rotation;
        QByteArray content;
        bool found;
        // What is rendered, with a quiet zone around it: the code alone, or
        // nothing but the page when there is no code.
        std::optional<QRectF> drawn;
    };
    // The boxes are in the coordinates of the page content. That is why codeBox stays the same for
    // turned pages and for the media box starting at (20, 50).
    const Case cases[] = {
        {"a code filled square by square", QRectF(0, 0, 595, 842), 0, text + squares, true, darkModules},
        {"a code filled as one path", QRectF(0, 0, 595, 842), 0, text + onePath + "f\n", true, darkModules},
        {"a code image beside a logo", QRectF(0, 0, 595, 842), 0, text + image + logo, true, std::nullopt},
        {"a code image on a turned page", QRectF(0, 0, 595, 842), 90, text + image, true, codeBox},
        {"a code image on a page turned the other way", QRectF(0, 0, 595, 842), 270, text + image, true, codeBox},
        {"a code image on a shifted media box turned upside down", QRectF(20, 50, 575, 792), 180, text + image, true,
         codeBox},
        {"plain text", QRectF(0, 0, 595, 842), 0, text, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder builder;
        // Both images are in the resources of every page, whether the content draws them or not.
        // The plain text page therefore also shows that an image merely listed there does not
        // cause rendering.
        QPDFObjectHandle resources = test::PdfBuilder::object(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << >> >>");
        resources.getKey("/XObject").replaceKey(
            "/Code", builder.stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height "
                                        + std::to_string(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                    samples));
        // 40 * 20 pixels of one byte each make the 800 bytes of uniform grey.
        resources.getKey("/XObject").replaceKey(
            "/Logo", builder.stream("<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 >>",
                                    QByteArray(800, '\x40')));
        QPDFObjectHandle page = builder.addPage(c.mediaBox, resources, c.content);
        if (c.rotation)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(c.rotation));
        const QByteArray pdf = builder.bytes();

        const std::optional<ProjectionPaymentCode> found = PaymentCodeScanner::scan(pdf);
        ASSERT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(found->iban, QStringLiteral("DE89370400440532013000"));
        }
        const QList<QRectF> areas = PaymentCodeScanner::areasToScan(PopplerPdf(pdf), PdfGraphicAreas(pdf), 0);
        // For the page with the logo a code is found but drawn is empty, so neither branch applies
        // and its areas are left unchecked.
        if (c.drawn) {
            const double quiet = PaymentCodeScanner::kQuietZone;
            EXPECT_EQ(areas, QList<QRectF>{c.drawn->adjusted(-quiet, -quiet, quiet, quiet)});
        } else if (!c.found) {
            EXPECT_EQ(areas, QList<QRectF>{}) << "a page of plain text is not rendered";
        }
    }
}

TEST(PaymentCodeScanner, BytesThatAreNoPdfGiveNoCode)
{
    EXPECT_FALSE(PaymentCodeScanner::scan(QByteArray()));
    EXPECT_FALSE(PaymentCodeScanner::scan(QByteArrayLiteral("%PDF-1.7\nno document follows")));
    // Unlike the two inputs above, this is a complete document with a readable code, but its
    // payload is a web address and no payment.
    EXPECT_FALSE(PaymentCodeScanner::scan(test::pdfWithCodes(1, {{0, {kUrl}}})));
}

} // namespace
} // namespace kelvara
