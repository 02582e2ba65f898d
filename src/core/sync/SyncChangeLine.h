#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <iterator>
#include <optional>
#include <utility>

namespace kelvara {

// One change object of a transaction file in typed form: the envelope the
// read loop decides on ("_id" when it is a text, "_v" when it is an integer,
// "_type" when it is a text) read once, and every member of the object (the
// envelope's too) with its JSON value, in name order, one per name (the last
// of a repeated name, as a map of the object would hold). So applying a line
// walks a list instead of a tree of variants, and asks nothing twice.
//
// The same object as a QVariantMap is toVariantMap(); a line made from a map
// reads exactly as one parsed from that map's JSON.
//
// A plain value, implicitly shared; any thread.
class SyncChangeLine
{
public:
    struct Member
    {
        QString name;
        QVariant value;

        friend bool operator==(const Member &, const Member &) = default;
    };

    SyncChangeLine() = default;
    SyncChangeLine(const QVariantMap &change); // NOLINT(google-explicit-constructor): the maps older callers hold
    // Members in any order, a repeated name kept once with its last value.
    static SyncChangeLine fromMembers(QList<Member> members);

    const std::optional<QString> &id() const { return m_id; }
    // "_v" when it is a signed 64-bit integer, else 0.
    qint64 version() const { return m_version; }
    const std::optional<QString> &kind() const { return m_kind; }
    // Whether "_type" is the text "doc".
    bool isDocument() const;

    const QList<Member> &members() const { return m_members; }
    // The value of the member, nullptr without one.
    const QVariant *value(const QString &name) const;

    QVariantMap toVariantMap() const;

    friend bool operator==(const SyncChangeLine &a, const SyncChangeLine &b) { return a.m_members == b.m_members; }

private:
    void readEnvelope();

    QList<Member> m_members; // in name order, one per name
    std::optional<QString> m_id;
    qint64 m_version = 0;
    std::optional<QString> m_kind;
};

// The change lines of one transaction, in file order, typed (SyncChangeLine).
// Also readable and assignable as the list of maps older callers and the
// tests hold: a QList<QVariantMap> converts both ways, at() and iteration
// give maps, and the two compare as equal maps.
class SyncChangeLines
{
public:
    // Iterates the lines as maps.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QVariantMap;
        using difference_type = qsizetype;
        using pointer = const QVariantMap *;
        using reference = QVariantMap;

        const_iterator() = default;
        QVariantMap operator*() const { return m_at->toVariantMap(); }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        friend bool operator==(const const_iterator &, const const_iterator &) = default;

    private:
        friend class SyncChangeLines;
        explicit const_iterator(QList<SyncChangeLine>::const_iterator at) : m_at(at) {}
        QList<SyncChangeLine>::const_iterator m_at;
    };
    using iterator = const_iterator;

    SyncChangeLines() = default;
    SyncChangeLines(const QList<QVariantMap> &maps); // NOLINT(google-explicit-constructor)
    operator QList<QVariantMap>() const;            // NOLINT(google-explicit-constructor)

    qsizetype size() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QVariantMap at(qsizetype i) const { return m_lines.at(i).toVariantMap(); }
    const_iterator begin() const { return const_iterator(m_lines.cbegin()); }
    const_iterator end() const { return const_iterator(m_lines.cend()); }

    const QList<SyncChangeLine> &typed() const { return m_lines; }
    void append(SyncChangeLine line) { m_lines.append(std::move(line)); }
    void reserve(qsizetype size) { m_lines.reserve(size); }

    friend bool operator==(const SyncChangeLines &a, const SyncChangeLines &b) { return a.m_lines == b.m_lines; }
    friend bool operator==(const SyncChangeLines &a, const QList<QVariantMap> &b)
    {
        return QList<QVariantMap>(a) == b;
    }

private:
    QList<SyncChangeLine> m_lines;
};

} // namespace kelvara
