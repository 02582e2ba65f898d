#include "core/foundation/data/BinaryPropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimeZone>
#include <QVariantMap>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvara::detail {
namespace {

using PlistCode = PropertyList::ErrorCode;

Error plistError(PlistCode code, const QString &message)
{
    return Error::make(QString::fromLatin1(PropertyList::kErrorDomain), code, message);
}

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// The "bplist00" form: a header, the objects, a table of their offsets and
// a 32-byte trailer naming the sizes, the object count, the top object and
// where the table starts. Every offset, count and reference is checked
// against the bytes there are; an object that contains itself is refused.
//
// Writers store a value once and refer to it from every place it appears
// (five times "EUR" is one text and five references). Such shared values
// are read once and handed out shared (Qt's implicit sharing), so a text
// named many times takes its memory once. Shared containers are unfolded
// into each place; the count of values visited is held to the count of
// bytes, which a tree without shared containers never exceeds (each
// reference takes at least one byte).
class BinaryParser
{
public:
    explicit BinaryParser(const QByteArray &bytes) : m_bytes(bytes) {}

    Result<QVariant> parse()
    {
        if (m_bytes.size() < 8 + 32)
            return malformed(QStringLiteral("too short"));
        const qsizetype trailer = m_bytes.size() - 32;
        m_offsetSize = byteAt(trailer + 6);
        m_refSize = byteAt(trailer + 7);
        const quint64 count = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        const quint64 table = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return malformed(QStringLiteral("bad trailer sizes"));
        if (count == 0 || count > quint64(trailer) || top >= count || table < 8 || table >= quint64(trailer)
            || (quint64(trailer) - table) / quint64(m_offsetSize) < count)
            return malformed(QStringLiteral("bad trailer"));
        m_count = count;
        m_table = qsizetype(table);
        m_active.fill(false, qsizetype(count));
        return object(top, 0);
    }

private:
    static Error malformed(const QString &what) { return plistError(PlistCode::malformed, QStringLiteral("binary property list: ") + what); }

    quint8 byteAt(qsizetype at) const { return quint8(m_bytes.at(at)); }

    // `size` bytes at `at` as a big-endian number (the caller checked the range).
    quint64 bigEndian(qsizetype at, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | byteAt(at + i);
        return value;
    }

    bool inObjects(qsizetype at, quint64 length) const
    {
        return at >= 8 && at <= m_table && quint64(m_table - at) >= length;
    }

    // The count in the marker's low nibble, or the integer object after it.
    std::optional<quint64> count(qsizetype &at, quint8 marker) const
    {
        const quint8 nibble = marker & 0x0F;
        if (nibble != 0x0F)
            return nibble;
        if (!inObjects(at, 1))
            return std::nullopt;
        const quint8 intMarker = byteAt(at);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            return std::nullopt;
        const int size = 1 << (intMarker & 0x0F);
        if (!inObjects(at + 1, quint64(size)))
            return std::nullopt;
        const quint64 value = bigEndian(at + 1, size);
        at += 1 + size;
        return value;
    }

