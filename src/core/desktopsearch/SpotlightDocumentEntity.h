#pragma once

#include "core/desktopsearch/SpotlightRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvara {

// A document as the desktop's queries and the find command describe it,
// made from its index record. Its id is "<workspace id>/<document uid>":
// the first "/" separates the two (a workspace id holds none).
//
// A plain value.
struct SpotlightDocumentEntity
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> text;
    std::optional<QString> kind;
    std::optional<QDateTime> date;
    QStringList keywords;
    std::optional<double> amount;
    std::optional<QString> contact;
    std::optional<QString> category;
    bool isPaid = false;
    bool isStarred = false;
    std::optional<QString> currency;

    SpotlightDocumentEntity() = default;
    SpotlightDocumentEntity(const SpotlightRecord &record, const QString &domain);

    // The workspace id and the document uid of an entity id; nothing when
    // the id has no "/" or either part is empty.
    static std::optional<std::pair<QString, QString>> splitId(const QString &id);

    friend bool operator==(const SpotlightDocumentEntity &, const SpotlightDocumentEntity &) = default;
};

// A test of records that a query's comparators produce; pure, any thread.
struct SpotlightRecordPredicate
{
    std::function<bool(const SpotlightRecord &)> matches;

    // The comparators: contains (case-insensitive in the user's locale) and
    // equal to (exact) on title, text (contains only), contact and category;
    // amount greater than and at most; date from and to (inclusive); paid
    // and starred equal to. An absent field never contains, exceeds or lies
    // in a date range; an absent text equals only an absent value.
    enum class TextField { title, text, contact, category };
    static SpotlightRecordPredicate textContains(TextField field, const QString &value);
    static SpotlightRecordPredicate textEquals(TextField field, const std::optional<QString> &value);
    static SpotlightRecordPredicate amountGreaterThan(double value);
    static SpotlightRecordPredicate amountAtMost(double value);
    static SpotlightRecordPredicate dateFrom(const QDateTime &value);
    static SpotlightRecordPredicate dateTo(const QDateTime &value);
    static SpotlightRecordPredicate paidEquals(bool value);
    static SpotlightRecordPredicate starredEquals(bool value);
};

// Whether `text` contains `part`, compared case-insensitively under the
// user's locale.
bool spotlightTextContains(const QString &text, const QString &part);

// The query over the libraries registered in SpotlightEntityRegistry.
// Main thread (it reads the record sources).
namespace SpotlightDocumentEntityQuery {

// The entities of the ids, in the order asked; ids that resolve to nothing
// are left out.
QList<SpotlightDocumentEntity> entities(const QStringList &ids);

enum class Mode { all, any };
struct SortDescriptor
{
    enum class Property { date, amount, title };
    Property property = Property::date;
    bool ascending = true;
};
// The entities of every registered library's records that match, sorted by
// the descriptors, then the newest first; at most `limit` when given.
QList<SpotlightDocumentEntity> entities(const QList<SpotlightRecordPredicate> &predicates, Mode mode,
                                        const QList<SortDescriptor> &sortedBy, std::optional<qsizetype> limit);

} // namespace SpotlightDocumentEntityQuery

} // namespace kelvara
