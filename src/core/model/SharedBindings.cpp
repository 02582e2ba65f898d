/*
 * Rewrites an SQL statement so that equal bound values share one numbered parameter.
 * shareEqualBindings() first turns the values into byte keys and numbers the distinct ones; only
 * when some value repeats does it scan the text for its marks and write each back with its value's
 * number. A statement that does not fit is returned as received, so the caller can run the result
 * either way.
 */
#include "core/model/SharedBindings.h"

#include <QHash>

#include <algorithm>

#include <cstring>

namespace kelvara {

namespace {

// A key equal for two bindings exactly when they bind the same value the
// same way; nullopt for a kind that is never shared.
std::optional<QByteArray> bindingKey(const QVariant &value)
{
    const int type = value.isValid() ? value.typeId() : QMetaType::UnknownType;
    // The type leads the key, so an Int 1 ("2:1") and a LongLong 1 ("4:1") stay apart, as do the
    // number 1 and the text "1".
    QByteArray key = QByteArray::number(type) + ':';
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return key;
    case QMetaType::QString: {
        const QString text = value.toString();
        // The raw UTF-16 units are compared, so texts differing only in case or in composed
        // accents keep their own parameters.
        key.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
        return key;
    }
    case QMetaType::QByteArray:
        return key + value.toByteArray();
    case QMetaType::Double: {
        // By bits: 0.0 and -0.0 bind differently.
        const double number = value.toDouble();
        char bits[sizeof number];
        std::memcpy(bits, &number, sizeof number);
        return key.append(bits, qsizetype(sizeof bits));
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // A ULongLong above the signed range wraps to a negative number, but distinct values stay
        // distinct within the type, which the key already holds.
        return key + QByteArray::number(value.toLongLong());
    default:
        return std::nullopt;
    }
}

// The offsets of the statement's "?" marks outside literals, quoted names
// and comments; nullopt when it holds another kind of parameter.
std::optional<QList<qsizetype>> markOffsets(const QString &sql)
{
    QList<qsizetype> marks;
    const qsizetype length = sql.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            if (end < 0)
                return std::nullopt;
            i = end; // a doubled quote reads as two quoted runs, side by side
        } else if (c == u'-' && i + 1 < length && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? length : end;
        } else if (c == u'/' && i + 1 < length && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // Stops on the closing slash, which the loop's increment then steps over; a comment
            // left open runs to the end of the text.
            i = end < 0 ? length : end + 1;
        } else if (c == u'?') {
            // An explicit number such as "?5" already fixes which value it takes, so renumbering
            // around it could bind the wrong one.
            if (i + 1 < length && sql.at(i + 1).isDigit())
                return std::nullopt;
            marks.append(i);
        } else if (c == u':' || c == u'@' || c == u'$') {
            return std::nullopt;
        }
    }
    return marks;
}

} // namespace

SqlCondition shareEqualBindings(SqlCondition statement, qsizetype sharedFrom)
{
    const QVariantList &bindings = statement.bindings;
    // Fewer than two values cannot repeat, whatever threshold the caller passes.
    if (bindings.size() < std::max<qsizetype>(sharedFrom, 2))
        return statement;
    QHash<QByteArray, int> numbers;
    numbers.reserve(bindings.size());
    QList<int> numberOf;
    numberOf.reserve(bindings.size());
    QVariantList shared;
    for (const QVariant &value : bindings) {
        const std::optional<QByteArray> key = bindingKey(value);
        const auto found = key ? numbers.constFind(*key) : numbers.constEnd();
        if (found != numbers.constEnd()) {
            numberOf.append(found.value());
            continue;
        }
        shared.append(value);
        // SQLite counts parameters from 1, so the size after appending is the number. The values
        // a, b, a give shared {a, b} and numberOf {1, 2, 1}.
        numberOf.append(int(shared.size()));
        if (key)
            numbers.insert(*key, int(shared.size()));
    }
    if (shared.size() == bindings.size())
        return statement;
    const std::optional<QList<qsizetype>> marks = markOffsets(statement.sql);
    if (!marks || marks->size() != bindings.size())
        return statement;

    QString sql;
    sql.reserve(statement.sql.size() + 6 * marks->size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < marks->size(); ++i) {
        const qsizetype mark = marks->at(i);
        sql.append(QStringView(statement.sql).mid(from, mark - from));
        // With numberOf {1, 2, 1}, "x=? OR y=? OR z=?" becomes "x=?1 OR y=?2 OR z=?1". No digit
        // can follow a mark here, so the number never runs into the text behind it.
        sql.append(u'?').append(QString::number(numberOf.at(i)));
        from = mark + 1;
    }
    sql.append(QStringView(statement.sql).mid(from));
    return {std::move(sql), std::move(shared)};
}

} // namespace kelvara
