// Fuzz target: the bytes a web server sends back for a rate table's GET.
#include "core/payments/HttpResponseParser.h"

#include <QByteArrayView>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    constexpr qint64 kLimit = 4096;
    // The first byte chooses the size of the pieces the rest arrives in.
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    kelvara::HttpResponseParser whole(kLimit);
    whole.feed(bytes);
    whole.finish();
    kelvara::HttpResponseParser pieces(kLimit);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        pieces.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    pieces.finish();

    // The pieces never change the reading, and no body passes the limit.
    if (whole.state() != pieces.state() || whole.body() != pieces.body() || whole.body().size() > kLimit)
        __builtin_trap();
    return 0;
}
