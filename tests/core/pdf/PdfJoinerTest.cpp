/*
 * Checks the files that writeJoinedPDF and writePdfPageRange leave on disk. Each source document
 * has pages of its own width, so the widths read back with qpdf show which pages were written, in
 * what order, and where blank ones were added. Everything is written to a temporary folder that
 * goes away with the test.
 */
#include "core/pdf/PdfJoiner.h"
#include "support/LogRecorder.h"
#include "support/Pdfs.h"

#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::pdfOfPages;

// The widths of the pages of the PDF file.
std::vector<int> pageWidths(const QString &path)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    std::vector<int> widths;
    // Item 2 of /MediaBox is the right edge, which equals the width for a box that starts at 0.
    // getAttribute also finds a box inherited from the page tree.
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
        widths.push_back(int(page.getAttribute("/MediaBox", false).getArrayItem(2).getNumericValue()));
    return widths;
}

TEST(PdfJoiner, DuplexStartsEveryDocumentOnAFrontPage)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"joined.pdf"_s);
    const QList<QByteArray> items{pdfOfPages(1, 100), pdfOfPages(2, 200), QByteArray("no pdf"), pdfOfPages(3, 300)};
    test::LogRecorder recorder;

    ASSERT_TRUE(writeJoinedPDF(path, items, true).ok());
    // Documents of one and three pages get a blank page of their own width to make them even, the
    // last document included. The one of two pages needs none, and the unreadable item adds
    // nothing.
    EXPECT_EQ(pageWidths(path), (std::vector<int>{100, 100, 200, 200, 300, 300, 300, 300}));
    // Counted before the next join, which is given the same unreadable item. The message numbers
    // items from 1.
    EXPECT_EQ(recorder.count(MxLogLevel_warning, u"Joining PDFs: PDF 3 of the joined file could not be read"_s), 1);

    ASSERT_TRUE(writeJoinedPDF(path, items, false).ok()); // replaces the earlier file
    EXPECT_EQ(pageWidths(path), (std::vector<int>{100, 200, 200, 300, 300, 300}));

    // Nothing to join: no file, not even the earlier one.
    EXPECT_FALSE(writeJoinedPDF(path, {QByteArray("no pdf")}, true).ok());
    EXPECT_FALSE(QFile::exists(path));

    EXPECT_FALSE(writeJoinedPDF(folder.filePath(u"missing/joined.pdf"_s), items, false).ok());
}

TEST(PdfJoiner, APageRangeIsCopiedAsItIs)
{
    QTemporaryDir folder;
    const QString three = folder.filePath(u"three.pdf"_s);
    ASSERT_TRUE(writeJoinedPDF(three, {pdfOfPages(1, 100), pdfOfPages(1, 200), pdfOfPages(1, 300)}, false).ok());
    QFile file(three);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Pages count from 1, and a last page of 0 means up to the end. A last page beyond the end is
    // cut to it; a first page beyond the end or after the last one is a failure.
    const struct {
        const char *name;
        int first, last;
        std::vector<int> widths; // empty: nothing written
    } cases[] = {
        {"every page", 0, 0, {100, 200, 300}},
        {"from the second", 2, 0, {200, 300}},
        {"one page", 2, 2, {200}},
        {"beyond the end", 2, 9, {200, 300}},
        {"after the end", 4, 5, {}},
        {"backwards", 3, 2, {}},
    };
    const QString path = folder.filePath(u"range.pdf"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file is put at the path before each case, so the check below shows that a
        // failed call removes what was there.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
        EXPECT_EQ(writePdfPageRange(path, bytes, c.first, c.last).ok(), !c.widths.empty());
        if (c.widths.empty()) {
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(pageWidths(path), c.widths);
        }
    }
    EXPECT_FALSE(writePdfPageRange(path, QByteArray("no pdf"), 0, 0).ok());
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace kelvara
