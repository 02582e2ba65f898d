/*
 * Builds, prints, compares and evaluates condition trees whose nodes are not changed once a
 * predicate holds them. A factory fills a fresh node and hands it to a pointer to const, so copies
 * of a predicate can share it. compare() also reads and folds the text constants at that moment,
 * and evaluation relies on finding them there. evaluate() walks the tree recursively, fetches each
 * key's value through the callback and compares it by the class of the stored value, not of the
 * constant.
 */
#include "core/model/Predicate.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/model/PredicateNode.h"
#include "core/model/PredicateParser.h"
#include "core/model/TextFolding.h"
#include "core/model/ValueComparison.h"

#include <QDateTime>
#include <QStringList>

namespace kelvara {

namespace {

// Seconds between 1970 and the platform's reference date, 2001-01-01 UTC,
// the origin of dates in the printed form.
constexpr double kReferenceDateOffset = 978307200.0;

// Escapes the quote and the backslash so that the text ends only at its closing quote: a"b becomes
// "a\"b". Line breaks and other characters are copied as they are.
QString quoted(const QString &text)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            result += u'\\';
        result += c;
    }
    return result + u'"';
}

// Calls itself for the members of a list, so nested lists print as nested braces. Booleans go
// through the number branch, which is why a flag appears as in "deleted_ != 1".
QString constantDescription(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return QStringLiteral("nil");
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return numberText(value);
    case VariantKind::Text:
        return quoted(value.toString());
    case VariantKind::Date: {
        const QDateTime instant = value.toDateTime();
        if (!instant.isValid())
            return QStringLiteral("nil");
        // The origin moves from 1970 to 2001: midnight UTC on 2 January 2001 is 978393600 seconds
        // after 1970 and gives 86400 here.
        const double seconds = secondsSince1970(instant) - kReferenceDateOffset;
        return QStringLiteral("CAST(") + numberText(seconds) + QStringLiteral(", \"NSDate\")");
    }
    case VariantKind::List: {
        QStringList members;
        const QVariantList list = value.toList();
        for (const QVariant &member : list)
            members.append(constantDescription(member));
        return u'{' + members.join(QStringLiteral(", ")) + u'}';
    }
    case VariantKind::Data:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return objectDescription(value);
}

QString operatorText(Predicate::Operator op)
{
    // No default label: a compiler that warns about unhandled enum values then points here when an
    // operator is added. The return after the switch is reached only for a value outside the enum.
    switch (op) {
    case Predicate::Operator::equal:
        return QStringLiteral("==");
    case Predicate::Operator::notEqual:
        return QStringLiteral("!=");
    case Predicate::Operator::less:
        return QStringLiteral("<");
    case Predicate::Operator::lessOrEqual:
        return QStringLiteral("<=");
    case Predicate::Operator::greater:
        return QStringLiteral(">");
    case Predicate::Operator::greaterOrEqual:
        return QStringLiteral(">=");
    case Predicate::Operator::contains:
        return QStringLiteral("CONTAINS");
    case Predicate::Operator::beginsWith:
        return QStringLiteral("BEGINSWITH");
    case Predicate::Operator::endsWith:
        return QStringLiteral("ENDSWITH");
    case Predicate::Operator::in:
        return QStringLiteral("IN");
    }
    return {};
}

// The letters come in the fixed order c, d, giving [c], [d] or [cd]. Without options there are no
// brackets at all.
QString modifierText(Predicate::Options options)
{
    if (!options.caseInsensitive && !options.diacriticInsensitive)
        return {};
    return u'[' + QString(options.caseInsensitive ? QStringLiteral("c") : QString())
        + QString(options.diacriticInsensitive ? QStringLiteral("d") : QString()) + u']';
}

bool isCompound(const Predicate &predicate)
{
    return predicate.type() == Predicate::Type::andPredicate || predicate.type() == Predicate::Type::orPredicate;
}

