/*
 * Keeps lists of client and index pairs per record uid, in two layers. The lower layer is the
 * status file's own text, which fromStatusText() only checks; it is decoded once, on the first
 * question that needs it, and shared by copies. The upper layer holds what add() noted since, and
 * the lower one is not changed by it. Readers such as clientsOf(), size(), toMap() and
 * writePretty() join the two on the fly. A journal started before a run of add() calls lets
 * rollBack() take that run back.
 */
#include "core/sync/EntryTransactionHistory.h"

#include "core/foundation/json/MxJSONEncoder.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace kelvara {

namespace {

// Reads the history's form in the status file's text (strict JSON), from a
// position on.
class HistoryText
{
public:
    // Keeps a bare pointer into the text, so the array must outlive the reader and stay
    // unmodified; the views from plainString() point into the same bytes.
    HistoryText(const QByteArray &text, qsizetype position)
        : m_data(text.constData()), m_size(text.size()), m_i(position)
    {
    }

    qsizetype position() const { return m_i; }

    void skipSpace()
    {
        while (m_i < m_size && (m_data[m_i] == ' ' || m_data[m_i] == '\n' || m_data[m_i] == '\r' || m_data[m_i] == '\t'))
            ++m_i;
    }

    // Takes `c` after blanks, if it is there.
    bool take(char c)
    {
        // Blanks are consumed even when the character is missing. The reads that may follow skip
        // blanks themselves, so a failed take() can be followed by another attempt.
        skipSpace();
        if (m_i >= m_size || m_data[m_i] != c)
            return false;
        ++m_i;
        return true;
    }

    // A string of printable ASCII without escapes: its bytes.
    std::optional<QByteArrayView> plainString()
    {
        if (!take('"'))
            return std::nullopt;
        const qsizetype start = m_i;
        for (; m_i < m_size; ++m_i) {
            const auto c = static_cast<unsigned char>(m_data[m_i]);
            if (c == '"') {
                const QByteArrayView text(m_data + start, m_i - start);
                ++m_i;
                return text;
            }
            // A backslash or a byte outside printable ASCII gives up the whole reading, not just
            // this string, because readHistory() passes the failure up.
            if (c < 0x20 || c > 0x7e || c == '\\')
                return std::nullopt;
        }
        return std::nullopt;
    }

