#include "core/model/SyncHistory.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/types/LenientConversions.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvara {

namespace {

std::optional<qint64> numberAsInt64(const QVariant &value)
{
    if (isNumberKind(variantKind(value)))
        return toLongLong(value);
    return std::nullopt;
}

// A character that JSON writes as itself inside a string and that reads
// back as itself: printable ASCII other than the quote and the backslash.
bool isPlain(char c)
{
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
}

// The entry in the pair form [integer, text]: its version and client id.
std::optional<std::pair<qint64, QString>> pairOf(const QVariant &entry)
{
    if (variantKind(entry) != VariantKind::List)
        return std::nullopt;
    const QVariantList elements = entry.toList();
    if (elements.size() != 2 || variantKind(elements.at(0)) != VariantKind::Integer
        || variantKind(elements.at(1)) != VariantKind::Text)
        return std::nullopt;
    return std::make_pair(elements.at(0).toLongLong(), elements.at(1).toString());
}

// The field names of histories read on this thread, each made once: a
// library's records share a few dozen names. Bounded, for histories of
// unusual names.
class FieldNames
{
public:
    QString name(std::string_view bytes)
    {
        if (const auto found = m_names.find(bytes); found != m_names.end())
            return found->second;
        QString made = QString::fromLatin1(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (m_names.size() < kMaxNames)
            m_names.emplace(std::string(bytes), made);
        return made;
    }

private:
    static constexpr size_t kMaxNames = 4096;
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_names;
};

// Reads the compact form; every step answers false at the first byte it does
// not expect.
class CompactReader
{
public:
    explicit CompactReader(QByteArrayView json) : m_json(json) {}

    bool read(QList<SyncHistoryMap::Entry> &entries)
    {
        thread_local FieldNames fieldNames;
        if (!take('{'))
            return false;
        if (take('}'))
            return atEnd();
        std::string_view lastClient;
        QString lastClientId;
        do {
            SyncHistoryMap::Entry entry;
            entry.hasVersion = entry.hasClientId = true;
            std::string_view field, client;
            if (!text(field) || !take(':') || !take('[') || !integer(entry.version) || !take(',') || !text(client)
                || !take(']'))
                return false;
            entry.field = fieldNames.name(field);
            // Most entries name the same few clients.
            if (client != lastClient || lastClientId.isNull()) {
                lastClient = client;
                lastClientId = QString::fromLatin1(QByteArrayView(client.data(), qsizetype(client.size())));
            }
            entry.clientId = lastClientId;
            entries.append(std::move(entry));
        } while (take(','));
        return take('}') && atEnd();
    }

private:
    bool atEnd() const { return m_at == m_json.size(); }

