/*
 * Decodes a proposed file name and checks it, answering either the text or an error with its
 * reason. The type is parsed first, because its charset picks the decoder; the dot, slash, control
 * character and length tests then run on the decoded text. The first failed test ends the call,
 * and nothing is trimmed or repaired, so a name is taken whole or refused.
 */
#include "core/pasteboard/DirectSaveName.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace kelvara {

namespace {

enum class NameError { type, charset, encoding, empty, hidden, folder, control, length };

Error refused(NameError code, const QString &why)
{
    return Error::make(QStringLiteral("DirectSaveName"), code, why);
}

// The charset parameter of a "text/plain" type, lower case; empty when the
// type names none; none when the type is no plain text.
std::optional<QByteArray> plainTextCharset(const QByteArray &type)
{
    // split() gives at least one part even for empty input, so first() is valid and an empty type
    // ends as "no plain text".
    const QList<QByteArray> parts = type.split(';');
    if (parts.first().trimmed().toLower() != "text/plain")
        return std::nullopt;
    QByteArray charset;
    // A later charset parameter replaces an earlier one. For example, text/plain; Charset="UTF-8"
    // gives utf-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf('=');
        if (equals < 0 || parts[i].left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parts[i].mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value.toLower();
    }
    return charset;
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold the
    // byte back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Result<QString> directSaveFileName(const QByteArray &bytes, const QByteArray &type)
{
    const std::optional<QByteArray> charset = plainTextCharset(type);
    if (!charset)
        return refused(NameError::type, QStringLiteral("the name is of type \"%1\", not plain text")
                                            .arg(QString::fromLatin1(type.left(100))));
    if (bytes.isEmpty())
        return refused(NameError::empty, QStringLiteral("the name is empty"));
    if (bytes.contains('\0'))
        return refused(NameError::control, QStringLiteral("the name holds a NUL"));

    QString name;
    if (*charset == "utf-8" || charset->isEmpty()) {
        const std::optional<QString> decoded = utf8(bytes);
        if (!decoded && !charset->isEmpty())
            return refused(NameError::encoding, QStringLiteral("the name is no valid UTF-8"));
        // Latin-1 maps each byte to a character and cannot fail: the bytes 47 72 FC DF 65 are no
        // valid UTF-8 and read as "Grüße".
        name = decoded ? *decoded : QString::fromLatin1(bytes);
    } else if (*charset == "iso-8859-1") {
        name = QString::fromLatin1(bytes);
    } else if (*charset == "us-ascii") {
        if (std::any_of(bytes.cbegin(), bytes.cend(), [](char byte) { return uchar(byte) > 0x7f; }))
            return refused(NameError::encoding, QStringLiteral("the name is no US-ASCII"));
        name = QString::fromLatin1(bytes);
    } else {
        return refused(NameError::charset, QStringLiteral("the name's charset \"%1\" is not read")
                                               .arg(QString::fromLatin1(charset->left(100))));
    }

    if (name.startsWith(u'.'))
        return refused(NameError::hidden, QStringLiteral("the name begins with a dot"));
    if (name.contains(u'/'))
        return refused(NameError::folder, QStringLiteral("the name holds a \"/\""));
    // The upper range matters for Latin-1 names, where byte 0x85 becomes the control character
    // U+0085.
    const bool control = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
    if (control)
        return refused(NameError::control, QStringLiteral("the name holds a control character"));
    // Measured after decoding, since Latin-1 can grow: 200 bytes of 0xFC become 400 bytes of UTF-8
    // and are refused.
    if (name.toUtf8().size() > kDirectSaveNameMaxBytes)
        return refused(NameError::length, QStringLiteral("the name is longer than %1 bytes").arg(kDirectSaveNameMaxBytes));
    return name;
}

} // namespace kelvara
