// Imported HTML pages and mails as the built program renders them where it
// runs here: as root (the test machines' user), with no switch of the
// test's own for the web engine's sandbox.
#include "ProgramHome.h"
#include "support/Files.h"
#include "support/Mails.h"
#include "support/TestImages.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/storage/AssetInfo.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QPdfDocument>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kelvara {
namespace {

using test::ProgramHome;

// The web engine's switches the program gets: no GPU here, and nothing
// about its sandbox (the program decides that itself).
const QString kNoGpu = QStringLiteral("--disable-gpu");

// One imported document as a second device reads it from the package, with
// its file's bytes.
struct Imported
{
    QString title;
    std::optional<AssetInfo> asset;
    QByteArray bytes;
};

QByteArray storedBytes(const QString &packageFolder, const AssetInfo &asset)
{
    QDirIterator files(packageFolder + QStringLiteral("/assets"), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            == asset.checksum.toLatin1())
            return bytes;
    }
    return {};
}

QList<Imported> importedDocuments(const test::Package &package)
{
    QList<Imported> imported;
    test::Device device(package.url(), package.storage);
    device.round();
    device.moc->performAndWait([&] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc, mxPredicateNotDeleted()))
            imported.append({document->title().value_or(QString()), assetInfoFromAssetUrl(document->asset()), {}});
    });
    for (Imported &each : imported) {
        if (each.asset)
            each.bytes = storedBytes(package.url().toLocalFile(), *each.asset);
    }
    return imported;
}

// A page of a PDF at 72 dpi; a null image beyond its pages.
QImage pageImage(const QByteArray &pdf, int page = 0)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (page >= document.pageCount())
        return {};
    return document.render(page, QSize(595, 842));
}

// A page of a PDF as an image for review.
void writePage(const QByteArray &pdf, const QString &name, int page = 0)
{
    const QString folder = test::testImagesFolder() + QStringLiteral("/html-import");
    QDir().mkpath(folder);
    pageImage(pdf, page).save(folder + u'/' + name + QStringLiteral(".png"));
}

// How many pixels of the image are near `colour`.
int pixelsNear(const QImage &image, QColor colour)
{
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40)
                ++near;
        }
    }
    return near;
}

// The texts of the crash reports waiting in the outbox.
QString outboxText(const ProgramHome &home)
{
    QString text;
    QDirIterator files(home.reportsFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

class HtmlImportProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::FakeNotificationServer::sessionBusAvailable())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }

    // Starts the program on the package; `pid` takes its process id.
    static void start(ProgramHome &home, const test::Package &package, qint64 *pid = nullptr)
    {
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
        QFile::remove(home.logPath()); // a restart's log begins where the last one ended
        const qint64 started = home.start().processId();
        if (pid)
            *pid = started;
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    }

    // Hands `file` over by a second start and waits for the import to end.
    static void import(ProgramHome &home, const QString &file)
    {
        const qsizetype before = home.logText().count(QStringLiteral("#import Import operation finished"));
        ASSERT_EQ(home.run({file}).exitCode, 0);
        ASSERT_TRUE(test::waitUntil([&] {
            return home.logText().count(QStringLiteral("#import Import operation finished")) > before;
        })) << home.logText().toStdString();
    }
};

// As root the program switches the web engine's sandbox off and says so;
// the page is printed by the web engine, and what it writes to its console
// reaches no crash report.
TEST_F(HtmlImportProgram, AsRootThePageIsPrintedAndItsConsoleReportsNothing)
{
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), kNoGpu);
    start(home, package);
    if (::geteuid() == 0) {
        EXPECT_TRUE(home.logText().contains(
            QStringLiteral("mxWebToPDF: running as root, the web engine runs without its sandbox")))
            << home.logText().toStdString();
    }
    const QString page = home.path(QStringLiteral("order.html"));
    ASSERT_TRUE(test::writeFile(page, "<html><body><h1>Order 8151</h1><p>Shipped today</p>"
                                      "<script>console.error('Page error 4711: send this along');"
                                      "console.warn('Page warning 4711');</script></body></html>"));
    import(home, page);
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("mxWebToPDF: fallback"))) << home.logText().toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_FALSE(outboxText(home).contains(QStringLiteral("4711"))) << outboxText(home).toStdString();

    const QList<Imported> imported = importedDocuments(package);
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0].title, QStringLiteral("order.html"));
    ASSERT_FALSE(imported[0].bytes.isEmpty());
    EXPECT_EQ(PdfTextExtractor(imported[0].bytes).text(0).simplified(), QStringLiteral("Order 8151 Shipped today"));
    writePage(imported[0].bytes, QStringLiteral("as-root"));
}

// The program makes the web engine's schemes known at start but leaves the
// engine itself (its context and helper processes) to the first page: here
// the first imported HTML.
TEST_F(HtmlImportProgram, TheWebEngineStartsWithTheFirstPageNotWithTheProgram)
{
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), kNoGpu);
    qint64 pid = 0;
    start(home, package, &pid);
    const QString engineStarted = QStringLiteral("[qt.webenginecontext]");
    EXPECT_FALSE(home.logText().contains(engineStarted)) << home.logText().toStdString();
    EXPECT_FALSE(test::childProcessNames(pid).join(u' ').contains(QStringLiteral("QtWebEngine"))) << test::childProcessNames(pid).join(u' ').toStdString();

    const QString page = home.path(QStringLiteral("note.html"));
    ASSERT_TRUE(test::writeFile(page, "<html><body><p>Note 31</p></body></html>"));
    import(home, page);
    EXPECT_TRUE(home.logText().contains(engineStarted)) << home.logText().toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// A web engine that cannot start, or whose renderers end at once, leaves
