// The built program on a virtual X display: a file a user hands over is
// imported, selected in the list and shown in the detail pane, its page
// beside the inspector's fields; a row clicked shows its own document; a
// value found on the page is tinted and clicked into its field.
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ContextHelpers.h"
#include "support/Files.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::describe;
using test::findWord;
using test::ProgramHome;
using test::VirtualDisplay;
using test::Word;

const QColor kBand(200, 30, 140);
const QColor kOtherBand(40, 160, 60);

// An A4 page whose upper half is one coloured band, with an invoice's words.
QByteArray invoiceWithBand(const QColor &band = kBand)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 595, 400), band);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        painter.drawText(QPointF(60, 460), QStringLiteral("Invoice R-4711 of 2025-03-10"));
        painter.drawText(QPointF(60, 500), QStringLiteral("Total EUR 119.00"));
    }
    return bytes;
}

// How many pixels of the photograph are the band's colour (give or take
// the renderer's smoothing).
int bandPixels(const QString &imageName, const QColor &band = kBand)
{
    const QImage image(test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png"));
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - band.red()) < 12 && std::abs(pixel.green() - band.green()) < 12
                && std::abs(pixel.blue() - band.blue()) < 12)
                ++count;
        }
    }
    return count * 4;
}

TEST(ProgramDocumentView, AFileHandedOverIsShownBesideItsFields)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();

    const QString pdf = home.path(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(test::writeFile(pdf, invoiceWithBand()));
    EXPECT_EQ(home.run({pdf}).exitCode, 0);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#import Import operation finished"))) << home.logText().toStdString();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();

    // The import selects its document; the pane shows its page, drawn.
    const auto bandShown = [&] {
        return display.photograph(QStringLiteral("program-document-view")) && bandPixels(QStringLiteral("program-document-view")) > 20000;
    };
    EXPECT_TRUE(test::waitUntil(bandShown)) << bandPixels(QStringLiteral("program-document-view")) << " band pixels\n"
                                            << home.logText().toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Where Tesseract reads a word beginning with `prefix` in the left half of
// the photograph (the sidebar and the list; reading less keeps it quick).
std::optional<QPoint> wordCentre(const QString &imageName, const QString &prefix)
{
    const QString path = test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png");
    const QImage image(path);
    const QString left = path + QStringLiteral(".left.png");
    image.copy(0, 0, image.width() / 2, image.height()).save(left);
    QProcess tesseract;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {left, QStringLiteral("stdout"), QStringLiteral("--psm"),
                                                  QStringLiteral("11"), QStringLiteral("tsv")});
    tesseract.waitForFinished(-1);
    QFile::remove(left);
    for (const QByteArray &line : tesseract.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 12 && fields[0] == "5" && QString::fromUtf8(fields[11]).startsWith(prefix))
            return QRect(fields[6].toInt(), fields[7].toInt(), fields[8].toInt(), fields[9].toInt()).center();
    }
    return std::nullopt;
}

TEST(ProgramDocumentView, EachRowClickedShowsItsOwnPage)
{
    const VirtualDisplay display;
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    test::Package package;
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();

    // Two documents, each with a band of its own colour, named after it.
    const QString magenta = home.path(QStringLiteral("Magenta.pdf"));
    const QString green = home.path(QStringLiteral("Green.pdf"));
    ASSERT_TRUE(test::writeFile(magenta, invoiceWithBand(kBand)));
    ASSERT_TRUE(test::writeFile(green, invoiceWithBand(kOtherBand)));
    EXPECT_EQ(home.run({magenta, green}).exitCode, 0);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 2 documents")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();

    const struct
    {
        const char *row;
        QColor shown;
        QColor hidden;
    } clicks[] = {{"Magenta", kBand, kOtherBand}, {"Green", kOtherBand, kBand}, {"Magenta", kBand, kOtherBand}};
    for (const auto &click : clicks) {
        SCOPED_TRACE(click.row);
        const QString name = QStringLiteral("program-row-") + QString::fromLatin1(click.row).toLower();
        std::optional<QPoint> row;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                display.photograph(name);
                row = wordCentre(name, QString::fromLatin1(click.row));
                return row.has_value();
            },
            3 * test::kGenerousDeadlineMs));
        display.xdotool({QStringLiteral("mousemove"), QString::number(row->x()), QString::number(row->y())});
        display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(test::waitUntil([&] {
            return display.photograph(name) && bandPixels(name, click.shown) > 20000
                   && bandPixels(name, click.hidden) < 2000;
        })) << bandPixels(name, click.shown) << " pixels of the row's band, " << bandPixels(name, click.hidden)
            << " of the other";
    }
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// An A4 invoice in large type, so that Tesseract reads it in the viewer.
QByteArray invoiceWithAmounts()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        painter.setFont(font);
        double y = 90;
        for (const char *line : {"Invoice R-2024-17", "Date 2024-03-15", "Net 100.00", "VAT 19.00", "Total 119.00"}) {
            painter.drawText(QPointF(50, y), QString::fromLatin1(line));
            y += 60;
        }
    }
    return bytes;
}

