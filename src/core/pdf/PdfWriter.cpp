#include "core/pdf/PdfWriter.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/PdfCanvas.h"
#include "core/pdf/WrittenTextLayer.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>

namespace kelvara {

namespace {

QPDFObjectHandle rectangle(const QRectF &rect)
{
    return QPDFObjectHandle::newArray(
        QPDFObjectHandle::Rectangle(rect.left(), rect.top(), rect.right(), rect.bottom()));
}

// A name of the dictionary's that is not taken yet: "/<base>", "/<base>1" ...
std::string freeName(QPDFObjectHandle dictionary, const std::string &base)
{
    std::string name = "/" + base;
    for (int i = 1; dictionary.hasKey(name); ++i)
        name = "/" + base + std::to_string(i);
    return name;
}

// A dictionary of the page's own: a direct copy when it is shared or missing.
QPDFObjectHandle ownDictionary(QPDFObjectHandle holder, const std::string &key)
{
    QPDFObjectHandle current = holder.getKey(key);
    QPDFObjectHandle own = current.isDictionary() ? current.shallowCopy() : QPDFObjectHandle::newDictionary();
    holder.replaceKey(key, own);
    return own;
}

// Gives a copied page annotations of its own and its widgets' form fields a
// place in the output's form. A page copied on its own shares its
// annotations with every other copy of it, and its fields are lost, since
// nothing but the source's /AcroForm refers to them. Tells whether the page
// has annotations.
bool copyAnnotations(QPDFAcroFormDocumentHelper &outForm, QPDFObjectHandle copy, QPDFObjectHandle original,
                     QPDFAcroFormDocumentHelper &sourceForm)
{
    QPDFObjectHandle annotations = original.getKey("/Annots");
    if (!annotations.isArray() || annotations.getArrayNItems() == 0)
        return false;
    try {
        outForm.fixCopiedAnnotations(copy, original, sourceForm);
        // The copies of a page written twice point to the first copy.
        for (QPDFObjectHandle annotation : copy.getKey("/Annots").aitems()) {
            if (annotation.isDictionary() && annotation.hasKey("/P"))
                annotation.replaceKey("/P", copy);
        }
    } catch (const std::exception &error) {
        // The page keeps the annotations as the page copy holds them.
        log.warning(QStringLiteral("#pdf Could not copy the form fields of a page: ") + QString::fromUtf8(error.what()));
    }
    return true;
}

// Wraps the page's content in q ... Q and appends the layer form.
void addLayers(QPDF &out, QPDFObjectHandle page, const SmartPDFPage &source, const PdfCanvas &canvas,
               QPDFObjectHandle &fontProgram)
{
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&out, canvas.content().toStdString());
    QPDFObjectHandle formDictionary = form.getDict();
    formDictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    formDictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    formDictionary.replaceKey("/BBox", rectangle(source.mediaBox()));
    formDictionary.replaceKey("/Resources", canvas.resources(out, fontProgram));

    QPDFObjectHandle resources = ownDictionary(page, "/Resources");
    QPDFObjectHandle objects = ownDictionary(resources, "/XObject");
    const std::string name = freeName(objects, WrittenTextLayer::kFormName);
    objects.replaceKey(name, form);

    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    contents.appendItem(QPDFObjectHandle::newStream(&out, "q\n"));
    QPDFObjectHandle original = page.getKey("/Contents");
    if (original.isArray()) {
        for (QPDFObjectHandle item : original.aitems())
            contents.appendItem(item);
    } else if (original.isStream()) {
        contents.appendItem(original);
    }
    contents.appendItem(QPDFObjectHandle::newStream(&out, "\nQ\nq " + name + " Do Q\n"));
    page.replaceKey("/Contents", contents);
}

void writeAttributes(QPDF &out, const QVariantMap &attributes)
{
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const std::string key = QString(QLatin1Char('/') + it.key()).toStdString();
        const QVariant &value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toString().toStdString()));
            break;
        case QMetaType::Bool:
            info.replaceKey(key, QPDFObjectHandle::newBool(value.toBool()));
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            info.replaceKey(key, QPDFObjectHandle::newInteger(value.toLongLong()));
            break;
        case QMetaType::Double:
            info.replaceKey(key, QPDFObjectHandle::newReal(value.toDouble(), 6));
            break;
        default:
            break; // no PDF form for it
        }
    }
    out.getTrailer().replaceKey("/Info", out.makeIndirectObject(info));
}

// qpdf's output appended straight to the answer: its memory buffer would be
// copied twice more, which for a document of scans is most of the write.
class ByteArrayOutput final : public Pipeline
{
public:
    explicit ByteArrayOutput(QByteArray &bytes) : Pipeline("kelvara output", nullptr), m_bytes(bytes) {}
    void write(const unsigned char *data, size_t length) override
    {
        m_bytes.append(reinterpret_cast<const char *>(data), qsizetype(length));
    }
    void finish() override {}

private:
    QByteArray &m_bytes;
};

