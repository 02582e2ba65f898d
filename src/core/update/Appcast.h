#pragma once

#include "core/update/UpdateVersion.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

// One release of an update feed: an RSS item whose enclosure carries the
// archive and its facts:
//
//   <item>
//     <title>Kelvara 0.2</title>
//     <description>What is new …</description>
//     <enclosure url="https://…/Kelvara-0.2.tar.gz" length="1234"
//                version="0.2" signature="<Ed25519 signature, Base64>"/>
//   </item>
//
// The attributes may carry a namespace prefix; only their local names count.
struct AppcastItem
{
    QString title;
    QString notes;
    QUrl url;
    UpdateVersion version;
    qint64 length = -1; // -1: not given
    QByteArray signature; // the 64 signature bytes
};

// The update feed as the update host sends it. The feed comes from the
// network, so the reader refuses what does not fit in its limits (size,
// nesting, number of items, document type declarations) and skips items
// without a usable archive, version or signature.
struct Appcast
{
    static constexpr qsizetype kMaxBytes = 1 << 20;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxItems = 256;
    static constexpr qsizetype kMaxTextLength = 64 * 1024;

    QList<AppcastItem> items;

    // Absent with `error` set when the bytes are no feed within the limits.
    static std::optional<Appcast> read(const QByteArray &bytes, QString *error = nullptr);

    // The newest item newer than `current`; absent when there is none.
    std::optional<AppcastItem> newestAfter(const UpdateVersion &current) const;
};

} // namespace kelvara