    // An integer that the general reader reads as one of 64 bits: an
    // optional minus, digits without a leading zero, no fraction, no
    // exponent.
    std::optional<qint64> integer()
    {
        skipSpace();
        const bool negative = m_i < m_size && m_data[m_i] == '-';
        if (negative)
            ++m_i;
        const qsizetype first = m_i;
        // The magnitude, up to 2^63 (the least negative number).
        constexpr quint64 kMostNegative = quint64(std::numeric_limits<qint64>::max()) + 1;
        quint64 magnitude = 0;
        for (; m_i < m_size && m_data[m_i] >= '0' && m_data[m_i] <= '9'; ++m_i) {
            const auto digit = quint64(m_data[m_i] - '0');
            // Tests before multiplying, so the magnitude cannot pass 2^63. With 922337203685477580
            // read so far, a next digit 8 passes, as (2^63 - 8) / 10 is that same number, and
            // gives 9223372036854775808; a 9 lowers the limit to 922337203685477579 and is
            // refused.
            if (magnitude > (kMostNegative - digit) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
        }
        const qsizetype digits = m_i - first;
        // Refuses a lone minus, a position without digits and forms such as 007, while a single 0
        // passes.
        if (digits == 0 || (digits > 1 && m_data[first] == '0'))
            return std::nullopt;
        if (m_i < m_size && (m_data[m_i] == '.' || m_data[m_i] == 'e' || m_data[m_i] == 'E'))
            return std::nullopt; // a number of another kind
        // 2^63 is one more than the largest qint64, so it is answered directly instead of being
        // cast and negated.
        if (negative)
            return magnitude == kMostNegative ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(magnitude);
    }

private:
    const char *m_data;
    qsizetype m_size;
    qsizetype m_i;
};

// Walks the history's form: record(uid) at each record, client(id) at each
// of its clients, index(n) at each index, endRecord() after each record.
// False, anywhere in the walk, when the text is not of that form.
template<typename Visitor>
bool readHistory(HistoryText &in, Visitor &visitor)
{
    // Visitors get events as the text is parsed, so on a false return they may already hold part
    // of the history. fromStatusText() therefore runs a visitor that just counts before anything
    // is decoded.
    if (!in.take('{'))
        return false;
    if (in.take('}'))
        return true;
    do {
        const std::optional<QByteArrayView> uid = in.plainString();
        if (!uid || !in.take(':') || !in.take('{'))
            return false;
        visitor.record(*uid);
        if (!in.take('}')) {
            do {
                const std::optional<QByteArrayView> client = in.plainString();
                if (!client || !in.take(':') || !in.take('['))
                    return false;
                visitor.client(*client);
                if (!in.take(']')) {
                    do {
                        const std::optional<qint64> index = in.integer();
                        if (!index)
                            return false;
                        visitor.index(*index);
                    } while (in.take(','));
                    if (!in.take(']'))
                        return false;
                }
            } while (in.take(','));
            if (!in.take('}'))
                return false;
        }
        visitor.endRecord();
    } while (in.take(','));
    return in.take('}');
}

// Counts the records, for the decoding to make room for them at once.
struct RecordCounter
{
    qsizetype records = 0;
    void record(QByteArrayView) { ++records; }
    void client(QByteArrayView) {}
    void index(qint64) {}
    void endRecord() {}
};

std::optional<CompactUid> compactUid(QByteArrayView plain)
{
    // Has to sort uids into the same two groups as CompactUid::from(), because findRefs() searches
    // just the map that from() selects.
    if (plain.size() != CompactUid::kChars)
        return std::nullopt;
    CompactUid compact; // plain text is printable ASCII: none is NUL or beyond 0x7f
    std::copy(plain.begin(), plain.end(), compact.chars.begin());
    return compact;
}

bool isPlain(char16_t c)
{
    // Leaves out the same characters that HistoryText::plainString() refuses, DEL (0x7f) among
    // them, so a name written raw can be read back by it.
    return c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\';
}

// Printable ASCII that needs no escape.
bool isPlain(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return isPlain(char16_t(static_cast<unsigned char>(c))); });
}

// A member name as the status file's writer writes it (MxJSONEncoder).
void writeName(QByteArray &out, const QString &name)
{
    const bool plain = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return isPlain(c.unicode()); });
    // A single character outside the plain set sends the whole name to the encoder;
    // fromStatusText() then returns nothing for the resulting text.
    if (!plain) {
        out += MxJSONEncoder{}.encodeToData(name);
        return;
    }
    out += '"';
    for (const QChar c : name)
        out += char(c.unicode());
    out += '"';
}

} // namespace

// The status file's text of the history and where in it the value lies,
// checked when it was read; decoded on first use, for every copy.
struct EntryTransactionHistory::Stored
{
    QByteArray text;
    qsizetype begin = 0;
    qsizetype records = 0; // with names given twice counted twice
    std::once_flag decodeOnce;
    // Has no stored text of its own, so stored() returns null on it and the joining methods go
    // just one layer deep.
    EntryTransactionHistory decoded; // written once, under decodeOnce

