/*
 * Checks that form fields and annotations reach the PDFs that are written from opened pages.
 * formPdf builds a source page with two fields and a note, SmartPDFDocument opens it, and readBack
 * parses the output with qpdf and reduces it to a ReadBack for comparison. The first test hands
 * PdfWriter::write different lists of pages; the second writes through dataRepresentation, opens
 * the result and writes it again.
 */
#include "core/pdf/PdfWriter.h"

#include "core/pdf/SmartPDFDocument.h"

#include "PdfFixtures.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QSet>
#include <QStringList>

#include <functional>
#include <set>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::PdfBuilder;

// A page with a text field whose widget is its own dictionary ("total"), a
// field tree whose one widget is a kid ("address.street") and a note, all
// listed in the document's form with its default resources.
QByteArray formPdf()
{
    PdfBuilder builder;
    QPDF &qpdf = builder.qpdf();
    QPDFObjectHandle page = builder.addPage(QRectF(0, 0, 595, 842), PdfBuilder::object("<< >>"));
    QPDFObjectHandle appearance =
        builder.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>", "/Tx BMC EMC");
    // The widgets are indirect objects because the page's /Annots and the field tree both have to
    // refer to the same one.
    QPDFObjectHandle total = qpdf.makeIndirectObject(PdfBuilder::object(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (12.50) /Rect [100 700 300 720] /F 4 >>"));
    total.replaceKey("/P", page);
    total.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
    QPDFObjectHandle address = qpdf.makeIndirectObject(PdfBuilder::object("<< /FT /Tx /T (address) /Kids [] >>"));
    // The widget has no /FT of its own and takes the field type from its parent. Its full name
    // joins the partial names of both with a period: "address.street".
    QPDFObjectHandle street = qpdf.makeIndirectObject(PdfBuilder::object(
        "<< /Type /Annot /Subtype /Widget /T (street) /V (Main St) /Rect [100 650 300 670] /F 4 >>"));
    street.replaceKey("/Parent", address);
    street.replaceKey("/P", page);
    address.getKey("/Kids").appendItem(street);
    // Unlike the two widgets the note has no /P, which readBack accepts.
    QPDFObjectHandle note = qpdf.makeIndirectObject(
        PdfBuilder::object("<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (checked) >>"));
    // The page is already in the document; the handle refers to that object, so the change is part
    // of what gets written.
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({total, street, note}));
    QPDFObjectHandle form = PdfBuilder::object(
        "<< /DA (/Helv 0 Tf 0 g) /NeedAppearances true "
        "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    // Only the roots of the field tree belong here. The street field is reached through the /Kids
    // of its parent.
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({total, address}));
    qpdf.getRoot().replaceKey("/AcroForm", qpdf.makeIndirectObject(form));
    return builder.bytes();
}

// What the tests compare of a written PDF, held in plain values that outlive the parsed document.
// Of the two annotation flags, one starts true and is cleared by the first mismatch, the other
// starts false and is set by the first repeat.
struct ReadBack
{
    QStringList fieldValues;        // "<full name>=<value>", sorted
    QList<qsizetype> annotations;   // per page
    QList<QStringList> widgetNames; // per page: the full names of its widgets' fields
    bool annotationsOnTheirPages = true; // each annotation's /P, where it has one, is the page that lists it
    bool annotationsShared = false;      // one annotation on two pages
    bool needAppearances = false;
    bool defaultFont = false; // /DR /Font /Helv
};

ReadBack readBack(const QByteArray &pdf)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so it has to last as long as the document is
    // used.
    const std::string bytes = pdf.toStdString();
    qpdf.processMemoryFile("written", bytes.data(), bytes.size());
    QPDFAcroFormDocumentHelper form(qpdf);
    ReadBack result;
    // qpdf returns the terminal fields only, so "address", which merely groups its kid, is not in
    // the list.
    for (QPDFFormFieldObjectHelper field : form.getFormFields()) {
        result.fieldValues.append(QString::fromStdString(field.getFullyQualifiedName()) + QLatin1Char('=')
                                  + QString::fromStdString(field.getValueAsString()));
    }
    result.fieldValues.sort();
    // The set spans all pages, so an annotation listed by two of them is met a second time and its
    // insertion fails.
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        const std::vector<QPDFAnnotationObjectHelper> annotations = page.getAnnotations();
        result.annotations.append(qsizetype(annotations.size()));
        QStringList names;
        for (QPDFAnnotationObjectHelper annotation : annotations) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            result.annotationsShared = result.annotationsShared || !seen.insert(object.getObjGen()).second;
            // /P is optional in an annotation, so only one that is present and names another page
            // counts against the result.
            if (object.hasKey("/P")) {
                result.annotationsOnTheirPages =
                    result.annotationsOnTheirPages && object.getKey("/P").getObjGen() == page.getObjectHandle().getObjGen();
            }
            if (annotation.getSubtype() == "/Widget")
                names.append(QString::fromStdString(form.getFieldForAnnotation(annotation).getFullyQualifiedName()));
        }
        result.widgetNames.append(names);
    }
    QPDFObjectHandle acroForm = qpdf.getRoot().getKey("/AcroForm");
    // A missing key comes back as a null object, so the type is checked before the value is read.
    result.needAppearances = acroForm.getKey("/NeedAppearances").isBool()
                             && acroForm.getKey("/NeedAppearances").getBoolValue();
    result.defaultFont = acroForm.getKey("/DR").getKey("/Font").getKey("/Helv").isDictionary();
    return result;
}

