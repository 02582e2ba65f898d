#include "core/analysis/PaymentCodeScanner.h"

#include "AnalysisFixtures.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QBuffer>
#include <QPdfDocument>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

const QString kEpc = QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading GmbH\nDE89 3704 0044 0532 0130 00\nEUR12.50\n\n\nInvoice 42");
const QString kEpcLowerCaseCrLf = QStringLiteral(
    "bcd\r\n002\r\n1\r\nSCT\r\n\r\nAcme Trading GmbH\r\nDE89370400440532013000\r\nEUR12.50\r\n\r\n\r\nInvoice 42");
const QString kEpcRefused = QStringLiteral("BCD\n002\n1\nSCT\n\nAcme Trading GmbH\nDE00370400440532013000\nEUR12.50");
const QString kSwiss = QStringLiteral(
    "SPC\n0200\n1\nCH4431999123000889012\nS\nRobert Schneider AG\nRue du Lac\n1268\n2501\nBiel\nCH\n\n\n\n\n\n\n\n1949.75\n"
    "CHF\nS\nPia-Maria Rutschmann-Schnyder\nGrosse Marktgasse\n28\n9400\nRorschach\nCH\nQRR\n"
    "210000000003139471430009017\nOrder dated 18.06.2020\nEPD");
const QString kUrl = QStringLiteral("https://example.com/pay?invoice=42");

TEST(PaymentCodeScanner, LooksAtTheFirstLastAndSecondPage)
{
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
        ASSERT_EQ(code.has_value(), c.scheme.has_value());
        if (!code)
            continue;
        EXPECT_EQ(code->scheme, *c.scheme);
        EXPECT_EQ(code->iban, c.scheme == ProjectionPaymentCode::Scheme::epc ? QStringLiteral("DE89370400440532013000")
                                                                              : QStringLiteral("CH4431999123000889012"));
        EXPECT_EQ(log.messages().filter(QStringLiteral("Payment code found")), QStringList(c.logLine));
    }
}

TEST(PaymentCodeScanner, ReadsTheWholeCode)
{
    const std::optional<ProjectionPaymentCode> code = PaymentCodeScanner::scan(test::pdfWithCodes(1, {{0, {kEpc}}}));
    ASSERT_TRUE(code);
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
        QByteArray pdf = test::pdfWithCodes(1, {{0, {kEpc}}}, c.pageSize);
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        const QImage bitmap = PaymentCodeScanner::renderPage(document, 0);
        EXPECT_EQ(bitmap.size(), c.pixels);
        if (!bitmap.isNull()) {
            EXPECT_EQ(bitmap.format(), QImage::Format_Grayscale8);
            EXPECT_EQ(bitmap.pixelColor(bitmap.width() - 1, bitmap.height() / 2), QColor(Qt::white));
        }
        EXPECT_EQ(PaymentCodeScanner::scan(pdf).has_value(), c.found);
    }
}

TEST(PaymentCodeScanner, BytesThatAreNoPdfGiveNoCode)
{
    EXPECT_FALSE(PaymentCodeScanner::scan(QByteArray()));
    EXPECT_FALSE(PaymentCodeScanner::scan(QByteArrayLiteral("%PDF-1.7\nno document follows")));
    EXPECT_FALSE(PaymentCodeScanner::scan(test::pdfWithCodes(1, {{0, {kUrl}}})));
}

} // namespace
} // namespace kelvara
