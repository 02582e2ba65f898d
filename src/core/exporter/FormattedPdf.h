#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

class DocumentSchema;
class SettingsSchema;

// The texts stamped above and below the pages of a formatted PDF: the
// library's four stamp templates in their stored text form. A corner whose
// template is absent, unreadable or expands to nothing stays empty.
struct PdfStampTemplates
{
    std::optional<QString> topLeft;
    std::optional<QString> topRight;
    std::optional<QString> bottomLeft;
    std::optional<QString> bottomRight;

    // The templates of the library's shared settings record; none without one.
    static PdfStampTemplates from(const SettingsSchema *share);
};

// The bytes of a PDF with one blank A4 page (595.2756 x 841.8898 points),
// the stand-in for a document without a file. Made on first use, once per
// process; empty (after the warning "Failed to create placeholder PDF
// context") when it cannot be made. Thread-safe.
QByteArray placeholderPDFData();

// One document as the renderer draws it: its file's bytes (none when it has
// no file) and its stamp texts, already expanded (top left, top right,
// bottom left, bottom right).
struct FormattedPdfSource
{
    std::optional<QByteArray> data;
    std::optional<QString> topLeft, topRight, bottomLeft, bottomRight;
};

// The renderer below over documents already read: `paper` in points.
// Everything in the sources is untrusted. Any thread, inside a
// QGuiApplication for frames and stamps.
std::optional<QString> writeFormattedPDF(const QList<FormattedPdfSource> &sources, QSizeF paper, bool duplex,
                                         bool numbers, bool createPlaceholder, const QString &path);

// Redraws the pages of documents onto new pages of one paper size and
// writes them as one PDF file (document information: title and creator
// "Kelvara").
//
// Each page of a document is placed whole (its crop box, cut to its media
// box, turned by its own rotation, with its visible annotations drawn as a
// viewer shows them) centred in the content rectangle, reduced when it is
// larger and never enlarged. With `numbers` the content rectangle
// leaves margins of 56.7 (left), 28.35 (right) and 42.525 (top, bottom)
// points and is framed by a grey line, and the document's four stamp texts
// stand in the bands above and below the frame (Helvetica 10, left and right
// aligned; a text too tall for its band is left out); without `numbers` the
// page fills the paper and nothing else is drawn.
//
// A document without a file gets the blank placeholder page with
// `createPlaceholder`, else it is left out; a file that is no readable PDF
// is left out silently. With `duplex` a blank page (no frame, no stamps)
// follows each document with an odd number of pages, so that every
// document starts on a front side (1 -> 2, 2 -> 2, 3 -> 4).
//
// Reads the documents' records: call it on their context's thread (the
// main thread), inside a QGuiApplication (the stamps need its fonts; without
// one they are left out with a warning). Reads one document's file at a
// time; the pages taken from it stay in memory until the file is written.
class FormattedPdfWriter
{
public:
    // The bytes of a document's current file; nothing when it has none.
    using DataSource = std::function<std::optional<QByteArray>(DocumentSchema &document)>;

    // The paper of the shared print settings, read now; the documents'
    // files through mxAssetData().
    explicit FormattedPdfWriter(PdfStampTemplates stamps);

    // The paper in points; an empty size keeps the one read before.
    void setPaperSize(QSizeF points);
    void setDataSource(DataSource source);

    // Writes the file at `path`, replacing a file there, and returns the
    // path. Nothing, and no file, when the file cannot be made (after the
    // warning "Failed to create PDF context") or written. No documents give
    // a PDF without pages.
    std::optional<QString> pdf(const QList<DocumentSchema *> &documents, bool duplex, bool numbers,
                               bool createPlaceholder, const QString &path) const;

private:
    PdfStampTemplates m_stamps;
    QSizeF m_paper;
    DataSource m_source;
};

// The renderer as the export, the report and printing call it: the stamp
// templates of `share` (the open library's shared settings), the paper of
// the shared print settings, the documents' current files.
std::optional<QString> pdfForPositions(const QList<DocumentSchema *> &documents, bool duplex, bool numbers,
                                       bool createPlaceholder, const QString &path, const SettingsSchema *share);

} // namespace kelvara
