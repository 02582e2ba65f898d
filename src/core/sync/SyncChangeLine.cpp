/*
 * Holds one change object as a flat list of members sorted by name, each name once, and converts
 * it to and from QVariantMap. Both ways of building a line establish that order before the
 * envelope is read, because every lookup, the envelope's included, is a binary search over it.
 */
#include "core/sync/SyncChangeLine.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/sync/SyncChange.h"

#include <algorithm>

namespace kelvara {

namespace {

bool byName(const SyncChangeLine::Member &a, const SyncChangeLine::Member &b)
{
    return a.name < b.name;
}

} // namespace

SyncChangeLine::SyncChangeLine(const QVariantMap &change)
{
    // A QVariantMap iterates in ascending key order with unique keys, so no sort is needed here.
    m_members.reserve(change.size());
    for (auto it = change.cbegin(); it != change.cend(); ++it)
        m_members.append(Member{it.key(), it.value()});
    readEnvelope();
}

SyncChangeLine SyncChangeLine::fromMembers(QList<Member> members)
{
    SyncChangeLine line;
    // A stable sort keeps a repeated name's members in their order: the
    // last of each run is the one kept.
    std::stable_sort(members.begin(), members.end(), byName);
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members.at(i + 1).name == members.at(i).name)
            continue;
        // Moving is fine because later passes compare only forward: members b, a=1, a=2 sort to
        // a=1, a=2, b and leave a=2, b.
        line.m_members.append(std::move(members[i]));
    }
    line.readEnvelope();
    return line;
}

void SyncChangeLine::readEnvelope()
{
    // A member of another kind is not converted: a version sent as the text "5" leaves m_version
    // untouched, though value() still finds it.
    if (const QVariant *id = value(kSyncChangeIdKey); id && variantKind(*id) == VariantKind::Text)
        m_id = id->toString();
    if (const QVariant *version = value(kSyncChangeVersionKey); version && variantKind(*version) == VariantKind::Integer)
        m_version = version->toLongLong();
    if (const QVariant *kind = value(kSyncChangeTypeKey); kind && variantKind(*kind) == VariantKind::Text)
        m_kind = kind->toString();
}

bool SyncChangeLine::isDocument() const
{
    return m_kind == QLatin1String("doc");
}

const QVariant *SyncChangeLine::value(const QString &name) const
{
    const auto found = std::lower_bound(m_members.cbegin(), m_members.cend(), name,
                                        [](const Member &member, const QString &key) { return member.name < key; });
    // The pointer refers into m_members; a member holding a JSON null gives a non-null pointer,
    // unlike an absent one.
    return found != m_members.cend() && found->name == name ? &found->value : nullptr;
}

QVariantMap SyncChangeLine::toVariantMap() const
{
    QVariantMap map;
    for (const Member &member : m_members)
        map.insert(member.name, member.value);
    return map;
}

SyncChangeLines::SyncChangeLines(const QList<QVariantMap> &maps)
{
    m_lines.reserve(maps.size());
    for (const QVariantMap &map : maps)
        m_lines.append(SyncChangeLine(map));
}

SyncChangeLines::operator QList<QVariantMap>() const
{
    QList<QVariantMap> maps;
    maps.reserve(m_lines.size());
    for (const SyncChangeLine &line : m_lines)
        maps.append(line.toVariantMap());
    return maps;
}

} // namespace kelvara
