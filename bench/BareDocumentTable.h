#pragma once
// What the bare idle windows show of a library, done plainly with SQLite and
// Qt's widgets: its documents in a table (the ids of the active ones read
// once in the list's order, each shown row read by its id as the table asks
// for it, its gross formatted with two decimals), and the monthly sums the
// dashboard shows, summed by one statement.
#include <QAbstractTableModel>
#include <QString>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace kelvara {

class BareDocumentTable : public QAbstractTableModel
{
public:
    // Nothing is shown when the database cannot be read (a message says so).
    explicit BareDocumentTable(const QString &database)
    {
        if (sqlite3_open_v2(database.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "the bare table cannot read %s\n", database.toUtf8().constData());
            return;
        }
        sqlite3_stmt *ids = nullptr;
        sqlite3_prepare_v2(m_db,
                           "SELECT \"pk\" FROM \"record\" WHERE \"entity\" = 'DocumentSchema' AND \"deleted_\" IS NOT 1 "
                           "AND \"archived\" IS NOT 1 ORDER BY \"date\" DESC, \"pk\"",
                           -1, &ids, nullptr);
        while (ids && sqlite3_step(ids) == SQLITE_ROW)
            m_ids.push_back(sqlite3_column_int64(ids, 0));
        sqlite3_finalize(ids);
        sqlite3_prepare_v2(m_db, "SELECT \"date\", \"title\", \"gross\", \"currencyCode\" FROM \"record\" WHERE \"pk\" = ?",
                           -1, &m_row, nullptr);
    }
    ~BareDocumentTable() override
    {
        sqlite3_finalize(m_row);
        sqlite3_close_v2(m_db);
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_ids.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !m_row || index.row() < 0 || size_t(index.row()) >= m_ids.size())
            return {};
        sqlite3_bind_int64(m_row, 1, m_ids[size_t(index.row())]);
        QVariant value;
        if (sqlite3_step(m_row) == SQLITE_ROW) {
            const int column = index.column();
            if (column == 2 && sqlite3_column_type(m_row, 2) != SQLITE_NULL)
                value = QString::number(sqlite3_column_double(m_row, 2), 'f', 2);
            else
                value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_row, column)));
        }
        sqlite3_reset(m_row);
        return value;
    }

    // The sums of the documents' gross by month of their date, as an HTML
    // table's rows, the first month's cells marked data-figure="income".
    QString monthlySumRows() const
    {
        QString rows;
        sqlite3_stmt *sums = nullptr;
        sqlite3_prepare_v2(m_db,
                           "SELECT \"date\" / 100 % 100, TOTAL(\"gross\"), COUNT(*) FROM \"record\" WHERE \"entity\" = "
                           "'DocumentSchema' AND \"deleted_\" IS NOT 1 GROUP BY 1 ORDER BY 1",
                           -1, &sums, nullptr);
        bool first = true;
        while (sums && sqlite3_step(sums) == SQLITE_ROW) {
            rows += QStringLiteral("<tr><td>%1</td><td%2>%3</td><td>%4</td></tr>")
                        .arg(sqlite3_column_int(sums, 0))
                        .arg(first ? QStringLiteral(" data-figure=\"income\"") : QString())
                        .arg(sqlite3_column_double(sums, 1), 0, 'f', 2)
                        .arg(sqlite3_column_int(sums, 2));
            first = false;
        }
        sqlite3_finalize(sums);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_row = nullptr;
    std::vector<qint64> m_ids;
};

} // namespace kelvara
