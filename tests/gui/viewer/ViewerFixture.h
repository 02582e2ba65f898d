#pragma once

// A library opened as the application opens it, with invoice documents whose
// PDFs are drawn by QPdfWriter, a feature parser that finds the values of
// those invoices by their words, and the detail pane showing one of them.

#include "core/create/NewLibrary.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/viewer/MVPDFView.h"
#include "support/library/OpeningHarness.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/Waiting.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kelvara::test {

// One page of a drawn invoice: lines of text from the top, and an optional
// band of colour over the upper half.
struct DrawnPage
{
    QStringList lines;
    QColor band;
};

// A PDF with these pages (A4, 72 dpi user space).
inline QByteArray drawnPdf(const QList<DrawnPage> &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        if (pages[i].band.isValid())
            painter.fillRect(QRectF(0, 0, 595, 420), pages[i].band);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(Qt::black);
        double y = 80;
        for (const QString &line : pages[i].lines) {
            painter.drawText(QPointF(60, y), line);
            y += 30;
        }
    }
    painter.end();
    return bytes;
}

// The standard invoice of the tests.
inline QList<DrawnPage> invoicePages()
{
    return {{{QStringLiteral("INVOICE R-2024-17"), QStringLiteral("Date 2024-03-15"), QStringLiteral("Net 100.00"),
              QStringLiteral("VAT 19.00"), QStringLiteral("Shipping 7.00"), QStringLiteral("Total 119.00"),
              QStringLiteral("IBAN DE89370400440532013000"), QStringLiteral("VAT-ID DE123456789")},
             {}}};
}

// The feature script's answer for a page, made from the page's words:
// amounts "d.dd", dates "yyyy-mm-dd", "R-..." identifiers, "DE89..." IBANs,
// "DE" + 9 digits VAT ids; boxes in page space (bottom-left origin).
inline QVariantMap foundAnswer(const SmartPDFPage &page)
{
    QVariantList found;
    const SmartFoundPage words = page.extractFoundWords();
    const double height = page.mediaBox().height();
    static const QRegularExpression amount(QStringLiteral("^\\d+\\.\\d\\d$"));
    static const QRegularExpression day(QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d)$"));
    static const QRegularExpression vatId(QStringLiteral("^DE\\d{9}$"));
    for (const SmartFoundItem &item : words.items.value_or(QList<SmartFoundItem>())) {
        if (!item.box || !item.box->x || !item.box->y || !item.box->w || !item.box->h || !item.text)
            continue;
        const double x = *item.box->x, y = *item.box->y, w = *item.box->w, h = *item.box->h;
        const QString &text = *item.text;
        QVariantMap entry{{QStringLiteral("box"), QVariantMap{{QStringLiteral("x"), x},
                                                              {QStringLiteral("y"), height - y - h},
                                                              {QStringLiteral("w"), w},
                                                              {QStringLiteral("h"), h}}}};
        if (amount.match(text).hasMatch()) {
            entry.insert(QStringLiteral("type"), QStringLiteral("amount"));
            entry.insert(QStringLiteral("value"), text.toDouble());
        } else if (const auto match = day.match(text); match.hasMatch()) {
            entry.insert(QStringLiteral("type"), QStringLiteral("day"));
            entry.insert(QStringLiteral("value"), qint64(text.left(4).toInt()) * 10000 + match.captured(2).toInt() * 100 +
                                                      match.captured(3).toInt());
        } else if (text.startsWith(QLatin1String("R-"))) {
            entry.insert(QStringLiteral("type"), QStringLiteral("identifier"));
            entry.insert(QStringLiteral("value"), text);
        } else if (text.startsWith(QLatin1String("DE89"))) {
            entry.insert(QStringLiteral("type"), QStringLiteral("iban"));
            entry.insert(QStringLiteral("value"), text);
        } else if (vatId.match(text).hasMatch()) {
            entry.insert(QStringLiteral("type"), QStringLiteral("vatid"));
            entry.insert(QStringLiteral("value"), text);
        } else {
            continue;
        }
        found.append(entry);
    }
    return {{QStringLiteral("info"), QVariantMap{{QStringLiteral("found"), found}}}};
}