    void decode()
    {
        // Each record's lists as the general reader leaves them: a name
        // given twice keeps its last value, in the record as in the history.
        struct Decoder
        {
            EntryTransactionHistory &history;
            std::optional<CompactUid> compact;
            QString other;
            QVarLengthArray<std::pair<QByteArrayView, quint32>, 4> clientNumbers; // by the client's text
            QVarLengthArray<std::pair<quint32, QVarLengthArray<qint64, 2>>, 2> clients;

            void record(QByteArrayView uid)
            {
                compact = compactUid(uid);
                other = compact ? QString() : QString::fromLatin1(uid);
                clients.clear();
            }
            void client(QByteArrayView id)
            {
                // Matches on raw bytes first, so a client seen before costs no QString. The views
                // stay valid because the text belongs to the same Stored.
                const auto known = std::find_if(clientNumbers.cbegin(), clientNumbers.cend(),
                                                [id](const auto &entry) { return entry.first == id; });
                const quint32 number = known != clientNumbers.cend()
                    ? known->second
                    : history.clientNumber(QString::fromLatin1(id));
                if (known == clientNumbers.cend())
                    clientNumbers.append({id, number});
                // Erasing and appending makes the last value win. For {"a": [1], "b": [2], "a":
                // [3]} the list ends as b with 2 and a with 3, and the 1 is gone.
                const auto same = std::find_if(clients.begin(), clients.end(),
                                               [number](const auto &entry) { return entry.first == number; });
                if (same != clients.end())
                    clients.erase(same);
                clients.append({number, {}});
            }
            // readHistory() reports a client before its indexes, so back() exists here.
            void index(qint64 index) { clients.back().second.append(index); }
            void endRecord()
            {
                Refs refs;
                // Flattens the lists into one run of refs. With a as client 0 and b as client 1,
                // {"a": [5, 6], "b": [5]} becomes (5, 0), (6, 0), (5, 1). A client with an empty
                // list leaves no ref, but the record itself is still stored.
                for (const auto &[number, indexes] : clients) {
                    for (const qint64 index : indexes)
                        refs.append(Ref{index, number});
                }
                if (compact)
                    history.m_compact.insert(*compact, refs);
                else
                    history.m_other.insert(other, refs);
            }
        };
        // An upper bound: repeated uids and uids that go to m_other are counted too.
        decoded.m_compact.reserve(records);
        Decoder decoder{decoded, {}, {}, {}, {}};
        HistoryText in(text, begin);
        const bool read = readHistory(in, decoder);
        Q_ASSERT_X(read, "EntryTransactionHistory", "a stored history that was checked does not read");
        Q_UNUSED(read);
    }
};

std::optional<EntryTransactionHistory> EntryTransactionHistory::fromStatusText(const QByteArray &text,
                                                                              qsizetype &position)
{
    // The position moves past the closing brace on success and stays as it was on failure, so a
    // caller can still read the same place in another way.
    HistoryText in(text, position);
    in.skipSpace();
    const qsizetype begin = in.position();
    RecordCounter check;
    if (!readHistory(in, check))
        return std::nullopt;
    position = in.position();
    auto stored = std::make_shared<Stored>();
    stored->text = text;
    stored->begin = begin;
    stored->records = check.records;
    EntryTransactionHistory history;
    history.m_stored = std::move(stored);
    return history;
}

const EntryTransactionHistory *EntryTransactionHistory::stored() const
{
    if (!m_stored)
        return nullptr;
    // Copies share one Stored, so call_once() lets the first caller decode while others wait.
    // fromStatusText() created the object non-const, which makes writing through the cast defined.
    // The pointer returned is good as long as this history or a copy holds m_stored.
    auto *stored = const_cast<Stored *>(m_stored.get());
    std::call_once(stored->decodeOnce, [stored] { stored->decode(); });
    return &stored->decoded;
}

quint32 EntryTransactionHistory::clientNumber(const QString &clientId)
{
    const auto found = m_clientNumbers.constFind(clientId);
    if (found != m_clientNumbers.cend())
        return found.value();
    // A client's number is its position in m_clients. Refs store the number, so entries must not
    // be removed or reordered while refs exist; rollBack() leaves them in place.
    const auto number = quint32(m_clients.size());
    m_clients.append(clientId);
    m_clientNumbers.insert(clientId, number);
    return number;
}

// Creates an empty entry when the uid is new, which lets fromMap() keep records without clients.
// The reference must not be used after the map changes again.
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
    // Compares with this layer alone, so the stored text is not decoded here; a ref that the
    // stored layer has too is filtered when the layers are joined. Returning before the journal
    // matters: a journal entry without an append would make rollBack() remove an older ref.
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
    // Starts empty: an earlier journal still open is dropped, and its additions can no longer be
    // rolled back.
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
    // Each key undoes one append at the end of its record's list. If a record held [x] and the
    // journal names it twice, its list [x, y, z] goes back to [x, y] and then to [x].
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        const auto found = records.find(*key);
        if (found == records.end() || found->isEmpty())
            continue;
        found->removeLast();
        // An entry left empty would still count in size() and be written as {}.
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
    // The order between the two maps is free, since a uid belongs to just one of them. Client
    // numbers given out meanwhile stay.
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

