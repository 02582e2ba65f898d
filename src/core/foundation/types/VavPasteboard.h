#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace kelvara {

// The kind of data handed to VavPasteboardDelegate::handlePasteboardData.
enum PasteboardDataType : quint32 {
    VavPasteboardDataPDF = 1,
    VavPasteboardDataJPEG = 2,
    VavPasteboardDataPNG = 3,
    VavPasteboardDataTIFF = 4,
    VavPasteboardDataImage = 5, // any other image
    VavPasteboardDataMail = 6,
    VavPasteboardDataHTML = 7,
    VavPasteboardDataCameraPDF = 8, // a PDF offered with "com.apple.sidecar.pasteboard-info"
};

// Receives what a VavPasteboard takes from a pasteboard. Each method
// answers whether it took the content; `context` is the caller's, passed
// through unchanged.
class VavPasteboardDelegate
{
public:
    virtual ~VavPasteboardDelegate() = default;

    virtual bool handlePasteboardData(const QByteArray &data, PasteboardDataType type, const QVariant &context) = 0;
    virtual bool handlePasteboardDataFromUrls(const QList<QUrl> &urls, const QVariant &context) = 0;
};

// The names of the pasteboards the reader treats as standard: the clipboard
// and the data of a drop. Any other name (a selection, a private
// pasteboard) is not standard.
namespace PasteboardName {
inline const QString general = QStringLiteral("general");
inline const QString drag = QStringLiteral("drag");
} // namespace PasteboardName

// Reads pasted or dropped content (a QMimeData) in a fixed order of
// preference and hands it to its delegate: either data with a type code, or
// a list of URLs.
//
// Formats. The reader looks for these QMimeData formats:
//   "text/uri-list"           URLs (file URLs and web URLs), one a line;
//   "NSFilenamesPboardType"   paths, one a line (UTF-8);
//   "text/plain" (or "text/plain;charset=utf-8") a text that may be a URL;
//   application/pdf, message/rfc822, "com.apple.mail.emlx", text/html,
//   image/png, image/jpeg, image/tiff and any other "image/..." type: data;
//   "com.apple.sidecar.pasteboard-info"  marks a PDF from a camera;
//   the two promise types of PasteboardType: file promises.
// File promises cannot be received on this system (MxFilePromiseStrategy
// ::unavailable): a pasteboard that announces them is logged and not taken.
//
// Messages go to the log core (VarIvo) at information and warning level.
//
// Threading: main thread only (checked, without stopping). Every delegate
// call happens synchronously inside the call that reads the pasteboard. The
// delegate is not owned; it must outlive the reader or be cleared first.
class VavPasteboard
{
public:
    VavPasteboard() = default;
    explicit VavPasteboard(VavPasteboardDelegate *delegate) : m_delegate(delegate) {}

    VavPasteboardDelegate *delegate() const { return m_delegate; }
    void setDelegate(VavPasteboardDelegate *delegate) { m_delegate = delegate; }

    // The formats the reader can take, duplicates removed; "image/*",
    // "audio/*" and "video/*" stand for every format under that prefix.
    // Computed once per process.
    QStringList supportedTypes() const;

    // True when one of the data's formats is supported; otherwise logs
    // "Unsupported types: <formats>" and answers false.
    bool containsSupportedType(const QMimeData &pasteboard) const;

    // The main entry: reads the pasteboard named `name` (see PasteboardName)
    // in the order of preference, and answers whether the delegate took the
    // content. A standard pasteboard offers its URLs, paths and URL text
    // before its data; any other pasteboard its data first.
    bool handlePasteboard(const QString &name, const QMimeData &pasteboard, const QVariant &context = {});

    // The data pass: PDF, mail, HTML, PNG, JPEG, TIFF, other images, in
    // that order; the first that the delegate takes ends it with true.
    bool handleDataBasedTypesInPasteboard(const QMimeData &pasteboard, const QVariant &context);

    // The promise pass: always false here (see above), after the warning
    // "Pasteboard: Announces file promises but yields no receiver: <formats>".
    bool handleFilePromisesInPasteboard(const QMimeData &pasteboard, const QVariant &context);

    // Normalises a list of entries (a QUrl stays, a text becomes a file URL
    // through mxFileURL, anything else is dropped) and hands it to the
    // delegate, whose answer is not used.
    void handleURLs(const QVariantList &entries, const QVariant &context);

    // Logs "handlePasteboardData: length=<bytes> type=<code>", then gives the
    // delegate's answer (false without a delegate).
    bool handlePasteboardData(const QByteArray &data, PasteboardDataType type, const QVariant &context);
    // The delegate's answer (false without a delegate).
    bool handlePasteboardDataFromUrls(const QList<QUrl> &urls, const QVariant &context);

private:
    VavPasteboardDelegate *m_delegate = nullptr;
};

} // namespace kelvara
