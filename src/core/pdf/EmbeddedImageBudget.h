#pragma once

#include <QtGlobal>

namespace kelvara {

// What one read of a document's images may cost, whatever the document
// claims: the bytes the reader decodes out of streams (samples, JPEG bytes,
// colour tables and profiles, each stream once) and the pixels of the
// images it hands out (every time, since each caller makes a bitmap of each).
// A tiny PDF can name a stream that inflates to gigabytes, or name one large
// image a hundred times; the budget ends such a read early.
//
// Only ever shrinks. A plain value, not shared between threads.
class EmbeddedImageBudget
{
public:
    static constexpr qint64 kMaxDecodedBytes = qint64(256) * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 100'000'000;

    EmbeddedImageBudget() = default;
    EmbeddedImageBudget(qint64 bytes, qint64 pixels) : m_bytes(qMax<qint64>(bytes, 0)), m_pixels(qMax<qint64>(pixels, 0)) {}

    qint64 remainingBytes() const { return m_bytes; }
    qint64 remainingPixels() const { return m_pixels; }

    bool allowsBytes(qint64 bytes) const { return bytes >= 0 && bytes <= m_bytes; }
    bool allowsPixels(qint64 pixels) const { return pixels >= 0 && pixels <= m_pixels; }

    // Takes what was spent; at most what remains (a decode stopped at the
    // limit has spent all of it).
    void spendBytes(qint64 bytes) { m_bytes -= qBound<qint64>(0, bytes, m_bytes); }
    void spendPixels(qint64 pixels) { m_pixels -= qBound<qint64>(0, pixels, m_pixels); }

private:
    qint64 m_bytes = kMaxDecodedBytes;
    qint64 m_pixels = kMaxPixels;
};

} // namespace kelvara
