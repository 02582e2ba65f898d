#pragma once

#include "core/pdf/PdfColorSpace.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>

namespace kelvara {

// The samples of an image object whose filters have been removed, with
// everything needed to read them: a bitmap as the PDF describes it.
//
// Invariants (checked by the reader before it makes one): width and height
// are positive; bitsPerComponent is 1, 2, 4, 8 or 16 (at most 8 for an
// indexed space); bitsPerPixel = components × bitsPerComponent;
// bytesPerRow = (width × bitsPerPixel + 7) / 8; samples hold at least
// height × bytesPerRow bytes; decode is empty or holds two numbers per
// component. Rows end at their last used byte.
//
// A plain value; safe to copy between threads.
struct EmbeddedRawImage
{
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    int bitsPerPixel = 0;
    qsizetype bytesPerRow = 0;
    PdfColorSpace colorSpace;
    QList<double> decode;
    QByteArray samples;

    // The bitmap as a QImage: Format_Grayscale8 for gray spaces,
    // Format_RGB32 otherwise; the decode array applied. Its resolution is
    // left to the caller. A null image when the samples cannot be read.
    QImage toImage() const;

    // The invariants above hold (toImage() reads nothing otherwise).
    bool isConsistent() const;
};

// One image of a page: decoded samples, or the still encoded bytes of a
// JPEG or JPEG 2000 stream for the caller to decode.
struct EmbeddedImage
{
    std::variant<EmbeddedRawImage, QByteArray> value;

    bool isRaw() const { return value.index() == 0; }
    const EmbeddedRawImage &raw() const { return std::get<0>(value); }
    const QByteArray &jpg() const { return std::get<1>(value); }
};

// A page that cannot be read for its images.
class PDFReadError : public std::exception
{
public:
    enum class Case {
        couldNotGetPageReference,  // the page has no PDF page object
        couldNotOpenPageDictionary, // the page object is no dictionary
        couldNotReadResources,     // the page dictionary has no "Resources" dictionary
        cannotCopyData,            // an image stream's data cannot be copied out
    };

    explicit PDFReadError(Case c) : m_case(c) {}
    Case kind() const { return m_case; }
    // The case's name, as the log lines print it.
    QString description() const;
    const char *what() const noexcept override { return "PDFReadError"; }

private:
    Case m_case;
};

// An image object that cannot be decoded.
class RawDecodingError : public std::exception
{
public:
    enum class Case {
        noColorSpace,        // no "ColorSpace" entry; filters() says which filters the stream has
        unknownColorSpace,   // a colour-space family not built here; name() says which
        cannotConstructImage, // the samples do not make an image (sizes, data, limits)
        cannotReadSize,      // "Width" or "Height" is missing
        cannotReadBitsPerComponent,
        corruptColorSpace,   // a malformed colour-space description
        noLookupTable,       // an indexed space whose lookup is neither a string nor a stream
        exceedsBudget,       // the image would take more than the read has left (EmbeddedImageBudget)
    };

    explicit RawDecodingError(Case c) : m_case(c) {}
    static RawDecodingError noColorSpace(std::optional<QStringList> filters);
    static RawDecodingError unknownColorSpace(QString name);

    Case kind() const { return m_case; }
    const std::optional<QStringList> &filters() const { return m_filters; }
    const QString &name() const { return m_name; }
    // The case's name and payload: "noColorSpace([\"CCITTFaxDecode\"])",
    // "unknownColorSpace(\"CalRGB\")", "cannotConstructImage".
    QString description() const;
    const char *what() const noexcept override { return "RawDecodingError"; }

private:
    Case m_case;
    std::optional<QStringList> m_filters;
    QString m_name;
};

} // namespace kelvara
