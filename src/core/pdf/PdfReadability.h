#pragma once

#include <QByteArray>

namespace kelvara {

// Whether bytes open as a PDF in both readers the program relies on: QtPdf,
// which shows and renders pages, and qpdf, which edits and writes them.
enum class PdfReadability {
    readable,   // both open it with at least one page
    locked,     // it asks for a password before anything is shown
    unreadable, // damaged or cut short: a reader refuses it or finds no page
};

// Any thread.
PdfReadability pdfReadability(const QByteArray &bytes);

} // namespace kelvara
