#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// An asset URL taken apart ("asset:///<cid>/<idx>/<name>?t=<type>&s=<size>&d=<checksum>").
// Unlike assetInfoFromAssetUrl() it logs nothing and accepts a URL without
// "d", so readers of the log that only look (the projection, search) never
// raise messages about documents they merely list.
//
// A plain value; pure, any thread.
struct ProjectionAssetRef
{
    QString cid;
    quint64 idx = 0;
    QString name;     // parts after the index joined with "/", empty when none
    QString type;     // "t", or "application/octet-stream"
    qint64 size = 0;  // "s", required
    QString checksum; // "d", or empty

    // Nothing for no text, an empty one, no URL, another scheme, fewer than
    // two path parts (a non-empty host counts as the first), an index that is
    // no unsigned decimal, or an "s" that is missing or no decimal integer.
    // Of query items of the same name the last counts; one without a value
    // removes the name.
    static std::optional<ProjectionAssetRef> fromAssetUrl(const std::optional<QString> &assetUrl);

    friend bool operator==(const ProjectionAssetRef &, const ProjectionAssetRef &) = default;
};

} // namespace kelvara
