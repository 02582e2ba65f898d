#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace kelvara {

// One resource of an HTML page: its bytes and their MIME type.
struct HTMLResource
{
    QByteArray bytes;
    QString mimeType;

    friend bool operator==(const HTMLResource &, const HTMLResource &) = default;
};

// The resources an HTML page carries beside its text (the inline images of
// a mail), each held once however often the page names it. The page names
// a resource by a short address of the scheme "kelvara-resource" whose path
// is an opaque token ("kelvara-resource:1"); a token is never a file name
// or a path. The renderers answer such addresses from here and load nothing
// else through the scheme.
//
// A plain value (the bytes are shared, not copied): copy it freely and
// read it from any thread.
class HTMLResources
{
public:
    // "kelvara-resource".
    static QString scheme();

    // Adds a resource and answers the address the page names it by.
    QString add(QByteArray bytes, QString mimeType);
    // The resource at `address`; null for any other address (another
    // scheme, an unknown token, a host, query or fragment).
    const HTMLResource *find(const QUrl &address) const;

    bool isEmpty() const { return m_resources.isEmpty(); }
    qsizetype count() const { return m_resources.size(); }
    // The bytes of all resources together.
    qint64 totalBytes() const { return m_totalBytes; }

    friend bool operator==(const HTMLResources &, const HTMLResources &) = default;

private:
    QList<HTMLResource> m_resources;
    qint64 m_totalBytes = 0;
};

} // namespace kelvara
