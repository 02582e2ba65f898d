#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>
#include <vector>

namespace kelvara {

// The PNGs scanned pages arrive as, decoded with libdeflate, which inflates
// the whole pixel stream at once, several times faster than zlib. It takes
// only plain files (8-bit gray or RGB, not interlaced, every chunk's check
// sum right, nothing beside the pixels but a resolution) and makes the image
// Qt's reader makes of them, pixels, format and dots per metre alike.
// Everything else is left to Qt's reader: `of` gives nothing.
class PlainPNGDecoder
{
public:
    // The file's layout when it is a plain PNG that Qt's reader would also
    // decode; nothing otherwise. Reads the chunks, not the pixels.
    static std::optional<PlainPNGDecoder> of(const QByteArray &data);

    QSize size() const { return m_size; }
    QImage::Format format() const { return m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32; }

    // Decodes into `image`, which must have size() and format() (its
    // memory may be kept from an earlier page), inflating into
    // `filteredRows` (resized; its memory too may be kept). False when the
    // pixel data is damaged or no memory is to be had; `image` then holds
    // part of it.
    bool decodeInto(QImage &image, std::vector<uchar> &filteredRows) const;

private:
    struct Span
    {
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    PlainPNGDecoder(const QByteArray &data) : m_data(data) {}

    QByteArray m_data;
    QSize m_size;
    bool m_gray = false;
    std::optional<int> m_dotsPerMeterX;
    std::optional<int> m_dotsPerMeterY;
    std::vector<Span> m_pixelData;
};

} // namespace kelvara