// Parentheses go around a nested AND or OR whatever the parent is, so "a == 1 AND (b == 2 OR c ==
// 3)" keeps its grouping. NOT members need none, because NOT binds tighter than both.
QString memberDescription(const Predicate &member)
{
    return isCompound(member) ? u'(' + member.description() + u')' : member.description();
}

QVariantList listMembers(const QVariant &value)
{
    if (variantKind(value) == VariantKind::List)
        return value.toList();
    return {value};
}

QString folded(const QString &text, Predicate::Options options)
{
    return foldText(text, options.caseInsensitive, options.diacriticInsensitive);
}

// Turns a three-way result into the operator's answer. For an unordered pair each test except !=
// is false. The string tests cannot be answered from an ordering and give false.
bool holds(Predicate::Operator op, std::partial_ordering order)
{
    using Op = Predicate::Operator;
    switch (op) {
    case Op::equal:
    case Op::in:
        return order == 0;
    case Op::notEqual:
        return order != 0; // unordered (a NaN) counts as different
    case Op::less:
        return order < 0;
    case Op::lessOrEqual:
        return order <= 0;
    case Op::greater:
        return order > 0;
    case Op::greaterOrEqual:
        return order >= 0;
    case Op::contains:
    case Op::beginsWith:
    case Op::endsWith:
        break;
    }
    return false;
}

// A comparison with a text value: the constants were read as texts and
// folded when the predicate was made.
bool evaluateTextComparison(const Predicate::Node &node, const QString &storedText)
{
    using Op = Predicate::Operator;
    // The stored text has to be folded with the same options as the constants were in compare();
    // otherwise "[c]" would set a folded text against an unfolded one.
    const QString text = folded(storedText, node.options);
    switch (node.op) {
    case Op::in:
        for (const std::optional<QString> &member : node.textConstants) {
            // A list member that could not be read as a text is nullopt and matches nothing; the
            // others are still tried.
            if (member && *member == text)
                return true;
        }
        return false;
    case Op::contains:
    case Op::beginsWith:
    case Op::endsWith: {
        // constFirst() needs an entry to exist. compare() stores exactly one for operators other
        // than IN.
        const std::optional<QString> &needle = node.textConstants.constFirst();
        // Qt finds an empty text in every text, so without this test an empty constant would match
        // all records that have a text value.
        if (!needle || needle->isEmpty())
            return false;
        if (node.op == Op::contains)
            return text.contains(*needle);
        if (node.op == Op::beginsWith)
            return text.startsWith(*needle);
        return text.endsWith(*needle);
    }
    case Op::equal:
    case Op::notEqual:
    case Op::less:
    case Op::lessOrEqual:
    case Op::greater:
    case Op::greaterOrEqual:
        break;
    }
    const std::optional<QString> &constant = node.textConstants.constFirst();
    if (!constant)
        return node.op == Op::notEqual;
    // The comparison with 0 turns the signed result into an ordering: negative is less, 0 is
    // equal, positive is greater.
    return holds(node.op, compareCodePoints(text, *constant) <=> 0);
}

// The order of the tests matters: a nil constant comes first, since "key == nil" must hold for an
// absent value, then the absent value, and only then the comparison by class.
bool evaluateComparison(const Predicate::Node &node, const Predicate::ValueForKey &valueForKey)
{
    using Op = Predicate::Operator;
    const std::optional<ComparableValue> stored = ComparableValue::fromStored(valueForKey(node.key));

    if (isNilValue(node.value)) {
        if (node.op == Op::equal)
            return !stored;
        if (node.op == Op::notEqual)
            return stored.has_value();
        // The orderings, the string tests and IN end here for a nil constant, whether or not the
        // record has a value.
        return false;
    }
    // This returns before a list is looked at, so "key IN {nil, 5}" does not match a record
    // without the key.
    if (!stored)
        return node.op == Op::notEqual;
    if (stored->valueClass == ComparableValue::Class::text)
        return evaluateTextComparison(node, stored->text);

    switch (node.op) {
    case Op::in: {
        const QVariantList members = listMembers(node.value);
        for (const QVariant &member : members) {
            // The constants are converted on each evaluation, because the class to read them as is
            // known only from the stored value. With 7 stored, {"abc", 7} skips the first member
            // and matches the second.
            const std::optional<ComparableValue> constant = ComparableValue::fromConstant(stored->valueClass, member);
            if (constant && compareComparable(*stored, *constant) == 0)
                return true;
        }
        return false;
    }
    case Op::contains:
    case Op::beginsWith:
    case Op::endsWith:
        return false; // string tests apply to texts only
    case Op::equal:
    case Op::notEqual:
    case Op::less:
    case Op::lessOrEqual:
    case Op::greater:
    case Op::greaterOrEqual:
        break;
    }
    const std::optional<ComparableValue> constant = ComparableValue::fromConstant(stored->valueClass, node.value);
    if (!constant)
        return node.op == Op::notEqual;
    return holds(node.op, compareComparable(*stored, *constant));
}