// Holds modifier keys as the window system reports them (QTest on a window
// goes through the window-system interface, so the application's modifier
// state follows).
class ModifierKeys
{
public:
    ModifierKeys() { m_window.show(); }
    void hold(Qt::KeyboardModifiers modifiers)
    {
        QTest::keyPress(&m_window, modifiers & Qt::AltModifier ? Qt::Key_Alt : Qt::Key_Shift, modifiers);
    }
    void release() { QTest::keyRelease(&m_window, Qt::Key_Shift, Qt::NoModifier); }

private:
    QWindow m_window;
};

// The library, its documents and a shown detail pane.
class ViewerFixture : public ::testing::Test
{
public:
    ViewerFixture()
    {
        for (const char *key : {"PDFDisplayMode", "PDFAutoScales", "PDFControlsHUDEnabled"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        const QUrl url = QUrl::fromLocalFile(m_root.filePath(QStringLiteral("Viewer.kelvara-space")));
        const QMap<QString, TaxRate> rates{{QStringLiteral("19"), TaxRate{19}}, {QStringLiteral("7"), TaxRate{7}}};
        const Result<CreatedLibrary> created = createNewLibrary(url, NewLibrarySettings{QStringLiteral("EUR"), rates, {}});
        EXPECT_TRUE(created.ok());
        library = harness.openReady(url);
        MVPDFController::setDefaultFeatureParser(
            [](const std::shared_ptr<SmartPDFPage> &page, const std::shared_ptr<Library> &,
               const MVPDFController::Answer &answer) { answer(foundAnswer(*page)); });
    }
    ~ViewerFixture() override
    {
        if (pane) {
            pane->setDocument(nullptr);
            delete pane->viewIfLoaded();
            delete pane;
        }
        MVPDFController::setDefaultFeatureParser({});
    }

    Context &moc() { return *library->moc(); }

    // A saved document with the PDF as its file (none: without file).
    DocumentSchema *makeDocument(const std::optional<QByteArray> &pdf, std::optional<Decimal> gross = {},
                                 std::optional<Decimal> tax = {})
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc(), std::nullopt, QStringLiteral("Invoice"));
        document->setGross(gross);
        document->setTax(tax);
        if (pdf) {
            const Result<QString> stored = mxStoreAsset(*document, *pdf, QStringLiteral("invoice"),
                                                        QStringLiteral("application/pdf"));
            EXPECT_TRUE(stored.ok());
        }
        EXPECT_TRUE(mxSaveAndHandleError(moc()));
        return document;
    }

    void lock(DocumentSchema &document)
    {
        library->settingsShare()->setSRevisionSafetyMode(1);
        document.setConfirmed(true);
        EXPECT_TRUE(mxSaveAndHandleError(moc()));
    }

    // The pane, shown at 900 × 700 with the document, its found values laid.
    MVPDFDetailViewController &show(DocumentSchema *document)
    {
        if (!pane) {
            pane = makeController<MVPDFDetailViewController>();
            pane->setLibrary(library);
            pane->view()->resize(900, 700);
            pane->view()->show();
        }
        pane->setDocument(document);
        pane->pdfController()->renderFoundValueOverlays();
        return *pane;
    }
    MVPDFView &view() { return *pane->pdfController()->pdfView(); }

    // Waits until the library's import queue has run what it holds.
    void finishImportQueue()
    {
        EXPECT_TRUE(processEventsUntil([this] { return harness.importModule->queue.operationCount() == 0; }));
    }

    QTemporaryDir m_root;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    MVPDFDetailViewController *pane = nullptr;
};

} // namespace kelvara::test