EntryTransactionHistory::ByClient EntryTransactionHistory::merged(const EntryTransactionHistory *stored,
                                                                  const Refs *storedRefs,
                                                                  const EntryTransactionHistory &added,
                                                                  const Refs *addedRefs)
{
    // Client numbers are private to each history: 0 may be one client in the stored layer and
    // another in the added one. Each layer's refs are turned into names by its own table before
    // they are joined.
    ByClient clients = stored && storedRefs ? stored->byClient(*storedRefs) : ByClient();
    if (!addedRefs)
        return clients;
    for (const Ref &ref : *addedRefs) {
        QList<qint64> &indexes = clients[added.m_clients.at(ref.client)];
        if (!indexes.contains(ref.index))
            indexes.append(ref.index);
    }
    return clients;
}

EntryTransactionHistory::ByClient EntryTransactionHistory::clientsOf(const QString &uid) const
{
    const EntryTransactionHistory *old = stored();
    const Refs *oldRefs = old ? old->findRefs(uid) : nullptr;
    const Refs *refs = findRefs(uid);
    // Without a second layer to join, no duplicate check is needed. When there is no stored text,
    // oldRefs is null as well, so the choice falls to this layer or to an empty result.
    if (!old || !refs)
        return oldRefs ? old->byClient(*oldRefs) : refs ? byClient(*refs) : ByClient();
    return merged(old, oldRefs, *this, refs);
}

qsizetype EntryTransactionHistory::size() const
{
    const EntryTransactionHistory *old = stored();
    if (!old)
        return m_compact.size() + m_other.size();
    qsizetype count = old->m_compact.size() + old->m_other.size();
    // Counts a uid found in both layers once: 3 stored and 2 noted since, one of them already
    // stored, give 3 + 1 = 4.
    for (auto record = m_compact.cbegin(); record != m_compact.cend(); ++record)
        count += old->m_compact.contains(record.key()) ? 0 : 1;
    for (auto record = m_other.cbegin(); record != m_other.cend(); ++record)
        count += old->m_other.contains(record.key()) ? 0 : 1;
    return count;
}

