#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// One file embedded in a PDF: its name (the entry's /UF, else /F),
// the relationship the PDF gives it in an /AF array ("Data", "Alternative",
// "Source", ...; empty when none), its MIME subtype (/Subtype of the
// embedded stream, "text/xml" say; empty when none) and its decoded bytes.
struct PdfAttachment
{
    QString name;
    QString relationship;
    QString subtype;
    QByteArray data;
};

// Reads the files embedded in a PDF through qpdf's cross-reference tables:
// those of the document's /EmbeddedFiles name tree and those its catalog
// associates through /AF, each file entry once, in that order. A
// stream that decodes to more than `maximumBytes` is left out, as is one
// that does not decode.
//
// Nothing when qpdf cannot open the bytes as a PDF. Any thread; the bytes
// are only read.
std::optional<QList<PdfAttachment>> readPdfAttachments(const QByteArray &pdf, qint64 maximumBytes);

} // namespace kelvara
