#include "core/model/SharedBindings.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Each column of the statement's single row as "type:value".
QStringList run(sqlite3 *db, const SqlCondition &statement)
{
    const QByteArray utf8 = statement.sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK)
        return {u"prepare: "_s + QString::fromUtf8(sqlite3_errmsg(db))};
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> prepared(raw, &sqlite3_finalize);
    if (sqlite3_bind_parameter_count(raw) != statement.bindings.size())
        return {u"parameters: "_s + QString::number(sqlite3_bind_parameter_count(raw))};
    for (int i = 0; i < statement.bindings.size(); ++i) {
        const QVariant &value = statement.bindings.at(i);
        switch (value.isValid() ? value.typeId() : QMetaType::UnknownType) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(raw, i + 1);
            break;
        case QMetaType::QString:
            sqlite3_bind_text(raw, i + 1, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
            break;
        case QMetaType::QByteArray:
            sqlite3_bind_blob(raw, i + 1, value.toByteArray().constData(), int(value.toByteArray().size()),
                              SQLITE_TRANSIENT);
            break;
        case QMetaType::Double:
            sqlite3_bind_double(raw, i + 1, value.toDouble());
            break;
        default:
            sqlite3_bind_int64(raw, i + 1, value.toLongLong());
        }
    }
    QStringList row;
    if (sqlite3_step(raw) != SQLITE_ROW)
        return {u"step: "_s + QString::fromUtf8(sqlite3_errmsg(db))};
    for (int column = 0; column < sqlite3_column_count(raw); ++column) {
        row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_decltype(raw, column)))
                   + QString::number(sqlite3_column_type(raw, column)) + u':'
                   + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, column))));
    }
    return row;
}

// Shared or not, a statement reads the same row; equal values of one type
// share a parameter, and nothing else does.
TEST(SharedBindings, EqualValuesShareOneParameterAndReadTheSame)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);

    const struct {
        SqlCondition statement;
        QString sharedSql;
    } cases[] = {
        {{u"SELECT ?, ?, ?, ? = ?"_s, {u"a"_s, u"b"_s, u"a"_s, u"b"_s, u"b"_s}},
         u"SELECT ?1, ?2, ?1, ?2 = ?2"_s},
        {{u"SELECT ?, ?, ?"_s, {qint64(7), qint64(7), 7.0}}, u"SELECT ?1, ?1, ?2"_s},
        // One value bound as integer, real, text, data and NULL: no two alike.
        {{u"SELECT ?, ?, ?, ?, ?, ?"_s, {qint64(1), 1.0, u"1"_s, QByteArray("1"), QVariant(), 0.0}}, {}},
        {{u"SELECT ?, ?"_s, {0.0, -0.0}}, {}},
        {{u"SELECT ?, ?, ?"_s, {QVariant(), QVariant(), u""_s}}, u"SELECT ?1, ?1, ?2"_s},
        // Marks in literals, quoted names and comments are no parameters.
        {{u"SELECT '?''?', ? AS \"?\", [?] FROM (SELECT ? AS [?]) -- ?\n/* ? */"_s, {u"x"_s, u"x"_s}},
         u"SELECT '?''?', ?1 AS \"?\", [?] FROM (SELECT ?1 AS [?]) -- ?\n/* ? */"_s},
        // Another kind of parameter, or fewer marks than bindings: as it was.
        {{u"SELECT ?1, ?"_s, {u"x"_s, u"x"_s}}, {}},
        {{u"SELECT :a, ?"_s, {u"x"_s, u"x"_s}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement.sql.toStdString());
        const SqlCondition shared = shareEqualBindings(c.statement, 2);
        EXPECT_EQ(shared.sql, c.sharedSql.isEmpty() ? c.statement.sql : c.sharedSql);
        EXPECT_EQ(run(db.get(), shared), run(db.get(), c.statement));
        // A statement of so few bindings is left alone unless asked.
        EXPECT_EQ(shareEqualBindings(c.statement).sql, c.statement.sql);
    }

    const SqlCondition fewer = shareEqualBindings({u"SELECT ?"_s, {u"x"_s, u"x"_s}}, 2);
    EXPECT_EQ(fewer.sql, u"SELECT ?"_s);
    EXPECT_EQ(fewer.bindings.size(), 2);
}

// Thousands of equal terms prepare as a handful of parameters.
TEST(SharedBindings, RepeatedTermsBindEachValueOnce)
{
    QStringList terms;
    QVariantList bindings;
    for (int i = 0; i < 20000; ++i) {
        terms.append(u"instr(?, 'b') > 0"_s);
        bindings.append(i % 2 ? u"abc"_s : u"cba"_s);
    }
    const SqlCondition shared = shareEqualBindings({u"SELECT "_s + terms.join(u" + "_s), bindings});
    EXPECT_EQ(shared.bindings, QVariantList({u"cba"_s, u"abc"_s}));
    EXPECT_EQ(shared.sql.count(u"?1"_s), 10000);
}

} // namespace
} // namespace kelvara