    Result<QVariant> object(quint64 index, int depth)
    {
        if (depth > PropertyList::kMaxDepth)
            return plistError(PlistCode::tooDeep, QStringLiteral("binary property list nested too deeply"));
        if (index >= m_count)
            return malformed(QStringLiteral("reference out of range"));
        // Objects may be shared. Unfolded, a tree visits each reference once:
        // more visits than there are bytes can only come from shared
        // containers, which would let a few bytes stand for an enormous value.
        if (++m_visits > quint64(m_bytes.size()))
            return malformed(QStringLiteral("too many references"));
        if (m_active.at(qsizetype(index)))
            return malformed(QStringLiteral("an object contains itself"));
        if (const auto read = m_readValues.constFind(index); read != m_readValues.cend())
            return read.value();
        const quint64 offset = bigEndian(m_table + qsizetype(index) * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= quint64(m_table))
            return malformed(QStringLiteral("object offset out of range"));
        qsizetype at = qsizetype(offset);
        const quint8 marker = byteAt(at++);
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            break;
        case 0x1: {
            const int size = 1 << (marker & 0x0F);
            if (size > 16 || !inObjects(at, quint64(size)))
                return malformed(QStringLiteral("integer out of range"));
            if (size == 16) {
                // Unsigned 64-bit values above the signed range: the upper half is zero.
                if (bigEndian(at, 8) != 0)
                    return plistError(PlistCode::badValue, QStringLiteral("integer too large"));
                return QVariant(quint64(bigEndian(at + 8, 8)));
            }
            // 1, 2 and 4 bytes are unsigned, 8 bytes two's complement.
            return QVariant(qint64(bigEndian(at, size)));
        }
        case 0x2: {
            const int size = 1 << (marker & 0x0F);
            if ((size != 4 && size != 8) || !inObjects(at, quint64(size)))
                return malformed(QStringLiteral("real out of range"));
            if (size == 4) {
                const quint32 bits = quint32(bigEndian(at, 4));
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return QVariant(double(value));
            }
            const quint64 bits = bigEndian(at, 8);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return QVariant(value);
        }
        case 0x3: {
            if (marker != 0x33 || !inObjects(at, 8))
                return malformed(QStringLiteral("date out of range"));
            const quint64 bits = bigEndian(at, 8);
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            // About ±3000 years around the reference date.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
                return plistError(PlistCode::badValue, QStringLiteral("unreadable date"));
            const qint64 msecs = qint64(std::floor((seconds + kReferenceDateOffset) * 1000.0));
            return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            const std::optional<quint64> length = count(at, marker);
            const int unit = (marker >> 4) == 0x6 ? 2 : 1;
            if (!length || *length > quint64(m_bytes.size()) || !inObjects(at, *length * quint64(unit)))
                return malformed(QStringLiteral("data or text out of range"));
            const char *start = m_bytes.constData() + at;
            QVariant value;
            if ((marker >> 4) == 0x4) {
                value = QByteArray(start, qsizetype(*length));
            } else if ((marker >> 4) == 0x5) {
                value = QString::fromLatin1(start, qsizetype(*length));
            } else {
                QString text(qsizetype(*length), Qt::Uninitialized);
                for (qsizetype i = 0; i < qsizetype(*length); ++i)
                    text[i] = QChar(char16_t(bigEndian(at + 2 * i, 2)));
                value = text;
            }
            m_readValues.insert(index, value);
            return value;
        }
        case 0xA:
        case 0xD: {
            const std::optional<quint64> length = count(at, marker);
            const quint64 refs = (marker >> 4) == 0xD ? 2 : 1;
            // Each reference takes at least one byte: a count beyond the bytes
            // is refused before it is multiplied.
            if (!length || *length > quint64(m_bytes.size()) || !inObjects(at, *length * refs * quint64(m_refSize)))
                return malformed(QStringLiteral("container out of range"));
            m_active[qsizetype(index)] = true;
            Result<QVariant> result = (marker >> 4) == 0xA ? array(at, *length, depth) : dictionary(at, *length, depth);
            m_active[qsizetype(index)] = false;
            return result;
        }
        default:
            break;
        }
        return plistError(PlistCode::unexpectedElement,
                          QStringLiteral("binary property list: unsupported object 0x%1").arg(uint(marker), 2, 16, QChar(u'0')));
    }

    Result<QVariant> array(qsizetype at, quint64 length, int depth)
    {
        QVariantList list;
        for (quint64 i = 0; i < length; ++i) {
            Result<QVariant> element = object(bigEndian(at + qsizetype(i) * m_refSize, m_refSize), depth + 1);
            if (!element)
                return element.error();
            list.append(std::move(element).value());
        }
        return QVariant(list);
    }

    Result<QVariant> dictionary(qsizetype at, quint64 length, int depth)
    {
        QVariantMap map;
        for (quint64 i = 0; i < length; ++i) {
            Result<QVariant> key = object(bigEndian(at + qsizetype(i) * m_refSize, m_refSize), depth + 1);
            if (!key)
                return key.error();
            if (key.value().typeId() != QMetaType::QString)
                return plistError(PlistCode::unexpectedElement, QStringLiteral("binary property list: a key that is no text"));
            Result<QVariant> value
                = object(bigEndian(at + qsizetype(length + i) * m_refSize, m_refSize), depth + 1);
            if (!value)
                return value.error();
            map.insert(key.value().toString(), std::move(value).value());
        }
        return QVariant(map);
    }

    const QByteArray &m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    qsizetype m_table = 0;
    quint64 m_visits = 0;
    QList<bool> m_active; // objects being read, to refuse cycles
    QHash<quint64, QVariant> m_readValues; // texts and data already read, by object
};

} // namespace

bool isBinaryPropertyList(const QByteArray &bytes) { return bytes.startsWith("bplist00"); }

Result<QVariant> readBinaryPropertyList(const QByteArray &bytes) { return BinaryParser(bytes).parse(); }

} // namespace kelvara::detail