// Reading as a text comes before folding, so a number constant is first turned into its plain
// text. nullopt stands for a value that has no text reading.
std::optional<QString> foldedTextConstant(const QVariant &value, Predicate::Options options)
{
    const std::optional<ComparableValue> text = ComparableValue::fromConstant(ComparableValue::Class::text, value);
    if (!text)
        return std::nullopt;
    return folded(text->text, options);
}

std::shared_ptr<const Predicate::Node> constantNode(Predicate::Type type)
{
    auto node = std::make_shared<Predicate::Node>();
    node->type = type;
    return node;
}

} // namespace

// Sharing the true node means that m_node is set here too, so the accessors can read through it
// without a test.
Predicate::Predicate()
    : Predicate(truePredicate())
{
}

Predicate::Predicate(std::shared_ptr<const Node> node)
    : m_node(std::move(node))
{
}

Predicate Predicate::truePredicate()
{
    // Made on the first call, which C++ guarantees to happen once even with several threads. Later
    // calls share the node, so operator== can answer by pointer.
    static const std::shared_ptr<const Node> node = constantNode(Type::truePredicate);
    return Predicate(node);
}

Predicate Predicate::falsePredicate()
{
    static const std::shared_ptr<const Node> node = constantNode(Type::falsePredicate);
    return Predicate(node);
}

// Both an invalid and a null value are stored as an invalid QVariant, which gives nil one form for
// value(), operator== and the printed text.
Predicate Predicate::compare(const QString &key, Operator op, const QVariant &value, Options options)
{
    auto node = std::make_shared<Node>();
    node->type = Type::comparison;
    node->key = key;
    node->op = op;
    node->value = isNilValue(value) ? QVariant() : value;
    node->options = options;
    if (isNilValue(value)) {
        // A nil constant has one empty entry even for IN. evaluateComparison() returns before
        // reading it.
        node->textConstants = {std::nullopt};
    } else if (op == Operator::in) {
        // Each member adds an entry, nullopt included, so the entries stay in step with the list.
        for (const QVariant &member : listMembers(value))
            node->textConstants.append(foldedTextConstant(member, options));
    } else {
        node->textConstants = {foldedTextConstant(value, options)};
    }
    return Predicate(std::move(node));
}

Predicate Predicate::isNil(const QString &key)
{
    return compare(key, Operator::equal, QVariant());
}

Predicate Predicate::notNil(const QString &key)
{
    return compare(key, Operator::notEqual, QVariant());
}

// Members are kept as given, without flattening nested ANDs. An empty list is allowed and gives a
// condition that holds for every record; an empty OR holds for none.
Predicate Predicate::andPredicate(const QList<Predicate> &subpredicates)
{
    auto node = std::make_shared<Node>();
    node->type = Type::andPredicate;
    node->subpredicates = subpredicates;
    return Predicate(std::move(node));
}

Predicate Predicate::orPredicate(const QList<Predicate> &subpredicates)
{
    auto node = std::make_shared<Node>();
    node->type = Type::orPredicate;
    node->subpredicates = subpredicates;
    return Predicate(std::move(node));
}

