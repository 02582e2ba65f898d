/*
 * Makes random identifier texts, answers questions about MIME types and compares variants in
 * depth. The URL helpers reduce a URL to its path extension and look that up by file-name pattern;
 * urlConformsTo then passes the resulting type name to utiConformsTo. isDeepEqual calls itself for
 * the members of maps and lists. No results are kept between calls.
 */
#include "core/foundation/types/Vav.h"

#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDebug>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

namespace kelvara {

namespace {

// The URL's path extension (after the last dot of the last path component);
// empty when there is none.
QString pathExtension(const QUrl &url)
{
    // Only the path is looked at, so a query cannot supply the extension: "/a/b.tar.gz?v=1.2"
    // gives "gz". This is pure text work; the file need not exist.
    return QFileInfo(url.path()).suffix();
}

// The MIME type the database's globs give for a file-name extension.
QMimeType mimeTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return {};
    // The invented name "file.pdf" stands in for extension "pdf", so the name patterns alone
    // decide and no content is read. Several types may match; the first is used.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    return types.isEmpty() ? QMimeType() : types.first();
}

bool isMap(const QVariant &v)
{
    // The exact type id is compared, and hashes count as maps because toMap() brings both to the
    // same form for isDeepEqual.
    const int id = v.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

bool isList(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

QString describe(const QVariant &v)
{
    QString text;
    QDebug(&text).noquote().nospace() << v;
    return text;
}

void warnNotDeepEqual(const QVariant &a, const QVariant &b)
{
    log.warning(QStringLiteral("Not deep equal at ") % describe(a) % QStringLiteral(" != ") % describe(b)
                % QStringLiteral(" [") % QLatin1String(a.typeName()) % QStringLiteral(" =! ")
                % QLatin1String(b.typeName()) % u']');
}

} // namespace

QString Vav::uid()
{
    return canonicalBase64String(mxData(QUuid::createUuid()));
}

std::optional<QString> Vav::base32EncodingWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    return detail::base32Pack(data, kAlphabet);
}

QString Vav::uidShort()
{
    // The dereference holds because a UUID gives 16 bytes and only empty data yields nullopt. Its
    // 128 bits fill 25 groups of 5 with 3 bits left over, hence 26 characters.
    return *base32EncodingWithData(mxData(QUuid::createUuid()));
}

QString Vav::filenameExtensionForUTI(const QString &uti)
{
    // An unknown type name gives an invalid QMimeType with an empty suffix, so it ends in "bin" as
    // well.
    const QString suffix = QMimeDatabase().mimeTypeForName(uti).preferredSuffix();
    return suffix.isEmpty() ? QStringLiteral("bin") : suffix;
}

std::optional<QString> Vav::mimeForURL(const QUrl &url)
{
    const QString extension = pathExtension(url);
    const QMimeType type = mimeTypeForExtension(extension);
    if (type.isValid())
        return type.name();
    if (extension == QLatin1String("webmanifest"))
        return QStringLiteral("application/manifest+json");
    return std::nullopt;
}

bool Vav::utiConformsTo(const QString &uti, const QStringList &types)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(uti);
    for (const QString &other : types) {
        // Comparing the names first lets a type that the database does not know still conform to
        // itself.
        if (other == uti || (type.isValid() && type.inherits(other)))
            return true;
    }
    return false;
}

bool Vav::urlConformsTo(const QUrl &url, const QStringList &types)
{
    const QMimeType type = mimeTypeForExtension(pathExtension(url));
    return type.isValid() && utiConformsTo(type.name(), types);
}

bool Vav::isDeepEqual(const QVariant &a, const QVariant &b)
{
    // Qt's comparison already looks inside containers, so {a: 1} against {a: 2} ends here and logs
    // the two whole maps, not the member.
    if (a != b) {
        warnNotDeepEqual(a, b);
        return false;
    }
    if (isMap(a)) {
        if (!isMap(b))
            return false;
        const QVariantMap first = a.toMap();
        const QVariantMap second = b.toMap();
        // QVariantMap sorts its keys, so the two lists can be compared directly even when the
        // values came from unordered hashes. Equal keys also mean that each lookup below finds an
        // entry.
        if (first.keys() != second.keys())
            return false;
        for (auto it = first.cbegin(); it != first.cend(); ++it) {
            const QVariant other = second.value(it.key());
            if (!isDeepEqual(it.value(), other)) {
                warnNotDeepEqual(it.value(), other);
                return false;
            }
        }
        return true;
    }
    if (isList(a)) {
        if (!isList(b))
            return false;
        const QVariantList first = a.toList();
        const QVariantList second = b.toList();
        if (first.size() != second.size())
            return false;
        for (qsizetype i = 0; i < first.size(); ++i) {
            if (!isDeepEqual(first.at(i), second.at(i))) {
                warnNotDeepEqual(first.at(i), second.at(i));
                return false;
            }
        }
    }
    return true;
}

} // namespace kelvara
