/*
 * Checks that a predicate selects the same rows whether it is evaluated in memory or run by SQLite
 * as a WHERE condition. The fixture writes kRows, converted to storage form, into a fresh
 * in-memory database for each test. One path then evaluates the predicate directly on kRows, the
 * other turns it into SQL with bindings and queries the table, and the two lists of row ids are
 * compared. kColumns ties both paths together, as its order governs the table, the inserts and the
 * lookup of values. The last test needs no database and compares the generated SQL and its
 * bindings literally.
 */
#include "core/model/Predicate.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/PredicateSql.h"
#include "core/model/StandardPredicates.h"
#include "core/model/ValueComparison.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QTimeZone>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The columns of the fixture and their kinds; "mxIsDeleted" is computed.
const QList<QPair<QString, AttributeKind>> kColumns = {
    {QStringLiteral("uid"), AttributeKind::text},
    {QStringLiteral("title"), AttributeKind::text},
    {QStringLiteral("deleted_"), AttributeKind::optionalBool},
    {QStringLiteral("archived"), AttributeKind::optionalBool},
    {QStringLiteral("amount"), AttributeKind::decimal},
    {QStringLiteral("date"), AttributeKind::optionalInteger},
    {QStringLiteral("count"), AttributeKind::int64},
    {QStringLiteral("rate"), AttributeKind::float32},
    {QStringLiteral("created"), AttributeKind::date},
    {QStringLiteral("tagsJson"), AttributeKind::text},
    {QStringLiteral("payload"), AttributeKind::data},
};

// Handed to toSql to tell it which keys are columns and of what kind. Keys outside kColumns, such
// as the computed "mxIsDeleted", yield nullopt, and ComputedKeysStayInMemory relies on that.
std::optional<AttributeKind> kindForKey(const QString &key)
{
    for (const auto &[name, kind] : kColumns) {
        if (name == key)
            return kind;
    }
    return std::nullopt;
}

// An invalid QVariant stands for an absent value: bindValue writes it as NULL, and predicates see
// it as nil.
const QVariant none;
QVariant decimalValue(const char *text) { return QVariant::fromValue(Decimal::parseLoose(QString::fromUtf8(text))); }
// The helpers below fix the type inside the QVariant, because storageForm and bindValue choose
// their conversion by that type.
QVariant num(qint64 value) { return QVariant::fromValue(value); }
QVariant flag(bool value) { return QVariant(value); }
QVariant real(float value) { return QVariant(value); }
QVariant text(const char *value) { return QVariant(QString::fromUtf8(value)); }
// Counts days from second 1704067200 since the epoch, so at(-1) is 1703980800. The cast comes
// before the multiplication to keep the product in 64 bits.
QVariant at(int days) { return QDateTime::fromSecsSinceEpoch(1704067200 + qint64(days) * 86400, Qt::UTC); }

struct Row
{
    // kRows fills these by position, so a new field has to go into the same place in each row, as
    // well as into kColumns and rowValue.
    QVariant uid, title, deleted, archived, amount, date, count, rate, created, tagsJson, payload;
};

