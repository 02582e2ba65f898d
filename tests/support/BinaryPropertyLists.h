#pragma once

// Binary property lists ("bplist00") built object by object, so that a test
// can write exactly the shared, broken or hostile forms it needs.

#include <QByteArray>
#include <QList>

namespace kelvara::test {

// A binary property list of `objects` (each an object's bytes, in order;
// references and offsets two bytes wide) with object `top` as its value.
inline QByteArray binaryPlist(const QList<QByteArray> &objects, quint64 top = 0)
{
    QByteArray bytes("bplist00");
    QList<int> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(int(bytes.size()));
        bytes += object;
    }
    const qsizetype table = bytes.size();
    for (const int offset : offsets)
        bytes += char(offset >> 8), bytes += char(offset & 0xFF);
    bytes += QByteArray(6, '\0') + char(2) + char(2);
    auto eight = [&bytes](quint64 value) {
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += char((value >> shift) & 0xFF);
    };
    eight(quint64(objects.size()));
    eight(top);
    eight(quint64(table));
    return bytes;
}

// An array object of references to the objects `to`.
inline QByteArray arrayOf(const QList<int> &to)
{
    // Up to 14 members the count is in the marker, else a 2-byte integer follows.
    QByteArray object = to.size() < 15 ? QByteArray(1, char(0xA0 | to.size()))
                                       : QByteArray("\xaf\x11", 2) + char(to.size() >> 8) + char(to.size() & 0xFF);
    for (const int ref : to)
        object += char(ref >> 8), object += char(ref & 0xFF);
    return object;
}

// A text object of ASCII `text`.
inline QByteArray asciiText(const QByteArray &text)
{
    if (text.size() < 15)
        return char(0x50 | text.size()) + text;
    QByteArray object("\x5f\x12", 2); // the length in the 4-byte integer that follows
    for (int shift = 24; shift >= 0; shift -= 8)
        object += char((text.size() >> shift) & 0xFF);
    return object + text;
}

// A nesting of `depth` arrays, each holding the next, around true.
inline QByteArray nestedArrays(int depth)
{
    QList<QByteArray> objects;
    for (int i = 0; i < depth; ++i)
        objects.append(arrayOf({i + 1}));
    objects.append(QByteArray(1, char(0x09)));
    return binaryPlist(objects);
}

} // namespace kelvara::test
