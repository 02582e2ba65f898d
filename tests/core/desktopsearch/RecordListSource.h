/*
 * Keeps search records in memory and serves them as a source, so tests can decide what an indexing
 * pass reads. A test changes the public fields, even in the middle of a pass, to make the count
 * wrong or pages come back empty, and then reads which offsets were asked.
 */
#pragma once

#include "core/desktopsearch/SpotlightSource.h"

namespace kelvara::test {

inline SpotlightRecord recordNamed(const QString &id, const QString &title = {})
{
    SpotlightRecord record;
    record.id = id;
    record.title = title.isEmpty() ? id : title;
    return record;
}

// Records kept in a list, in id order. `pagesAsked` notes the offsets asked.
class ListSource : public SpotlightSource
{
public:
    explicit ListSource(int count, QString token = QStringLiteral("T"))
        : m_token(std::move(token))
    {
        // Padded to four digits, 7 becoming doc0007, so that sorting ids as text gives the order
        // of the list.
        for (int i = 0; i < count; ++i)
            records.append(recordNamed(QStringLiteral("doc%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    QString domain() const override { return domainName; }
    QString schemaHash() const override { return hash; }
    QString cursorToken() override { return m_token; }
    qint64 recordCount() override { return countOverride.value_or(records.size()); }
    QList<SpotlightRecord> recordsPage(qint64 offset, qint64 limit) override
    {
        // Noted before the failure check, so a page that comes back empty is recorded too.
        pagesAsked.append(offset);
        if (failPagesFrom && offset >= *failPagesFrom)
            return {};
        return records.mid(offset, limit);
    }
    std::optional<SpotlightRecord> record(const QString &id) override
    {
        for (const SpotlightRecord &r : records)
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    void enumerateRecords(const std::function<void(const SpotlightRecord &)> &body) override
    {
        for (const SpotlightRecord &r : records)
            body(r);
    }

    QList<SpotlightRecord> records;
    QString domainName = QStringLiteral("W");
    QString hash = kSpotlightSchemaHash;
    // Lets the reported count differ from the records that can really be read.
    std::optional<qint64> countOverride;
    std::optional<qint64> failPagesFrom;
    QList<qint64> pagesAsked;

private:
    QString m_token;
};

} // namespace kelvara::test