// rowid = index + 1; values in their in-memory forms.
const std::vector<Row> kRows = {
    /* 1 */ {text("r01"), text("Café"), none, none, decimalValue("9.5"), num(20240115), num(3), real(1.5f), at(0), text(R"({"T1":true})"), none},
    /* 2 */ {text("r02"), text("cafe"), flag(false), flag(false), decimalValue("10"), num(20241231), num(10), none, at(10), text(R"({"T1":false})"), none},
    /* 3 */ {text("r03"), text("CAFÉ au lait"), flag(true), flag(false), decimalValue("10.00"), num(20250101), none, real(0.1f), none, none, QVariant(QByteArray("ab"))},
    /* 4 */ {text("r04"), text("Ärger"), none, flag(true), decimalValue("-3"), none, num(0), none, at(-5), text("{}"), none},
    /* 5 */ {text("r05"), text(""), flag(false), none, decimalValue("0"), num(20240229), num(2), real(2.0f), none, text("{}"), QVariant(QByteArray(""))},
    /* 6 */ {text("r06"), none, none, none, none, none, none, none, none, none, none},
    /* 7 */ {text("r07"), text("100% sure"), flag(true), flag(true), decimalValue("0.001"), num(20231231), num(-1), none, at(400), text(R"({"T10":true})"), none},
    /* 8 */ {text("r08"), text("snake_case"), flag(false), flag(true), decimalValue("1000"), num(20240101), num(1000), real(-0.5f), at(1), text(R"({"T1":true,"T2":true})"), QVariant(QByteArray("b"))},
    /* 9 */ {text("r09"), text("a%b_c"), none, flag(false), decimalValue("12.50"), num(20240100), num(9), none, none, text(R"({"T2":true})"), none},
    /* 10 */ {text("r10"), text("Straße"), none, none, decimalValue("9.49"), num(20240301), num(9), real(9.5f), at(2), none, none},
    /* 11 */ {text("r11"), text("STRASSE"), flag(false), none, decimalValue("99"), num(20240302), num(10), real(10.f), at(3), none, none},
    /* 12 */ {text("r12"), text("e\u0301clair"), none, none, none, num(20240401), num(5), none, none, none, none},
    /* 13 */ {text("r13"), text("éclair"), none, none, decimalValue("5"), num(20240402), num(5), none, none, none, none},
    /* 14 */ {text("r14"), text("item9"), none, none, decimalValue("-0.5"), none, num(9), none, none, none, none},
    /* 15 */ {text("r15"), text("item10"), none, none, decimalValue("0.10"), none, num(10), none, none, none, none},
    /* 16 */ {text("r16"), text("Zebra"), flag(true), none, none, none, none, none, none, none, none},
    /* 17 */ {text("r17"), text("zebra"), none, flag(false), none, none, none, none, none, none, none},
    /* 18 */ {text("r18"), text("5"), none, none, none, none, num(5), none, none, none, none},
    /* 19 */ {text("r19"), text("5.0"), none, none, none, none, num(50), none, none, none, none},
    /* 20 */ {text("r20"), text("naïve"), none, none, none, none, none, none, none, none, none},
    /* 21 */ {text("r21"), text("\U0001F600 smile"), none, none, none, none, none, none, none, none, none},
    /* 22 */ {text("r22"), text("\uFF5Aen"), none, none, none, none, none, none, none, none, none},
    /* 23 */ {text("r23"), text(" spaced  out "), none, none, none, none, none, none, none, none, none},
    /* 24 */ {text("r24"), text("no amount"), none, none, QVariant::fromValue(Decimal::notANumber()), none, none, none, none, none, none},
    /* 25 */ {text("r25"), text("Title"), flag(false), flag(false), decimalValue("9.50"), num(20240131), num(3), real(1.5f), at(30), none, none},
    /* 26 */ {text("r26"), text("title"), flag(true), flag(true), decimalValue("10.5"), num(20240201), num(4), none, at(31), none, none},
    /* 27 */ {text("r27"), text("TITLE"), flag(false), flag(true), decimalValue("-10"), num(20240131), num(-3), none, none, none, none},
    /* 28 */ {text("r28"), text("ti\u0301tle"), none, flag(false), decimalValue("1e-2"), num(20250100), num(2), none, none, none, none},
    /* 29 */ {text("r29"), text("abc"), flag(false), none, decimalValue("9.5000"), num(20240000), num(0), real(0.f), at(-1), text(R"({"T1":true})"), none},
    /* 30 */ {text("r30"), text("ABC"), none, none, decimalValue("100"), num(20241301), none, none, none, text(R"({"T1" : true})"), none},
    // What an unpaired surrogate turns into on its way to UTF-8.
    /* 31 */ {text("r31"), text("x?y"), none, none, none, none, none, none, none, none, none},
};

// The in-memory view of a row, which also supplies the values for the inserts. A key that is
// neither special nor a column gives an invalid value, the same as an absent one.
QVariant rowValue(const Row &row, int rowid, const QString &key)
{
    // SELF is the row's id and has no column in kColumns. The number must equal the rowid used by
    // the insert, or "SELF != 25" would drop different rows in the two paths.
    if (key == u"SELF")
        return num(rowid);
    if (key == u"mxIsDeleted") // computed
        return flag(row.deleted.isValid() && row.deleted.toBool());
    // This order must match kColumns entry for entry, as the loop below uses one index for both.
    const QVariant values[] = {row.uid, row.title, row.deleted, row.archived, row.amount, row.date,
                               row.count, row.rate, row.created, row.tagsJson, row.payload};
    for (qsizetype i = 0; i < kColumns.size(); ++i) {
        if (kColumns[i].first == key)
            return values[i];
    }
    return {};
}

