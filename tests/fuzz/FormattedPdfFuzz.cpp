// Fuzz target: a document's file as the formatted PDF writer places its
// pages (the export, the report and printing redraw every document's file
// this way). What it writes must open again with every page.
#include "core/exporter/FormattedPdf.h"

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
    const QString path = folder.filePath(QStringLiteral("formatted.pdf"));
    const std::optional<QString> written =
        kelvara::writeFormattedPDF({{bytes, {}, {}, {}, {}}}, QSizeF(595, 842), true, false, false, path);
    if (!written)
        return 0;
    try {
        QPDF check;
        check.processFile(QFile::encodeName(path).constData());
        if (QPDFPageDocumentHelper(check).getAllPages().size() % 2 != 0)
            std::abort(); // duplex pads every document to an even count
    } catch (const std::exception &) {
        std::abort();
    }
    return 0;
}