    bool take(char c)
    {
        if (m_at < m_json.size() && m_json[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool text(std::string_view &out)
    {
        if (!take('"'))
            return false;
        const qsizetype start = m_at;
        while (m_at < m_json.size() && isPlain(m_json[m_at]))
            ++m_at;
        const qsizetype end = m_at;
        if (!take('"'))
            return false;
        out = std::string_view(m_json.data() + start, size_t(end - start));
        return true;
    }

    // A JSON integer of at most 18 digits, which every reader keeps as a
    // signed 64-bit integer.
    bool integer(qint64 &out)
    {
        const qsizetype start = m_at;
        take('-');
        const qsizetype digits = m_at;
        while (m_at < m_json.size() && m_json[m_at] >= '0' && m_json[m_at] <= '9')
            ++m_at;
        const qsizetype count = m_at - digits;
        if (count == 0 || count > 18 || (count > 1 && m_json[digits] == '0'))
            return false;
        const char *first = m_json.data() + start;
        return std::from_chars(first, m_json.data() + m_at, out).ec == std::errc();
    }

    QByteArrayView m_json;
    qsizetype m_at = 0;
};


} // namespace

std::optional<qint64> syncHistoryVersion(const QVariant &entry)
{
    if (variantKind(entry) == VariantKind::List) {
        const QVariantList elements = entry.toList();
        if (!elements.isEmpty())
            return numberAsInt64(elements.first());
    }
    return numberAsInt64(entry);
}

std::optional<QString> syncHistoryClientId(const QVariant &entry)
{
    if (variantKind(entry) != VariantKind::List)
        return std::nullopt;
    const QVariantList elements = entry.toList();
    if (elements.size() < 2 || variantKind(elements.at(1)) != VariantKind::Text)
        return std::nullopt;
    return elements.at(1).toString();
}

// --- SyncHistoryMap ------------------------------------------------------------------

SyncHistoryMap::SyncHistoryMap(const QVariantMap &history)
{
    m_entries.reserve(history.size());
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        Entry entry;
        entry.field = it.key();
        if (const std::optional<std::pair<qint64, QString>> pair = pairOf(it.value())) {
            entry.version = pair->first;
            entry.clientId = pair->second;
            entry.hasVersion = entry.hasClientId = true;
        } else {
            const std::optional<qint64> version = syncHistoryVersion(it.value());
            const std::optional<QString> clientId = syncHistoryClientId(it.value());
            entry.version = version.value_or(0);
            entry.hasVersion = version.has_value();
            entry.clientId = clientId.value_or(QString());
            entry.hasClientId = clientId.has_value();
            entry.other = it.value();
        }
        m_entries.append(std::move(entry)); // the map's order is the field order
    }
}

qsizetype SyncHistoryMap::lowerBound(const QString &field) const
{
    return std::lower_bound(m_entries.cbegin(), m_entries.cend(), field,
                            [](const Entry &entry, const QString &key) { return entry.field < key; })
        - m_entries.cbegin();
}

const SyncHistoryMap::Entry *SyncHistoryMap::find(const QString &field) const
{
    const qsizetype at = lowerBound(field);
    if (at < m_entries.size() && m_entries.at(at).field == field)
        return &m_entries.at(at);
    return nullptr;
}

void SyncHistoryMap::set(Entry entry)
{
    const qsizetype at = lowerBound(entry.field);
    if (at < m_entries.size() && m_entries.at(at).field == entry.field) {
        m_entries[at] = std::move(entry);
        return;
    }
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(std::max<qsizetype>(16, m_entries.size() * 2));
    m_entries.insert(at, std::move(entry));
}

void SyncHistoryMap::setPair(const QString &field, qint64 version, const QString &clientId)
{
    set(Entry{field, version, clientId, true, true, {}});
}

QVariantMap SyncHistoryMap::toVariantMap() const
{
    QVariantMap map;
    for (const Entry &entry : m_entries)
        map.insert(entry.field, entry.other.isValid() ? entry.other : QVariantList{entry.version, entry.clientId});
    return map;
}

std::optional<QByteArray> SyncHistoryMap::toJson() const
{
    // Pairs whose field and client id are plain ASCII are written here: such
    // fields sort alike in every form, so in field order they are in the
    // order of their UTF-8 bytes, and nothing in them is escaped. Any other
    // map (an entry of another form, a field or client id to escape) is
    // written by the general writer.
    qsizetype size = 2;
    for (const Entry &entry : m_entries) {
        if (entry.other.isValid())
            return toJsonData(toVariantMap());
        size += entry.field.size() + entry.clientId.size() + 30; // quotes, brackets, separators, digits
    }

    QByteArray out(size, Qt::Uninitialized);
    char *at = out.data();
    // Any character outside printable ASCII, a quote or a backslash leaves a
    // mark in `special`.
    unsigned special = 0;
    const auto putPlain = [&at, &special](const QString &text) {
        const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
        for (const char16_t *end = c + text.size(); c != end; ++c) {
            special |= unsigned(*c < 0x20) | unsigned(*c > 0x7e) | unsigned(*c == u'"') | unsigned(*c == u'\\');
            *at++ = char(*c);
        }
    };
    *at++ = '{';
    for (const Entry &entry : m_entries) {
        if (at - out.data() > 1)
            *at++ = ',';
        *at++ = '"';
        putPlain(entry.field);
        *at++ = '"';
        *at++ = ':';
        *at++ = '[';
        at = std::to_chars(at, at + 20, entry.version).ptr;
        *at++ = ',';
        *at++ = '"';
        putPlain(entry.clientId);
        *at++ = '"';
        *at++ = ']';
    }
    *at++ = '}';
    if (special)
        return toJsonData(toVariantMap());
    out.truncate(at - out.data());
    return out;
}

std::optional<SyncHistoryMap> SyncHistoryMap::fromCompactJson(QByteArrayView json)
{
    QList<Entry> read;
    read.reserve(json.size() / 32 + 4); // an entry takes 36 bytes or more; room for a few more
    if (!CompactReader(json).read(read))
        return std::nullopt;
    // This program writes the fields in order; a text in another order, or
    // with a repeated field (whose last entry counts, as for the JSON
    // reader), is put in order.
    const auto inOrder = [](const Entry &a, const Entry &b) { return a.field < b.field; };
    if (!std::is_sorted(read.cbegin(), read.cend(), inOrder)
        || std::adjacent_find(read.cbegin(), read.cend(), [](const Entry &a, const Entry &b) {
               return a.field == b.field;
           }) != read.cend()) {
        SyncHistoryMap history;
        for (Entry &entry : read)
            history.set(std::move(entry));
        return history;
    }
    SyncHistoryMap history;
    history.m_entries = std::move(read);
    return history;
}

} // namespace kelvara