// The value as the store writes it into SQLite.
QVariant storageForm(const QVariant &value)
{
    // Only types whose stored form differs from their in-memory form are handled. Texts, integers,
    // byte arrays and absent values pass through unchanged.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return num(value.toBool() ? 1 : 0);
    case QMetaType::Float:
        // Widening keeps the float's exact value, and 0.1f is not the double 0.1. That is why
        // "rate == 0.1" selects nothing, while comparing with the float 0.1f finds row 3.
        return double(value.toFloat());
    case QMetaType::QDateTime:
        return secondsSince1970(value.toDateTime());
    default:
        break;
    }
    // canConvert alone could also accept a type that merely converts to Decimal, so the exact type
    // is required as well.
    if (value.canConvert<Decimal>() && value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>().toString();
    return value;
}

// Binds a value already in storage form and serves both the inserts and the parameters of the
// queries. The index counts from 1, as SQLite numbers its parameters.
void bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_bind_null(statement, index);
        return;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. It is needed because utf8 is
        // destroyed on return, before the statement is stepped.
        sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The empty payload of row 5 has to arrive as an empty blob and not as NULL, since
        // "payload != nil" is expected to select that row.
        sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    default:
        // Takes the integer types, such as the plain int 42 given as an argument. A float reaching
        // this branch would lose its fraction, so storageForm turns floats into doubles
        // beforehand.
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    }
}

