#include "core/sync/EntryTransactionHistory.h"

#include <algorithm>

namespace kelvara {

quint32 EntryTransactionHistory::clientNumber(const QString &clientId)
{
    const auto found = m_clientNumbers.constFind(clientId);
    if (found != m_clientNumbers.cend())
        return found.value();
    const auto number = quint32(m_clients.size());
    m_clients.append(clientId);
    m_clientNumbers.insert(clientId, number);
    return number;
}

EntryTransactionHistory::Refs &EntryTransactionHistory::refsOf(const QString &uid)
{
    if (const std::optional<CompactUid> compact = CompactUid::from(uid))
        return m_compact[*compact];
    return m_other[uid];
}

const EntryTransactionHistory::Refs *EntryTransactionHistory::findRefs(const QString &uid) const
{
    if (const std::optional<CompactUid> compact = CompactUid::from(uid)) {
        const auto found = m_compact.constFind(*compact);
        return found == m_compact.cend() ? nullptr : &found.value();
    }
    const auto found = m_other.constFind(uid);
    return found == m_other.cend() ? nullptr : &found.value();
}

void EntryTransactionHistory::add(const QString &uid, const QString &clientId, qint64 index)
{
    const Ref ref{index, clientNumber(clientId)};
    const std::optional<CompactUid> compact = CompactUid::from(uid);
    Refs &refs = compact ? m_compact[*compact] : m_other[uid];
    if (std::find(refs.cbegin(), refs.cend(), ref) != refs.cend())
        return;
    refs.append(ref);
    if (m_journal) {
        if (compact)
            m_journal->compact.append(*compact);
        else
            m_journal->other.append(uid);
    }
}

void EntryTransactionHistory::startJournal()
{
    m_journal.emplace();
}

void EntryTransactionHistory::endJournal()
{
    m_journal.reset();
}

namespace {

// Takes the newest file off each record named, newest first (each add()
// appended one), and drops records left without any.
template<typename Keys, typename Records>
void takeBack(const Keys &keys, Records &records)
{
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        const auto found = records.find(*key);
        if (found == records.end() || found->isEmpty())
            continue;
        found->removeLast();
        if (found->isEmpty())
            records.erase(found);
    }
}

} // namespace

void EntryTransactionHistory::rollBack()
{
    if (!m_journal)
        return;
    const Journal journal = std::move(*m_journal);
    m_journal.reset();
    takeBack(journal.compact, m_compact);
    takeBack(journal.other, m_other);
}

EntryTransactionHistory::ByClient EntryTransactionHistory::byClient(const Refs &refs) const
{
    ByClient clients;
    for (const Ref &ref : refs)
        clients[m_clients.at(ref.client)].append(ref.index);
    return clients;
}

EntryTransactionHistory::ByClient EntryTransactionHistory::clientsOf(const QString &uid) const
{
    const Refs *refs = findRefs(uid);
    return refs ? byClient(*refs) : ByClient();
}

QMap<QString, EntryTransactionHistory::ByClient> EntryTransactionHistory::toMap() const
{
    QMap<QString, ByClient> map;
    for (auto record = m_compact.cbegin(); record != m_compact.cend(); ++record)
        map.insert(record.key().toString(), byClient(record.value()));
    for (auto record = m_other.cbegin(); record != m_other.cend(); ++record)
        map.insert(record.key(), byClient(record.value()));
    return map;
}

EntryTransactionHistory EntryTransactionHistory::fromMap(const QMap<QString, ByClient> &map)
{
    EntryTransactionHistory history;
    history.m_compact.reserve(map.size());
    for (auto record = map.cbegin(); record != map.cend(); ++record) {
        Refs &refs = history.refsOf(record.key());
        for (auto client = record.value().cbegin(); client != record.value().cend(); ++client) {
            const quint32 number = history.clientNumber(client.key());
            // As they are: a list that names an index twice keeps both.
            for (const qint64 index : client.value())
                refs.append(Ref{index, number});
        }
    }
    return history;
}

} // namespace kelvara