QMap<QString, EntryTransactionHistory::ByClient> EntryTransactionHistory::toMap() const
{
    const EntryTransactionHistory *old = stored();
    if (!old) {
        QMap<QString, ByClient> map;
        for (auto record = m_compact.cbegin(); record != m_compact.cend(); ++record)
            map.insert(record.key().toString(), byClient(record.value()));
        for (auto record = m_other.cbegin(); record != m_other.cend(); ++record)
            map.insert(record.key(), byClient(record.value()));
        return map;
    }
    // Starts from the stored records; those noted since replace their entry with the joined lists,
    // and records the stored layer lacks are added.
    QMap<QString, ByClient> map = old->toMap();
    for (auto record = m_compact.cbegin(); record != m_compact.cend(); ++record) {
        const auto oldRefs = old->m_compact.constFind(record.key());
        const Refs *stored = oldRefs != old->m_compact.cend() ? &oldRefs.value() : nullptr;
        map.insert(record.key().toString(), merged(old, stored, *this, &record.value()));
    }
    for (auto record = m_other.cbegin(); record != m_other.cend(); ++record) {
        const auto oldRefs = old->m_other.constFind(record.key());
        const Refs *stored = oldRefs != old->m_other.cend() ? &oldRefs.value() : nullptr;
        map.insert(record.key(), merged(old, stored, *this, &record.value()));
    }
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

void EntryTransactionHistory::writePretty(QByteArray &out, int depth) const
{
    // Every record once: the stored ones with what was noted since, then
    // those noted only since; written in the order of their uids.
    struct Entry
    {
        // These point into the maps of this history and the decoded one, which stay unchanged for
        // the length of the call.
        const CompactUid *compact; // or
        const QString *other;
        const Refs *stored;
        const Refs *added;

        QString uid() const { return compact ? compact->toString() : *other; }
    };
    const EntryTransactionHistory *old = stored();
    std::vector<Entry> entries;
    entries.reserve(size_t(m_compact.size() + m_other.size() + (old ? old->m_compact.size() + old->m_other.size() : 0)));
    const auto addedCompact = [this](const CompactUid &uid) {
        const auto found = m_compact.constFind(uid);
        return found == m_compact.cend() ? nullptr : &found.value();
    };
    const auto addedOther = [this](const QString &uid) {
        const auto found = m_other.constFind(uid);
        return found == m_other.cend() ? nullptr : &found.value();
    };
    if (old) {
        for (auto record = old->m_compact.cbegin(); record != old->m_compact.cend(); ++record)
            entries.push_back({&record.key(), nullptr, &record.value(), addedCompact(record.key())});
        for (auto record = old->m_other.cbegin(); record != old->m_other.cend(); ++record)
            entries.push_back({nullptr, &record.key(), &record.value(), addedOther(record.key())});
    }
    for (auto record = m_compact.cbegin(); record != m_compact.cend(); ++record) {
        if (!old || !old->m_compact.contains(record.key()))
            entries.push_back({&record.key(), nullptr, nullptr, &record.value()});
    }
    for (auto record = m_other.cbegin(); record != m_other.cend(); ++record) {
        if (!old || !old->m_other.contains(record.key()))
            entries.push_back({nullptr, &record.key(), nullptr, &record.value()});
    }
    if (entries.empty()) {
        out += "{}";
        return;
    }
    // ASCII in bytes sorts as in UTF-16.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Two compact uids compare byte by byte without building strings; a mixed pair goes
        // through uid().
        if (a.compact && b.compact)
            return a.compact->chars < b.compact->chars;
        return a.uid() < b.uid();
    });

    // Two spaces per level. At depth 1 records stand at 4 spaces, clients at 6, indexes at 8 and
    // the closing brace at 2; the opening brace goes wherever the output ends.
    const QByteArray recordIndent(2 * (depth + 1), ' ');
    const QByteArray clientIndent(2 * (depth + 2), ' ');
    const QByteArray indexIndent(2 * (depth + 3), ' ');
    // A record's files by client: the stored ones, then those noted since
    // that they do not hold.
    QVarLengthArray<std::pair<QString, QVarLengthArray<qint64, 4>>, 4> clients;
    // With once set, an index the client already has is skipped: stored [4, 5] joined with added
    // [5, 6] gives [4, 5, 6]. With it unset, a repeated index is kept.
    const auto note = [&clients](const QString &client, qint64 index, bool once) {
        auto found = std::find_if(clients.begin(), clients.end(), [&client](const auto &entry) { return entry.first == client; });
        if (found == clients.end()) {
            clients.append({client, {}});
            found = clients.end() - 1;
        } else if (once && std::find(found->second.cbegin(), found->second.cend(), index) != found->second.cend()) {
            return;
        }
        found->second.append(index);
    };
    out += "{\n";
    for (size_t e = 0; e < entries.size(); ++e) {
        const Entry &entry = entries[e];
        clients.clear();
        if (entry.stored) {
            for (const Ref &ref : *entry.stored)
                note(old->m_clients.at(ref.client), ref.index, false);
        }
        if (entry.added) {
            // Lists as they are, unless joined to stored ones (add() never
            // notes a file twice).
            for (const Ref &ref : *entry.added)
                note(m_clients.at(ref.client), ref.index, entry.stored != nullptr);
        }
        // Clients go out by name, while indexes keep the order in which they were noted.
        std::sort(clients.begin(), clients.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out += recordIndent;
        if (entry.compact && isPlain(QByteArrayView(entry.compact->chars.data(), CompactUid::kChars))) {
            out += '"';
            out.append(entry.compact->chars.data(), CompactUid::kChars);
            out += '"';
        } else {
            writeName(out, entry.uid());
        }
        out += " : ";
        if (clients.isEmpty()) {
            out += "{}";
        } else {
            out += "{\n";
            for (qsizetype c = 0; c < clients.size(); ++c) {
                out += clientIndent;
                writeName(out, clients[c].first);
                out += " : [\n";
                const auto &indexes = clients[c].second;
                // A client gets into the list together with its first index, so there is at least
                // one to write, and the last one ends its line without a comma.
                for (qsizetype i = 0; i < indexes.size(); ++i) {
                    out += indexIndent;
                    out += QByteArray::number(indexes[i]);
                    out += i + 1 == indexes.size() ? "\n" : ",\n";
                }
                out += clientIndent;
                out += ']';
                out += c + 1 == clients.size() ? "\n" : ",\n";
            }
            out += recordIndent;
            out += '}';
        }
        out += e + 1 == entries.size() ? "\n" : ",\n";
    }
    // No line break follows the closing brace; the caller continues that line.
    out += QByteArray(2 * depth, ' ');
    out += '}';
}

} // namespace kelvara