Predicate Predicate::notPredicate(const Predicate &predicate)
{
    auto node = std::make_shared<Node>();
    node->type = Type::notPredicate;
    // Exactly one member: description() and evaluate() read the first without checking the list.
    node->subpredicates = {predicate};
    return Predicate(std::move(node));
}

// The parser builds its result with these same factories, so "uid = %@" with "abc" equals
// compare("uid", Operator::equal, "abc").
Result<Predicate> Predicate::fromFormat(const QString &format, const QVariantList &arguments)
{
    return parsePredicateFormat(format, arguments);
}

Predicate::Type Predicate::type() const
{
    return m_node->type;
}

// For a node that is no comparison this is empty, and op() gives equal, the node's default. Check
// type() first.
QString Predicate::key() const
{
    return m_node->key;
}

Predicate::Operator Predicate::op() const
{
    return m_node->op;
}

QVariant Predicate::value() const
{
    return m_node->value;
}

Predicate::Options Predicate::options() const
{
    return m_node->options;
}

QList<Predicate> Predicate::subpredicates() const
{
    return m_node->subpredicates;
}

QString Predicate::description() const
{
    const Node &node = *m_node;
    switch (node.type) {
    case Type::truePredicate:
        return QStringLiteral("TRUEPREDICATE");
    case Type::falsePredicate:
        return QStringLiteral("FALSEPREDICATE");
    case Type::comparison:
        return node.key + u' ' + operatorText(node.op) + modifierText(node.options) + u' '
            + constantDescription(node.value);
    case Type::andPredicate:
    case Type::orPredicate: {
        // An empty compound prints as the constant it evaluates to, since joining no members would
        // leave an empty text.
        if (node.subpredicates.isEmpty())
            return node.type == Type::andPredicate ? QStringLiteral("TRUEPREDICATE")
                                                   : QStringLiteral("FALSEPREDICATE");
        QStringList members;
        for (const Predicate &member : node.subpredicates)
            members.append(memberDescription(member));
        return members.join(node.type == Type::andPredicate ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Type::notPredicate:
        return QStringLiteral("NOT ") + memberDescription(node.subpredicates.constFirst());
    }
    return {};
}

// Evaluation stops at the first member that decides an AND or OR, so valueForKey is not called for
// the keys after it and must not be relied on for side effects.
bool Predicate::evaluate(const ValueForKey &valueForKey) const
{
    const Node &node = *m_node;
    switch (node.type) {
    case Type::truePredicate:
        return true;
    case Type::falsePredicate:
        return false;
    case Type::comparison:
        return evaluateComparison(node, valueForKey);
    case Type::andPredicate:
        for (const Predicate &member : node.subpredicates) {
            if (!member.evaluate(valueForKey))
                return false;
        }
        return true;
    case Type::orPredicate:
        for (const Predicate &member : node.subpredicates) {
            if (member.evaluate(valueForKey))
                return true;
        }
        return false;
    case Type::notPredicate:
        return !node.subpredicates.constFirst().evaluate(valueForKey);
    }
    return false;
}

// Compares structure, including the order of members: "a == 1 AND b == 2" differs from "b == 2 AND
// a == 1". The text constants are left out because they follow from the value, the operator and
// the options.
bool operator==(const Predicate &a, const Predicate &b)
{
    if (a.m_node == b.m_node)
        return true;
    const Predicate::Node &x = *a.m_node;
    const Predicate::Node &y = *b.m_node;
    if (x.type != y.type)
        return false;
    if (x.type == Predicate::Type::comparison) {
        return x.key == y.key && x.op == y.op && x.options == y.options && x.value.isValid() == y.value.isValid()
            && x.value == y.value;
    }
    // The constant predicates have no members, so for them an equal type is enough. For the others
    // this calls the operator again for each pair of members.
    return x.subpredicates == y.subpredicates;
}

} // namespace kelvara
