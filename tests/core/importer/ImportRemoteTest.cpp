/*
 * Checks the import of http links against a local server whose replies each test scripts. The
 * fixture's constructor swaps in short limits, an image conversion with a fixed result and a page
 * renderer that notes the links it is given, so the reply alone decides how a row ends. Each test
 * then builds an operation for a link, runs it, and compares the outcome, the session's error
 * entries and the stored documents. One table covers accepted and refused replies; the two tests
 * after it cover a path mistaken for a link and a missing renderer.
 */
#include "ImportOperationFixture.h"
#include "support/ImportServer.h"

#include "core/foundation/types/MxUTI.h"

#include <QMutex>

namespace kelvara::test {
namespace {

using Kind = ImportError::Kind;

// The recognition's image conversion: every image becomes this PDF.
class ImagesAsPdf : public ImportRecognition
{
public:
    explicit ImagesAsPdf(QByteArray pdf) : m_pdf(std::move(pdf)) {}
    std::optional<QByteArray> recognizePDFText(const QByteArray &, const QString &) override { return m_pdf; }

private:
    QByteArray m_pdf;
};

class ImportRemoteTest : public ImportOperationFixture
{
protected:
    ImportRemoteTest()
    {
        // The times are kept well under a second so that the held reply in the table ends as a
        // failure quickly instead of holding up the test.
        services->remoteLimits = {std::chrono::milliseconds(300), std::chrono::milliseconds(600), 1 << 20};
        services->recognition = std::make_shared<ImagesAsPdf>(pdfBytes(300));
        // Every source yields the same PDF, but just a source given as a link is noted. HTML
        // passed in another form would leave no trace in the list.
        services->renderHTMLToPDF = [this](const HtmlSource &source) -> std::optional<QByteArray> {
            // Guards the append, as imports may call the renderer from their own threads. The test
            // reads the list without the lock once its runs are over.
            QMutexLocker locker(&m_renderLock);
            if (const QUrl *page = std::get_if<QUrl>(&source))
                rendered.append(*page);
            return pdfBytes(301);
        };
    }

    ImportServer server;
    QMutex m_renderLock;
    QList<QUrl> rendered;
};

TEST_F(ImportRemoteTest, RemoteReadsAreCheckedBeforeAnythingIsStored)
{
    const QByteArray loginPage("<html><body>Please sign in</body></html>");
    server.setReply(QStringLiteral("/invoice.pdf"), 200, loginPage, "text/html");
    server.setReply(QStringLiteral("/receipt.pdf"), 200, pdfBytes(302), "application/pdf");
    // This reply and the next hold the same filler byte and no image signature, and differ in
    // length. 20 bytes are accepted and 12 refused, so the pair fixes a minimum length somewhere
    // from 13 to 20.
    server.setReply(QStringLiteral("/photo.png"), 200, QByteArray(20, 'x'));
    server.setReply(QStringLiteral("/tiny.png"), 200, QByteArray(12, 'x'));
    server.setReply(QStringLiteral("/empty.pdf"), 200, QByteArray());
    server.setReply(QStringLiteral("/page"), 200, loginPage, "text/html");
    server.setReply(QStringLiteral("/doc"), 200, pdfBytes(303), "application/pdf");
    server.hold(QStringLiteral("/stalled.pdf"));
    // Built by hand so that the host is the name localhost. The path has no extension, which
    // leaves the reply to tell that this is a PDF.
    const QString localhost = QStringLiteral("http://localhost:%1/doc").arg(server.port());

    const struct {
        const char *name;
        QString url;
        std::optional<Kind> failure;
        bool original; // an original is stored beside the PDF
    } cases[] = {
        {"a PDF", server.url(QStringLiteral("/receipt.pdf")), std::nullopt, false},
        {"a login page for a PDF", server.url(QStringLiteral("/invoice.pdf")), Kind::unexpectedContentType, false},
        {"20 bytes of an image without signature", server.url(QStringLiteral("/photo.png")), std::nullopt, true},
        {"12 bytes of an image without signature", server.url(QStringLiteral("/tiny.png")), Kind::unexpectedContentType,
         false},
        {"an empty PDF", server.url(QStringLiteral("/empty.pdf")), Kind::fileHasNoContent, false},
        {"an error page", server.url(QStringLiteral("/missing.pdf")), Kind::dataMissing, false},
        {"a stalled server", server.url(QStringLiteral("/stalled.pdf")), Kind::dataMissing, false},
        {"localhost without extension is a PDF", localhost, std::nullopt, false},
        {"a web page", server.url(QStringLiteral("/page")), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Documents pile up from row to row in one library, so each row compares with the count it
        // started from.
        const qsizetype before = documents().size();
        const auto run_ = session();
        const auto op = operation(QUrl(c.url), run_);
        run(op);
        if (c.failure) {
            EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
            ASSERT_EQ(run_->errorMessages.size(), 1);
            // The entry starts with a name that differs per row, so just the separator and the
            // error's text are compared.
            EXPECT_TRUE(run_->errorMessages[0].endsWith(QStringLiteral(": ") + ImportError(*c.failure).description()))
                << run_->errorMessages[0].toStdString();
            EXPECT_EQ(documents().size(), before);
            continue;
        }
        // A failed outcome has to stop the test here, because the uid is dereferenced below.
        ASSERT_EQ(op->outcome(), MVImportOperation::Outcome::succeeded)
            << op->errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(documents().size(), before + 1);
        DocumentSchema *doc = DocumentSchema::mxGetRecord(library().moc().get(), *op->importedDocumentUID());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->urlString(), c.url);
        EXPECT_TRUE(asset(doc->asset()).has_value());
        EXPECT_EQ(asset(doc->assetOriginal()).has_value(), c.original);
    }
    // The same login page was served for invoice.pdf, yet it is not in this list: a link that
    // promises a PDF is refused before any rendering.
    EXPECT_EQ(rendered, QList<QUrl>{QUrl(server.url(QStringLiteral("/page")))});
}

TEST_F(ImportRemoteTest, APathHandedOverAsALinkSaysHowAFileIsPassed)
{
    const auto run_ = session();
    // The plain path goes straight into QUrl instead of through fromLocalFile, so the link has no
    // file scheme. No scan.pdf is written, as the test is about the hint in the message.
    run(operation(QUrl(sourcePath(QStringLiteral("scan.pdf"))), run_));
    EXPECT_EQ(run_->errorMessages,
              QStringList{QStringLiteral("scan.pdf: ")
                          + ImportError(Kind::dataMissing).description()
                          + QStringLiteral("\nThe value was read as a link; --type path passes a file.")});
    EXPECT_EQ(documents().size(), 0);
}

TEST_F(ImportRemoteTest, AWebPageWithoutRendererFails)
{
    // An empty function stands for a program without a renderer; the import has to report that
    // instead of calling it.
    services->renderHTMLToPDF = {};
    server.setReply(QStringLiteral("/page"), 200, "<html></html>", "text/html");
    const auto run_ = session();
    run(operation(QUrl(server.url(QStringLiteral("/page"))), run_));
    EXPECT_EQ(run_->errorMessages,
              QStringList{QStringLiteral("page: ") + ImportError(Kind::htmlConversionFailed).description()});
    EXPECT_EQ(documents().size(), 0);
}

} // namespace
} // namespace kelvara::test
