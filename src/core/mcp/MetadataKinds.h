#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class BaseSchema;
class Context;

// Which metadata records an operation works on.
enum class MetadataKind { categories, contacts, tags };

// What the assistant's tools need to know of one kind of metadata record:
// its name in arguments, results and errors, its entity, and how its records
// are found, made and their cached titles forgotten. One row per kind in
// metadataKinds(); every list of the kinds is read from there.
struct MetadataKindRow
{
    MetadataKind kind;
    const char *text; // "categories", "contacts", "tags"
    const QString &entityName;
    // The not deleted record with the uid.
    BaseSchema *(*record)(Context *moc, const QString &uid);
    // The first not deleted record with the title (case and diacritics ignored).
    BaseSchema *(*recordByTitle)(Context *moc, const QString &title);
    // A new record with a new uid, the title and the origin marker.
    BaseSchema *(*create)(Context *moc, const QString &title, const QString &via);
    // Drops the record's title from the shared title cache; none for a kind
    // without one.
    void (*forgetCachedTitle)(Context &moc, const QString &uid);
};

// Every kind, in the order the tools list them.
const QList<MetadataKindRow> &metadataKinds();
const MetadataKindRow &metadataKindRow(MetadataKind kind);

// "categories", "contacts", "tags": the kind in results and errors.
QString metadataKindText(MetadataKind kind);
std::optional<MetadataKind> metadataKindFromText(const QString &text);
// The texts of every kind, in order.
QStringList metadataKindTexts();

} // namespace kelvara