// GoogleTest builds a new fixture object for each test, so each one opens and fills its own
// database and cannot disturb another.
class PredicateSqlParity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        // m_db takes the connection over before the next assertion can leave SetUp, so it is
        // closed on that path too.
        m_db.reset(raw);
        // Generated conditions call functions such as mx_fold and mx_dec_cmp. SQLite looks
        // functions up when a statement is prepared, so they must be registered on this connection
        // before any query.
        ASSERT_TRUE(registerPredicateSqlFunctions(raw).ok());
        QStringList columns;
        QStringList marks;
        for (const auto &[name, kind] : kColumns) {
            columns.append(u'"' + name + QStringLiteral("\" ") + QString::fromLatin1(sqlColumnType(kind)));
            marks.append(QStringLiteral("?"));
        }
        execute("CREATE TABLE record (" + columns.join(QStringLiteral(", ")).toUtf8() + ")");
        // The rowid is set explicitly as the first parameter, followed by one mark for each column
        // in the order of kColumns.
        const QByteArray insert = "INSERT INTO record (rowid, " + columnNames().toUtf8() + ") VALUES (?, "
            + marks.join(QStringLiteral(", ")).toUtf8() + ")";
        for (size_t i = 0; i < kRows.size(); ++i) {
            sqlite3_stmt *statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw, insert.constData(), -1, &statement, nullptr), SQLITE_OK);
            sqlite3_bind_int64(statement, 1, qint64(i + 1));
            // Parameter 1 is the rowid, so column c goes to c + 2: "uid", with c at 0, is bound to
            // parameter 2.
            for (qsizetype c = 0; c < kColumns.size(); ++c)
                bindValue(statement, int(c + 2), storageForm(rowValue(kRows[i], int(i + 1), kColumns[c].first)));
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        }
    }

    // Names are quoted so that SQLite reads them as identifiers even where they match a keyword or
    // type name, such as "date".
    static QString columnNames()
    {
        QStringList names;
        for (const auto &column : kColumns)
            names.append(u'"' + column.first + u'"');
        return names.join(QStringLiteral(", "));
    }

    // A failed assertion returns from this function only. SetUp would carry on, and its inserts
    // would then fail to prepare for want of the table.
    void execute(const QByteArray &sql)
    {
        char *message = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db.get(), sql.constData(), nullptr, nullptr, &message), SQLITE_OK) << message;
    }

    // Evaluates the predicate on each row through a lookup callback. The ids come out in ascending
    // order, which the comparison with the SQL result depends on.
    QList<int> matchingInMemory(const Predicate &predicate) const
    {
        QList<int> ids;
        for (size_t i = 0; i < kRows.size(); ++i) {
            const int rowid = int(i + 1);
            if (predicate.evaluate([&](const QString &key) { return rowValue(kRows[i], rowid, key); }))
                ids.append(rowid);
        }
        return ids;
    }

    // Returns nullopt when the predicate has no SQL form. If SQLite rejects the generated SQL, the
    // test is marked as failed and the result is -1, an id no row has, so it cannot match the
    // in-memory list by chance.
    std::optional<QList<int>> matchingInSql(const Predicate &predicate) const
    {
        const std::optional<SqlCondition> condition = predicate.toSql(kindForKey);
        if (!condition)
            return std::nullopt;
        // QList equality depends on order, and SQLite promises none without ORDER BY.
        const QByteArray sql = "SELECT rowid FROM record WHERE " + condition->sql.toUtf8() + " ORDER BY rowid";
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "bad SQL: " << sql.constData() << ": " << sqlite3_errmsg(m_db.get());
            return QList<int>{-1};
        }
        // The bindings already come from toSql in storage form, so storageForm is not applied
        // here.
        for (qsizetype i = 0; i < condition->bindings.size(); ++i)
            bindValue(statement, int(i + 1), condition->bindings[i]);
        QList<int> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.append(sqlite3_column_int(statement, 0));
        // sqlite3_close refuses to close a connection that still has unfinalised statements, so
        // the statement has to go before m_db does.
        sqlite3_finalize(statement);
        return ids;
    }

    struct Closer
    {
        void operator()(sqlite3 *db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> m_db;
};

// Gives the ids of all rows except the listed ones, ascending; an empty list gives every row. A
// row added to kRows joins all these expectations by itself, so check it against each case that
// uses allBut.
QList<int> allBut(std::initializer_list<int> excluded)
{
    QList<int> ids;
    for (int id = 1; id <= int(kRows.size()); ++id) {
        if (std::find(excluded.begin(), excluded.end(), id) == excluded.end())
            ids.append(id);
    }
    return ids;
}

// Many cases sit where SQL and in-memory rules would naturally part. "NOT (amount > 9.5)" must
// keep row 6, which has no amount: in plain SQL the comparison with NULL is NULL, its negation
// too, and the row would be lost. "amount < 10" must find 9.5, although as text "9.5" sorts after
// "10".
TEST_F(PredicateSqlParity, MemoryAndSqlSelectTheSameRows)
{
    // Equals the created value of row 1, so ">=" must include that row.
    const QDateTime day0 = at(0).toDateTime();
    const struct {
        // Text is ordered by code point, as SQLite orders UTF-8 bytes. Row 21 starts with U+1F600
        // and so comes after U+FF5A, although its first UTF-16 unit, 0xD83D, is the smaller one.
        // Exact comparison also keeps composed and decomposed letters apart: "title == 'éclair'"
        // finds only row 13, while the [c] form finds row 12 as well.
        const char *format;
        // The type of a value need not match its column. The number 5 against the text column
        // title matches "5" but not "5.0", whereas the text '9.50' against the decimal amount
        // matches by value and finds 9.5 in rows 1, 25 and 29.
        QVariantList arguments;
        // With nullopt a case checks only that both ways agree. A list also catches an error that
        // the two ways have in common.
        std::optional<QList<int>> expected; // for the rows that matter
    } cases[] = {
        // Flags: "<> TRUE" keeps absent ones; nil tests.
        {"deleted_ <> TRUE", {}, allBut({3, 7, 16, 26})},
        {"deleted_ == TRUE", {}, QList<int>{3, 7, 16, 26}},
        {"deleted_ == NO", {}, QList<int>{2, 5, 8, 11, 25, 27, 29}},
        {"deleted_ != FALSE", {}, allBut({2, 5, 8, 11, 25, 27, 29})},
        {"deleted_ == nil", {}, std::nullopt},
        {"deleted_ != nil AND archived = nil", {}, QList<int>{5, 11, 16, 29}},
        {"(deleted_ <> TRUE AND archived <> TRUE)", {}, allBut({3, 4, 7, 8, 16, 26, 27})},
        {"(deleted_ <> TRUE AND archived == TRUE)", {}, QList<int>{4, 8, 27}},
        {"NOT deleted_ == TRUE", {}, allBut({3, 7, 16, 26})},
        // Texts: exact, folded, literal substrings.
        {"title CONTAINS 'af'", {}, QList<int>{1, 2}},
        {"title CONTAINS[c] 'CAF'", {}, QList<int>{1, 2, 3}},
        {"title CONTAINS[cd] %@", {QStringLiteral("cafe")}, QList<int>{1, 2, 3}},
        {"title ==[cd] 'CAFE'", {}, QList<int>{1, 2}},
        {"title ==[c] 'café'", {}, QList<int>{1}},
        {"title CONTAINS '%'", {}, QList<int>{7, 9}},
        {"title CONTAINS '_'", {}, QList<int>{8, 9}},
        {"title ENDSWITH '_c'", {}, QList<int>{9}},
        {"title BEGINSWITH '100%'", {}, QList<int>{7}},
        {"title BEGINSWITH[cd] 'e'", {}, QList<int>{12, 13}},
        {"title ENDSWITH[d] 'lair'", {}, QList<int>{12, 13}},
        {"title CONTAINS ''", {}, QList<int>{}},
        {"title == ''", {}, QList<int>{5}},
        {"title != nil AND title != ''", {}, allBut({5, 6})},
        {"title ==[c] 'strasse'", {}, QList<int>{10, 11}},
        {"title == 'éclair'", {}, QList<int>{13}},
        {"title ==[c] 'ÉCLAIR'", {}, QList<int>{12, 13}},
        {"title ==[d] 'title'", {}, QList<int>{26, 28}},
        {"title ==[cd] 'title'", {}, QList<int>{25, 26, 27, 28}},
        {"title < 'b' AND title >= 'a'", {}, QList<int>{9, 29}},
        {"title > 'z'", {}, QList<int>{4, 13, 17, 21, 22}},
        {"title < %@", {QString::fromUtf8("\U0001F600")}, std::nullopt},
        {"title > %@", {QStringLiteral("\uFF5A")}, QList<int>{21, 22}},
        {"title IN[c] {'abc', 'zebra'}", {}, QList<int>{16, 17, 29, 30}},
        {"title == 5", {}, QList<int>{18}},
        {"tagsJson CONTAINS %@", {QStringLiteral("\"T1\":true")}, QList<int>{1, 8, 29}},
        {"tagsJson == nil OR tagsJson == %@", {QStringLiteral("{}")}, std::nullopt},
        // Decimals by value, not as text.
        {"amount < 10", {}, QList<int>{1, 4, 5, 7, 10, 13, 14, 15, 25, 27, 28, 29}},
        {"amount > 9.5", {}, QList<int>{2, 3, 8, 9, 11, 26, 30}},
        {"amount == %@", {QVariant::fromValue(Decimal(10))}, QList<int>{2, 3}},
        {"amount == '9.50'", {}, QList<int>{1, 25, 29}},
        {"amount <> 0", {}, allBut({5})},
        {"amount <> nil AND amount <> 0 AND amount >= %@ AND amount < %@",
         {QVariant::fromValue(Decimal::parseLoose(u"-3")), 1.0}, QList<int>{4, 7, 14, 15, 28}},
        {"amount IN {9.5, 10, 'x'}", {}, QList<int>{1, 2, 3, 25, 29}},
        {"NOT (amount > 9.5)", {}, allBut({2, 3, 8, 9, 11, 26, 30})},
        {"amount == %@", {QVariant::fromValue(Decimal::notANumber())}, QList<int>{}},
        {"amount != %@", {QVariant::fromValue(Decimal::notANumber())}, allBut({})},
        // Day numbers, integers, floats, dates.
        {"%K >= %@ AND %K < %@", {QStringLiteral("date"), 20240100, QStringLiteral("date"), 20240200}, QList<int>{1, 8, 9, 25, 27}},
        {"date >= %d AND date < %lld", {20240000, qint64(20250000)}, std::nullopt},
        {"count > 2 AND count < 9.5", {}, QList<int>{1, 9, 10, 12, 13, 14, 18, 25, 26}},
        {"count == 3.0", {}, QList<int>{1, 25}},
        {"count == '3'", {}, QList<int>{1, 25}},
        {"count == 'abc'", {}, QList<int>{}},
        {"count != 'abc'", {}, allBut({})},
        {"count IN %@", {QVariant(QVariantList{0, 5, QStringLiteral("9")})}, QList<int>{4, 9, 10, 12, 13, 14, 18, 29}},
        {"9 < count", {}, QList<int>{2, 8, 11, 15, 19}},
        {"rate == 0.1", {}, QList<int>{}},
        {"rate == %@", {QVariant(0.1f)}, QList<int>{3}},
        {"rate >= 1.5", {}, QList<int>{1, 5, 10, 11, 25}},
        {"created >= %@", {day0}, QList<int>{1, 2, 7, 8, 10, 11, 25, 26}},
        {"created < %@ OR created == nil", {day0}, std::nullopt},
        {"payload == %@", {QByteArray("ab")}, QList<int>{3}},
        {"payload != nil", {}, QList<int>{3, 5, 8}},
        // Identity, compounds, constants.
        {"uid IN %@", {QStringList{QStringLiteral("r01"), QStringLiteral("r30"), QStringLiteral("x")}}, QList<int>{1, 30}},
        {"(deleted_ <> TRUE) AND title ==[cd] %@ AND SELF != %@", {QStringLiteral("TITLE"), 25}, QList<int>{27, 28}},
        {"uid = 'r01' || uid = 'r02' && !(title == 'cafe')", {}, QList<int>{1}},
        {"NOT (title CONTAINS 'a' OR count == nil)", {}, std::nullopt},
        {"TRUEPREDICATE", {}, allBut({})},
        {"FALSEPREDICATE OR uid == 'r06'", {}, QList<int>{6}},
        // A text with an unpaired surrogate is no stored text, nor part of one.
        {"title CONTAINS %@", {QString(QChar(0xD800))}, QList<int>{}},
        {"title CONTAINS[cd] %@", {u"x\xDC00y"_s}, QList<int>{}},
        {"title BEGINSWITH %@", {u"x\xD800"_s}, QList<int>{}},
        {"title ENDSWITH[c] %@", {u"\xD800y"_s}, QList<int>{}},
        {"title == %@", {u"x\xD800y"_s}, QList<int>{}},
        {"title != %@", {u"x\xD800y"_s}, allBut({})},
        {"title IN %@", {QStringList{u"x\xD800y"_s, u"abc"_s}}, QList<int>{29}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const Result<Predicate> predicate = Predicate::fromFormat(QString::fromUtf8(c.format), c.arguments);
        ASSERT_TRUE(predicate.ok()) << predicate.error().message.toStdString();
        const QList<int> inMemory = matchingInMemory(predicate.value());
        const std::optional<QList<int>> inSql = matchingInSql(predicate.value());
        // Each format in this table must have an SQL form; without one the test stops here, before
        // the optional is dereferenced.
        ASSERT_TRUE(inSql.has_value());
        EXPECT_EQ(*inSql, inMemory) << "SQL: " << predicate.value().toSql(kindForKey)->sql.toStdString();
        // Checking the in-memory list is enough, because the SQL list has just been compared with
        // it.
        if (c.expected) {
            EXPECT_EQ(inMemory, *c.expected);
        }
    }
}

// Only agreement is checked, with no fixed ids. A predicate without an SQL form fails as well,
// since an empty optional never equals a list.
TEST_F(PredicateSqlParity, StandardPredicatesRunInBothWays)
{
    for (const Predicate &predicate : {mxPredicateActive(), mxPredicateNotDeleted(), mxPredicateArchived(),
                                       mxPredicateAll(), mxActivePredicate(QStringLiteral("title BEGINSWITH 't'")).value()}) {
        SCOPED_TRACE(predicate.description().toStdString());
        EXPECT_EQ(matchingInSql(predicate), matchingInMemory(predicate));
    }
}

// SQLite limits the depth of an expression tree, by default to 1000, and reads a plain chain of
// ANDs or ORs as one level per term. Long lists therefore have to be grouped so that the depth
// grows much more slowly than the number of terms.
TEST_F(PredicateSqlParity, ThousandsOfTermsStayWithinSqliteExpressionDepth)
{
    for (const int terms : {1000, 5000}) {
        SCOPED_TRACE(terms);
        QList<Predicate> excluded;
        QList<Predicate> wanted;
        for (int i = 0; i < terms; ++i) {
            // No row has a title such as "t0" or "t17", so these terms exclude nothing, and the
            // row without a title passes them as well.
            excluded.append(Predicate::compare(u"title"_s, Predicate::Operator::notEqual, u"t%1"_s.arg(i)));
            // Pads the number to two digits and wraps at 40, so i = 41 gives "r01" again. The ids
            // r00 to r39 cover all 31 rows, so the OR of these terms selects every row.
            wanted.append(Predicate::compare(u"uid"_s, Predicate::Operator::equal, u"r%1"_s.arg(i % 40, 2, 10, QChar(u'0'))));
        }
        // The one term that does exclude a row, 29, whose title is "abc". It comes last, so
        // dropping the end of a long list would show.
        excluded.append(Predicate::compare(u"title"_s, Predicate::Operator::notEqual, u"abc"_s));
        // In the third case the OR of the inequalities holds for every row, as no title can equal
        // all the listed texts at once. Its negation selects nothing, and so does the AND around
        // it.
        const std::pair<Predicate, QList<int>> cases[] = {
            {Predicate::andPredicate(excluded), allBut({29})},
            {Predicate::orPredicate(wanted), allBut({})},
            {Predicate::andPredicate({Predicate::orPredicate(wanted), Predicate::notPredicate(Predicate::orPredicate(excluded))}),
             QList<int>{}},
        };
        for (const auto &[predicate, expected] : cases) {
            const std::optional<QList<int>> inSql = matchingInSql(predicate);
            ASSERT_TRUE(inSql.has_value());
            EXPECT_EQ(*inSql, matchingInMemory(predicate));
            EXPECT_EQ(*inSql, expected);
        }
    }
}

// One key without a column is enough to deny the whole predicate an SQL form, even though uid
// alone could be queried. Evaluation in memory still works: row 1 has no deleted flag, so the
// computed value is false and equals NO.
TEST_F(PredicateSqlParity, ComputedKeysStayInMemory)
{
    const Predicate predicate = Predicate::fromFormat(QStringLiteral("uid = %@ AND mxIsDeleted == NO"),
                                                      {QStringLiteral("r01")}).value();
    EXPECT_FALSE(predicate.toSql(kindForKey).has_value());
    EXPECT_EQ(matchingInMemory(predicate), QList<int>{1});
}

// Each comparison shows the conversion for one column kind: the date becomes seconds as a double,
// the decimal 12.50 the text "12.5", and true the integer 1.
TEST(PredicateSql, BindingsAreInStorageForm)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1704067200, Qt::UTC);
    const Predicate predicate = Predicate::andPredicate({
        Predicate::compare(QStringLiteral("created"), Predicate::Operator::greater, instant),
        Predicate::compare(QStringLiteral("amount"), Predicate::Operator::less,
                           QVariant::fromValue(Decimal::parseLoose(u"12.50"))),
        Predicate::compare(QStringLiteral("deleted_"), Predicate::Operator::notEqual, true),
        Predicate::compare(QStringLiteral("title"), Predicate::Operator::equal, QStringLiteral("Ça"),
                           {.caseInsensitive = true, .diacriticInsensitive = true}),
    });
    const std::optional<SqlCondition> condition = predicate.toSql(kindForKey);
    ASSERT_TRUE(condition.has_value());
    // Pins the exact text, so any change in how conditions are written has to be repeated here. IS
    // NOT is what keeps rows with a NULL flag, since "<> ?" would give NULL for them. The decimal
    // goes through mx_dec_cmp because its column is compared by value and not as text.
    EXPECT_EQ(condition->sql, QStringLiteral("(\"created\" > ? AND mx_dec_cmp(\"amount\", ?) < 0 AND "
                                             "\"deleted_\" IS NOT ? AND mx_fold(\"title\", 3) = ?)"));
    // The text is folded before it is bound, "Ça" to "ca", so that only the column side needs
    // mx_fold when the query runs.
    EXPECT_EQ(condition->bindings,
              (QVariantList{1704067200.0, QStringLiteral("12.5"), QVariant::fromValue(qint64(1)), QStringLiteral("ca")}));
}

} // namespace
} // namespace kelvara
