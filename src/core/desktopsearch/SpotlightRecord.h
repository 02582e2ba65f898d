#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kelvara {

class UserDefaults;

// What one document contributes to the desktop-search index and to the
// find and sum commands. Record sources build it (DocumentRecordAssembly.h);
// the index sink stores title, subtitle, text, kind, keywords and the dates;
// amount, currency, contact and category serve the commands only.
//
// A plain value: copy it freely, pass it between threads.
struct SpotlightRecord
{
    QString id; // the document's uid
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> text;
    std::optional<QString> kind;
    std::optional<QDateTime> date;
    std::optional<QDateTime> completionDate;
    std::optional<QDateTime> modificationDate;
    QStringList keywords;
    std::optional<double> amount;
    std::optional<QString> currency;
    std::optional<QString> contact;
    std::optional<QString> category;
    std::optional<QByteArray> thumbnailData;
    QString contentType = QStringLiteral("public.content"); // a uniform type identifier
    std::optional<qint64> rankingHint;
    bool isCurated = false;

    friend bool operator==(const SpotlightRecord &, const SpotlightRecord &) = default;
};

// One live update of the index: add or replace a record, or remove the item
// of a document uid.
class SpotlightChange
{
public:
    static SpotlightChange upsert(SpotlightRecord record) { return SpotlightChange(std::move(record)); }
    static SpotlightChange remove(QString uid) { return SpotlightChange(std::move(uid)); }

    bool isUpsert() const { return std::holds_alternative<SpotlightRecord>(m_value); }
    // The record of an upsert (only valid when isUpsert()).
    const SpotlightRecord &record() const { return std::get<SpotlightRecord>(m_value); }
    // The uid the change is about, for both kinds.
    QString documentId() const { return isUpsert() ? record().id : std::get<QString>(m_value); }

private:
    explicit SpotlightChange(std::variant<SpotlightRecord, QString> value) : m_value(std::move(value)) {}
    std::variant<SpotlightRecord, QString> m_value;
};

// The cursor of the last completed full pass of one index domain (library).
// Stored as the compact JSON object {"schemaHash", "token"}; decoding needs
// both keys with text values.
struct SpotlightCursor
{
    QString schemaHash;
    QString token;

    QByteArray toJson() const;
    static Result<SpotlightCursor> fromJson(const QByteArray &json);
    friend bool operator==(const SpotlightCursor &, const SpotlightCursor &) = default;
};

// Where an interrupted full pass stands. Stored as the compact JSON object
// {"schemaHash", "recordCount", "offset"}; decoding needs the text and two
// whole numbers.
struct SpotlightPassProgress
{
    QString schemaHash;
    qint64 recordCount = 0;
    qint64 offset = 0;

    QByteArray toJson() const;
    static Result<SpotlightPassProgress> fromJson(const QByteArray &json);
    friend bool operator==(const SpotlightPassProgress &, const SpotlightPassProgress &) = default;
};

// The version word of the mapping from documents to records; a stored
// cursor or progress of another word is out of date.
inline const QString kSpotlightSchemaHash = QStringLiteral("kelvara.doc.6");

// The libraries (by workspace id) with desktop search switched on: the user
// default "SpotlightEnabledWorkspaces", a list of texts, each once, sorted.
// set() is a read-modify-write without a lock: callers must not overlap
// (the library controllers, on the main thread, are the only writers).
namespace SpotlightEnabledWorkspaces {
inline const QString kKey = QStringLiteral("SpotlightEnabledWorkspaces");
// The stored ids; empty when the value is missing or not a list of texts.
QStringList read(const UserDefaults &defaults);
// Switches one id on or off; always writes the sorted list.
void set(UserDefaults &defaults, const QString &workspaceId, bool enabled);
} // namespace SpotlightEnabledWorkspaces

} // namespace kelvara
