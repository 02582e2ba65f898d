#include "core/pdf/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kelvara {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back into decodeJpegSamples(). No C++ object with a destructor
// lives in that function's frame across the jump.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(info->err)->jump, 1);
}

void jpegSilentMessage(j_common_ptr, int) {}
void jpegSilentOutput(j_common_ptr) {}

// Plain C-style work between setjmp and the end of the decoder's life:
// nothing here needs destroying when libjpeg jumps back. Returns false on
// any failure (`out` may then hold part of the samples).
bool decodeJpegSamples(const unsigned char *data, unsigned long size, qint64 maxPixels, JpegSamples *out)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilentMessage;
    errors.base.output_message = jpegSilentOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Keep the stored colour model: no YCbCr to RGB is wanted for
    // 4-component images, but 3-component YCbCr becomes RGB as a PDF reader
    // shows it.
    if (info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK;
    const qint64 pixels = qint64(info.image_width) * qint64(info.image_height);
    if (info.image_width == 0 || info.image_height == 0 || pixels > maxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->components = components;
    out->samples.resize(qsizetype(pixels) * components);
    const qsizetype rowBytes = qsizetype(info.output_width) * components;
    auto *target = reinterpret_cast<unsigned char *>(out->samples.data());
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target + qsizetype(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const bool inverted = components == 4 && info.saw_Adobe_marker;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (inverted) {
        for (qsizetype i = 0; i < out->samples.size(); ++i)
            target[i] = static_cast<unsigned char>(255 - target[i]);
    }
    return true;
}

// As above, for the header only.
bool readJpegPixels(const unsigned char *data, unsigned long size, qint64 *pixels)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilentMessage;
    errors.base.output_message = jpegSilentOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    *pixels = qint64(info.image_width) * qint64(info.image_height);
    jpeg_destroy_decompress(&info);
    return read;
}

} // namespace

std::optional<qint64> jpegPixels(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    qint64 pixels = 0;
    if (!readJpegPixels(reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size(), &pixels))
        return std::nullopt;
    return pixels;
}

std::optional<JpegSamples> decodeJpeg(const QByteArray &bytes, qint64 maxPixels)
{
    if (bytes.isEmpty())
        return std::nullopt;
    JpegSamples samples;
    if (!decodeJpegSamples(reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size(),
                           maxPixels, &samples)) {
        return std::nullopt;
    }
    return samples;
}

} // namespace kelvara
