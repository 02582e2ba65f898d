/*
 * Turns a variant tree into compact base64 text and back, with KeyedArchive encoding the objects
 * in between. Writing archives first and encodes second; reading undoes both and then sends the
 * tree through one recursive pass over its tokens. Both directions report failure by an empty
 * result, and only archive errors are logged.
 */
#include "core/model/TemplateText.h"

#include "core/model/KeyedArchive.h"
#include "core/foundation/logging/MxLogger.h"

#include <QByteArray>

namespace kelvara {
namespace {

// Stored template texts are a few hundred characters; this bounds what a
// damaged or hostile setting can make the decoder allocate.
constexpr qsizetype kMaxTemplateTextLength = (KeyedArchive::kMaxBytes / 3) * 4 + 4;

// The reading rules of tokens, applied wherever a token sits in the object.
QVariant normaliseTokens(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<MVToken>()) {
        MVToken token = value.value<MVToken>();
        if (token.title.isEmpty())
            token.title = QStringLiteral("Test");
        // Applied on reading only, so an old key is replaced in storage once the object is
        // serialized again.
        if (token.key == u"sender.title")
            token.key = QStringLiteral("contact.title");
        return QVariant::fromValue(token);
    }
    if (value.typeId() == QMetaType::QVariantList) {
        // The list is a copy whose elements are overwritten in place, so tokens at any depth reach
        // the caller only through the returned value.
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = normaliseTokens(element);
        return list;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (QVariant &element : map)
            element = normaliseTokens(element);
        return map;
    }
    return value;
}

} // namespace

QString mxKelvaraDataSerialize(const QVariant &object)
{
    if (!object.isValid())
        return QString();
    const Result<QByteArray> archived = KeyedArchive::archive(object);
    if (!archived) {
        log.warning(QStringLiteral("Error serializing kelvara data: ") + archived.error().message);
        return QString();
    }
    QString text = QString::fromLatin1(archived.value().toBase64());
    text.remove(u'\n');
    // Padding follows from the length, so the reader can restore it: 4 bytes encode to 8
    // characters, 6 are stored, and the reader pads 6 back to 8.
    text.remove(u'=');
    return text;
}

std::optional<QVariant> mxKelvaraDataUnserialize(const std::optional<QString> &text)
{
    // The length is checked before anything is copied or decoded. The limit allows 4 characters
    // per 3 archive bytes, plus one group of 4 for the remainder.
    if (!text || text->isEmpty() || text->size() > kMaxTemplateTextLength)
        return std::nullopt;
    QString standard = *text;
    standard.replace(u'-', u'+');
    standard.replace(u'_', u'/');
    // A length of 5 would gain three "=", which the strict decoding below rejects.
    while (standard.size() % 4 != 0)
        standard.append(u'=');
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        standard.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    const Result<QVariant> object = KeyedArchive::unarchive(decoded.decoded);
    if (!object) {
        log.warning(QStringLiteral("Error unserializing kelvara data: ") + object.error().message);
        return std::nullopt;
    }
    return normaliseTokens(object.value());
}

} // namespace kelvara
