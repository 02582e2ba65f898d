// Fuzz target: a PDF whose pages a print copies into a PDF file. What it
// writes must open again with the pages of the range.
#include "core/pdf/PdfJoiner.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = folder.filePath(QStringLiteral("range.pdf"));
    if (!kelvara::writePdfPageRange(path, bytes, 2, 3).ok())
        return 0;
    try {
        QPDF check;
        check.processFile(QFile::encodeName(path).constData());
        const size_t pages = QPDFPageDocumentHelper(check).getAllPages().size();
        if (pages < 1 || pages > 2)
            std::abort();
    } catch (const std::exception &) {
        std::abort();
    }
    return 0;
}
