/*
 * Reads the files embedded in a PDF held in memory. Entries are gathered from the embedded files'
 * name tree and then from the catalog's /AF array, repeated indirect ones are skipped, and each
 * remaining stream is decoded up to a byte limit. An entry that cannot be read is left out, while
 * a document that cannot be opened gives nothing.
 */
#include "core/pdf/PdfAttachments.h"

#include "core/foundation/logging/MxLogger.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>

#include <exception>
#include <set>
#include <stdexcept>

namespace kelvara {
namespace {

// Collects a stream's decoded bytes and gives up past a limit, so that a
// small compressed stream cannot inflate into all of memory.
class LimitedCollector : public Pipeline
{
public:
    LimitedCollector(QByteArray &out, qint64 limit) : Pipeline("limited collector", nullptr), m_out(out), m_limit(limit)
    {
    }

    void write(unsigned char const *data, size_t length) override
    {
        // Comparing with the room left avoids a sum that could overflow: with a limit of 100 and
        // 90 bytes held, 10 more fit and 11 throw. The limit holds for one attachment, as each has
        // its own collector.
        if (qint64(length) > m_limit - m_out.size())
            throw std::length_error("embedded file too large");
        m_out.append(reinterpret_cast<const char *>(data), qsizetype(length));
    }
    void finish() override {}

private:
    // Refers to the attachment's own data, which must outlive the collector.
    QByteArray &m_out;
    qint64 m_limit;
};

QString textOf(QPDFObjectHandle object)
{
    return object.isString() ? QString::fromStdString(object.getUTF8Value()) : QString();
}

QString nameOf(QPDFObjectHandle object)
{
    // qpdf returns names with their slash, so "/Data" becomes "Data".
    return object.isName() ? QString::fromStdString(object.getName()).mid(1) : QString();
}

// The attachment a file entry names; nothing when its stream is
// missing, too large or does not decode.
std::optional<PdfAttachment> attachmentOf(QPDFObjectHandle entry, qint64 maximumBytes)
{
    if (!entry.isDictionary())
        return std::nullopt;
    QPDFObjectHandle files = entry.getKey("/EF");
    if (!files.isDictionary())
        return std::nullopt;
    // For the stream as for the file name, /UF is tried first and /F is the fallback.
    QPDFObjectHandle stream = files.getKey("/UF");
    if (!stream.isStream())
        stream = files.getKey("/F");
    if (!stream.isStream())
        return std::nullopt;
    PdfAttachment attachment;
    attachment.name = textOf(entry.getKey("/UF"));
    if (attachment.name.isEmpty())
        attachment.name = textOf(entry.getKey("/F"));
    attachment.relationship = nameOf(entry.getKey("/AFRelationship"));
    attachment.subtype = nameOf(stream.getDict().getKey("/Subtype"));
    try {
        LimitedCollector collector(attachment.data, maximumBytes);
        // Set by qpdf when it applies the stream's filters. If it stays false, the bytes are still
        // encoded and the attachment is refused.
        bool decoded = false;
        if (!stream.pipeStreamData(&collector, &decoded, 0, qpdf_dl_generalized, true) || !decoded)
            return std::nullopt;
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Embedded file ") + attachment.name + QStringLiteral(" not read: ")
                  + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    return attachment;
}

} // namespace

std::optional<QList<PdfAttachment>> readPdfAttachments(const QByteArray &pdf, qint64 maximumBytes)
{
    if (pdf.isEmpty())
        return std::nullopt;
    // qpdf reads from the bytes of `pdf` without copying them, and the entries read through qpdf,
    // so both must stay alive until the last stream is decoded.
    QPDF qpdf;
    QList<QPDFObjectHandle> entries;
    try {
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("attachments", pdf.constData(), size_t(pdf.size()));
        for (const auto &[name, entry] : QPDFEmbeddedFileDocumentHelper(qpdf).getEmbeddedFiles())
            entries.append(entry->getObjectHandle());
        QPDFObjectHandle associated = qpdf.getRoot().getKey("/AF");
        if (associated.isArray()) {
            for (QPDFObjectHandle entry : associated.aitems())
                entries.append(entry);
        }
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Not a readable PDF: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    QList<PdfAttachment> attachments;
    // Only indirect objects have a number that identifies them. Direct entries all report the same
    // one, so without the isIndirect() test the second would pass for a repeat of the first.
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle &entry : entries) {
        try {
            // An entry both named and associated is one file; the
            // relationship lives on the entry, so either road reads
            // it.
            if (entry.isIndirect() && !seen.insert(entry.getObjGen()).second)
                continue;
            if (std::optional<PdfAttachment> attachment = attachmentOf(entry, maximumBytes))
                attachments.append(std::move(*attachment));
        } catch (const std::exception &error) {
            // Caught inside the loop, so one broken entry does not cost the others.
            log.debug(QStringLiteral("#pdf Embedded file skipped: ") + QString::fromUtf8(error.what()));
        }
    }
    return attachments;
}

} // namespace kelvara