// Compresses the streams stored without a filter (metadata aside, which
// stays readable), so that the other streams can be copied as they are:
// qpdf's writer compresses a stream only by decoding whatever filters it
// has first.
void compressUnfilteredStreams(QPDF &out)
{
    for (QPDFObjectHandle &object : out.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dictionary = object.getDict();
        if (dictionary.hasKey("/Filter") || dictionary.isDictionaryOfType("/Metadata"))
            continue;
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        Pl_Buffer compressed("compressed stream");
        Pl_Flate flate("deflate", &compressed, Pl_Flate::a_deflate);
        flate.write(raw->getBuffer(), raw->getSize());
        flate.finish();
        object.replaceStreamData(compressed.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    }
}

QByteArray writtenBytes(QPDF &out, const std::string &minimumVersion, bool decodeStreams)
{
    if (!decodeStreams)
        compressUnfilteredStreams(out);
    QByteArray bytes;
    ByteArrayOutput output(bytes);
    QPDFWriter writer(out);
    writer.setOutputPipeline(&output);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setStreamDataMode(decodeStreams ? qpdf_s_compress : qpdf_s_preserve);
    writer.setDeterministicID(true);
    if (!minimumVersion.empty())
        writer.setMinimumPDFVersion(minimumVersion);
    writer.write();
    return bytes;
}

} // namespace

std::optional<QByteArray> PdfWriter::write(const QList<std::shared_ptr<SmartPDFPage>> &pages,
                                           const std::optional<QVariantMap> &attributes, const Options &options)
{
    // Lock every source, in address order so that two writers never wait
    // for each other, until qpdf has read all it copies.
    std::set<PdfSource *> sources;
    for (const auto &page : pages)
        sources.insert(page->source().get());
    std::vector<std::unique_lock<std::mutex>> locks;
    std::string version;
    for (PdfSource *source : sources) {
        locks.push_back(source->lock());
        version = std::max(version, source->pdfVersion());
    }
    try {
        QPDF out;
        out.setSuppressWarnings(true);
        out.emptyPDF();
        QPDFPageDocumentHelper document(out);
        QPDFAcroFormDocumentHelper outForm(out);
        std::map<PdfSource *, std::unique_ptr<QPDFAcroFormDocumentHelper>> sourceForms;
        bool needAppearances = false;
        QPDFObjectHandle fontProgram;
        // A page object met again (a clone beside its original) starts from
        // the copy as it was before the first one was changed.
        std::map<std::pair<PdfSource *, QPDFObjGen>, QPDFObjectHandle> unchanged;
        for (const auto &page : pages) {
            PdfSource *source = page->source().get();
            const auto key = std::pair(source, page->pageObject());
            QPDFObjectHandle original = source->qpdf().getObject(page->pageObject());
            QPDFObjectHandle copy;
            if (const auto found = unchanged.find(key); found != unchanged.end()) {
                copy = out.makeIndirectObject(found->second.shallowCopy());
                document.addPage(QPDFPageObjectHelper(copy), false);
            } else {
                document.addPage(QPDFPageObjectHelper(original), false);
                copy = out.getAllPages().back();
                unchanged.emplace(key, copy.shallowCopy());
            }
            std::unique_ptr<QPDFAcroFormDocumentHelper> &sourceForm = sourceForms[source];
            if (!sourceForm)
                sourceForm = std::make_unique<QPDFAcroFormDocumentHelper>(source->qpdf());
            if (copyAnnotations(outForm, copy, original, *sourceForm))
                needAppearances = needAppearances || sourceForm->getNeedAppearances();
            copy.replaceKey("/MediaBox", rectangle(page->mediaBox()));
            if (options.mediaBoxAsCropBox) {
                copy.removeKey("/CropBox");
                copy.removeKey("/TrimBox");
                copy.removeKey("/ArtBox");
                copy.removeKey("/BleedBox");
            }
            if (page->rotation() != 0)
                copy.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page->rotation()));
            else
                copy.removeKey("/Rotate");
            if (options.removeTextLayers)
                WrittenTextLayer::remove(copy);
            if (options.drawLayers && page->hasLayers()) {
                PdfCanvas canvas;
                page->drawLayers(canvas, options.debugLayers);
                if (!canvas.isEmpty())
                    addLayers(out, copy, *page, canvas, fontProgram);
            }
        }
        // Fields without appearances of their own are drawn by the viewer.
        if (needAppearances && outForm.hasAcroForm())
            outForm.setNeedAppearances(true);
        if (attributes)
            writeAttributes(out, *attributes);
        return writtenBytes(out, version, options.decodeStreams);
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("#pdf Could not write the PDF: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace kelvara
