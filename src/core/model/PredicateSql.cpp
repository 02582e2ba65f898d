/*
 * Turns a predicate tree into an SQLite condition with "?" marks and a matching list of bindings,
 * and registers the SQL functions and the collation used alongside it. The walk in
 * PredicateSqlWalk handles the constants, AND, OR and NOT, and hands each comparison to SqlWriter.
 * The text and the bindings grow in the same order, so parts may be grouped but never reordered
 * once written. A condition can call mx_fold and mx_dec_cmp, so registerPredicateSqlFunctions has
 * to run on a connection before such a condition is prepared there.
 */
#include "core/model/PredicateSql.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/model/PredicateNode.h"
#include "core/model/SortDescriptor.h"
#include "core/model/StandardCollation.h"
#include "core/model/TextFolding.h"
#include "core/model/ValueComparison.h"

#include <QStringList>

#include <algorithm>

#include <sqlite3.h>

namespace kelvara {

namespace {

// The key that stands for the record itself, and its column.
const QString kSelfKey = QStringLiteral("SELF");

// Doubles embedded quotes so that a key cannot end the identifier early: a"b becomes "a""b".
QString quotedIdentifier(const QString &key)
{
    QString escaped = key;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Bit 1 folds case, bit 2 folds diacritics, 3 does both. foldFunction reads the same bits from its
// second argument, so the two must agree.
int foldFlags(Predicate::Options options)
{
    return (options.caseInsensitive ? 1 : 0) | (options.diacriticInsensitive ? 2 : 0);
}

// A value that is no list counts as a list of one, so IN with a single constant works as a test
// for that constant.
QVariantList listMembers(const QVariant &value)
{
    if (variantKind(value) == VariantKind::List)
        return value.toList();
    return {value};
}

// Builds the SQL of a tree, collecting the bindings in the order of their
// "?" marks: the comparisons here, the rest in PredicateSqlWalk. Every
// comparison is true, false or NULL, and NULL only where the memory side
// says false.
class SqlWriter : public PredicateSqlWalk
{
public:
    // Keeps the address of both callbacks and copies neither, so they must outlive the writer.
    // foldedColumn may be null or point to an empty function; comparisonSql tests for both.
    SqlWriter(const Predicate::KindForKey &kindForKey, const Predicate::FoldedColumnForKey *foldedColumn)
        : m_kindForKey(kindForKey), m_foldedColumn(foldedColumn)
    {
    }

    // Moves the list out, so call it once, after write() has succeeded.
    QVariantList takeBindings() { return std::move(m_bindings); }

protected:
    // Turns an unknown key into an error, which ends the whole walk. Whether the comparison is
    // required makes no difference to its SQL here.
    Result<QString> writeComparison(const Predicate &predicate, bool) override
    {
        std::optional<QString> sql = comparisonSql(predicate);
        if (!sql)
            return Error{QStringLiteral("Predicate"), 0, QStringLiteral("\"%1\" is no stored attribute").arg(predicate.key())};
        return std::move(*sql);
    }

private:
    // Appends at the moment of the call, so calls must come in the order in which their marks
    // stand in the finished SQL.
    QString bind(const QVariant &value)
    {
        m_bindings.append(value);
        return QStringLiteral("?");
    }

    // Gives nullopt for a key that m_kindForKey does not know. A comparison that merely cannot
    // match gives "0" instead, so the rest of the tree stays usable.
    std::optional<QString> comparisonSql(const Predicate &predicate)
    {
        using Op = Predicate::Operator;
        const QString key = predicate.key();
        const Op op = predicate.op();
        const QVariant value = predicate.value();

        // SELF is compared as an integer against the rowid and never reaches m_kindForKey.
        AttributeKind kind = AttributeKind::int64;
        QString column = QStringLiteral("rowid");
        if (key != kSelfKey) {
            const std::optional<AttributeKind> storedKind = m_kindForKey(key);
            if (!storedKind)
                return std::nullopt;
            kind = *storedKind;
            column = quotedIdentifier(key);
        }

        // Handled before any conversion, because "= NULL" is never true in SQL. With nil only ==
        // and != have a meaning; every other operator, IN included, matches nothing.
        if (isNilValue(value)) {
            if (op == Op::equal)
                return column + QStringLiteral(" IS NULL");
            if (op == Op::notEqual)
                return column + QStringLiteral(" IS NOT NULL");
            return QStringLiteral("0");
        }

        const ComparableValue::Class valueClass = comparisonClass(kind);
        const bool isText = valueClass == ComparableValue::Class::text;
        // Fold options on a column that is not text are ignored.
        const int flags = isText ? foldFlags(predicate.options()) : 0;
        QString lhs = flags != 0 ? QStringLiteral("mx_fold(%1, %2)").arg(column).arg(flags) : column;
        // The column named by the callback stands in for mx_fold(column, 3), so it must hold
        // exactly that text. With only one of the two options set, the fold is computed per row.
        if (flags == 3 && m_foldedColumn && *m_foldedColumn) {
            if (const std::optional<QString> folded = (*m_foldedColumn)(key))
                lhs = *folded;
        }
        // The constant is folded with the same flags as the column, otherwise the two sides could
        // not meet: with flag 1, "ABC" is bound as "abc".
        const auto textBinding = [&](const ComparableValue &constant) -> QVariant {
            return flags != 0 ? QVariant(foldText(constant.text, flags & 1, flags & 2)) : constant.sqlBinding();
        };
        // A text with an unpaired surrogate has no UTF-8 form: bound, it
        // would read as another text ("?" in its place). No stored text holds
        // one, so it equals, contains, begins or ends none.
        const auto unrepresentable = [&](const ComparableValue &constant) {
            return isText && !QStringView(textBinding(constant).toString()).isValidUtf16();
        };
        // One decimal side is enough to send the comparison through mx_dec_cmp instead of SQLite's
        // own number comparison.
        const auto byDecimal = [&](const ComparableValue &constant) {
            return valueClass == ComparableValue::Class::number
                && (kind == AttributeKind::decimal || constant.form == ComparableValue::NumberForm::decimal);
        };

        switch (op) {
        case Op::in: {
            // Decimal tests first, then one IN list, each binding in the
            // order of its mark.
            QList<ComparableValue> decimalMembers;
            QList<ComparableValue> plainMembers;
            const QVariantList members = listMembers(value);
            for (const QVariant &member : members) {
                const std::optional<ComparableValue> constant = ComparableValue::fromConstant(valueClass, member);
                if (!constant || unrepresentable(*constant))
                    continue; // unlike every value: never equal
                (byDecimal(*constant) ? decimalMembers : plainMembers).append(*constant);
            }
            // Binding the decimal members first matches their place in the text. If 2.5 is in
            // decimal form and 1 and 3 are not, IN {1, 2.5, 3} becomes (mx_dec_cmp("x", ?) = 0 OR
            // "x" IN (?, ?)) with the bindings 2.5, 1, 3.
            QStringList decimalTests;
            for (const ComparableValue &constant : std::as_const(decimalMembers))
                decimalTests.append(QStringLiteral("mx_dec_cmp(") + column + QStringLiteral(", ")
                                    + bind(constant.sqlBinding()) + QStringLiteral(") = 0"));
            QStringList plainMarks;
            for (const ComparableValue &constant : std::as_const(plainMembers))
                plainMarks.append(bind(isText ? textBinding(constant) : constant.sqlBinding()));
            QStringList tests = decimalTests;
            if (!plainMarks.isEmpty())
                tests.append(lhs + QStringLiteral(" IN (") + plainMarks.join(QStringLiteral(", ")) + u')');
            // Reached with an empty list or when every member was skipped.
            if (tests.isEmpty())
                return QStringLiteral("0");
            if (tests.size() == 1)
                return tests.constFirst();
            // The parentheses keep the OR together when the result is placed inside an AND.
            return u'(' + tests.join(QStringLiteral(" OR ")) + u')';
        }
        case Op::contains:
        case Op::beginsWith:
        case Op::endsWith: {
            if (!isText)
                return QStringLiteral("0");
            const std::optional<ComparableValue> constant
                = ComparableValue::fromConstant(ComparableValue::Class::text, value);
            if (!constant)
                return QStringLiteral("0");
            const QString needle = textBinding(*constant).toString();
            // SQLite's instr finds an empty text at position 1, which would match every stored
            // text, so an empty needle is answered here. Returning before bind() also keeps a
            // binding without a mark out of the list.
            if (needle.isEmpty() || unrepresentable(*constant))
                return QStringLiteral("0");
            // instr counts from 1 and gives 0 when the needle is absent.
            if (op == Op::contains)
                return QStringLiteral("instr(") + lhs + QStringLiteral(", ") + bind(needle) + QStringLiteral(") > 0");
            // SQLite's substr counts characters (code points) of a text.
            const qsizetype length = needle.toUcs4().size();
            // The length is in code points, not UTF-16 units: a needle of "a" and one character
            // beyond U+FFFF has three units but gives substr(x, 1, 2).
            if (op == Op::beginsWith)
                return QStringLiteral("substr(%1, 1, %2) = ").arg(lhs).arg(length) + bind(needle);
            // A negative start counts from the end, so "end" gives substr(x, -3). A stored text
            // shorter than the needle yields something shorter and is unequal.
            return QStringLiteral("substr(%1, -%2) = ").arg(lhs).arg(length) + bind(needle);
        }
        case Op::equal:
        case Op::notEqual:
        case Op::less:
        case Op::lessOrEqual:
        case Op::greater:
        case Op::greaterOrEqual:
            break;
        }

        const std::optional<ComparableValue> constant = ComparableValue::fromConstant(valueClass, value);
        // A constant that does not convert to the column's class differs from every value, so !=
        // holds for every row, NULL included, and the rest match none. For <, <=, > and >= an
        // unpaired surrogate does not stop the comparison.
        if (!constant || ((op == Op::equal || op == Op::notEqual) && unrepresentable(*constant)))
            return op == Op::notEqual ? QStringLiteral("1") : QStringLiteral("0");

        QString left = lhs;
        QString right;
        // mx_dec_cmp gives -1, 0 or 1, so comparing it with 0 keeps the operator as it is: x < 2.5
        // becomes mx_dec_cmp("x", ?) < 0.
        if (byDecimal(*constant)) {
            left = QStringLiteral("mx_dec_cmp(") + column + QStringLiteral(", ") + bind(constant->sqlBinding())
                + u')';
            right = QStringLiteral("0");
        } else {
            right = bind(isText ? textBinding(*constant) : constant->sqlBinding());
        }
        switch (op) {
        case Op::equal:
            return left + QStringLiteral(" = ") + right;
        // IS NOT rather than <>, because a NULL column has to count as different from the
        // constant; <> would give NULL and lose the row.
        case Op::notEqual:
            return left + QStringLiteral(" IS NOT ") + right;
        case Op::less:
            return left + QStringLiteral(" < ") + right;
        case Op::lessOrEqual:
            return left + QStringLiteral(" <= ") + right;
        case Op::greater:
            return left + QStringLiteral(" > ") + right;
        case Op::greaterOrEqual:
            return left + QStringLiteral(" >= ") + right;
        // These have already returned from the first switch.
        case Op::in:
        case Op::contains:
        case Op::beginsWith:
        case Op::endsWith:
            break;
        }
        return std::nullopt;
    }

    const Predicate::KindForKey &m_kindForKey;
    const Predicate::FoldedColumnForKey *m_foldedColumn;
    QVariantList m_bindings;
};

// The text is fetched before its byte count, since fetching it may convert the value and change
// the length.
QString textArgument(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

// Serves both forms of mx_fold: with one argument it folds case and diacritics, with two the
// second argument holds the flags.
void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // NULL stays NULL, so a comparison on an absent text behaves as it would on the bare column.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const int flags = argc > 1 ? sqlite3_value_int(argv[1]) : 3;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int length = sqlite3_value_bytes(argv[0]);
    // ASCII has neither marks nor decompositions and folds as lower case
    // (foldText()): folded in its bytes, without a text made of it.
    if (std::all_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // With nothing to lower, the bytes go back unchanged and no copy is made on this side.
        if (!(flags & 1) || std::none_of(text, text + length, [](char c) { return c >= 'A' && c <= 'Z'; })) {
            sqlite3_result_text(context, text, length, SQLITE_TRANSIENT);
            return;
        }
        // Lowering ASCII keeps the length, so it is reused for the result: "A" is 65, plus 32 is
        // 97, "a".
        QByteArray lower(text, length);
        for (char &c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        }
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; the buffer is gone once
        // this function ends.
        sqlite3_result_text(context, lower.constData(), length, SQLITE_TRANSIENT);
        return;
    }
    // Outside ASCII folding may change the number of bytes, so the size comes from the result.
    const QByteArray folded = foldText(QString::fromUtf8(text, length), flags & 1, flags & 2).toUtf8();
    sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// Reads a number as stored: integers directly, doubles through fromDouble, texts by parsing. NULL
// and blobs have no decimal.
std::optional<Decimal> decimalArgument(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return Decimal(static_cast<qint64>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: {
        const Decimal decimal = Decimal::fromDouble(sqlite3_value_double(value));
        // NaN is treated as no value, so it never takes part in an ordering.
        return decimal.isNaN() ? std::nullopt : std::optional<Decimal>(decimal);
    }
    case SQLITE_TEXT:
        return Decimal::fromString(textArgument(value));
    default:
        return std::nullopt;
    }
}

// Gives NULL if either side has no decimal value. The writer's =, < and > tests then do not match,
// while its IS NOT 0 does.
void decimalCompareFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::optional<Decimal> a = decimalArgument(argv[0]);
    const std::optional<Decimal> b = decimalArgument(argv[1]);
    if (!a || !b) {
        sqlite3_result_null(context);
        return;
    }
    const std::strong_ordering order = *a <=> *b;
    sqlite3_result_int(context, order < 0 ? -1 : (order > 0 ? 1 : 0));
}

// On the stored UTF-8 bytes: a UTF-16 collation would have SQLite convert
// both texts at every comparison of a sort.
int standardCollation(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    // SQLite passes collation texts without a terminating zero, so the lengths must go along.
    return localizedStandardCompareUtf8(std::string_view(static_cast<const char *>(a), size_t(lengthA)),
                                        std::string_view(static_cast<const char *>(b), size_t(lengthB)));
}

// Reads the connection's latest error, so call it right after the failing call, before anything
// else uses db.
Error sqliteError(sqlite3 *db, const char *what)
{
    return Error::make(QStringLiteral("Predicate"), sqlite3_extended_errcode(db),
                       QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

// Joins the parts in order, nesting them in parentheses once there are more than kSqlChainLength.
// SQLite parses a flat chain into an expression about as deep as the chain is long, and limits
// that depth. Were the limit 100, 250 parts would become groups of 100, 100 and 50 under one outer
// group. The list must not be empty, or the result would be "()".
QString sqlJoined(const QStringList &parts, const QString &separator)
{
    if (parts.size() == 1)
        return parts.constFirst();
    if (parts.size() <= kSqlChainLength)
        return u'(' + parts.join(separator) + u')';
    QStringList chains;
    // mid() shortens the last group by itself. Each pass leaves fewer parts, so the recursion ends
    // as long as kSqlChainLength is above 1.
    for (qsizetype start = 0; start < parts.size(); start += kSqlChainLength)
        chains.append(sqlJoined(parts.mid(start, kSqlChainLength), separator));
    return sqlJoined(chains, separator);
}

// Recurses through the tree. required survives only through AND: below OR and NOT it becomes
// false, since a member there need not hold for the whole to match.
Result<QString> PredicateSqlWalk::write(const Predicate &predicate, bool required)
{
    switch (predicate.type()) {
    case Predicate::Type::truePredicate:
        return QStringLiteral("1");
    case Predicate::Type::falsePredicate:
        return QStringLiteral("0");
    case Predicate::Type::comparison:
        return writeComparison(predicate, required);
    case Predicate::Type::andPredicate:
        return writeAnd(predicate.subpredicates(), required);
    case Predicate::Type::orPredicate:
        return writeOr(predicate.subpredicates(), required);
    case Predicate::Type::notPredicate: {
        // IFNULL turns an unknown result into false before it is negated. For NOT (x > 5) with x
        // NULL, the inner part is NULL, becomes 0, and the row matches; a plain NOT would leave
        // NULL and drop it. The node must have a subpredicate.
        Result<QString> inner = write(predicate.subpredicates().constFirst(), false);
        if (!inner)
            return inner;
        return QString(QStringLiteral("NOT IFNULL(") + inner.value() + QStringLiteral(", 0)"));
    }
    }
    return QStringLiteral("0");
}

// An AND without members is true, hence "1".
Result<QString> PredicateSqlWalk::writeAnd(const QList<Predicate> &members, bool required)
{
    return writeMembers(members, required, QStringLiteral(" AND "), QStringLiteral("1"));
}

// An OR without members is false, hence "0".
Result<QString> PredicateSqlWalk::writeOr(const QList<Predicate> &members, bool)
{
    return writeMembers(members, false, QStringLiteral(" OR "), QStringLiteral("0"));
}

// Writes members in list order, which keeps the bindings in step with the text, and stops at the
// first one that fails.
Result<QString> PredicateSqlWalk::writeMembers(const QList<Predicate> &members, bool required,
                                               const QString &separator, const QString &empty)
{
    QStringList parts;
    for (const Predicate &member : members) {
        Result<QString> part = write(member, required);
        if (!part)
            return part;
        parts.append(part.value());
    }
    return joined(parts, separator, empty);
}

// Catches the empty list, which sqlJoined cannot take.
QString PredicateSqlWalk::joined(const QStringList &parts, const QString &separator, const QString &empty)
{
    return parts.isEmpty() ? empty : sqlJoined(parts, separator);
}

namespace {

// Whether every record the predicate matches is one it names by object id.
bool namesRows(const Predicate &predicate)
{
    switch (predicate.type()) {
    case Predicate::Type::comparison:
        return predicate.key() == kSelfKey
            && (predicate.op() == Predicate::Operator::equal || predicate.op() == Predicate::Operator::in);
    // One member that names its rows is enough, since the others can only narrow the result.
    case Predicate::Type::andPredicate: {
        const QList<Predicate> members = predicate.subpredicates();
        return std::any_of(members.cbegin(), members.cend(), [](const Predicate &member) { return namesRows(member); });
    }
    // An OR answers false even if each of its members names rows; the answer leans to the cautious
    // side.
    case Predicate::Type::truePredicate:
    case Predicate::Type::falsePredicate:
    case Predicate::Type::orPredicate:
    case Predicate::Type::notPredicate:
        return false;
    }
    return false;
}

} // namespace

// Passes an empty callback, so every folded comparison uses mx_fold.
std::optional<SqlCondition> Predicate::toSql(const KindForKey &kindForKey) const
{
    return toSql(kindForKey, FoldedColumnForKey());
}

std::optional<SqlCondition> Predicate::toSql(const KindForKey &kindForKey, const FoldedColumnForKey &foldedColumn) const
{
    SqlWriter writer(kindForKey, &foldedColumn);
    // The error's text is dropped here; callers learn only that no SQL could be made.
    Result<QString> sql = writer.write(*this);
    if (!sql)
        return std::nullopt;
    // The bindings are taken only now, when the walk has collected all of them.
    return SqlCondition{std::move(sql).value(), writer.takeBindings(), namesRows(*this)};
}

// Registers everything on one connection and stops at the first failure, leaving what was
// registered before it in place. Functions and collations belong to a connection, so each one
// needs its own call.
Result<void> registerPredicateSqlFunctions(sqlite3 *db, bool stagesTextIndexWrites)
{
    // SQLITE_DETERMINISTIC lets SQLite use the functions in indexes and reuse their results, so
    // they must depend on their arguments and the registration alone. SQLITE_INNOCUOUS lets
    // triggers and views call them even where the schema is not trusted.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Answers 1 or 0 by whether user data was registered, which fixes the answer for this
    // connection until it is registered again.
    const auto staged = [](sqlite3_context *context, int, sqlite3_value **) {
        sqlite3_result_int(context, sqlite3_user_data(context) ? 1 : 0);
    };
    // Static because SQLite keeps the pointer after this function returns. Only its being non-null
    // matters; the number is never read.
    static int stages = 1;
    if (sqlite3_create_function_v2(db, "mx_text_staged", 0, kFlags, stagesTextIndexWrites ? &stages : nullptr, staged,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return sqliteError(db, "mx_text_staged");
    // SQLite tells functions apart by argument count, so both forms are registered.
    if (sqlite3_create_function_v2(db, "mx_fold", 1, kFlags, nullptr, foldFunction, nullptr, nullptr, nullptr)
            != SQLITE_OK
        || sqlite3_create_function_v2(db, "mx_fold", 2, kFlags, nullptr, foldFunction, nullptr, nullptr, nullptr)
            != SQLITE_OK)
        return sqliteError(db, "mx_fold");
    if (sqlite3_create_function_v2(db, "mx_dec_cmp", 2, kFlags, nullptr, decimalCompareFunction, nullptr, nullptr,
                                   nullptr)
        != SQLITE_OK)
        return sqliteError(db, "mx_dec_cmp");
    if (sqlite3_create_collation_v2(db, "mx_standard", SQLITE_UTF8, nullptr, standardCollation, nullptr)
        != SQLITE_OK)
        return sqliteError(db, "mx_standard");
    return {};
}

} // namespace kelvara
