// The built program on a virtual X display: the document list of a library
// follows what a user types into the window's search field, sorts its
// documents as the View menu and the table's header say, prints them, and
// recognises their text again.
#include "MenuWalk.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScannerRoad.h"
#include "ScreenWords.h"
#include "TextPdf.h"
#include "VirtualDisplay.h"
#include "core/create/DefaultTemplates.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/Predicate.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "support/Files.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/sync/Device.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara {
namespace {

using test::describe;
using test::findWord;
using test::Word;

// Five documents, two of them hotels.
void listedDocuments(Context &moc)
{
    const struct
    {
        const char *uid, *title, *gross;
        qint64 date;
    } documents[] = {
        {"doc1", "Hotel Adler", "120.00", 20250310}, {"doc2", "Hotel Post", "30.00", 20250311},
        {"doc3", "Train", "64.00", 20250312},        {"doc4", "Paper", "12.50", 20250313},
        {"doc5", "Lunch", "23.00", 20250314},
    };
    for (const auto &d : documents) {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(d.uid),
                                                                  QString::fromLatin1(d.title));
        document->setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
        document->setDate(d.date);
    }
}

TEST(ProgramDocumentList, ASearchTypedByTheUserNarrowsTheList)
{
    test::ProgramOpening opening(QSize(1600, 1000), {});
    auto [display, package, home, window] = opening.start(5, QString(), listedDocuments);
    if (window.isEmpty())
        return;
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list")));

    display.focus(window);
    display.keys({QStringLiteral("ctrl+f")});
    display.type(QStringLiteral("hotel"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 2 documents")))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list-search-hotel")));
    display.type(QStringLiteral(" >=50"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents")))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list-search-hotel-amount")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramDocumentList, PrintingDocumentsWithoutFilesSaysThereIsNothingToPrint)
{
    test::ProgramOpening opening(QSize(1600, 1000), {});
    auto [display, package, home, window] = opening.start(5, QString(), listedDocuments);
    if (window.isEmpty())
        return;
    display.focus(window);
    display.keys({QStringLiteral("ctrl+p")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Nothing to print: the document could not be loaded")))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("No responder handled doPrint:")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramDocumentList, PrintFormattedPrintsThroughThePrintDialogIntoAPdfFile)
{
    test::ProgramOpening opening(QSize(1600, 1000), {QStringLiteral("tesseract"), QStringLiteral("pdftotext")});
    opening.write(listedDocuments);
    // The formatted pages carry the documents' titles at their foot.
    auto [display, package, home, window] = opening.start(5, QStringLiteral("print"), [](Context &moc) {
        mxSingletonWithMoc<SettingsSchema>(&moc)->setSTemplatePDFBottomLeft(defaultTemplatePDFBottomLeft());
    });
    if (window.isEmpty())
        return;

    // The list's context menu, opened on a document; Down walks it until
    // the log names Print Formatted… as the active item.
    QList<Word> words;
    std::optional<Word> train;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("print/program-list"));
        train = findWord(words, QStringLiteral("Train"));
        return train.has_value();
    })) << describe(words).toStdString();
    display.xdotool({QStringLiteral("mousemove"), QString::number(train->box.center().x()),
                     QString::number(train->box.center().y())});
    display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    const QString walked = test::walkMenuTo(home, display, QStringLiteral("Down"), QStringLiteral("Print Formatted…"));
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("print/program-print-formatted-menu")));
    display.keys({QStringLiteral("Return")});

    // The print dialog offers the PDF file as the printer when no other is
    // set up; its file is named after the job, "Kelvara", in the home folder.
    const QString dialog = display.findWindow(QStringLiteral("^Print"));
    ASSERT_FALSE(dialog.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("print/program-print-dialog")));
    const QString printed = home.path(QStringLiteral("home/Kelvara.pdf"));
    display.focus(dialog);
    display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&] {
        QPdfDocument pdf;
        pdf.load(printed);
        return pdf.status() == QPdfDocument::Status::Ready && pdf.pageCount() >= 1;
    })) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Nothing to print")));

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString pageText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pageText.contains(QStringLiteral("Train"))) << pageText.toStdString();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), printed,
                                              test::testImagesFolder() + QStringLiteral("/print/program-printed")});
    ASSERT_TRUE(render.waitForFinished(60000));
    // The temporary PDF is gone once the print has ended.
    QDirIterator temporary(home.path(QStringLiteral("tmp")), {QStringLiteral("*.pdf")}, QDir::Files,
                           QDirIterator::Subdirectories);
    EXPECT_FALSE(temporary.hasNext()) << temporary.next().toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramDocumentList, TheContextMenuConfirmsAsPaidTrashesAndDuplicates)
{
    test::ProgramOpening opening;
    opening.write(listedDocuments);
    auto [display, package, home, window] = opening.start(5, QStringLiteral("commands"), [](Context &moc) {
        mxSingletonWithMoc<SettingsSchema>(&moc)->setSShowPayment(true);
    });
    if (window.isEmpty())
        return;

    // Opens the context menu on the row showing `title` and walks it with
    // Down until the log names `item` as the active one, then chooses it.
    const auto choose = [&](const QString &title, const QString &item, const QString &image) {
        QList<Word> words;
        std::optional<Word> row;
        ASSERT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, QStringLiteral("commands/") + image);
            row = findWord(words, title);
            return row.has_value();
        })) << describe(words).toStdString();
        display.xdotool({QStringLiteral("mousemove"), QString::number(row->box.center().x()),
                         QString::number(row->box.center().y())});
        display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
        const QString walked = test::walkMenuTo(home, display, QStringLiteral("Down"), item);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << home.logText().toStdString();
        EXPECT_TRUE(display.photograph(QStringLiteral("commands/") + image + QStringLiteral("-menu")));
        display.keys({QStringLiteral("Return")});
    };
    const QString arranged4 = QStringLiteral("#arrayController arranged 4 documents");
    const QString arranged5 = QStringLiteral("#arrayController arranged 5 documents");

    choose(QStringLiteral("Train"), QStringLiteral("Confirm and Mark as Paid"), QStringLiteral("confirm"));
    choose(QStringLiteral("Paper"), QStringLiteral("Move to Trash"), QStringLiteral("trash"));
    ASSERT_TRUE(home.waitForLogLine(arranged4)) << home.logText().toStdString();
    const qsizetype listedFive = home.logText().count(arranged5);
    choose(QStringLiteral("Lunch"), QStringLiteral("Duplicate"), QStringLiteral("duplicate"));
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(arranged5) > listedFive; }))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("commands/after")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    // Another device reads what the commands saved.
    test::readFromPackage(package, [&](test::Device &reader) {
        const DocumentSchema *train = reader.document(QStringLiteral("doc3"));
        const DocumentSchema *paper = reader.document(QStringLiteral("doc4"));
        ASSERT_TRUE(train && paper);
        EXPECT_TRUE(train->confirmed());
        EXPECT_EQ(train->paymentDate(), 20250312); // paid on its own date
        EXPECT_TRUE(paper->mxIsArchived());
        EXPECT_FALSE(paper->confirmed());
        const Predicate lunch =
            Predicate::compare(QStringLiteral("title"), Predicate::Operator::equal, QStringLiteral("Lunch"));
        EXPECT_EQ(mxCount(*reader.moc, QStringLiteral("DocumentSchema"), lunch), 2);
    });
}

