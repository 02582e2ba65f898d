#pragma once

#include "core/model/AttributeKind.h"
#include "core/foundation/types/Result.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// The codes of the "Predicate" error domain (a format that does not parse).
enum class PredicateError {
    syntax = 1,       // the format text is not a predicate
    missingArgument,  // a %@/%K/%d ... without an argument left
    badArgument,      // an argument of the wrong type (a %K that is no text ...)
    unsupported,      // a form this store does not evaluate (key vs key ...)
};

// A condition on a record in the local SQLite database, as a fragment for a
// WHERE clause and its "?" bindings, in order. The bindings are already in the
// database's storage form (dates as seconds, decimals as text, Booleans 0/1).
struct SqlCondition
{
    QString sql;
    QVariantList bindings;
    // Every row it matches is named by rowid (it requires "SELF ==" or
    // "SELF IN"): a query reads those rows by key instead of through an
    // index of another column.
    bool namesRows = false;
};

// The modifiers of a comparison of texts.
struct PredicateOptions
{
    bool caseInsensitive = false;      // [c]
    bool diacriticInsensitive = false; // [d]
    friend bool operator==(const PredicateOptions &, const PredicateOptions &) = default;
};

// A condition on records: a small immutable tree of comparisons of one key
// with a constant, combined with AND, OR and NOT.
//
// Every predicate is evaluated in two ways with one meaning: in memory
// (evaluate(), against a record's values) and as SQL (toSql(), against the
// rows of the database). The rules both follow:
//  1. An absent value (invalid QVariant, NULL) equals only nil. "key != c"
//     holds for an absent value (so "deleted_ <> TRUE" matches records whose
//     flag was never set); ==, <, <=, >, >=, CONTAINS, BEGINSWITH, ENDSWITH
//     and IN are false for it. "key < nil" and the like are always false.
//  2. The constant is read as the key's value class before comparing: numbers
//     (Booleans as 0/1, integers, floats, decimals by value; dates as seconds
//     since 1970), texts, data. A text constant that reads wholly as a number
//     compares with a number key; a number constant compared with a text key
//     compares as its plain text ("5", "9.5"). A constant that does not read
//     as the key's class is unlike every value: == is false, != true, the
//     orderings and string tests false. A decimal NaN is stored as a value
//     but equals nothing and has no order (!= holds, the rest is false).
//  3. Texts compare by code point. [c] folds case, [d] drops diacritics, both
//     through foldText() on both sides. CONTAINS, BEGINSWITH and ENDSWITH are
//     literal substring tests ("%" and "_" are plain characters) and are
//     false for an empty (or empty after folding) constant.
//  4. IN tests equality with each element of a list constant.
//  5. NOT negates in two-valued logic: "NOT amount > 5" holds for a record
//     without amount (the SQL form reads SQL's NULL as false first).
//  6. The key "SELF" stands for the record itself: its value is the record's
//     object id (an integer), and in SQL it is the row's rowid. Callers pass
//     the object id of the record they mean as the argument.
//
// A plain value: copying shares the tree; copies may be used on any thread.
class Predicate
{
public:
    enum class Type { truePredicate, falsePredicate, comparison, andPredicate, orPredicate, notPredicate };
    enum class Operator {
        equal,
        notEqual,
        less,
        lessOrEqual,
        greater,
        greaterOrEqual,
        contains,
        beginsWith,
        endsWith,
        in,
    };
    using Options = PredicateOptions;

    using ValueForKey = std::function<QVariant(const QString &key)>;
    // The stored kind of a key, or nullopt for a key that is no column (a
    // value computed from others, which only evaluate() can test).
    using KindForKey = std::function<std::optional<AttributeKind>(const QString &key)>;

    Predicate(); // the predicate that is always true

    static Predicate truePredicate();
    static Predicate falsePredicate();
    // key op value. An invalid QVariant (or a null one) as value is nil; for
    // Operator::in the value is a list (QVariantList, QStringList; any other
    // value counts as a list of one). The modifiers apply to texts only.
    static Predicate compare(const QString &key, Operator op, const QVariant &value, Options options = {});
    static Predicate isNil(const QString &key);  // key == nil
    static Predicate notNil(const QString &key); // key != nil
    // Compounds keep their members in the given order.
    static Predicate andPredicate(const QList<Predicate> &subpredicates);
    static Predicate orPredicate(const QList<Predicate> &subpredicates);
    static Predicate notPredicate(const Predicate &predicate);

    // The predicate of a format text in the predicate language the system's
    // callers write ("(deleted_ <> TRUE) AND uid = %@"), with the values of
    // its %@, %K, %d, %i, %ld, %lld, %f arguments in order. Errors are of the
    // domain "Predicate" and name the position in the format.
    static Result<Predicate> fromFormat(const QString &format, const QVariantList &arguments = {});

    // The structure, for callers that look into a predicate.
    Type type() const;
    QString key() const;          // comparisons only
    Operator op() const;          // comparisons only
    QVariant value() const;       // comparisons only; invalid for nil
    Options options() const;      // comparisons only
    QList<Predicate> subpredicates() const; // compounds and NOT

    // The text form for logs, in the platform's style: `uid == "abc"`,
    // `deleted_ != 1 AND archived != 1`, `title ==[cd] "x"`.
    QString description() const;

    // Whether a record with these values matches. valueForKey gives each
    // value in its in-memory form (see AttributeKind.h), invalid when absent.
    bool evaluate(const ValueForKey &valueForKey) const;

    // The SQL form, with every key a column of the same name (quoted as an
    // identifier). nullopt when a key is no stored attribute; the caller then
    // fetches more widely and filters with evaluate().
    std::optional<SqlCondition> toSql(const KindForKey &kindForKey) const;
    // The column (an SQL expression) that holds a key's texts as
    // mx_fold(value, 3), folded when they were written; nothing for a key
    // without one.
    using FoldedColumnForKey = std::function<std::optional<QString>(const QString &key)>;
    // The same, where each comparison that folds both case and diacritics
    // ([cd]) on a key with a folded column reads that column instead of
    // folding the key's value of every row.
    std::optional<SqlCondition> toSql(const KindForKey &kindForKey, const FoldedColumnForKey &foldedColumn) const;

    // Same tree (not: same meaning).
    friend bool operator==(const Predicate &a, const Predicate &b);

    struct Node; // the tree's node, for the files of the predicate layer

private:
    explicit Predicate(std::shared_ptr<const Node> node);

    std::shared_ptr<const Node> m_node;
};

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::Predicate)
