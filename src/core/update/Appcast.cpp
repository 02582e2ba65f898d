/*
 * Reads an RSS update feed from memory into a list of releases and picks the newest one above a
 * given version. Appcast::read() walks the XML token by token in one pass, keeping the current
 * item's title, notes and enclosure until its end tag, where itemFrom() turns them into an
 * AppcastItem or drops them. A feed that breaks a limit or is not well-formed fails as a whole,
 * while an unusable item is left out and the rest still count.
 */
#include "core/update/Appcast.h"

#include <QXmlStreamReader>

namespace kelvara {

namespace {

// The first attribute with this local name wins. The result is a view, so `attributes` must
// outlive it; a missing attribute gives an empty view, which the callers treat like an empty
// value.
QStringView attribute(const QXmlStreamAttributes &attributes, QStringView localName)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == localName)
            return a.value();
    return {};
}

std::optional<AppcastItem> itemFrom(const QString &title, const QString &notes, const QXmlStreamAttributes &enclosure)
{
    const QUrl url(attribute(enclosure, u"url").toString(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    const std::optional<UpdateVersion> version = UpdateVersion::parse(attribute(enclosure, u"version").toString());
    if (!version)
        return std::nullopt;
    // With the abort option a stray character yields an empty array instead of being skipped, so
    // bad or missing Base64 fails the size test below. 64 bytes take 88 Base64 characters.
    const QByteArray signature = QByteArray::fromBase64(attribute(enclosure, u"signature").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != 64)
        return std::nullopt;
    // A missing or empty length stays -1 and the item is kept; a length that is given but negative
    // or no number drops the item.
    qint64 length = -1;
    if (const QStringView text = attribute(enclosure, u"length"); !text.isEmpty()) {
        bool ok = false;
        length = text.toLongLong(&ok);
        if (!ok || length < 0)
            return std::nullopt;
    }
    return AppcastItem{title, notes, url, *version, length, signature};
}

} // namespace

std::optional<Appcast> Appcast::read(const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<Appcast> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.size() > kMaxBytes)
        return fail(QStringLiteral("the feed is larger than %1 bytes").arg(kMaxBytes));

    QXmlStreamReader reader(bytes);
    Appcast appcast;
    int depth = 0;
    int itemCount = 0;
    bool inItem = false;
    // For rss > channel > item the item lies at depth 3, so its own title and enclosure are those
    // at depth 4; a title nested deeper is ignored.
    int itemDepth = 0;
    QString title;
    QString notes;
    std::optional<QXmlStreamAttributes> enclosure;
    bool sawRss = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("the feed declares a document type"));
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxDepth)
                return fail(QStringLiteral("the feed nests deeper than %1 elements").arg(kMaxDepth));
            const QStringView name = reader.name();
            if (depth == 1) {
                if (name != u"rss")
                    return fail(QStringLiteral("the feed is no RSS document"));
                sawRss = true;
            } else if (name == u"item" && !inItem) {
                if (++itemCount > kMaxItems)
                    return fail(QStringLiteral("the feed lists more than %1 items").arg(kMaxItems));
                inItem = true;
                itemDepth = depth;
                title.clear();
                notes.clear();
                enclosure.reset();
            } else if (inItem && depth == itemDepth + 1) {
                if (name == u"enclosure") {
                    // A later enclosure in the same item replaces an earlier one.
                    enclosure = reader.attributes();
                } else if (name == u"title" || name == u"description") {
                    // Decided before the text is read, because `name` is a view into the reader,
                    // which then moves on.
                    const bool isTitle = name == u"title";
                    const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                    --depth; // readElementText consumed the end element
                    if (text.size() > kMaxTextLength)
                        return fail(QStringLiteral("an item's text is longer than %1 characters").arg(kMaxTextLength));
                    (isTitle ? title : notes) = text;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Tested before the depth is lowered: the end tag still has the depth its start tag
            // was given.
            if (inItem && depth == itemDepth) {
                inItem = false;
                if (enclosure)
                    if (std::optional<AppcastItem> item = itemFrom(title.trimmed(), notes.trimmed(), *enclosure))
                        appcast.items.append(*item);
            }
            --depth;
            break;
        default:
            break;
        }
    }
    // An error also ends the loop, as it does for a feed cut off midway, and the items gathered so
    // far are then dropped.
    if (reader.hasError())
        return fail(QStringLiteral("the feed is no well-formed XML: %1").arg(reader.errorString()));
    if (!sawRss)
        return fail(QStringLiteral("the feed is empty"));
    return appcast;
}

std::optional<AppcastItem> Appcast::newestAfter(const UpdateVersion &current) const
{
    std::optional<AppcastItem> newest;
    // Both comparisons are strict, so of two items with equal versions the one listed first is
    // kept.
    for (const AppcastItem &item : items)
        if (current < item.version && (!newest || newest->version < item.version))
            newest = item;
    return newest;
}

} // namespace kelvara