// The text of every page of every PDF the library keeps, by "<file> page
// <n>".
QMap<QString, QString> storedPageTexts(const test::Package &package)
{
    QMap<QString, QString> texts;
    QDirIterator it(package.url().toLocalFile() + QStringLiteral("/assets"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QPdfDocument pdf;
        if (pdf.load(path) != QPdfDocument::Error::None)
            continue;
        for (int page = 0; page < pdf.pageCount(); ++page)
            texts.insert(QStringLiteral("%1 page %2").arg(path).arg(page), pdf.getAllText(page).text().simplified());
    }
    return texts;
}

// A PDF of one scanned page (an image, no text) showing the lines.
QByteArray scannedReceipt(const QStringList &lines)
{
    QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
    page.fill(Qt::white);
    page.setDotsPerMeterX(5906);
    page.setDotsPerMeterY(5906);
    {
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(120, 200 + 70 * i), lines[i]);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return ScannedPagesPdf::build({png}).value_or(QByteArray());
}

// A page of a stored PDF whose text holds the first word of one of `texts`
// reads as that text and nothing else: no page gives its text twice (two
// texts drawn over each other read as one garbled text). The first page
// found otherwise, with its text; empty when none.
QString pageWithTextTwice(const test::Package &package, const QStringList &texts)
{
    const QMap<QString, QString> pages = storedPageTexts(package);
    for (auto page = pages.cbegin(); page != pages.cend(); ++page) {
        for (const QString &expected : texts) {
            if (page.value().contains(expected.section(u' ', 0, 0)) && page.value() != expected)
                return page.key() + QStringLiteral(": ") + page.value();
        }
    }
    return {};
}

// Scanned pages appended to a recognised scan, then "Recognize Text Again"
// from the context menu on that scan and a text PDF: the new page is read,
// and no page gets its text a second time.
TEST(ProgramDocumentList, RecognizeTextAgainGivesNoPageItsTextTwice)
{
    test::ProgramOpening opening;
    QTemporaryDir sane;
    if (!test::writeSaneConfiguration(sane.path()))
        GTEST_SKIP() << "no SANE test backend configuration";
    opening.home.setEnvironment(QStringLiteral("SANE_CONFIG_DIR"), sane.path());
    opening.home.setDefault(QStringLiteral("ScannerV2DevicePrefs"),
                            QVariantMap{{QStringLiteral("test:0"), QByteArray(R"({"resolution":75,"colorMode":"grayscale"})")}});
    opening.home.setDefault(QStringLiteral("ScannerV2Deskew"), false);
    auto [display, package, home, window] = opening.start(1, QStringLiteral("recognize"), [](Context &moc) {
        DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc1"), QStringLiteral("Lunch"));
    });
    if (window.isEmpty())
        return;
    const QString invoiceText = QStringLiteral("Invoice 4711 Harbour Ferries Total 84.00 EUR");
    const QString invoice = home.path(QStringLiteral("invoice.pdf"));
    const QString receipt = home.path(QStringLiteral("receipt.pdf"));
    ASSERT_TRUE(test::writeFile(invoice, test::pdfSaying(invoiceText)));
    ASSERT_TRUE(test::writeFile(receipt, scannedReceipt({QStringLiteral("Receipt 42"), QStringLiteral("Total 12.50 EUR")})));
    EXPECT_EQ(home.run({invoice, receipt}).exitCode, 0);
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(QStringLiteral("#import Import operation finished")) == 2; }))
        << home.logText().toStdString();
    // The text the import read off the scan.
    const QStringList imported = storedPageTexts(package).values();
    const QString receiptText = imported.filter(QStringLiteral("Receipt 42")).value(0);
    ASSERT_FALSE(receiptText.isEmpty()) << imported.join(u'|').toStdString();
    ASSERT_TRUE(imported.contains(invoiceText)) << imported.join(u'|').toStdString();
    const QStringList texts{invoiceText, receiptText};

    const QString queueEmptied = QStringLiteral("Observed operation count change: total=0");
    // The row showing `title`, read off the screen.
    const auto rowOf = [&](const QString &title, const QString &image) {
        QList<Word> words;
        std::optional<Word> row;
        EXPECT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, QStringLiteral("recognize/") + image);
            row = findWord(words, title);
            return row.has_value();
        })) << describe(words).toStdString();
        return row;
    };
    const auto pointAt = [&](const Word &row) {
        display.xdotool({QStringLiteral("mousemove"), QString::number(row.box.center().x()),
                         QString::number(row.box.center().y())});
    };

    // The scan selected, File ▸ Scan… offers to add the pages to it.
    const std::optional<Word> receiptRow = rowOf(QStringLiteral("receipt.pdf"), QStringLiteral("imported"));
    ASSERT_TRUE(receiptRow);
    pointAt(*receiptRow);
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    const QString walked = test::chooseFileScan(home, display, window);
    ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << "\n" << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("ScannerViewModel: ready, source flatbed"))) << home.logText().toStdString();
    const QString scanner = display.findWindow(QStringLiteral("^Scanner$"));
    ASSERT_FALSE(scanner.isEmpty()) << home.logText().toStdString();
    display.focus(scanner);
    EXPECT_TRUE(display.photograph(QStringLiteral("recognize/append")));
    const qsizetype runsBeforeScan = home.logText().count(queueEmptied);
    display.keys({QStringLiteral("Return")}); // Scan
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("scan.append.savedPDF pages=2 to="))) << home.logText().toStdString();
    const qsizetype appended = home.logText().indexOf(QStringLiteral("scan.append.savedPDF"));
    // The new page is read; the run ends when the import queue empties.
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().indexOf(QStringLiteral("Tesseract OCR: start"), appended) >= 0; }))
        << home.logText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(queueEmptied) > runsBeforeScan; }))
        << home.logText().toStdString();
    EXPECT_EQ(pageWithTextTwice(package, texts), QString());
    test::showLibraryWindow(display, scanner, window);

    // Both documents selected, "Recognize Text Again" from the context menu.
    const std::optional<Word> invoiceRow = rowOf(QStringLiteral("invoice.pdf"), QStringLiteral("before"));
    const std::optional<Word> scanRow = rowOf(QStringLiteral("receipt.pdf"), QStringLiteral("before"));
    ASSERT_TRUE(invoiceRow && scanRow);
    pointAt(*invoiceRow);
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    pointAt(*scanRow);
    display.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
                     QStringLiteral("keyup"), QStringLiteral("ctrl")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("emitSelectedObjects 2 items"))) << home.logText().toStdString();
    const qsizetype runs = home.logText().count(queueEmptied);
    display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    const QString chosen = test::walkMenuTo(home, display, QStringLiteral("Down"), QStringLiteral("Recognize Text Again"));
    ASSERT_TRUE(chosen.isEmpty()) << chosen.toStdString() << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("recognize/menu")));
    display.keys({QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&] { return home.logText().count(queueEmptied) > runs; })) << home.logText().toStdString();
    EXPECT_EQ(pageWithTextTwice(package, texts), QString());
    const QStringList after = storedPageTexts(package).values();
    EXPECT_TRUE(after.contains(invoiceText) && after.contains(receiptText)) << after.join(u'|').toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("recognize/after")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Three documents that the date, the contact, the title and the amount
