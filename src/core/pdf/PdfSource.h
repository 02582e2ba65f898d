#pragma once

#include <qpdf/QPDF.hh>

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace kelvara {

// One parsed PDF (a QPDF) that pages read their content from.
//
// A page of a SmartPDFDocument refers to its page object in a source and
// never changes it: rotation, layers and every other edit live on the
// SmartPDFPage and are applied when a document is written. Clones and
// copies of a page therefore share the source, and a source lives as long
// as any page refers to it.
//
// Threading: QPDF is not thread-safe and even reading fills its caches, so
// every use of qpdf() happens under lock(). The writer holds the locks of
// all the sources it copies from until the output is written, because qpdf
// reads foreign stream data only then.
class PdfSource
{
public:
    // Parses PDF bytes; nothing when qpdf cannot read them (also with a
    // password other than the empty one). Inherited page attributes are
    // pushed down to the pages once, here.
    static std::shared_ptr<PdfSource> open(QByteArray bytes);
    // An empty PDF for pages that are made here.
    static std::shared_ptr<PdfSource> empty();

    Q_DISABLE_COPY_MOVE(PdfSource)
    ~PdfSource();

    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }
    QPDF &qpdf() { return *m_qpdf; } // under lock() only

    // As read when opened.
    bool isEncrypted() const { return m_encrypted; }
    bool allowsCopying() const { return m_allowsCopying; }
    const std::string &pdfVersion() const { return m_version; }

private:
    PdfSource(QByteArray bytes, std::unique_ptr<QPDF> qpdf);

    std::mutex m_mutex;
    QByteArray m_bytes; // qpdf reads from these as long as it lives
    std::unique_ptr<QPDF> m_qpdf;
    bool m_encrypted = false;
    bool m_allowsCopying = true;
    std::string m_version;
};

} // namespace kelvara
