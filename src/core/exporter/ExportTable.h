#pragma once

#include "core/exporter/ExportRows.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/TaxDetails.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvara {

class DocumentSchema;

// One cell of a table export: nothing, a text or an amount.
struct ExportCell
{
    enum class Kind : quint8 { none, text, number };
    Kind kind = Kind::none;
    QString text;
    Decimal number;
};

// The typed rows of a CSV or XLSX file: the visible columns of the export
// list resolved once, then each document's cells read straight from its
// record, the same values ExportRows gives (dates as short date text).
// Dates are formatted once per day and the fixed texts once per table; the
// titles of a contact or category, the texts of a set of tags and the rates'
// amounts of a text of tax details are read once per table (as they stand
// when the first document asks for them).
//
// One thread (the records' context queue), for one file.
class ExportTable
{
public:
    explicit ExportTable(const ExportRows &rows);

    // The visible columns, in order.
    struct Column
    {
        QString id;
        QString title;
        bool sum = false;            // a sum below the column
        std::optional<int> width;    // the width factor ("col")
        bool documentCurrency = false;
    };
    const QList<Column> &columns() const { return m_columns; }

    // Whether documents have rows at all (a settings record and a column
    // list).
    bool hasRows() const { return m_hasRows; }
    // The cells of `document`, one per visible column; `next`, when given,
    // is the document read after it, whose values are fetched meanwhile.
    void readRow(DocumentSchema &document, std::vector<ExportCell> &cells, const DocumentSchema *next = nullptr);

private:
    enum class Value : quint8 {
        unknown,
        type,
        id,
        reference,
        title,
        date,
        note,
        provider,
        category,
        tags,
        tax,
        gross,
        currency,
        taxNormalized,
        netNormalized,
        amount,
        exchangeRate,
        exchangeRateDate,
        paid,
        filename,
        credit,
        reverseCharge,
        taxRate,
    };
    struct Resolved
    {
        Value value = Value::unknown;
        // Of taxRate: the library's rates of this id, m_rates[firstRate] on.
        size_t firstRate = 0;
        size_t rateCount = 0;
    };
    // What a table reads once for every document that has the same value:
    // the titles of a contact or category uid, the texts of a set of tags,
    // the rates' amounts of a text of tax details.
    struct TagSet
    {
        std::optional<QString> titles;
        std::optional<bool> reverseCharge;
    };
    void readCells(DocumentSchema &document, std::vector<ExportCell> &cells);
    const QString &dayText(std::optional<qint64> day);
    std::optional<QString> linkTitle(DocumentSchema &document, bool contact);
    TagSet &tagSet(DocumentSchema &document);
    const std::vector<std::optional<Decimal>> &rateAmounts(DocumentSchema &document);

    QList<Column> m_columns;
    std::vector<Resolved> m_resolved;
    std::vector<TaxRateLookup> m_rates;
    bool m_hasRows = false;
    bool m_sign = false;
    std::optional<QString> m_reverseChargeTag;
    QString m_documentText, m_creditText, m_debitText, m_yesText;
    QHash<qint64, QString> m_dayTexts;
    QString m_noText = QStringLiteral("");
    const void *m_currencyContext = nullptr; // whose default currency m_defaultCurrency is
    QString m_defaultCurrency;
    QHash<QString, std::optional<QString>> m_contactTitles, m_categoryTitles; // by uid
    QHash<QString, TagSet> m_tagSets;                                          // by `tagsJson`
    QHash<QString, std::vector<std::optional<Decimal>>> m_rateAmounts;        // by `taxDetailsJson`
    std::vector<std::optional<Decimal>> m_uncachedRateAmounts;
};

} // namespace kelvara