// each order another way.
void sortableDocuments(Context &moc)
{
    const struct
    {
        const char *uid, *title, *contact, *gross;
        qint64 date;
    } documents[] = {
        {"doc1", "Alpha", "Kestrel", "20.00", 20250303},
        {"doc2", "Beta", "Bauhaus", "30.00", 20250301},
        {"doc3", "Gamma", "Amazon", "10.00", 20250302},
    };
    for (const auto &d : documents) {
        const QString contact = QStringLiteral("contact-") + QString::fromLatin1(d.uid);
        ContactSchema::mxCreateRecord(&moc, contact, QString::fromLatin1(d.contact));
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(d.uid),
                                                                  QString::fromLatin1(d.title));
        document->setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
        document->setDate(d.date);
        document->setContact(contact);
    }
}

TEST(ProgramDocumentList, TheViewMenuAndTheTablesHeaderSortTheDocuments)
{
    test::ProgramOpening opening;
    auto [display, package, home, window] = opening.start(3, QStringLiteral("sorting"), sortableDocuments);
    if (window.isEmpty())
        return;
    const QRect frame = display.windowGeometry(window);

    // The list arranged anew in this order (its debug line names it), then a
    // photograph for review.
    const auto expectSorted = [&](const QString &order, const QString &imageName, qsizetype before) {
        const QString line = QStringLiteral("#arrayController arranged 3 documents by ") + order + u'\n';
        EXPECT_TRUE(test::waitUntil([&] { return home.logText().count(line) > before; }))
            << imageName.toStdString() << "\n" << home.logText().toStdString();
        EXPECT_TRUE(display.photograph(QStringLiteral("sorting/") + imageName));
    };
    const auto arrangedBy = [&](const QString &order) {
        return home.logText().count(QStringLiteral("#arrayController arranged 3 documents by ") + order + u'\n');
    };
    // The menu bar's titles, read once.
    QList<test::Word> words;
    std::optional<test::Word> viewMenu;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("sorting/list-by-date"),
                                      QRect(frame.topLeft(), QSize(frame.width(), 60)));
        viewMenu = test::findWord(words, QStringLiteral("View"));
        return viewMenu.has_value();
    })) << test::describe(words).toStdString();
    // View, then its items by the keyboard: As List, As Table, Sort By.
    const auto openView = [&] {
        display.clickAt(viewMenu->box.center());
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Menu will open")));
    };
    const auto menuKeys = [&](const QStringList &keys) {
        display.xdotool({QStringLiteral("sleep"), QStringLiteral("0.5")});
        display.keys(keys);
    };
    // View ▸ Sort By ▸ the item `downs` below Date (separators are skipped).
    const auto sortBy = [&](int downs) {
        openView();
        QStringList keys{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")};
        for (int i = 0; i < downs; ++i)
            keys.append(QStringLiteral("Down"));
        keys.append(QStringLiteral("Return"));
        menuKeys(keys);
    };
    enum SortItem { byDate, byPaymentDate, byAmount, byCurrency, byContact, byCategory, byUpdated, ascending, descending };

    // The list: View ▸ Sort By sorts it by amount, then ascending.
    qsizetype before = arrangedBy(QStringLiteral("gross descending"));
    sortBy(byAmount);
    expectSorted(QStringLiteral("gross descending"), QStringLiteral("list-by-amount"), before);
    before = arrangedBy(QStringLiteral("gross ascending"));
    sortBy(ascending);
    expectSorted(QStringLiteral("gross ascending"), QStringLiteral("list-by-amount-ascending"), before);

    // View ▸ As Table: the table with its header, by date, newest first.
    before = arrangedBy(QStringLiteral("date descending"));
    openView();
    menuKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    expectSorted(QStringLiteral("date descending"), QStringLiteral("table-by-date"), before);
    // The header's titles, read once.
    std::optional<test::Word> date;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("sorting/table-header"),
                                      QRect(frame.topLeft() + QPoint(200, 0), QSize(frame.width() - 200, 200)));
        date.reset();
        for (const test::Word &word : std::as_const(words)) {
            if (word.text == u"Date" && (!date || word.box.y() < date->box.y()))
                date = word;
        }
        return date.has_value();
    })) << test::describe(words).toStdString();
    const auto header = [&](const QString &title) -> std::optional<QPoint> {
        for (const test::Word &word : std::as_const(words)) {
            if (word.text == title && std::abs(word.box.y() - date->box.y()) < 6)
                return word.box.center();
        }
        return std::nullopt;
    };
    // Each header click sorts by its column, ascending; a second one turns
    // the order (the clicked key first, the others after it).
    const struct
    {
        const char *header, *order, *imageName;
    } clicks[] = {
        {"Title", "title ascending, date descending", "table-by-title"},
        {"Title", "title descending, date descending", "table-by-title-descending"},
        {"Amount", "gross ascending, title descending, date descending", "table-by-amount"},
        {"Contact", "mxContact.title ascending, gross ascending, title descending, date descending", "table-by-contact"},
        {"Date", "date ascending, mxContact.title ascending, gross ascending, title descending", "table-by-date-ascending"},
    };
    for (const auto &click : clicks) {
        SCOPED_TRACE(click.header);
        const std::optional<QPoint> at = header(QString::fromLatin1(click.header));
        ASSERT_TRUE(at) << test::describe(words).toStdString();
        before = arrangedBy(QString::fromLatin1(click.order));
        display.clickAt(*at);
        expectSorted(QString::fromLatin1(click.order), QString::fromLatin1(click.imageName), before);
    }
    // The table takes the View menu's sort items too: a key keeps the
    // direction of the first one, a direction turns the first key.
    before = arrangedBy(QStringLiteral("gross ascending, date ascending, mxContact.title ascending, title descending"));
    sortBy(byAmount);
    expectSorted(QStringLiteral("gross ascending, date ascending, mxContact.title ascending, title descending"),
                 QStringLiteral("table-by-amount-menu"), before);
    before = arrangedBy(QStringLiteral("gross descending, date ascending, mxContact.title ascending, title descending"));
    sortBy(descending);
    expectSorted(QStringLiteral("gross descending, date ascending, mxContact.title ascending, title descending"),
                 QStringLiteral("table-by-amount-descending-menu"), before);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
