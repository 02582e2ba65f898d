#pragma once

// Shop and restaurant receipts drawn by the tests and the benchmarks, as a
// scanner or a camera hands them over: thermal-paper lines in a monospaced
// font, turned a little, blurred and noised, at several resolutions (an A4
// colour scan at 600 dpi among them), as JPEG bytes; with the truth a person
// would write down (the day, the total paid, the currency).
//
// Header-only, like the rest of the support; needs QtGui.

#include "support/SeededNumbers.h"

#include <QBuffer>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <cmath>

namespace kelvara::test {

// The printed layouts: a German bakery (day first with dots, "SUMME",
// "Gegeben Bar", "Rückgeld"), a British cafe (prices in pounds, included
// VAT), a US market (month first, sales tax), a Malaysian GST receipt
// ("Total Incl. GST", "Total Rounded", "TOTAL INCLUDES 6% GST", cash and
// change in ringgit), and a Malaysian hardware shop's sales receipt with a
// quantity column (an item line "18 144.68": a quantity, a blank and a
// price), the amount paid and the change below the total, its total and
// day printed as gstSalesTotalLabels() and gstSalesDateForms() say; and a
// Malaysian supermarket's receipt that rounds its total to five sen: its
// item count as "*Total Qty: 4.00", an invoice number holding the day as
// yy/MM/dd ("SP-4711-18/06/20-0049") above the printed day and time, and the
// total, the rounding and the rounded total or the card that pays it as
// roundedTotalForms() says.
enum class ReceiptLayout { german, english, us, gst, gstSales, gstRounded };

// What the receipt says, as a person reads it.
struct ReceiptTruth
{
    QDate date;
    QString total; // "28.50"
    QString currency;
};

// How the receipt is scanned.
struct ReceiptScan
{
    double dpi = 300;
    double degrees = 0; // turned clockwise
    int noise = 0;      // grey levels of noise, either way
    double blur = 0;    // softening, in pixels
    bool onA4 = false;  // lying on an A4 scanner bed, scanned in colour
    double margin = 12; // blank around the paper, in mm (without onA4)
};

struct Receipt
{
    QString name; // a file name, ".jpg"
    QByteArray jpeg;
    ReceiptTruth truth;
    QStringList lines;
};

namespace receipts {

// "1234" cents as "12.34", or "12,34" with a decimal comma.
inline QString money(qint64 cents, QChar separator = u'.')
{
    return QStringLiteral("%1%2%3").arg(cents / 100).arg(separator).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// A line of `width` characters: the text on the left, the amount on the right.
inline QString row(const QString &left, const QString &right, int width = 36)
{
    return left + QString(qMax(1, width - int(left.size()) - int(right.size())), u' ') + right;
}

struct Item
{
    QString name;
    qint64 cents;
};

inline QList<Item> items(SeededNumbers &random, const QStringList &names, int count)
{
    QList<Item> chosen;
    for (int i = 0; i < count; ++i)
        chosen.append({names[int(random.next() % names.size())], qint64(90 + random.next() % 1400)});
    return chosen;
}

inline qint64 sum(const QList<Item> &items)
{
    qint64 total = 0;
    for (const Item &item : items)
        total += item.cents;
    return total;
}

// The notes handed over: the next 5, 10, 20, 50, 100 ... above the total.
inline qint64 tendered(qint64 cents)
{
    for (const qint64 note : {500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000})
        if (note > cents)
            return note;
    return cents;
}

} // namespace receipts

// The wordings of the gstSales layout's total, which say that the tax is
// included in it; receipt `number` prints the one of index number % 4.
inline const QStringList &gstSalesTotalLabels()
{
    static const QStringList labels{QStringLiteral("Total Sales (Inclusive of GST)"), QStringLiteral("Total (incl GST)"),
                                    QStringLiteral("Total Incl. GST@6%"), QStringLiteral("TOTAL INCLUSIVE GST")};
    return labels;
}

// The forms the gstSales layout prints its day in ("28 Mar 18",
// "24-Mar-2018", "2018/02/22"); receipt `number` prints the one of index
// number % 3.
inline const QStringList &gstSalesDateForms()
{
    static const QStringList forms{QStringLiteral("dd MMM yy"), QStringLiteral("dd-MMM-yyyy"),
                                   QStringLiteral("yyyy/MM/dd")};
    return forms;
}

// The lines that print a total rounded to five sen on the gstRounded
// layout: the total, the rounding, the rounded total (none where only the
// card line shows it) and the line that pays it; receipt `number` prints the
// one of index number % 6.
struct RoundedTotalForm
{
    QString total;
    QString rounding;
    QString rounded;
    QString payment;
    bool cash; // notes handed over and change given, else paid exactly
};

inline const QList<RoundedTotalForm> &roundedTotalForms()
{
    static const QList<RoundedTotalForm> forms{
        {QStringLiteral("Total Sales (Inclusive GST) RM"), QStringLiteral("Rounding Adjustment RM"),
         QStringLiteral("Rounding RM"), QStringLiteral("CREDIT RM"), false},
        {QStringLiteral("Total (Inclusive of GST):"), QStringLiteral("Rounding Adj:"), QString(), QStringLiteral("VISA"),
         false},
        {QStringLiteral("Total RM Incl. of GST"), QStringLiteral("Rounding Adj"), QStringLiteral("Total RM"),
         QStringLiteral("Cash"), true},
        {QStringLiteral("Total Sales Incl. GST"), QStringLiteral("Rounding Adjustment"),
         QStringLiteral("Total After Rounding"), QStringLiteral("VISA"), false},
        {QStringLiteral("Grand Total :"), QStringLiteral("Rounding Adj :"), QStringLiteral("Net Total :"),
         QStringLiteral("Cash :"), true},
        {QStringLiteral("Total Amount: RM"), QStringLiteral("Rounding: RM"), QStringLiteral("Nett Total: RM"),
         QStringLiteral("CASH RM"), false},
    };
    return forms;
}

// The lines and the truth of receipt `number` in `layout`; the number
// chooses the shop, the items, the prices and the day.
inline std::pair<QStringList, ReceiptTruth> receiptLines(ReceiptLayout layout, int number)
{
    using namespace receipts;
    SeededNumbers random(std::uint64_t(number) * 7919 + std::uint64_t(layout) + 1);
    random.next();
    // Drawn one after the other: the order a call's arguments are evaluated
    // in is the compiler's, and GCC and clang would draw different receipts.
    const int year = 2017 + int(random.next() % 8);
    const int month = 1 + int(random.next() % 12);
    const QDate date(year, month, 13 + int(random.next() % 15));
    const QString time = QStringLiteral("%1:%2").arg(8 + random.next() % 12).arg(random.next() % 60, 2, 10, QLatin1Char('0'));
    const int count = 3 + int(random.next() % 4);
    QStringList lines;
    switch (layout) {
    case ReceiptLayout::german: {
        const QStringList shops{QStringLiteral("Bäckerei Sonnenschein"), QStringLiteral("Café am Markt"),
                                QStringLiteral("Metzgerei Huber")};
        const QList<Item> bought = items(random, {QStringLiteral("Brötchen"), QStringLiteral("Laugenbrezel"),
                                                  QStringLiteral("Kaffee groß"), QStringLiteral("Apfelkuchen"),
                                                  QStringLiteral("Bauernbrot"), QStringLiteral("Milch 1l")},
                                         count);
        const qint64 total = sum(bought);
        const qint64 net = std::llround(double(total) / 1.07);
        lines << shops[number % shops.size()] << QStringLiteral("Hauptstraße 12") << QStringLiteral("10115 Berlin")
              << QStringLiteral("Tel. 030 1234567") << QString();
        for (const Item &item : bought)
            lines << row(item.name, money(item.cents, u','));
        lines << QStringLiteral("-").repeated(36) << row(QStringLiteral("SUMME EUR"), money(total, u','))
              << row(QStringLiteral("Gegeben Bar"), money(tendered(total), u','))
              << row(QStringLiteral("Rückgeld"), money(tendered(total) - total, u','))
              << row(QStringLiteral("A 7% MwSt ") + money(net, u','), money(total - net, u',')) << QString()
              << QStringLiteral("Datum: %1  %2").arg(date.toString(QStringLiteral("dd.MM.yyyy")), time)
              << QStringLiteral("Bon-Nr. %1").arg(1000 + number) << QStringLiteral("Vielen Dank für Ihren Einkauf");
        return {lines, {date, money(total), QStringLiteral("EUR")}};
    }
    case ReceiptLayout::english: {
        const QStringList shops{QStringLiteral("THE CORNER CAFE"), QStringLiteral("HIGHGATE BOOKS"),
                                QStringLiteral("GREEN LEAF DELI")};
        const QList<Item> bought = items(random, {QStringLiteral("Flat White"), QStringLiteral("Scone"),
                                                  QStringLiteral("Tea for one"), QStringLiteral("Sandwich"),
                                                  QStringLiteral("Orange Juice"), QStringLiteral("Notebook")},
                                         count);
        const qint64 total = sum(bought);
        const qint64 vat = std::llround(double(total) / 6.0);
        lines << shops[number % shops.size()] << QStringLiteral("12 High Street, London")
              << QStringLiteral("VAT No. GB 123 4567 89")
              << QStringLiteral("Date: %1  %2").arg(date.toString(QStringLiteral("dd/MM/yyyy")), time) << QString();
        for (const Item &item : bought)
            lines << row(item.name, u'£' + money(item.cents));
        lines << QStringLiteral("-").repeated(36) << row(QStringLiteral("TOTAL"), u'£' + money(total))
              << row(QStringLiteral("Cash"), u'£' + money(tendered(total)))
              << row(QStringLiteral("Change"), u'£' + money(tendered(total) - total))
              << row(QStringLiteral("VAT 20% included"), u'£' + money(vat)) << QString()
              << QStringLiteral("Thank you for visiting");
        return {lines, {date, money(total), QStringLiteral("GBP")}};
    }
    case ReceiptLayout::us: {
        const QStringList shops{QStringLiteral("SUNNY MARKET #0231"), QStringLiteral("BLUE DINER"),
                                QStringLiteral("HARDWARE HUT")};
        const QList<Item> bought = items(random, {QStringLiteral("BANANAS"), QStringLiteral("WHOLE MILK"),
                                                  QStringLiteral("BAGELS 6CT"), QStringLiteral("COFFEE BEANS"),
                                                  QStringLiteral("PAPER TOWELS"), QStringLiteral("EGGS LARGE")},
                                         count);
        const qint64 subtotal = sum(bought);
        const qint64 tax = std::llround(double(subtotal) * 0.08875);
        const qint64 total = subtotal + tax;
        lines << shops[number % shops.size()] << QStringLiteral("1200 Main St, Springfield")
              << QStringLiteral("%1  %2 PM").arg(date.toString(QStringLiteral("MM/dd/yyyy")), time) << QString();
        for (const Item &item : bought)
            lines << row(item.name, money(item.cents));
        lines << row(QStringLiteral("SUBTOTAL"), money(subtotal))
              << row(QStringLiteral("SALES TAX 8.875%"), money(tax)) << row(QStringLiteral("TOTAL"), u'$' + money(total))
              << row(QStringLiteral("CASH"), u'$' + money(tendered(total)))
              << row(QStringLiteral("CHANGE DUE"), u'$' + money(tendered(total) - total)) << QString()
              << QStringLiteral("THANK YOU FOR SHOPPING");
        return {lines, {date, money(total), QStringLiteral("USD")}};
    }
    case ReceiptLayout::gst: {
        const QStringList shops{QStringLiteral("MR D.I.\u00a5. (M) SDN BHD"), QStringLiteral("SYARIKAT MAJU JAYA"),
                                QStringLiteral("KEDAI BUKU RAKYAT")};
        const QList<Item> bought = items(random, {QStringLiteral("WIRE BRUSH"), QStringLiteral("PAINT ROLLER"),
                                                  QStringLiteral("CABLE TIE"), QStringLiteral("GLUE STICK"),
                                                  QStringLiteral("HOSE CLIP"), QStringLiteral("SANDPAPER")},
                                         count);
        const qint64 total = sum(bought);
        const qint64 rounded = std::llround(double(total) / 5.0) * 5;
        const qint64 gst = std::llround(double(total) * 6.0 / 106.0);
        // OCR often reads a blank after the decimal point; some receipts
        // print one.
        const QString paid = number % 2 ? money(rounded) : money(rounded).replace(u'.', QStringLiteral(". "));
        lines << shops[number % shops.size()] << QStringLiteral("(GST REG NO: 000306020608)")
              << QStringLiteral("NO. 12, JALAN PERMAI, 43000 KAJANG") << QStringLiteral("TAX INVOICE")
              << QStringLiteral("Date: %1  %2").arg(date.toString(QStringLiteral("dd/MM/yyyy")), time) << QString();
        for (const Item &item : bought)
            lines << row(item.name, money(item.cents));
        lines << row(QStringLiteral("Total Qty:"), QString::number(count))
              << row(QStringLiteral("Total Sales (Excl. GST):"), money(total - gst))
              << row(QStringLiteral("Total Incl. GST:"), money(total))
              << row(QStringLiteral("Rounding Adj:"), QStringLiteral("-0.0%1").arg(qAbs(total - rounded)))
              << row(QStringLiteral("Total Rounded:"), QStringLiteral("RM ") + paid)
              << row(QStringLiteral("CASH"), QStringLiteral("RM ") + money(tendered(rounded)))
              << row(QStringLiteral("CHANGE"), QStringLiteral("RM ") + money(tendered(rounded) - rounded))
              << row(QStringLiteral("TOTAL INCLUDES 6% GST"), money(gst)) << QString()
              << QStringLiteral("THANK YOU. PLEASE COME AGAIN");
        return {lines, {date, money(rounded), QStringLiteral("MYR")}};
    }
    case ReceiptLayout::gstSales: {
        const QStringList shops{QStringLiteral("KEDAI PERKAKAS JAYA SDN BHD"), QStringLiteral("SYARIKAT BESI MAJU"),
                                QStringLiteral("TOKO HARDWARE BAHRU")};
        // Item lines: the name, the quantity, the line's amount. The first
        // item is bought by the dozen for over a hundred ringgit, so its
        // line reads "18 144.68": a quantity, a blank and a price.
        const QStringList names{QStringLiteral("WIRE BRUSH"), QStringLiteral("PAINT ROLLER"), QStringLiteral("CABLE TIE"),
                                QStringLiteral("GLUE STICK"), QStringLiteral("HOSE CLIP"), QStringLiteral("SANDPAPER")};
        const auto itemRow = [](const QString &name, int quantity, qint64 cents) {
            return row(name.leftJustified(22) + QString::number(quantity).rightJustified(4), money(cents));
        };
        const int bulk = 11 + int(random.next() % 20);
        const qint64 bulkCents = qint64(bulk) * (910 + qint64(random.next() % 2400)); // 100.10 to 992.70
        qint64 total = bulkCents;
        int quantities = bulk;
        QStringList itemLines{itemRow(names[int(random.next() % names.size())], bulk, bulkCents)};
        for (int i = 1; i < count; ++i) {
            const int quantity = 1 + int(random.next() % 3);
            const qint64 cents = qint64(quantity) * (90 + qint64(random.next() % 1400));
            itemLines << itemRow(names[int(random.next() % names.size())], quantity, cents);
            total += cents;
            quantities += quantity;
        }
        const qint64 gst = std::llround(double(total) * 6.0 / 106.0);
        const QString day = QLocale::c().toString(date, gstSalesDateForms()[number % gstSalesDateForms().size()]);
        lines << shops[number % shops.size()] << QStringLiteral("(GST ID NO: 001234567890)")
              << QStringLiteral("LOT 5, JALAN BESAR, 43000 KAJANG") << QStringLiteral("TAX INVOICE")
              << QStringLiteral("Receipt No: CS%1").arg(20000 + number) << QStringLiteral("Date: %1  %2").arg(day, time)
              << QString() << row(QStringLiteral("ITEM").leftJustified(22) + QStringLiteral(" QTY"), QStringLiteral("AMOUNT"))
              << itemLines << row(QStringLiteral("Total Qty:"), QString::number(quantities))
              << row(QStringLiteral("Total Sales (Excluding GST):"), money(total - gst))
              << row(QStringLiteral("GST @6%:"), money(gst))
              << row(gstSalesTotalLabels()[number % gstSalesTotalLabels().size()] + u':', QStringLiteral("RM ") + money(total))
              << row(QStringLiteral("PAID AMOUNT:"), QStringLiteral("RM ") + money(tendered(total)))
              << row(QStringLiteral("CHANGE:"), QStringLiteral("RM ") + money(tendered(total) - total)) << QString()
              << QStringLiteral("GOODS SOLD ARE NOT RETURNABLE");
        return {lines, {date, money(total), QStringLiteral("MYR")}};
    }
    case ReceiptLayout::gstRounded: {
        const QStringList shops{QStringLiteral("99 SPEED MART S/B"), QStringLiteral("PASARAYA BORONG MAJU"),
                                QStringLiteral("KEDAI RUNCIT SETIA")};
        QList<Item> bought = items(random, {QStringLiteral("GARBAGE BAG"), QStringLiteral("MINYAK MASAK"),
                                            QStringLiteral("TIC TAC MINT"), QStringLiteral("NESCAFE CLASSIC"),
                                            QStringLiteral("BLEACH 1KG"), QStringLiteral("UHU GLUE")},
                               count);
        // A total that needs rounding: a multiple of five sen is moved by two.
        if (sum(bought) % 5 == 0)
            bought[0].cents += 2;
        const qint64 total = sum(bought);
        const qint64 rounded = (total + 2) / 5 * 5;
        const qint64 adjustment = rounded - total;
        const RoundedTotalForm &form = roundedTotalForms()[number % roundedTotalForms().size()];
        const QString invoice = QStringLiteral("SP-%1-%2-%3")
                                    .arg(4000 + number)
                                    .arg(date.toString(QStringLiteral("yy/MM/dd")))
                                    .arg(number % 100, 4, 10, QLatin1Char('0'));
        lines << shops[number % shops.size()] << QStringLiteral("LOT P.T. 2811, JALAN ANGSA")
              << QStringLiteral("41150 KLANG, SELANGOR") << QStringLiteral("GST ID NO: 000181747712")
              << QStringLiteral("Invoice No: ") + invoice
              << QStringLiteral("%1 %2:%3").arg(date.toString(QStringLiteral("dd/MM/yyyy")), time).arg(number % 60, 2, 10, QLatin1Char('0'))
              << QString();
        for (const Item &item : bought)
            lines << row(item.name, QStringLiteral("RM") + money(item.cents) + QStringLiteral(" S"));
        lines << row(QStringLiteral("*Total Qty:"), QStringLiteral("%1.00").arg(bought.size()))
              << row(form.total, money(total))
              << row(form.rounding, (adjustment < 0 ? QStringLiteral("-") : QString()) + money(qAbs(adjustment)));
        if (!form.rounded.isEmpty())
            lines << row(form.rounded, money(rounded));
        if (form.cash) {
            lines << row(form.payment, money(tendered(rounded)))
                  << row(QStringLiteral("CHANGE"), money(tendered(rounded) - rounded));
        } else {
            lines << row(form.payment, money(rounded));
        }
        lines << QString() << QStringLiteral("Thank You. Please come again");
        return {lines, {date, money(rounded), QStringLiteral("MYR")}};
    }
    }
    return {};
}

// The receipt's lines on 80 mm thermal paper (DejaVu Sans Mono, 9 pt, a line
// every 4.2 mm), scanned as `scan` says: the paper with its margin around
// it, or lying on an A4 page, turned, softened and noised.
inline QImage receiptImage(const QStringList &lines, const ReceiptScan &scan, std::uint64_t seed = 1)
{
    const double mm = 72.0 / 25.4;
    const QSizeF paper(80 * mm, (12 + 4.2 * lines.size()) * mm);
    const double margin = scan.margin * mm;
    const QSizeF page = scan.onA4 ? QSizeF(595.28, 841.89) : paper + QSizeF(2 * margin, 2 * margin);
    const QPointF origin = scan.onA4 ? QPointF(40 * mm, 30 * mm) : QPointF(margin, margin);
    const double scale = scan.dpi / 72.0;
    QImage image(qRound(page.width() * scale), qRound(page.height() * scale), QImage::Format_RGB32);
    image.fill(scan.onA4 ? QColor(214, 220, 232) : QColor(236, 236, 236));
    // Painted in points: at 72 dpi a font's point is one unit of the scale.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        painter.translate(origin + QPointF(paper.width() / 2, paper.height() / 2));
        painter.rotate(scan.degrees);
        painter.translate(-paper.width() / 2, -paper.height() / 2);
        painter.fillRect(QRectF(QPointF(0, 0), paper), scan.onA4 ? QColor(252, 249, 238) : QColor(255, 255, 255));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(9);
        painter.setFont(font);
        painter.setPen(scan.onA4 ? QColor(48, 44, 70) : QColor(30, 30, 30));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(4 * mm, (8 + 4.2 * i) * mm), lines[i]);
    }
    if (scan.blur > 0) {
        const QSize size = image.size();
        image = image.scaled(size / (1.0 + scan.blur), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (scan.noise > 0) {
        SeededNumbers random(seed);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int delta = int(random.next() % std::uint64_t(2 * scan.noise + 1)) - scan.noise;
                const QRgb pixel = line[x];
                line[x] = qRgb(qBound(0, qRed(pixel) + delta, 255), qBound(0, qGreen(pixel) + delta, 255),
                               qBound(0, qBlue(pixel) + delta, 255));
            }
        }
    }
    if (!scan.onA4)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    const int dotsPerMetre = int(scan.dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

inline Receipt makeReceipt(ReceiptLayout layout, int number, const ReceiptScan &scan)
{
    static const char *const names[] = {"german", "english", "us", "gst", "gst-sales", "gst-rounded"};
    auto [lines, truth] = receiptLines(layout, number);
    Receipt receipt;
    receipt.name = QStringLiteral("receipt-%1-%2.jpg").arg(QLatin1String(names[int(layout)])).arg(number);
    receipt.truth = truth;
    receipt.lines = lines;
    QBuffer buffer(&receipt.jpeg);
    buffer.open(QIODevice::WriteOnly);
    receiptImage(lines, scan, std::uint64_t(number) + 11).save(&buffer, "JPEG", 88);
    return receipt;
}

// How receipt i of a set is scanned: five styles in turn, from a 150 dpi
// phone-like scan to a colour A4 page at 600 dpi.
inline ReceiptScan receiptScan(int index)
{
    switch (index % 5) {
    case 0:
        return {300, 0.8, 12, 0, false};
    case 1:
        return {200, -1.5, 18, 0.8, false};
    case 2:
        return {600, 0.5, 8, 0.5, true};
    case 3:
        return {150, 1.2, 10, 0.4, false};
    default:
        return {400, -0.7, 14, 1.2, false};
    }
}

// `count` receipts, the layouts and the scan styles in turn (each round of
// the layouts shifts the styles by one, so every layout meets every style).
inline QList<Receipt> receiptSet(int count)
{
    constexpr int layouts = int(ReceiptLayout::gstRounded) + 1;
    QList<Receipt> set;
    for (int i = 0; i < count; ++i)
        set.append(makeReceipt(ReceiptLayout(i % layouts), i, receiptScan(i + i / layouts)));
    return set;
}

} // namespace kelvara::test