// How many pixels of the photograph, inside `area`, are `color` laid at
// `alpha` over a light grey or white (a page, a field, a window's
// background), give or take the renderer's smoothing.
int tintedPixels(const QString &imageName, const QColor &color, double alpha, const QRect &area)
{
    const QImage image(test::testImagesFolder() + u'/' + imageName + QStringLiteral(".png"));
    int count = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The grey below, as the blue channel tells it.
            const double below = (pixel.blue() - alpha * color.blue()) / (1 - alpha);
            const auto over = [&](int channel) { return below * (1 - alpha) + channel * alpha; };
            if (below >= 200 && std::abs(pixel.red() - over(color.red())) < 6
                && std::abs(pixel.green() - over(color.green())) < 6)
                ++count;
        }
    }
    return count;
}

TEST(ProgramDocumentView, AValueFoundOnThePageIsClickedIntoItsField)
{
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    test::Package package;
    QDir().mkpath(test::testImagesFolder() + QStringLiteral("/viewer"));
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    const QString pdf = home.path(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(test::writeFile(pdf, invoiceWithAmounts()));
    EXPECT_EQ(home.run({pdf}).exitCode, 0);
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    display.focus(window);
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    // The inspector is the window's right-hand column, at its minimum width
    // (its panels' 318 pixels); the page is left of it.
    const int inspectorX = display.windowGeometry(window).right() - 340;
    const QColor amount = QColor::fromRgbF(1.0f, 0.5f, 0.0f);

    // The import selects its document: the page shows the net, the
    // inspector's gross field (left of the net's) the gross the import found.
    QList<Word> words;
    std::optional<Word> net, gross;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("viewer/program-found-shown"));
        net = findWord(words, QStringLiteral("100.00"));
        gross = findWord(words, QStringLiteral("119.00"), inspectorX);
        return net && net->box.x() < inspectorX && gross;
    }, 3 * test::kGenerousDeadlineMs)) << describe(words).toStdString();

    // With the pointer over the page its values are tinted; over the net,
    // the gross field takes the amount's colour.
    display.xdotool({QStringLiteral("mousemove"), QString::number(net->box.center().x()),
                     QString::number(net->box.center().y())});
    const QRect page(0, 0, inspectorX, 800);
    const QRect grossField = gross->box.adjusted(-40, -4, 4, 4);
    const QString tinted = QStringLiteral("viewer/program-found-tinted");
    EXPECT_TRUE(test::waitUntil([&] {
        display.photograph(tinted);
        return tintedPixels(tinted, amount, 0.1, page) > 500
               && tintedPixels(tinted, amount, 0.25, grossField) > grossField.width() * grossField.height() / 2;
    })) << tintedPixels(tinted, amount, 0.1, page) << " tinted page pixels, "
        << tintedPixels(tinted, amount, 0.25, grossField) << " tinted gross field pixels";

    // A click sets the gross: the inspector's gross field shows it, and the
    // library keeps it.
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("viewer/program-found-clicked"));
        const std::optional<Word> shown = findWord(words, QStringLiteral("100.00"), inspectorX);
        return shown && (shown->box.center() - gross->box.center()).manhattanLength() < 30;
    }, 3 * test::kGenerousDeadlineMs)) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    test::Device reader(package.url(), package.storage);
    reader.round();
    reader.moc->performAndWait([&] {
        const QList<DocumentSchema *> documents = mxFetchRecords<DocumentSchema>(*reader.moc);
        ASSERT_EQ(documents.size(), 1);
        EXPECT_EQ(documents[0]->gross(), Decimal::fromString(u"100.00"));
    });
}

} // namespace
} // namespace kelvara