// Form fields and annotations survive every way a page is written: the
// document as it is, a page beside its clone, a page after one of another
// document.
TEST(PdfWriter, WrittenPagesKeepTheirFormFieldsAndAnnotations)
{
    // In sorted order, as readBack returns them.
    const QStringList single = {QStringLiteral("address.street=Main St"), QStringLiteral("total=12.50")};
    // Each case turns the opened page into the list of pages to write. `annotations` holds the
    // expected number per written page, `fields` the total: the clone brings two fields of its
    // own, which makes 4, while the blank page brings none.
    const struct
    {
        const char *name;
        std::function<QList<std::shared_ptr<SmartPDFPage>>(std::shared_ptr<SmartPDFPage>)> pages;
        QList<qsizetype> annotations;
        qsizetype fields;
    } cases[] = {
        {"as opened", [](auto page) { return QList{page}; }, {3}, 2},
        {"beside its clone", [](auto page) { return QList{page, page->clone()}; }, {3, 3}, 4},
        {"after another document's page", [](auto page) { return QList{SmartPDFPage::make(), page}; }, {0, 3}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, so that cloning or writing in one case cannot affect the
        // next.
        const auto document = SmartPDFDocument::fromData(formPdf());
        ASSERT_TRUE(document);
        const auto pages = c.pages(document->smartPage(0));
        const std::optional<QByteArray> written = PdfWriter::write(pages, std::nullopt, {});
        ASSERT_TRUE(written);
        const ReadBack read = readBack(*written);
        EXPECT_EQ(read.annotations, c.annotations);
        EXPECT_TRUE(read.annotationsOnTheirPages);
        EXPECT_FALSE(read.annotationsShared);
        ASSERT_EQ(read.fieldValues.size(), c.fields) << read.fieldValues.join(u',').toStdString();
        // The names that a clone's fields receive are not fixed here; the check further down only
        // asks that they differ from each other.
        if (c.fields == single.size()) {
            EXPECT_EQ(read.fieldValues, single);
        }
        QStringList widgets;
        for (const QStringList &names : read.widgetNames) {
            // Of the three annotations on the form page two are widgets, the note being the third.
            // The blank page has none.
            EXPECT_EQ(names.size(), names.isEmpty() ? 0 : 2);
            widgets += names;
        }
        // The set drops repeated names: if the clone kept the names of the original, 2 would
        // remain instead of 4.
        EXPECT_EQ(QSet<QString>(widgets.begin(), widgets.end()).size(), c.fields)
            << "every field has its own widget: " << widgets.join(u',').toStdString();
        EXPECT_TRUE(read.needAppearances);
        EXPECT_TRUE(read.defaultFont);
    }
}

// The fields stay when the written document is opened and written again,
// with its layers drawn over the page.
TEST(PdfWriter, FormFieldsSurviveARewriteWithLayers)
{
    const auto document = SmartPDFDocument::fromData(formPdf());
    ASSERT_TRUE(document);
    // The text gives the first write something to draw over the page. The second write then starts
    // from a file that already contains it.
    document->smartPage(0)->watermarkText = QStringLiteral("Kopie");
    const auto reopened = SmartPDFDocument::fromData(document->dataRepresentation().value());
    ASSERT_TRUE(reopened);
    const ReadBack read = readBack(reopened->dataRepresentation().value());
    EXPECT_EQ(read.fieldValues, (QStringList{QStringLiteral("address.street=Main St"), QStringLiteral("total=12.50")}));
    // Still two widgets and the note: neither write lost an annotation or added one.
    EXPECT_EQ(read.annotations, QList<qsizetype>{3});
}

} // namespace
} // namespace kelvara