// the page to the legacy renderer; the document has its PDF, also after a
// restart, and no blank document is left beside it.
TEST_F(HtmlImportProgram, AWebEngineThatCannotRenderFallsBackAndLeavesNoBlankDocument)
{
    const struct {
        const char *name;
        const char *variable;
        QString value;
    } cases[] = {
        {"helper missing", "QTWEBENGINEPROCESS_PATH", QStringLiteral("/nonexistent/QtWebEngineProcess")},
        {"renderers end at once", "QTWEBENGINE_CHROMIUM_FLAGS", kNoGpu + QStringLiteral(" --renderer-cmd-prefix=/bin/false")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::Package package;
        ProgramHome home;
        home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), kNoGpu);
        home.setEnvironment(QString::fromLatin1(c.variable), c.value);
        start(home, package);
        const QString page = home.path(QStringLiteral("receipt.html"));
        ASSERT_TRUE(test::writeFile(page, "<html><body><h1>Receipt 2718</h1><p>Paid in full</p></body></html>"));
        import(home, page);
        EXPECT_TRUE(home.logText().contains(QStringLiteral("mxWebToPDF: fallback web2pdf.legacy=ok")))
            << home.logText().toStdString();
        EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
        ASSERT_TRUE(home.quit()) << home.logText().toStdString();
        start(home, package);
        ASSERT_TRUE(home.quit()) << home.logText().toStdString();

        const QList<Imported> imported = importedDocuments(package);
        ASSERT_EQ(imported.size(), 1);
        EXPECT_EQ(imported[0].title, QStringLiteral("receipt.html"));
        ASSERT_FALSE(imported[0].bytes.isEmpty());
        EXPECT_EQ(PdfTextExtractor(imported[0].bytes).text(0).simplified(), QStringLiteral("Receipt 2718 Paid in full"));
        writePage(imported[0].bytes, QStringLiteral("fallback-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// A 0.25 MB mail whose body names one 100 KB image 5,000 times would have
// become 683 MB of HTML were the image pasted at each reference: its page
// names the image as one resource, the mail is imported, and the program's
// memory stays within a gigabyte.
TEST_F(HtmlImportProgram, AMailNamingOneImageThousandsOfTimesIsImportedWithinTheMemoryBudget)
{
    test::Package package;
    ProgramHome home;
    home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), kNoGpu);
    qint64 pid = 0;
    start(home, package, &pid);
    const QString mail = home.path(QStringLiteral("newsletter.eml"));
    const QByteArray bytes = test::mailNamingOneImageManyTimes();
    ASSERT_LT(bytes.size(), 250000);
    ASSERT_TRUE(test::writeFile(mail, bytes));
    import(home, mail);
    const qint64 peak = test::peakResidentBytes(pid);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, qint64(1) << 30) << peak / (1 << 20) << " MiB";
    EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
    ASSERT_TRUE(home.quit()) << home.logText().toStdString();
    const QList<Imported> imported = importedDocuments(package);
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0].title, QStringLiteral("One logo, many times"));
    EXPECT_TRUE(PdfTextExtractor(imported[0].bytes).text(0).contains(QStringLiteral("Newsletter")));
}

// A mail whose body shows a photo of 3 MB twice is printed with the photo,
// by the web engine and by the legacy renderer alike.
TEST_F(HtmlImportProgram, AMailWithALargePhotoIsPrintedWithItByEitherEngine)
{
    const QByteArray photo = test::noisyPhotoPNG();
    ASSERT_GT(photo.size(), 3000000);
    const QByteArray mail = test::mailNamingOneImage(photo, 2, "Holiday photo");
    for (const char *engine : {"modern", "legacy"}) {
        SCOPED_TRACE(engine);
        test::Package package;
        ProgramHome home;
        home.setEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), kNoGpu);
        home.setDefault(QStringLiteral("Web2PDFEngine"), QString::fromUtf8(engine));
        start(home, package);
        const QString file = home.path(QStringLiteral("photo.eml"));
        ASSERT_TRUE(test::writeFile(file, mail));
        import(home, file);
        EXPECT_FALSE(home.logText().contains(QStringLiteral("Error during import"))) << home.logText().toStdString();
        EXPECT_FALSE(home.logText().contains(QStringLiteral("mxWebToPDF: fallback"))) << home.logText().toStdString();
        ASSERT_TRUE(home.quit()) << home.logText().toStdString();

        const QList<Imported> imported = importedDocuments(package);
        ASSERT_EQ(imported.size(), 1);
        EXPECT_EQ(imported[0].title, QStringLiteral("Holiday photo"));
        ASSERT_FALSE(imported[0].bytes.isEmpty());
        EXPECT_TRUE(PdfTextExtractor(imported[0].bytes).text(0).contains(QStringLiteral("Newsletter")));
        // The photo is a line of its own, printed from the second page on,
        // where it covers a good part of the page.
        EXPECT_GT(pixelsNear(pageImage(imported[0].bytes, 1), test::kNoisyPhotoTint), 595 * 842 / 10);
        writePage(imported[0].bytes, QStringLiteral("photo-mail-") + QString::fromUtf8(engine), 1);
    }
}

} // namespace
} // namespace kelvara
